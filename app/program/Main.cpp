// The window program: the toolkit's entry point over the application object.
#include <wx/app.h>

#include "app/PDFKompax5App.h"

wxIMPLEMENT_APP_NO_MAIN(PDFKompax5App);

// A copy that handed its files to the running one has refused its own start-up, which the
// toolkit reports as a failure: it ends with status 0.
int main(int argc, char** argv) {
    const int status = wxEntry(argc, argv);
    return PDFKompax5App::EndedByHandOver() ? 0 : status;
}
