// data/tree/TreeTools.cpp
#include "TreeTools.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ChecksumLink.h"
#include "FileSetLink.h"
#include "LoginLink.h"
#include "SolutionTreeLink.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TraceExtensions.h"

// The checksum lives inside the record it protects, so its four bytes are zeroed while the sum is
// taken, both when writing and when reading; otherwise the sum would depend on itself. A false
// result rejects the record.
bool ProcessCRC_TreeTools(const char* treeName, int high, const int32_t* counters, int32_t level,
                          int32_t checksumOffset, int32_t fileSize, uint8_t* buffer,
                          bool writing) {
  // The whole four-byte field must lie inside the record: with a fileSize of 100, offset 96 passes
  // and 97 fails.
  if (!buffer || checksumOffset < 0 || checksumOffset + 4 > fileSize) return false;
  uint32_t stored = 0;
  std::memcpy(&stored, buffer + checksumOffset, 4);  // compared as it lies in the file
  if (writing) {
    // Outside GLP mode the sum stays 0, and the reading branch takes a stored 0 to mean that the
    // record carries no checksum.
    uint32_t sum = 0;
    if (State_StimBase.GLPMode) {
      std::memset(buffer + checksumOffset, 0, 4);
      sum = uint32_t(qm::Checksums.sum32(buffer, fileSize));
    }
    std::memcpy(buffer + checksumOffset, &sum, 4);
    return true;
  }
  // A stored 0 skips the comparison, so records written without a checksum still load in GLP mode.
  if (State_StimBase.GLPMode && stored != 0) {
    std::memset(buffer + checksumOffset, 0, 4);
    uint32_t sum = uint32_t(qm::Checksums.sum32(buffer, fileSize));
    // The field is put back before any decision, so the caller sees the bytes as they came from
    // the file even when the user accepts a mismatch.
    std::memcpy(buffer + checksumOffset, &stored, 4);
    // The sum is taken over the record's bytes as they lie in the file, but the writer stored
    // it in its own byte order: a file from a machine of the other order holds it swapped.
    const uint32_t swapped = (stored >> 24) | ((stored >> 8) & 0xFF00u) |
                             ((stored << 8) & 0xFF0000u) | (stored << 24);
    // For example, a computed sum of 0x11223344 also matches a stored 0x44332211.
    if (sum == stored || sum == swapped) return true;
    std::string message = "CRC error in \"";
    // The name may fill its array without a terminator, so its length is limited to high + 1
    // characters.
    if (treeName && high >= 0) message.append(treeName, strnlen(treeName, size_t(high) + 1));
    message += "Tree";
    // The counters run from level 0 to the record's own level: level 2 with counters 1, 3, 2 gives
    // "Tree_1_3_2".
    for (int32_t l = 0; l <= level && counters; ++l) message += "_" + std::to_string(counters[l]);
    // A read-only login is only told about the error and gets no chance to load the record anyway.
    if (qm::Login.isReadOnly()) {
      OK_Alert(message.c_str(), int(message.size()));
      return false;
    }
    message += "\". ";
    WriteAlertLine_TermIO(message.c_str(), int(message.size()));
    message += "\n\nLoad it anyway?";
    // Button 2 is "Yes"; every other answer rejects the record.
    return Choice_Alert(message, "No", "Yes", "", 1) == 2;
  }
  // A nonzero checksum gets this far only when GLP mode is off. Such a record may still be read,
  // but not through a current tree that is writable, because later writes would replace its
  // checksum with 0.
  if (stored != 0 && State_StimBase.CurrTree && State_StimBase.CurrTree->Writable) {
    Beep_Alert();
    OK_Alert("Files with GLP protection cannot be modified by programs without GLP support.");
    return false;
  }
  return true;
}

// ---- the tree set ----------------------------------------------------------------------------

#include "AmplTree.h"
#include "AmplifierLink.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "LogUtil.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "MarkerProcs.h"
#include "OnlineFile.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimAgreement.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TreeProcs.h"

namespace {

// The string procedures take the index of the last character rather than a length, hence the size
// minus one; an empty string is passed with a high of -1.
void AssignText(char* target, int high, const std::string& s) {
  Assign_Strings(target, high, s.c_str(), int(s.size()) - 1);
}
// Takes the high index from the array itself, so a char[32] is filled with a high of 31.
template <std::size_t N> void AssignText(char (&target)[N], const std::string& s) {
  AssignText(target, int(N) - 1, s);
}
void AppendText(char* target, int high, const std::string& s) {
  Concat_Strings(target, high, s.c_str(), int(s.size()) - 1);
}

// Children of new nodes are shown down to the depth the settings ask for: groups from 2,
// series from 3, sweeps from 4.
void ShowByDepth(void* node, int32_t depthNeeded) {
  // With a ShowLevel of 3, groups and series are opened while sweeps stay closed.
  SetShowChildren_Tree(node, Settings_Setup.ShowLevel >= depthNeeded);
}

void DefineFailed_5() { OK_Alert(Error_Tree, int(sizeof Error_Tree) - 1); }

// Defines a tree and creates its root in one step, writing both into the caller's handle. The
// array lengths are deduced, so the size tables cannot disagree with the counts passed along.
template <std::size_t A, std::size_t B>
bool DefineAndRoot_6(std::string_view heap, int32_t levels, const int32_t (&ram)[A],
                     const int32_t (&file)[B], FileToRamProc f, RamToFileProc r,
                     RecordInitProc i, TreePtr& tree, void*& root) {
  tree = Define_Tree(qm::ViewText(heap), qm::ViewHigh(heap), levels, ram, int32_t(A), file,
                     int32_t(B), f, r, i);
  if (!tree) {
    DefineFailed_5();
    return false;
  }
  // A failed root creation shows no alert and leaves the tree defined, so the caller still has to
  // shut it down.
  root = Create_Tree(tree, nullptr);
  return root != nullptr;
}

// The visitor of marking: sets or clears the node's mark and keeps the ancestors consistent
// (an ancestor from level 1 up is marked exactly when some node below it is).
bool SubtreeHasMark(void* node) {
  // The node's own mark counts as well as those below it, so a caller asking only about
  // descendants has to start from the children, as SetMark_TreeTools does.
  if (GetMark_Tree(node)) return true;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    if (SubtreeHasMark(Get_Tree(node, i))) return true;
  return false;
}

bool SetMark_TreeTools(void* node, void* userData, int32_t) {
  bool mark = *static_cast<bool*>(userData);
  SetMark_Tree(node, mark);
  void* p = GetParent_Tree(node);
  if (mark) {
    // The climb ends at level 1, so marking a node never marks the root.
    for (; p && GetLevel_Tree(p) >= 1; p = GetParent_Tree(p)) SetMark_Tree(p, true);
  } else {
    for (; p && GetLevel_Tree(p) >= 1; p = GetParent_Tree(p)) {
      bool keep = false;
      // Only the subtrees below p are searched, since p's own mark is the one being decided;
      // including it would keep every ancestor marked for good.
      for (int32_t i = 1; i <= Entries_Tree(p) && !keep; ++i)
        keep = SubtreeHasMark(Get_Tree(p, i));
      // The mark that keeps this ancestor also lies below all higher ancestors, so they stay
      // marked too and the climb can end.
      if (keep) break;
      SetMark_Tree(p, false);
    }
  }
  return true;
}

bool SetShow_7(void* node, void* userData, int32_t) {
  SetShowChildren_Tree(node, *static_cast<bool*>(userData));
  return true;
}

// Visitors that stop (FALSE) at the first trace they look for.
bool NotMarked_8(void* node, void*, int32_t) { return !GetMark_Tree(node); }
bool NotMarkedInTemp_9(void* node, void*, int32_t level) {
  // Only trace nodes may be read as TraceRecord, so nodes of other levels are passed over before
  // the cast.
  if (level != TraceLevel_Pulsed) return true;
  auto* t = static_cast<TraceRecord*>(node);
  return !(GetMark_Tree(node) && t->InTempFile);
}
bool NotInTemp_10(void* node, void*, int32_t level) {
  if (level != TraceLevel_Pulsed) return true;
  return !static_cast<TraceRecord*>(node)->InTempFile;
}

bool Finish_11(bool resetSelection, bool result) {
  // When the selection is reset, the outcome of the reset replaces the result of the operation
  // before it.
  return resetSelection ? ResetSelection_TreeProcs() : result;
}

bool MarkSubtree_12(void* node, int32_t level, bool mark) {
  return DoInTargetAndChildren_Tree(node, &mark, level, TraceLevel_Pulsed, true, true,
                                    SetMark_TreeTools);
}

// The constructors announce new groups and series to the linked analysis program's tree of the
// open file when it has one.
bool AnalysisTreeExists_13() {
  // Both the tree and its root are required, because a tree can be defined while the creation of
  // its root failed.
  const TreeHandle* t = State_StimBase.CurrTree;
  return t && t->AnalysisTree && t->AnalysisRoot;
}

}  // namespace

// Overwrites the handle without closing its files or shutting down its trees. A handle that still
// holds any must go through DeleteTrees_TreeTools first, or the pointers to them are lost.
void ClearTreeHandle_TreeTools(TreeHandle& handle) {
  WriteToLog_LogUtil(" TreeTools.ClearTreeHandle: OnlinePlotRoot -> NIL");
  handle = TreeHandle{};
  handle.NativeOrder = true;
  handle.FileKind = 2;
  handle.TreeWindowReset = true;
  handle.SecondFlag = true;
}

// Builds the set step by step straight into the handle and returns false at the first failure
// without undoing the earlier steps. The caller then has to pass the partly filled handle to
// DeleteTrees_TreeTools.
bool CreateTrees_TreeTools(TreeHandle& h) {
  // The data tree and its root.
  if (!DefineAndRoot_6("PulsedBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile,
                       h.DataTree, h.DataRoot))
    return false;
  auto* root = static_cast<RootRecord*>(h.DataRoot);
  root->Version = 1000;
  root->Flags = 0;
  root->StartTime = GetTime_RealTime();
  root->MaxSamples = State_StimBase.MaxSamplePoints;
  root->RepairFlags = 7;
  Assign_Strings(root->VersionName, 31, TextVersion_StimBase, 38);

  GroupRecord* group = nullptr;
  // A number of 0 lets AddGroup_TreeTools choose: under the fresh root the new group is the only
  // entry, so its GroupCount becomes 1.
  if (!AddGroup_TreeTools(h.DataTree, h.DataRoot, group, Settings_Setup.NextExpNumber, 0)) {
    OK_Alert("Cannot create new Group !");
    return false;
  }
  // The new group is both ends of the selection, and CurrLevel below is set to match; the show and
  // hide functions start their walk from SelectionTarget and CurrLevel together.
  h.SelectionAnchor = group;
  h.SelectionTarget = group;
  h.CurrRoot = h.DataRoot;
  h.CurrGroup = group;
  h.CurrSeries = h.CurrSweep = h.CurrTrace = h.CurrStim = nullptr;
  h.CurrLevel = GroupLevel_Pulsed;

  if (!DefineAndRoot_6("StimBuf.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile, h.StimTree,
                       h.StimRoot))
    return false;
  FillDefaultRoot_PgfPool(h.StimRoot);
  // The stimulus tree carries the data tree it is made with, which tells it from another set's.
  qm::MarkStimulusTree(h.DataRoot, h.StimRoot);

  WriteToLog_LogUtil("TreeTools.CreateTrees: create \"OnlinePlot\" tree");
  if (!DefineAndRoot_6("OnlinePlotBuf.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile, h.OnlinePlotTree, h.OnlinePlotRoot))
    return false;
  qm::FileSet.fillAnalysisRoot(h.OnlinePlotRoot);

  if (qm::AmplifierData.useStateTree()) {
    if (!DefineTree_AmplTree(h.AmplTree)) {
      DefineFailed_5();
      return false;
    }
    h.AmplRoot = Create_Tree(h.AmplTree, nullptr);
    if (!h.AmplRoot) {
      h.AmplTree = nullptr;  // the descriptor stays in its heap; the caller deletes the set
      return false;
    }
    FillDefaultRoot_AmplTree(h.AmplRoot);
  }

  if (Settings_Setup.SolBaseOn) {
    static const char kHeap[] = "SolBuf.OR";
    if (!qm::SolutionTrees.define(h.SolTree, kHeap, int(sizeof kHeap) - 1)) {
      DefineFailed_5();
      return false;
    }
    h.SolRoot = Create_Tree(h.SolTree, nullptr);
    if (!h.SolRoot) return false;
    qm::SolutionTrees.fillRoot(h.SolRoot);
  }

  if (!DefineAndRoot_6("MarkerBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                       FileToRam_MarkerFile, RamToFile_MarkerFile, RecordInit_MarkerFile,
                       h.MarkerTree, h.MarkerRoot))
    return false;
  FillDefaultRoot_MarkerProcs(h.MarkerRoot);

  char message[256] = {};
  if (!qm::CreateMethodList(h.MethodList, "Methods.OR", message)) {
    OK_Alert(message, 255);
    return false;
  }

  // The analysis tree is attempted only when the state asks for one, and it comes last because it
  // is handed the whole handle with the other trees in place.
  if (State_StimBase.AnalysisTree && !qm::FileSet.createAnalysisTree(h)) return false;
  return true;
}

void DeleteTrees_TreeTools(TreeHandle& h) {
  WriteToLog_LogUtil("TreeTools.DeleteTrees");
  // The files are closed while the handle still describes them, since the last step wipes it.
  if (h.DataFile.IsOpen) Close_IOBytes(h.DataFile);
  h.DataFile.IsOpen = false;
  if (h.TempFile.IsOpen) Close_IOBytes(h.TempFile);
  h.TempFile.IsOpen = false;
  // The data root is released before its tree is shut down below, because the call works on the
  // root record. Both pointers are tested since a set may have failed between defining the tree
  // and creating its root.
  if (h.DataTree && h.DataRoot) DeallocateRoot_DataFile(h.DataRoot);
  Shutdown_Tree(h.MarkerTree);
  Shutdown_Tree(h.OnlinePlotTree);
  Shutdown_Tree(h.SolTree);
  Shutdown_Tree(h.AnalysisTree);
  Shutdown_Tree(h.AmplTree);
  Shutdown_Tree(h.StimTree);
  Shutdown_Tree(h.DataTree);
  qm::FileSet.shutdownMethods(h.MethodList);
  // Leaves no pointer to a deleted tree behind. The extra settings made by
  // ClearTreeHandle_TreeTools are not applied here.
  h = TreeHandle{};
}

// ---- constructors ------------------------------------------------------------------------------

bool AddGroup_TreeTools(TreePtr tree, void* root, GroupRecord*& group, int32_t experiment,
                        int32_t number) {
  group = nullptr;
  if (!tree || !root) return false;
  // A last group that has no series yet is taken over instead of adding another, so repeated calls
  // do not pile up empty groups.
  auto* last = static_cast<GroupRecord*>(SearchLast_Tree(root, GroupLevel_Pulsed));
  bool reused = last && Entries_Tree(last) == 0;
  if (reused) {
    group = last;
  } else {
    group = static_cast<GroupRecord*>(Create_Tree(tree, root));
    if (!group) return false;
  }
  group->Flags = 0;
  AssignText(group->Label, "E-" + std::to_string(experiment));
  std::memset(group->Text, 0, sizeof group->Text);
  group->ExperimentNumber = experiment;
  group->MatrixWidth = 0;
  group->MatrixHeight = 0;
  // An explicit number wins. Otherwise a new group follows its predecessor, so after a GroupCount
  // of 7 comes 8 even if the root holds only three groups, and a reused group keeps the count it
  // had.
  if (number > 0) {
    group->GroupCount = number;
  } else if (!reused) {
    group->GroupCount = Entries_Tree(root);
    if (last) group->GroupCount = last->GroupCount + 1;
  }
  // A reused group is not announced again: GetRelatives_TreeTools pairs data groups with analysis
  // groups by position, and an extra entry would shift the pairs after it.
  if (!reused && AnalysisTreeExists_13() && !qm::FileSet.addAnalysisGroup(group)) return false;
  ShowByDepth(group, 2);
  return true;
}

bool AddSeries_TreeTools(TreePtr tree, GroupRecord* group, SeriesRecord*& series,
                         int32_t number) {
  series = group ? static_cast<SeriesRecord*>(Create_Tree(tree, group)) : nullptr;
  if (!series) return false;
  series->Flags = 0;
  std::memset(series->Label, 0, sizeof series->Label);
  std::memset(series->Comment, 0, sizeof series->Comment);
  // The count already includes the series just created, so the previous one is at count - 1. If
  // that has SeriesCount 5, the new series gets 6 whatever its position; the first series gets 1.
  int32_t count = Entries_Tree(group);
  if (number > 0) {
    series->SeriesCount = number;
  } else {
    series->SeriesCount = count;
    if (count > 1) series->SeriesCount = static_cast<SeriesRecord*>(Get_Tree(group, count - 1))
                                             ->SeriesCount + 1;
  }
  series->NumberSweeps = 0;
  series->AmplStateRef = 0;
  series->Time = 0;
  series->PageWidth = 0;
  std::memset(series->MethodName, 0, sizeof series->MethodName);
  series->MethodIndex = 0;
  Assign_Strings(series->Username, 79, Settings_Setup.Username, 79);
  qm::TraceExtensions.initLockInSeries(*series);
  if (AnalysisTreeExists_13() && !qm::FileSet.addAnalysisSeries(group, series)) return false;
  ShowByDepth(series, 3);
  return true;
}

bool AddSweep_TreeTools(TreePtr tree, SeriesRecord* series, SweepRecord*& sweep,
                        int32_t number) {
  sweep = series ? static_cast<SweepRecord*>(Create_Tree(tree, series)) : nullptr;
  if (!sweep) return false;
  // Numbers the sweep as AddSeries_TreeTools numbers a series: one more than the sweep before it,
  // or 1 for the first.
  if (number <= 0) {
    int32_t count = Entries_Tree(series);
    number = count;
    if (count > 1)
      number = static_cast<SweepRecord*>(Get_Tree(series, count - 1))->SweepCount + 1;
  }
  InitializeSweep_TreeTools(*sweep, number);
  return true;
}

void InitializeSweep_TreeTools(SweepRecord& sweep, int32_t number) {
  // Replaces the whole record, so anything the caller wants to keep must be set afterwards. The
  // sweep has to be a node of a tree, not a local copy, because its address is then used to set
  // the node's show state.
  sweep = SweepRecord{};
  sweep.SweepCount = number;
  ShowByDepth(&sweep, 4);
}

bool AddTrace_TreeTools(TreePtr tree, SweepRecord* sweep, TraceRecord*& trace, int32_t number) {
  trace = nullptr;
  if (!sweep) return false;
  if (number <= 0) {
    int32_t largest = 0;
    // Takes the largest TraceNumber rather than the last one, so numbers out of order cannot lead
    // to a duplicate: 1, 4, 2 gives 5. The scan runs before the new trace is created, which keeps
    // that trace out of it.
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
      largest = std::max(largest, static_cast<TraceRecord*>(Get_Tree(sweep, i))->TraceNumber);
    number = largest + 1;
  }
  trace = static_cast<TraceRecord*>(Create_Tree(tree, sweep));
  if (!trace) return false;
  InitializeTrace_TreeTools(*trace, number);
  return true;
}

void InitializeTrace_TreeTools(TraceRecord& t, int32_t number) {
  // Clears the record first, so values set earlier are lost. Only TraceNumber is filled from the
  // argument; TraceCount, which the labels and GetSourceChannel_TreeTools use, keeps its default
  // until a caller sets it.
  t = TraceRecord{};
  t.TraceNumber = number;
  AssignText(t.Label, "Trace" + std::to_string(number));
  t.AverageCount = 1;
  // Ties the data kind to the byte order of the machine that creates the trace: 1 on a
  // little-endian one, otherwise 0.
  t.DataKind = IsLittleEndian() ? 1 : 0;
  t.RecordingMode = 6;
  t.AmplIndex = 1;
  t.DataFormat = 0;
  t.Ordinary = 1;
  t.DataFactor = 1.0;
  t.WorkFactor = 1.0;
  AssignText(t.YUnit, "V");
  AssignText(t.XUnit, "s");
  t.YRange = 1.0;
  t.Bandwidth = 1000000.0;
  t.SealResistance = ProgramKind_StimBase == 2 ? 1.0 : 0.0;  // the electrode area there
}

// ---- selection and labels ------------------------------------------------------------------

void GetRelatives_TreeTools(TreeHandle& h, void* node) {
  // Without a tree view the current nodes stay as they are, CurrLevel included.
  if (!h.TreeView) return;
  // A null node is handled as level 0, which makes CurrRoot null; the descent below then relies on
  // Get_Tree accepting a null parent.
  int32_t level = node ? GetLevel_Tree(node) : 0;
  h.CurrLevel = level;
  void* root = nullptr;
  void* group = nullptr;
  void* series = nullptr;
  void* sweep = nullptr;
  void* trace = nullptr;
  // Levels above the node are found through its parents, levels below through the first child each
  // time. Selecting a group thus also selects its first series, that series' first sweep and that
  // sweep's first trace.
  switch (level) {
    case RootLevel_Pulsed:
      root = node;
      group = Get_Tree(root, 1);
      series = Get_Tree(group, 1);
      sweep = Get_Tree(series, 1);
      trace = Get_Tree(sweep, 1);
      break;
    case GroupLevel_Pulsed:
      group = node;
      root = GetParent_Tree(group);
      series = Get_Tree(group, 1);
      sweep = Get_Tree(series, 1);
      trace = Get_Tree(sweep, 1);
      break;
    case SeriesLevel_Pulsed:
      series = node;
      group = GetParent_Tree(series);
      root = GetParent_Tree(group);
      sweep = Get_Tree(series, 1);
      trace = Get_Tree(sweep, 1);
      break;
    case SweepLevel_Pulsed:
      sweep = node;
      series = GetParent_Tree(sweep);
      group = GetParent_Tree(series);
      root = GetParent_Tree(group);
      trace = Get_Tree(sweep, 1);
      break;
    case TraceLevel_Pulsed:
      trace = node;
      sweep = GetParent_Tree(trace);
      series = GetParent_Tree(sweep);
      group = GetParent_Tree(series);
      root = GetParent_Tree(group);
      break;
    default:
      // Only CurrLevel has changed at this point; the other current nodes still belong to the
      // earlier selection.
      WriteAlertLine_TermIO(" ## GetRelatives: illegal Tree Level ## ");
      return;
  }
  h.CurrRoot = root;
  h.CurrGroup = group;
  h.CurrSeries = series;
  h.CurrSweep = sweep;
  h.CurrTrace = trace;
  // The stimulation is not found by the sweep's position but by its StimCount, used as a one-based
  // entry of the stimulus root.
  h.CurrStim =
      sweep ? Get_Tree(h.StimRoot, static_cast<SweepRecord*>(sweep)->StimCount) : nullptr;

  // Cleared up front so that the early returns leave no nodes of the previous selection: without a
  // matching analysis group all entries are null, without a matching series only the first is set.
  for (void*& r : h.AnalysisRelatives) r = nullptr;
  if (h.AnalysisRoot) {
    void* aGroup = Get_Tree(h.AnalysisRoot, GetEntry_Tree(group));
    if (!aGroup) {
      WriteAlertLine_TermIO(" AGroup Wrong ");
      return;
    }
    h.AnalysisRelatives[0] = aGroup;
    void* aSeries = Get_Tree(aGroup, GetEntry_Tree(series));
    if (!aSeries) {
      WriteAlertLine_TermIO(" ASeries Wrong ");
      return;
    }
    h.AnalysisRelatives[1] = aSeries;
    if (sweep) {
      // Two further levels lie between the analysis series and the entry for the sweep, and the
      // first child is taken on both. The fifth sweep of a series therefore maps to entry 5 below
      // AnalysisRelatives[3].
      h.AnalysisRelatives[2] = Get_Tree(aSeries, 1);
      h.AnalysisRelatives[3] = Get_Tree(h.AnalysisRelatives[2], 1);
      h.AnalysisRelatives[4] = Get_Tree(h.AnalysisRelatives[3], GetEntry_Tree(sweep));
    }
  }
}

// Finds the stimulus channel a trace came from. A channel stored in the trace is used first;
// otherwise the order in which channels produce traces is replayed until the count reaches
// TraceCount. The result 0 means that the stimulation or the trace is missing.
int32_t GetSourceChannel_TreeTools(void* stimulation, const TraceRecord* trace) {
  if (!stimulation || !trace) return 0;
  if (trace->AdcChannel != 0) return trace->AdcChannel;
  if (qm::TraceExtensions.isLockInTrace(*trace) || qm::TraceExtensions.isChirpTrace(*trace))
    return trace->DAChannel;
  int32_t count = 0;
  int32_t channels = Entries_Tree(stimulation);
  // A channel makes traces when its AD trace is written: first one per channel of AD mode
  // 1 .. 4, then the leak traces of the analog ones (one averaged, or one per leak pulse).
  for (int32_t i = 1; i <= channels; ++i) {
    // Channels that write no trace must not advance the count, or every later trace would be
    // assigned to the wrong channel.
    auto* ch = static_cast<const StimChannelRecord*>(Get_Tree(stimulation, i));
    if (!ch || !ch->Write || ch->AdcMode < 1 || ch->AdcMode > 4) continue;
    if (++count == trace->TraceCount) return i;
  }
  // The count carries on from the first pass, as leak traces follow all the direct ones. Say
  // channels 1 and 3 write, only channel 1 stores leaks, in mode 2, and NumberLeaks is 4: the
  // direct traces are 1 and 2, channel 1's first leak trace is 3 and its single pulses are 4 to 7.
  // A TraceCount of 6 thus returns channel 1.
  for (int32_t i = 1; i <= channels; ++i) {
    auto* ch = static_cast<const StimChannelRecord*>(Get_Tree(stimulation, i));
    if (!ch) continue;
    const uint8_t mode = ch->LeakStoreMode;
    if (!ch->Write || ch->AdcMode != 1 || (mode != 1 && mode != 2)) continue;
    if (++count == trace->TraceCount) return i;
    if (mode == 2) {
      // Mode 2 takes up one position per leak pulse after the one just counted, so the whole range
      // is tested at once instead of pulse by pulse.
      int32_t first = count + 1;
      count += static_cast<const StimulationRecord*>(stimulation)->NumberLeaks;
      if (trace->TraceCount >= first && trace->TraceCount <= count) return i;
    }
  }
  // No replayed position matched, for instance because TraceCount is beyond the last one, so the
  // trace's own DA channel is the answer.
  return trace->DAChannel;
}

void IconVavar_TreeTools(void* record, int32_t level, TreeHandle* handle, char* label,
                         int labelHigh, char* number, int numberHigh, bool& reference) {
  // The outputs get defaults before any early return, so a caller never reads a stale number or
  // reference flag.
  AssignText(number, numberHigh, "  ");
  reference = false;
  if (!record) {
    // The spelling tells the two cases apart: "nil" for a missing record, "NIL" for a missing
    // handle.
    AssignText(label, labelHigh, "nil");
    return;
  }
  if (!handle) {
    AssignText(label, labelHigh, "NIL");
    return;
  }
  // Root and group fall back to a fixed word when their text is empty; series, sweeps and traces
  // show their label even if it is blank.
  auto setLabel = [&](const char* text, int high, const char* fallback) {
    if (Length_Strings(text, high) > 0)
      Assign_Strings(label, labelHigh, text, high);
    else
      AssignText(label, labelHigh, fallback);
  };
  switch (level) {
    case RootLevel_Pulsed:
      setLabel(handle->DataFileName, 255, "Root");
      break;
    case GroupLevel_Pulsed: {
      auto* g = static_cast<GroupRecord*>(record);
      setLabel(g->Label, 31, "Group");
      AssignText(number, numberHigh, std::to_string(g->GroupCount));
      break;
    }
    case SeriesLevel_Pulsed: {
      auto* s = static_cast<SeriesRecord*>(record);
      Assign_Strings(label, labelHigh, s->Label, 31);
      AssignText(number, numberHigh, std::to_string(s->SeriesCount));
      // The reference is recognised by address, so only the very node held in the handle counts,
      // not another series with equal contents.
      reference = record == handle->ReferenceSeries;
      break;
    }
    case SweepLevel_Pulsed: {
      auto* s = static_cast<SweepRecord*>(record);
      Assign_Strings(label, labelHigh, s->Label, 31);
      AssignText(number, numberHigh, std::to_string(s->SweepCount));
      break;
    }
    case TraceLevel_Pulsed: {
      auto* t = static_cast<TraceRecord*>(record);
      Assign_Strings(label, labelHigh, t->Label, 31);
      AssignText(number, numberHigh, std::to_string(t->TraceCount));
      break;
    }
    default:
      AssignText(label, labelHigh, "invalid");
  }
}

void AppendLabel_TreeTools(void* node, char* text, int high) {
  if (!node) {
    AppendText(text, high, "NIL");
    return;
  }
  int32_t level = GetLevel_Tree(node);
  if (level == 0) {
    AppendText(text, high, "root");
    return;
  }
  if (level < 0 || level > TraceLevel_Pulsed) {
    AppendText(text, high, "???");
    return;
  }
  // Indexed by level; slot 0 stays null because the climb stops before the root.
  void* chain[Levels_Pulsed] = {};
  for (void* n = node; n && GetLevel_Tree(n) >= 1; n = GetParent_Tree(n)) chain[GetLevel_Tree(n)] = n;
  // Joins the counts from the group down to the node's own level: trace 2 of sweep 4 in series 3
  // of group 1 gives "1_3_4_2", and that sweep alone gives "1_3_4".
  std::string s;
  if (chain[1]) s += std::to_string(static_cast<GroupRecord*>(chain[1])->GroupCount);
  if (level >= 2 && chain[2])
    s += "_" + std::to_string(static_cast<SeriesRecord*>(chain[2])->SeriesCount);
  if (level >= 3 && chain[3])
    s += "_" + std::to_string(static_cast<SweepRecord*>(chain[3])->SweepCount);
  if (level >= 4 && chain[4])
    s += "_" + std::to_string(static_cast<TraceRecord*>(chain[4])->TraceCount);
  AppendText(text, high, s);
}

// ---- marks and visibility ------------------------------------------------------------------

bool ShowChildren_TreeTools(TreeHandle& h, bool resetSelection) {
  bool show = true;
  // The walk is told that the target lies at CurrLevel, so the two must agree;
  // GetRelatives_TreeTools sets CurrLevel from the node it is given.
  bool r = DoInTargetAndChildren_Tree(h.SelectionTarget, &show, h.CurrLevel, TraceLevel_Pulsed,
                                      true, true, SetShow_7);
  return Finish_11(resetSelection, r);
}

bool HideChildren_TreeTools(TreeHandle& h, bool resetSelection) {
  bool show = false;
  bool r = DoInTargetAndChildren_Tree(h.SelectionTarget, &show, h.CurrLevel, TraceLevel_Pulsed,
                                      true, true, SetShow_7);
  return Finish_11(resetSelection, r);
}

bool ToggleShowAllChildren_TreeTools(TreeHandle& h, bool resetSelection) {
  // The target's own state decides for the whole subtree, so nodes below that were in a different
  // state end up the same as the target.
  if (GetShowChildren_Tree(h.SelectionTarget)) return HideChildren_TreeTools(h, resetSelection);
  return ShowChildren_TreeTools(h, resetSelection);
}

bool MarkAllChildren_TreeTools(TreeHandle&, void* node, bool resetSelection) {
  // The level is taken from the node itself, so this works for nodes other than the current
  // selection.
  return Finish_11(resetSelection, MarkSubtree_12(node, GetLevel_Tree(node), true));
}

bool UnmarkAllChildren_TreeTools(TreeHandle&, void* node, bool resetSelection) {
  return Finish_11(resetSelection, MarkSubtree_12(node, GetLevel_Tree(node), false));
}

bool SetMarkFromLast_TreeTools(TreeHandle& h, bool resetSelection, bool mark,
                               bool unmarkAllowed) {
  void* target = h.SelectionTarget;
  bool r = target != nullptr;
  // A request to unmark without permission changes nothing, yet still counts as success when there
  // is a target.
  if (target && (mark || unmarkAllowed)) {
    void* parent = GetParent_Tree(target);
    // Extends a mark backwards from the target to the nearest earlier sibling already in the
    // wanted state. With entry 2 marked and entry 6 as target, entries 5, 4 and 3 are marked and
    // then 6. If no earlier sibling has that state, the run reaches entry 1.
    for (int32_t i = GetEntry_Tree(target) - 1; parent && i >= 1; --i) {
      void* sibling = Get_Tree(parent, i);
      if (GetMark_Tree(sibling) == mark) break;
      // The call stands before r in the condition, so a failure on one sibling does not keep the
      // remaining ones from being handled.
      r = MarkSubtree_12(sibling, GetLevel_Tree(sibling), mark) && r;
    }
    r = MarkSubtree_12(target, GetLevel_Tree(target), mark) && r;
  }
  return Finish_11(resetSelection, r);
}

bool TargetHasMarks_TreeTools(TreeHandle& h) {
  // The visitor stops the walk at the first marked node, so an incomplete walk, negated, means
  // that a mark was found.
  return !DoInTargetAndChildren_Tree(h.SelectionTarget, nullptr, h.CurrLevel, TraceLevel_Pulsed,
                                     true, true, NotMarked_8);
}

bool AllMarkedTargetsAreInTempfile_TreeTools(TreeHandle& h) {
  // One marked trace with InTempFile set is enough to end the walk and give true; marks on groups,
  // series and sweeps are ignored.
  return !DoInTargetAndChildren_Tree(h.SelectionTarget, nullptr, h.CurrLevel, TraceLevel_Pulsed,
                                     true, true, NotMarkedInTemp_9);
}

bool AllTargetsAreInTempfile_TreeTools(TreeHandle& h) {
  // Marks play no part here: the first trace with InTempFile set ends the walk and gives true.
  return !DoInTargetAndChildren_Tree(h.SelectionTarget, nullptr, h.CurrLevel, TraceLevel_Pulsed,
                                     true, true, NotInTemp_10);
}
