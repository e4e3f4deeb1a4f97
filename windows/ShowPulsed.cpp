/*
 * Runs the "Parameters" window, which shows the fields of the targeted root, group, series, sweep
 * and trace and writes them as tables to the notebook, a file or the clipboard. Target_ShowPulsed
 * stores the target and fills the panes; DoWrite_36 walks the tree and writes lines. Both use the
 * same field procedures, which hand their values to a Sink whose mode decides where they go. Four
 * groups of flag bytes choose what is written, and FlagsPtr_ShowPulsedBase points at the group
 * being edited. InitModule_ShowPulsed clears the dialog record, so it has to come before
 * Initialize_ShowPulsed.
 */
#include "ShowPulsed.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "ExpASCII.h"
#include "ForAll.h"
#include "Mouse.h"
#include "ScrapUtil.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "Display.h"
#include "FileIO.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "SetupFile.h"
#include "ShowAmplifier.h"
#include "ShowPulsedBase.h"
#include "ShowPulsedFill.h"
#include "ShowPulsedProcs.h"
#include "OnlineFit.h"
#include "ExpBase.h"
#include <algorithm>
#include "SolFile.h"
#include "SolutionDialog.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"
#include "WindowsHooks.h"

DialogRecord Dialog_ShowPulsed = {};

namespace {

constexpr int16_t kLayoutVersion = 900;
constexpr int32_t kSwitchEntry = 68;  // the window's entry of "WindowSwitch"
// The flag block is kept in the settings file as text lines of 32 bytes; this is the number of
// lines a complete block needs.
constexpr int32_t kFlagLines = kFlagBlockSize_ShowPulsedBase / 32;

// The pane shown before the window was collapsed (1 .. 7).
int32_t LastActivePane_8 = 1;
// The tell-tale file "AllowAddingSolutions.On" exists: the solution buttons may change indices.
bool AllowAddingSolutions_9 = false;
// A configuration's flag block while it is read or converted.
uint8_t TempFlagBlock_2[kFlagBlockSize_ShowPulsedBase] = {};

// The target shown last.
struct Target {
  TreeHandle* tree = nullptr;
  void* group = nullptr;
  void* series = nullptr;
  void* sweep = nullptr;
  void* trace = nullptr;
  // 0 root, 1 group, 2 series, 3 sweep, 4 trace. It is negative when an information line, not the
  // replay, moved the window to the record.
  int32_t level = 0;
};
// Plain pointers into the data tree, owned by the tree and not by the window.
// TargetReset_ShowPulsed drops them, and the text and solution editors work on whatever is stored
// here.
Target LastTarget_1;

DialogRecord* D() { return &Dialog_ShowPulsed; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
bool Exists(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
// Start of the first flag group. The switches that belong to the window and not to one group, such
// as the group switches at 3 to 6, are kept here whichever group is being edited.
uint8_t* Group0() { return WriteFlags_ShowPulsedBase; }

// ---- configuration ----------------------------------------------------------------------------

void SetError(const std::string& key, const char* reason) {
  // ReadFlagLines and ProcessSettings_ShowPulsed test this number against 0, so setting it makes
  // the whole read fail.
  ErrorNumber_TextFile = -1;
  const std::string text = "\"" + key + "\"" + reason;
  // The string helpers take the index of the last character, not a length. Sizes are therefore
  // passed less one, and an empty text has -1.
  Assign_Strings(ErrorDescr_TextFile, int(sizeof ErrorDescr_TextFile) - 1, text.c_str(),
                 int(text.size()) - 1);
}

// One line of 32 values 0 .. 255 separated by commas, nothing behind the last.
bool ParseFlagLine(const std::string& key, int32_t index, uint8_t* bytes) {
  // The scan runs in the shared line buffer from index on. Each access first compares i with the
  // buffer size, so a line that fills the buffer without a closing zero ends the scan too.
  const char* s = Line_TextFile;
  const int32_t n = int32_t(sizeof Line_TextFile);
  int32_t i = index;
  auto blanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  for (int32_t b = 0; b < 32; ++b) {
    blanks();
    // A comma is demanded before each value except the first. The line "1,2" thus fails on its
    // third turn with "32 values expected".
    if (b > 0) {
      if (i >= n || s[i] != ',') {
        SetError(key, ": 32 values expected.");
        return false;
      }
      ++i;
      blanks();
    }
    int32_t value = 0, digits = 0;
    // At most four digits are taken, which keeps value below 10000 and far from overflow. "0255"
    // passes as 255, "256" fails the range test, and a fifth digit is caught by the test below.
    while (i < n && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || (i < n && s[i] >= '0' && s[i] <= '9') || value > 255) {
      SetError(key, ": value outside 0..255.");
      return false;
    }
    // Bytes are stored as they are parsed, so a line that fails halfway has already changed part
    // of its target. This is why the settings are read into TempFlagBlock_2 first.
    bytes[b] = uint8_t(value);
  }
  blanks();
  if (i < n && s[i] != 0) {
    SetError(key, ": more than 32 values.");
    return false;
  }
  return true;
}

// Reads the 128 lines "WriteFlags1" .. "WriteFlags128" into block; FALSE when the file holds
// none of them (nothing read) or a line is missing, damaged or extra (the text file's error).
bool ReadFlagLines(uint8_t* block) {
  for (int32_t line = 1; line <= kFlagLines; ++line) {
    const std::string key = "WriteFlags" + std::to_string(line);
    int32_t index = 0;
    if (!FindOptionalLine_TextFile(key.c_str(), int(key.size()) - 1, index)) {
      // A file without the first line simply holds no flags, which is no error. A gap after that
      // is one, unless the text file already reports an error of its own, which is kept.
      if (line > 1 && ErrorNumber_TextFile == 0) SetError(key, ": line missing.");
      return false;
    }
    if (!ParseFlagLine(key, index, block + (line - 1) * 32)) return false;
  }
  // Looks for one line beyond the block, so a longer block is refused and not silently cut.
  const std::string extra = "WriteFlags" + std::to_string(kFlagLines + 1);
  int32_t index = 0;
  if (FindOptionalLine_TextFile(extra.c_str(), int(extra.size()) - 1, index)) {
    SetError(extra, ": more than 128 lines.");
    return false;
  }
  return ErrorNumber_TextFile == 0;
}

// ---- flag groups -------------------------------------------------------------------------------

// The field check boxes address their bytes in the group in use.
void Bind(int32_t item, uint8_t* byte) {
  if (!Exists(item)) return;
  // The byte serves as a switch; a larger number read from the settings, say 7, is brought to 1
  // before a check box shows it.
  if (*byte > 1) *byte = 1;
  // The item keeps the address and not the value, so the boxes must be bound again whenever
  // another group becomes the one edited.
  Item(item)->Variable = byte;
}

void AssignFlagPtr_53(int32_t k) {
  FlagsPtr_ShowPulsedBase = FlagGroup_ShowPulsedBase(k - kFlag1_ShowPulsedFill);
  uint8_t* flags = FlagsPtr_ShowPulsedBase;
  // A row takes three items: the value n and the check boxes n + 1 and n + 2, whose bytes lie one
  // position lower than their items. Items 25 and 26, for example, use bytes 24 and 25, and byte
  // 24 is what Sink tests before it writes field 24.
  for (int32_t n = kFirstRow_ShowPulsedFill; n <= kLastRow_ShowPulsedFill; n += 3) {
    Bind(n + 1, flags + n);
    Bind(n + 2, flags + n + 1);
  }
  // The title switches do not follow the row pattern: item and byte have the same number here.
  for (int32_t i = kAmplTitle_ShowPulsedFill; i <= kRootTitle_ShowPulsedFill; i += 3) {
    Bind(i, flags + i);
    Bind(i + 1, flags + i + 1);
  }
}

void SetActiveBlock_55(int32_t k) {
  // Exactly one of the four switches is left on when k is 3 to 6. EditedGroup depends on this to
  // find the group that FlagsPtr_ShowPulsedBase points at.
  for (int32_t i = 3; i <= 6; ++i) Group0()[i] = i == k ? 1 : 0;
  AssignFlagPtr_53(k);
}

// The edited group: the first of positions 3, 4, 5 that is set, else the last.
int32_t EditedGroup() {
  for (int32_t g = 0; g < 3; ++g)
    if (Group0()[kFirstGroupSwitch_ShowPulsedBase + g] != 0) return g;
  return 3;
}

void Refresh() {
  UpdateValues_ModDialog(D());
  Update_ModDialog(D());
}

void SetFlagBlock_54() {
  const int32_t k = GetActiveItem_ModDialog(D());
  // Items 3 to 6 have the same numbers as their switch bytes in the first group, so k serves as
  // both. For another active item nothing changes.
  if (k < 3 || k > 6) return;
  for (int32_t i = 3; i <= 6; ++i) {
    Group0()[i] = i == k ? 1 : 0;
    if (i != k) UpdateItem_ModDialog(D(), i);
  }
  AssignFlagPtr_53(k);
  // The field check boxes now point into another group, so the whole window has to take new
  // values, not just the four switches.
  Refresh();
}

void DoCopyFlags_68(int32_t g) {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  const int32_t e = EditedGroup();
  // Source and target would be the same memory, which memcpy does not allow.
  if (g == e) return;
  // Copies from group g into the edited group, bytes 21 to 954, which makes 934. Bytes 0 to 20 are
  // left out because in the first group they hold window state such as the group switches.
  std::memcpy(FlagGroup_ShowPulsedBase(e) + 21, FlagGroup_ShowPulsedBase(g) + 21, 954 - 21 + 1);
  Refresh();
}
void DoCopyFlag0_69() { DoCopyFlags_68(0); }
void DoCopyFlag1_70() { DoCopyFlags_68(1); }
void DoCopyFlag2_71() { DoCopyFlags_68(2); }
void DoCopyFlag3_72() { DoCopyFlags_68(3); }

// The same range as in DoCopyFlags_68, so clearing the fields does not change which group is being
// edited.
void ClearFields() { std::memset(FlagsPtr_ShowPulsedBase + 21, 0, 954 - 21 + 1); }
void DoDefaultFlags_66() {
  // SetDefaultFlags_ShowPulsed turns its own list of bytes on and none of them off, so without
  // this step the defaults would be added to the old selection.
  ClearFields();
  SetDefaultFlags_ShowPulsed();
  Refresh();
}
void DoClearAllFlags_67() {
  ClearFields();
  Refresh();
}

// ---- panes ------------------------------------------------------------------------------------

void SetPane_56(int32_t rider) {
  RestoreLastValue_ModDialog(D());
  const uint8_t collapsed = rider == kCollapsedPane_ShowPulsedFill ? 1 : 0;
  // Whether the view changes between the compact and the normal one; the window is then sized.
  const bool changed = (D()->ActivePane == 0) != (collapsed != 0);
  Group0()[kCollapsed_ShowPulsedBase] = collapsed;
  // The notebook's flag group becomes the one edited.
  const uint8_t info = Group0()[kInfoBlock_ShowPulsedBase];
  // Values 1, 2 and 3 select the second, third and fourth group; a larger one is held at the
  // fourth. With 0 the group being edited stays as it is.
  if (info != 0) SetActiveBlock_55(kFlag1_ShowPulsedFill + (info > 3 ? 3 : info));
  Hide_ModDialog(D());
  ShowPaneItems_ShowPulsedFill(rider, false, changed);
  BringToFront_ModDialog(D());
  Refresh();
}
// Items 948 to 954 are the tabs in the order of panes 1 to 7; FillProcs_84 ties these seven
// procedures to them in the same order.
void ShowRootPane_57() { SetPane_56(948); }
void ShowGroupPane_58() { SetPane_56(949); }
void ShowSeriesPane_59() { SetPane_56(950); }
void ShowSweepPane_60() { SetPane_56(951); }
void ShowTracePane_61() { SetPane_56(952); }
void ShowAmplifierPane_62() { SetPane_56(953); }
void ShowSecmPane_63() { SetPane_56(954); }

// Works as a toggle. With a pane open it remembers the pane number and collapses the window; when
// collapsed it goes back to the remembered pane.
void ShowCollapsedPane_64() {
  if (D()->ActivePane != 0) {
    LastActivePane_8 = D()->ActivePane;
    SetPane_56(kCollapsedPane_ShowPulsedFill);
    return;
  }
  // A remembered number outside 2 to 7 leads to pane 1. Pane 5, for example, becomes the item four
  // above the root pane's tab.
  const int32_t pane = LastActivePane_8 >= 2 && LastActivePane_8 <= 7 ? LastActivePane_8 : 1;
  SetPane_56(kRootPane_ShowPulsedFill + pane - 1);
}

// ---- texts -------------------------------------------------------------------------------------

void TakeText(int32_t item, const char* text, int high) {
  // Shows an edited text at once, without filling the whole window again. high is the index of the
  // last character in the source field; the item takes its text up to index 79.
  if (DialogItem* i = Item(item)) {
    Assign_Strings(i->Text, 79, text, high);
    UpdateItem_ModDialog(D(), item);
  }
}

void* TargetRoot() {
  return LastTarget_1.tree != nullptr ? LastTarget_1.tree->DataRoot : nullptr;
}

void DoRootText_41() {
  auto* root = static_cast<RootRecord*>(TargetRoot());
  // The item is renewed only after the editor returns true; otherwise it keeps the text it shows.
  if (SetRootText_TreeProcs(root) && root != nullptr)
    TakeText(kRootText_ShowPulsedFill, root->RootText, int(sizeof root->RootText) - 1);
}
void DoGroupText_42() {
  auto* group = static_cast<GroupRecord*>(LastTarget_1.group);
  if (SetGroupText_TreeProcs(group) && group != nullptr)
    TakeText(kGroupText_ShowPulsedFill, group->Text, int(sizeof group->Text) - 1);
}
void DoGroupLabel_43() {}
void DoComment_44() {
  auto* series = static_cast<SeriesRecord*>(LastTarget_1.series);
  if (SetSeriesComment_TreeProcs(series) && series != nullptr)
    TakeText(kSeriesComment_ShowPulsedFill, series->Comment, int(sizeof series->Comment) - 1);
}

// ---- solutions ---------------------------------------------------------------------------------

// The targeted trace's solution: a new index for it and the following sweeps' traces of the
// same trace count when adding solutions is allowed on a writable file with solutions; else
// the file's solution shown read-only.
void EditSolution_73(const std::string& title, bool internal) {
  // The change goes to the replay's current tree, while the trace comes from the window's target.
  // The test below demands that both belong to the same tree before anything is written.
  TreeHandle* t = State_StimBase.CurrTree;
  auto* trace = static_cast<TraceRecord*>(LastTarget_1.trace);
  // Without a target trace the index is 0, and the read-only display at the end is opened with it.
  const int32_t current =
      trace == nullptr ? 0 : internal ? trace->InternalSolution : trace->ExternalSolution;
  const bool mayChange = AllowAddingSolutions_9 && t != nullptr && t == LastTarget_1.tree &&
                         t->DataFile.IsOpen && t->Writable && t->SolTree != nullptr &&
                         t->SolRoot != nullptr && trace != nullptr &&
                         LastTarget_1.sweep != nullptr;
  if (mayChange) {
    const std::string prompt = title + ": new index:";
    const int32_t index = Number_Alert(prompt.c_str(), int(prompt.size()) - 1, current);
    // An unchanged index writes nothing and falls through to the read-only display below.
    if (index != current) {
      void* sweep = LastTarget_1.sweep;
      void* series = GetParent_Tree(sweep);
      const int32_t count = trace->TraceCount;
      // Starts at the target's own sweep, not at the first. With the target in sweep 3 of 5,
      // sweeps 3, 4 and 5 get the index and 1 and 2 keep theirs. The walk ends early at the first
      // sweep that has no trace with this count.
      for (int32_t s = GetEntry_Tree(sweep); sweep != nullptr; sweep = Get_Tree(series, ++s)) {
        TraceRecord* each = nullptr;
        if (!TraceCountToTrace_Display(sweep, count, each) || each == nullptr) break;
        (internal ? each->InternalSolution : each->ExternalSolution) = index;
        // The changed record goes into the data file at once, through the file's own path.
        ReplaceTrace_FileIO(each);
      }
      SolutionRecord* solution = nullptr;
      if (!Locate_SolFile(t->SolRoot, index, solution) || solution == nullptr) {
        const std::string alert = title + " with index " + std::to_string(index) + " not found.";
        OK_Alert(alert);
        // An index the file does not know still opens the editor, on the first solution of the
        // file. The traces keep the index that was entered.
        solution = static_cast<SolutionRecord*>(Get_Tree(t->SolRoot, 1));
      }
      if (solution != nullptr)
        EditSolution_SolutionDialog(title.c_str(), int(title.size()) - 1, t->SolTree, solution,
                                    false, false);
      // Shows the same target again, so that the new index and the solution's name and value
      // derived from it reach the pane.
      if (LastTarget_1.tree != nullptr)
        Target_ShowPulsed(LastTarget_1.tree, LastTarget_1.group, LastTarget_1.series,
                          LastTarget_1.sweep, LastTarget_1.trace, LastTarget_1.level);
      Update_ModDialog(D());
      return;
    }
  }
  EditSolution_SolFile(title.c_str(), int(title.size()) - 1, current, true);
}
void EditTraceIntSol_74() { EditSolution_73("Internal Solution", true); }
void EditTraceExtSol_75() {
  EditSolution_73(ProgramKind_StimBase == PotentiostatKind_StimBase ? "Solution"
                                                                     : "External Solution",
                  false);
}

// ---- the table commands ----------------------------------------------------------------------

// The four table buttons and the Copy of the Edit menu (written below the record lines).
void DoTargetToNotebook_37();
void DoMarkedToNotebook_38();
void DoTargetToFile_39();
void DoMarkedToFile_40();
void ToClipboard_79();

// ---- callbacks ---------------------------------------------------------------------------------

bool IsValueItem(int32_t item) {
  // Value items come every third number from 21: 21, 24 and so on up to 924. The two numbers
  // between them belong to the check boxes of the row.
  return item >= kFirstRow_ShowPulsedFill && item <= 926 && (item - 21) % 3 == 0;
}

bool CheckModification_76(int32_t item) {
  // True ends the handling here and false lets the click go on to the item's procedure. Items that
  // cannot be run, seen or used are stopped first, without a message.
  if (!IsExecutable_51(D(), item) || !IsVisible_ModDialog(D(), item) || !IsEnabled_50(D(), item))
    return true;
  const TreeHandle* t = State_StimBase.CurrTree;
  const bool readOnly = t != nullptr && t->DataFile.IsOpen && !t->Writable;
  // Covers the value items of a file opened without write access. During a running protocol or
  // acquisition a line in the log is enough; otherwise an alert that has to be confirmed appears.
  if (readOnly && IsValueItem(item)) {
    if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
      WriteAlertLine_TermIO("Cannot modify: still executing or acquiring... ");
      return true;
    }
    // The three text items go on to their own procedures even for a read-only file.
    if (item == kRootText_ShowPulsedFill || item == kGroupText_ShowPulsedFill ||
        item == kSeriesComment_ShowPulsedFill)
      return false;
    Beep_Alert();
    OK_Alert("Cannot modify: data file opened read-only.");
    return true;
  }
  // Writing marked records to a file is held back during acquisition; the other table buttons are
  // not tested here.
  if (item == kMarkedToFile_ShowPulsedFill && State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot output: still acquiring... ");
    return true;
  }
  return false;
}

bool HideDialog_77(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void SwitchToWindow_78() { qm::Switcher.listSwitch(Settings_Setup.WindowSwitch[kSwitchEntry]); }

// Brought to front, the window takes the Edit menu's Copy and shows the replay's selection
// again.
void Activate_80() {
  SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_79, false, nullptr);
  TreeHandle* t = State_StimBase.CurrTree;
  if (t != nullptr)
    Target_ShowPulsed(t, t->CurrGroup, t->CurrSeries, t->CurrSweep, t->CurrTrace, t->CurrLevel);
}

void ResetColors() { SetColors_DialogUt(D(), CustomColors_ShowPulsedFill); }

bool BroadcastCall_81(int32_t message) {
  AnswerBroadcast_DialogUt(D(), message, ResetColors, nullptr, kWindowSwitch_ShowPulsedFill);
  return true;
}

void Proc(int32_t item, void* variable, DialogProc execute) {
  // Items that the layout did not create are passed over, so callers may name them without a test.
  if (Exists(item)) FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void FillProcs_84() {
  Proc(kEditIntSol_ShowPulsedFill, nullptr, EditTraceIntSol_74);
  Proc(kEditExtSol_ShowPulsedFill, nullptr, EditTraceExtSol_75);
  // These items work directly on their bytes in the first group, because collapse, group choice
  // and notebook group apply to the whole window.
  Proc(kCollapsedPane_ShowPulsedFill, Group0() + kCollapsed_ShowPulsedBase, ShowCollapsedPane_64);
  for (int32_t k = 3; k <= 6; ++k) Proc(k, Group0() + k, SetFlagBlock_54);
  Proc(kInfoBlock_ShowPulsedFill, Group0() + kInfoBlock_ShowPulsedBase, nullptr);
  const DialogProc copies[] = {DoCopyFlag0_69, DoCopyFlag1_70, DoCopyFlag2_71, DoCopyFlag3_72};
  for (int32_t g = 0; g < 4; ++g) Proc(kCopyFlag1_ShowPulsedFill + g, nullptr, copies[g]);
  Proc(kTargetToBook_ShowPulsedFill, nullptr, DoTargetToNotebook_37);
  Proc(kMarkedToBook_ShowPulsedFill, nullptr, DoMarkedToNotebook_38);
  Proc(kTargetToFile_ShowPulsedFill, nullptr, DoTargetToFile_39);
  Proc(kMarkedToFile_ShowPulsedFill, nullptr, DoMarkedToFile_40);
  Proc(kDefaultFlags_ShowPulsedFill, nullptr, DoDefaultFlags_66);
  Proc(kClearAllFlags_ShowPulsedFill, nullptr, DoClearAllFlags_67);
  // The values: a click reaches the guard; the three texts open their editors.
  for (int32_t r = kFirstRow_ShowPulsedFill; r <= kLastRow_ShowPulsedFill; r += 3) {
    if (!Exists(r)) continue;
    Proc(r, nullptr, nullptr);
    // A value has no procedure of its own, but CheckModification_76 stops at once on an item that
    // is not executable. Without this a click on a read-only value would give no message.
    Item(r)->Executable = true;
  }
  // Has to follow the row loop, which covers these items too and passes them on with no procedure.
  Proc(kRootText_ShowPulsedFill, nullptr, DoRootText_41);
  Proc(66, nullptr, DoGroupLabel_43);
  Proc(kGroupText_ShowPulsedFill, nullptr, DoGroupText_42);
  Proc(kSeriesComment_ShowPulsedFill, nullptr, DoComment_44);
  // The three texts the user edits by a click look like the other values.
  for (int32_t text : {kRootText_ShowPulsedFill, kGroupText_ShowPulsedFill,
                       kSeriesComment_ShowPulsedFill})
    if (Exists(text)) Item(text)->DrawProc = FrameText_ModDialogIcons;
  const DialogProc panes[] = {ShowRootPane_57,  ShowGroupPane_58,     ShowSeriesPane_59,
                              ShowSweepPane_60, ShowTracePane_61,     ShowAmplifierPane_62,
                              ShowSecmPane_63};
  // Gives pane p its tab, its rows and its title switches. The last row and the title are extended
  // by 2 because each consists of three items.
  for (int32_t p = 1; p <= 7; ++p) {
    const int32_t rider = kRootPane_ShowPulsedFill + p - 1;
    Proc(rider, nullptr, panes[p - 1]);
    if (Exists(rider)) SetPaneOwner_ModDialogUt(D(), int16_t(p), rider);
    const PaneRows range = PaneRange_ShowPulsedFill(p);
    SetPaneRange_ModDialogUt(D(), int16_t(p), range.first, range.last + 2);
    SetPaneRange_ModDialogUt(D(), int16_t(p), range.title, range.title + 2);
  }
  // The two solution buttons lie outside the row range of the trace pane, so they are added to
  // pane 5 one by one.
  SetPaneRange_ModDialogUt(D(), 5, kEditIntSol_ShowPulsedFill, kEditIntSol_ShowPulsedFill);
  SetPaneRange_ModDialogUt(D(), 5, kEditExtSol_ShowPulsedFill, kEditExtSol_ShowPulsedFill);
  Proc(kWindowSwitch_ShowPulsedFill, &Settings_Setup.WindowSwitch[kSwitchEntry],
       SwitchToWindow_78);
  if (DialogItem* list = Item(kWindowSwitch_ShowPulsedFill)) list->ClickExecutes = true;
  FillFormats_ShowPulsedFill();
  // The group edited: positions 6, 5, 4 in this order, else the first.
  int32_t k = kFlag1_ShowPulsedFill;
  for (int32_t i = 6; i >= 4; --i)
    if (Group0()[i] != 0) {
      k = i;
      break;
    }
  // Binds the check boxes for the first time and leaves a single group switch on, even if the
  // settings held several.
  SetActiveBlock_55(k);
  if (Exists(kWithSeries_ShowPulsedFill))
    Bind(kWithSeries_ShowPulsedFill, FlagsPtr_ShowPulsedBase + kWithSeries_ShowPulsedFill - 1);
  DialogCallbacks& p = D()->Procs;
  // Four callbacks are the window's own. The others are read from the record and handed back
  // unchanged, since the call sets the full list.
  SetProcs_ModDialog(D(), CheckModification_76, p.Resize, Activate_80, p.Deactivate,
                     p.BeforeEvent, p.NotProcessed, p.AfterEvent, p.PrepareUpdate, HideDialog_77,
                     BroadcastCall_81, p.ExecuteCheck);
}

}  // namespace

// ---- configuration --------------------------------------------------------------------------

void ConvertOldFlags_ShowPulsed(const uint8_t* old, uint8_t* block, int32_t version) {
  // Old bytes from to to move to position at. Old byte 40 lies in the run 36 to 59, which starts
  // at 63, and so ends up at 67. Positions that no run reaches keep what block held before.
  struct Run { int32_t from, to, at; };
  const Run runs[] = {{0, 20, 0},       {21, 35, 21},     {36, 59, 63},   {60, 104, 141},
                      {105, 161, 252},  {162, 272, 393},  {273, 377, 756}, {378, 404, 924}};
  // The old layout has 512 bytes for each of the four groups, while the new one uses a larger
  // step, so the two offsets are computed separately.
  for (int32_t g = 0; g < 4; ++g) {
    const uint8_t* o = old + g * 512;
    uint8_t* n = block + g * kFlagGroupSize_ShowPulsedBase;
    for (const Run& r : runs) std::memcpy(n + r.at, o + r.from, size_t(r.to - r.from + 1));
    // Only version 933 has this further run of 30 bytes, old 406 to 435, which goes to 189 to 218.
    if (version == 933) std::memcpy(n + 189, o + 406, 435 - 406 + 1);
  }
}

bool ProcessSettings_ShowPulsed(bool toDisk) {
  // The sign of the file version is dropped, so -933 is treated like 933. Versions above 933
  // already have the new layout and are copied as a whole; the rest are converted.
  const int32_t version = Settings_Setup.FileVersion < 0 ? -Settings_Setup.FileVersion
                                                         : Settings_Setup.FileVersion;
  if (toDisk) {
    ProcessByteArray_TextFile("WriteFlags", WriteFlags_ShowPulsedBase);
  } else if (ReadFlagLines(TempFlagBlock_2)) {
    // The flags change only when the whole block was read.
    if (version > 933)
      std::memcpy(WriteFlags_ShowPulsedBase, TempFlagBlock_2, sizeof TempFlagBlock_2);
    else
      ConvertOldFlags_ShowPulsed(TempFlagBlock_2, WriteFlags_ShowPulsedBase, version);
  }
  // Also true when the file holds no flag lines: the flags then stay as they are and loading goes
  // on.
  return ErrorNumber_TextFile == 0;
}

void SetDefaultFlags_ShowPulsed() {
  // Remembered in the first group, so that Initialize_ShowPulsed does not put the defaults over a
  // selection stored earlier.
  Group0()[kDefaultsSet_ShowPulsedBase] = 1;
  // Positions are field numbers as used by the Sink calls: 63 and 75 are the group's identifier
  // and experiment number, 144, 255 and 396 the labels of series, sweep and trace. A field that
  // gets another number has to be changed here too.
  for (int32_t position : {942, 63, 75, 939, 141, 144, 156, 159, 162, 936, 252, 255, 267, 270,
                           933, 393, 396, 414})
    FlagsPtr_ShowPulsedBase[position] = 1;
  if (ProgramKind_StimBase <= 2 && GetItems_ShowAmplifier() > 0) SetDefaultFlags_ShowAmplifier();
}

// ---- notices ------------------------------------------------------------------------------------

void NewFileOpened_ShowPulsed() {
  if (!D()->Open) return;
  ShowHideEditSolItems_ShowPulsedFill();
  Update_ModDialog(D());
}

// Called with the records about to go or gone, this keeps the editors from using them: they find
// null pointers until the next target is given.
void TargetReset_ShowPulsed() { LastTarget_1 = Target{}; }

// ---- life ---------------------------------------------------------------------------------------

void InitModule_ShowPulsed() {
  InitModule_ShowPulsedBase();
  InitModule_ShowPulsedFill();
  LastActivePane_8 = 1;
  AllowAddingSolutions_9 = false;
  LastTarget_1 = Target{};
  std::memset(TempFlagBlock_2, 0, sizeof TempFlagBlock_2);
  ClearRecord_ModDialogUt(D());
  qm::InstallParamsWindowHooks();
}

void Shutdown_ShowPulsed() {
  // An item heap can exist without an open window, so both are tested before the dialog is
  // released.
  if (D()->Open || D()->ItemHeap != nullptr) Shutdown_ModDialog(D());
}

bool Initialize_ShowPulsed() {
  // A second call leaves the open window and its state untouched.
  if (D()->Open) return true;
  AllowAddingSolutions_9 = Exists_TellTaleFile("AllowAddingSolutions.On");
  // Only when neither the settings nor an earlier call has marked the defaults as set.
  if (Group0()[kDefaultsSet_ShowPulsedBase] == 0) SetDefaultFlags_ShowPulsed();
  // Must come before the width and height are read, since the layout's size is worked out by this
  // call.
  GetDialogSize_ShowPulsedFill();
  const SettingsRecord& s = Settings_Setup;
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 10;
  const int16_t width = int16_t(DialogWidth_ShowPulsedFill);
  const int16_t height = int16_t(DialogHeight_ShowPulsedFill);
  // The record takes its vertical position as the stored top plus the height, not as the top
  // itself.
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_ShowPulsedBase, true, true, "Parameters",
                                    "Parameters", s.DialogFont, size, kItemCount_ShowPulsedBase,
                                    s.ShowParamLeft, int16_t(s.ShowParamTop + height), width,
                                    height, kLayoutVersion)) {
    OK_Alert("ShowPulsed: could not initialize");
    return false;
  }
  if (!Initialize_ModDialog(D(), 1, FillDialog_ShowPulsedFill, CreateLists_ShowPulsedFill, true,
                            true, false, s.ShowParamShow, false, "Parameters")) {
    // The first step has already prepared the record, so a failure in the second one has to
    // release it before returning.
    Shutdown_ModDialog(D());
    OK_Alert("ShowPulsed: could not initialize");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  // The dialog pointer is set to this window while its procedures and panes are filled, and the
  // previous one is put back afterwards so that another dialog's work can go on.
  DialogPtr_ModDialog = D();
  FillProcs_84();
  // Both solution buttons start hidden; NewFileOpened_ShowPulsed has their visibility decided
  // again when a file is opened.
  for (int32_t button : {kEditIntSol_ShowPulsedFill, kEditExtSol_ShowPulsedFill})
    if (Exists(button)) Item(button)->Visible = false;
  // Starts collapsed if the stored switch says so, otherwise on the series pane, whose tab is item
  // 950.
  if (Group0()[kCollapsed_ShowPulsedBase] != 0)
    ShowPaneItems_ShowPulsedFill(kCollapsedPane_ShowPulsedFill, true, true);
  else
    ShowPaneItems_ShowPulsedFill(950, true, false);
  DialogPtr_ModDialog = previous;
  if (s.ShowParamShow) BringToFront_ModDialog(D());
  StoreAndAlert_ModDialog(D(), "Parameters");
  Update_ModDialog(D());
  return true;
}

// ---- the target ----------------------------------------------------------------------------

namespace {

// Record fields go into the window's value items (a pane), onto the line being built, or, by
// their value items, into the order of the title line. One procedure per level names the
// fields once, in the order of its line, and all three read it: a title always stands above
// the value it names, and a row the layout did not make has neither title nor value.
enum class SinkMode { Pane, Line, Order };

// Receives the fields of a record one after another. In Pane mode values go into the items and the
// write flags do not matter; in Line mode the flags choose what is added to the output line; in
// Order mode just the field numbers are collected.
struct Sink {
  SinkMode mode = SinkMode::Line;
  std::string scratch;
  std::vector<int32_t> order;  // the title line's fields (Order)

  // TRUE when the field was dealt with by the title order or is not on a line at all.
  bool Ordered(int32_t pos) {
    // Order collects the numbers of the fields that exist, whatever their write flag says, and the
    // value itself is not used.
    if (mode == SinkMode::Order) {
      if (FieldCreated_ShowPulsedProcs(pos)) order.push_back(pos);
      return true;
    }
    // A line skips fields that are switched off or not in the layout. Pane mode gives false here,
    // so that the caller goes on to fill the item.
    return mode == SinkMode::Line &&
           (FlagsPtr_ShowPulsedBase[pos] == 0 || !FieldCreated_ShowPulsedProcs(pos));
  }
  void Int(int32_t pos, int32_t n) {
    if (Ordered(pos)) return;
    if (mode == SinkMode::Pane) {
      // The layout decides how the item stores its number, so the integer is put into the store
      // that fits; items of other types are left alone.
      if (DialogItem* i = Item(pos); i != nullptr && i->Kind != kNotKnownItem) {
        if (i->ValueType == kInt32Value) i->OwnStore.Int32 = n;
        else if (i->ValueType == kLongRealValue) i->OwnStore.LReal = n;
      }
    } else {
      DecodeInt_ShowPulsedProcs(pos, n, scratch);
    }
  }
  void Real(int32_t pos, double x) {
    if (Ordered(pos)) return;
    if (mode == SinkMode::Pane) {
      // The reverse case of Int: an item that stores whole numbers gets the value without its
      // fraction, so 2.9 is shown as 2.
      if (DialogItem* i = Item(pos); i != nullptr && i->Kind != kNotKnownItem) {
        if (i->ValueType == kLongRealValue) i->OwnStore.LReal = x;
        else if (i->ValueType == kInt32Value) i->OwnStore.Int32 = int32_t(x);
      }
    } else {
      DecodeReal_ShowPulsedProcs(pos, x, scratch);
    }
  }
  // quoted: written with the quote setting; otherwise as it stands.
  void Text(int32_t pos, const std::string& text, bool quoted) {
    if (Ordered(pos)) return;
    if (mode == SinkMode::Pane) {
      // Holds the text to 79 characters. For one of 100 characters the last index passed is 78;
      // for an empty one it is -1.
      if (DialogItem* i = Item(pos); i != nullptr && i->Kind != kNotKnownItem)
        Assign_Strings(i->Text, int(sizeof i->Text) - 1, text.c_str(),
                       int(std::min<size_t>(text.size(), 79)) - 1);
    } else {
      FillupAndConcat_ShowPulsedProcs(pos, text, quoted && QuoteString_ShowPulsedBase);
    }
  }
  void Date(int32_t pos, double t) {
    // The text is built in scratch and passed to Text, so a date follows the same rules for flags,
    // titles and items as other texts.
    TimeToDate_ShowPulsedProcs(t, scratch);
    Text(pos, scratch, false);
  }
  void Time(int32_t pos, double t) {
    TimeOfDay_ShowPulsedProcs(t, scratch);
    Text(pos, scratch, false);
  }
  // A trace's solution name and value; the pane's own are set by SetSolutions_50.
  void Solution(int32_t pos, const TraceRecord& trace, bool internal) {
    if (mode == SinkMode::Pane) return;
    // For the title, SolutionWritten_ShowPulsedProcs is asked first, so that no title is collected
    // for a solution column it rules out.
    if (mode == SinkMode::Order) {
      if (SolutionWritten_ShowPulsedProcs(pos)) Ordered(pos);
      return;
    }
    if (!Ordered(pos)) DecodeSolution_ShowPulsedProcs(pos, trace, internal, scratch);
  }
  void SolutionValue(int32_t pos, const TraceRecord& trace, bool internal) {
    if (mode == SinkMode::Pane || Ordered(pos)) return;
    DecodeSolValue_ShowPulsedProcs(pos, trace, internal, scratch);
  }
};

std::string Fixed(const char* text, size_t capacity) {
  // The record's text fields have a fixed size and may be full, without a closing zero. The length
  // is limited by the field's size, so reading never goes past it.
  return std::string(text, strnlen(text, capacity));
}

// Gives 0 for a missing group, so an identifier can still be built from the rest.
int32_t GroupNumber(void* g) { return g ? static_cast<GroupRecord*>(g)->GroupCount : 0; }
int32_t SeriesNumber(void* s) { return s ? static_cast<SeriesRecord*>(s)->SeriesCount : 0; }

void Root_24(Sink& k, RootRecord* root) {
  // The order of these calls is the order of the columns, in the line as well as in its title. A
  // field added here appears in both and in the pane.
  k.Date(21, root->StartTime);
  k.Int(24, Entries_Tree(root));
  k.Text(27, Fixed(root->VersionName, sizeof root->VersionName), true);
  k.Text(kRootText_ShowPulsedFill, Fixed(root->RootText, sizeof root->RootText), true);
}

void Group_25(Sink& k, GroupRecord* group) {
  k.Text(63, "GROUP_" + std::to_string(group->GroupCount), false);
  k.Text(66, Fixed(group->Label, sizeof group->Label), true);
  k.Int(69, group->GroupCount);
  k.Int(72, Entries_Tree(group));
  k.Int(75, group->ExperimentNumber);
  k.Text(kGroupText_ShowPulsedFill, Fixed(group->Text, sizeof group->Text), true);
  // The matrix size belongs to the record only while "SECM" is on. As title and line run the same
  // test, their columns stay aligned.
  if (Settings_Setup.SECM) {
    k.Real(78, group->MatrixWidth);
    k.Real(81, group->MatrixHeight);
  }
}

// The series start on the timer clock: its time moved by the first sweep's timer offset.
double GetSeriesTimer_26(void* series) {
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  // A series without sweeps has no timer offset to work with.
  if (sweep == nullptr) return 0;
  // With a series time of 100 and a first sweep at time 102 with timer 12, the result is 100 + 12
  // - 102 = 10.
  return static_cast<SeriesRecord*>(series)->Time + sweep->Timer - sweep->Time;
}

// The sixth parameter breaks the step of three because item 186 holds the method name, so the
// items are listed and not computed.
constexpr int32_t kAuxItems[6] = {168, 171, 174, 177, 180, 189};

void Series_27(Sink& k, void* group, SeriesRecord* series) {
  // Identifiers join the counts of the levels: series 5 of group 2 becomes "SERIES_2_5".
  k.Text(141, "SERIES_" + std::to_string(GroupNumber(group)) + "_" +
                  std::to_string(series->SeriesCount), false);
  k.Text(144, Fixed(series->Label, sizeof series->Label), true);
  k.Int(147, series->SeriesCount);
  k.Int(150, Entries_Tree(series));
  k.Int(153, series->NumberSweeps);
  k.Text(156, Fixed(series->Username, sizeof series->Username), true);
  k.Date(159, series->Time);
  k.Time(162, series->Time);
  k.Time(165, GetSeriesTimer_26(series));
  for (int32_t j = 0; j < 6; ++j) k.Real(kAuxItems[j], series->SeUserParams[j]);
  k.Text(kSeriesComment_ShowPulsedFill, Fixed(series->Comment, sizeof series->Comment), true);
  k.Text(186, Fixed(series->MethodName, sizeof series->MethodName), true);
}

void Sweep_28(Sink& k, void* group, void* series, SweepRecord* sweep) {
  k.Text(252, "SWEEP_" + std::to_string(GroupNumber(group)) + "_" +
                  std::to_string(SeriesNumber(series)) + "_" + std::to_string(sweep->SweepCount),
         false);
  k.Text(255, Fixed(sweep->Label, sizeof sweep->Label), true);
  k.Int(258, sweep->SweepCount);
  k.Int(261, Entries_Tree(sweep));
  k.Int(264, sweep->StimCount);
  k.Time(267, sweep->Time);
  k.Time(270, sweep->Timer);
  k.Real(273, sweep->Temperature);
  // The ten parameters take items 282 to 309 and are written before 279 and 276. The order of the
  // calls, not the item number, fixes the column.
  for (int32_t i = 0; i < 10; ++i) k.Real(282 + 3 * i, sweep->SwUserParams[i]);
  k.Real(279, sweep->RMSNoise);
  k.Real(276, sweep->PipPressure);
  k.Text(315, Bits_ShowPulsedProcs(sweep->DigitalIn), false);
  k.Text(312, Bits_ShowPulsedProcs(sweep->DigitalOut), false);
}

void Trace_29(Sink& k, void* group, void* series, void* sweep, TraceRecord* trace) {
  char id[64] = "TRACE_";
  // The identifier is appended to the prefix in place; 63 is the last index of the buffer.
  AppendTargetID_DialogUt(id, 63, group, series, sweep, trace);
  k.Text(393, Fixed(id, sizeof id), false);
  k.Text(396, Fixed(trace->Label, sizeof trace->Label), true);
  k.Int(399, trace->TraceCount);
  k.Int(402, trace->DataPoints);
  k.Int(405, trace->AverageCount);
  k.Int(408, trace->LeakNumber);
  k.Int(411, trace->LeakTraces);
  k.Text(504, FileOffsetText_ShowPulsedProcs(trace->Data, trace->InTempFile), false);
  // The decoders share scratch, so each result has to be passed on before the next one overwrites
  // it.
  DecodeMode_ShowPulsedProcs(trace->RecordingMode, k.scratch);
  k.Text(417, k.scratch, false);
  char ampl[80] = "";
  DecodeAmplIndex_ShowAmplifier(trace, nullptr, ampl, 79);
  k.Text(420, Fixed(ampl, sizeof ampl), false);
  DecodeDataKind_ShowPulsedProcs(*trace, k.scratch);
  k.Text(414, k.scratch, false);
  DecodeDataFormat_ShowPulsedProcs(trace->DataFormat, k.scratch);
  k.Text(423, k.scratch, true);
  k.Real(426, trace->DataFactor);
  k.Real(429, trace->TimeOffset);
  k.Text(435, Fixed(trace->YUnit, sizeof trace->YUnit), true);
  k.Text(438, Fixed(trace->XUnit, sizeof trace->XUnit), true);
  k.Real(441, trace->XInterval);
  k.Real(444, trace->XStart);
  k.Real(450, trace->YOffset);
  k.Real(447, trace->YRange);
  k.Real(453, trace->YMin);
  k.Real(456, trace->YMax);
  k.Real(432, trace->ZeroData);
  k.Real(459, trace->Bandwidth);
  k.Int(501, trace->DAChannel);
  k.Int(486, trace->AdcChannel);
  k.Real(507, trace->Holding);
  // A potentiostat writes just potential and seal resistance from this block, program kinds up to
  // 1 write eight fields, and other kinds none. The title follows, since it is collected by the
  // same code.
  if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
    k.Real(465, trace->CellPotential);
    k.Real(468, trace->SealResistance);
  } else if (ProgramKind_StimBase <= 1) {
    k.Real(462, trace->PipetteResistance);
    k.Real(465, trace->CellPotential);
    k.Real(468, trace->SealResistance);
    k.Real(471, trace->CSlow);
    k.Real(474, GSeriesToValue_ShowPulsedProcs(trace->GSeries));
    k.Real(477, trace->RsValue);
    k.Real(480, trace->GLeak);
    k.Real(483, trace->MConductance);
  }
  if (Settings_Setup.SECM) {
    k.Real(510, trace->XPosition);
    k.Real(513, trace->YPosition);
    k.Real(516, trace->ZPosition);
  }
  // Names come first, then the values, whose items lie three higher. The internal solution is left
  // out for a potentiostat in both places.
  if (ProgramKind_StimBase != PotentiostatKind_StimBase)
    k.Solution(kIntSolution_ShowPulsedFill, *trace, true);
  k.Solution(kExtSolution_ShowPulsedFill, *trace, false);
  if (ProgramKind_StimBase != PotentiostatKind_StimBase)
    k.SolutionValue(kIntSolution_ShowPulsedFill + 3, *trace, true);
  k.SolutionValue(kExtSolution_ShowPulsedFill + 3, *trace, false);
}

// The busy cursor turns while long tables are written.
void SpinMouse_ShowPulsed() {}

// One record line: cleared, the level's fields when its switch is on, then output.
template <typename Fill>
bool OutputLine(int32_t levelSwitch, Fill fill) {
  // The line is built in this shared buffer by the sink's calls, so what is left from an earlier
  // line must go first.
  Work_ExpBase[0] = '\0';
  SpinMouse_ShowPulsed();
  // A level that is switched off counts as success; false would end the whole table at this
  // record.
  if (FlagsPtr_ShowPulsedBase[levelSwitch] == 0) return true;
  Sink k;
  fill(k);
  const bool ok = WriteToOutput_ShowPulsedProcs();
  Work_ExpBase[0] = '\0';
  return ok;
}

bool OutputRoot_24(void* root) {
  return OutputLine(kRootTitle_ShowPulsedFill,
                    [&](Sink& k) { Root_24(k, static_cast<RootRecord*>(root)); });
}
bool OutputGroup_25(void* group) {
  return OutputLine(kGroupTitle_ShowPulsedFill,
                    [&](Sink& k) { Group_25(k, static_cast<GroupRecord*>(group)); });
}
bool OutputSeries_27(void* group, void* series) {
  return OutputLine(kSeriesTitle_ShowPulsedFill, [&](Sink& k) {
    Series_27(k, group, static_cast<SeriesRecord*>(series));
  });
}
bool OutputSweep_28(void* group, void* series, void* sweep) {
  return OutputLine(kSweepTitle_ShowPulsedFill, [&](Sink& k) {
    Sweep_28(k, group, series, static_cast<SweepRecord*>(sweep));
  });
}
bool OutputTrace_29(void* group, void* series, void* sweep, void* trace) {
  return OutputLine(kTraceTitle_ShowPulsedFill, [&](Sink& k) {
    Trace_29(k, group, series, sweep, static_cast<TraceRecord*>(trace));
  });
}

// The scan line of a series: only while "SECM" is on and for a series recorded as a scan.
bool IsScan(const SeriesRecord* series) {
  // The scan block of a series is used only if it starts with the letters SCM; other series have
  // no scan fields to show.
  if (!Settings_Setup.SECM || series == nullptr) return false;
  const char* tag = series->Scan.Tag;
  return tag[0] == 'S' && tag[1] == 'C' && tag[2] == 'M';
}

// The scan fields in the order of the line; `Real` and `Int` rows take the scan record's value.
void Scan_30(Sink& k, const ScanParams& p) {
  // One string is filled by each decoder and passed on by the small helper, so each decode needs
  // its call to Text right behind it.
  std::string text;
  auto Text = [&](int32_t pos) { k.Text(pos, text, false); };
  DecodeScanMode_ShowPulsedProcs(p.ScanMode, text);
  Text(606);
  DecodeYesNo_ShowPulsedProcs(p.ScanAlternate, text);
  Text(609);
  DecodeYesNo_ShowPulsedProcs(p.CollisionPrevention, text);
  Text(627);
  DecodeScanAxis_ShowPulsedProcs(p.ScanAxis, text);
  Text(612);
  DecodeOperationMode_ShowPulsedProcs(p.OperationMode, text);
  Text(615);
  DecodeRegulationInput_ShowPulsedProcs(p.RegulationInput, text);
  Text(618);
  // The rows stand in column order, not in item order: the start positions 693 to 699 follow the
  // origin at 645 and come before 648.
  const std::pair<int32_t, double> reals1[] = {
      {621, p.CDDistance},   {624, p.CDSlopeDistance}, {630, p.TrackingSetPoint},
      {633, p.TrackingSlope}, {636, p.TrackingGain},   {639, p.XOrigin},
      {642, p.YOrigin},      {645, p.ZOrigin},         {693, p.XStart},
      {696, p.YStart},       {699, p.ZStart},          {648, p.XSlope},
      {651, p.YSlope},       {654, p.ScanSpeed},       {657, p.StopLevel},
      {660, p.LineWait},     {663, p.MinIncrement}};
  // The two matrix indices belong between the two lists, which is why the numbers are not kept in
  // a single one.
  for (const auto& [pos, x] : reals1) k.Real(pos, x);
  k.Int(702, p.MatrixXIndex);
  k.Int(705, p.MatrixYIndex);
  const std::pair<int32_t, double> reals2[] = {
      {666, p.HPGLScaling},    {669, p.CDAmplitude},   {672, p.CDFrequency},
      {675, p.BreakAfterDelta}, {681, p.XIncrement},   {678, p.YIncrement},
      {684, p.PullUpDistance}, {687, p.PiezoStepSize}, {690, p.MeasureInterval}};
  for (const auto& [pos, x] : reals2) k.Real(pos, x);
}

// The title line of one level: its fields in the order its line writes them.
template <typename Fill>
void WriteTitleLine(bool on, Fill fill) {
  // The field procedure runs once just to collect its field numbers. When titles are off the list
  // stays empty, but WriteTitles_ShowPulsedProcs is still called and told so.
  Sink k{SinkMode::Order, {}, {}};
  if (on) fill(k);
  WriteTitles_ShowPulsedProcs(k.order.data(), int32_t(k.order.size()), on);
}

bool OutputSecm_30(void* series, bool withTitles) {
  auto* s = static_cast<SeriesRecord*>(series);
  // Other series give true without a line, so callers need not test for a scan and the table goes
  // on.
  if (!IsScan(s)) return true;
  Work_ExpBase[0] = '\0';
  // The level's own switch is not tested here. The series lines test byte 753 before they call,
  // while the clipboard asks for the scan record directly.
  if (withTitles && FlagsPtr_ShowPulsedBase[kScanTitle_ShowPulsedFill + 1] != 0)
    WriteTitleLine(true, [&](Sink& k) { Scan_30(k, s->Scan); });
  Sink k;
  Scan_30(k, s->Scan);
  const bool ok = WriteToOutput_ShowPulsedProcs();
  Work_ExpBase[0] = '\0';
  return ok;
}

// ---- the panes ----------------------------------------------------------------------------

void SetHeader(int32_t item, const std::string& text) {
  if (DialogItem* i = Item(item); i != nullptr && i->Kind != kNotKnownItem)
    Assign_Strings(i->Text, int(sizeof i->Text) - 1, text.c_str(), int(text.size()) - 1);
}

// A series parameter's descriptor: name (32) and unit (8); an empty name gives the default.
void AssignParamDescr_45(const char* descr, const std::string& fallback, int32_t item) {
  DialogItem* value = Item(item);
  // The title of a row is the item behind its value, so a parameter's name goes to item + 1 and
  // its unit to the value itself.
  DialogItem* title = Item(item + 1);
  if (value == nullptr || title == nullptr || value->Kind == kNotKnownItem) return;
  // The descriptor is 40 characters long: 0 to 31 are the name and 32 to 39 the unit. With an
  // empty name the first series parameter is called "Aux1".
  std::string name = Fixed(descr, 32);
  if (name.empty()) name = fallback;
  const std::string unit = Fixed(descr + 32, 8);
  Assign_Strings(value->Unit, int(sizeof value->Unit) - 1, unit.c_str(), int(unit.size()) - 1);
  Assign_Strings(title->Text, int(sizeof title->Text) - 1, name.c_str(), int(name.size()) - 1);
}

void ShowSeries_48(void* group, SeriesRecord* series) {
  Sink k{SinkMode::Pane, {}, {}};
  Series_27(k, group, series);
  for (int32_t j = 0; j < 6; ++j)
    AssignParamDescr_45(series->SeUserParamDescr[j], "Aux" + std::to_string(j + 1),
                        kAuxItems[j]);
  // The names and units of the ten sweep parameters are stored in the series record, so they are
  // set here, while their values come with the sweep.
  for (int32_t i = 0; i < 10; ++i)
    AssignParamDescr_45(series->SwUserParamDescr[i], "User" + std::to_string(i + 1),
                        282 + 3 * i);
}

void SetUnit(int32_t item, const char* unit, size_t capacity) {
  if (DialogItem* i = Item(item); i != nullptr && i->Kind != kNotKnownItem) {
    const std::string u = Fixed(unit, capacity);
    Assign_Strings(i->Unit, int(sizeof i->Unit) - 1, u.c_str(), int(u.size()) - 1);
  }
}

void SetSolutions_50(TraceRecord* trace) {
  std::string text;
  for (bool internal : {true, false}) {
    const int32_t item = internal ? kIntSolution_ShowPulsedFill : kExtSolution_ShowPulsedFill;
    if (DialogItem* i = Item(item); i != nullptr && i->Kind != kNotKnownItem) {
      SolutionToText_ShowPulsedProcs(*trace, internal, text);
      // The item keeps the solution's index next to the text made from it. Sink does nothing for
      // solutions in Pane mode, so this is where both are filled.
      i->OwnStore.Int32 = internal ? trace->InternalSolution : trace->ExternalSolution;
      Assign_Strings(i->Text, int(sizeof i->Text) - 1, text.c_str(),
                     int(std::min<size_t>(text.size(), 79)) - 1);
    }
    // The value shown with a solution lies three items above its name, the same distance Trace_29
    // uses for the line.
    if (DialogItem* v = Item(item + 3); v != nullptr && v->Kind != kNotKnownItem)
      v->OwnStore.LReal = SolutionToValue_OnlineFit(trace, internal);
  }
}

void ShowTrace_51(void* group, void* series, void* sweep, TraceRecord* trace) {
  Sink k{SinkMode::Pane, {}, {}};
  Trace_29(k, group, series, sweep, trace);
  // Units come from the trace itself: time offset, interval and start take the X unit, and the
  // zero, range and offset fields in the next line the Y unit.
  for (int32_t item : {429, 441, 444}) SetUnit(item, trace->XUnit, sizeof trace->XUnit);
  for (int32_t item : {432, 447, 453, 456, 450}) SetUnit(item, trace->YUnit, sizeof trace->YUnit);
  // In recording mode 4 the holding value is a current and is shown in A; in the other modes it is
  // a voltage in V.
  const char* holdingUnit = trace->RecordingMode == 4 ? "A" : "V";
  SetUnit(507, holdingUnit, std::strlen(holdingUnit));
  SetSolutions_50(trace);
}

// Scan settings of a series: the whole scan pane for a scan series while "SECM" is on, else
// only the "Scan Mode" text.
void ShowKorrim_52(SeriesRecord* series) {
  std::string text;
  DecodeScanMode_ShowPulsedProcs(series->Scan.ScanMode, text);
  if (!IsScan(series)) {
    // The scan mode of an ordinary series is still named, although the other scan items are not
    // filled for it.
    if (Exists(606)) SetHeader(606, text);
    return;
  }
  Sink k{SinkMode::Pane, {}, {}};
  Scan_30(k, series->Scan);
  // Item 679 is the title of the increment at 678, which runs along Z in scan mode 3 and along Y
  // otherwise. It is drawn again at once because its text changes with the series.
  if (Exists(679)) {
    SetHeader(679, series->Scan.ScanMode == 3 ? "Z Increment" : "Y Increment");
    UpdateItem_ModDialog(D(), 679);
  }
  if (Exists(654)) {
    // The unit of the scan speed depends on the decoded text, so a new wording in
    // DecodeScanMode_ShowPulsedProcs has to be followed here.
    const char* unit = text == "SF-Spectra" ? " Hz/s" : " m/s";
    Assign_Strings(Item(654)->Unit, int(sizeof Item(654)->Unit) - 1, unit,
                   int(std::strlen(unit)) - 1);
  }
}

void SetLevelColours(int32_t level) {
  static constexpr int32_t kSwitches[5] = {kRootTitle_ShowPulsedFill, kGroupTitle_ShowPulsedFill,
                                           kSeriesTitle_ShowPulsedFill,
                                           kSweepTitle_ShowPulsedFill, kTraceTitle_ShowPulsedFill};
  // The switches are listed in level order, so the entry at index level gets the highlight and the
  // others lose it.
  for (int32_t l = 0; l < 5; ++l)
    if (DialogItem* i = Item(kSwitches[l]))
      i->Background = l == level ? Settings_Setup.SwitchOnRGB : Settings_Setup.HardRGB;
}

// Rows above 603 are enabled and cleared with the others only while the amplifier part is active.
int32_t LastFieldItem() { return Active_ShowAmplifier() ? 924 : 603; }

void EnableFields(bool enable) {
  for (int32_t n = kFirstRow_ShowPulsedFill; n <= LastFieldItem(); n += 3)
    if (Exists(n)) {
      Item(n)->Enabled = enable;
      if (!enable) {
        // Disabling also empties the values, so that nothing of the last trace stays on view or
        // can be read from the items.
        Item(n)->OwnStore = ItemStore{};
        // The three editable texts keep their contents, and so do the texts of number items, whose
        // value was already cleared through the store.
        if (n != kRootText_ShowPulsedFill && n != kGroupText_ShowPulsedFill &&
            n != kSeriesComment_ShowPulsedFill && Item(n)->ValueType != kInt32Value &&
            Item(n)->ValueType != kLongRealValue)
          Item(n)->Text[0] = '\0';
      }
    }
}

}  // namespace

void Target_ShowPulsed(TreeHandle* tree, void* group, void* series, void* sweep, void* trace,
                       int32_t level) {
  // The editors act on the replay's target even while the window is hidden, and its fields
  // follow the target then too (drawn only while it shows): what a partner's Get reads of them
  // is the target's, not that of the last target shown.
  if (level >= 0) LastTarget_1 = Target{tree, group, series, sweep, trace, level};
  // A closed window just remembers the target, and it does so for levels from 0 up.
  if (!D()->Open) return;
  LastTarget_1 = Target{tree, group, series, sweep, trace, level};
  // The first row stands for them all, because EnableFields switches the rows together.
  const bool enabled = Exists(kFirstRow_ShowPulsedFill) && Item(kFirstRow_ShowPulsedFill)->Enabled;
  // Without a trace there is no full target: the fields are emptied once, and further calls of
  // this kind have nothing left to do.
  if (trace == nullptr) {
    if (enabled) {
      EnableFields(false);
      EnableItems_ShowAmplifier(false);
      Refresh();
    }
    return;
  }
  // A negative level comes from the information lines. It fills the fields but leaves the
  // highlighted level and the enabled state alone.
  if (level >= 0) {
    SetLevelColours(level);
    if (!enabled) EnableFields(true);
  }
  void* root = tree != nullptr ? tree->DataRoot : nullptr;
  if (root != nullptr) {
    Sink k{SinkMode::Pane, {}, {}};
    Root_24(k, static_cast<RootRecord*>(root));
    // The panes are filled from the root downwards and stop at the first missing record, since
    // identifiers and titles of the lower levels need the upper ones.
    if (group != nullptr) {
      Group_25(k, static_cast<GroupRecord*>(group));
      if (series != nullptr) {
        ShowSeries_48(group, static_cast<SeriesRecord*>(series));
        if (sweep != nullptr) {
          Sweep_28(k, group, series, static_cast<SweepRecord*>(sweep));
          ShowTrace_51(group, series, sweep, static_cast<TraceRecord*>(trace));
          ShowKorrim_52(static_cast<SeriesRecord*>(series));
        }
      }
    }
  }
  if (D()->Drawable) {
    EnableItems_ShowAmplifier(false);
    Refresh();
  }
}

namespace {

// The notebook information line of one level: written only while the level's switch is on in
// the group edited and a trace is given; the window follows the record being written.
template <typename Line>
void InfoLine(int32_t levelSwitch, void* record, void* last, void* root, void* group,
              void* series, void* sweep, void* trace, Line line) {
  // The switch is read from the group being edited, the same group that OutputLine uses for the
  // fields.
  if (trace == nullptr || FlagsPtr_ShowPulsedBase[levelSwitch] == 0) return;
  SavedOutputState saved;
  // The information line uses the same output state as the tables, so that state is saved first
  // and brought back after the line.
  PushState_ShowPulsedProcs(saved);
  // If the window already shows this record it is not filled again, which matters when many lines
  // follow one another.
  if (record != last) {
    TreeHandle* tree = LastTarget_1.tree;
    // The last target's tree is kept when it holds the given root; otherwise the records are taken
    // to belong to the replay's current tree.
    if (tree == nullptr || tree->DataRoot != root) tree = State_StimBase.CurrTree;
    Target_ShowPulsed(tree, group, series, sweep, trace, -1);
  }
  WriteLn_ShowPulsedProcs();
  line();
  PopState_ShowPulsedProcs(saved);
}

}  // namespace

void RootInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace) {
  InfoLine(kRootTitle_ShowPulsedFill, root, TargetRoot(), root, group, series, sweep, trace,
           [&] { if (root != nullptr) OutputRoot_24(root); });
}
void GroupInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace) {
  InfoLine(kGroupTitle_ShowPulsedFill, group, LastTarget_1.group, root, group, series, sweep,
           trace, [&] { if (group != nullptr) OutputGroup_25(group); });
}
void SeriesInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace) {
  InfoLine(kSeriesTitle_ShowPulsedFill, series, LastTarget_1.series, root, group, series, sweep,
           trace, [&] {
             // A failed series line ends the entry, so no amplifier or scan lines follow it.
             if (series == nullptr || !OutputSeries_27(group, series)) return;
             if (FlagsPtr_ShowPulsedBase[kAmplTitle_ShowPulsedFill] != 0)
               OutputAmplState_ShowAmplifier(series, nullptr, false, true);
             // Byte 753 turns on the scan line. It is written without titles here, in contrast to
             // the tables.
             if (FlagsPtr_ShowPulsedBase[753] != 0) OutputSecm_30(series, false);
           });
}
void SweepInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace) {
  InfoLine(kSweepTitle_ShowPulsedFill, sweep, LastTarget_1.sweep, root, group, series, sweep,
           trace, [&] { if (sweep != nullptr) OutputSweep_28(group, series, sweep); });
}
void TraceInfo_ShowPulsed(void* root, void* group, void* series, void* sweep, void* trace) {
  InfoLine(kTraceTitle_ShowPulsedFill, trace, LastTarget_1.trace, root, group, series, sweep,
           trace, [&] {
             // Byte 924 adds the amplifier state of this trace, after its own line has been
             // written.
             if (OutputTrace_29(group, series, sweep, trace) &&
                 FlagsPtr_ShowPulsedBase[924] != 0)
               OutputAmplState_ShowAmplifier(series, trace, true, false);
           });
}

// ---- parameter tables -------------------------------------------------------------------------

namespace {

// Notebook and file tables go down through the tree. On the clipboard a writer stops after its own
// record.
bool ToNotebookOrFile() { return !WriteToClip_ShowPulsedBase; }

// A record of a level is written when every record counts or it is marked: its title line
// (when the level's switch and its titles flag are on), then its line.
bool Listed(void* record) { return !State_StimBase.MarkedOnly || GetMark_Tree(record); }
bool TitlesOn(int32_t levelSwitch) {
  return FlagsPtr_ShowPulsedBase[levelSwitch] != 0 && FlagsPtr_ShowPulsedBase[levelSwitch + 1] != 0;
}

bool WriteTrace_31(void* group, void* series, void* sweep, TraceRecord* trace) {
  if (Listed(trace)) {
    // Titles stand above the first trace of a sweep and are not repeated for those that follow.
    WriteTitleLine(TitlesOn(kTraceTitle_ShowPulsedFill) && GetEntry_Tree(trace) == 1,
                   [&](Sink& k) { Trace_29(k, group, series, sweep, trace); });
    if (!OutputTrace_29(group, series, sweep, trace)) return false;
    // The amplifier line takes its titles on the same condition as the trace, entry 1 of the
    // sweep.
    if (ToNotebookOrFile() && FlagsPtr_ShowPulsedBase[924] != 0 &&
        !OutputAmplState_ShowAmplifier(series, trace, GetEntry_Tree(trace) == 1, false))
      return false;
  }
  if (!ToNotebookOrFile()) WriteLn_ShowPulsedProcs();
  return true;
}

bool WriteSweep_32(void* group, void* series, void* sweep, bool reverse) {
  // A sweep that is not listed gets no line, but its traces are still visited below, as they can
  // be marked on their own.
  if (Listed(sweep)) {
    WriteTitleLine(TitlesOn(kSweepTitle_ShowPulsedFill) && GetEntry_Tree(sweep) == 1, [&](Sink& k) {
      Sweep_28(k, group, series, static_cast<SweepRecord*>(sweep));
    });
    if (!OutputSweep_28(group, series, sweep)) return false;
  }
  // The clipboard gets this one record, closed by a line end, and the traces are not walked.
  if (!ToNotebookOrFile()) {
    WriteLn_ShowPulsedProcs();
    return true;
  }
  // WriteTrace_31 is the step for each trace; its false is handed up through the same chain to
  // DoWrite_36.
  return InSweep_ForAll(group, series, sweep, WriteTrace_31, reverse);
}

bool WriteSeries_33(void* group, void* series, bool reverse) {
  if (Listed(series)) {
    WriteTitleLine(TitlesOn(kSeriesTitle_ShowPulsedFill),
                   [&](Sink& k) { Series_27(k, group, static_cast<SeriesRecord*>(series)); });
    if (!OutputSeries_27(group, series)) return false;
    // The amplifier and scan lines of a series are part of the table only. For the clipboard they
    // have panes of their own, 6 and 7.
    if (ToNotebookOrFile()) {
      if (FlagsPtr_ShowPulsedBase[kAmplTitle_ShowPulsedFill] != 0 &&
          !OutputAmplState_ShowAmplifier(series, nullptr, true, true))
        return false;
      if (FlagsPtr_ShowPulsedBase[753] != 0 && !OutputSecm_30(series, true)) return false;
    }
  }
  if (!ToNotebookOrFile()) {
    WriteLn_ShowPulsedProcs();
    return true;
  }
  return InSeries_ForAll(group, series, WriteSweep_32, reverse);
}

bool WriteGroup_34(void* group, bool reverse) {
  if (Listed(group)) {
    WriteTitleLine(TitlesOn(kGroupTitle_ShowPulsedFill),
                   [&](Sink& k) { Group_25(k, static_cast<GroupRecord*>(group)); });
    if (!OutputGroup_25(group)) return false;
  }
  if (!ToNotebookOrFile()) {
    WriteLn_ShowPulsedProcs();
    return true;
  }
  return InGroup_ForAll(group, WriteSeries_33, reverse);
}

bool WriteRoot_35(void* root) {
  if (Listed(root)) {
    WriteTitleLine(TitlesOn(kRootTitle_ShowPulsedFill),
                   [&](Sink& k) { Root_24(k, static_cast<RootRecord*>(root)); });
    if (!OutputRoot_24(root)) return false;
  }
  if (!ToNotebookOrFile()) {
    WriteLn_ShowPulsedProcs();
    return true;
  }
  // The walk goes from root to group, series, sweep and trace, each writer handing the next one to
  // the tree walk, so one call here covers the whole file.
  return InRoot_ForAll(root, WriteGroup_34, false);
}

// One pane's record on the clipboard, written with its level switched on for the call.
template <typename Write>
bool WithLevelOn(int32_t levelSwitch, Write write) {
  // Changes the user's own flag byte for the time of the call and puts it back afterwards. The
  // field flags still apply, so a pane whose fields are switched off gives no values.
  uint8_t& on = FlagsPtr_ShowPulsedBase[levelSwitch];
  const uint8_t was = on;
  on = 1;
  const bool ok = write();
  on = was;
  return ok;
}

bool DoWrite_36() {
  TreeHandle* t = State_StimBase.CurrTree;
  // Even a table of a higher level needs a complete selection down to the trace, because the
  // writers below are given the records of each level.
  if (t == nullptr || t->CurrTrace == nullptr) {
    WriteAlertLine_TermIO("Cannot write: no valid selection in Tree!");
    return false;
  }
  void* root = t->DataRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
  const CursorShape cursor = GetCursorShape_Mouse();
  // Set before the walk and joined with its result at the end, so a failure reported by either one
  // fails the table.
  WritingOK_ExpBase = true;
  if (WriteToFile_ShowPulsedBase) {
    // Both ways out here come before the running state is shown, so there is nothing to end yet.
    if (!SelectFile_ExpASCII("ASCII parameter file", ".asc")) return false;
    if (!OpenFile_ExpBase(ReadMode_IOBase)) {
      WriteAlertLine_TermIO("Problems opening ASCII file.");
      return false;
    }
    qm::WriteLinesAsUtf8();
  }
  qm::StartRunning("exporting");
  bool ok = true;
  // The clipboard follows the pane on view, while notebook and file follow the level selected in
  // the tree.
  if (WriteToClip_ShowPulsedBase) {
    auto amplifier = [&] { return OutputAmplState_ShowAmplifier(series, trace, true, false); };
    switch (D()->ActivePane) {
      // The collapsed window has no pane of its own, so the selected record of each level is
      // written in turn, then amplifier and scan. The chain stops at the first failure, and the
      // level switches apply as set.
      case 0:
        ok = WriteRoot_35(root) && WriteGroup_34(group, false) &&
             WriteSeries_33(group, series, false) && WriteSweep_32(group, series, sweep, false) &&
             WriteTrace_31(group, series, sweep, trace) && amplifier() &&
             OutputSecm_30(series, true);
        break;
      case 1: ok = WithLevelOn(kRootTitle_ShowPulsedFill, [&] { return WriteRoot_35(root); }); break;
      case 2:
        ok = WithLevelOn(kGroupTitle_ShowPulsedFill, [&] { return WriteGroup_34(group, false); });
        break;
      case 3:
        ok = WithLevelOn(kSeriesTitle_ShowPulsedFill,
                         [&] { return WriteSeries_33(group, series, false); });
        break;
      case 4:
        ok = WithLevelOn(kSweepTitle_ShowPulsedFill,
                         [&] { return WriteSweep_32(group, series, sweep, false); });
        break;
      case 5:
        ok = WithLevelOn(kTraceTitle_ShowPulsedFill,
                         [&] { return WriteTrace_31(group, series, sweep, trace); });
        break;
      case 6: ok = amplifier(); break;
      case 7: ok = OutputSecm_30(series, true); break;
      default: break;
    }
  } else {
    // The table starts at the selected level: level 2 writes the series with its sweeps and
    // traces, and a level outside 0 to 3 writes just the trace.
    switch (t->CurrLevel) {
      case 0: ok = WriteRoot_35(root); break;
      case 1: ok = WriteGroup_34(group, false); break;
      case 2: ok = WriteSeries_33(group, series, false); break;
      case 3: ok = WriteSweep_32(group, series, sweep, false); break;
      default: ok = WriteTrace_31(group, series, sweep, trace); break;
    }
  }
  // The limit to marked records applies to this one table; left on, Listed would go on hiding
  // records from the next.
  State_StimBase.MarkedOnly = false;
  State_StimBase.MarkedTargetsOnly = false;
  // Has to happen before the file is closed, because CloseFile_ExpBase is told whether the table
  // succeeded.
  ok = ok && WritingOK_ExpBase;
  // The file is closed with what was written; a failed table keeps no earlier file's place.
  if (WriteToFile_ShowPulsedBase) ok = CloseFile_ExpBase(ok) && ok;
  if (!ok) WriteAlertLine_TermIO("Problems generating Parameter Table.");
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(cursor);
  return ok;
}

// Sets the destination and the choice of records for one run; DoWrite_36 takes both from the
// shared state and not as arguments.
void Table(bool toFile, bool marked) {
  WriteToFile_ShowPulsedBase = toFile;
  WriteToClip_ShowPulsedBase = false;
  State_StimBase.MarkedOnly = marked;
  State_StimBase.MarkedTargetsOnly = marked;
  DoWrite_36();
  // Puts the output back to the notebook, so that information lines written later do not go to the
  // file.
  WriteToFile_ShowPulsedBase = false;
}

void DoTargetToNotebook_37() { Table(false, false); }
void DoMarkedToNotebook_38() { Table(false, true); }
void DoTargetToFile_39() { Table(true, false); }
void DoMarkedToFile_40() { Table(true, true); }

void ToClipboard_79() {
  // True means that the copy has been dealt with there, and the table is not written.
  if (OptionCopyDialog_CopyToClipboard()) return;
  PasteBuffer_ShowPulsedBase = Create_Buffer("Edit.Paste", 3);
  if (PasteBuffer_ShowPulsedBase == nullptr) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  SavedOutputState saved;
  // Saved before the clipboard switch is turned on, so that the saved state is that of the
  // ordinary output.
  PushState_ShowPulsedProcs(saved);
  WriteToClip_ShowPulsedBase = true;
  // With marks ignored, Listed accepts the selected record itself, whether it is marked or not.
  State_StimBase.MarkedOnly = false;
  State_StimBase.MarkedTargetsOnly = false;
  DoWrite_36();
  // The filled buffer must be handed over before its pointer is cleared below, since this call
  // gets it through the shared variable.
  PutPasteBuffer_ScrapUtil();
  PopState_ShowPulsedProcs(saved);
  PasteBuffer_ShowPulsedBase = nullptr;
}

}  // namespace

void Copy_ShowPulsed() { ToClipboard_79(); }
