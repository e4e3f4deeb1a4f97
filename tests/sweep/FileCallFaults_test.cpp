// One file call of a random kind made to fail at a random moment while series of every kind are
// recorded on the simulated rig, and while the file is updated, closed, reopened and merged
// into. Whatever fails, the user is told when anything is lost, what was stored before stays
// readable sample for sample, the trees point at no missing samples, the program goes on with a
// new series once the failure is gone, and no temporary file or descriptor is left behind.
//
// The cases come from a fixed seed; QM_FILE_FAULT_SEED and QM_FILE_FAULT_CASES choose others
// for a longer hunt, QM_FILE_FAULT_ONLY runs the listed case numbers alone (the references
// they need are still made), QM_FILE_FAULT_ALL goes on after a failing case, and
// QM_FILE_FAULT_VERBOSE prints what each run showed and stored. A failing case prints its
// seed, number and what it made fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileIO.h"
#include "GapFree.h"
#include "IOBytes.h"
#include "Pulsed.h"
#include "ITC.h"
#include "ITCBase.h"
#include "EncodeUt.h"
#include "PgfBase.h"
#include "ProtFile.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "IOControls.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;
using qm::test::SweepRoadRig;
using Traces = std::vector<std::vector<float>>;

enum class Kind { Flush0, Flush1, Flush2, Slow, Continuous, GapFree, Protocol, Count_ };
enum class Moment { Recording, Update, Close, Reopen, Merge, Count_ };
const char* const kKindNames[] = {"flush 0", "flush 1", "flush 2", "slow", "continuous",
                                  "gap-free", "protocol"};
const char* const kMomentNames[] = {"recording", "update", "close", "reopen", "merge"};

struct CallKind {
  pf::FileCall call;
  int error;
  const char* name;
};
const CallKind kCalls[] = {
    {pf::FileCall::Write, ENOSPC, "write"},     {pf::FileCall::Read, EIO, "read"},
    {pf::FileCall::Sync, EIO, "sync"},          {pf::FileCall::Seek, EIO, "seek"},
    {pf::FileCall::Truncate, EIO, "truncate"},  {pf::FileCall::Open, EACCES, "open"},
    {pf::FileCall::Rename, EIO, "rename"},      {pf::FileCall::SyncFolder, EIO, "folder sync"},
    {pf::FileCall::FreeSpace, EIO, "free space"},
};
constexpr int kCallKinds = int(sizeof kCalls / sizeof kCalls[0]);

struct Case {
  Kind kind = Kind::Flush2;
  Moment moment = Moment::Recording;
  int call = -1;  // index into kCalls; -1: nothing fails
  int64_t nth = 0;
  bool bundle = false;  // the trees go into the data file when it is closed
  bool persisting = false;  // every later call of the kind fails too, until the moment ends
  bool secondSession = false;  // the set was closed and opened again before the second series
  std::string Text() const {
    std::ostringstream o;
    o << kKindNames[int(kind)] << (bundle ? " bundled" : "") << (secondSession ? ", reopened" : "")
      << ", " << kMomentNames[int(moment)];
    if (call >= 0)
      o << ", " << kCalls[call].name << " call " << nth
        << (persisting ? " and every later one" : "") << " fails";
    return o.str();
  }
};

// What one run left.
struct Outcome {
  Traces stored;                   // every trace read back after the moment
  Traces goneOn;                   // ... and after one more series in the reopened file
  Traces crashed;                  // what the files left right after the moment hold
  bool mergedChanged = false;      // the file merged in is not as it was
  std::set<std::string> files;     // names in the case's folder
  int64_t calls[kCallKinds] = {};  // calls of each kind during the moment
  int64_t failed = 0;              // calls made to fail
  bool told = false;               // a message was shown from the moment on
  std::vector<std::string> said;   // ... the messages
  bool reopened = true;            // the file opened again for modification
  std::multiset<std::string> opened, closed;  // descriptors opened and not closed, and the reverse
};

// What the open descriptors name (the one listing them among them). Writes waiting for a sync
// keep descriptors of their files and folders: they are synced first.
std::multiset<std::string> OpenDescriptors() {
  pf::SyncAllVolumes();
  std::multiset<std::string> out;
  std::vector<pf::FolderEntry> entries;
  if (pf::ListFolder("/proc/self/fd", entries))
    for (const pf::FolderEntry& e : entries) {
      std::string target;
      out.insert(pf::RealPath("/proc/self/fd/" + e.name, target) ? target : "?");
    }
  return out;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  std::vector<pf::FolderEntry> entries;
  if (pf::ListFolder(folder, entries))
    for (const pf::FolderEntry& e : entries) out.insert(e.name);
  return out;
}

// The protocol runner's clock: the rig of the series that runs.
SweepRoadRig* running = nullptr;
double RunningNow() { return running ? running->Now() : 0; }

class FileCallFaultsTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    InitModule_EncodeUt();
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    PgfPoolTree_PgfBase = pool;
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot);
    qm::ResetRunnerServices();
    qm::RunServices.now = RunningNow;
    InitModule_ProtRun();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    InitModule_GapFree();
    const std::string tmp = dir.file("tmp");
    ASSERT_TRUE(pf::MakeFolder(tmp));
    Assign_Strings(Settings_Setup.TempPath, tmp);
    Settings_Setup.BreakStore = false;
    State_StimBase.AllowSlowAq = true;
    // Between slow points the amplifier refreshes the I/O controls: the AD channels keep the
    // scales typed in, as the settings' defaults have it.
    for (ParamDescriptor& p : Settings_Setup.AdcTheo) {
      p.Source = 16;
      p.EnteredValue = 1.0;
    }
  }
  void TearDown() override {
    pf::ResetFileCalls();
    if (State_StimBase.ExecutingProtocol) StopProtocol_ProtRun();
    StopSeq_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    PgfPoolTree_PgfBase = nullptr;
    qm::gapfree::SetWindowSamples(0);
    Shutdown_GapFree();
    SweepSeriesTest::TearDown();
  }

  void OpenItc(BoardType board) {
    const pf::SimItcKind kind =
        board == ITC1600_ITCBase ? pf::SimItcKind::Itc1600 : pf::SimItcKind::Itc18;
    if (open_ == board) return;
    Shutdown_ITC();
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(kind);
    c.ModelCellOn = false;
    pf::SetSimItcConfig(kind, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(board);
    ASSERT_TRUE(InitInterface_ITC(board)) << ErrorText_ITCBase;
    if (board == ITC1600_ITCBase) clock.SetAutoStep(0);
    open_ = board;
  }

  // Steps of 10, 20 and 10 ms at 0.1 ms, the middle one -80 mV rising 10 mV a sweep.
  StimulationRecord* Steps(const char* name, int32_t sweeps) {
    StimulationRecord* s = Sequence(name, 1e-4, {0.01, 0.02, 0.01}, {0.0, -0.08, 0.0});
    s->NumberSweeps = sweeps;
    Segment(s, 1, 2)->DeltaVIncrement = 0.01;
    Refresh(s);
    return s;
  }

  // One series of the kind; FALSE when it did not run to its end.
  bool Record(Kind kind) {
    Settings_Setup.FileFlush = int8_t(kind == Kind::Flush0 ? 0 : kind == Kind::Flush1 ? 1 : 2);
    StimulationRecord* s = nullptr;
    double step = 1e-3;
    switch (kind) {
      case Kind::Flush0:
      case Kind::Flush1:
      case Kind::Flush2:
        OpenItc(ITC18_ITCBase);
        s = Steps("Steps", 3);
        AddChannel(s, 1, 1);
        break;
      case Kind::Slow:
        OpenItc(ITC18_ITCBase);
        s = Sequence("Slow", 1.0, {2.0, 2.0, 1.0}, {0.0, -0.05, 0.0});
        s->NumberSweeps = 2;
        s->NoContinuousRedraw = true;
        step = 0.25;
        break;
      case Kind::Continuous:
        OpenItc(ITC18_ITCBase);
        s = Sequence("Cont", 1e-4, {0.4, 0.8}, {0.05, -0.03});
        AddChannel(s, 1, 1);
        for (int32_t c = 1; c <= 2; ++c) {
          Segment(s, c, 1)->Class = SegmentClass::Ramp;
          Segment(s, c, 2)->Class = SegmentClass::Continuous;
        }
        step = 0.01;
        break;
      case Kind::GapFree:
        OpenItc(ITC1600_ITCBase);
        qm::gapfree::SetWindowSamples(500);
        s = Steps("Stream", 3);
        s->GapFreeMode = true;
        step = 0.01;
        break;
      case Kind::Protocol:
        return RecordProtocol();
      case Kind::Count_:
        return false;
    }
    Refresh(s);
    // A series starts afresh after one that a failure stopped, as the runner starts it.
    State_StimBase.RunState = 0;
    SweepRoadRig rig(&clock, step);
    const SweepRoadRig::Result r = rig.Run(s);
    if (std::getenv("QM_FILE_FAULT_VERBOSE") && (r.setupFailed || r.stepFailed))
      std::printf("series of %s: set-up failed %d, step failed %d, passes %lld, run state %d\n",
                  kKindNames[int(kind)], r.setupFailed, r.stepFailed, (long long)r.passes,
                  int(State_StimBase.RunState));
    return !r.setupFailed && !r.stepFailed;
  }

  // A protocol of one Series event that runs three sweeps of steps, pass by pass as the main
  // loop runs it.
  bool RecordProtocol() {
    OpenItc(ITC18_ITCBase);
    if (!protocolSteps_) {
      protocolSteps_ = Steps("ProtSteps", 3);
      qm::test::AddProtocolEvent(qm::ProtKind::Series, 0, [](ProtocolEventRecord& e) {
        Assign_Strings(e.Params.Series.SeqName, "ProtSteps");
      });
    }
    Refresh(protocolSteps_);
    SweepRoadRig rig(&clock);
    running = &rig;
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    int pass = 0;
    for (; pass < 100000; ++pass) {
      if (!State_StimBase.ExecutingProtocol && !State_StimBase.AcquiringSeries) break;
      NextProtocol_ProtRun();
      rig.Advance(1e-3);
    }
    running = nullptr;
    return pass < 100000 && State_StimBase.RunState != 4;
  }

  // The file merged in: one ordinary series, made once.
  const std::string& MergeSource() {
    if (mergeSource_.empty()) {
      const std::string path = dir.file("other.dat");
      qm::test::SetDataFile(path);
      Settings_Setup.UseBundle = false;
      OpenFile();
      EXPECT_TRUE(Record(Kind::Flush2)) << qm::console_record::Text();
      CloseFiles_FileIO(true);
      mergeSource_ = path;
    }
    return mergeSource_;
  }

  // The bytes of every file of the set merged in.
  std::map<std::string, std::string> MergedFiles() const {
    std::map<std::string, std::string> out;
    for (const pf::FolderEntry& e : [&] {
           std::vector<pf::FolderEntry> entries;
           pf::ListFolder(dir.path(), entries);
           return entries;
         }())
      if (e.name.rfind("other.", 0) == 0) out[e.name] = qm::test::ReadFileBytes(dir.file(e.name));
    return out;
  }

  // Every stored trace read back from the closed file, opened read-only. A trace without
  // samples (a sweep whose writing failed at once keeps its traces empty) reads as empty.
  static Traces ReadBack() { return qm::test::Reopened(); }

  Outcome Run(const Case& c, const std::string& folder) {
    Outcome o;
    const std::string& other = MergeSource();
    if (std::getenv("QM_FILE_FAULT_VERBOSE")) std::printf("==== run %s\n", c.Text().c_str());
    const std::map<std::string, std::string> merged = MergedFiles();
    EXPECT_TRUE(pf::MakeFolder(folder));
    qm::test::SetDataFile(folder + "/cell.dat");
    Settings_Setup.UseBundle = c.bundle;
    const std::multiset<std::string> descriptors = OpenDescriptors();
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    EXPECT_TRUE(Record(c.kind)) << qm::console_record::Text();
    if (c.secondSession) {
      CloseFiles_FileIO(true);
      EXPECT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    }
    auto arm = [&] {
      qm::AlertsShown().clear();
      qm::ConsoleAlertLines().clear();
      qm::console_record::Clear();
      pf::ResetFileCalls();
      if (c.call >= 0)
        pf::FailFileCall(kCalls[c.call].call, c.nth, kCalls[c.call].error, c.persisting);
    };
    if (c.moment == Moment::Recording) arm();
    const bool recorded = Record(c.kind);
    if (c.moment != Moment::Recording) {
      EXPECT_TRUE(recorded) << qm::console_record::Text();
    }
    switch (c.moment) {
      case Moment::Recording:
        break;
      case Moment::Update:
        arm();
        DoUpdate_FileIO();
        break;
      case Moment::Close:
        arm();
        CloseFiles_FileIO(true);
        break;
      case Moment::Reopen:
        CloseFiles_FileIO(true);
        arm();
        o.reopened = OpenFiles_FileIO(true, false, 4, true);
        break;
      case Moment::Merge:
        arm();
        pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
        DoMerge_FileIO();
        break;
      case Moment::Count_:
        break;
    }
    for (int k = 0; k < kCallKinds; ++k) o.calls[k] = pf::FileCallCount(kCalls[k].call);
    if (c.call >= 0) o.failed = pf::FailedFileCalls(kCalls[c.call].call);
    pf::ResetFileCalls();
    o.told = !qm::AlertsShown().empty() || !qm::ConsoleAlertLines().empty();
    o.said = qm::AlertsShown();
    o.said.insert(o.said.end(), qm::ConsoleAlertLines().begin(), qm::ConsoleAlertLines().end());
    if (std::getenv("QM_FILE_FAULT_VERBOSE")) {
      std::string alerts;
      for (const std::string& l : qm::AlertsShown()) alerts += l + "\n";
      std::printf("failed calls %lld\n---- console\n%s\n---- alerts\n%s\n----\n",
                  (long long)o.failed, qm::console_record::Text().c_str(), alerts.c_str());
    }
    // The files as a crash right now would leave them.
    const std::string crash = folder + "_crash";
    std::filesystem::copy(folder, crash);
    o.stored = ReadBack();
    if (std::getenv("QM_FILE_FAULT_VERBOSE") && State_StimBase.CurrTree) {
      int32_t length = 0;
      GetLength_IOBytes(State_StimBase.CurrTree->DataFile, length);
      std::printf("file length %d\n", length);
      void* root = State_StimBase.CurrTree->DataRoot;
      for (int32_t g = 1; g <= Entries_Tree(root); ++g)
        for (int32_t se = 1; se <= Entries_Tree(Get_Tree(root, g)); ++se) {
          void* series = Get_Tree(Get_Tree(root, g), se);
          for (int32_t w = 1; w <= Entries_Tree(series); ++w)
            for (int32_t r = 1; r <= Entries_Tree(Get_Tree(series, w)); ++r) {
              auto* t = static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), r));
              std::printf("  %d.%d.%d.%d data %d points %d format %d interleave %d/%d\n", g, se, w,
                          r, t->Data, t->DataPoints, int(t->DataFormat), t->InterleaveSize,
                          t->InterleaveSkip);
            }
        }
    }
    CloseFiles_FileIO(false);
    // With the failure gone, a new series goes behind what is there.
    if (OpenFiles_FileIO(true, false, 4, true)) {
      EXPECT_TRUE(Record(Kind::Flush2)) << qm::console_record::Text();
      o.goneOn = ReadBack();
      CloseFiles_FileIO(false);
    } else {
      ADD_FAILURE() << "the file does not open again for modification\n"
                    << qm::console_record::Text();
    }
    if (std::getenv("QM_FILE_FAULT_VERBOSE")) {
      std::printf("stored:");
      for (auto& t : o.stored) std::printf(" %zu/%g", t.size(), t.size() > 150 ? t[150] : -1.0);
      std::printf("\ngone on:");
      for (auto& t : o.goneOn) std::printf(" %zu/%g", t.size(), t.size() > 150 ? t[150] : -1.0);
      std::printf("\n");
    }
    qm::test::SetDataFile(crash + "/cell.dat");
    if (std::filesystem::exists(crash + "/cell.dat")) {
      o.crashed = ReadBack();
      CloseFiles_FileIO(false);
    }
    if (c.kind == Kind::GapFree) qm::gapfree::SettleTempFile();
    o.mergedChanged = MergedFiles() != merged;
    o.files = Names(folder);
    const std::multiset<std::string> after = OpenDescriptors();
    std::set_difference(after.begin(), after.end(), descriptors.begin(), descriptors.end(),
                        std::inserter(o.opened, o.opened.begin()));
    std::set_difference(descriptors.begin(), descriptors.end(), after.begin(), after.end(),
                        std::inserter(o.closed, o.closed.begin()));
    return o;
  }

  BoardType open_ = BoardType(-1);
  StimulationRecord* protocolSteps_ = nullptr;
  std::string mergeSource_;
};

// "" when `part` begins `whole`, else where and how they differ.
std::string Begins(const std::vector<float>& whole, const std::vector<float>& part) {
  if (part.size() > whole.size())
    return std::to_string(part.size()) + " samples for " + std::to_string(whole.size());
  for (size_t i = 0; i < part.size(); ++i)
    if (part[i] != whole[i])
      return "sample " + std::to_string(i) + " of " + std::to_string(part.size()) + ": " +
             std::to_string(part[i]) + " for " + std::to_string(whole[i]);
  return "";
}

// What a run with a failing call must have left, against the same run without the failure.
void Check(const Case& c, const Outcome& o, const Outcome& ref) {
    // What was stored before is there, sample for sample; nothing else is.
    ASSERT_LE(o.stored.size(), ref.stored.size());
    bool same = o.stored.size() == ref.stored.size();
    for (size_t i = 0; i < o.stored.size(); ++i) {
      const std::vector<float>& want = i < ref.stored.size() ? ref.stored[i] : std::vector<float>();
      EXPECT_EQ(Begins(want, o.stored[i]), "") << "trace " << i;
      same = same && o.stored[i] == want;
    }
    // Right after the failure, the files list no trace whose samples are missing or others.
    ASSERT_LE(o.crashed.size(), ref.stored.size());
    for (size_t i = 0; i < o.crashed.size(); ++i)
      EXPECT_EQ(Begins(ref.stored[i], o.crashed[i]), "") << "trace " << i << " after a crash";
    // What the moment put on the disk is there, or the user was told that it is not: an
    // update, a close or a sweep stored at once that did not reach the files is no success.
    bool reached = o.crashed.size() >= ref.crashed.size();
    for (size_t i = 0; reached && i < ref.crashed.size(); ++i)
      reached = o.crashed[i] == ref.crashed[i];
    if (!reached) {
      EXPECT_TRUE(o.told) << "the files hold " << o.crashed.size() << " of "
                          << ref.crashed.size() << " traces without a message";
    }
    // A failure names its cause, never the absence of one.
    for (const std::string& line : o.said)
      EXPECT_EQ(line.find("no error"), std::string::npos) << line;
    // Nothing is lost without a message.
    if (!same || !o.reopened) {
      EXPECT_TRUE(o.told) << "kept " << o.stored.size() << " of " << ref.stored.size()
                          << " traces without a message";
    }
    // The next series lands behind it.
    ASSERT_EQ(o.goneOn.size(), o.stored.size() + (ref.goneOn.size() - ref.stored.size()));
    for (size_t i = 0; i < o.stored.size(); ++i)
      EXPECT_EQ(o.goneOn[i] == o.stored[i] ? "" : Begins(o.stored[i], o.goneOn[i]), "") << i;
    for (size_t i = o.stored.size(), j = ref.stored.size(); i < o.goneOn.size(); ++i, ++j)
      EXPECT_EQ(o.goneOn[i] == ref.goneOn[j] ? "" : Begins(ref.goneOn[j], o.goneOn[i]), "") << i;
    // A merge whose trees could not be stored keeps the previous data file, and says so.
    std::set<std::string> files = o.files;
    if (c.moment == Moment::Merge && o.told) files.erase("cell.old");
    // A close that could not make the bundle keeps the set's tree files beside it, and says so.
    if (c.moment == Moment::Close && c.bundle && o.told)
      for (const qm::SetTreeFile& row : qm::kSetTreeFiles)
        if (!ref.files.count("cell" + std::string(row.extension)))
          files.erase("cell" + std::string(row.extension));
    EXPECT_EQ(files, ref.files);
    EXPECT_FALSE(o.mergedChanged) << "the file merged in was changed";
    EXPECT_EQ(o.opened, std::multiset<std::string>());
    EXPECT_EQ(o.closed, std::multiset<std::string>());
}

TEST_F(FileCallFaultsTest, ARandomFailingFileCallLosesNothingStoredAndIsReported) {
  uint32_t seed = 20261214;
  int cases = 36;
  if (const char* s = std::getenv("QM_FILE_FAULT_SEED"))
    seed = uint32_t(std::strtoul(s, nullptr, 10));
  if (const char* n = std::getenv("QM_FILE_FAULT_CASES")) cases = std::atoi(n);
  std::mt19937 random(seed);
  std::map<std::tuple<int, int, bool, bool>, Outcome> references;
  int folders = 0;
  for (int n = 0; n < cases; ++n) {
    Case c;
    c.kind = Kind(random() % uint32_t(Kind::Count_));
    c.moment = Moment(random() % uint32_t(Moment::Count_));
    c.bundle = random() % 2 == 1;
    c.secondSession = random() % 3 == 0;
    const auto key = std::make_tuple(int(c.kind), int(c.moment), c.bundle, c.secondSession);
    if (!references.count(key)) {
      SCOPED_TRACE("reference: " + c.Text());
      references[key] = Run(c, dir.file("ref" + std::to_string(folders++)));
      ASSERT_FALSE(HasFailure());
    }
    const Outcome& ref = references[key];
    // A kind of call that the moment makes, and one of its calls.
    std::vector<int> made;
    for (int k = 0; k < kCallKinds; ++k)
      if (ref.calls[k] > 0) made.push_back(k);
    ASSERT_FALSE(made.empty());
    c.call = made[random() % made.size()];
    c.nth = 1 + int64_t(random() % uint64_t(ref.calls[c.call]));
    // Now and then the failure lasts, as a disk that stays full does, until the moment is over.
    c.persisting = random() % 4 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(n) + ": " + c.Text());
    if (const char* only = std::getenv("QM_FILE_FAULT_ONLY"))
      if (("," + std::string(only) + ",").find("," + std::to_string(n) + ",") == std::string::npos)
        continue;
    if (std::getenv("QM_FILE_FAULT_VERBOSE")) std::printf("case %d: %s\n", n, c.Text().c_str());
    const Outcome o = Run(c, dir.file("case" + std::to_string(folders++)));
    if (o.failed == 0) continue;  // the calls of another run: nothing failed
    Check(c, o, references[key]);
    if (HasFailure() && !std::getenv("QM_FILE_FAULT_ALL")) break;  // one failing case at a time
  }
}

// Cases the random ones found, kept as they are.
TEST_F(FileCallFaultsTest, FoundCasesLoseNothingStoredAndAreReported) {
  const Case cases[] = {
      // The first store of a set's trees, at its close, meets a failing sync or rename.
      {Kind::Flush0, Moment::Close, 2, 2},
      {Kind::Flush0, Moment::Close, 6, 1},
      {Kind::Flush0, Moment::Close, 6, 2},
      // The same in a later session: the trees stored before stay whole.
      {Kind::Flush0, Moment::Close, 6, 1, false, false, true},
      {Kind::Flush0, Moment::Close, 6, 2, false, false, true},
  };
  int folders = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text());
    Case plain = c;
    plain.call = -1;
    const Outcome ref = Run(plain, dir.file("ref" + std::to_string(folders++)));
    const Outcome o = Run(c, dir.file("case" + std::to_string(folders++)));
    EXPECT_EQ(o.failed, 1);
    Check(c, o, ref);
  }
}

}  // namespace
