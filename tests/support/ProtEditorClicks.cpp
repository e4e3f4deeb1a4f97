/*
 * Works the protocol editor through clicks, keys and queued prompt answers, and reads back what it
 * shows. Clicks and typing are refused while earlier mouse or key input is still waiting, so the
 * functions return FALSE and are meant to be called again from a ProgramScript step until they
 * give TRUE. TRUE says that the input was sent, not that the editor has dealt with it;
 * InputHandled and the reading functions tell that later. Items are found by name through
 * ProgramScript::ItemNamed.
 */
#include "ProtEditorClicks.h"

#include <cctype>
#include <cstring>

#include "Cursors.h"
#include "Events.h"
#include "MainMenus.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ScriptedResponder.h"
#include "Tree.h"

namespace pf = qm::platform;

namespace qm::test::prot_editor {

namespace {

DialogRecord* Editor() { return &Dialog_ProtDialog; }

const DialogItem* ItemRecord(const std::string& name) {
  // Item gives 0 for an unknown name, which becomes null here, so callers test the pointer before
  // using the record.
  const int32_t n = Item(name);
  return n > 0 ? Editor()->Items[n] : nullptr;
}

// The key that types the character, with Shift for capitals; empty when there is none.
std::string KeyFor(char c, uint16_t& modifiers) {
  // Cleared for each character, so the Shift of a capital does not carry over to the next one.
  modifiers = 0;
  if (std::isdigit(static_cast<unsigned char>(c))) return std::string(1, c);
  if (std::isalpha(static_cast<unsigned char>(c))) {
    if (std::isupper(static_cast<unsigned char>(c))) modifiers = pf::kModShift;
    // Letter keys are named by their capitals: 'a' gives "A" without a modifier, 'A' gives "A"
    // with Shift.
    return std::string(1, char(std::toupper(static_cast<unsigned char>(c))));
  }
  switch (c) {
    case ' ': return "Space";
    case '.': return "KP.";
    case '-': return "KP-";
    case '+': return "KP+";
    case '*': return "KP*";
    case '/': return "KP/";
    default: return "";
  }
}

bool ClickAt(DialogRecord* dialog, int32_t item) {
  // Waiting input is tested first, so a click never overtakes an earlier one.
  return InputHandled() && ProgramScript::Click(dialog, item);
}

}  // namespace

bool InputHandled() {
  // (Key releases are left out: nothing takes them from the queue.)
  constexpr uint16_t kInput =
      pf::EventMaskOf(pf::kEventMouseDown) | pf::EventMaskOf(pf::kEventMouseUp) |
      pf::EventMaskOf(pf::kEventKeyDown) | pf::EventMaskOf(pf::kEventAutoKey);
  pf::Event ev;
  // TRUE when no press, release or key of these kinds is waiting; the event itself is of no
  // interest.
  return !pf::PeekEvent(kInput, ev);
}

bool OpenEditor() {
  const MenuHandle windows = MainMenu_MainMenus;
  for (int16_t i = 1; i <= CountItems_ModMenus(windows); ++i) {
    char text[80] = "";
    GetItemText_ModMenus(windows, i, text);
    // The text must match exactly; trailing blanks are not cut as they are in
    // ProgramScript::Choose.
    if (std::strcmp(text, "Protocol Editor") == 0) {
      // Runs the menu item's procedure directly, without a click. The TRUE that follows means the
      // item was found; EditorShown tells whether the window is there.
      ExecuteMenuProc_ModMenus(windows, i);
      return true;
    }
  }
  return false;
}

bool EditorShown() { return Editor()->Open && Editor()->Shown; }

int32_t Item(const std::string& name) { return ProgramScript::ItemNamed(Editor(), name); }

bool PaneShows(const std::string& name) {
  const DialogItem* item = ItemRecord(name);
  // An item that exists but is hidden or disabled counts as not shown.
  return item != nullptr && item->Visible && item->Enabled;
}

bool ClickItem(const std::string& name) { return ClickAt(Editor(), Item(name)); }

bool ClickIn(DialogRecord* window, const std::string& name) {
  return ClickAt(window, ProgramScript::ItemNamed(window, name));
}

bool ChooseFromList(const std::string& name, const std::string& entry) {
  return ChooseIn(Editor(), name, entry);
}

bool ChooseIn(DialogRecord* window, const std::string& name, const std::string& entry) {
  const int32_t item = ProgramScript::ItemNamed(window, name);
  pf::Point centre;
  // Tested before the answer is queued: a step that is retried while input waits or the item is
  // missing would otherwise leave one more menu answer behind at each try.
  if (!InputHandled() || !ProgramScript::ItemCentre(window, item, centre)) return false;
  pf::QueueAnswer(pf::AnswerMenu("", entry));
  return ClickAt(window, item);
}

bool InsertEvent(const std::string& entry, bool after) {
  return ChooseFromList(after ? "InsertAfter" : "InsertBefore", entry);
}

bool TypeIntoItem(const std::string& name, const std::string& text) {
  return TypeIn(Editor(), name, text);
}

bool TypeIn(DialogRecord* editor, const std::string& name, const std::string& text) {
  pf::Point centre;
  if (!InputHandled() ||
      !ProgramScript::ItemCentre(editor, ProgramScript::ItemNamed(editor, name), centre))
    return false;
  (void)BringToFront_ModDialog(editor);
  // A Shift-click opens a numeric field for typing instead of dragging its value.
  ProgramScript::PointAt(editor, centre);
  // Both the press and the release carry Shift.
  if (!pf::SendMouseToWindow(editor->MacWindow, centre, true, pf::kModShift) ||
      !pf::SendMouseToWindow(editor->MacWindow, centre, false, pf::kModShift))
    return false;
  for (char c : text) {
    uint16_t modifiers = 0;
    const std::string key = KeyFor(c, modifiers);
    // A character without a key stops the typing before Return, so the entry is not confirmed.
    if (key.empty() || !pf::SendKeyToWindow(editor->MacWindow, key, modifiers)) return false;
  }
  return pf::SendKeyToWindow(editor->MacWindow, "Return", 0);
}

bool NewProtocol(const std::string& name) {
  // The answer is queued only after the click was accepted, so a refused try leaves none behind
  // for another dialog.
  if (!ClickItem("New")) return false;
  pf::ScriptedAnswer answer = pf::AnswerButton(pf::PromptKind::Dialog, "OK");
  answer.texts = {{4, name}};  // the name dialog's edit field
  pf::QueueAnswer(answer);
  return true;
}

bool SelectProtocol(const std::string& name) {
  // Only the protocols on the six buttons "Pr1" to "Pr6" can be picked, by their exact text; a
  // name on none of them gives FALSE.
  for (int button = 1; button <= 6; ++button) {
    const std::string item = "Pr" + std::to_string(button);
    const DialogItem* record = ItemRecord(item);
    if (record != nullptr && name == record->Text) return ClickItem(item);
  }
  return false;
}

bool SavePool(const std::string& path) {
  // Checked before queueing, so that retries do not pile up file answers.
  if (!InputHandled() || !EditorShown()) return false;
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  return ClickItem("Save");
}

bool LoadPool(const std::string& path, const std::string& unsaved) {
  if (!InputHandled() || !EditorShown()) return false;
  // The answer about unsaved changes goes in ahead of the file's; an empty `unsaved` means that no
  // such question is expected.
  if (!unsaved.empty()) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, unsaved));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, path));
  return ClickItem("Load");
}

bool RunFromTheStart() {
  // Keeps its value between calls, since the work takes at least two. The call that clicks "Home"
  // returns FALSE, calls made while that click waits return FALSE as well, and the one that clicks
  // "ToEnd" clears the flag and returns TRUE. A caller has to repeat until TRUE.
  static bool homeClicked = false;
  // "ToEnd" once "Home" has been handled (the pointer moves on only then).
  if (!homeClicked) {
    homeClicked = ClickItem("Home");
    return false;
  }
  if (!ClickItem("ToEnd")) return false;
  homeClicked = false;
  return true;
}

std::vector<std::string> EventLines() {
  std::vector<std::string> lines;
  if (Protocol_ProtBase == nullptr) return lines;
  const int32_t count = Entries_Tree(Protocol_ProtBase);
  for (int32_t i = 0; i < count; ++i) {
    char line[256] = "";
    // Events count from 0 here, unlike dialog items; 255 leaves room for the terminating zero in
    // the 256-byte buffer.
    EventToString_ProtProcs(i, false, line, 255);
    lines.emplace_back(line);
  }
  return lines;
}

int32_t FramedLine() {
  const DialogItem* frame = ItemRecord("Frame");
  if (!Editor()->Open || frame == nullptr) return -1;
  for (int32_t line = 0; line < EventsInList_ProtBase; ++line) {
    int32_t top = 0, bottom = 0;
    GetRectCoords_ProtProcs(line, top, bottom);
    // The frame's line is not stored but found by position: both edges must equal those of a list
    // line exactly. The result is a line of the list, counted from 0, or -1 when the frame lies on
    // none of them.
    if (top == frame->ItemRect.top && bottom == frame->ItemRect.bottom) return line;
  }
  return -1;
}

std::string ListText() { return EventListText_ProtDialog(); }

}  // namespace qm::test::prot_editor
