#include "ShowPulsed.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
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
  int32_t level = 0;
};
Target LastTarget_1;

DialogRecord* D() { return &Dialog_ShowPulsed; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
bool Exists(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
uint8_t* Group0() { return WriteFlags_ShowPulsedBase; }

// ---- configuration ----------------------------------------------------------------------------

void SetError(const std::string& key, const char* reason) {
  ErrorNumber_TextFile = -1;
  const std::string text = "\"" + key + "\"" + reason;
  Assign_Strings(ErrorDescr_TextFile, int(sizeof ErrorDescr_TextFile) - 1, text.c_str(),
                 int(text.size()) - 1);
}

// One line of 32 values 0 .. 255 separated by commas, nothing behind the last.
bool ParseFlagLine(const std::string& key, int32_t index, uint8_t* bytes) {
  const char* s = Line_TextFile;
  const int32_t n = int32_t(sizeof Line_TextFile);
  int32_t i = index;
  auto blanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  for (int32_t b = 0; b < 32; ++b) {
    blanks();
    if (b > 0) {
      if (i >= n || s[i] != ',') {
        SetError(key, ": 32 values expected.");
        return false;
      }
      ++i;
      blanks();
    }
    int32_t value = 0, digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || (i < n && s[i] >= '0' && s[i] <= '9') || value > 255) {
      SetError(key, ": value outside 0..255.");
      return false;
    }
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
      if (line > 1 && ErrorNumber_TextFile == 0) SetError(key, ": line missing.");
      return false;
    }
    if (!ParseFlagLine(key, index, block + (line - 1) * 32)) return false;
  }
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
  if (*byte > 1) *byte = 1;
  Item(item)->Variable = byte;
}

void AssignFlagPtr_53(int32_t k) {
  FlagsPtr_ShowPulsedBase = FlagGroup_ShowPulsedBase(k - kFlag1_ShowPulsedFill);
  uint8_t* flags = FlagsPtr_ShowPulsedBase;
  for (int32_t n = kFirstRow_ShowPulsedFill; n <= kLastRow_ShowPulsedFill; n += 3) {
    Bind(n + 1, flags + n);
    Bind(n + 2, flags + n + 1);
  }
  for (int32_t i = kAmplTitle_ShowPulsedFill; i <= kRootTitle_ShowPulsedFill; i += 3) {
    Bind(i, flags + i);
    Bind(i + 1, flags + i + 1);
  }
}

void SetActiveBlock_55(int32_t k) {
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
  if (k < 3 || k > 6) return;
  for (int32_t i = 3; i <= 6; ++i) {
    Group0()[i] = i == k ? 1 : 0;
    if (i != k) UpdateItem_ModDialog(D(), i);
  }
  AssignFlagPtr_53(k);
  Refresh();
}

void DoCopyFlags_68(int32_t g) {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  const int32_t e = EditedGroup();
  if (g == e) return;
  std::memcpy(FlagGroup_ShowPulsedBase(e) + 21, FlagGroup_ShowPulsedBase(g) + 21, 954 - 21 + 1);
  Refresh();
}
void DoCopyFlag0_69() { DoCopyFlags_68(0); }
void DoCopyFlag1_70() { DoCopyFlags_68(1); }
void DoCopyFlag2_71() { DoCopyFlags_68(2); }
void DoCopyFlag3_72() { DoCopyFlags_68(3); }

void ClearFields() { std::memset(FlagsPtr_ShowPulsedBase + 21, 0, 954 - 21 + 1); }
void DoDefaultFlags_66() {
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
  if (info != 0) SetActiveBlock_55(kFlag1_ShowPulsedFill + (info > 3 ? 3 : info));
  Hide_ModDialog(D());
  ShowPaneItems_ShowPulsedFill(rider, false, changed);
  BringToFront_ModDialog(D());
  Refresh();
}
void ShowRootPane_57() { SetPane_56(948); }
void ShowGroupPane_58() { SetPane_56(949); }
void ShowSeriesPane_59() { SetPane_56(950); }
void ShowSweepPane_60() { SetPane_56(951); }
void ShowTracePane_61() { SetPane_56(952); }
void ShowAmplifierPane_62() { SetPane_56(953); }
void ShowSecmPane_63() { SetPane_56(954); }

void ShowCollapsedPane_64() {
  if (D()->ActivePane != 0) {
    LastActivePane_8 = D()->ActivePane;
    SetPane_56(kCollapsedPane_ShowPulsedFill);
    return;
  }
  const int32_t pane = LastActivePane_8 >= 2 && LastActivePane_8 <= 7 ? LastActivePane_8 : 1;
  SetPane_56(kRootPane_ShowPulsedFill + pane - 1);
}

// ---- texts -------------------------------------------------------------------------------------

void TakeText(int32_t item, const char* text, int high) {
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
  TreeHandle* t = State_StimBase.CurrTree;
  auto* trace = static_cast<TraceRecord*>(LastTarget_1.trace);
  const int32_t current =
      trace == nullptr ? 0 : internal ? trace->InternalSolution : trace->ExternalSolution;
  const bool mayChange = AllowAddingSolutions_9 && t != nullptr && t == LastTarget_1.tree &&
                         t->DataFile.IsOpen && t->Writable && t->SolTree != nullptr &&
                         t->SolRoot != nullptr && trace != nullptr &&
                         LastTarget_1.sweep != nullptr;
  if (mayChange) {
    const std::string prompt = title + ": new index:";
    const int32_t index = Number_Alert(prompt.c_str(), int(prompt.size()) - 1, current);
    if (index != current) {
      void* sweep = LastTarget_1.sweep;
      void* series = GetParent_Tree(sweep);
      const int32_t count = trace->TraceCount;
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
        solution = static_cast<SolutionRecord*>(Get_Tree(t->SolRoot, 1));
      }
      if (solution != nullptr)
        EditSolution_SolutionDialog(title.c_str(), int(title.size()) - 1, t->SolTree, solution,
                                    false, false);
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

// stub: until the parameter tables are built; the commands write nothing yet.
void DoTargetToNotebook_37() {}
void DoMarkedToNotebook_38() {}
void DoTargetToFile_39() {}
void DoMarkedToFile_40() {}

// ---- callbacks ---------------------------------------------------------------------------------

bool IsValueItem(int32_t item) {
  return item >= kFirstRow_ShowPulsedFill && item <= 926 && (item - 21) % 3 == 0;
}

bool CheckModification_76(int32_t item) {
  if (!IsExecutable_51(D(), item) || !IsVisible_ModDialog(D(), item) || !IsEnabled_50(D(), item))
    return true;
  const TreeHandle* t = State_StimBase.CurrTree;
  const bool readOnly = t != nullptr && t->DataFile.IsOpen && !t->Writable;
  if (readOnly && IsValueItem(item)) {
    if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
      WriteAlertLine_TermIO("Cannot modify: still executing or acquiring... ");
      return true;
    }
    if (item == kRootText_ShowPulsedFill || item == kGroupText_ShowPulsedFill ||
        item == kSeriesComment_ShowPulsedFill)
      return false;
    Beep_Alert();
    OK_Alert("Cannot modify: data file opened read-only.");
    return true;
  }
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

void ResetColors() { SetColors_DialogUt(D(), CustomColors_ShowPulsedFill); }

bool BroadcastCall_81(int32_t message) {
  AnswerBroadcast_DialogUt(D(), message, ResetColors, nullptr, kWindowSwitch_ShowPulsedFill);
  return true;
}

void Proc(int32_t item, void* variable, DialogProc execute) {
  if (Exists(item)) FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void FillProcs_84() {
  Proc(kEditIntSol_ShowPulsedFill, nullptr, EditTraceIntSol_74);
  Proc(kEditExtSol_ShowPulsedFill, nullptr, EditTraceExtSol_75);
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
    Item(r)->Executable = true;
  }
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
  for (int32_t p = 1; p <= 7; ++p) {
    const int32_t rider = kRootPane_ShowPulsedFill + p - 1;
    Proc(rider, nullptr, panes[p - 1]);
    if (Exists(rider)) SetPaneOwner_ModDialogUt(D(), int16_t(p), rider);
    const PaneRows range = PaneRange_ShowPulsedFill(p);
    SetPaneRange_ModDialogUt(D(), int16_t(p), range.first, range.last + 2);
    SetPaneRange_ModDialogUt(D(), int16_t(p), range.title, range.title + 2);
  }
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
  SetActiveBlock_55(k);
  if (Exists(kWithSeries_ShowPulsedFill))
    Bind(kWithSeries_ShowPulsedFill, FlagsPtr_ShowPulsedBase + kWithSeries_ShowPulsedFill - 1);
  DialogCallbacks& p = D()->Procs;
  SetProcs_ModDialog(D(), CheckModification_76, p.Resize, p.Activate, p.Deactivate,
                     p.BeforeEvent, p.NotProcessed, p.AfterEvent, p.PrepareUpdate, HideDialog_77,
                     BroadcastCall_81, p.ExecuteCheck);
}

}  // namespace

// ---- configuration --------------------------------------------------------------------------

void ConvertOldFlags_ShowPulsed(const uint8_t* old, uint8_t* block, int32_t version) {
  struct Run { int32_t from, to, at; };
  const Run runs[] = {{0, 20, 0},       {21, 35, 21},     {36, 59, 63},   {60, 104, 141},
                      {105, 161, 252},  {162, 272, 393},  {273, 377, 756}, {378, 404, 924}};
  for (int32_t g = 0; g < 4; ++g) {
    const uint8_t* o = old + g * 512;
    uint8_t* n = block + g * kFlagGroupSize_ShowPulsedBase;
    for (const Run& r : runs) std::memcpy(n + r.at, o + r.from, size_t(r.to - r.from + 1));
    if (version == 933) std::memcpy(n + 189, o + 406, 435 - 406 + 1);
  }
}

bool ProcessSettings_ShowPulsed(bool toDisk) {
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
  return ErrorNumber_TextFile == 0;
}

void SetDefaultFlags_ShowPulsed() {
  Group0()[kDefaultsSet_ShowPulsedBase] = 1;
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
  if (D()->Open || D()->ItemHeap != nullptr) Shutdown_ModDialog(D());
}

bool Initialize_ShowPulsed() {
  if (D()->Open) return true;
  AllowAddingSolutions_9 = Exists_TellTaleFile("AllowAddingSolutions.On");
  if (Group0()[kDefaultsSet_ShowPulsedBase] == 0) SetDefaultFlags_ShowPulsed();
  GetDialogSize_ShowPulsedFill();
  const SettingsRecord& s = Settings_Setup;
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 10;
  const int16_t width = int16_t(DialogWidth_ShowPulsedFill);
  const int16_t height = int16_t(DialogHeight_ShowPulsedFill);
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_ShowPulsedBase, true, true, "Parameters",
                                    "Parameters", s.DialogFont, size, kItemCount_ShowPulsedBase,
                                    s.ShowParamLeft, int16_t(s.ShowParamTop + height), width,
                                    height, kLayoutVersion)) {
    OK_Alert("ShowPulsed: could not initialize");
    return false;
  }
  if (!Initialize_ModDialog(D(), 1, FillDialog_ShowPulsedFill, CreateLists_ShowPulsedFill, true,
                            true, false, s.ShowParamShow, false, "Parameters")) {
    Shutdown_ModDialog(D());
    OK_Alert("ShowPulsed: could not initialize");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_84();
  for (int32_t button : {kEditIntSol_ShowPulsedFill, kEditExtSol_ShowPulsedFill})
    if (Exists(button)) Item(button)->Visible = false;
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

// stub: until the parameter lines are built; the window remembers the target for its editors
// but shows no values yet.
void Target_ShowPulsed(TreeHandle* tree, void* group, void* series, void* sweep, void* trace,
                       int32_t level) {
  if (level < 0) return;
  LastTarget_1 = Target{tree, group, series, sweep, trace, level};
}

// stub: until the parameter lines are built; no level's output is written yet.
void RootInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until the parameter lines are built
void GroupInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until the parameter lines are built
void SeriesInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until the parameter lines are built
void SweepInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until the parameter lines are built
void TraceInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
