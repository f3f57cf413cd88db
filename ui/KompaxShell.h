// What the windows need of the concrete application (app/PDFKompax5App): the tables it
// owns, its preferences and the user's guide. The application object implements it; the
// windows find it through the running application.
#pragma once

#include <wx/string.h>

#include <memory>

class KompaxPrefs;

namespace Orvane {

namespace ConfigGrid {
class Table;
}
namespace CompletedGrid {
class Table;
}

class KompaxShell {
public:
    virtual ~KompaxShell() = default;

    // The running application's shell, or null (a program without one).
    static KompaxShell* Get();

    virtual std::shared_ptr<ConfigGrid::Table> GetConfigTable() const = 0;
    // The history of finished jobs, kept for the life of the application; null without one.
    virtual CompletedGrid::Table* GetCompletedTable() { return nullptr; }
    virtual KompaxPrefs* GetKompaxPrefs() = 0;
    // "PDF Kompax Users Guide.pdf" in the installed data folder.
    virtual wxString UsersGuidePath() = 0;
    // Opens the guide with the desktop's default application; false when it could not
    // be started.
    virtual bool OpenUsersGuide() = 0;
};

}  // namespace Orvane
