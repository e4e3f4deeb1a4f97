// What the recording benchmarks share: each recording is measured against the limit this machine
// sets for the same work, both sides in the same run and the same folder, in rounds that take
// the sides in turn (recording, durable writes, board alone), each side starting after the
// files of the one before are gone, so that all of them find the page cache in the same state:
// - the durable writes: plain write() calls of the same bytes in the same pieces, with the
//   syncs and renames the recording's crash ordering needs, in the order it needs them (each
//   benchmark's comment lists them beside the recording's own calls); a store of all trees is
//   put in place as the recording puts it (StoreTreeFiles below);
// - the board alone: the same simulated board and stimulus run with the same polling, its
//   samples read and dropped, nothing stored.
// A recording can do no better than the sum of the two: its figure against that sum
// (`ratio_to_durable_limit`) is what the program adds, neither the disk nor the simulator.
// Each round also counts the file calls of each side (through the file-call seam), printed
// beside the figures, so that the two sides' writes, syncs and renames can be compared.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FileCalls.h"
#include "SameRunRatio.h"

namespace qm::bench {

// ---- rounds ---------------------------------------------------------------------------------

// The file calls of one round, by kind.
struct FileCallTally {
  int64_t calls[qm::platform::kFileCallKinds] = {};
  int64_t operator[](qm::platform::FileCall kind) const { return calls[int(kind)]; }
};

inline FileCallTally FileCallsNow() {
  FileCallTally t;
  for (int k = 0; k < qm::platform::kFileCallKinds; ++k)
    t.calls[k] = qm::platform::FileCallCount(qm::platform::FileCall(k));
  return t;
}

struct RoundTimes {
  std::vector<double> wall, cpu;  // seconds, one entry per round
  std::vector<FileCallTally> calls;  // the round's file calls
};

inline std::map<std::string, RoundTimes>& Rounds() {
  static std::map<std::string, RoundTimes> rounds;
  return rounds;
}

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Times one round of `work` under `key` (wall and the process's CPU, its threads included);
// the wall seconds.
template <class F> double TimeRound(const std::string& key, F work) {
  const FileCallTally calls0 = FileCallsNow();
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  work();
  benchmark::ClobberMemory();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - cpu0;
  FileCallTally calls = FileCallsNow();
  for (int k = 0; k < qm::platform::kFileCallKinds; ++k) calls.calls[k] -= calls0.calls[k];
  RoundTimes& r = Rounds()[key];
  r.wall.push_back(wall);
  r.cpu.push_back(cpu);
  r.calls.push_back(calls);
  return wall;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---- the durable writes ---------------------------------------------------------------------

// Plain calls on one file, the first failure kept.
class PlainFile {
public:
  // Opened empty, created where missing.
  explicit PlainFile(const std::string& path) : path_(path) {
    namespace pf = qm::platform;
    fd_ = pf::OpenFile(path, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate | pf::kOpenTruncate);
    ok_ = fd_ >= 0;
  }
  ~PlainFile() { Close(); }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  // `bytes` from `data` (repeated as needed) in pieces of at most `piece` bytes, at the end.
  void Write(const void* data, size_t size, int64_t bytes, int64_t piece) {
    while (ok_ && bytes > 0) {
      const int64_t n = std::min({bytes, piece, int64_t(size)});
      ok_ = qm::platform::WriteFile(fd_, data, size_t(n)) == ssize_t(n);
      bytes -= n;
    }
  }
  void WriteAt(const void* data, int64_t bytes, int64_t offset) {
    ok_ = ok_ && qm::platform::WriteFileAt(fd_, data, size_t(bytes), offset) == ssize_t(bytes);
  }
  void Sync(bool dataOnly) { ok_ = ok_ && qm::platform::SyncFile(fd_, dataOnly); }
  void Close() {
    if (fd_ >= 0) ok_ = qm::platform::CloseFile(fd_) && ok_;
    fd_ = -1;
  }
  bool Ok() const { return ok_; }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

// Bytes to write: a pattern of nonzero words, large enough for any one piece.
inline const std::vector<uint8_t>& PlainBytes() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    bytes.resize(size_t(1) << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
  }
  return bytes;
}

// A samples file as the recording makes one: created with its 256-byte header and its name
// made durable by a sync of the folder.
inline bool CreateSamplesFile(PlainFile& file, const std::string& folder) {
  file.Write(PlainBytes().data(), PlainBytes().size(), 256, 256);
  return file.Ok() && qm::platform::SyncFolder(folder);
}

// A tree file of a set: its extension and its size.
struct TreeFile {
  std::string extension;  // ".pgf", ".pul", ...
  int64_t size = 0;
};

// The tree files of the set `stem` (".pgf", ".pul", ".amp", ".sol", ".mrk" as far as present).
inline std::vector<TreeFile> TreeFileSizes(const std::string& stem) {
  std::vector<TreeFile> trees;
  for (const char* ext : {".pgf", ".pul", ".amp", ".sol", ".mrk"}) {
    qm::platform::PathInfo info;
    if (qm::platform::StatPath(stem + ext, info)) trees.push_back({ext, info.size});
  }
  return trees;
}

// A store of all trees, put in place as the recording puts one, so that the trees switch
// together: each tree written (64 KB a call) into a file of its own and synced; each renamed to
// its ready name, the data tree (".pul") last, and the folder synced (from here the store stands
// on the disk, and an opening after a crash would finish it); each renamed to its own name, the
// data tree last, and the folder synced (the set stands under its own names).
inline bool StoreTreeFiles(const std::string& folder, const std::string& stem,
                           std::vector<TreeFile> trees) {
  namespace pf = qm::platform;
  std::stable_partition(trees.begin(), trees.end(),
                        [](const TreeFile& t) { return t.extension != ".pul"; });
  bool ok = true;
  for (size_t i = 0; i < trees.size() && ok; ++i) {
    PlainFile f(folder + "/.plain-" + std::to_string(i));
    f.Write(PlainBytes().data(), PlainBytes().size(), trees[i].size, 65536);
    f.Sync(false);
    f.Close();
    ok = f.Ok();
  }
  const auto ready = [&](size_t i) {
    std::string ext = trees[i].extension;
    ext.back() = '1';
    return stem + ext;
  };
  for (size_t i = 0; i < trees.size() && ok; ++i)
    ok = pf::RenamePath(folder + "/.plain-" + std::to_string(i), ready(i), true);
  ok = ok && pf::SyncFolder(folder);
  for (size_t i = 0; i < trees.size() && ok; ++i)
    ok = pf::RenamePath(ready(i), stem + trees[i].extension, true);
  return ok && pf::SyncFolder(folder);
}

// Removes every file of the folder whose name begins with `prefix`.
inline void RemoveFiles(const std::string& folder, const std::string& prefix) {
  std::vector<qm::platform::FolderEntry> entries;
  if (!qm::platform::ListFolder(folder, entries)) return;
  for (const auto& e : entries)
    if (!e.isFolder && e.name.compare(0, prefix.size(), prefix) == 0)
      qm::platform::RemovePath(folder + "/" + e.name);
}

// ---- the figures ----------------------------------------------------------------------------

// Prints and counts, for the recording under `recording` against the sides under `durable` and
// `board`: the wall time against the sum of the two (the median of the rounds' ratios), the CPU
// time against the durable writes' CPU time, the real-time factor (simulated seconds per wall
// second) and the samples lost.
// The file calls of the rounds of `recording` and `durable` side by side (the median round of
// each kind), per round and, with `sweeps`, per sweep.
inline void PrintFileCalls(const char* what, const std::string& recording,
                           const std::string& durable, int64_t sweeps) {
  using K = qm::platform::FileCall;
  const RoundTimes& r = Rounds()[recording];
  const RoundTimes& d = Rounds()[durable];
  if (r.calls.empty() || d.calls.empty()) return;
  const auto median = [](const std::vector<FileCallTally>& rounds, K kind) {
    std::vector<double> v;
    for (const FileCallTally& t : rounds) v.push_back(double(t[kind]));
    return Median(v);
  };
  std::printf("%s: file calls a round, recording | durable writes%s:", what,
              sweeps > 0 ? " (and a sweep)" : "");
  const std::pair<K, const char*> kinds[] = {
      {K::Write, "writes"},        {K::Sync, "syncs"},     {K::SyncFolder, "folder syncs"},
      {K::SyncAll, "volume syncs"}, {K::Rename, "renames"}, {K::Truncate, "cuts"},
      {K::Open, "opens"},          {K::Read, "reads"},     {K::Seek, "seeks"},
      {K::Stat, "looks"}};
  for (const auto& [kind, name] : kinds) {
    const double a = median(r.calls, kind), b = median(d.calls, kind);
    if (sweeps > 0)
      std::printf(" %s %.0f | %.0f (%.2f | %.2f)", name, a, b, a / double(sweeps),
                  b / double(sweeps));
    else
      std::printf(" %s %.0f | %.0f", name, a, b);
    std::printf(";");
  }
  std::printf("\n");
  std::fflush(stdout);
}

inline void ReportDurableLimit(benchmark::State& state, const char* what,
                               const std::string& recording, const std::string& durable,
                               const std::string& board, double simulatedSeconds, int64_t lost,
                               int64_t sweeps = 0) {
  const RoundTimes& r = Rounds()[recording];
  const RoundTimes& d = Rounds()[durable];
  const RoundTimes& b = Rounds()[board];
  const size_t n = std::min({r.wall.size(), d.wall.size(), b.wall.size()});
  if (n == 0) return;
  std::vector<double> limit, cpu;
  for (size_t i = 0; i < n; ++i) {
    limit.push_back(r.wall[i] / std::max(1e-9, d.wall[i] + b.wall[i]));
    cpu.push_back(r.cpu[i] / std::max(1e-9, d.cpu[i]));
  }
  const double ratio = Median(limit), cpuRatio = Median(cpu), wall = Median(r.wall);
  const double rtf = simulatedSeconds / std::max(1e-9, wall);
  state.counters["ratio_to_durable_limit"] = ratio;
  state.counters["cpu_to_durable_cpu"] = cpuRatio;
  state.counters["realtime_factor"] = rtf;
  state.counters["lost"] = double(lost);
  std::printf("%s: ratio_to_durable_limit=%.2f cpu_to_durable_cpu=%.2f realtime_factor=%.0f "
              "lost=%lld (median of %zu rounds: recording %.0f ms wall, %.0f ms CPU; durable "
              "writes %.0f ms wall, %.0f ms CPU; board alone %.0f ms wall)\n",
              what, ratio, cpuRatio, rtf, static_cast<long long>(lost), n, wall * 1e3,
              Median(r.cpu) * 1e3, Median(d.wall) * 1e3, Median(d.cpu) * 1e3,
              Median(b.wall) * 1e3);
  std::fflush(stdout);
  PrintFileCalls(what, recording, durable, sweeps);
  // The recording's own row shows its median round, for the unsynced ratio beside it.
  SecondsPerRun()[recording] = wall;
  FastestSecondsPerRun()[recording] = *std::min_element(r.wall.begin(), r.wall.end());
}

}  // namespace qm::bench
