#include "FileMerge.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "AmplTreeFile.h"
#include "AmplifierLink.h"
#include "AnalysisRecords.h"
#include "Convert8to9.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileExtension.h"
#include "FileIO.h"
#include "FileSetLink.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Mouse.h"
#include "OnlineFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "SolutionTreeLink.h"
#include "StateRecord.h"
#include "StimAgreement.h"
#include "StimFile.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

std::string Base(const std::string& path) {
  std::string p = path;
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p;
}

bool Exists(const std::string& path) {
  int32_t n = 0;
  return Lookup_IOFiles(std::string_view(path), n);
}

// What stands under `path`, links not followed, where it is a plain file: its volume, number,
// size and last change.
bool LookAt(const std::string& path, qm::platform::PathInfo& info) {
  return qm::platform::StatPath(qm::OsPathOf(path), info, false) && info.isRegular &&
         !info.isLink;
}

std::string ErrorText() { return std::string(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree)); }

// The merged file: its handle, header, and where each tree lies.
struct Merged {
  std::string base;
  FileHandle file;
  DataFileHeader header{};
  bool bundle = false;
  bool convert = false;
  // The data file and the separate files read as the merged set's parts, as they stood: the
  // files that go when the merged set is deleted.
  qm::OtherSetFile data;
  std::vector<qm::OtherSetFile> read;

  // Reads a separate file of the set through `load`, and knows it as read where it stood the
  // same before and after.
  template <typename Load>
  auto Reading(const std::string& path, Load load) {
    qm::platform::PathInfo before, after;
    const bool looked = LookAt(path, before);
    const auto result = load();
    if (looked && LookAt(path, after) && after.device == before.device &&
        after.inode == before.inode && after.size == before.size &&
        after.modified == before.modified)
      read.push_back({path, before.device, before.inode});
    return result;
  }

  // The bundle holds the item when its item count is above `item` (the method list: 9 or more).
  bool InBundle(int32_t item) const { return bundle && header.Items > item; }
  // The merged file brings this tree: a non-empty bundle item, or the separate file.
  bool Has(int32_t item, const char* extension) const {
    return InBundle(item) ? header.BundleItems[item].Length > 0 : Exists(base + extension);
  }
};

// The temporary trees of one merge, each in its own heap.
struct MergeTrees {
  TreePtr data = nullptr, stim = nullptr, online = nullptr, ampl = nullptr, sol = nullptr,
          marker = nullptr;
  void *dataRoot = nullptr, *stimRoot = nullptr, *onlineRoot = nullptr, *amplRoot = nullptr,
       *solRoot = nullptr, *markerRoot = nullptr;
  ~MergeTrees() {
    for (TreePtr* t : {&data, &stim, &online, &ampl, &sol, &marker}) {
      Reset_TreeFiles(*t);
      if (*t) Shutdown_Tree(*t);
    }
  }
};

// Reads one tree of the merged file, from the bundle item or from its separate file.
bool ReadTree(Merged& m, int32_t item, const char* extension, const char* name,
              TreePtr tree, void*& root) {
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  int32_t code;
  if (m.InBundle(item)) {
    FileHandle file = m.file;
    code = LoadFromBundle_TreeFiles(file, m.header.BundleItems[item].Start, tree, levels, sizes,
                                    MaxLevels_Tree, root);
  } else {
    const std::string path = m.base + extension;
    code = m.Reading(path, [&] {
      return Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels, sizes,
                            MaxLevels_Tree, root);
    });
  }
  Reset_TreeFiles(tree);
  if (code != 0 || !root) {
    AlertOK_FileIO((std::string("Error reading ") + name + ": " + ErrorText()).c_str(), false);
    root = nullptr;
    return false;
  }
  return true;
}

bool Defined(TreePtr tree, const char* what) {
  if (tree) return true;
  AlertOK_FileIO((std::string("Error defining ") + what + " Tree. ").c_str(), false);
  return false;
}

void ReportSwapped(uint8_t result, const char* extension) {
  if (result == 2) WriteLine_TermIO(std::string(" \"") + extension + "\"-file swapped. ");
}

int32_t LargestAmplKey(void* root) {
  int32_t key = 0;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s)
      key = std::max(key, static_cast<SeriesRecord*>(Get_Tree(group, s))->AmplStateRef);
  }
  return key;
}

// Shifts the merged references and copies every trace's samples behind the open file's data.
// Each trace's Y range is found while its samples pass, so the ranges after the merge need
// no second read of the merged samples.
bool FixupPulsedTree_3(void* root, int32_t stimCount, int32_t keyBase, Merged& m,
                       TreeHandle& t) {
  int64_t position = t.WritePosition;
  const bool bigEndian = !IsLittleEndian();
  std::vector<TraceRecord*> run;
  // Copies the gathered run; each of its traces now starts where its samples were written.
  const auto copyRun = [&]() {
    if (run.empty()) return true;
    const int64_t first = position;
    int64_t start = position;
    if (!CopyTraceRun_DataFile(run, bigEndian, position, m.file, t.DataFile, true)) position = -1;
    // Offsets in the tree are 32-bit: a merge never grows the file past them.
    if (position < 0 || position > INT32_MAX) {
      AlertOK_FileIO("Compacting Data File failed.", false);
      return false;
    }
    for (TraceRecord* trace : run) {
      trace->Data = int32_t(start);
      trace->InTempFile = false;
      start += int64_t(trace->DataPoints) * BytesPerPoint_DataFile(trace->DataFormat);
    }
    run.clear();
    // The copied samples start on their way to the disk while the copy goes on, so that the
    // sync that ends the merge has little left.
    qm::platform::StartWriteBack(t.DataFile.FileRef, first, position - first);
    return true;
  };
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      series->AmplStateRef += keyBase;
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        sweep->StimCount += stimCount;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          if (!JoinsTraceRun_DataFile(run, *trace, bigEndian) && !copyRun()) return false;
          if (trace->DataPoints > 0) {
            run.push_back(trace);
            // One that cannot be part of a run (interleaved, in the other byte order) goes alone.
            if (!JoinsTraceRun_DataFile({}, *trace, bigEndian) && !copyRun()) return false;
            continue;
          }
          // Without samples a trace starts where the next samples will.
          trace->Data = int32_t(position);
          trace->InTempFile = false;
        }
      }
      SetWaitOrWatchCursor_Mouse();
    }
  }
  if (!copyRun()) return false;
  t.WritePosition = int32_t(position);
  return true;
}

bool CopyChildren(TreePtr target, void* targetRoot, void* sourceRoot, const std::string& name) {
  const int32_t count = Entries_Tree(targetRoot);
  for (int32_t i = 1; i <= Entries_Tree(sourceRoot); ++i) {
    if (!target || !targetRoot || !Copy_Tree(target, Get_Tree(sourceRoot, i), targetRoot, count + i)) {
      AlertOK_FileIO(("Error Merging File \"" + name + "\": " + ErrorText()).c_str(), true);
      return false;
    }
  }
  return true;
}

// The merged solutions whose numbers the open set gives to other solutions: each gets a number
// free in both sets (and above the solution base's, which a later series may copy in under its
// own number), or the number of the open set's solution that is alike, and the merged records
// that name a solution by number are pointed to it. A merged solution that the open set holds
// alike is not copied a second time. The open set's solutions and traces stay as they are.
struct SolutionRenumbering {
  std::map<int32_t, int32_t> to;     // merged number -> number in the merged set
  std::vector<void*> alike;          // merged solutions the open set holds already
  std::vector<std::string> told;     // one notice per renumbered solution
};

SolutionRenumbering PlanSolutions(void* openRoot, void* mergedRoot, const std::string& name) {
  SolutionRenumbering r;
  if (!openRoot || !mergedRoot) return r;
  const qm::SolutionTreeLink& link = qm::SolutionTrees;
  int32_t largest = std::max(link.largestBaseIndex(), 0);
  for (void* root : {openRoot, mergedRoot})
    for (int32_t i = 1; i <= Entries_Tree(root); ++i)
      largest = std::max(largest, link.index(Get_Tree(root, i)));
  std::vector<int32_t> seen;
  for (int32_t i = 1; i <= Entries_Tree(mergedRoot); ++i) {
    void* merged = Get_Tree(mergedRoot, i);
    const int32_t number = link.index(merged);
    // Lookups take the first solution of a number: a later one of the same number in the merged
    // set was never what its traces showed, and goes along as it is.
    if (std::find(seen.begin(), seen.end(), number) != seen.end()) continue;
    seen.push_back(number);
    void* open = nullptr;
    for (int32_t k = 1; k <= Entries_Tree(openRoot) && !open; ++k)
      if (link.index(Get_Tree(openRoot, k)) == number) open = Get_Tree(openRoot, k);
    if (!open) continue;
    if (link.same(open, merged)) {
      r.alike.push_back(merged);
      continue;
    }
    // The open set may hold it alike under another number (merged in before, say): that one
    // serves. Otherwise it gets a number of its own.
    int32_t to = 0;
    for (int32_t k = 1; k <= Entries_Tree(openRoot) && to == 0; ++k)
      if (link.same(Get_Tree(openRoot, k), merged)) to = link.index(Get_Tree(openRoot, k));
    if (to > 0) {
      r.alike.push_back(merged);
    } else {
      to = largest < INT32_MAX ? ++largest : 0;
      if (to <= 0) continue;
      link.setIndex(merged, to);
    }
    r.to[number] = to;
    r.told.push_back("Merged solution " + std::to_string(number) + " \"" + link.name(merged) +
                     "\" of \"" + name + "\" is solution " + std::to_string(to) +
                     " in this data file (its solution " + std::to_string(number) + " is \"" +
                     link.name(open) + "\"): the merged series refer to solution " +
                     std::to_string(to) + ".");
  }
  return r;
}

// Points the merged records that name solutions by number (traces; sweeps and amplifier states
// of files written before the traces held them) to their numbers in the merged set.
void RenumberSolutions(const SolutionRenumbering& r, void* dataRoot, void* amplRoot) {
  if (r.to.empty()) return;
  const auto renumber = [&r](int32_t& number) {
    if (const auto found = r.to.find(number); found != r.to.end()) number = found->second;
  };
  for (int32_t g = 1; g <= Entries_Tree(dataRoot); ++g) {
    void* group = Get_Tree(dataRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        renumber(sweep->OldIntSol);
        renumber(sweep->OldExtSol);
        for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, k));
          renumber(trace->InternalSolution);
          renumber(trace->ExternalSolution);
        }
      }
    }
  }
  for (int32_t i = 1; amplRoot && i <= Entries_Tree(amplRoot); ++i) {
    void* series = Get_Tree(amplRoot, i);
    for (int32_t k = 1; k <= Entries_Tree(series); ++k) {
      auto* state = static_cast<AmplStateRecord*>(Get_Tree(series, k));
      if (state->AmplChar != 2) continue;
      renumber(state->Value1);
      renumber(state->Value2);
    }
  }
}

// Copies the merged solutions behind the open set's, but those it holds alike already.
bool CopySolutions(TreeHandle& t, void* mergedRoot, const SolutionRenumbering& r,
                   const std::string& name) {
  int32_t at = Entries_Tree(t.SolRoot);
  for (int32_t i = 1; i <= Entries_Tree(mergedRoot); ++i) {
    void* solution = Get_Tree(mergedRoot, i);
    if (std::find(r.alike.begin(), r.alike.end(), solution) != r.alike.end()) continue;
    if (!t.SolTree || !t.SolRoot || !Copy_Tree(t.SolTree, solution, t.SolRoot, ++at)) {
      AlertOK_FileIO(("Error Merging File \"" + name + "\": " + ErrorText()).c_str(), true);
      return false;
    }
  }
  return true;
}

// Each merged marker goes before the first open marker that is later, so the markers stay in
// time order however the two files' times interleave.
bool CopyMarkers(TreePtr target, void* targetRoot, void* sourceRoot, const std::string& name) {
  for (int32_t i = 1; i <= Entries_Tree(sourceRoot); ++i) {
    void* marker = Get_Tree(sourceRoot, i);
    const double time = static_cast<MarkerRecord*>(marker)->Time;
    int32_t position = Entries_Tree(targetRoot) + 1;
    for (int32_t k = 1; k <= Entries_Tree(targetRoot); ++k)
      if (static_cast<MarkerRecord*>(Get_Tree(targetRoot, k))->Time > time) {
        position = k;
        break;
      }
    if (!target || !targetRoot || !Copy_Tree(target, marker, targetRoot, position)) {
      AlertOK_FileIO(("Error Merging File \"" + name + "\": " + ErrorText()).c_str(), true);
      return false;
    }
  }
  return true;
}

// Reads the merged file's trees into heaps of their own and checks that they agree, before the
// open set is touched: a file that cannot be merged is refused with the open set as it was.
bool ReadMergedTrees_18(Merged& m, MergeTrees& mt) {
  // 1. data and stimulus trees
  if (m.convert) {
    const std::string pgf = m.base + ".pgf", pul = m.base + ".pul";
    const bool converted = m.Reading(pgf, [&] {
      return m.Reading(pul, [&] {
        return PulAndPgf_Convert8to9(pgf.c_str(), pul.c_str(), mt.stim, mt.stimRoot, mt.data,
                                     mt.dataRoot, false);
      });
    });
    if (!converted) return false;
  } else {
    mt.data = Define_Tree("PulMergeBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                          FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    if (!Defined(mt.data, "Pulsed")) return false;
    if (!ReadTree(m, 1, ".pul", "Pulsed Tree", mt.data, mt.dataRoot)) return false;
    ReportSwapped(LoadResult_PulsedFile, ".pul");
    mt.stim = Define_Tree("StimMergeBuf.OR", 4, RamSizes_Stim, FileSizes_StimFile,
                          FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    if (!Defined(mt.stim, "Stim")) return false;
    if (!ReadTree(m, 2, ".pgf", "Stim Tree", mt.stim, mt.stimRoot)) return false;
    ReportSwapped(LoadResult_StimFile, ".pgf");
  }
  // Sweeps name their stimulation by its place: merged beside too few stimulations, they would
  // take the open file's or its next series' stimulations for their own.
  if (const int32_t named = qm::StimulationsNamed(mt.dataRoot),
      held = Entries_Tree(mt.stimRoot);
      named > held) {
    const size_t slash = m.base.rfind('/');
    const std::string name = m.base.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string tree = m.InBundle(2) ? name + ".dat (.pgf)" : name + ".pgf";
    AlertOK_FileIO(("Cannot merge \"" + name + ".dat\": its stimulus tree \"" + tree +
                    "\" is not the one its sweeps were stored with: they name " +
                    std::to_string(named) + " stimulus records, it holds " +
                    std::to_string(held) + ".")
                       .c_str(),
                   false);
    return false;
  }
  // 2. - 5. the optional trees
  if (m.Has(9, ".onl")) {
    mt.online = Define_Tree("OnlineMergeBuf.OR", 3, RamSizes_OnlineTree, FileSizes_OnlineFile,
                            FileToRam_OnlineFile, RamToFile_OnlineFile, RecordInit_OnlineFile);
    if (!Defined(mt.online, "Analysis-Plot")) return false;
    if (!ReadTree(m, 9, ".onl", "Analysis-Plot Tree", mt.online, mt.onlineRoot)) return false;
  }
  if (m.Has(3, ".amp")) {
    mt.ampl = Define_Tree("AmplMergeBuf.OR", 3, RamSizes_AmplTree, FileSizes_AmplTreeFile,
                          FileToRam_AmplTreeFile, RamToFile_AmplTreeFile, RecordInit_AmplTreeFile);
    if (!Defined(mt.ampl, "Ampl")) return false;
    if (!ReadTree(m, 3, ".amp", "Amplifier Tree", mt.ampl, mt.amplRoot)) return false;
  }
  if (m.Has(4, ".sol")) {
    static const char kHeap[] = "SolMergeBuf.OR";
    if (!qm::SolutionTrees.define(mt.sol, kHeap, int(sizeof kHeap) - 1)) mt.sol = nullptr;
    if (!Defined(mt.sol, "Sol")) return false;
    if (!ReadTree(m, 4, ".sol", "Solution Tree", mt.sol, mt.solRoot)) return false;
  }
  mt.marker = Define_Tree("MarkerMergeBuf.OR", 2, RamSizes_MarkerBase, FileSizes_MarkerFile,
                         FileToRam_MarkerFile, RamToFile_MarkerFile, RecordInit_MarkerFile);
  if (!Defined(mt.marker, "Marker")) return false;
  if (m.InBundle(7) ? m.header.BundleItems[7].Length > 0 : Exists(m.base + ".mrk")) {
    if (!ReadTree(m, 7, ".mrk", "Marker Tree", mt.marker, mt.markerRoot)) return false;
    if (Entries_Tree(mt.markerRoot) > 0) ReportSwapped(LoadResult_MarkerFile, ".mrk");
  }
  return true;
}

bool MergeTreeFiles_19(Merged& m, MergeTrees& mt, TreeHandle& t, bool& withMethods,
                       std::vector<std::string>& told) {
  const std::string dat = m.base + ".dat";
  // 6. the counts of the open file
  const int32_t groupsBefore = Entries_Tree(t.DataRoot);
  const int32_t stimCount = Entries_Tree(t.StimRoot);
  const int32_t keyBase = mt.amplRoot ? LargestAmplKey(t.DataRoot) : 0;
  // Solutions whose numbers clash get numbers of their own, before any record is copied.
  const size_t slash = m.base.rfind('/');
  const SolutionRenumbering solutions =
      PlanSolutions(t.SolRoot, mt.solRoot, dat.substr(slash == std::string::npos ? 0 : slash + 1));
  RenumberSolutions(solutions, mt.dataRoot, mt.amplRoot);
  told = solutions.told;
  // 7. references and samples
  if (!FixupPulsedTree_3(mt.dataRoot, stimCount, keyBase, m, t)) return false;
  // 8. amplifier-state keys
  for (int32_t i = 1; mt.amplRoot && i <= Entries_Tree(mt.amplRoot); ++i)
    static_cast<AmplSeriesRecord*>(Get_Tree(mt.amplRoot, i))->Key += keyBase;
  // 9. the trees
  const std::string name = dat;
  if (!CopyChildren(t.DataTree, t.DataRoot, mt.dataRoot, name)) return false;
  if (!CopyChildren(t.StimTree, t.StimRoot, mt.stimRoot, name)) return false;
  if (mt.onlineRoot && t.OnlinePlotTree &&
      !CopyChildren(t.OnlinePlotTree, t.OnlinePlotRoot, mt.onlineRoot, name))
    return false;
  if (mt.amplRoot && t.AmplTree && !CopyChildren(t.AmplTree, t.AmplRoot, mt.amplRoot, name))
    return false;
  if (mt.solRoot && !CopySolutions(t, mt.solRoot, solutions, name)) return false;
  if (mt.markerRoot && !CopyMarkers(t.MarkerTree, t.MarkerRoot, mt.markerRoot, name)) return false;
  // 10. methods: the merged series refer to their own methods, appended behind the open ones.
  // The trees are in now: a method list that cannot be read leaves the series whose method it
  // does not give without one, and the merge stands.
  withMethods = true;
  if (t.MethodList) {
    const int32_t before = qm::FileSet.methodEntries(t.MethodList);
    char message[256] = {};
    const auto load = [&] {
      return qm::FileSet.loadMethods(t.MethodList, dat.c_str(), m.file, m.header, m.InBundle(8),
                                     message);
    };
    if (!(m.InBundle(8) ? load() : m.Reading(m.base + MethodExt_FileExtension, load))) {
      withMethods = false;
      const size_t slash = m.base.rfind('/');
      const std::string name = m.base.substr(slash == std::string::npos ? 0 : slash + 1);
      const std::string shown = name + (m.InBundle(8) ? ".dat (.mth)" : ".mth");
      AlertOK_FileIO(("File merged without its method list \"" + shown + "\": " +
                      std::string(message, strnlen(message, sizeof message)))
                         .c_str(),
                     false);
    }
    const int32_t added = qm::FileSet.methodEntries(t.MethodList) - before;
    for (int32_t g = groupsBefore + 1; g <= Entries_Tree(t.DataRoot); ++g) {
      void* group = Get_Tree(t.DataRoot, g);
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
        if (series->MethodIndex > 0)
          series->MethodIndex = series->MethodIndex <= added ? series->MethodIndex + before : 0;
      }
    }
  }
  return true;
}

// Closes the open set after a merge that failed while it was being changed, and says so. The
// user did not close it: Store stays as it was, so that a series whose sweeps are to be stored
// is refused for want of a data file rather than run into nothing.
void CloseAfterFailedMerge() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return;
  const std::string path(t->DataFilePath, strnlen(t->DataFilePath, sizeof t->DataFilePath));
  const bool store = State_StimBase.StoreData;
  CloseFiles_FileIO(false);
  State_StimBase.StoreData = store;
  WriteAlertLine_TermIO("The data file \"" + path.substr(path.rfind('/') + 1) +
                        "\" is closed: the failed merge left it as it was before. Open it "
                        "again to go on.");
}

// A merge that fails after the compaction leaves the compacted set on the disk, which lists
// the same sweeps with the same samples as before: the merged samples already appended to it
// are cut off, and the set is closed without storing the trees that were changed in memory.
void PutBack(int32_t compactedEnd) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (t && t->DataFile.IsOpen && !SetLength_IOBytes(t->DataFile, compactedEnd))
    IOError_Alert("Error truncating file");
  CloseAfterFailedMerge();
}

// Whether another program holds the file open for writing (its writer's lock).
bool WrittenElsewhere(const std::string& path) {
  FileHandle probe;
  if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, probe)) return false;
  const bool held = qm::platform::LockFile(probe.FileRef) == 1;
  Close_IOBytes(probe);
  return held;
}

// Yes to the question: the merged set goes whole, as a set that is deleted goes: its data file
// and the files the merge read as its parts, each while it is still the file read, never a file
// that is not its own; then its name is free for a new set.
void DeleteMergedSet(const Merged& m, const std::string& shortName) {
  if (m.data.path.empty()) {
    WriteAlertLine_TermIO("Merged data file not deleted: \"" + shortName +
                          "\" could not be looked at when it was merged.");
    return;
  }
  if (WrittenElsewhere(m.data.path)) {
    WriteAlertLine_TermIO("Merged data file not deleted: \"" + shortName +
                          "\" is in use by another program.");
    return;
  }
  std::vector<std::string> left;
  const std::vector<std::string> bundled =
      m.bundle ? qm::BundledExtensions_FileIO(m.header) : std::vector<std::string>{};
  switch (qm::RemoveOtherSet_FileIO(m.base, m.bundle, bundled, m.data, m.read, left)) {
    case qm::OtherSetRemoval::Removed: break;
    case qm::OtherSetRemoval::NotItsOwn:
      WriteAlertLine_TermIO("Merged data file not deleted: the file now under the name \"" +
                            shortName + "\" is not the one merged.");
      return;
    case qm::OtherSetRemoval::NotRemoved:
      IOError_Alert("Merged data file not deleted");
      return;
  }
  std::string names;
  for (const std::string& name : left) names += (names.empty() ? "\"" : ", \"") + name + "\"";
  if (!names.empty())
    WriteAlertLine_TermIO("Not deleted with \"" + shortName + "\": " + names +
                          ", not the file(s) merged as its parts.");
  // Its notebook is no part a merge takes: its notes are not in the set merged into.
  const std::string notes = m.base + NotebookExt_FileExtension;
  if (qm::platform::PathInfo info; LookAt(notes, info))
    WriteAlertLine_TermIO("\"" + notes.substr(notes.rfind('/') + 1) +
                          "\" is kept: a merge does not take a notebook's notes.");
}

}  // namespace

qm::MergeResult Merge_FileMerge(const char* fileName) {
  qm::FinishAppendSyncs_FileIO();
  TreeHandle* tp = State_StimBase.CurrTree;
  if (!fileName || !tp || !tp->DataFile.IsOpen || !tp->Writable) {
    WriteAlertLine_TermIO("Cannot merge: no data file is open for modification. ");
    return qm::kMergeFailed;
  }
  TreeHandle& t = *tp;
  Merged m;
  m.base = Base(fileName);
  const std::string dat = m.base + ".dat";
  // The open set chosen again, under any path: the merge would copy it into itself, and the
  // question that follows would delete the open file's samples.
  auto real = [](const std::string& path, std::string& out) {
    const std::string resolved = qm::ResolvePath(path.c_str(), int(path.size()) - 1);
    return qm::platform::RealPath(qm::ToOSPath(resolved), out);
  };
  std::string chosenReal, openReal;
  if (real(dat, chosenReal) &&
      real(std::string(t.DataFilePath, strnlen(t.DataFilePath, sizeof t.DataFilePath)), openReal) &&
      chosenReal == openReal) {
    AlertOK_FileIO("Cannot merge: \r   it is the open data file itself !", true);
    return qm::kMergeFailed;
  }
  // 1. - 2.
  if (!Open_IOBytes(std::string_view(dat), nullptr,
                    FileOpenMode(ReadMode_IOBase | SharedMode_IOBase), m.file)) {
    IOError_Alert("File not opened");
    return qm::kMergeFailed;
  }
  auto closeMerged = [&]() {
    if (m.file.IsOpen) Close_IOBytes(m.file);
  };
  // The data file merged is the one opened here, whatever takes its name later.
  if (qm::platform::PathInfo opened; qm::platform::StatFile(m.file.FileRef, opened))
    m.data = {dat, opened.device, opened.inode};
  if (!ReadHeader_DataFile(m.header, m.file, false, true)) {
    closeMerged();
    return qm::kMergeFailed;
  }
  m.bundle = GetFileKind_DataFile(m.header.Signature) == 3;
  // A set another program still records into is merged as its files stand now: what that
  // program stores later is not in the merge, and the merge says so.
  const bool recordedElsewhere = WrittenElsewhere(dat);
  // 3. the amplifier records must match this system's
  if (m.Has(3, ".amp") != qm::AmplifierData.useStateTree()) {
    AlertOK_FileIO("Cannot merge: \r   it does NOT contain the required amplifier records !", true);
    closeMerged();
    return qm::kMergeFailed;
  }
  // 4.
  if (!m.bundle) {
    bool oldFormat = false;
    if (!CheckTreeVersions_FileIO(dat.c_str(), oldFormat, false)) {
      closeMerged();
      return qm::kMergeFailed;
    }
    m.convert = oldFormat;
  }
  // The merged file's trees are read and checked while the open set is still as it was.
  MergeTrees mt;
  if (!ReadMergedTrees_18(m, mt)) {
    closeMerged();
    return qm::kMergeFailed;
  }
  // 5. - 6. The open file is compacted into a copy that takes its place together with the
  // data tree listing the new places, so that whenever the program stops the files on the disk
  // list each sweep where its samples are (an unfinished switch is completed at the next
  // opening). A bundle's trees first go to files of their own: the copy holds samples only.
  if (t.FileKind == 3 && !DoStoreTreeFiles_73(false)) {
    closeMerged();
    return qm::kMergeFailed;
  }
  if (!Rebuild_47()) {
    closeMerged();
    CloseAfterFailedMerge();
    return qm::kMergeFailed;
  }
  // The merged samples go behind the compacted ones, where no tree on the disk looks.
  const int32_t compactedEnd = t.WritePosition;
  bool withMethods = true;
  std::vector<std::string> told;
  int32_t mergedSweeps = 0;
  for (int32_t g = 1; g <= Entries_Tree(mt.dataRoot); ++g)
    for (int32_t s = 1; s <= Entries_Tree(Get_Tree(mt.dataRoot, g)); ++s)
      mergedSweeps += Entries_Tree(Get_Tree(Get_Tree(mt.dataRoot, g), s));
  const bool merged = MergeTreeFiles_19(m, mt, t, withMethods, told);
  const qm::MergeResult done = withMethods ? qm::kMerged : qm::kMergedWithoutMethods;
  // The merged traces were placed behind the samples and their records copied in.
  qm::DataFileChanged();
  if (!merged) {
    closeMerged();
    FixTraceSolutions_FileIO();
    PutBack(compactedEnd);
    return qm::kMergeFailed;
  }
  FixTraceSolutions_FileIO();
  // The merged groups are in the set from here on: what follows (the store, the question
  // whether to delete the merged file) no longer undoes the merge.
  qm::RecordWorkDone();
  // 7.
  closeMerged();
  ComputeYrange_FileIO();
  WriteString_TermIO("File merged: \"");
  WriteFileName_FileIO(dat.c_str());
  WriteLine_TermIO("\". ");
  for (const std::string& line : told) qm::WriteNoticeLine(line);
  if (recordedElsewhere) {
    const size_t at = m.base.rfind('/');
    qm::WriteLeftOutLine("\"" + dat.substr(at == std::string::npos ? 0 : at + 1) +
                         "\" is open for recording in another program: the " +
                         std::to_string(mergedSweeps) + (mergedSweeps == 1 ? " sweep" : " sweeps") +
                         " it had stored are merged, not those it stores from now on.");
  }
  // The store syncs the merged samples before the trees that list them are put in place.
  if (!DoStoreTreeFiles_73(false)) {
    AlertOK_FileIO("The merged trees could not be stored.", true);
    return done;
  }
  qm::AnnounceDataFile({qm::DataFileNews::Updated});
  // 9. Without alerts nobody can agree, and the merged file is kept.
  const size_t slash = m.base.rfind('/');
  const std::string shortName = dat.substr(slash == std::string::npos ? 0 : slash + 1);
  if (State_StimBase.ShowAlerts &&
      Choice_Alert("Delete merged data file \"" + shortName + "\" ?", "No", "Yes", "", 0) == 2)
    DeleteMergedSet(m, shortName);
  return done;
}
