#include "ExpBriselV8.h"

#include <cstring>
#include <string>

#include "Convert9to8.h"
#include "DataFileV8.h"
#include "DialogUt.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ForAll.h"
#include "IOFiles.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

// The old trees and the records last made at each of their levels, cleared by every export.
TreePtr PulsedV8Tree_2 = nullptr;
V8RootRecord* PulsedV8Root_3 = nullptr;
V8GroupRecord* PulsedV8Group_4 = nullptr;
V8SeriesRecord* PulsedV8Series_5 = nullptr;
V8SweepRecord* PulsedV8Sweep_6 = nullptr;
TreePtr StimV8Tree_7 = nullptr;
void* StimV8Root_8 = nullptr;
StimV8SequenceRecord* StimV8Stim_9 = nullptr;
void* Root_1 = nullptr;  // the data root of the export

void Clear_11() {
  PulsedV8Tree_2 = nullptr;
  PulsedV8Root_3 = nullptr;
  PulsedV8Group_4 = nullptr;
  PulsedV8Series_5 = nullptr;
  PulsedV8Sweep_6 = nullptr;
  StimV8Tree_7 = nullptr;
  StimV8Root_8 = nullptr;
  StimV8Stim_9 = nullptr;
  Root_1 = nullptr;
}

// In marked-target mode a node with no mark in or below it is passed over.
bool PassedOver_12(void* node) {
  return State_StimBase.MarkedOnly && !HasMarkedChildren_ExpBase(node);
}

bool CreateTrees_10() {
  TreeHandle* t = State_StimBase.CurrTree;
  PulsedV8Tree_2 = Define_Tree("OldPulsedBuf.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                               FileSizes_PulsedFileV8, FileToRam_PulsedFileV8,
                               RamToFile_PulsedFileV8, RecordInit_PulsedFile);
  StimV8Tree_7 = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                             FileToRam_StimFileV8, RamToFile_StimFileV8, RecordInit_StimFile);
  return t && PulsedV8Tree_2 && StimV8Tree_7 &&
         ConvertStimRoot_Convert9to8(t->StimRoot, StimV8Tree_7, StimV8Root_8);
}

bool DoWriteRoot_8() {
  return ConvertPulsedRoot_Convert9to8(static_cast<RootRecord*>(Root_1), PulsedV8Tree_2,
                                       PulsedV8Root_3);
}

bool DoWriteGroup_6(void* group) {
  MoveSelection_TreeProcs(Root_1, group, GroupLevel_Pulsed);
  if (PassedOver_12(group)) return true;
  return ConvertPulsedGroup_Convert9to8(static_cast<GroupRecord*>(group), PulsedV8Tree_2,
                                        PulsedV8Root_3, PulsedV8Group_4);
}

bool DoWriteSeries_4(void* group, void* series) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  if (PassedOver_12(series)) return true;
  return ConvertPulsedSeries_Convert9to8(static_cast<SeriesRecord*>(series), PulsedV8Tree_2,
                                         PulsedV8Group_4, StimV8Tree_7, StimV8Root_8,
                                         StimV8Stim_9, PulsedV8Series_5);
}

bool WriteSweep_3(void* group, void* series, void* sweep, bool) {
  if (PassedOver_12(sweep)) return true;
  SetWaitOrWatchCursor_Mouse();
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  return ConvertPulsedSweep_Convert9to8(static_cast<SweepRecord*>(sweep), PulsedV8Tree_2,
                                        PulsedV8Series_5, StimV8Stim_9, PulsedV8Sweep_6) &&
         StoreSweepData_DataFileV8(static_cast<SweepRecord*>(sweep), PulsedV8Sweep_6);
}

bool WriteSeries_5(void* group, void* series, bool flag) {
  return DoWriteSeries_4(group, series) && InSeries_ForAll(group, series, WriteSweep_3, flag);
}

bool WriteGroup_7(void* group, bool flag) {
  return DoWriteGroup_6(group) && InGroup_ForAll(group, WriteSeries_5, flag);
}

// WriteRoot_9: a root target.
bool WriteRoot_9() { return DoWriteRoot_8() && InRoot_ForAll(Root_1, WriteGroup_7, false); }

// FileName_ExpBase with its extension replaced.
void SetExtension_13(const char* extension) {
  StripExtension_IOBase(FileName_ExpBase);
  Concat_Strings(FileName_ExpBase, std::string_view(extension));
}

// Stores an old tree as the export file of the current name; 0 or an error code.
int32_t StoreTree_14(TreePtr tree) {
  if (!OpenFile_ExpBase(0)) return Result_IOBase != 0 ? Result_IOBase : -1;
  WritingOK_ExpBase = true;
  int32_t length = 0;
  int32_t code = FlushFile_ExpBase() ? StoreToBundle_TreeFiles(IOHandle_ExpBase, 0, tree, length)
                                     : -1;
  if (!CloseFile_ExpBase(code == 0) && code == 0) code = Result_IOBase != 0 ? Result_IOBase : -1;
  return code;
}

bool Exists_15(const char* path) {
  int32_t length = 0;
  return Lookup_IOFiles(path, 255, length);
}

// The names of the export's three files: FileName_ExpBase with ".dat", ".pul" and ".pgf".
std::string WithExtension_17(const char* extension) {
  char path[256] = {};
  Assign_Strings(path, FileName_ExpBase);
  StripExtension_IOBase(path);
  Concat_Strings(path, std::string_view(extension));
  return std::string(path, size_t(Length_Strings(path)));
}

// Each of the three files may be written: none is a link, a FIFO, a device, a file of several
// names or one of the open data set's files under any spelling (reported with the cause).
bool OwnPlaces_18() {
  for (const char* extension : {".dat", ".pul", ".pgf"})
    if (!qm::ExportPlaceAllowed(WithExtension_17(extension), false)) return false;
  return true;
}

// The file choice: the proposal is the data file's name with "V8" behind it (a protocol's
// Export event and the batch command keep their own name); a name chosen in the dialog that is
// the open data file gets "V8" in front of its extension, while a caller's name of the open set
// is refused with the cause, before anything is asked or written: the export would go to a
// file the caller did not name. The ".pul" and ".pgf" of the name may replace earlier files
// only as the ".dat" may: with the user's consent or the export's permission.
bool ChooseFiles_16() {
  TreeHandle* t = State_StimBase.CurrTree;
  const bool protocol = IsProtExport_ExpBase;
  if (protocol && !OwnPlaces_18()) return false;
  if (!protocol) {
    char name[256] = {};
    if (t) Assign_Strings(name, t->DataFilePath);
    StripExtension_IOBase(name);
    Concat_Strings(name, "V8");
    Assign_Strings(FileName_ExpBase, name);
    IsProtExport_ExpBase = true;  // the file choice proposes this name
  }
  if (!SelectFile_ExpASCII("BriselV8 file", ".dat")) {
    IsProtExport_ExpBase = protocol;
    return false;
  }
  // The dialog asked before an existing ".dat" of the chosen name would be replaced; its tree
  // files go with it.
  bool confirmed = State_StimBase.ShowAlerts && Exists_15(FileName_ExpBase);
  if (t && qm::IsOpenSetFile(WithExtension_17(".dat"))) {
    StripExtension_IOBase(FileName_ExpBase);
    Concat_Strings(FileName_ExpBase, "V8.dat");
    confirmed = false;
  }
  if (!OwnPlaces_18()) return false;
  for (const char* extension : {".dat", ".pul", ".pgf"})
    if (!confirmed && !qm::MayReplaceExportFile(WithExtension_17(extension).c_str())) return false;
  return true;
}

}  // namespace

void ErrorMessage_ExpBriselV8(const char* message, bool withFileError, bool showAlert) {
  char text[81] = {};
  Assign_Strings(text, ProgramKind_StimBase == PotentiostatKind_StimBase ? "PotBrisel v8.6 Export: "
                                                                         : "Brisel v8.6 Export: ");
  if (message) Concat_Strings(text, std::string_view(message));
  ErrorMessage_ExpBase(text, 80, withFileError, showAlert);
}

void DoExport_ExpBriselV8() {
  Clear_11();
  SettingsRecord& s = Settings_Setup;
  const bool subtractLeak = s.SubtractLeak, subtractZero = s.SubtractZero;
  s.SubtractLeak = true;
  s.SubtractZero = false;
  const CursorShape cursor = GetCursorShape_Mouse();
  TreeHandle* t = State_StimBase.CurrTree;
  if (t && ChooseFiles_16()) {
    // The target as the dispatcher fixed it; the walks move the Replay selection.
    Root_1 = t->CurrRoot;
    void* group = t->CurrGroup;
    void* series = t->CurrSeries;
    void* sweep = t->CurrSweep;
    Result_IOBase = 0;
    if (!Open_DataFileV8(FileName_ExpBase)) {
      // A refusal of the open set's name has said why already; a failed open adds its file
      // error.
      if (GetError_IOFiles() != 0) ErrorMessage_ExpBriselV8("Opening dat-file", true, true);
    } else {
      qm::ExportHooks.startRunning("exporting");
      MoveTreeLevel_TreeProcs();
      BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
      UpdateAll_DialogUt();
      bool ok = CreateTrees_10();
      if (!ok) {
        ErrorMessage_ExpBriselV8("could not create v8 trees.", false, false);
      } else {
        switch (TargetLevel_ExpBase) {
          case RootLevel_Pulsed: ok = WriteRoot_9(); break;
          case GroupLevel_Pulsed: ok = DoWriteRoot_8() && WriteGroup_7(group, false); break;
          case SeriesLevel_Pulsed:
            ok = DoWriteRoot_8() && DoWriteGroup_6(group) && WriteSeries_5(group, series, false);
            break;
          case SweepLevel_Pulsed:
          case TraceLevel_Pulsed:  // a trace target exports its sweep
            ok = DoWriteRoot_8() && DoWriteGroup_6(group) && DoWriteSeries_4(group, series) &&
                 WriteSweep_3(group, series, sweep, false);
            break;
          default:
            ErrorMessage_ExpBriselV8("illegal tree level.", false, false);
            ok = false;
            break;
        }
        if (!ok) ErrorMessage_ExpBriselV8("problems during export.", false, false);
      }
      const bool placed = Close_DataFileV8(ok);
      if (ok) {
        bool stored = placed;
        if (stored) {
          SetExtension_13(".pul");
          if (StoreTree_14(PulsedV8Tree_2) != 0) {
            ErrorMessage_ExpBriselV8("problems saving pul file.", false, false);
            stored = false;
          }
        }
        if (stored) {
          SetExtension_13(".pgf");
          if (StoreTree_14(StimV8Tree_7) != 0) {
            ErrorMessage_ExpBriselV8("problems saving pgf file.", false, false);
            stored = false;
          }
        }
        if (stored)
          MoveLeft_TreeProcs(TargetLevel_ExpBase);
        else
          ErrorMessage_ExpBriselV8("problems generating dat-file.", !placed, true);
      }
      qm::ExportHooks.stopRunning();
    }
  }
  SetCursorShape_Mouse(cursor);
  s.SubtractLeak = subtractLeak;
  s.SubtractZero = subtractZero;
  if (PulsedV8Tree_2) Shutdown_Tree(PulsedV8Tree_2);
  if (StimV8Tree_7) Shutdown_Tree(StimV8Tree_7);
  Clear_11();
}
