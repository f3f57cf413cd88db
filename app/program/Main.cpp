// The window program: its own command line first, then the toolkit's entry point over the
// application object.
#include <wx/app.h>

#include <cstdio>

#include "app/CommandLine.h"
#include "app/PDFKompax5App.h"

wxIMPLEMENT_APP_NO_MAIN(PDFKompax5App);

int main(int argc, char** argv) {
    // --help, --version and a wrong option are answered before the toolkit starts: they need
    // no display, open no window and hand nothing to a running copy.
    int status = 0;
    if (!Orvane::AnswerCommandLine(argc, argv, stdout, stderr, &status)) return status;
    status = wxEntry(argc, argv);
    // A copy that handed its files to the running one has refused its own start-up, which
    // the toolkit reports as a failure: it ends with status 0.
    return PDFKompax5App::EndedByHandOver() ? 0 : status;
}
