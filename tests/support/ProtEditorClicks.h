#pragma once
// The protocol editor used as a user uses it, for tests that drive the whole program through a
// ProgramScript: the window brought forward from the Windows menu, events inserted from the
// insert lists, values typed into parameter fields, entries chosen from lists, the pool saved
// and loaded through the file dialogs. Each action sends its input (clicks, keys and the
// answers of the prompts it opens) and returns at once, TRUE when it was sent; the main loop
// handles the input after the step, so the script's next step waits for the effect. While
// input sent before is still waiting in the queue, an action sends nothing and answers FALSE
// (the step runs again on the next pass): the window reads the pointer's place as it handles
// a click, and a later click must not move it before then.
//
//   script.Then("open", [] { return prot_editor::OpenEditor(); })
//         .Then("a Set DAC", [] { return prot_editor::EditorShown() &&
//                                        prot_editor::InsertEvent("   Set DAC"); })
//         .Then("0.5 V", [] { return prot_editor::PaneShows("DACVolt") &&
//                                    prot_editor::TypeIntoItem("DACVolt", "0.5"); });
#include <cstdint>
#include <string>
#include <vector>

struct DialogRecord;

namespace qm::test::prot_editor {

// No click or key sent before is still waiting to be handled.
bool InputHandled();

// Chooses "Protocol Editor" in the Windows menu; EditorShown tells when it is in view.
bool OpenEditor();
bool EditorShown();

// The editor's item with this ID name, 0 when it has none.
int32_t Item(const std::string& name);
// The item is visible and enabled, as the current event's pane shows it.
bool PaneShows(const std::string& name);

// A click on the item's centre (a button, a check box, a list line).
bool ClickItem(const std::string& name);
// The same in another window (the start dialog, the file dialog, the control window).
bool ClickIn(DialogRecord* window, const std::string& name);
// Chooses the entry with this text (as the list shows it, leading blanks too) from the list
// item's popup menu.
bool ChooseFromList(const std::string& name, const std::string& entry);
// Inserts an event of the kind of the insert lists' entry ("   Set DAC", "   Wait", ...)
// after the current event (before it with after FALSE); the new event becomes current.
bool InsertEvent(const std::string& entry, bool after = true);
// Types the text into an edit or numeric field: a Shift-click opens the field, the keys
// replace its contents, Return ends the edit. Digits, letters, blanks, '.', '-', '+', '*'
// and '/' can be typed.
bool TypeIntoItem(const std::string& name, const std::string& text);
// ChooseFromList and TypeIntoItem in another window (by its items' ID names).
bool ChooseIn(DialogRecord* window, const std::string& name, const std::string& entry);
bool TypeIn(DialogRecord* window, const std::string& name, const std::string& text);

// "New": a new protocol of this name (the name dialog answered with it), made current.
bool NewProtocol(const std::string& name);
// A click on the protocol button ("Pr1" .. "Pr6") that shows this name; FALSE when none of
// the six shows it.
bool SelectProtocol(const std::string& name);

// "Save": the file dialog answered with the path (the file dialog itself confirms replacing
// an existing file).
bool SavePool(const std::string& path);
// "Load": the file dialog answered with the path; `unsaved`, when given, the button that
// answers the question about protocols changed since the pool was saved.
bool LoadPool(const std::string& path, const std::string& unsaved = "");
// Runs the current protocol from its first event to its last: "Home", then "ToEnd" once
// "Home" has been handled (FALSE until then, as for waiting input).
bool RunFromTheStart();

// What the editor shows: the list line of every event of the current protocol (the event
// codec's list form, as the list draws it), the line of the list that "Frame" marks (0 for
// the first shown line, -1 without the window) and the text of the event list item.
std::vector<std::string> EventLines();
int32_t FramedLine();
std::string ListText();

}  // namespace qm::test::prot_editor
