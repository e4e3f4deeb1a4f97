// A data file set lives through a random run of the user's steps: series recorded on the
// simulated rig, updates, closes, reopenings, sweeps and series deleted in the tree and other
// files merged in, while one file call of a random kind fails at a random point of a step.
// After every step the set is closed and opened again from the disk and read whole, against a
// model of what must be stored: every sweep the model holds is there with its own samples, a
// step whose work did not reach the disk says so, and nothing a crash right after the step
// would leave reads as another sweep's samples.
//
// Each sweep is told by its samples alone: series k plays a step to -0.1 + 0.01 k V on two
// looped channels, rising 2 mV a sweep, so any sample that lands in the wrong place shows.
// QM_SET_EDIT_SEED and QM_SET_EDIT_RUNS choose other runs for a longer hunt;
// QM_SET_EDIT_ALL goes on after a failing run; QM_SET_EDIT_VERBOSE prints every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;
namespace fs = std::filesystem;
using qm::test::SweepRoadRig;

constexpr int kPoints = 400;       // 10, 20 and 10 ms at 0.1 ms
constexpr int kSweepSteps = 5;     // sweep numbers a series may use in its id
constexpr double kUnit = 1.0 / 3200;  // one AD unit of the simulated board

// A sweep's id: 5 k + j for sweep j of series k; -1 for samples that are no sweep's.
using Id = int;

enum class Step {
  Record, Update, Close, Reopen, DeleteSweep, DeleteSeries, DeleteGroup, Merge, Count_
};
const char* const kStepNames[] = {"record", "update", "close", "reopen", "delete sweep",
                                  "delete series", "delete group", "merge"};

struct CallKind {
  pf::FileCall call;
  int error;
  const char* name;
};
const CallKind kCalls[] = {
    {pf::FileCall::Write, ENOSPC, "write"},   {pf::FileCall::Read, EIO, "read"},
    {pf::FileCall::Sync, EIO, "sync"},        {pf::FileCall::Seek, EIO, "seek"},
    {pf::FileCall::Truncate, EIO, "truncate"}, {pf::FileCall::Open, EACCES, "open"},
    {pf::FileCall::Rename, EIO, "rename"},    {pf::FileCall::SyncFolder, EIO, "folder sync"},
    {pf::FileCall::Remove, EIO, "remove"},    {pf::FileCall::Close, EIO, "close"},
    {pf::FileCall::Stat, EIO, "stat"},        {pf::FileCall::Lock, EIO, "lock"},
    {pf::FileCall::ListFolder, EIO, "folder listing"}, {pf::FileCall::FreeSpace, EIO, "free space"},
    {pf::FileCall::SetMode, EPERM, "permissions"},
};
constexpr int kCallKinds = int(sizeof kCalls / sizeof kCalls[0]);

// What one step did, as the set shows it afterwards.
struct Seen {
  std::vector<Id> sweeps;  // in file order, sweeps without samples left out
  std::vector<size_t> nodes;  // each one's place among all sweeps of the tree
  std::vector<size_t> series;  // the place of its series among all series of the tree
  std::vector<size_t> groups;  // the place of its group among the groups
  int unknown = 0;         // sweeps whose samples are no sweep's
  int empty = 0;           // sweeps kept without samples
  bool opened = true;
};

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  std::vector<pf::FolderEntry> entries;
  if (pf::ListFolder(folder, entries))
    for (const pf::FolderEntry& e : entries) out.insert(e.name);
  return out;
}

std::string Text(const std::vector<Id>& ids) {
  std::ostringstream o;
  for (Id i : ids) o << ' ' << i / kSweepSteps << '.' << i % kSweepSteps;
  return o.str();
}

class SetEditFaultsTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    const std::string tmp = dir.file("tmp");
    ASSERT_TRUE(pf::MakeFolder(tmp));
    Assign_Strings(Settings_Setup.TempPath, tmp);
    Settings_Setup.BreakStore = false;
    OpenBoard();
  }
  void TearDown() override {
    pf::ResetFileCalls();
    SweepSeriesTest::TearDown();
  }

  static bool Verbose() { return std::getenv("QM_SET_EDIT_VERBOSE") != nullptr; }
  static void PrintNames(const char* label, const std::string& folder) {
    std::printf("  %s:", label);
    for (const std::string& n : Names(folder)) std::printf(" %s", n.c_str());
    std::printf("\n");
  }

  // Series k: two looped channels, a step in the middle, `sweeps` sweeps.
  bool Record(int k, int sweeps, int8_t flush) {
    Settings_Setup.FileFlush = flush;
    char name[16];
    std::snprintf(name, sizeof name, "S%d", k);
    StimulationRecord* s =
        Sequence(name, 1e-4, {0.01, 0.02, 0.01}, {0.0, -0.1 + 0.01 * k, 0.0});
    s->NumberSweeps = sweeps;
    Segment(s, 1, 2)->DeltaVIncrement = 0.002;
    AddChannel(s, 1, 1);
    Refresh(s);
    State_StimBase.RunState = 0;
    SweepRoadRig rig(&clock);
    const SweepRoadRig::Result r = rig.Run(s);
    return !r.setupFailed && !r.stepFailed;
  }

  // The id the samples of a sweep show, or -1.
  static Id Identify(const std::vector<std::vector<float>>& traces) {
    if (traces.size() != 2 || traces[0].size() != size_t(kPoints)) return -1;
    const double v = traces[0][200];
    const long u = std::lround((v + 0.1) / 0.002);
    if (u < 0 || std::fabs(-0.1 + 0.002 * double(u) - v) > 2 * kUnit) return -1;
    const double level = -0.1 + 0.002 * double(u);
    for (const std::vector<float>& t : traces) {
      if (t.size() != size_t(kPoints)) return -1;
      for (int i = 0; i < kPoints; ++i) {
        if (i % 100 >= 97 || i % 100 <= 2) continue;  // the board's edges
        const double want = i >= 100 && i < 300 ? level : 0.0;
        if (std::fabs(t[size_t(i)] - want) > 2 * kUnit) return -1;
      }
    }
    return Id(u);
  }

  // Every sweep of the open set read from its file, in order.
  Seen ReadOpenSet() {
    Seen seen;
    BufferHandle heap = Create_Buffer("SetEditRead", 2);
    void* root = State_StimBase.CurrTree->DataRoot;
    size_t node = 0, place = 0;
    for (void* series : qm::test::AllSeries(root))
      for (int32_t w = 1; w <= Entries_Tree(series) || (++place, false); ++w, ++node) {
        void* sweep = Get_Tree(series, w);
        std::vector<std::vector<float>> traces;
        bool any = false;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, r));
          traces.emplace_back();
          if (t->DataPoints == 0) continue;
          any = true;
          t->DataBuffer = nullptr;
          if (LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false) &&
              t->DataBuffer) {
            const auto* f = static_cast<const float*>(t->DataBuffer);
            traces.back().assign(f, f + t->LoadedPoints);
          }
          DeallocateTrace_DataFile(t);
        }
        if (!any) {
          ++seen.empty;
          continue;
        }
        const Id id = Identify(traces);
        if (id < 0) {
          ++seen.unknown;
          continue;
        }
        // The same sweep always reads the same, bit for bit.
        auto known = samples_.find(id);
        if (known == samples_.end())
          samples_[id] = traces;
        else if (known->second != traces) {
          ++seen.unknown;
          continue;
        }
        seen.sweeps.push_back(id);
        seen.nodes.push_back(node);
        seen.series.push_back(place);
        seen.groups.push_back(size_t(GetEntry_Tree(GetParent_Tree(series))));
      }
    Delete_Buffer(heap);
    return seen;
  }

  // Opens the set at `path` (for modification, or read-only) and reads it.
  Seen OpenAndRead(const std::string& path, bool modify) {
    qm::test::SetDataFile(path);
    Seen seen;
    seen.opened = OpenFiles_FileIO(true, false, modify ? 4 : 5, true);
    if (seen.opened) seen = ReadOpenSet();
    return seen;
  }

  // The sweep nodes of the open set, in file order.
  static std::vector<void*> SweepNodes() {
    std::vector<void*> out;
    for (void* series : qm::test::AllSeries(State_StimBase.CurrTree->DataRoot))
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) out.push_back(Get_Tree(series, w));
    return out;
  }

  struct Plan {
    Step step = Step::Update;
    int series = 0, sweeps = 1;  // Record
    int8_t flush = 2;            // Record
    size_t target = 0;           // the sweep (or a sweep of the series) deleted, in the model
    size_t node = 0;             // ... among the sweeps of the tree
    int call = -1;               // into kCalls
    int64_t nth = 0;
    bool persisting = false;
    std::string Text() const {
      std::ostringstream o;
      o << kStepNames[int(step)];
      if (step == Step::Record)
        o << " series " << series << " of " << sweeps << ", flush " << int(flush);
      if (step == Step::DeleteSweep || step == Step::DeleteSeries || step == Step::DeleteGroup)
        o << " at sweep " << target;
      if (call >= 0)
        o << ", " << kCalls[call].name << " call " << nth << (persisting ? " and later" : "")
          << " fails";
      return o.str();
    }
  };

  // Runs the step on the open set; FALSE when the step itself says it failed.
  bool Do(const Plan& p) {
    switch (p.step) {
      case Step::Record:
        return Record(p.series, p.sweeps, p.flush);
      case Step::Update:
        DoUpdate_FileIO();
        return true;
      case Step::Close:
        CloseFiles_FileIO(true);
        return true;
      case Step::Reopen:
        CloseFiles_FileIO(true);
        return true;  // the opening follows, armed
      case Step::DeleteSweep: {
        std::vector<void*> sweeps = SweepNodes();
        return p.node < sweeps.size() && Remove_FileIO(sweeps[p.node], false, true);
      }
      case Step::DeleteSeries: {
        std::vector<void*> sweeps = SweepNodes();
        return p.node < sweeps.size() &&
               Remove_FileIO(GetParent_Tree(sweeps[p.node]), false, true);
      }
      case Step::DeleteGroup: {
        std::vector<void*> sweeps = SweepNodes();
        return p.node < sweeps.size() &&
               Remove_FileIO(GetParent_Tree(GetParent_Tree(sweeps[p.node])), false, true);
      }
      case Step::Merge:
        qm::console_record::Clear();
        pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other_));
        DoMerge_FileIO();
        return qm::console_record::Text().find("File merged") != std::string::npos;
      case Step::Count_:
        break;
    }
    return false;
  }

  // What the model holds after the step went through.
  std::vector<Id> After(const Plan& p, const std::vector<Id>& before) {
    std::vector<Id> after = before;
    switch (p.step) {
      case Step::Record:
        for (int j = 0; j < p.sweeps; ++j) after.push_back(p.series * kSweepSteps + j);
        break;
      case Step::DeleteSweep:
        after.erase(after.begin() + long(p.target));
        break;
      case Step::DeleteSeries:
        after.clear();
        for (size_t i = 0; i < before.size(); ++i)
          if (series_[i] != series_[p.target]) after.push_back(before[i]);
        break;
      case Step::DeleteGroup:
        after.clear();
        for (size_t i = 0; i < before.size(); ++i)
          if (groups_[i] != groups_[p.target]) after.push_back(before[i]);
        break;
      case Step::Merge:
        after.insert(after.end(), otherIds_.begin(), otherIds_.end());
        break;
      default:
        break;
    }
    return after;
  }

  // The calls of each kind the step makes, from a run on a copy of the set.
  std::vector<int64_t> DryRun(const Plan& p, const std::string& folder) {
    std::vector<int64_t> calls(kCallKinds, 0);
    CloseFiles_FileIO(true);
    const std::string dry = folder + "_dry";
    fs::remove_all(dry);
    fs::copy(folder, dry);
    qm::test::SetDataFile(dry + "/cell.dat");
    if (!OpenFiles_FileIO(true, false, 4, true)) return calls;
    pf::ResetFileCalls();
    Do(p);
    if (p.step == Step::Reopen) {
      // The opening is what fails, not the close before it.
      pf::ResetFileCalls();
      (void)OpenFiles_FileIO(true, false, 4, true);
    }
    for (int k = 0; k < kCallKinds; ++k) calls[size_t(k)] = pf::FileCallCount(kCalls[k].call);
    pf::ResetFileCalls();
    CloseFiles_FileIO(false);
    fs::remove_all(dry);
    qm::test::SetDataFile(folder + "/cell.dat");
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    return calls;
  }

  // The file merged in: one series of three sweeps, recorded once.
  void MakeOther(int k, bool bundle) {
    other_ = dir.file("other.dat");
    qm::test::SetDataFile(other_);
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_TRUE(Record(k, 3, 2)) << qm::console_record::Text();
    CloseFiles_FileIO(true);
    otherIds_ = {k * kSweepSteps, k * kSweepSteps + 1, k * kSweepSteps + 2};
  }

  // One run of `steps` random steps from `seed`.
  void RunSequence(uint32_t seed, int steps) {
    std::mt19937 random(seed);
    const bool bundle = random() % 2 == 1;
    const std::string folder = dir.file("run" + std::to_string(seed));
    fs::remove_all(folder);
    ASSERT_TRUE(pf::MakeFolder(folder));
    if (other_.empty()) MakeOther(30, true);
    Settings_Setup.UseBundle = bundle;
    const std::string path = folder + "/cell.dat";
    qm::test::SetDataFile(path);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    int nextSeries = 0;
    ASSERT_TRUE(Record(nextSeries++, 2, 2)) << qm::console_record::Text();
    std::vector<Id> model = {0, 1};
    std::vector<size_t> nodes = {0, 1};
    series_ = {0, 0};
    groups_ = {1, 1};
    CloseFiles_FileIO(true);
    {
      const Seen s = OpenAndRead(path, true);
      ASSERT_TRUE(s.opened);
      ASSERT_EQ(s.sweeps, model);
    }
    const std::set<std::string> cleanNames = Names(folder);
    for (int n = 0; n < steps; ++n) {
      Plan p;
      do p.step = Step(random() % uint32_t(Step::Count_));
      while (p.step >= Step::DeleteSweep && p.step <= Step::DeleteGroup && model.size() < 2);
      if (nextSeries >= 29) p.step = Step::Update;  // ids stay below the file merged in
      p.series = nextSeries;
      p.sweeps = 1 + int(random() % 3);
      p.flush = int8_t(random() % 3);
      if (!model.empty()) p.target = random() % model.size();
      if (p.target < nodes.size()) p.node = nodes[p.target];
      // A set left empty is deleted at its close: the steps keep at least one sweep.
      if (After(p, model).empty()) p.step = Step::Update;
      const bool fail = random() % 5 != 0;
      // Now and then the user switches bundling over between steps.
      if (random() % 6 == 0) Settings_Setup.UseBundle = !Settings_Setup.UseBundle;
      const uint32_t pick = random(), nth = random(), lasting = random();
      std::ostringstream where;
      where << "seed " << seed << ", step " << n << ": ";
      std::vector<int64_t> calls;
      if (fail) {
        calls = DryRun(p, folder);
        std::vector<int> made;
        for (int k = 0; k < kCallKinds; ++k)
          if (calls[size_t(k)] > 0) made.push_back(k);
        if (!made.empty()) {
          p.call = made[pick % made.size()];
          p.nth = 1 + int64_t(nth % uint64_t(calls[size_t(p.call)]));
          p.persisting = lasting % 4 == 0;
        }
      }
      SCOPED_TRACE(where.str() + p.Text() + ", stored:" + Text(model));
      if (Verbose())
        std::printf("%s%s; model%s\n", where.str().c_str(), p.Text().c_str(),
                    Text(model).c_str());
      const std::vector<Id> after = After(p, model);
      qm::AlertsShown().clear();
      qm::ConsoleAlertLines().clear();
      qm::console_record::Clear();
      pf::ResetFileCalls();
      auto arm = [&] {
        if (p.call >= 0)
          pf::FailFileCall(kCalls[p.call].call, p.nth, kCalls[p.call].error, p.persisting);
      };
      bool said = true;
      if (p.step == Step::Reopen) {
        Do(p);
        arm();
        said = OpenFiles_FileIO(true, false, 4, true);
      } else {
        arm();
        said = Do(p);
      }
      const int64_t failed = p.call >= 0 ? pf::FailedFileCalls(kCalls[p.call].call) : 0;
      pf::ResetFileCalls();
      const bool told = !qm::AlertsShown().empty() || !qm::ConsoleAlertLines().empty();
      if (p.step == Step::Record) ++nextSeries;
      if (Verbose()) {
        std::printf("  failed %lld, said %d, told %d\n", (long long)failed, said, told);
        for (const std::string& l : qm::ConsoleAlertLines()) std::printf("  | %s\n", l.c_str());
        for (const std::string& l : qm::AlertsShown()) std::printf("  ! %s\n", l.c_str());
      }
      // A crash right now leaves these files.
      const std::string crash = folder + "_crash";
      fs::remove_all(crash);
      fs::copy(folder, crash);
      // The set closed and opened again, without failures.
      CloseFiles_FileIO(true);
      const Seen s = OpenAndRead(path, true);
      if (Verbose())
        std::printf("  read%s (unknown %d, empty %d, opened %d)\n", Text(s.sweeps).c_str(),
                    s.unknown, s.empty, s.opened);
      ASSERT_TRUE(s.opened) << "the set does not open again\n" << qm::console_record::Text();
      EXPECT_EQ(s.unknown, 0) << "sweeps read with samples that are not theirs";
      if (failed == 0) {
        EXPECT_EQ(s.sweeps, after) << "nothing failed";
        EXPECT_TRUE(said);
      } else {
        // The step went through, or left what was there before, or (a series) stored the
        // sweeps before the failure.
        bool allowed = s.sweeps == after || s.sweeps == model;
        if (p.step == Step::Record && s.sweeps.size() >= model.size() &&
            std::equal(model.begin(), model.end(), s.sweeps.begin()) &&
            s.sweeps.size() <= after.size())
          allowed = std::equal(s.sweeps.begin(), s.sweeps.end(), after.begin());
        EXPECT_TRUE(allowed) << "read" << Text(s.sweeps) << ", expected" << Text(after);
        if (s.sweeps != after) {
          EXPECT_TRUE(told) << "the step's work is not there, without a message";
        }
      }
      if (HasFailure()) return;
      // What a crash would have left opens, and lists no sweep with wrong samples, and
      // holds what was stored before and stays.
      {
        // Opened for modification, as the user would after the crash: what was left half-way
        // is put in order, and the set closes and opens again the same.
        if (Verbose()) {
          PrintNames("crash files", crash);
          qm::console_record::Clear();
        }
        const Seen c = OpenAndRead(crash + "/cell.dat", true);
        if (Verbose() && !c.opened) std::printf("%s", qm::console_record::Text().c_str());
        CloseFiles_FileIO(true);
        if (c.opened) {
          const Seen again = OpenAndRead(crash + "/cell.dat", false);
          EXPECT_EQ(again.sweeps, c.sweeps) << "the set a crash left changes at its close";
          CloseFiles_FileIO(false);
        }
        if (Verbose())
          std::printf("  crash%s (unknown %d, empty %d, opened %d)\n", Text(c.sweeps).c_str(),
                      c.unknown, c.empty, c.opened);
        EXPECT_TRUE(c.opened) << "the files a crash leaves do not open";
        EXPECT_EQ(c.unknown, 0) << "after a crash, sweeps read with samples that are not theirs";
        std::multiset<Id> kept(c.sweeps.begin(), c.sweeps.end());
        for (Id id : model)
          if (std::count(after.begin(), after.end(), id) > 0) {
            EXPECT_TRUE(kept.count(id) > 0) << "a crash loses sweep " << Text({id});
          }
        fs::remove_all(crash);
        qm::test::SetDataFile(path);
        ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
      }
      if (HasFailure()) return;
      if (Verbose()) PrintNames("names", folder);
      model = s.sweeps;
      nodes = s.nodes;
      series_ = s.series;
      groups_ = s.groups;
    }
    CloseFiles_FileIO(true);
    // No leftovers of the steps beside the set.
    std::set<std::string> names = Names(folder);
    for (const std::string& n : cleanNames) names.erase(n);
    names.erase("cell.old");  // the file a failed merge store keeps, with a message
    EXPECT_EQ(names, std::set<std::string>()) << "left beside the set";
  }

  // A closed set "cell" in the folder `pristine` (made here), bundled or not: two series of two
  // recorded sweeps each, the sweeps 0, 1, 5 and 6 of the model.
  void MakeWholeSet(const std::string& pristine, bool bundle) {
    ASSERT_TRUE(pf::MakeFolder(pristine));
    Settings_Setup.UseBundle = bundle;
    qm::test::SetDataFile(pristine + "/cell.dat");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    ASSERT_TRUE(Record(0, 2, 2) && Record(1, 2, 2)) << qm::console_record::Text();
    CloseFiles_FileIO(true);
  }

  std::string other_;
  std::vector<Id> otherIds_;
  std::vector<size_t> series_;  // the series of each sweep of the model
  std::vector<size_t> groups_;  // ... and its group
  std::map<Id, std::vector<std::vector<float>>> samples_;
};

// A series recorded, a sweep deleted and a series deleted while the disk fails at every point
// of the step in turn, with calls of every kind, once or from then on. What a crash right
// after leaves opens for modification with every stored sweep that the step keeps, and the set
// closed and opened again holds what it held before or what the step makes of it.
TEST_F(SetEditFaultsTest, AFailingCallAtAnyPointOfAnEditLosesNoStoredSweepToACrash) {
  const std::vector<Id> whole = {0, 1, 5, 6};
  const std::vector<Plan> steps = [] {
    Plan record, sweep, series;
    record.step = Step::Record;
    record.series = 2;
    record.sweeps = 2;
    sweep.step = Step::DeleteSweep;
    sweep.target = sweep.node = 1;
    series.step = Step::DeleteSeries;
    series.target = series.node = 2;
    return std::vector<Plan>{record, sweep, series};
  }();
  for (const bool bundle : {false, true}) {
    const std::string pristine = dir.file(bundle ? "whole_bundle" : "whole_separate");
    MakeWholeSet(pristine, bundle);
    if (HasFatalFailure()) return;
    const std::string folder = dir.file("edit"), crash = folder + "_crash";
    const std::string path = folder + "/cell.dat";
    const auto fresh = [&] {
      CloseFiles_FileIO(false);
      fs::remove_all(folder);
      fs::copy(pristine, folder);
      return OpenAndRead(path, true);
    };
    series_ = {0, 0, 1, 1};
    groups_ = {1, 1, 1, 1};
    for (Plan p : steps) {
      ASSERT_EQ(fresh().sweeps, whole);
      const std::vector<Id> after = After(p, whole);
      std::vector<int64_t> calls(kCallKinds, 0);
      pf::ResetFileCalls();
      ASSERT_TRUE(Do(p)) << qm::console_record::Text();
      for (int k = 0; k < kCallKinds; ++k) calls[size_t(k)] = pf::FileCallCount(kCalls[k].call);
      pf::ResetFileCalls();
      for (int k = 0; k < kCallKinds; ++k)
        for (int64_t nth = 1; nth <= calls[size_t(k)]; ++nth)
          for (const bool persisting : {false, true}) {
            p.call = k;
            p.nth = nth;
            p.persisting = persisting;
            SCOPED_TRACE(std::string(bundle ? "bundle: " : "separate files: ") + p.Text());
            ASSERT_TRUE(fresh().opened);
            pf::FailFileCall(kCalls[k].call, nth, kCalls[k].error, persisting);
            (void)Do(p);
            pf::ResetFileCalls();
            fs::remove_all(crash);
            fs::copy(folder, crash);
            // A series that stopped part way keeps the sweeps before the failure.
            const auto allowed = [&](const std::vector<Id>& read) {
              return read == whole || read == after ||
                     (p.step == Step::Record && read.size() > whole.size() &&
                      read.size() < after.size() &&
                      std::equal(read.begin(), read.end(), after.begin()));
            };
            CloseFiles_FileIO(true);
            const Seen live = OpenAndRead(path, true);
            EXPECT_TRUE(live.opened) << qm::console_record::Text();
            EXPECT_TRUE(allowed(live.sweeps)) << "read" << Text(live.sweeps);
            const Seen c = OpenAndRead(crash + "/cell.dat", true);
            EXPECT_TRUE(c.opened) << "the files a crash leaves do not open\n"
                                  << qm::console_record::Text();
            EXPECT_EQ(c.unknown, 0) << "after a crash, sweeps read with samples that are not theirs";
            EXPECT_TRUE(allowed(c.sweeps)) << "after a crash, read" << Text(c.sweeps);
            // The recorded sweeps are told by their samples anew each time.
            samples_.erase(10);
            samples_.erase(11);
            if (HasFailure() && std::getenv("QM_SET_EDIT_ALL") == nullptr) return;
          }
    }
    CloseFiles_FileIO(false);
  }
}

// A series deleted while one write of its store fails, so that some trees go in place one by
// one: a crash at any rename or removal of the step (the folder copied right before the call)
// leaves files that open for modification with what was stored before or what the step keeps.
TEST_F(SetEditFaultsTest, ACrashAtAnyRenameOfAnEditWhoseStoreMetAFailingWriteLosesNoSweep) {
  const std::vector<Id> whole = {0, 1, 5, 6};
  Plan p;
  p.step = Step::DeleteSeries;
  p.target = p.node = 2;
  const std::string pristine = dir.file("whole"), folder = dir.file("edit");
  MakeWholeSet(pristine, false);
  if (HasFatalFailure()) return;
  series_ = {0, 0, 1, 1};
  groups_ = {1, 1, 1, 1};
  const std::vector<Id> after = After(p, whole);
  static std::string watched, copies;
  static int taken;
  watched = folder;
  copies = dir.file("crash");
  int64_t writes = 0;
  for (int64_t nth = 0; nth <= writes; ++nth) {
    SCOPED_TRACE("write call " + std::to_string(nth) + " fails");
    CloseFiles_FileIO(false);
    fs::remove_all(folder);
    fs::copy(pristine, folder);
    ASSERT_EQ(OpenAndRead(folder + "/cell.dat", true).sweeps, whole);
    pf::ResetFileCalls();
    if (nth > 0) pf::FailFileCall(pf::FileCall::Write, nth, ENOSPC, false);
    taken = 0;
    fs::remove_all(copies);
    fs::create_directories(copies);
    pf::WatchFileCalls([](pf::FileCall kind) {
      if (kind != pf::FileCall::Rename && kind != pf::FileCall::Remove) return;
      fs::copy(watched, copies + "/" + std::to_string(taken++));
    });
    (void)Do(p);
    pf::WatchFileCalls(nullptr);
    if (nth == 0) writes = pf::FileCallCount(pf::FileCall::Write);
    pf::ResetFileCalls();
    for (int k = 0; k < taken; ++k) {
      qm::console_record::Clear();
      const Seen c = OpenAndRead(copies + "/" + std::to_string(k) + "/cell.dat", true);
      EXPECT_TRUE(c.opened) << "a crash before file call " << k << " leaves files that do not "
                            << "open\n" << qm::console_record::Text();
      EXPECT_EQ(c.unknown, 0) << "crash " << k;
      EXPECT_TRUE(c.sweeps == whole || c.sweeps == after) << "crash " << k << ": read"
                                                          << Text(c.sweeps);
      CloseFiles_FileIO(false);
      if (HasFailure()) return;
    }
  }
}

// A set of separate files opened while a look at its files fails, once or from then on, at
// each look in turn, and then closed: none of the set's own files is taken for another's and
// kept aside (the part that could not be looked at is not taken as missing and stored empty),
// and the set opens again whole.
TEST_F(SetEditFaultsTest, AnOpeningThatCannotLookAtAPartKeepsNoneOfItsFilesAside) {
  const std::vector<Id> whole = {0, 1, 5, 6};
  const std::string pristine = dir.file("whole"), folder = dir.file("open");
  const std::string path = folder + "/cell.dat";
  MakeWholeSet(pristine, false);
  if (HasFatalFailure()) return;
  const std::set<std::string> names = Names(pristine);
  int64_t looks = 0;
  for (int64_t nth = 0; nth <= looks; ++nth)
    for (const bool persisting : {false, true}) {
      if (nth == 0 && persisting) continue;
      SCOPED_TRACE("stat call " + std::to_string(nth) + (persisting ? " and later" : "") +
                   " fails");
      fs::remove_all(folder);
      fs::copy(pristine, folder);
      qm::test::SetDataFile(path);
      pf::ResetFileCalls();
      if (nth > 0) pf::FailFileCall(pf::FileCall::Stat, nth, EIO, persisting);
      qm::console_record::Clear();
      const bool opened = OpenFiles_FileIO(true, false, 4, true);
      if (Verbose())
        std::printf("stat call %lld%s fails: opened %d\n%s", (long long)nth,
                    persisting ? " and later" : "", opened, qm::console_record::Text().c_str());
      if (nth == 0) looks = pf::FileCallCount(pf::FileCall::Stat);
      pf::ResetFileCalls();
      CloseFiles_FileIO(true);
      EXPECT_EQ(Names(folder), names);
      EXPECT_EQ(OpenAndRead(path, true).sweeps, whole) << qm::console_record::Text();
      CloseFiles_FileIO(false);
      if (HasFailure()) return;
    }
}

TEST_F(SetEditFaultsTest, RandomStepsWithAFailingFileCallLoseNoStoredSweep) {
  uint32_t seed = 1214;
  int runs = 4, steps = 12;
  if (const char* s = std::getenv("QM_SET_EDIT_SEED"))
    seed = uint32_t(std::strtoul(s, nullptr, 10));
  if (const char* r = std::getenv("QM_SET_EDIT_RUNS")) runs = std::atoi(r);
  if (const char* r = std::getenv("QM_SET_EDIT_STEPS")) steps = std::atoi(r);
  const bool all = std::getenv("QM_SET_EDIT_ALL") != nullptr;
  for (int r = 0; r < runs && (all || !HasFailure()); ++r) {
    RunSequence(seed + uint32_t(r), steps);
    CloseFiles_FileIO(false);
  }
}

}  // namespace
