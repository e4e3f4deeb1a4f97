// The tree set's set-up and constructors, as far as the data-file controller needs them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Alert.h"
#include "Amplifier.h"
#include "AmplTree.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "LockIn.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "MethodProcs.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "RealTime.h"
#include "Setup.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TreeTools.h"

// stub: until TreeTools is built
void ClearTreeHandle_TreeTools(TreeHandle& handle) {
  // The value-initialised handle sets every pointer, path, flag and position to null or zero, so
  // UnlistedDataEnd starts as "none"; the lines below set the defaults that differ. Old pointers
  // are simply overwritten, so whatever they own must be released first, as DeleteTrees_TreeTools
  // does.
  handle = TreeHandle{};
  handle.NativeOrder = true;
  handle.FileKind = 2;
  handle.TreeWindowReset = true;
  handle.SecondFlag = true;
}

// stub: until TreeTools is built
bool CreateTrees_TreeTools(TreeHandle& h) {
  // Used where a tree definition fails. A failing Create_Tree returns false without this alert.
  auto failed = [](void) {
    OK_Alert(Error_Tree, int(std::strlen(Error_Tree)) - 1 < 0 ? 0 : int(std::strlen(Error_Tree)));
    return false;
  };
  // The handle must have been cleared before, as the members this function does not build are left
  // as they are. An early return undoes nothing: the trees made so far stay in the handle, where
  // DeleteTrees_TreeTools finds them.
  h.DataTree = Define_Tree("PulsedBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                           FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  if (!h.DataTree) return failed();
  h.DataRoot = Create_Tree(h.DataTree, nullptr);
  if (!h.DataRoot) return false;
  auto* root = static_cast<RootRecord*>(h.DataRoot);
  root->Flags = 0;
  root->Version = 1000;
  root->StartTime = GetTime_RealTime();
  root->MaxSamples = State_StimBase.SampleLimit;
  root->RepairFlags = 7;
  Assign_Strings(root->VersionName, TextVersion_StimBase, 38);
  void* group = nullptr;
  // Number 0 asks for the next free number. The new root has no group yet, so this one becomes
  // group 1.
  if (!AddGroup_TreeTools(h.DataTree, h.DataRoot, group, Settings_Setup.NextExpNumber, 0)) {
    OK_Alert("Cannot create new Group !");
    return false;
  }
  // The selection starts on the new group, and CurrLevel 1 must agree with it, because the mark
  // and visibility functions take the target's level from CurrLevel.
  h.SelectionAnchor = h.SelectionTarget = group;
  h.CurrRoot = h.DataRoot;
  h.CurrGroup = group;
  h.CurrSeries = h.CurrSweep = h.CurrTrace = h.CurrStim = nullptr;
  h.CurrLevel = 1;
  h.StimTree = Define_Tree("StimBuf.OR", 4, RamSizes_Stim, FileSizes_StimFile, FileToRam_StimFile,
                           RamToFile_StimFile, RecordInit_StimFile);
  if (!h.StimTree) return failed();
  h.StimRoot = Create_Tree(h.StimTree, nullptr);
  if (!h.StimRoot) return false;
  FillDefaultRoot_PgfPool(h.StimRoot);
  h.OnlinePlotTree = Define_Tree("OnlinePlotBuf.OR", 3, RamSizes_OnlineTree, FileSizes_OnlineFile,
                                 FileToRam_OnlineFile, RamToFile_OnlineFile,
                                 RecordInit_OnlineFile);
  if (!h.OnlinePlotTree) return failed();
  h.OnlinePlotRoot = Create_Tree(h.OnlinePlotTree, nullptr);
  if (!h.OnlinePlotRoot) return false;
  FillDefaultRoot_OnlineProcs(h.OnlinePlotRoot);
  // Without a state tree AmplTree and AmplRoot keep their cleared null values, so a null AmplTree
  // is a normal state.
  if (UseStateTree_Amplifier()) {
    if (!DefineTree_AmplTree(h.AmplTree)) return failed();
    h.AmplRoot = Create_Tree(h.AmplTree, nullptr);
    if (!h.AmplRoot) {
      h.AmplTree = nullptr;
      return false;
    }
    FillDefaultRoot_AmplTree(h.AmplRoot);
  }
  h.MarkerTree = Define_Tree("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                             FileToRam_MarkerFile, RamToFile_MarkerFile, RecordInit_MarkerFile);
  if (!h.MarkerTree) return failed();
  h.MarkerRoot = Create_Tree(h.MarkerTree, nullptr);
  if (!h.MarkerRoot) return false;
  FillDefaultRoot_MarkerProcs(h.MarkerRoot);
  char message[128] = {};
  if (!Create_MethodProcs(h.MethodList, "Methods.OR", message)) {
    OK_Alert(message, int(std::strlen(message)));
    return false;
  }
  return true;
}

// stub: until TreeTools is built
void DeleteTrees_TreeTools(TreeHandle& h) {
  if (h.DataFile.IsOpen) Close_IOBytes(h.DataFile);
  if (h.TempFile.IsOpen) Close_IOBytes(h.TempFile);
  // This works on the root record, so it has to run before Shutdown_Tree ends the data tree below.
  if (h.DataTree && h.DataRoot) DeallocateRoot_DataFile(h.DataRoot);
  TreePtr* trees[] = {&h.MarkerTree, &h.OnlinePlotTree, &h.SolTree, &h.AnalysisTree,
                      &h.AmplTree,   &h.StimTree,       &h.DataTree};
  // Null entries are skipped, so a set that was only partly built can be deleted too.
  for (TreePtr* t : trees)
    if (*t) Shutdown_Tree(*t);
  Shutdown_MethodProcs(h.MethodList);
  // Clearing comes last because the steps above still need the open flags and tree pointers.
  // Afterwards the handle is ready for CreateTrees_TreeTools again.
  ClearTreeHandle_TreeTools(h);
}

// stub: until TreeTools is built
bool AddGroup_TreeTools(TreePtr tree, void* root, void*& group, int32_t experiment,
                        int32_t number) {
  group = nullptr;
  void* last = SearchLast_Tree(root, GroupLevel_Pulsed);
  // A last group without children is taken over instead of adding another, so repeated calls do
  // not pile up empty groups. Its label, text, flags and experiment number are set anew below.
  bool reused = last && Entries_Tree(last) == 0;
  void* g = reused ? last : Create_Tree(tree, root);
  if (!g) return false;
  auto* r = static_cast<GroupRecord*>(g);
  char label[32];
  std::snprintf(label, sizeof label, "E-%d", int(experiment));
  std::memset(r->Label, 0, sizeof r->Label);
  // The last argument is the index of the last character, not the length: "E-12" passes 3.
  Assign_Strings(r->Label, label, int(std::strlen(label)) - 1);
  r->Flags = 0;
  std::memset(r->Text, 0, sizeof r->Text);
  r->ExperimentNumber = experiment;
  r->MatrixWidth = r->MatrixHeight = 0;
  // A positive number is taken as given, and a reused group otherwise keeps its count. A new group
  // follows the group that was last before it was created: after count 4 it gets 5. With no
  // earlier group the root now has one entry, which gives 1.
  if (number > 0)
    r->GroupCount = number;
  else if (!reused)
    r->GroupCount = last ? static_cast<GroupRecord*>(last)->GroupCount + 1 : Entries_Tree(root);
  group = g;
  return true;
}

// stub: until TreeTools is built
bool AddSeries_TreeTools(TreePtr tree, void* group, void*& series, int32_t number) {
  series = Create_Tree(tree, group);
  if (!series) return false;
  auto* s = static_cast<SeriesRecord*>(series);
  // Counted after the new series was appended, so n includes it and the previous series is entry n
  // - 1; entries count from 1. With counts 1, 2 and 7 present, n is 4, entry 3 holds 7 and the new
  // series gets 8. The first series gets 1.
  int32_t n = Entries_Tree(group);
  if (number <= 0) {
    number = n;
    if (n > 1) number = static_cast<SeriesRecord*>(Get_Tree(group, n - 1))->SeriesCount + 1;
  }
  s->SeriesCount = number;
  Assign_Strings(s->Username, Settings_Setup.Username, 79);
  return true;
}

// stub: until TreeTools is built
bool AddSweep_TreeTools(TreePtr tree, void* series, void*& sweep, int32_t number) {
  sweep = Create_Tree(tree, series);
  if (!sweep) return false;
  // Numbered like a series, from the previous sibling only and not from the highest count: after
  // sweeps 5 and 2 the next one is 3.
  int32_t n = Entries_Tree(series);
  if (number <= 0) {
    number = n;
    if (n > 1) number = static_cast<SweepRecord*>(Get_Tree(series, n - 1))->SweepCount + 1;
  }
  static_cast<SweepRecord*>(sweep)->SweepCount = number;
  return true;
}

// stub: until TreeTools is built
bool AddTrace_TreeTools(TreePtr tree, void* sweep, void*& trace, int32_t number) {
  // Traces take the highest number in the sweep plus one, whatever their order: 1, 4, 2 gives 5,
  // and an empty sweep gives 1. The search runs before Create_Tree, so the new record is not among
  // those compared.
  if (number <= 0) {
    number = 1;
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
      number = std::max(number, static_cast<TraceRecord*>(Get_Tree(sweep, i))->TraceNumber + 1);
  }
  trace = Create_Tree(tree, sweep);
  if (!trace) return false;
  auto* t = static_cast<TraceRecord*>(trace);
  t->TraceNumber = number;
  std::snprintf(t->Label, sizeof t->Label, "Trace%d", int(number));
  t->AverageCount = 1;
  // Records the byte order of the running machine: 1 for little-endian, 0 otherwise.
  t->DataKind = IsLittleEndian() ? 1 : 0;
  t->RecordingMode = 6;
  t->AmplIndex = 1;
  t->Ordinary = 1;
  t->DataFactor = t->WorkFactor = 1.0;
  Assign_Strings(t->YUnit, "V");
  Assign_Strings(t->XUnit, "s");
  t->YRange = 1.0;
  t->Bandwidth = 1000000.0;
  return true;
}

// stub: until TreeTools is built
int32_t GetSourceChannel_TreeTools(void* stimulation, void* trace) {
  if (!stimulation || !trace) return 0;
  auto* t = static_cast<TraceRecord*>(trace);
  // The AD channel wins whenever it is not 0, and the DA channel stands in otherwise. The
  // stimulation is only tested for null; its contents do not affect the result.
  return t->AdcChannel != 0 ? t->AdcChannel : t->DAChannel;
}
