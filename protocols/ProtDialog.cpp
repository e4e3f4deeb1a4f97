#include "ProtDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "MacEnv.h"
#include "ModDialogTools.h"
#include "Alert.h"
#include "ProtBase.h"
#include "ProtTree.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

// stub: until ProtDialog is built
DialogRecord Dialog_ProtDialog = {};

namespace {
char name_[32];
char resultLine_[80];
} // namespace

namespace qm {

// stub: until ProtDialog is built (the texts are kept until the editor's items exist)
void ShowProtocolName(const char* name, int high) {
  if (name == nullptr)
    Clear_Strings(name_);
  else
    Assign_Strings(name_, name, high);
}
const char* ShownProtocolName() {
  return name_;
}

// stub: until ProtDialog is built
void SetResultLine(const char* text, int high) {
  if (text == nullptr)
    Clear_Strings(resultLine_);
  else
    Assign_Strings(resultLine_, text, high);
}
const char* ResultLine() {
  return resultLine_;
}

// stub: until ProtDialog is built (the buttons are kept until the editor's items exist)
ProtButtonView& ProtButton(int32_t i) {
  static ProtButtonView buttons[7] = {};
  return buttons[i >= 1 && i <= 6 ? i : 0];
}

namespace {

void NoRecordMode(bool, bool (*)(const MacroItem&), void (*)(), void (*)(), const char*, int,
                  int32_t) {}
bool NoText(const MacroItem&, char* line, int high) {
  if (line != nullptr && high >= 0) line[0] = '\0';
  return false;
}

}  // namespace

MacroRecorderLinks MacroRecorder = {NoRecordMode, NoText};

void ResetMacroRecorder() { MacroRecorder = {NoRecordMode, NoText}; }

} // namespace qm

namespace {

// The record switch of the editor; its stop item when a recording holds actions back.
constexpr int32_t kRecordMacroItem = 40;

constexpr int32_t kRelativeItem = 41;
constexpr int32_t kToggleRelativeItem = 42;

bool RelativeModeOn() { return RelativeChange_ModDialogTools || WasRelativeChange_ModDialogTools; }

// The action was typed into a password field: its text is blanked already, and even the line
// saying that the field was used stays out of the console and the protocol.
bool OnPasswordItem(const MacroItem& item) {
  if (item.ItemNumber < 1) return false;
  for (DialogRecord* window = RootDialog_ModDialogTools.Next; window != nullptr;
       window = window->Next) {
    const char* name = CombinedNames_MacEnv ? window->IDName : window->WindowName;
    if (std::strncmp(name, item.WindowName, sizeof item.WindowName) != 0) continue;
    const DialogItem* used = qm::dialog::ItemOf(window, item.ItemNumber);
    return used != nullptr && used->Kind == kEditTextItem && used->Password;
  }
  return false;
}

// Each recorded action: its line on the console, and without its indentation as a command
// event of the current protocol. A use of "ToggleRelative" only counts while relative mode is
// on, and then stands for the hidden "Relative" switch, so that a replay turns relative mode on.
bool NotifyRecorded(const MacroItem& recorded) {
  if (!RecordingActive_ModDialog || OnPasswordItem(recorded)) return false;
  MacroItem item = recorded;
  const char* editor = CombinedNames_MacEnv ? Dialog_ProtDialog.IDName : Dialog_ProtDialog.WindowName;
  const bool toggle = item.ItemNumber == kToggleRelativeItem &&
                      std::strncmp(item.WindowName, editor, sizeof item.WindowName) == 0;
  if (toggle) {
    if (!RelativeModeOn()) return false;
    item.ItemNumber = kRelativeItem;
  }
  char line[81] = "";
  bool appended = false;
  if (qm::MacroRecorder.itemToText(item, line, 79) && line[0] != '\0') {
    WriteLine_TermIO(line);
    std::string text(line);
    const std::size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    (void)AppendEvent_ProtDialog(qm::ProtKind::Command, text.c_str(), int(text.size()) - 1,
                                 false);
    appended = true;
  }
  if (toggle) {
    RelativeChange_ModDialogTools = false;
    WasRelativeChange_ModDialogTools = false;
  }
  return appended;
}

bool SwitchRecording(bool on);

DialogItem* SwitchItem(int32_t item) {
  return Dialog_ProtDialog.Open ? qm::dialog::ItemOf(&Dialog_ProtDialog, item) : nullptr;
}
void SetSwitchValue(DialogItem& item, bool value) {
  if (item.Variable != nullptr) *static_cast<bool*>(item.Variable) = value;
}
bool SwitchValue(const DialogItem& item) {
  return item.Variable != nullptr && *static_cast<const bool*>(item.Variable);
}
void Redraw(int32_t item) {
  if (Dialog_ProtDialog.Open && Dialog_ProtDialog.Drawable)
    UpdateItem_ModDialog(&Dialog_ProtDialog, item);
}

// "RecordMacro" shows whether macros are recorded, and says how to end it while they are.
void UpdateRecordSwitch() {
  DialogItem* item = SwitchItem(kRecordMacroItem);
  if (item == nullptr) return;
  SetSwitchValue(*item, RecordingActive_ModDialog);
  Assign_Strings(item->Text, RecordingActive_ModDialog ? "Stop Recording" : "Record Macros");
}

// The recording started or ended (also when another module ended it).
void RecordSwitchChanged() {
  UpdateRecordSwitch();
  if (DialogItem* toggle = SwitchItem(kToggleRelativeItem)) {
    toggle->Enabled = RecordingActive_ModDialog;
    SetSwitchValue(*toggle, RelativeModeOn());
  }
  Redraw(kRecordMacroItem);
  Redraw(kToggleRelativeItem);
}

}  // namespace

void UpdateRelative_ProtDialog() {
  DialogItem* toggle = SwitchItem(kToggleRelativeItem);
  if (toggle == nullptr || SwitchValue(*toggle) == RelativeModeOn()) return;
  toggle->Enabled = RecordingActive_ModDialog;
  SetSwitchValue(*toggle, RelativeModeOn());
  Redraw(kToggleRelativeItem);
}

void ToggleRelative_ProtDialog() {
  if (!RecordingActive_ModDialog) return;
  RelativeChange_ModDialogTools = !RelativeChange_ModDialogTools;
  WasRelativeChange_ModDialogTools = false;
  UpdateRelative_ProtDialog();
}

bool SetMacroRecordMode_ProtDialog(bool on) {
  const bool ok = SwitchRecording(on);
  RecordSwitchChanged();
  return ok;
}

namespace {

bool SwitchRecording(bool on) {
  if (on && State_StimBase.ProtReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only protocol.");
    return false;
  }
  if (on && State_StimBase.ExecutingProtocol) {
    WriteAlertLine_TermIO("Cannot record a macro while executing a protocol !");
    return false;
  }
  const char* name = CombinedNames_MacEnv ? Dialog_ProtDialog.IDName : Dialog_ProtDialog.WindowName;
  qm::MacroRecorder.setRecordMode(on, NotifyRecorded, RecordSwitchChanged,
                                  UpdateRelative_ProtDialog, name, 79, kRecordMacroItem);
  return RecordingActive_ModDialog == on;
}

}  // namespace

void StopMacroRecordMode_ProtDialog() {
  if (!RecordingActive_ModDialog) return;
  static constexpr char kNoWindow[1] = "";
  qm::MacroRecorder.setRecordMode(false, nullptr, nullptr, nullptr, kNoWindow, -1, -1);
  RecordSwitchChanged();
  WriteAlertLine_TermIO("Recording macros aborted. ");
}

// stub: until ProtDialog is built
void InitModules_ProtDialog() { qm::RunServices.stopMacroRecording = StopMacroRecordMode_ProtDialog; }

// stub: until ProtDialog is built
void Shutdown_ProtDialog() {}

bool AppendEvent_ProtDialog(uint8_t kind, const char* text, int high, bool newEvent) {
  using qm::ProtKind::Annotation;
  using qm::ProtKind::Beep;
  using qm::ProtKind::Command;
  if (kind != Annotation && kind != Beep && kind != Command) {
    OK_Alert("This event kind is not implemented.");
    return false;
  }
  const bool noText = text == nullptr || high < 0 || text[0] == '\0';
  if (kind == Command && noText) return true;
  // A Command event still waiting for its text takes the next recorded line.
  const bool reuse = !newEvent && Event_ProtBase != nullptr && Event_ProtBase->Kind == kind &&
                     kind == Command && Event_ProtBase->Params.Text.Text[0] == '\0';
  ProtocolEventRecord* event = Event_ProtBase;
  if (!reuse) {
    if (!InsertionAllowed_ProtProcs(kind, true)) return false;
    int32_t position = 0;
    bool wasEmpty = false;
    if (!InsertItem_ProtProcs(kind, true, position, wasEmpty)) return false;
    GetMaxEvents_ProtProcs();
    event = Protocol_ProtBase != nullptr ? static_cast<ProtocolEventRecord*>(Get_Tree(
                                               Protocol_ProtBase, CurrentEvent_ProtBase + 1))
                                         : nullptr;
    Event_ProtBase = event;
  }
  if (event == nullptr || event->Kind != kind) return false;
  if (kind == Command || kind == Annotation) {
    if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
    if (noText)
      Clear_Strings(event->Params.Text.Text);
    else
      Assign_Strings(event->Params.Text.Text, text, std::min(high, 78));
  }
  UpdateEvents_ProtDialog(true);
  return true;
}

// stub: until ProtDialog is built (the pane of the current event is not laid out yet; the list
// follows the current event)
void UpdateEvents_ProtDialog(bool) { UpdateEventList_ProtDialog(); }

namespace {

constexpr int32_t kEventListItem = 1;
constexpr int32_t kEventFrameItem = 2;
constexpr int kSheetHigh = 10241;
// The event list's visible lines, each ended by a line feed; the "List" item shows it.
char ProtocolSheet_2[kSheetHigh + 1];

DialogItem* ListItem(int32_t item) {
  return Dialog_ProtDialog.Open ? qm::dialog::ItemOf(&Dialog_ProtDialog, item) : nullptr;
}

// Makes the event at index current (clamped to the protocol) and scrolls the list so that it
// is in view, one line of context above it when the list has to move.
void ScrollToEvent(int32_t index) {
  CurrentEvent_ProtBase = std::clamp(index, 0, LastEvent_ProtBase);
  Event_ProtBase = Protocol_ProtBase != nullptr
                       ? static_cast<ProtocolEventRecord*>(
                             Get_Tree(Protocol_ProtBase, CurrentEvent_ProtBase + 1))
                       : nullptr;
  if (Event_ProtBase == nullptr) CurrentEvent_ProtBase = 0;
  if (CurrentEvent_ProtBase < FirstEvent_ProtBase)
    FirstEvent_ProtBase = std::max(CurrentEvent_ProtBase - 1, 0);
  else if (CurrentEvent_ProtBase >= FirstEvent_ProtBase + EventsInList_ProtBase - 1)
    FirstEvent_ProtBase =
        std::min(CurrentEvent_ProtBase - 1, MaxEvents_ProtBase + 2 - EventsInList_ProtBase);
}

}  // namespace

const char* EventListText_ProtDialog() { return ProtocolSheet_2; }

bool EditAllowed_ProtDialog(int32_t item) {
  const DialogItem* it = ListItem(item);
  if (it == nullptr || !it->Executable || !it->Visible || !it->Enabled) return false;
  constexpr int32_t kStep = 21, kWriteEvents = 22, kSwitch = 458;
  if (State_StimBase.ExecutingProtocol && item != kStep && item != kWriteEvents &&
      item != kRelativeItem && item != kSwitch) {
    WriteAlertLine_TermIO("Cannot run: protocol is already executing. ");
    return false;
  }
  // The selector, scrolling, loading and the editors of other pools leave the pool as it is.
  const bool keepsPool = item == kEventListItem || (item >= 3 && item <= 24) || item == 26 ||
                         item == 29 || item == 34 || item == kRecordMacroItem ||
                         item == kRelativeItem || item == 54 || item == 176 || item == 201 ||
                         (item >= 447 && item <= 453) || item == kSwitch;
  if (keepsPool) return true;
  if (State_StimBase.ProtReadOnly) {
    WriteAlertLine_TermIO("Cannot modify read-only protocol.");
    return false;
  }
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  return true;
}

void UpdateEventList_ProtDialog() {
  GetMaxEvents_ProtProcs();
  DialogItem* list = ListItem(kEventListItem);
  if (list == nullptr || !Dialog_ProtDialog.Drawable) {
    FirstEvent_ProtBase = 0;
    EventsInList_ProtBase = MaxEvents_ProtBase + 1;
    ScrollToEvent(CurrentEvent_ProtBase);
    return;
  }
  const int32_t spacing =
      std::max<int32_t>(1, int32_t(std::lround(list->LineSpacing * FontFactor_MacEnv)));
  EventsInList_ProtBase = (list->ItemRect.bottom - list->ItemRect.top) / spacing;
  if (EventsInList_ProtBase < 2) EventsInList_ProtBase = 2;
  if (EventsInList_ProtBase > MaxEvents_ProtBase) EventsInList_ProtBase = MaxEvents_ProtBase + 1;
  ScrollToEvent(CurrentEvent_ProtBase);

  // The lines go straight into the list's text: the runner refreshes it after every event.
  constexpr std::size_t kRoom = kSheetHigh - 2;  // the list keeps at most this many characters
  std::size_t used = 0;
  char line[256];
  for (int32_t i = 0;
       i < EventsInList_ProtBase && FirstEvent_ProtBase + i <= LastEvent_ProtBase && used < kRoom;
       ++i) {
    EventToString_ProtProcs(FirstEvent_ProtBase + i, false, line, 255);
    const std::size_t length = std::min(std::strlen(line), kRoom - used);
    std::memcpy(ProtocolSheet_2 + used, line, length);
    used += length;
    if (used < kRoom) ProtocolSheet_2[used++] = '\n';
  }
  ProtocolSheet_2[used] = '\0';

  if (DialogItem* frame = ListItem(kEventFrameItem)) {
    int32_t top = frame->ItemRect.top, bottom = frame->ItemRect.bottom;
    GetRectCoords_ProtProcs(CurrentEvent_ProtBase - FirstEvent_ProtBase, top, bottom);
    frame->ItemRect.top = top;
    frame->ItemRect.bottom = bottom;
  }
}

bool Save_ProtDialog() { return Save_ProtProcs(); }

// stub: until ProtDialog is built
bool Initialize_ProtDialog() { return true; }

// stub: until ProtDialog is built (the pool is loaded; the editor is not redrawn)
bool Load_ProtDialog(bool ask, bool defaults) { return Load_ProtProcs(ask, defaults); }
