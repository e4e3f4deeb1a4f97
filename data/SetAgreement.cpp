#include "SetAgreement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DataFile.h"
#include "DataTreeRecords.h"
#include "FileIO.h"
#include "IOFiles.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "StimAgreement.h"
#include "TraceExtensions.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

// Traces longer than this are not read for the check (a gap-free sweep may hold gigabytes).
constexpr int64_t kCheckedBytes = int64_t(16) << 20;

std::vector<void*> Children(void* node) {
  std::vector<void*> out;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) out.push_back(Get_Tree(node, i));
  return out;
}

void SeriesOf(void* node, std::vector<void*>& out) {
  if (node == nullptr) return;
  const int32_t level = GetLevel_Tree(node);
  if (level == SeriesLevel_Pulsed) {
    out.push_back(node);
  } else if (level < SeriesLevel_Pulsed) {
    for (void* child : Children(node)) SeriesOf(child, out);
  }
}

// A recorded AD trace whose record keeps the range of its stored samples, as one block.
bool Checkable(const TraceRecord& t) {
  return t.ValidYrange && std::isfinite(t.YMin) && std::isfinite(t.YMax) && t.YMin < t.YMax &&
         t.SourceKind == 1 && (t.DataKind & (1u << 2)) == 0 && t.DataPoints >= 2 &&
         t.DataFormat <= 3 && !t.InTempFile && !IsInterleaved_DataFile(t) &&
         std::isfinite(t.DataFactor) && t.DataFactor != 0 && std::isfinite(t.RawOffset) &&
         !qm::TraceExtensions.isLockInTrace(t) && !qm::TraceExtensions.isChirpTrace(t) &&
         !qm::TraceExtensions.isImagingTrace(t);
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The stored bytes of a trace lying whole, as one block, in [start, end); FALSE when it does
// not, is too long to be read here, or cannot be read.
bool StoredBytes(FileHandle& file, int64_t start, int64_t end, const TraceRecord& trace,
                 std::vector<uint8_t>& bytes) {
  if (trace.DataPoints <= 0 || trace.DataFormat > 3 || trace.InTempFile ||
      IsInterleaved_DataFile(trace))
    return false;
  const int64_t length = int64_t(trace.DataPoints) * BytesPerPoint_DataFile(trace.DataFormat);
  if (trace.Data < start || trace.Data + length > end || length > kCheckedBytes) return false;
  bytes.assign(size_t(length), 0);
  int32_t n = int32_t(length);
  return SetPosition_IOBytes(file, 0, trace.Data) && Read_IOBytes(file, n, bytes.data()) &&
         n == int32_t(length);
}

// What the samples of the trace in the file say against its record; empty when nothing.
std::string TraceAgainstSamples(FileHandle& file, int64_t start, int64_t end,
                                const TraceRecord& trace) {
  std::vector<uint8_t> samples;
  if (!Checkable(trace) || !StoredBytes(file, start, end, trace, samples)) return {};
  const int32_t bpp = BytesPerPoint_DataFile(trace.DataFormat);
  if (SwapTrace_DataFile(trace))
    for (int64_t i = 0; i < trace.DataPoints; ++i)
      std::reverse(samples.data() + i * bpp, samples.data() + (i + 1) * bpp);
  TraceRecord found = trace;
  found.ValidYrange = false;
  found.WorkFactor = 0;  // the stored factor, as the recording scaled them
  qm::YrangeScan scan(found);
  if (!scan.AddStored(samples.data(), trace.DataPoints)) return {};
  scan.Finish(found);
  const std::string listed = "its trace " + std::to_string(trace.TraceNumber) + " lists values from " +
                             Number(trace.YMin) + " to " + Number(trace.YMax);
  // A range taken from the samples before they were stored may span less than the steps
  // of the stored ones: it tells nothing against them.
  const double step = trace.DataFormat <= 1 ? 4 * std::fabs(trace.DataFactor) : 0.0;
  if (trace.YMax - trace.YMin <= step) return {};
  if (!found.ValidYrange) return listed + ", the data file holds one value there";
  const double allowed = std::max(step, (trace.YMax - trace.YMin) / 20);
  if (std::fabs(found.YMin - trace.YMin) <= allowed && std::fabs(found.YMax - trace.YMax) <= allowed)
    return {};
  return listed + ", the data file holds from " + Number(found.YMin) + " to " +
         Number(found.YMax) + " there";
}

bool Exists(const std::string& path, int32_t* length = nullptr) {
  int32_t n = 0;
  const bool there = Lookup_IOFiles(path.c_str(), int(path.size()) - 1, n);
  if (length != nullptr) *length = n;
  return there;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A data tree read from a file or a bundle item, for the comparison only.
struct ReadTree {
  TreePtr tree = nullptr;
  void* root = nullptr;
  ~ReadTree() {
    if (tree != nullptr) {
      Reset_TreeFiles(tree);
      Shutdown_Tree(tree);
    }
  }
  const char* heap;
  explicit ReadTree(const char* heapName) : heap(heapName) {}
  bool Define() {
    tree = Define_Tree(heap, int(std::strlen(heap)) - 1, Levels_Pulsed, RamSizes_Pulsed,
                       Levels_Pulsed, FileSizes_PulsedFile, Levels_Pulsed, FileToRam_PulsedFile,
                       RamToFile_PulsedFile, RecordInit_PulsedFile);
    return tree != nullptr;
  }
  // FALSE with `unread` when the file's bytes could not be read, else when they are no tree.
  bool Load(const std::string& path, bool& unread) {
    int32_t length = 0;
    unread = !Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length);
    if (unread || length <= 0) return false;  // an empty file holds no tree
    unread = true;
    std::vector<uint8_t> bytes(size_t(length), 0);
    int32_t n = length;
    if (!LoadFile_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, n, bytes.data()) ||
        n != length)
      return false;
    unread = false;
    int32_t levels = 0, sizes[MaxLevels_Tree] = {};
    if (!Define() || LoadFromBytes_TreeFiles(bytes.data(), length, tree, levels, sizes,
                                             MaxLevels_Tree, root) != 0) {
      root = nullptr;
      return false;
    }
    return root != nullptr;
  }
  bool LoadItem(FileHandle& file, int32_t start) {
    int32_t levels = 0, sizes[MaxLevels_Tree] = {};
    if (!Define() ||
        LoadFromBundle_TreeFiles(file, start, tree, levels, sizes, MaxLevels_Tree, root) != 0) {
      root = nullptr;
      return false;
    }
    return root != nullptr;
  }
};

std::vector<SweepRecord*> SweepsOf(void* root) {
  std::vector<SweepRecord*> out;
  for (void* g : Children(root))
    for (void* s : Children(g))
      for (void* w : Children(s)) out.push_back(static_cast<SweepRecord*>(w));
  return out;
}

// Where the set's own data tree is read: its file, or its bundle's item. `has`: the set has one;
// FALSE when its bytes could not be read.
bool ReadOwnTree(const std::string& base, ReadTree& own, bool& has) {
  has = false;
  const std::string pul = base + ".pul";
  if (Exists(pul)) {
    has = true;
    bool unread = false;
    return own.Load(pul, unread) || !unread;
  }
  const std::string dat = base + ".dat";
  FileHandle file;
  // No data file at all (a copy waits to take its name): the set has no data tree of its own.
  if (!Open_IOBytes(dat.c_str(), int(dat.size()) - 1, nullptr, ReadMode_IOBase, file))
    return !Exists(dat) && (GetError_IOFiles() == -43 || GetError_IOFiles() == 0);
  DataFileHeader header{};
  const bool read = ReadHeader_DataFile(header, file, false, false);
  if (read && GetFileKind_DataFile(header.Signature) == 3 && header.Items > 1 &&
      header.BundleItems[1].Length > 0) {
    has = true;
    (void)own.LoadItem(file, header.BundleItems[1].Start);
  }
  Close_IOBytes(file);
  return read;
}

}  // namespace

std::string qm::SamplesDisagreement(FileHandle& file, int64_t samplesStart, int64_t samplesEnd,
                                    void* node) {
  std::vector<void*> series;
  SeriesOf(node, series);
  for (void* s : series) {
    const int32_t sweeps = Entries_Tree(s);
    for (int32_t w : {1, sweeps}) {
      void* sweep = Get_Tree(s, w);
      for (int32_t r = 1; sweep != nullptr && r <= Entries_Tree(sweep); ++r) {
        const std::string why = TraceAgainstSamples(
            file, samplesStart, samplesEnd, *static_cast<const TraceRecord*>(Get_Tree(sweep, r)));
        if (!why.empty())
          return qm::SeriesCalled(s) + " sweep " + std::to_string(w) + ": " + why;
      }
      if (sweeps == 1) break;
    }
  }
  return {};
}

bool qm::SamplesUnwritten(FileHandle& file, int64_t samplesStart, int64_t samplesEnd,
                          void* sweep) {
  const auto zero = [](const std::vector<uint8_t>& b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
  };
  std::vector<uint8_t> bytes;
  bool ranged = false, read = false;
  int64_t end = 0;
  for (int32_t r = 1; sweep != nullptr && r <= Entries_Tree(sweep); ++r) {
    const auto& trace = *static_cast<const TraceRecord*>(Get_Tree(sweep, r));
    if (!StoredBytes(file, samplesStart, samplesEnd, trace, bytes)) continue;
    if (!zero(bytes)) return false;
    read = true;
    end = std::max(end, int64_t(trace.Data) + int64_t(bytes.size()));
    // Two values a step of the stored samples apart may have been one stored value.
    const double step = trace.DataFormat <= 1 ? 4 * std::fabs(trace.DataFactor) : 0.0;
    ranged = ranged || (trace.ValidYrange && trace.YMax - trace.YMin > step);
  }
  if (!read || !ranged || samplesEnd - end > kCheckedBytes) return false;
  // Nothing was written behind them either: the blocks that did not reach the disk are the
  // file's last ones.
  bytes.assign(size_t(samplesEnd - end), 0);
  int32_t n = int32_t(bytes.size());
  return n == 0 || (SetPosition_IOBytes(file, 0, int32_t(end)) &&
                    Read_IOBytes(file, n, bytes.data()) && n == int32_t(bytes.size()) &&
                    zero(bytes));
}

qm::ReadyTrees qm::ReadyTreesAgree(const std::string& base, bool copied, std::string& why) {
  const std::string ready = ReadyTreePath(base, ".pul");
  ReadTree waiting("ReadyTree.OR");
  bool unread = false;
  if (!waiting.Load(ready, unread)) {
    if (unread) return ReadyTrees::Unread;
    why = "it is no data tree that can be read";
    return ReadyTrees::Disagree;
  }
  // The samples it lists are in the file it will describe.
  const std::string data = base + (copied ? ".da0" : ".dat");
  FileHandle file;
  if (!Open_IOBytes(data.c_str(), int(data.size()) - 1, nullptr, ReadMode_IOBase, file))
    return ReadyTrees::Unread;
  int32_t length = 0;
  const int32_t start = StartPosition_DataFile(file);
  const bool measured = start >= 0 && GetLength_IOBytes(file, length);
  Close_IOBytes(file);
  if (!measured) return ReadyTrees::Unread;
  for (SweepRecord* w : SweepsOf(waiting.root))
    for (int32_t r = 1; r <= Entries_Tree(w); ++r) {
      const auto* t = static_cast<const TraceRecord*>(Get_Tree(w, r));
      if (t->DataPoints > 0 && !t->InTempFile && (t->Data < start || TraceSamplesEnd(*t) > length)) {
        why = qm::SeriesCalled(GetParent_Tree(w)) + " lists samples beyond the end of \"" +
              FileName(data) + "\"";
        return ReadyTrees::Disagree;
      }
    }
  // A data tree of the set that is no whole tree (cut by a crash, which this store repairs)
  // is not compared with, as none is.
  ReadTree own("OwnTree.OR");
  bool has = false;
  if (!ReadOwnTree(base, own, has)) return ReadyTrees::Unread;
  if (!has || own.root == nullptr) return ReadyTrees::Agree;
  const auto* a = static_cast<const RootRecord*>(waiting.root);
  const auto* b = static_cast<const RootRecord*>(own.root);
  if (a->StartTime != b->StartTime) {
    why = "it is the data tree of another set (begun at another time)";
    return ReadyTrees::Disagree;
  }
  return ReadyTrees::Agree;
}

bool qm::KeepReadyTreesAside(const std::string& base, bool copied, std::string& kept) {
  const std::string free = FreeSetBase_FileIO(base);
  if (free.empty()) return false;
  std::vector<std::pair<std::string, std::string>> moves;
  // The data tree first: the others without it are no unfinished store any more.
  moves.emplace_back(ReadyTreePath(base, ".pul"), ReadyTreePath(free, ".pul"));
  for (const SetTreeFile& row : kSetTreeFiles)
    if (std::strcmp(row.extension, ".pul") != 0 && Exists(ReadyTreePath(base, row.extension)))
      moves.emplace_back(ReadyTreePath(base, row.extension), ReadyTreePath(free, row.extension));
  if (copied) moves.emplace_back(base + ".da0", free + ".da0");
  for (const auto& [from, to] : moves)
    if (!Rename_IOFiles(from.c_str(), int(from.size()) - 1, to.c_str(), int(to.size()) - 1))
      return false;
  kept = moves.front().second;
  return true;
}
