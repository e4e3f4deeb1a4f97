// Whole sessions of the real program against a model: random actions through the same calls
// the control window, the menus and the replay use (series recorded, stopped or broken off,
// sweeps replayed, deleted, the file updated, closed and opened again, new files, quit and
// restart on the same program folder), each followed by checks of what the program shows and
// stores against what the model says it must: every sweep whose storing was reported is read
// back with the samples the looped-back board recorded, the tree's counts, labels and times,
// the control window at rest, no descriptor, thread or temporary file left over. A failure
// prints the seed and the actions so far.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "ControlDialog.h"
#include "DataFile.h"
#include "Events.h"
#include "FileDialog.h"
#include "FileIO.h"
#include "MainMenusLocal.h"
#include "ModDialogLoop.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtocolEvents.h"
#include "ProgramScript.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TempDir.h"
#include "DataFileSetup.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace pf = qm::platform;
namespace fs = std::filesystem;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// ---- the model --------------------------------------------------------------------------------
// Kept in memory shared with the children the program runs in, so that it outlives a start.

constexpr int kMaxSeries = 48;
constexpr int kMaxSweeps = 8;
constexpr double kInterval = 100e-6;  // s between samples

struct MSeries {
  int32_t group;       // 1-based group the series lies in
  char label[32];      // the sequence's name
  int32_t sweeps;      // stored sweeps
  int32_t numbers[kMaxSweeps];  // each stored sweep's number
  int32_t points[3];   // samples of the three segments
  int32_t lastPoints;  // samples of the last sweep (a break may cut it short)
  double volts;        // the middle segment of sweep 1
  double step;         // added per sweep
  double time;         // series time as first seen
};

// A data file closed with series in it, as the model last knew it.
struct MFile {
  char path[512];
  int32_t groups;
  int32_t count;
  MSeries series[kMaxSeries];
};
constexpr int kMaxFiles = 12;

struct Model {
  char dataFile[512];
  int32_t groups;
  int32_t count;
  MSeries series[kMaxSeries];
  MFile closed[kMaxFiles];
  int32_t closedCount;
  int32_t actions;
  char log[16384];
  bool failed;
};

Model* model = nullptr;

void Log(const std::string& s) {
  const size_t used = std::strlen(model->log);
  std::snprintf(model->log + used, sizeof model->log - used, "%s\n", s.c_str());
}

// The open file's model is kept with the closed files (an empty set is removed on closing).
void Archive() {
  if (model->dataFile[0] == 0) return;
  if (model->count > 0) {
    int32_t i = 0;
    while (i < model->closedCount && std::strcmp(model->closed[i].path, model->dataFile) != 0) ++i;
    if (i == kMaxFiles) i = kMaxFiles - 1;
    MFile& f = model->closed[i];
    std::memcpy(f.path, model->dataFile, sizeof f.path);
    f.groups = model->groups;
    f.count = model->count;
    std::memcpy(f.series, model->series, sizeof f.series);
    model->closedCount = std::max(model->closedCount, i + 1);
  }
  model->dataFile[0] = 0;
  model->count = 0;
}

// A closed file's model becomes the open file's.
void Unarchive(const MFile& f) {
  std::memcpy(model->dataFile, f.path, sizeof model->dataFile);
  model->groups = f.groups;
  model->count = f.count;
  std::memcpy(model->series, f.series, sizeof model->series);
}

// The value a sample must have: segment 2 holds the sweep's step voltage, the others 0.
double Level(const MSeries& s, int32_t number, int32_t i) {
  if (i < s.points[0] || i >= s.points[0] + s.points[1]) return 0.0;
  return s.volts + (number - 1) * s.step;
}

// ---- what the program holds -----------------------------------------------------------------

std::string Text(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

TreeHandle& Set() { return *State_StimBase.CurrTree; }
bool FileLoaded() {
  const TreeHandle* t = State_StimBase.CurrTree;
  return t != nullptr && t->DataFilePath[0] != 0 && t->DataRoot != nullptr &&
         t->DataFile.IsOpen;
}

std::vector<float> Samples(void* sweep, TraceRecord* trace, std::string& error) {
  std::vector<float> out;
  if (trace->DataPoints <= 0) return out;
  BufferHandle heap = Create_Buffer("SessionModel", 2);
  void* const keep = trace->DataBuffer;
  const int32_t kept = trace->LoadedPoints, first = trace->FirstLoadedPoint;
  BufferHandle keepHeap = trace->DataHeap;
  trace->DataBuffer = nullptr;
  trace->DataHeap = nullptr;
  if (LoadRawTrace_DataFile(sweep, trace, heap, trace->DataPoints, 0, true, false) &&
      trace->DataBuffer) {
    auto* f = static_cast<float*>(trace->DataBuffer);
    out.assign(f, f + trace->LoadedPoints);
  } else {
    error = "not readable";
  }
  DeallocateTrace_DataFile(trace);
  trace->DataBuffer = keep;
  trace->DataHeap = keepHeap;
  trace->LoadedPoints = kept;
  trace->FirstLoadedPoint = first;
  Delete_Buffer(heap);
  return out;
}

// The first difference between the open file's tree and samples and the model, or "".
std::string CompareWithModel() {
  if (!FileLoaded()) return model->dataFile[0] ? "no data file open" : "";
  TreeHandle& t = Set();
  void* root = t.DataRoot;
  int32_t k = 0;
  double lastTime = -1e300;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s, ++k) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      const std::string sp = "group " + std::to_string(g) + " series " + std::to_string(s);
      if (k >= model->count) return sp + " is not in the model";
      MSeries& m = model->series[k];
      if (m.group != g) return sp + " lies in group " + std::to_string(g) + ", model " + std::to_string(m.group);
      if (Text(series->Label, 32) != m.label)
        return sp + " label \"" + Text(series->Label, 32) + "\" != \"" + m.label + "\"";
      if (m.time == 0) m.time = series->Time;
      if (series->Time != m.time) return sp + " time changed";
      if (series->Time < lastTime) return sp + " time before the series before it";
      lastTime = series->Time;
      if (Entries_Tree(series) != m.sweeps)
        return sp + " sweeps " + std::to_string(Entries_Tree(series)) + " != " +
               std::to_string(m.sweeps);
      double sweepTime = series->Time - 1e-3;
      for (int32_t w = 1; w <= m.sweeps; ++w) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
        const std::string wp = sp + " sweep " + std::to_string(w);
        if (sweep->SweepCount != m.numbers[w - 1])
          return wp + " number " + std::to_string(sweep->SweepCount) + " != " +
                 std::to_string(m.numbers[w - 1]);
        if (sweep->Time < sweepTime)
          return wp + " time before the one before it (series " + std::to_string(series->Time) +
                 ", sweep " + std::to_string(sweep->Time) + ")";
        sweepTime = sweep->Time;
        if (Entries_Tree(sweep) != 1)
          return wp + " traces " + std::to_string(Entries_Tree(sweep));
        auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
        const int32_t whole = m.points[0] + m.points[1] + m.points[2];
        const int32_t want = w == m.sweeps ? m.lastPoints : whole;
        if (trace->DataPoints != want)
          return wp + " points " + std::to_string(trace->DataPoints) + " != " + std::to_string(want);
        std::string error;
        const std::vector<float> v = Samples(sweep, trace, error);
        if (!error.empty()) return wp + " " + error;
        if (int32_t(v.size()) != want) return wp + " read " + std::to_string(v.size()) + " samples";
        const double tolerance = 3 * std::fabs(trace->DataFactor) + 1e-6;
        for (int32_t i = 0; i < want; ++i) {
          // The board's output settles within a sample of each edge.
          const bool edge = std::abs(i - m.points[0]) <= 1 ||
                            std::abs(i - m.points[0] - m.points[1]) <= 1;
          if (edge) continue;
          const double expected = Level(m, sweep->SweepCount, i) * 1.0;
          if (std::fabs(v[size_t(i)] - expected) > tolerance)
            return wp + " sample " + std::to_string(i) + " " + std::to_string(v[size_t(i)]) +
                   " != " + std::to_string(expected);
        }
      }
    }
  }
  if (k != model->count)
    return "the file holds " + std::to_string(k) + " series, the model " + std::to_string(model->count);
  return "";
}

// The tree on the disk against the model: after a series (the trees are written after each,
// unless the user chose otherwise) or an update, a program killed now would find every
// series and sweep whose storing was reported, each with its samples inside the data file.
std::string CompareDiskWithModel() {
  if (!FileLoaded() || !Set().Writable || Settings_Setup.FileFlush == 0) return "";
  std::string base = Set().DataFilePath;
  if (base.size() > 4) base.resize(base.size() - 4);
  const std::string pul = base + ".pul";
  if (!fs::exists(pul)) return "";
  std::error_code ec;
  const int64_t datSize = int64_t(fs::file_size(base + ".dat", ec));
  TreePtr tree = nullptr;
  void* root = qm::test::LoadDataTreeFile(pul, tree);
  if (root == nullptr) return "the tree file on the disk does not load";
  std::string out;
  int32_t k = 0;
  for (int32_t g = 1; g <= Entries_Tree(root) && out.empty(); ++g)
    for (int32_t s = 1; s <= Entries_Tree(Get_Tree(root, g)) && out.empty(); ++s, ++k) {
      void* series = Get_Tree(Get_Tree(root, g), s);
      const std::string sp = "on the disk, group " + std::to_string(g) + " series " + std::to_string(s);
      if (k >= model->count) {
        out = sp + " is not in the model";
        break;
      }
      const MSeries& m = model->series[k];
      if (Entries_Tree(series) != m.sweeps) {
        out = sp + " has " + std::to_string(Entries_Tree(series)) + " sweeps, the model " +
              std::to_string(m.sweeps);
        break;
      }
      for (int32_t w = 1; w <= m.sweeps && out.empty(); ++w) {
        void* sweep = Get_Tree(series, w);
        auto* trace = Entries_Tree(sweep) > 0 ? static_cast<TraceRecord*>(Get_Tree(sweep, 1)) : nullptr;
        const int32_t whole = m.points[0] + m.points[1] + m.points[2];
        const int32_t want = w == m.sweeps ? m.lastPoints : whole;
        if (trace == nullptr || trace->DataPoints != want)
          out = sp + " sweep " + std::to_string(w) + " lacks its samples";
        else if (qm::TraceExtent(*trace) > datSize)
          out = sp + " sweep " + std::to_string(w) + " lies behind the data file's end";
      }
    }
  if (out.empty() && k != model->count)
    out = "the tree on the disk holds " + std::to_string(k) + " series, the model " +
          std::to_string(model->count);
  Shutdown_Tree(tree);
  return out;
}

// The files the process holds open, one target each.
std::multiset<std::string> OpenDescriptors() {
  std::multiset<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    out.insert(ec ? std::string("?") : target.string());
  }
  return out;
}
std::string ThreadNames() {
  std::string out;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    char name[64] = {};
    if (std::FILE* f = std::fopen((e.path() / "comm").c_str(), "r")) {
      if (!std::fgets(name, sizeof name, f)) name[0] = 0;
      std::fclose(f);
    }
    name[strcspn(name, "\n")] = 0;
    out += std::string(" ") + name;
  }
  return out;
}

// The process' threads but the toolkit's pooled workers (image conversions start them as
// they see fit, and each holds an event descriptor until it expires) and the kernel's workers
// of the file layer's ring.
int32_t Threads(int32_t* pooled = nullptr) {
  int32_t n = 0, p = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    char name[64] = {};
    if (std::FILE* f = std::fopen((e.path() / "comm").c_str(), "r")) {
      if (!std::fgets(name, sizeof name, f)) name[0] = 0;
      std::fclose(f);
    }
    if (std::strncmp(name, "Thread (pooled)", 15) == 0 || std::strncmp(name, "iou-wrk", 7) == 0) ++p;
    else ++n;
  }
  if (pooled) *pooled = p;
  return n;
}

// ---- the session ------------------------------------------------------------------------------

class Session {
 public:
  Session(uint32_t seed, int32_t start, int32_t actions, std::string home)
      : rng_(seed * 1000u + uint32_t(start)), actions_(actions), home_(std::move(home)) {}

  // One pass of the main loop: TRUE when the session's actions are done.
  bool MadeAProtocol() const { return protocol_ != nullptr; }

  bool Pass() {
    if (busy_) {
      if (!busy_()) return false;
      busy_ = nullptr;
      Check();
      return false;
    }
    if (done_ >= actions_) return true;
    ++done_;
    Next();
    return false;
  }

  void Check() {
    const std::string diff = CompareWithModel();
    if (!diff.empty()) Fail("after the action: " + diff);
    if (diskChecked_) {
      const std::string disk = CompareDiskWithModel();
      if (!disk.empty()) Fail("after the action: " + disk);
    }
    if (State_StimBase.AcquiringSeries || State_StimBase.ExecutingProtocol ||
        State_StimBase.RunningTask)
      Fail("still busy after the action");
    // A Stop or Break stays lit until the next start clears it.
    if (State_StimBase.RunState != 0 && State_StimBase.RunState != pressed_)
      Fail("run state " + std::to_string(State_StimBase.RunState) + " after the action");
    if (qm::control::StatusCode() != 1) Fail("status " + std::to_string(qm::control::StatusCode()));
    // A whole-file replace leaves no temporary copy behind once it returned.
    for (const auto& e : fs::directory_iterator(home_))
      if (e.path().filename().string().find(".qmsave-") != std::string::npos)
        Fail("a temporary copy was left: " + e.path().filename().string());
    // In the program folder only the open set's files may be open, the gap-free stream's
    // template, which the program keeps (locked) from its first gap-free series to its end, and
    // the folder's lock, held from the start to the end.
    const std::multiset<std::string> now = OpenDescriptors();
    std::string base;
    if (FileLoaded()) {
      base = Set().DataFilePath;
      if (base.size() > 4) base.resize(base.size() - 4);
    }
    for (const std::string& d : std::set<std::string>(now.begin(), now.end()))
      if (d.rfind(home_ + "/", 0) == 0 && d != home_ + "/TempTemplate.tmp" &&
          d != home_ + "/Quellmar.lock" && (base.empty() || d.rfind(base + ".", 0) != 0))
        Fail("left open: " + d);
    // Once a series was recorded, the board and the set's files are open: what is open
    // beyond them afterwards, apart from another data file's set, was left behind.
    if (!recorded_ && model->count > 0) {
      recorded_ = true;
      descriptors_ = now;
      threads_ = Threads();
    }
    if (recorded_) {
      std::string extra;
      int32_t pooled = 0;
      (void)Threads(&pooled);
      for (const std::string& d : std::set<std::string>(now.begin(), now.end())) {
        const size_t have = now.count(d), had = descriptors_.count(d);
        if (have <= had || d.find("/Program/") != std::string::npos || d.rfind("/proc/", 0) == 0)
          continue;
        if (d == "anon_inode:[eventfd]" && have <= had + size_t(pooled)) continue;
        // The file layer's two kernel rings are made once per process, when first needed.
        if (d == "anon_inode:[io_uring]" && have <= 2) continue;
        extra += " " + d;
      }
      if (!extra.empty()) Fail("left open:" + extra);
      // A thread just joined may still be listed for a moment while the kernel lets it go.
      int32_t threads = Threads();
      for (int i = 0; i < 50 && threads > threads_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = Threads();
      }
      if (threads > threads_)
        Fail("threads " + std::to_string(threads) + ", at first " + std::to_string(threads_) +
             ":" + ThreadNames());
    }
  }

  void Fail(const std::string& what) {
    if (model->failed) return;
    model->failed = true;
    std::string tree;
    if (FileLoaded())
      for (const std::string& l : qm::TreeListing(Set())) tree += l + "\n";
    ADD_FAILURE() << what << "\nactions:\n" << model->log << "\ntree:\n" << tree << "\nconsole:\n"
                  << qm::console_record::Text() << "\nprompts:\n" << ProgramScript::Prompts();
  }

 private:
  int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }

  void Next() {
    ++model->actions;
    pressed_ = 0;
    diskChecked_ = false;
    const bool open = FileLoaded();
    const int32_t r = Pick(0, 99);
    if (!open) {
      if (r < 50 && model->closedCount > 0) return OpenAgain();
      return NewFile();
    }
    if (r < 32) return Record(0);
    if (r < 36) return Record(0, true);  // gap-free
    if (r < 40) return Protocol();
    if (r < 46) return Record(3);  // Stop
    if (r < 50) return Record(2);  // Next
    if (r < 60) return Record(4);  // Break
    if (r < 70) return Replay();
    if (r < 80) return Delete();
    if (r < 84) return Update();
    if (r < 88) return NewGroup();
    if (r < 94) return Close();
    return NewFile();
  }

  // A second sequence, "Step", beside "Test" in the pool, so that series differ by label.
  void EnsureSecondSequence() {
    if (Entries_Tree(PgfPoolRoot_PgfBase) >= 2) return;
    void* test = Get_Tree(PgfPoolRoot_PgfBase, 1);
    if (!Copy_Tree(PgfPoolTree_PgfBase, test, PgfPoolRoot_PgfBase, 2)) return Fail("no copy of Test");
    auto* step = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 2));
    std::snprintf(step->EntryName, sizeof step->EntryName, "Step");
    UpdatePGFPool_ControlDialog();
  }

  // Pool sequence `index` (1 "Test", 2 "Step") as the vavar generator would make it.
  StimulationRecord* MakeSequence(MSeries& m, bool gapFree = false, int32_t index = 1) {
    EnsureSecondSequence();
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, index));
    s->NumberSweeps = Pick(1, 4);
    s->SampleInterval = kInterval;
    s->SweepInterval = 0;
    s->NumberLeaks = 0;
    s->GapFreeMode = gapFree;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->LeakOn = false;
    for (int k = 0; k < 3; ++k) m.points[k] = Pick(10, 60);
    m.volts = Pick(1, 8) * 0.1;
    m.step = Pick(-2, 2) * 0.05;
    for (int k = 1; k <= 3; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Class = SegmentClass::Constant;
      g->Duration = m.points[k - 1] * kInterval;
      g->Voltage = k == 2 ? m.volts : 0.0;
      g->VIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = k == 2 ? m.step : 0.0;
      g->DeltaVFactor = 1.0;
      g->TIncMode = IncrementMode::Increase;
      g->DeltaTIncrement = 0;
      g->DeltaTFactor = 1.0;
    }
    ComputeChannelIsFixed_CheckStim(s, c);
    ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
    State_StimBase.PgfModified = true;
    return s;
  }

  // The sequence "Test" run twice by a protocol of two Series events, started as its button
  // in the control window starts it.
  void Protocol() {
    diskChecked_ = true;
    MSeries m{};
    StimulationRecord* s = MakeSequence(m);
    std::snprintf(m.label, sizeof m.label, "%s", s->EntryName);
    const int32_t sweeps = s->NumberSweeps;
    if (protocol_ == nullptr) {
      if (!AllocateProtocol_ProtProcs()) return Fail("no protocol made");
      protocol_ = Protocol_ProtBase;
      std::snprintf(protocol_->Name, sizeof protocol_->Name, "Twice");
      for (int i = 0; i < 2; ++i)
        qm::test::AddProtocolEvent(qm::ProtKind::Series, 0, [](ProtocolEventRecord& e) {
          std::snprintf(e.Params.Series.SeqName, sizeof e.Params.Series.SeqName, "Test");
        });
      UpdateProtocolPool_ControlDialog(true);
    }
    std::ostringstream o;
    o << "protocol: twice " << sweeps << " sweeps of " << m.points[0] << "/" << m.points[1] << "/"
      << m.points[2] << " points at " << m.volts << " V +" << m.step;
    Log(o.str());
    void* root = Set().DataRoot;
    const int32_t groups = Entries_Tree(root);
    const int32_t before = groups ? Entries_Tree(Get_Tree(root, groups)) : 0;
    char message[128] = "";
    if (!ExecProtocol_ControlDialog(GetEntry_Tree(protocol_), message, 127))
      return Fail(std::string("the protocol did not start: ") + message);
    busy_ = [this, m, sweeps, before, groups]() mutable {
      if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) return false;
      void* root = Set().DataRoot;
      if (Entries_Tree(root) != groups) {
        Fail("the protocol made a new group");
        return true;
      }
      void* group = Get_Tree(root, groups);
      const int32_t added = Entries_Tree(group) - before;
      if (added != 2) Fail("the protocol stored " + std::to_string(added) + " series");
      for (int32_t k = 0; k < added && model->count < kMaxSeries; ++k) {
        MSeries n = m;
        n.group = groups;
        n.sweeps = Entries_Tree(Get_Tree(group, before + k + 1));
        n.lastPoints = n.points[0] + n.points[1] + n.points[2];
        for (int32_t w = 0; w < n.sweeps && w < kMaxSweeps; ++w) n.numbers[w] = w + 1;
        if (n.sweeps != sweeps) Fail("a series of the protocol stored " + std::to_string(n.sweeps) + " sweeps");
        model->series[model->count++] = n;
      }
      Log("  stored " + std::to_string(added) + " series");
      return true;
    };
  }

  void Record(uint8_t end, bool gapFree = false) {
    diskChecked_ = true;
    MSeries m{};
    const int32_t index = Pick(1, 2);
    StimulationRecord* s = MakeSequence(m, gapFree, index);
    std::snprintf(m.label, sizeof m.label, "%s", s->EntryName);
    const int32_t sweeps = s->NumberSweeps;
    const int32_t at = end == 0 ? 0 : Pick(1, sweeps);
    std::ostringstream o;
    o << "record " << m.label << " " << sweeps << " sweeps of " << m.points[0] << "/" << m.points[1] << "/"
      << m.points[2] << " points at " << m.volts << " V +" << m.step
      << (gapFree ? " gap-free" : "")
      << (end == 3 ? " Stop" : end == 4 ? " Break" : end == 2 ? " Next" : "") << (end ? " in sweep " + std::to_string(at) : "");
    Log(o.str());
    void* root = Set().DataRoot;
    const int32_t groups = Entries_Tree(root);
    const int32_t before = groups ? Entries_Tree(Get_Tree(root, groups)) : 0;
    // The control window comes to the front as a user's first click would bring it; the
    // button is clicked on the next pass, once it is the active window.
    (void)ForceActive_ModDialogLoop(&Dialog_ControlDialog);
    auto clickedYet = std::make_shared<bool>(false);
    auto started = std::make_shared<bool>(false);
    auto pressed = std::make_shared<bool>(false);
    auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
    const std::string button = "PG" + std::to_string(index);
    busy_ = [this, m, end, at, sweeps, before, started, pressed, clicked, clickedYet, button]() mutable {
      if (!*clickedYet) {
        // A second click on the button within the double-click time would open the
        // sequence's editor instead of starting it.
        if (std::chrono::steady_clock::now() - lastClick_ <
            std::chrono::milliseconds(20 + pf::DoubleClickTicks() * 1000 / 60))
          return false;
        *clickedYet = true;
        lastClick_ = std::chrono::steady_clock::now();
        *clicked = std::chrono::steady_clock::now();
        if (!ProgramScript::Click(&Dialog_ControlDialog,
                                  ProgramScript::ItemNamed(&Dialog_ControlDialog, button)))
          Fail("the sequence button was not clicked");
        return false;
      }
      // A short series may run to its end within one pass of the main loop; a series that
      // never starts shows no sign of it.
      if (State_StimBase.AcquiringSeries ||
          std::chrono::steady_clock::now() - *clicked > std::chrono::seconds(2))
        *started = true;
      void* root = Set().DataRoot;
      const int32_t groups = Entries_Tree(root);
      void* group = groups ? Get_Tree(root, groups) : nullptr;
      void* series = group && Entries_Tree(group) > before ? Get_Tree(group, Entries_Tree(group)) : nullptr;
      const int32_t inMemory = series ? Entries_Tree(series) : 0;
      if (series) *started = true;
      if (end != 0 && !*pressed && State_StimBase.AcquiringSeries && inMemory >= at - 1) {
        *pressed = true;
        pressed_ = end;
        ProgramScript::Click(&Dialog_ControlDialog,
                             ProgramScript::ItemNamed(&Dialog_ControlDialog,
                                                      end == 3 ? "Stop" : end == 2 ? "Next" : "Break"));
        lastClick_ = std::chrono::steady_clock::now();
        return false;
      }
      if (!*started || State_StimBase.AcquiringSeries) return false;
      // The series ended: what it stored goes into the model.
      m.group = groups;
      m.sweeps = inMemory;
      const int32_t whole = m.points[0] + m.points[1] + m.points[2];
      m.lastPoints = whole;
      if (series && inMemory > 0) {
        auto* last = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, inMemory), 1));
        if (end == 4 && last) m.lastPoints = last->DataPoints;
      }
      for (int32_t w = 0; w < inMemory && w < kMaxSweeps; ++w) m.numbers[w] = w + 1;
      if (end == 0 && inMemory != sweeps)
        Fail("a whole series stored " + std::to_string(inMemory) + " of " + std::to_string(sweeps) + " sweeps");
      // Stop was pressed once sweep at - 1 was under way: that one ends whole (on a loaded
      // machine the press may be seen a few sweeps later).
      if ((end == 3 || end == 2) && inMemory < at - 1)
        Fail("Stop in sweep " + std::to_string(at) + " stored " + std::to_string(inMemory) + " sweeps");
      if (inMemory > 0 && model->count < kMaxSeries) {
        model->series[model->count++] = m;
        model->groups = std::max(model->groups, groups);
      }
      Log("  stored " + std::to_string(inMemory) + " sweeps, the last of " + std::to_string(m.lastPoints) + " points");
      return true;
    };
  }

  void Replay() {
    if (model->count == 0) return;
    MSeries& m = model->series[Pick(0, model->count - 1)];
    const int32_t index = int32_t(&m - model->series);
    (void)index;
    void* node = NodeOf(int32_t(&m - model->series), Pick(0, m.sweeps));
    if (!node) return Fail("no node to replay");
    Log("replay " + Where(node));
    UnmarkAllChildren_TreeTools(Set(), Set().DataRoot, false);
    NewSelection_TreeProcs(node, true);
    ShowTarget_TreeProcs();
  }

  void Delete() {
    if (model->count == 0) return;
    const int32_t k = Pick(0, model->count - 1);
    MSeries& m = model->series[k];
    const int32_t w = Pick(0, m.sweeps);  // 0: the whole series
    void* node = NodeOf(k, w);
    if (!node) return Fail("no node to delete");
    Log("delete " + Where(node));
    UnmarkAllChildren_TreeTools(Set(), Set().DataRoot, false);
    NewSelection_TreeProcs(node, true);
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "Yes"));
    DeleteIt_TreeProcs();
    if (w == 0 || m.sweeps == 1) {
      const int32_t g = m.group;
      std::memmove(&model->series[k], &model->series[k + 1], sizeof(MSeries) * size_t(model->count - k - 1));
      --model->count;
      // A group left empty goes, while others remain.
      bool empty = true;
      for (int32_t i = 0; i < model->count; ++i) empty = empty && model->series[i].group != g;
      if (empty && model->groups > 1) {
        for (int32_t i = 0; i < model->count; ++i)
          if (model->series[i].group > g) --model->series[i].group;
        --model->groups;
      }
    } else {
      const int32_t whole = m.points[0] + m.points[1] + m.points[2];
      const bool last = w == m.sweeps;
      std::memmove(&m.numbers[w - 1], &m.numbers[w], sizeof(int32_t) * size_t(m.sweeps - w));
      --m.sweeps;
      if (last) m.lastPoints = whole;
    }
  }

  // File menu, "New Group" (or "New Experiment"): the next series goes into a new group.
  void NewGroup() {
    const bool experiment = Pick(0, 1) == 1;
    Log(experiment ? "new experiment" : "new group");
    void* root = Set().DataRoot;
    const int32_t groups = Entries_Tree(root);
    const bool lastEmpty = groups > 0 && Entries_Tree(Get_Tree(root, groups)) == 0;
    const bool made = experiment ? NewExperiment_FileIO() : NewGroup_FileIO();
    // An empty last group is taken for the new one.
    const int32_t want = made && !lastEmpty ? groups + 1 : groups;
    if (!made || Entries_Tree(root) != want)
      Fail("New Group reported " + std::string(made ? "success" : "failure") + " with " +
           std::to_string(Entries_Tree(root)) + " groups after " + std::to_string(groups));
  }

  void Update() {
    diskChecked_ = true;
    Log("update file");
    qm::main_menus::FileUpdate_20();
  }

  void Close() {
    Log("close");
    DoClose_FileIO();
    if (FileLoaded()) Fail("the file stayed open after Close");
    Archive();
  }

  // File menu, "Open Modify...": one of the files closed before, this session or earlier.
  void OpenAgain() {
    const MFile& f = model->closed[Pick(0, model->closedCount - 1)];
    Log(std::string("open modify ") + f.path);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, f.path));
    DoOpenModify_FileIO();
    if (!FileLoaded()) return Fail("the file did not open again");
    Unarchive(f);
  }

  void NewFile() {
    const std::string path = home_ + "/data" + std::to_string(model->actions) + ".dat";
    Log("new " + path);
    // With automatic names (the defaults) the new file is named without asking.
    const bool asks = !Settings_Setup.AutoName || Settings_Setup.NameDescr[0] == 0;
    if (asks) pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    DoNew_FileIO();
    if (!FileLoaded()) return Fail("the new file did not open");
    Archive();  // the open one was closed first
    std::snprintf(model->dataFile, sizeof model->dataFile, "%s", Set().DataFilePath);
    model->count = 0;
    model->groups = 1;
  }

  void* NodeOf(int32_t k, int32_t w) {
    const MSeries& m = model->series[k];
    int32_t before = 0;
    for (int32_t i = 0; i < k; ++i) before += model->series[i].group == m.group;
    void* group = Get_Tree(Set().DataRoot, m.group);
    void* series = group ? Get_Tree(group, before + 1) : nullptr;
    return series && w > 0 ? Get_Tree(series, w) : series;
  }

  static std::string Where(void* node) {
    std::string out;
    for (void* n = node; n && n != Set().DataRoot; n = GetParent_Tree(n))
      out = std::to_string(GetEntry_Tree(n)) + (out.empty() ? "" : "_") + out;
    return out;
  }

  std::mt19937 rng_;
  int32_t actions_;
  int32_t done_ = 0;
  std::string home_;
  std::function<bool()> busy_;
  uint8_t pressed_ = 0;
  bool diskChecked_ = false;  // the action leaves the trees on the disk as the model
  ProtocolRecord* protocol_ = nullptr;
  std::chrono::steady_clock::time_point lastClick_{};
  bool recorded_ = false;
  std::multiset<std::string> descriptors_;
  int32_t threads_ = 0;
};

// A crash of the program prints where it happened before the child ends.
void OnCrash(int sig) {
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, 2);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// One start of the program in the session's folder: `actions` random actions, then quit,
// saving the data file.
void Start(uint32_t seed, int32_t start, int32_t actions, const std::string& home) {
  const bool first = start == 0;
  ::signal(SIGSEGV, OnCrash);
  ::signal(SIGABRT, OnCrash);
  ProgramScript::AnswerWithTheDefaults();
  if (!first) pf::ResetResponder(), pf::SetScriptedResponses(true);
  Session session(seed, start, actions, home);
  ProgramScript script;
  if (first) script.ThroughStartDialog();
  script
      .Then("the start-up file dialog",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              Log("start " + std::to_string(start));
              if (model->dataFile[0]) {
                Log(std::string("  read ") + model->dataFile);
                pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, model->dataFile));
                return ProgramScript::Click(&Dialog_FileDialog,
                                            ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
              }
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the file open",
            [&] {
              if (!FileLoaded()) return false;
              if (!model->dataFile[0]) {
                std::snprintf(model->dataFile, sizeof model->dataFile, "%s", Set().DataFilePath);
                model->count = 0;
                model->groups = 1;
              }
              session.Check();
              return true;
            })
      .Then("the session", [&] { return session.Pass(); })
      .Then("quit", [&] {
        Log("quit");
        // The next start reads the file open now; an empty set is removed.
        char last[512];
        std::memcpy(last, model->dataFile, sizeof last);
        const bool kept = model->count > 0;
        Archive();
        if (kept) {
          for (int32_t i = 0; i < model->closedCount; ++i)
            if (std::strcmp(model->closed[i].path, last) == 0) Unarchive(model->closed[i]);
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        if (session.MadeAProtocol())
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  const bool ran = script.Run(home, std::chrono::seconds(20));
  if (!ran) session.Fail(script.Failed());
}

class SessionModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* p = ::mmap(nullptr, sizeof(Model), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    model = new (p) Model{};
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override {
    pf::ResetResponder();
    ::munmap(model, sizeof(Model));
    model = nullptr;
  }
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix straight"};
};

TEST_F(SessionModelTest, RandomSessionsKeepWhatTheyReportStored) {
  const uint32_t seed = std::getenv("QM_SESSION_SEED") ? uint32_t(std::atoi(std::getenv("QM_SESSION_SEED"))) : 1;
  const int32_t starts = std::getenv("QM_SESSION_STARTS") ? std::atoi(std::getenv("QM_SESSION_STARTS")) : 2;
  const int32_t actions = std::getenv("QM_SESSION_ACTIONS") ? std::atoi(std::getenv("QM_SESSION_ACTIONS")) : 12;
  const std::string home = dir.file("Program");
  for (int32_t start = 0; start < starts && !model->failed; ++start) {
    const int status = InChild([&] { Start(seed, start, actions, home); });
    EXPECT_EQ(status, 0) << "seed " << seed << ", start " << start << "\n" << model->log;
    if (status != 0) break;
  }
  // After the last quit nothing but the bundled data files, the settings, the pool and the
  // folder's lock file (unlocked) are left: no tree file of a set, no temporary copy.
  std::string left;
  for (const auto& e : fs::directory_iterator(home)) {
    const std::string name = e.path().filename().string();
    if (name != "Quellmar.set" && name != "DefPgfQuellmar.pgf" && name != "Quellmar.lock" &&
        e.path().extension() != ".dat")
      left += " " + name;
  }
  if (!model->failed) {
    EXPECT_EQ(left, "") << "seed " << seed << "\n" << model->log;
  }
  if (::testing::Test::HasFailure()) std::printf("seed %u:\n%s", seed, model->log);
}

// The program's display of an acquired sweep, slowed down as on a loaded machine: longer than
// the program waits between two looks for events.
bool (*programDisplay)(void*, void*, void*, bool) = nullptr;
bool SlowDisplay(void* group, void* series, void* sweep, bool advance) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return programDisplay(group, series, sweep, advance);
}

// Break pressed once a sweep has been acquired but before the program came round to show it:
// stopping the series shows that sweep, and the display's look for pending events must not
// stop the same series a second time underneath (the program crashed on a sweep the inner
// stop had already let go). The sweeps stay in the file, whole.
void BreakAfterASweepEnded(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  MSeries m{};
  m.points[0] = m.points[2] = 100;
  m.points[1] = 200;
  m.volts = 0.5;
  int32_t sweeps = 0;
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("a series of long sweeps started",
            [&] {
              if (!FileLoaded()) return false;
              auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
              s->NumberSweeps = 3;
              s->SampleInterval = kInterval;
              s->SweepInterval = 0;
              s->NumberLeaks = 0;
              auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
              c->LeakOn = false;
              for (int k = 1; k <= 3; ++k) {
                auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
                g->Duration = m.points[k - 1] * kInterval;
                g->Voltage = k == 2 ? m.volts : 0.0;
                g->DeltaVIncrement = 0;
              }
              ComputeChannelIsFixed_CheckStim(s, c);
              ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
              programDisplay = qm::SweepRoad().DisplayOnlineSweep;
              qm::SweepRoad().DisplayOnlineSweep = SlowDisplay;
              return ExecSequence_ControlDialog(1);
            })
      .Then("Break once the first sweep has ended",
            [&] {
              if (!State_StimBase.AcquiringSeries || AqDescr_StimRun.Sweep == nullptr) return false;
              // The board records the sweep (40 ms) meanwhile; the program shows it only in
              // its next pass.
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              SetBreak_ControlDialog();
              return true;
            })
      .Then("the series ended", [&] { return !State_StimBase.AcquiringSeries; })
      .Then("its sweeps checked, quit", [&] {
        void* root = Set().DataRoot;
        void* group = Get_Tree(root, Entries_Tree(root));
        void* series = group && Entries_Tree(group) > 0 ? Get_Tree(group, 1) : nullptr;
        sweeps = series ? Entries_Tree(series) : 0;
        std::snprintf(m.label, sizeof m.label, "Test");
        m.group = 1;
        m.sweeps = sweeps;
        m.lastPoints = 400;
        for (int32_t w = 0; w < sweeps && w < kMaxSweeps; ++w) m.numbers[w] = w + 1;
        model->series[0] = m;
        model->count = sweeps > 0 ? 1 : 0;
        model->groups = 1;
        EXPECT_EQ(CompareWithModel(), "");
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_GE(sweeps, 1);
}

TEST_F(SessionModelTest, BreakAfterASweepEndedKeepsTheSweepAndTheProgram) {
  const int status = InChild([&] { BreakAfterASweepEnded(dir.file("Program")); });
  EXPECT_EQ(status, 0) << (WIFSIGNALED(status) ? "the program crashed" : "");
}

}  // namespace
