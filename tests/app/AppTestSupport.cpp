/*
 * Helpers that drive dialogs as a user would: sending a button event for an id, and gathering the
 * static text labels of a whole window tree.
 */
#include "AppTestSupport.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace app_test {

void Click(wxWindow* window, int id) {
    wxWindow* button = window->FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    // Without a child of that id, the window itself becomes the event's source.
    event.SetEventObject(button != nullptr ? button : window);
    window->GetEventHandler()->ProcessEvent(event);
}

wxString AllTexts(wxWindow* window) {
    wxString texts;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) texts += text->GetLabel() + "\n";
        texts += AllTexts(child);
    }
    return texts;
}

}  // namespace app_test
