#include "ProtDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "DialogUt.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogUt.h"
#include "ProtFile.h"
#include "ProtFill.h"
#include "PgfProcs.h"
#include "SettingsRecord.h"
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

DialogRecord Dialog_ProtDialog = {};

namespace {

// The texts the editor shows live here, so that the pool and the runner can set and read them
// before the window exists and without it; the window's items are bound to them.
char name_[32];
char resultLine_[80];
char statusLine_[80];
char eventCounter_[32];
qm::ProtButtonView buttons_[7];

constexpr int32_t kEventCounterItem = 34;
constexpr int32_t kNameItem = 25;
constexpr int32_t kStatusItem = 454;
constexpr int32_t kResultItem = 456;
constexpr int32_t kButtons = 6;
// "Pr1" .. "Pr6" and the pool numbers beside them.
constexpr int32_t ButtonItem(int32_t k) { return 2 + 2 * k; }
constexpr int32_t ButtonNumberItem(int32_t k) { return 3 + 2 * k; }

DialogItem* ShownItem(int32_t item) {
  return Dialog_ProtDialog.Open ? qm::dialog::ItemOf(&Dialog_ProtDialog, item) : nullptr;
}
// Redraws one item of the editor when it can be seen; the item's update procedure runs first.
void RedrawItem(int32_t item) {
  if (Dialog_ProtDialog.Open && Dialog_ProtDialog.Drawable)
    UpdateItem_ModDialog(&Dialog_ProtDialog, item);
}

void AssignOrClear(char* target, int targetHigh, const char* text, int high) {
  if (text == nullptr || high < 0)
    target[0] = '\0';
  else
    Assign_Strings(target, targetHigh, text, high);
}

}  // namespace

namespace qm {

void ShowProtocolName(const char* name, int high) {
  AssignOrClear(name_, int(sizeof name_) - 1, name, high);
  RedrawItem(kNameItem);
}
const char* ShownProtocolName() {
  return name_;
}

// Shown at once: the runner's macro and IF events set it in the middle of their work.
void SetResultLine(const char* text, int high) {
  AssignOrClear(resultLine_, int(sizeof resultLine_) - 1, text, high);
  RedrawItem(kResultItem);
}
const char* ResultLine() {
  return resultLine_;
}

ProtButtonView& ProtButton(int32_t i) {
  return buttons_[i >= 1 && i <= kButtons ? i : 0];
}

// The six switches take their titles and the numbers beside them from the views; the marked
// one shows pressed.
void ShowProtButtons(bool redraw) {
  for (int32_t k = 1; k <= kButtons; ++k) {
    const ProtButtonView& view = buttons_[k];
    if (DialogItem* button = ShownItem(ButtonItem(k))) {
      Assign_Strings(button->Text, 79, view.Title, int(sizeof view.Title) - 1);
      if (button->Variable != nullptr) *static_cast<bool*>(button->Variable) = view.Marked;
    }
    DialogItem* number = ShownItem(ButtonNumberItem(k));
    if (number != nullptr && view.Number > 0) {
      const std::string shown = std::to_string(view.Number);
      Assign_Strings(number->Text, 79, shown.c_str(), int(shown.size()) - 1);
    }
    if (redraw) {
      RedrawItem(ButtonItem(k));
      RedrawItem(ButtonNumberItem(k));
    }
  }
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

void (*BindEditorMethodItems)() = nullptr;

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

namespace {

// The runner redraws the list between its events, and with it the current event's number of
// "Event"; a hidden editor only keeps its positions.
void RefreshEventList() {
  if (Dialog_ProtDialog.Open && Dialog_ProtDialog.Drawable) {
    UpdateItem_ModDialog(&Dialog_ProtDialog, 1);
    UpdateItem_ModDialog(&Dialog_ProtDialog, kEventCounterItem);
  } else {
    UpdateEventList_ProtDialog();
  }
}
void RefreshEvents() { UpdateEvents_ProtDialog(true); }
// A protocol started or stopped: the parameter area says "Running ..." unless it follows the
// events.
void ShowRunning(bool) {
  if (Dialog_ProtDialog.Open) UpdateEvents_ProtDialog(true);
}
void RedrawResultLine() { RedrawItem(kResultItem); }
// The loop counters of the running REPEAT.
void RedrawStatusLine() {
  Assign_Strings(statusLine_, qm::LoopStatusText());
  RedrawItem(kStatusItem);
}
// "Event" shows "n of m" for the current event. This is what its own update procedure
// produces, so only the text changes here: the item's redraw runs that update.
void ShowEventCounter(const char* text) {
  AssignOrClear(eventCounter_, int(sizeof eventCounter_) - 1, text, 30);
}

}  // namespace

void InitModules_ProtDialog() {
  State_StimBase.ProtReadOnly = false;
  ClearRecord_ModDialogUt(&Dialog_ProtDialog);
  name_[0] = resultLine_[0] = statusLine_[0] = eventCounter_[0] = '\0';
  for (qm::ProtButtonView& view : buttons_) view = qm::ProtButtonView{};
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitModule_ProtRun();
  InitEvents_ProtProcs();
  InvalidateLast_ProtProcs();
  qm::RunServices.stopMacroRecording = StopMacroRecordMode_ProtDialog;
  qm::RunServices.updateEventList = RefreshEventList;
  qm::RunServices.updateEvents = RefreshEvents;
  qm::RunServices.showRunning = ShowRunning;
  qm::RunServices.redrawResultLine = RedrawResultLine;
  qm::RunServices.redrawStatusLine = RedrawStatusLine;
  qm::RunServices.showEventCounter = ShowEventCounter;
}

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

namespace {

constexpr int16_t kItemCount = 458;

void Bind(int32_t item, DialogProc execute, DialogProc update = nullptr) {
  if (ListItem(item) != nullptr)
    FillProcField_ModDialogUt(&Dialog_ProtDialog, item, nullptr, execute, update);
}
void Draw(int32_t item, ItemProc draw) {
  if (DialogItem* it = ListItem(item)) it->DrawProc = draw;
}

void DoSave_13() { (void)Save_ProtDialog(); }
void DoLoad_14() { (void)DoLoad_ProtProcs(); }
void UpdateProtIndex_15() { (void)UpdateProtIndex_ProtProcs(); }
void DoSetProtIndex_16() { DoSetProtIndex_ProtProcs(0); }
// The six pool buttons lie on every second item from 4 on.
void DoSetProtocolPool_18() {
  const int32_t item = GetActiveItem_ModDialog(&Dialog_ProtDialog);
  if (item >= 4 && item <= 14) DoSetProtocolPool_ProtProcs((item - 4) / 2 + 1);
}

// Closing the editor only hides it: it lives as long as the program.
// A parameter of the current event changed: a sequence name is trimmed and checked against
// the stimulus pool (only a warning: the name stays as typed), then the list line follows.
void UpdateEventInList_17() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  const ProtocolEventRecord* event = Event_ProtBase;
  if (event != nullptr &&
      (event->Kind == qm::ProtKind::Series || event->Kind == qm::ProtKind::Sweep)) {
    char(&name)[32] = Event_ProtBase->Params.Series.SeqName;
    TrimName_PgfProcs(name);
    if (name[0] == '\0')
      WriteAlertLine_TermIO(" ## Warning: empty Sequence name ! ## ");
    else if (FindSequence_PgfProcs(name) == nullptr)
      WriteAlertLine_TermIO(" ## Warning: Sequence not found ! ## ");
  }
  Redraw(kEventListItem);
  if (!Dialog_ProtDialog.Drawable) UpdateEventList_ProtDialog();
  UpdateBlocking_ProtProcs();
}

// Items whose value decides which items the pane shows.
void UpdateEventAndList_24() {
  if (GetSelectionMode_ModDialog() != kStillSelecting) UpdateEvents_ProtDialog(true);
}

void HandleSkip_25() {
  DoSkip_ProtProcs();
  UpdateEventInList_17();
}

// The insert lists stand on their title entry; a chosen entry inserts its kind.
void InsertFromList(int32_t item, void (*insert)(uint8_t)) {
  DialogItem* list = ListItem(item);
  if (list == nullptr || list->Variable == nullptr) return;
  uint8_t& chosen = *static_cast<uint8_t*>(list->Variable);
  const ProtocolEventKind kind = SelectionToEvent_ProtFill(chosen);
  chosen = 0;
  if (kind < qm::ProtKind::Invalid) insert(kind);
}
void DoAppend_19() { InsertFromList(35, DoAppend_ProtProcs); }
void DoInsertBefore_20() { InsertFromList(36, DoInsertBefore_ProtProcs); }

void RecordSwitch_21() { (void)SetMacroRecordMode_ProtDialog(!RecordingActive_ModDialog); }

// "Select PGF-Template" is a command, not the event's value: once a choice is made it shows
// its title again, so that the next Acquire Series event does not seem to hold the sequence
// chosen for this one (the event's sequence is the name beside it).
void DoPgfList_30() {
  DialogItem* list = ListItem(53);
  if (list == nullptr || list->Variable == nullptr) return;
  uint8_t& chosen = *static_cast<uint8_t*>(list->Variable);
  DoPgfList_ProtProcs(chosen);
  if (GetSelectionMode_ModDialog() != kStillSelecting) {
    chosen = 0;
    Redraw(53);
  }
}
void DoProtList_31() {
  if (DialogItem* list = ListItem(175); list != nullptr && list->Variable != nullptr)
    DoProtList_ProtProcs(*static_cast<uint8_t*>(list->Variable));
}
// The right source list is not bound to the event: TRUE and FALSE stand at other places in it.
void DoIfRSource_32() {
  if (DialogItem* list = ListItem(285); list != nullptr && list->Variable != nullptr)
    DoIfRSource_ProtProcs(*static_cast<uint8_t*>(list->Variable));
}
void UpdateIfRSource_33() {
  if (DialogItem* list = ListItem(285); list != nullptr && list->Variable != nullptr)
    *static_cast<uint8_t*>(list->Variable) = uint8_t(UpdateIfRSource_ProtProcs());
}
void SetDigFilter_34() { SetDigFilter_ProtProcs(true); }

bool HideDialog_23(int32_t) {
  Hide_ModDialog(&Dialog_ProtDialog);
  return true;
}

// The list's framed text, then the current line inverted: "Frame" lies on it.
void DrawEventList_29(int32_t item) {
  FrameText_ModDialogIcons(item);
  DoInvertItem_55(kEventFrameItem);
}

// The event list keeps its own font, fitted again after the dialog fonts changed.
void SetListFont_26() {
  DialogItem* list = ListItem(kEventListItem);
  if (list == nullptr) return;
  list->Font = Settings_Setup.ProtListFont;
  list->Size = Settings_Setup.ProtListFontSize;
  list->LineSpacing = DefaultLineSpacing_ModDialogUt(Settings_Setup.ProtListFontSize);
  ResizeProc_ProtFill(kEventListItem);
}

bool BroadcastCall_27(int32_t message) {
  (void)AnswerBroadcast_DialogUt(&Dialog_ProtDialog, message, ResetColors_ProtFill,
                                 SetListFont_26, 458);
  return true;
}

// The trace rows offer as many boxes as traces are shown, the second row the ones beyond 16.
void FillMulticheckRows() {
  const int16_t shown = std::max<int16_t>(Settings_Setup.ShownTraces, 0);
  const int16_t first = std::min<int16_t>(shown, 16);
  const int16_t boxes[][2] = {{261, first}, {259, first}, {260, int16_t(shown - first)},
                              {208, 16},    {206, 16},    {207, 16}};
  for (const auto& row : boxes)
    if (DialogItem* item = ListItem(row[0])) item->Precision = row[1];
  for (int32_t header : {261, 208, 124})
    if (DialogItem* item = ListItem(header)) {
      item->KindPart.Boxes.LabelBase = header == 124 ? 0 : 1;
      item->DrawProc = MultiCheckLabel_ModDialogIcons;
      item->Executable = false;
    }
}

void FillProcs_12() {
  for (int32_t item = 46; item <= 445; ++item) Bind(item, UpdateEventInList_17);
  Bind(kEventListItem, MouseInEventList_ProtProcs, UpdateEventList_ProtDialog);
  if (DialogItem* list = ListItem(kEventListItem)) {
    list->Executable = true;
    FillEdittextField_ModDialogUt(&Dialog_ProtDialog, kEventListItem, ProtocolSheet_2,
                                  kSheetHigh);
  }
  Draw(kEventListItem, DrawEventList_29);
  Bind(3, DoSetProtIndex_16, UpdateProtIndex_15);
  for (int32_t item = 4; item <= 14; item += 2) Bind(item, DoSetProtocolPool_18);
  Bind(16, DoBeginProtScroll_ProtProcs);
  Bind(17, DoLeftProtScroll_ProtProcs);
  Bind(18, DoRightProtScroll_ProtProcs);
  Bind(19, DoEndProtScroll_ProtProcs);
  Draw(16, LeftArrow_DialogUt);
  Draw(17, LeftArrow_DialogUt);
  Draw(18, RightArrow_DialogUt);
  Draw(19, RightArrow_DialogUt);
  Bind(20, DoToEnd_ProtProcs);
  Bind(21, DoStep_ProtProcs);
  if (ListItem(22) != nullptr)
    FillProcField_ModDialogUt(&Dialog_ProtDialog, 22, &Settings_Setup.WriteEvents, nullptr,
                              nullptr);
  Bind(23, DoLoad_14);
  Bind(24, DoMerge_ProtProcs);
  Bind(25, DoName_ProtProcs);
  Bind(26, DoSave_13);
  Bind(27, DoMove_ProtProcs);
  Bind(28, DoDelete_ProtProcs);
  Bind(29, DoListEvents_ProtProcs);
  Bind(30, DoNew_ProtProcs);
  Bind(31, DoCopy_ProtProcs);
  Bind(kEventCounterItem, nullptr, UpdateEvent_ProtRun);
  // The name, counter, status and result lines show the module's texts.
  FillEdittextField_ModDialogUt(&Dialog_ProtDialog, kNameItem, name_, int(sizeof name_) - 1);
  FillEdittextField_ModDialogUt(&Dialog_ProtDialog, kEventCounterItem, eventCounter_,
                                int(sizeof eventCounter_) - 1);
  FillEdittextField_ModDialogUt(&Dialog_ProtDialog, kStatusItem, statusLine_,
                                int(sizeof statusLine_) - 1);
  FillEdittextField_ModDialogUt(&Dialog_ProtDialog, kResultItem, resultLine_,
                                int(sizeof resultLine_) - 1);
  Bind(35, DoAppend_19);
  Bind(36, DoInsertBefore_20);
  Bind(37, DoDuplEvent_ProtProcs);
  Bind(38, DoDeleteEvent_ProtProcs);
  Bind(39, DoMoveEvent_ProtProcs);
  Bind(kRecordMacroItem, RecordSwitch_21, UpdateRecordSwitch);
  if (ListItem(kRelativeItem) != nullptr)
    FillProcField_ModDialogUt(&Dialog_ProtDialog, kRelativeItem, &RelativeChange_ModDialogTools,
                              nullptr, nullptr);
  Bind(kToggleRelativeItem, ToggleRelative_ProtDialog, UpdateRelative_ProtDialog);
  if (DialogItem* toggle = ListItem(kToggleRelativeItem)) toggle->Enabled = false;
  if (DialogItem* hidden = ListItem(44)) hidden->Visible = false;

  Bind(48, HandleSkip_25);
  Bind(53, DoPgfList_30);
  Bind(54, DoEditPgf_ProtProcs);
  Bind(56, DoPGFBreakKey_ProtProcs);
  Bind(65, SetAnyKey_ProtProcs);
  for (int32_t item : {66, 79, 81, 104, 145, 280, 309, 327}) Bind(item, UpdateEventAndList_24);
  Bind(112, SetDacOp_ProtProcs);
  Bind(118, SetDacDoEdit_ProtProcs);
  Bind(90, DoAmplMode_ProtDialog);
  Bind(120, CheckDigNumber_ProtProcs);
  Bind(122, DoHighLow_ProtDialog);
  Bind(123, SetDigBits_ProtProcs);
  Bind(125, SetDigWord_ProtProcs);
  Bind(161, DoEdit_ProtProcs);
  Bind(166, SetValOp1_ProtProcs);
  Bind(167, SetValOp2_ProtProcs);
  Bind(168, SetValText1_ProtProcs);
  Bind(169, SetValText2_ProtProcs);
  Bind(175, DoProtList_31);
  Bind(176, DoEditProt_ProtProcs, UpdateEventList_ProtDialog);
  Bind(177, FindProtocol_ProtProcs);
  Bind(189, SetMacroText_ProtProcs);
  Bind(201, DoEditOnline_ProtProcs);
  Bind(204, SetOnline_ProtProcs);
  Bind(212, SetPgfOp_ProtProcs);
  Bind(216, SetDigFilter_34);
  Bind(270, DoNewGroup_ProtProcs);
  Bind(271, DoNewExperiment_ProtProcs);
  Bind(276, DoFileUpdate_ProtProcs);
  Bind(277, DoCloseFile_ProtProcs);
  Bind(278, DoFileStatus_ProtProcs);
  Bind(281, DoIfLChannel_ProtProcs);
  Bind(282, DoIfLSource_ProtProcs);
  Bind(284, DoIfRChannel_ProtProcs);
  Bind(285, DoIfRSource_32, UpdateIfRSource_33);
  Bind(301, DoEditEquation_ProtProcs);
  Bind(302, DoTBufSource_ProtDialog, UpdateTBufSource_ProtDialog);
  Bind(430, DoSetEventMode_ProtProcs);
  Bind(445, DoSetThScanDir_ProtProcs);
  if (qm::BindEditorMethodItems != nullptr) qm::BindEditorMethodItems();

  Bind(447, DoUp_ProtProcs);
  Bind(448, DoDown_ProtProcs);
  Bind(449, DoUpPage_ProtProcs);
  Bind(450, DoDownPage_ProtProcs);
  Bind(451, DoHome_ProtProcs);
  Bind(452, DoEnd_ProtProcs);
  Draw(447, DownArrow_DialogUt);
  Draw(448, UpArrow_DialogUt);
  Draw(449, DownArrow_DialogUt);
  Draw(450, UpArrow_DialogUt);
  Draw(451, UpArrow_DialogUt);
  Draw(452, DownArrow_DialogUt);
  Draw(453, SimpleFrame_ModDialogIcons);
  if (ListItem(458) != nullptr)
    FillProcField_ModDialogUt(&Dialog_ProtDialog, 458, &Settings_Setup.WindowSwitch[66],
                              SwitchToWindow_ProtProcs, nullptr);
  FillMulticheckRows();
  UpdatePgfList_ProtFill();
  UpdateProtocolList_ProtFill();
  FillWaitKeyProcs_ProtFill();

  // Each parameter pane is numbered by its first item; the items between the panes show
  // whenever they are visible.
  static constexpr int16_t kPanes[][2] = {
      {49, 61},   {62, 69},   {70, 77},   {78, 90},   {91, 99},   {100, 110}, {111, 119},
      {120, 122}, {123, 127}, {128, 129}, {130, 136}, {137, 138}, {139, 140}, {141, 142},
      {143, 149}, {150, 156}, {160, 169}, {171, 173}, {174, 178}, {179, 182}, {183, 188},
      {189, 190}, {191, 200}, {201, 209}, {210, 213}, {214, 214}, {255, 267}, {268, 269},
      {270, 279}, {280, 299}, {300, 314}, {315, 327}, {328, 332}, {337, 376}, {377, 379},
      {380, 410}, {411, 429}};
  for (const auto& pane : kPanes) {
    SetPaneRange_ModDialogUt(&Dialog_ProtDialog, pane[0], pane[0], pane[1]);
    SetPaneOwner_ModDialogUt(&Dialog_ProtDialog, pane[0], pane[0]);
  }
}

}  // namespace

void DoHighLow_ProtDialog() {
  Redraw(kEventListItem);
  if (!Dialog_ProtDialog.Drawable) UpdateEventList_ProtDialog();
  UpdateEvents_ProtDialog(true);
}

bool Initialize_ProtDialog() {
  State_StimBase.ProtReadOnly = State_StimBase.ProtReadOnly || State_StimBase.SetupReadOnly;
  SettingsRecord& s = Settings_Setup;
  if (!InitializeRecord_ModDialogUt(&Dialog_ProtDialog, ItemVector_ProtBase, true, true,
                                    "Protocol Editor", "Protocol", s.DialogFont,
                                    s.DialogFontSize, kItemCount, s.ProtLeft,
                                    int16_t(s.ProtTop + s.ProtHeight), s.ProtWidth, s.ProtHeight,
                                    900)) {
    OK_Alert("Cannot setup Protocol Dialog");
    return false;
  }
  if (!Initialize_ModDialog(&Dialog_ProtDialog, 0, FillDialog_ProtFill, CreateMenuLists_ProtFill,
                            true, true, false, s.ProtShow, false, "B")) {
    OK_Alert("Cannot initialize Protocol Dialog");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = &Dialog_ProtDialog;
  SetMaxZoom_ModDialogUt(&Dialog_ProtDialog, 53, 50, 620, 460, true, true);
  FillProcs_12();
  FillDragFields_ProtFill();
  UpdateEventLists_ProtFill();
  DialogCallbacks& p = Dialog_ProtDialog.Procs;
  SetProcs_ModDialog(&Dialog_ProtDialog, p.Help, ResizeProc_ProtFill, Activate_ProtProcs,
                     p.Deactivate, p.BeforeEvent, p.NotProcessed, p.AfterEvent, p.PrepareUpdate,
                     HideDialog_23, BroadcastCall_27, EditAllowed_ProtDialog);
  DialogPtr_ModDialog = previous;
  SetProtocolPool_ProtProcs(false);
  UpdateEvents_ProtDialog(false);
  RecordSwitchChanged();
  CheckAllValues_ModDialogUt(&Dialog_ProtDialog);
  EnableZorvItems_ProtDialog();
  Update_ModDialog(&Dialog_ProtDialog);
  if (const DialogItem* frame = ItemVector_ProtBase[0]) {
    s.ProtWidth = int16_t(frame->ItemRect.right - frame->ItemRect.left);
    s.ProtHeight = int16_t(frame->ItemRect.bottom - frame->ItemRect.top);
  }
  StoreAndAlert_ModDialog(&Dialog_ProtDialog, "Protocol");
  return true;
}

// The window only: the pool is the protocols', not the editor's, and a window built again
// shows it as it was (the end of the program frees it, ShutdownPool_ProtProcs).
void Shutdown_ProtDialog() { Shutdown_ModDialog(&Dialog_ProtDialog); }

bool Load_ProtDialog(bool ask, bool defaults, bool named) {
  const bool loaded = Load_ProtProcs(ask, defaults, named);
  // The editor shows the pool it now has, also after a file that could not be read.
  if (Dialog_ProtDialog.Open) {
    qm::ShowProtButtons(false);
    if (Dialog_ProtDialog.Drawable)
      Update_ModDialog(&Dialog_ProtDialog);
    else
      UpdateEventList_ProtDialog();
  }
  return loaded;
}
