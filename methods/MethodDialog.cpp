/*
 * Shows a stored method event in a window and hands it on to the protocol, the analysis or the
 * clipboard. Showing, bringing forward and following the tree selection meet in DoShow_9, which
 * checks the state, fetches the method line through the series' index, parses it into
 * TheEvent_MethodDialog, wraps its text, and has SelectPane bind the panes and Finish refresh the
 * window. The items point straight at the file's static event, text and derived buffers, so a new
 * selection overwrites those and redraws. The copy commands work from the same buffers.
 * Initialize_MethodDialog has to build the window first, because Finish draws nothing while it is
 * not open.
 */
#include "MethodDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "CV_Method.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "EIS_Method.h"
#include "MethodHooks.h"
#include "MethodProcs.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OCP_Method.h"
#include "OnlineDialog.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEncode.h"
#include "ProtFill.h"
#include "ProtProcs.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "SqVoltammetry.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

// The window's record, its event, texts and derived values have static storage because dialog
// items keep pointers into them between calls.
DialogRecord Dialog_MethodDialog = {};
ProtocolEventRecord TheEvent_MethodDialog = {};
char MethodText_MethodDialog[kProtocolLineChars + 2] = {};
// Each break follows at least one kept character, so room for twice the line is enough for any
// wrapping.
char WrappedMethodText_MethodDialog[2 * kProtocolLineChars + 2] = {};
MethodDerivedValues Derived_MethodDialog = {};

namespace {

using namespace method_dialog;
namespace K = qm::ProtKind;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kLeft = 100, kBottom = 500, kWidth = 420, kHeight = 400;
// The protocol editor's number of the first method pane item, which is kSwvPane here.
constexpr int32_t kEditorPaneItem = 337;
// The "Switch to" popup's place in sight; it waits out of sight until the window switch asks.
constexpr int16_t kSwitchLeft = 61;

// The panes of the window and the items that own them.
struct PaneRange {
  int16_t pane;
  int32_t first, last;
};
// The first item of a range doubles as the pane's owner and as the number SelectPane returns to
// activate it, so the ranges must follow the item constants. Pane 1, for example, runs from item
// 10 to 49 because kOcpPane is 50, and pane 6 holds item 119 alone.
constexpr PaneRange kPanes[] = {{1, kSwvPane, kOcpPane - 1},    {2, kOcpPane, kCvPane - 1},
                                {3, kCvPane, kEisPane - 1},     {4, kEisPane, kThalesPane - 1},
                                {5, kThalesPane, kLastPaneItem}, {6, kNoMethod, kNoMethod}};

// One slot more than kItems, so that the highest item number is itself a valid index.
DialogItem* ItemVector_3[kItems + 1] = {};
// The three strings the header fields are bound to; their last index is 79, the limit passed along
// with them elsewhere.
char TargetText_[80] = {};
char SeriesText_[80] = {};
char SequenceText_[80] = {};
uint8_t SwitchChoice_ = 0;

DialogRecord* D() { return &Dialog_MethodDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
ProtocolEventRecord& Event() { return TheEvent_MethodDialog; }

// True while any of three activities runs. Showing a method is refused then, as are the copies
// into the protocol and the analysis; Parse also creates and deletes a record in the current
// protocol, so the check in DoShow_9 has to come before it.
bool Busy() {
  const auto& s = State_StimBase;
  return s.OperationRunning || s.AcquiringSeries || s.ExecutingProtocol;
}

// Both ends are included, and numbers without an item are skipped.
void SetVisible(int32_t first, int32_t last, bool on) {
  for (int32_t i = first; i <= last; ++i)
    if (DialogItem* item = Item(i)) item->Visible = on;
}

// Reads the method line into the event, in the context of the current protocol (the event
// codec makes its record there and is given it back).
bool Parse(const char* line, ProtocolEventRecord& event) {
  // Without a current protocol there is nowhere to create the temporary record, so the parse fails
  // and the caller's event stays untouched.
  if (ProtocolTree_ProtBase == nullptr || Protocol_ProtBase == nullptr) return false;
  auto* node =
      static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
  if (node == nullptr) return false;
  char text[kProtocolLineChars + 3] = "";
  // Lengths are passed here as the index of the last character, hence the minus one; an empty line
  // gives -1.
  Assign_Strings(text, kProtocolLineChars + 1, line,
                 int(strnlen(line, kProtocolLineChars + 1)) - 1);
  // The scan over leading blanks ends at the terminator at the latest, even for a line of blanks
  // only.
  int32_t start = 0;
  while (text[start] == ' ') ++start;
  int16_t level = 0;
  const bool ok = EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, node, start, 1,
                                         0, false, level, text, kProtocolLineChars + 1);
  // The event must be copied out before the record is deleted below. Deletion happens on failure
  // as well, otherwise the current protocol would keep a stray event.
  if (ok) event = *node;
  void* doomed = node;
  Delete_Tree(ProtocolTree_ProtBase, doomed);
  return ok;
}

// A pane item, by its number in the protocol editor, bound to a derived value.
template <class T>
void BindDerived(int32_t editorItem, T& value) {
  // Shifts an editor number into this window's numbering: editor item 350 becomes 350 + 10 - 337 =
  // 23. This holds only while the method panes here keep the same item order as in the protocol
  // editor.
  if (DialogItem* item = Item(editorItem + kSwvPane - kEditorPaneItem)) item->Variable = &value;
}
// Chosen over the template above for character arrays, so text results are bound as text fields
// with their last usable index instead of as plain variables.
template <std::size_t N>
void BindDerived(int32_t editorItem, char (&text)[N]) {
  if (Item(editorItem + kSwvPane - kEditorPaneItem) != nullptr)
    FillEdittextField_ModDialogUt(D(), editorItem + kSwvPane - kEditorPaneItem, text, int(N) - 1);
}

// The pane of the shown event, with the items it shows, bound to the event's parameters and to
// the derived values it needs.
int32_t SelectPane() {
  ProtocolEventRecord& e = Event();
  // Clears what the previous event left, since only the fields of the shown kind are filled below.
  // The record is static, so the addresses bound here remain valid after the return.
  Derived_MethodDialog = {};
  MethodDerivedValues& d = Derived_MethodDialog;
  BindMethodPanes_ProtDialog(D(), kSwvPane, e);
  BindDerived(350, d.SqWaveFreq);
  BindDerived(351, d.SqPotIncr);
  BindDerived(365, d.SqTotLength);
  BindDerived(397, d.CvTotLength);
  BindDerived(413, d.EisFreqPerDec);
  BindDerived(422, d.EisTotLength);
  switch (e.Kind) {
    case K::SqrVoltamm: {
      SetVisible(kSwvPane, kOcpPane - 1, true);
      // The whole pane was just made visible; items 10 to 15 are then hidden and brought back by
      // peak mode. Mode 1 shows none of them, mode 2 shows 13 to 15, and mode 3 shows all six.
      // Hiding first matters because an earlier event may have had a higher mode.
      SetVisible(10, 15, false);
      if (e.Params.SqrVoltamm.PeakMode > 1) SetVisible(13, 15, true);
      if (e.Params.SqrVoltamm.PeakMode > 2) SetVisible(10, 12, true);
      Derived_MethodDialog.SqTotLength = GetTotLength_SqVoltammetry(&e);
      Derived_MethodDialog.SqWaveFreq = GetWaveFrequence_SqVoltammetry(&e);
      Derived_MethodDialog.SqPotIncr = GetPotIncrement_SqVoltammetry(&e);
      return kSwvPane;
    }
    case K::Ocp:
      SetVisible(kOcpPane, kCvPane - 1, true);
      return kOcpPane;
    case K::Cv:
      SetVisible(kCvPane, kEisPane - 1, true);
      // This total is delivered as text, unlike the square-wave one, so it takes the buffer with
      // its last index.
      GetTotLength_CV_Method(&e, Derived_MethodDialog.CvTotLength,
                             int(sizeof Derived_MethodDialog.CvTotLength) - 1);
      return kCvPane;
    case K::Eis:
      SetVisible(kEisPane, kThalesPane - 1, true);
      // The field is bound as a list entry, so the event's frequencies per decade are converted to
      // their position in that list.
      d.EisFreqPerDec = uint8_t(FreqPerDecade_to_Enumeration_EIS_Method(e.Params.Eis.FreqPerDec));
      GetTotLength_EIS_Method(&e, d.EisTotLength, int(sizeof d.EisTotLength) - 1);
      return kEisPane;
    case K::ThalesEis:
      SetVisible(kThalesPane, kLastPaneItem, true);
      return kThalesPane;
    // An event of another kind has no pane here and is shown as no assigned method, which also
    // disables the copy buttons.
    default:
      return kNoMethod;
  }
}

// Brings buttons, pane and screen into line with the result. The pane is given by its owner item,
// and kNoMethod stands for nothing to copy. Front shows the window before raising it; without it a
// hidden window stays hidden and only a shown one is redrawn.
void Finish(int32_t pane, bool front) {
  const bool method = pane != kNoMethod;
  if (DialogItem* i = Item(kCopyToProtocol)) i->Enabled = method;
  if (DialogItem* i = Item(kCopyToAnalysis)) i->Enabled = method;
  if (!D()->Open) return;
  SetActivePane_ModDialog(D(), pane);
  if (front) {
    Show_ModDialog(D());
    (void)BringToFront_ModDialog(D());
  }
  if (D()->Shown) Update_ModDialog(D());
}

// Shows the method of the selected series (DoShow_9).
void DoShow_9(bool front, bool alerts) {
  // Cleared before any check, so that every exit short of a successful parse leaves kind 0, the
  // mark that no event is shown.
  std::memset(&TheEvent_MethodDialog, 0, sizeof TheEvent_MethodDialog);
  WrappedMethodText_MethodDialog[0] = '\0';
  TargetText_[0] = SeriesText_[0] = SequenceText_[0] = '\0';
  int32_t pane = kNoMethod;
  if (Busy()) {
    if (alerts)
      WriteAlertLine_TermIO(
          "Cannot show method while performing another task such as acquiring! ");
    return;
  }
  TreeHandle* tree = State_StimBase.CurrTree;
  const bool fileOpen = tree != nullptr && tree->DataRoot != nullptr;
  // Looked up only with an open file, so a series that is not null also guarantees a tree that is
  // not null further down.
  auto* series = fileOpen ? static_cast<SeriesRecord*>(tree->CurrSeries) : nullptr;
  const char* stop = nullptr;
  // The order of the tests matters: each one relies on those before it, and the series is read
  // only after it is known to exist. Index 0 means no stored method, since method tags count from
  // 1.
  if (!fileOpen) stop = "Cannot show method: No data file is open.";
  else if (series == nullptr) stop = "Cannot show method: No valid series is selected.";
  else if (series->MethodName[0] == '\0')
    stop = "Show Method: Series was not acquired by a method.";
  else if (series->MethodIndex == 0)
    stop = "Show Method: No method information stored with this series.";
  // With alerts the reason is reported and the window is not refreshed. Without them the flow goes
  // on to Finish with the kNoMethod pane, so that a silent update still replaces the previous
  // method on screen.
  if (stop != nullptr && alerts) {
    OK_Alert(stop);
    return;
  }
  // Filled even when a reason to stop was found, so a series without a method still shows its name
  // and target beside the kNoMethod pane.
  if (series != nullptr) {
    AppendTargetID_DialogUt(TargetText_, int(sizeof TargetText_) - 1, tree->CurrGroup, series,
                            nullptr, nullptr);
    Assign_Strings(SeriesText_, 79, series->Label,
                   int(strnlen(series->Label, sizeof series->Label)) - 1);
    Assign_Strings(SequenceText_, 79, series->MethodName,
                   int(strnlen(series->MethodName, sizeof series->MethodName)) - 1);
  }
  if (stop == nullptr) {
    char message[256] = "";
    int32_t length = 0;
    std::memset(MethodText_MethodDialog, 0, sizeof MethodText_MethodDialog);
    constexpr int32_t kHigh = int32_t(sizeof MethodText_MethodDialog) - 1;
    if (!GetMethod_MethodProcs(tree->MethodList, series->MethodIndex, MethodText_MethodDialog,
                               kHigh, length, message)) {
      if (alerts) {
        OK_Alert(std::string_view(message, strnlen(message, sizeof message)));
        return;
      }
    } else {
      // The reported length is limited to the buffer's last index, so the terminator always lands
      // inside the array.
      MethodText_MethodDialog[std::clamp(length, 0, kHigh)] = '\0';
      // Parsed into a local event first; a failed conversion leaves the shown event empty.
      ProtocolEventRecord parsed{};
      if (Parse(MethodText_MethodDialog, parsed)) {
        TheEvent_MethodDialog = parsed;
        WrapText_MethodDialog(MethodText_MethodDialog, WrappedMethodText_MethodDialog,
                              int(sizeof WrappedMethodText_MethodDialog) - 1);
        pane = SelectPane();
      } else if (alerts) {
        OK_Alert("Show Method: error while converting method description.");
        return;
      }
    }
  }
  Finish(pane, front);
}

// Inserts a copy of the shown event after the current event of the current protocol
// (CopyToProtocol_8).
void CopyToProtocol_8() {
  if (Busy()) {
    WriteAlertLine_TermIO("Cannot copy method while performing another task such as acquiring! ");
    return;
  }
  if (Protocol_ProtBase == nullptr) {
    OK_Alert("Copy to Protocol: protocol is nil.");
    return;
  }
  // Kind Empty means no method is shown, and the command then ends without a message.
  const ProtocolEventKind kind = Event().Kind;
  if (kind == K::Empty) return;
  int32_t index = 0;
  bool wasEmpty = false;
  // Only the kind goes into the insertion; the shown parameters replace those of the new event
  // below.
  if (!InsertItem_ProtProcs(kind, true, index, wasEmpty)) return;
  auto* copy =
      static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, CurrentEvent_ProtBase + 1));
  // The kind is compared before the parameters are overwritten, so an event of a different kind at
  // that position is left alone.
  if (copy != nullptr && copy->Kind == kind) {
    Event_ProtBase = copy;
    copy->Params = Event().Params;
  }
  // Marks the protocol root as changed, then the editor is raised and its event count and list are
  // refreshed to include the new event.
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  (void)BringToFront_ModDialog(&Dialog_ProtDialog);
  GetMaxEvents_ProtProcs();
  UpdateEvents_ProtDialog(true);
}

// Rebuilds the shown method's analysis method and selects it (CopyToAnalysis_7).
void CopyToAnalysis_7() {
  if (Busy()) {
    WriteAlertLine_TermIO("Cannot copy analysis while performing another task such as acquiring! ");
    return;
  }
  ProtocolEventRecord* e = &Event();
  // Takes the name's last index, as the other string calls do: "SWV" is passed with 2.
  auto select = [](const char* name) {
    (void)SelectAnalysis_OnlineDialog(name, int(std::strlen(name)) - 1);
  };
  // Selection follows only a successful rebuild. Kinds without a case, ThalesEis among them,
  // create nothing, yet the analysis window still comes to the front.
  switch (e->Kind) {
    case K::SqrVoltamm:
      if (CreateAnalysis_SqVoltammetry(e)) select("SWV");
      break;
    case K::Ocp:
      if (CreateAnalysis_OCP_Method(e)) select("OCP");
      break;
    case K::Cv:
      if (CreateAnalysis_CV_Method(e)) select("CV");
      break;
    case K::Eis:
      if (CreateAnalysis_EIS_Method(e)) select("EIS");
      break;
    default: break;
  }
  (void)BringToFront_ModDialog(&Dialog_OnlineDialog);
}

// The protocol line of a default event of the kind (a REPEAT with its owner).
bool DefaultLine(ProtocolEventKind kind, const char* owner, char (&line)[kProtocolLineChars + 1]) {
  // Starts from a zeroed record and the kind's defaults; only a REPEAT passes an owner, because
  // that field belongs to the Repeat parameters. The owner is cleared first so no default
  // characters remain behind a shorter name.
  ProtocolEventRecord r{};
  if (!FillDefaultEvent_ProtProcs(&r, kind, 0)) return false;
  if (owner != nullptr) {
    std::memset(r.Params.Repeat.Owner, 0, sizeof r.Params.Repeat.Owner);
    Assign_Strings(r.Params.Repeat.Owner, std::string_view(owner));
  }
  line[0] = '\0';
  return DecodeEvent_ProtASCII(&r, 1, 0, line, kProtocolLineChars, true);
}

// Edit > Copy: the shown event's protocol lines, inside its own loop for EIS and CV
// (ToClipboard_10).
void ToClipboard_10() {
  // A true result ends the command here, before any paste buffer is created.
  if (OptionCopyDialog_CopyToClipboard()) return;
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  const ProtocolEventKind kind = Event().Kind;
  // For these two kinds three lines are written in order: a REPEAT owned by "EIS" or "CV", the
  // method line, and the matching end. The method goes out as stored, not as wrapped, so the
  // window's breaks never reach the clipboard.
  const bool looped = kind == K::Eis || kind == K::Cv;
  bool ok = true;
  char line[kProtocolLineChars + 1] = "";
  if (looped) {
    ok = DefaultLine(K::Repeat, kind == K::Eis ? "EIS" : "CV", line) &&
         Append_BufferText(paste, line, int(strnlen(line, sizeof line)) - 1);
  }
  // Each step runs only if the ones before it succeeded, so one failure skips the rest.
  ok = ok && Append_BufferText(paste, MethodText_MethodDialog,
                               int(strnlen(MethodText_MethodDialog,
                                           sizeof MethodText_MethodDialog)) - 1);
  if (looped)
    ok = ok && DefaultLine(K::EndRepeat, nullptr, line) &&
         Append_BufferText(paste, line, int(strnlen(line, sizeof line)) - 1);
  // Only a complete set of lines is published; after a failure the partly filled buffer is deleted
  // instead.
  if (ok) (void)PutPasteBuffer_ScrapUtil();
  else Delete_Buffer(paste);
}

void SwitchToWindow_11() { qm::Switcher.listSwitch(SwitchChoice_); }

// Runs when the window is activated and installs ToClipboard_10 as the copy procedure, with none
// for pasting.
void Activate_12() { SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_10, false, nullptr); }

void HandleDone_13() {
  D()->ModalDone = true;
  Hide_ModDialog(D());
}

// The hide procedure ends the dialog the same way as Done, whatever argument it receives, and
// reports success.
bool HideDialog_14(int32_t) {
  HandleDone_13();
  return true;
}

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

bool BroadcastCall_22(int32_t message) {
  // Hands over both horizontal places of the popup: 61 in sight and 61 - 420 = -359 out of sight.
  return AnswerWindowBroadcast_DialogUt(D(), message, nullptr, kWindowSwitch, kSwitchLeft, int16_t(kSwitchLeft - kWidth));
}

void FillDialog_16() {
  Fill(kBackPane, kTextItem, "BackPane", kNoMacro, "", 4, 364, 310, 235);
  Fill(kCopyToProtocol, kButtonItem, "CopyToProtocol", kMacro, "Copy To Protocol", 296, 392, 108,
       16);
  Fill(kCopyToAnalysis, kButtonItem, "CopyToAnalysis", kMacro, "Copy To Analysis", 184, 392, 108,
       16);
  Fill(kTargetID, kFramedTextItem, "TargetID", kNoMacro, "", 245, 19, 64, 14);
  Fill(kSeriesName, kFramedTextItem, "SeriesName", kNoMacro, "", 84, 19, 160, 14);
  Fill(kSeriesNameH, kTextItem, "SeriesNameH", kNoMacro, "Series Name", 4, 19, 80, 14);
  Fill(kMethodName, kFramedTextItem, "MethodName", kNoMacro, "", 84, 37, 160, 14);
  Fill(kMethodNameH, kTextItem, "MethodNameH", kNoMacro, "Method Name", 4, 37, 80, 14);
  Fill(kMethodText, kFramedTextItem, "MethodText", kNoMacro, "", 5, 126, 410, 70);
  Fill(kMethodTextH, kTextItem, "MethodTextH", kNoMacro, "Method Text:", 4, 55, 412, 14);
  // Creates the method panes' items, numbered from kSwvPane; SelectPane, FillProcs_20 and the pane
  // table all count on that start.
  FillMethodTextFields_ProtFill(D(), true, kSwvPane, 4, 140);
  Fill(kNoMethod, kTextItem, "NoMethod", kNoMacro, "No Assigned Protocol Method", 10, 160, 240, 14);
  // Starts at -359 and is 118 wide, so it lies wholly left of the window until it is moved into
  // sight.
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", int16_t(kSwitchLeft - kWidth), 391,
       118, 14);
  if (DialogItem* text = Item(kMethodText)) {
    text->TextOffset = 3;
    text->Baseline = 14;
    text->Size = Settings_Setup.DialogFontSize;
  }
  for (int32_t item : {kTargetID, kSeriesName, kMethodName, kWindowSwitch})
    if (DialogItem* i = Item(item)) i->Justification = 1;
}

void CreateMenuLists_17() {
  CreateMethodLists_ProtFill(D(), kSwvPane);
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void FillProcs_20() {
  FillProcField_ModDialogUt(D(), kCopyToProtocol, nullptr, CopyToProtocol_8, nullptr);
  FillProcField_ModDialogUt(D(), kCopyToAnalysis, nullptr, CopyToAnalysis_7, nullptr);
  FillEdittextField_ModDialogUt(D(), kTargetID, TargetText_, 79);
  FillEdittextField_ModDialogUt(D(), kSeriesName, SeriesText_, 79);
  FillEdittextField_ModDialogUt(D(), kMethodName, SequenceText_, 79);
  FillEdittextField_ModDialogUt(D(), kMethodText, WrappedMethodText_MethodDialog,
                                int(sizeof WrappedMethodText_MethodDialog) - 1);
  FillProcField_ModDialogUt(D(), kWindowSwitch, &SwitchChoice_, SwitchToWindow_11, nullptr);
  // Makes the method items and the kNoMethod text non-executable, which keeps the shown parameters
  // read-only.
  for (int32_t i = kSwvPane; i <= kNoMethod; ++i)
    if (DialogItem* item = Item(i)) item->Executable = false;
  FillMethodDragFields_ProtFill(D(), true, kSwvPane);
  for (const PaneRange& p : kPanes) {
    SetPaneRange_ModDialogUt(D(), p.pane, p.first, p.last);
    SetPaneOwner_ModDialogUt(D(), p.pane, p.first);
  }
  // Replaces only the activate, hide and broadcast procedures; the others are passed back as they
  // already stand in the record, because the call sets the whole group.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, Activate_12, D()->Procs.Deactivate,
                     D()->Procs.BeforeEvent, D()->Procs.NotProcessed, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, HideDialog_14, BroadcastCall_22,
                     D()->Procs.ExecuteCheck);
}

}  // namespace

// Copies the source one character at a time and, when a line is full, cuts back to its last comma
// and rereads what followed. Source and output run in step within a line, so one offset serves
// both. With the last comma of the first line at column 75, the output is cut to 76 characters and
// reading resumes at source index 76. At least one character is consumed per line, so the loop
// ends.
void WrapText_MethodDialog(const char* line, char* wrapped, int high) {
  const std::string_view s(line, strnlen(line, kProtocolLineChars + 1));
  std::string out;
  size_t i = 0;
  // Where the current output line begins, its first column, and the source character there.
  size_t outStart = 0, srcStart = 0;
  // The first line counts from column 0 and later ones from 1, which is why the first holds up to
  // 81 characters and the others 80.
  int32_t firstColumn = 0, column = 0;
  while (i < s.size()) {
    out += s[i];
    if (column < 80) {
      ++column;
      ++i;
      continue;
    }
    // The character in column 80 is already in the output, so a comma there counts. On the first
    // line the search stops at column 1 and leaves out column 0.
    int32_t comma = -1;
    for (int32_t c = 80; c >= 1 && comma < 0; --c) {
      const size_t at = outStart + size_t(c - firstColumn);
      if (at < out.size() && out[at] == ',') comma = c;
    }
    if (comma >= 0) {
      // The comma ends the line; what followed it is copied again on the next one.
      out.resize(outStart + size_t(comma - firstColumn) + 1);
      i = srcStart + size_t(comma - firstColumn) + 1;
      out += '\r';
      while (i < s.size() && s[i] == ' ') ++i;
    } else {
      // With no comma the line is broken right after the full column, and blanks that follow are
      // kept.
      ++i;
      out += '\r';
    }
    outStart = out.size();
    srcStart = i;
    firstColumn = column = 1;
  }
  // A line ending exactly at a break would otherwise finish with an empty line; 81 characters
  // without a comma come out unchanged.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  Assign_Strings(wrapped, high, out.c_str(), int(out.size()) - 1);
}

// Puts the statics into the state of no window and no event, and installs the method list hooks.
// It clears the record without closing anything, so it belongs before the window is built.
void InitModule_MethodDialog() {
  std::memset(&TheEvent_MethodDialog, 0, sizeof TheEvent_MethodDialog);
  MethodText_MethodDialog[0] = WrappedMethodText_MethodDialog[0] = '\0';
  TargetText_[0] = SeriesText_[0] = SequenceText_[0] = '\0';
  Derived_MethodDialog = {};
  SwitchChoice_ = 0;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_3) i = nullptr;
  qm::InstallMethodListHooks();
}

void Shutdown_MethodDialog() { Shutdown_ModDialog(D()); }

bool Initialize_MethodDialog() {
  // Calling again with the window already open is harmless and reports success.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  bool ok = InitializeRecord_ModDialogUt(D(), ItemVector_3, true, true, "Acquisition Method",
                                         "AcquisitionMethods", s.DialogFont, s.DialogFontSize,
                                         kItems, kLeft, kBottom, kWidth, kHeight, 900);
  ok = ok && Initialize_ModDialog(D(), 0, FillDialog_16, CreateMenuLists_17, true, true, false,
                                  false, false, "AcquisitionMethods");
  // Either step can fail, so whatever was built is shut down before the alert, and a later call
  // can start afresh.
  if (!ok) {
    Shutdown_ModDialog(D());
    OK_Alert("Method Dialog failed to initalize.");
    return false;
  }
  // This window is made the current dialog while its procedures are filled in, and the previous
  // one is restored afterwards so the caller's dialog is not disturbed.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_20();
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), "AcquisitionMethods");
  // Begins with the copy buttons disabled and the kNoMethod pane active, without bringing the
  // window up.
  Finish(kNoMethod, false);
  return true;
}

void Show_MethodDialog() { DoShow_9(true, true); }

void ToFront_MethodDialog() { DoShow_9(true, false); }

void Update_MethodDialog() {
  // Skips fetching and parsing the method when the window is not open or cannot be drawn.
  if (D()->Open && D()->Drawable) DoShow_9(false, false);
}
