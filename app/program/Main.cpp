// The window program: the toolkit's entry point over the application object.
#include <wx/app.h>

#include "app/PDFKompax5App.h"

wxIMPLEMENT_APP(PDFKompax5App);
