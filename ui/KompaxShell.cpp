#include "ui/KompaxShell.h"

#include <wx/app.h>

namespace Orvane {

// Returns the running wx application as a KompaxShell, or null otherwise.
KompaxShell* KompaxShell::Get() {
    return dynamic_cast<KompaxShell*>(wxApp::GetInstance());
}

}  // namespace Orvane
