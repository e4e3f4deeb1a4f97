// When a recorded series reaches the disk with "FileFlush" 2: each sweep's samples once, before
// the tree records that point at them, then the set's tree files; not every volume after each
// sweep, and never one trace at a time. A sync that fails keeps the trees from pointing at samples that
// may not be there, and loses no sweep.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataFileSetup.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

namespace pf = qm::platform;
using qm::test::SweepRoadRig;

class SweepRoadSyncTest : public qm::test::SweepSeriesTest {
 protected:
  void TearDown() override {
    pf::ResetFileCalls();
    SweepSeriesTest::TearDown();
  }
  // DA-0 looped to AD-0 .. AD-5: six stored traces per sweep, three sweeps.
  StimulationRecord* SixTraces() {
    StimulationRecord* s = Sequence("Sync", 1e-4, {0.005, 0.01, 0.005}, {0, -0.05, 0});
    s->NumberSweeps = 3;
    for (int16_t adc = 1; adc <= 5; ++adc) AddChannel(s, 0, adc)->DacMode = 0;
    Refresh(s);
    return s;
  }
  // Files a store left half-way in the data file's folder.
  int Leftovers() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      n += e.path().filename().string().rfind(".qmsave", 0) == 0;
    return n;
  }
  void* LastSeries() {
    void* group = Get_Tree(Set().DataRoot, Entries_Tree(Set().DataRoot));
    return Get_Tree(group, Entries_Tree(group));
  }
  // The board, a new data file, and its series reaching the disk with that "FileFlush".
  void OpenFlushing(int8_t flush) {
    OpenBoard();
    OpenFile();
    Settings_Setup.FileFlush = flush;
  }
  // A series of five sweeps of six traces into a new set of separate files, watched by `held`
  // from the second sweep on (`hold`: the file whose syncs are held back); `others`: the set's
  // files other than its data and tree file, as the first sweep left them.
  SweepRoadRig::Result RunHeld(const std::string& hold, std::map<std::string, std::string>& others);
  // The same in a forked child, which ends with 3 when the file cannot be opened.
  void OpenFlushingOrExit() {
    OpenBoard();
    if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
    Settings_Setup.FileFlush = 2;
  }
};

TEST_F(SweepRoadSyncTest, EachSweepIsSyncedOnceAndOnlyTheSetsFiles) {
  OpenFlushing(2);
  StimulationRecord* s = SixTraces();
  pf::ResetFileCalls();
  SweepRoadRig rig(&clock);
  ASSERT_FALSE(rig.Run(s, {}).stepFailed);
  const int64_t syncs = pf::FileCallCount(pf::FileCall::Sync);
  // Every volume only once: the first sweep of a new file writes its trees whole.
  EXPECT_LE(pf::FileCallCount(pf::FileCall::SyncAll), 1);
  // The samples once per sweep plus the open tree files: fewer than one per trace.
  EXPECT_GE(syncs, 3);
  EXPECT_LE(syncs, 3 * (1 + qm::kSetTreeFileCount));
  EXPECT_LT(syncs, 3 * 6);
  EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(LastSeries(), 3)));
}

TEST_F(SweepRoadSyncTest, AFailedSampleSyncKeepsTheTreesBackAndLosesNoSweep) {
  OpenFlushing(2);
  StimulationRecord* s = SixTraces();
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  bool armed = false, rewritten = false;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    // While sweep 2 runs, sweep 1 is in the tree file; the sync of sweep 2's samples, the
    // first sync once sweep 3 runs, fails.
    if (!armed && a.SweepNumber == 2) {
      armed = true;
      pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
    }
    // While sweep 3 runs, the trees are no longer counted as written: the next store writes
    // them whole, once the samples are on the disk.
    if (armed && !rewritten && a.SweepNumber == 3 && pf::FailedFileCalls(pf::FileCall::Sync) == 1)
      rewritten = Set().DataTree->StoredLength == 0;
    return false;
  };
  ASSERT_FALSE(rig.Run(s, o).stepFailed);
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Sync), 1);
  EXPECT_TRUE(LineShown("The samples could not be written to the disk"));
  // The next sweep's store wrote the trees whole: every sweep is in the file.
  for (int32_t w = 1; w <= 3; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(LastSeries(), w))) << w;
  pf::ResetFileCalls();
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 3u * 6u);
  for (size_t i = 0; i < traces.size(); ++i) {
    ASSERT_EQ(traces[i].size(), 200u) << i;
    if (i % 6 == 0) {
      EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;  // AD-0 reads DA-0
    }
  }
}

// What need not come between two sweeps does not: a finished sweep whose next one follows at
// once is in the tree files before the next sweep starts, and reaches the disk (its syncs) and
// the screen (its display and analysis) after the next sweep has started on the board, in that
// order, while the sweep that runs stays out of the tree files until it is complete. (The first
// sweep of a new file writes the tree files whole, synced before the next sweep starts.) The
// series' last sweep is shown when it is over.
struct ShownSweep {
  void* sweep;
  void* running;         // the sweep the board plays meanwhile
  bool boardRuns;
  bool stored;           // the shown sweep is in the tree file
  bool runningStored;
  int64_t syncsSinceStart;  // since the last vavar's start
};
std::vector<ShownSweep> shownSweeps;
int64_t syncsAtStart = 0;

TEST_F(SweepRoadSyncTest, AFinishedSweepIsSyncedAndShownWhileTheNextOneRuns) {
  OpenFlushing(2);
  StimulationRecord* s = SixTraces();
  shownSweeps.clear();
  // Called by every vavar's start, just before the board is started.
  qm::SweepRoad().FlushAmplifier = [] { syncsAtStart = pf::FileCallCount(pf::FileCall::Sync); };
  qm::SweepRoad().DisplayOnlineSweep = [](void*, void*, void* sweep, bool) {
    void* running = AqDescr_StimRun.Sweep;
    shownSweeps.push_back({sweep, running, Status_ITC() == 2, IsStored_TreeFiles(sweep),
                           IsStored_TreeFiles(running),
                           pf::FileCallCount(pf::FileCall::Sync) - syncsAtStart});
    return true;
  };
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s, {});
  ASSERT_FALSE(r.stepFailed || r.setupFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 3);
  void* series = LastSeries();
  ASSERT_EQ(shownSweeps.size(), 3u);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE(w);
    const ShownSweep& shown = shownSweeps[size_t(w - 1)];
    EXPECT_EQ(shown.sweep, Get_Tree(series, w));
    EXPECT_EQ(shown.running, Get_Tree(series, w + 1));
    EXPECT_TRUE(shown.boardRuns);
    EXPECT_TRUE(shown.stored);
    EXPECT_FALSE(shown.runningStored);
    if (w > 1) EXPECT_GT(shown.syncsSinceStart, 0);
  }
  EXPECT_EQ(shownSweeps[2].sweep, Get_Tree(series, 3));
  EXPECT_FALSE(shownSweeps[2].boardRuns);
  // Every sweep reached the file whole, once.
  pf::ResetFileCalls();
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 3u * 6u);
  for (size_t i = 0; i < traces.size(); i += 6) EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;
}

// A set whose sweeps are all on the disk is closed without forcing its samples file to the
// disk again: every sweep's samples were synced as it was stored, and the close finds the file
// ending where its samples end, so there is nothing to cut and nothing changed.
TEST_F(SweepRoadSyncTest, ClosingASetWhoseSweepsAreOnTheDiskSyncsTheSamplesNoMore) {
  OpenFlushing(2);
  StimulationRecord* s = SixTraces();
  SweepRoadRig rig(&clock);
  ASSERT_FALSE(rig.Run(s, {}).stepFailed);
  const std::string dat = dir.file("cont") + ".dat";
  const std::uintmax_t length = std::filesystem::file_size(dat);
  pf::RecordSyncs(true);
  CloseFiles_FileIO(true);
  const std::vector<pf::SyncRecord> syncs = pf::RecordedSyncs();
  pf::RecordSyncs(false);
  for (const pf::SyncRecord& r : syncs)
    EXPECT_FALSE(r.what == pf::SyncRecord::File && r.path.size() >= 8 &&
                 r.path.compare(r.path.size() - 8, 8, "cont.dat") == 0)
        << r.path;
  EXPECT_EQ(std::filesystem::file_size(dat), length);
  EXPECT_EQ(qm::test::Reopened().size(), 3u * 6u);
}

// A sweep whose trees fail to go out after the next one has started stops the series as a
// sweep whose trees fail at once does: it stays (its samples are stored, and the series' end
// writes its trees again), it is not shown, and the sweep that had started is dropped.
TEST_F(SweepRoadSyncTest, AHeldSweepWhoseTreesFailStopsTheSeriesAndStays) {
  OpenFlushing(2);
  StimulationRecord* s = SixTraces();
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  bool armed = false;
  o.onPass = [&](int64_t) {
    // The first read of a file after sweep 2 began: the tree file's child count, read when
    // sweep 2's trees are appended.
    if (!armed && AqDescr_StimRun.SweepNumber == 2) {
      armed = true;
      pf::FailFileCall(pf::FileCall::Read, 1, EIO);
    }
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  EXPECT_TRUE(r.stepFailed);
  EXPECT_EQ(r.sweepsDisplayed, 1);
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Read), 1);
  EXPECT_TRUE(LineShown("Tree.Append")) << qm::console_record::Text();
  void* series = LastSeries();
  ASSERT_EQ(Entries_Tree(series), 2);
  for (int32_t w = 1; w <= 2; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(series, w))) << w;
  pf::ResetFileCalls();
  EXPECT_EQ(qm::test::Reopened().size(), 2u * 6u);
}

TEST_F(SweepRoadSyncTest, LongSweepsReadChunkByChunkAreSyncedBeforeTheirTrees) {
  OpenFlushing(2);
  // A second per sweep: the samples reach the file chunk by chunk, not trace by trace.
  StimulationRecord* s = Sequence("Long", 1e-3, {0.25, 0.5, 0.25}, {0, -0.05, 0});
  s->NumberSweeps = 2;
  pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
  SweepRoadRig rig(&clock);
  ASSERT_FALSE(rig.Run(s, {}).stepFailed);
  // The first sync asked for was that of the samples, before any tree was appended.
  EXPECT_TRUE(LineShown("The samples could not be written to the disk"));
  EXPECT_FALSE(LineShown("Syncing the"));
  for (int32_t w = 1; w <= 2; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(LastSeries(), w))) << w;
}

// A long sweep read chunk by chunk reaches the tree file as it ends. Leak pulses that the
// sequence counts but no channel plays follow it (the pool's default sequence has four): the
// series goes on with every sweep kept, each in the file once.
TEST_F(SweepRoadSyncTest, LongSweepsWithLeakPulsesNoChannelPlaysKeepEverySweep) {
  OpenFlushing(2);
  StimulationRecord* s = Sequence("LongLeaks", 5e-5, {0.5, 0.5, 0.5}, {0, -0.05, 0});
  s->NumberSweeps = 2;
  s->NumberLeaks = 4;
  s->LeakDelay = 0.01;
  Refresh(s);
  SweepRoadRig rig(&clock);
  const SweepRoadRig::Result r = rig.Run(s, {});
  EXPECT_FALSE(r.stepFailed || r.setupFailed) << qm::console_record::Text();
  EXPECT_FALSE(LineShown("Tree.Append")) << qm::console_record::Text();
  void* series = LastSeries();
  ASSERT_EQ(Entries_Tree(series), 2);
  for (int32_t w = 1; w <= 2; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(series, w))) << w;
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 2u);
  for (size_t i = 0; i < traces.size(); ++i) {
    ASSERT_EQ(traces[i].size(), 30000u) << i;
    EXPECT_NEAR(traces[i][15000], -0.05, 1.0 / 3200) << i;
  }
}

// With "FileFlush" 0 nothing is synced while the series runs; the trees written when the file is
// closed still come after the samples they point at.
TEST_F(SweepRoadSyncTest, WithoutFlushingTheSamplesReachTheDiskBeforeTheTreesAtClose) {
  OpenFlushing(0);
  StimulationRecord* s = SixTraces();
  pf::ResetFileCalls();
  SweepRoadRig rig(&clock);
  ASSERT_FALSE(rig.Run(s, {}).stepFailed);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Sync), 0);
  pf::FailFileCall(pf::FileCall::Sync, 1, EIO);
  CloseFiles_FileIO(true);
  // The samples' sync failed: no tree file was put in place, and none is left half-way.
  EXPECT_TRUE(LineShown("The samples could not be written to the disk"));
  EXPECT_FALSE(LineShown("Error storing"));
  EXPECT_EQ(Leftovers(), 0);
}

// At close the trees are synced together with the samples; a tree whose own sync failed there
// is stored again on its own, so the set still opens with every sweep.
TEST_F(SweepRoadSyncTest, ATreeWhoseSyncFailedAtCloseIsStoredAgain) {
  OpenBoard();
  Settings_Setup.FileFlush = 0;
  StimulationRecord* s = SixTraces();
  for (int64_t failing : {2, 3}) {  // the first tree synced beside the samples, then the next
    SCOPED_TRACE(failing);
    qm::test::SetDataFile(dir.file("close" + std::to_string(failing)) + ".dat");
    OpenFile();
    SweepRoadRig rig(&clock);
    ASSERT_FALSE(rig.Run(s, {}).stepFailed);
    pf::FailFileCall(pf::FileCall::Sync, failing, EIO);
    const std::vector<std::vector<float>> traces = qm::test::Reopened();
    EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Sync), 1);
    pf::ResetFileCalls();
    EXPECT_FALSE(LineShown("Error storing"));
    EXPECT_EQ(traces.size(), 3u * 6u);
    EXPECT_EQ(Leftovers(), 0);
  }
}

// A program killed as a sweep's next one is handed to the board, the moment after a finished
// sweep's samples and before anything of the next one: the finished sweep is in the set, read
// by the program and from the files' bytes alike; only the sweep in progress is lost.
int32_t dieAtSweep = 0;

TEST_F(SweepRoadSyncTest, AKillAsTheNextSweepStartsKeepsEveryFinishedSweep) {
  for (int32_t dieAt : {2, 3}) {
    SCOPED_TRACE(dieAt);
    const std::string base = dir.file("kill" + std::to_string(dieAt));
    qm::test::SetDataFile(base + ".dat");
    dieAtSweep = dieAt;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OpenFlushingOrExit();
      StimulationRecord* s = SixTraces();
      // Called by every vavar's start, just before the board is started.
      qm::SweepRoad().FlushAmplifier = [] {
        if (AqDescr_StimRun.SweepNumber == dieAtSweep) _exit(0);
      };
      SweepRoadRig rig(&clock);
      (void)rig.Run(s, {});
      _exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const size_t finished = size_t(dieAt - 1);
    const std::vector<std::vector<float>> traces = qm::test::Reopened();
    ASSERT_EQ(traces.size(), finished * 6);
    for (size_t i = 0; i < traces.size(); ++i) {
      ASSERT_EQ(traces[i].size(), 200u) << i;
      if (i % 6 == 0) EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;  // AD-0 reads DA-0
    }
    CloseFiles_FileIO(false);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), finished);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    for (const auto& sweep : read.sweeps) EXPECT_EQ(sweep.at(4), "Sync") << sweep.at(2);
  }
}

// ---- the held sweeps' syncs on the sync worker -----------------------------------------------

// The program and the data file's sync worker as the file-call seam sees them. The program's
// steps are logged in order: B a sweep starts on the board, P a sync asked for (a round handed
// to the worker, or a sync of its own, S, that follows at once), W a write, A a wait for the
// worker. The worker's syncs of one file (`holdAt`) are held at their end until the program
// waits for the worker, so that no round is over before the program has either gone on or
// waited. A disk that a power cut would leave is modelled on the way: of each file it holds
// what the file's last finished sync took there, which for the samples is at least the bytes
// the file held as that sync began, and for a tree file may be every byte it held as the sync
// ended.
namespace held {
std::mutex lock;
std::condition_variable changed;
std::thread::id program;
bool active = false;
std::string datPath, pulPath, holdAt;  // as the system names them
bool waiting = false;                   // the program waits for the worker
std::string log;
bool toldAtWait = false;                // a failed tree file sync was told when the program waited
std::string datAsSyncBegan, datOnDisk;
std::vector<std::pair<std::string, std::string>> disks;  // samples and tree file on the disk, as
                                                          // each tree file sync ended
// The tree file as the program left it after each of its writes, with the samples on the disk
// then: the kernel may take a tree file's pages to the disk at any moment, ahead of the sync
// that the program asks for once the samples are there.
struct Written {
  std::string datOnDisk, pul;
  size_t datLength;  // the data file's length as the program left it
};
bool everyWrite = false;
std::string pulWritten;
std::vector<Written> written;

void Start(const std::string& dat, const std::string& pul, const std::string& hold) {
  std::lock_guard<std::mutex> l(lock);
  program = std::this_thread::get_id();
  datPath = std::filesystem::canonical(dat).string();
  pulPath = std::filesystem::canonical(pul).string();
  holdAt = hold.empty() ? hold : std::filesystem::canonical(hold).string();
  waiting = toldAtWait = false;
  log.clear();
  datOnDisk = qm::test::ReadFileBytes(datPath);
  disks.assign(1, {datOnDisk, qm::test::ReadFileBytes(pulPath)});
  pulWritten = disks.front().second;
  written.clear();
  active = true;
}

void NoteWritten();

void Stop() {
  pf::WatchSyncs(nullptr);
  pf::WatchFileCalls(nullptr);
  std::lock_guard<std::mutex> l(lock);
  if (active) NoteWritten();
  everyWrite = false;
  active = false;
  changed.notify_all();
}

void SweepStarts() {
  std::lock_guard<std::mutex> l(lock);
  if (active) log += 'B';
}

// With everyWrite, the tree file as the program's last call left it, when it changed since.
void NoteWritten() {
  if (!everyWrite) return;
  std::string pul = qm::test::ReadFileBytes(pulPath);
  if (pul == pulWritten) return;
  pulWritten = std::move(pul);
  written.push_back({datOnDisk, pulWritten, size_t(std::filesystem::file_size(datPath))});
}

void SeeCall(pf::FileCall kind) {
  if (std::this_thread::get_id() != program) return;
  std::lock_guard<std::mutex> l(lock);
  if (!active) return;
  NoteWritten();
  waiting = false;
  if (kind == pf::FileCall::Write) log += 'W';
  if (kind == pf::FileCall::Sync) log += 'P';
}

std::string PathOf(int fd) {
  std::error_code e;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), e).string();
}

void SeeSync(pf::SyncEvent event, int fd) {
  std::unique_lock<std::mutex> l(lock);
  if (!active) return;
  const bool worker = std::this_thread::get_id() != program;
  if (event == pf::SyncEvent::Waiting) {
    waiting = true;
    log += 'A';
    for (const std::string& line : qm::ConsoleAlertLines())
      toldAtWait = toldAtWait || line.find("Syncing the") != std::string::npos;
    changed.notify_all();
    return;
  }
  if (!worker && event == pf::SyncEvent::Starting) log += 'S';
  const std::string path = PathOf(fd);
  if (event == pf::SyncEvent::Done && worker && path == holdAt)
    changed.wait(l, [] { return waiting || !active; });
  if (path == datPath && event == pf::SyncEvent::Starting) {
    datAsSyncBegan = qm::test::ReadFileBytes(datPath);
  } else if (path == datPath) {
    datOnDisk = datAsSyncBegan;
  } else if (path == pulPath && event == pf::SyncEvent::Done) {
    disks.emplace_back(datOnDisk, qm::test::ReadFileBytes(pulPath));
  }
}

// For each tree file sync handed to the worker as a sweep started: whether the program went
// on (wrote) before it first waited for the worker.
std::vector<bool> WentOnAfterTreeSyncs() {
  std::vector<bool> wentOn;
  for (size_t b = log.find('B'); b != std::string::npos; b = log.find('B', b + 1)) {
    const size_t p = log.find('P', b);
    if (p == std::string::npos || log.find('B', b + 1) < p || log[p + 1] == 'S') continue;
    const size_t next = log.find_first_of("WA", p);
    wentOn.push_back(next != std::string::npos && log[next] == 'W');
  }
  return wentOn;
}
}  // namespace held

SweepRoadRig::Result SweepRoadSyncTest::RunHeld(const std::string& hold,
                                               std::map<std::string, std::string>& others) {
  OpenBoard();
  OpenFile();
  Settings_Setup.FileFlush = 2;
  Settings_Setup.UseBundle = false;
  StimulationRecord* s = SixTraces();
  s->NumberSweeps = 5;
  Refresh(s);
  const std::string base = dir.file("cont");
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  bool started = false;
  o.onPass = [&](int64_t) {
    // Sweep 1, the set's first, went to the disk whole before sweep 2 started.
    if (!started && AqDescr_StimRun.SweepNumber == 2) {
      started = true;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string ext = e.path().extension().string();
        if (e.path().stem() == "cont" && ext != ".dat" && ext != ".pul")
          others[ext] = qm::test::ReadFileBytes(e.path().string());
      }
      held::Start(base + ".dat", base + ".pul", hold);
      pf::WatchFileCalls(held::SeeCall);
      pf::WatchSyncs(held::SeeSync);
    }
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  held::Stop();
  return r;
}

// A disk as a power cut would leave it: the set's other files, and its data and tree file as
// given. Its base path.
std::string CutDisk(const qm::test::TempDir& disk, const std::map<std::string, std::string>& others,
                    const std::string& dat, const std::string& pul) {
  for (const auto& [ext, bytes] : others) qm::test::WriteFileBytes(disk.file("cut") + ext, bytes);
  qm::test::WriteFileBytes(disk.file("cut.dat"), dat);
  qm::test::WriteFileBytes(disk.file("cut.pul"), pul);
  return disk.file("cut");
}

// The held sweeps' syncs go to the sync worker and overlap the program's work: each tree file
// sync handed over as the next sweep starts sees the program write that sweep's samples
// before it waits for the worker. The crash ordering holds all the same: at the end of every
// sync of the tree file, the disk as a power cut would leave it names only sweeps whose
// samples are on it (read by a reader of its own), and the last one names all of them.
TEST_F(SweepRoadSyncTest, HeldSweepsAreSyncedWhileTheNextRunsAndTheDiskNeverNamesMissingSamples) {
  // Called by every vavar's start, just before the board is started.
  qm::SweepRoad().FlushAmplifier = [] { held::SweepStarts(); };
  std::map<std::string, std::string> others;
  const SweepRoadRig::Result r = RunHeld(dir.file("cont") + ".pul", others);
  ASSERT_FALSE(r.stepFailed || r.setupFailed) << qm::console_record::Text();
  EXPECT_EQ(r.sweepsDisplayed, 5);
  // Sweeps 2 to 4 were held (the first is stored whole, the last at the series' end).
  EXPECT_EQ(held::WentOnAfterTreeSyncs(), std::vector<bool>(3, true)) << held::log;
  ASSERT_GE(held::disks.size(), 4u);
  size_t named = 0;
  for (size_t i = 0; i < held::disks.size(); ++i) {
    SCOPED_TRACE(i);
    qm::test::TempDir disk;
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(
        CutDisk(disk, others, held::disks[i].first, held::disks[i].second));
    ASSERT_EQ(read.error, "");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_GE(read.sweeps.size(), named);
    named = read.sweeps.size();
  }
  EXPECT_EQ(named, 5u);
  EXPECT_EQ(qm::test::Reopened().size(), 5u * 6u);
}

// A power cut between a held sweep's records' write and its samples' sync: the tree file on
// the disk may hold the records (the kernel writes its pages when it likes), the data file only
// what its last finished sync took there; its length may also have reached the disk without the
// blocks behind, which then read as zeros. Each such disk, taken after every write of the tree
// file while the samples' syncs are held back until the program waits for them, is read by a
// reader of its own, which names the samples that lie beyond the data file's end, and by the
// program, which shows only sweeps whose samples are there, each with its own samples, and says
// that it left the others out.
TEST_F(SweepRoadSyncTest, APowerCutBetweenARecordsWriteAndItsSamplesSyncShowsNoSweepWithoutThem) {
  held::everyWrite = true;
  std::map<std::string, std::string> others;
  const SweepRoadRig::Result r = RunHeld(dir.file("cont") + ".dat", others);
  ASSERT_FALSE(r.stepFailed || r.setupFailed) << qm::console_record::Text();
  ASSERT_GE(held::written.size(), 4u);
  constexpr size_t kSweepBytes = 6 * 200 * 2;
  size_t without[2] = {};  // disks whose tree file names a sweep whose samples are not there
  for (size_t i = 0; i < held::written.size(); ++i)
    for (bool zeros : {false, true}) {
      SCOPED_TRACE(testing::Message() << "write " << i << (zeros ? ", unwritten blocks" : ""));
      qm::test::TempDir disk;
      std::string dat = held::written[i].datOnDisk;
      if (zeros && held::written[i].datLength > dat.size()) dat.resize(held::written[i].datLength);
      const std::string cut = CutDisk(disk, others, dat, held::written[i].pul);
      const size_t whole = (held::written[i].datOnDisk.size() - 256) / kSweepBytes;
      const qm::test::IndependentSet read = qm::test::ReadSetIndependently(cut);
      ASSERT_EQ(read.error, "");
      size_t beyond = 0;
      for (const std::string& problem : read.problems) {
        const bool missing = problem.find("lie beyond the samples' end") != std::string::npos;
        EXPECT_TRUE(missing || problem.find("bytes behind the last record") != std::string::npos)
            << problem;
        beyond += missing;
      }
      const size_t named = read.sweeps.size();
      if (!zeros) {
        EXPECT_EQ(beyond > 0, named > whole);
      }
      without[zeros] += named > whole;
      qm::test::SetDataFile(disk.file("cut.dat"));
      qm::console_record::Clear();
      const std::vector<std::vector<float>> traces = qm::test::Reopened();
      EXPECT_EQ(traces.size(), std::min(named, whole) * 6);
      for (size_t k = 0; k < traces.size(); ++k) {
        ASSERT_EQ(traces[k].size(), 200u) << k;
        if (k % 6 == 0) {
          EXPECT_NEAR(traces[k][100], -0.05, 1.0 / 3200) << k;  // AD-0 reads DA-0
        }
      }
      if (named > whole) {
        EXPECT_TRUE(LineShown(
            zeros && beyond == 0
                ? "does not hold the samples of its last " + std::to_string(named - whole) +
                      " sweep(s), which never reached the disk: they are left out."
                : "ends before the samples of " + std::to_string(named - whole) +
                      " sweep(s): they are left out."))
            << qm::console_record::Text();
      }
      CloseFiles_FileIO(false);
    }
  // The point the test is about was reached: records on the disk ahead of their samples.
  EXPECT_GT(without[0], 0u);
  EXPECT_GT(without[1], 0u);
}

// A held sweep's tree file sync that fails on the worker is told by the program's own thread
// where it takes the syncs in (here as it waits for them before the next records; the
// samples' sync before it is held until then), with the message of a sync that fails at once;
// the trees are then stored whole by the next store, and no sweep is lost.
// Whether the set's tree files that were open when it was first told stored are open (in step
// with the trees) each time it is told stored again: a tree whose sync failed is not, until
// the next store has written it whole.
namespace told {
std::vector<size_t> openRows;
int updates = 0, outOfStep = 0;
void Hear(const qm::DataFileNote& note) {
  if (note.news != qm::DataFileNews::Updated) return;
  TreeHandle& t = *State_StimBase.CurrTree;
  std::vector<size_t> open;
  for (size_t row = 0; row < size_t(qm::kSetTreeFileCount); ++row) {
    TreePtr tree = t.*qm::kSetTreeFiles[row].tree;
    if (tree && tree->File.IsOpen) open.push_back(row);
  }
  if (updates++ == 0) openRows = open;
  for (size_t row : openRows)
    if (std::find(open.begin(), open.end(), row) == open.end()) ++outOfStep;
}
void Start() {
  openRows.clear();
  updates = outOfStep = 0;
  qm::AddDataFileListener(Hear);
}
}  // namespace told

TEST_F(SweepRoadSyncTest, ATreeSyncThatFailsOnTheWorkerIsToldAndTheTreesAreStoredWhole) {
  OpenBoard();
  OpenFile();
  Settings_Setup.FileFlush = 2;
  StimulationRecord* s = SixTraces();
  told::Start();
  SweepRoadRig rig(&clock);
  SweepRoadRig::Options o;
  int64_t renames = -1;
  o.onPass = [&](int64_t) {
    // While sweep 2 runs: its samples' sync is asked for as it is stored (the first sync),
    // its tree file's as sweep 3 starts (the second, which fails).
    if (renames < 0 && AqDescr_StimRun.SweepNumber == 2) {
      renames = pf::FileCallCount(pf::FileCall::Rename);
      pf::FailFileCall(pf::FileCall::Sync, 2, EIO);
      const std::string base = dir.file("cont");
      held::Start(base + ".dat", base + ".pul", base + ".dat");
      pf::WatchSyncs(held::SeeSync);
    }
    return false;
  };
  const SweepRoadRig::Result r = rig.Run(s, o);
  held::Stop();
  qm::RemoveDataFileListeners();
  ASSERT_FALSE(r.stepFailed || r.setupFailed) << qm::console_record::Text();
  EXPECT_EQ(pf::FailedFileCalls(pf::FileCall::Sync), 1);
  EXPECT_NE(held::log.find('A'), std::string::npos);
  EXPECT_FALSE(held::toldAtWait);
  // Told with the error it had, and sweep 2 not told stored until the trees are whole again.
  EXPECT_TRUE(LineShown("tree file failed: I/O error")) << qm::console_record::Text();
  EXPECT_GE(told::updates, 2);
  EXPECT_EQ(told::outOfStep, 0) << "told stored with a tree whose sync failed";
  EXPECT_FALSE(LineShown("The samples could not be written to the disk"));
  // Stored whole: its files put in place by renames.
  EXPECT_GT(pf::FileCallCount(pf::FileCall::Rename), renames);
  for (int32_t w = 1; w <= 3; ++w) EXPECT_TRUE(IsStored_TreeFiles(Get_Tree(LastSeries(), w))) << w;
  pf::ResetFileCalls();
  const std::vector<std::vector<float>> traces = qm::test::Reopened();
  ASSERT_EQ(traces.size(), 3u * 6u);
  for (size_t i = 0; i < traces.size(); i += 6) EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;
}

// A program killed at any write or sync while held sweeps are stored (from the second sweep to
// the series' end) leaves a set whose tree file names only sweeps whose samples are in the
// data file, each whole, read by the program and from the files' bytes alike.
TEST_F(SweepRoadSyncTest, AKillAtAnyWriteOrSyncOfHeldSweepsKeepsEveryNamedSweepWhole) {
  std::string base;
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    base = dir.file("kill" + std::to_string(int(kind)) + "-" + std::to_string(n));
    qm::test::SetDataFile(base + ".dat");
  };
  const auto work = [&] {
    OpenFlushingOrExit();
    StimulationRecord* s = SixTraces();
    s->NumberSweeps = 4;
    Refresh(s);
    SweepRoadRig rig(&clock);
    SweepRoadRig::Options o;
    bool armed = false;
    o.onPass = [&](int64_t) {
      if (!armed && AqDescr_StimRun.SweepNumber == 2) {
        armed = true;
        qm::test::ArmKill();
      }
      return false;
    };
    const SweepRoadRig::Result r = rig.Run(s, o);
    return r.stepFailed || r.setupFailed ? 4 : qm::test::kWorkDone;
  };
  const auto check = [&](int) {
    const std::vector<std::vector<float>> traces = qm::test::Reopened();
    ASSERT_GE(traces.size(), 6u);  // the first sweep, stored whole before the second
    ASSERT_EQ(traces.size() % 6, 0u);
    for (size_t i = 0; i < traces.size(); ++i) {
      ASSERT_EQ(traces[i].size(), 200u) << i;
      if (i % 6 == 0) EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;
    }
    CloseFiles_FileIO(false);
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(base);
    ASSERT_EQ(read.error, "");
    // Records appended before their series' count was written in place are named by
    // nothing yet: they are left over, never a sweep without its samples.
    for (const std::string& problem : read.problems)
      EXPECT_NE(problem.find("bytes behind the last record"), std::string::npos) << problem;
    EXPECT_EQ(read.sweeps.size() * 6, traces.size());
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Write, pf::FileCall::Sync}, 4, prepare, work, check);
}

// The data file removed, renamed away or replaced by another file while a series records:
// from then on no sweep is told stored by that name, and at the next sweep the set is kept
// under a name of its own (its old one when that is free, else "-kept-1") with its trees
// stored whole there, told in the notebook while the series goes on. A program killed at rest
// after the series leaves every sweep readable under the name told, by the program and from
// the files' bytes alike; a file that took the name is left as it was.
namespace lost {
int toldStoredElsewhere = 0;
void Hear(const qm::DataFileNote& note) {
  if (note.news != qm::DataFileNews::Updated) return;
  const TreeHandle& t = *State_StimBase.CurrTree;
  pf::PathInfo open, named;
  if (!pf::StatFile(t.DataFile.FileRef, open) ||
      !pf::StatPath(qm::OsPathOf(t.DataFilePath), named) || open.device != named.device ||
      open.inode != named.inode)
    ++toldStoredElsewhere;
}
}  // namespace lost

TEST_F(SweepRoadSyncTest, ADataFileRemovedOrReplacedWhileASeriesRecordsIsKeptAtTheNextSweep) {
  enum Way { Removed, RenamedAway, Replaced };
  for (Way way : {Removed, RenamedAway, Replaced}) {
    SCOPED_TRACE(int(way));
    const std::string base = dir.file("lost" + std::to_string(int(way)));
    const std::string other = dir.file("other" + std::to_string(int(way))) + ".dat";
    const std::string otherBytes(5000, char('a' + int(way)));
    qm::test::WriteFileBytes(other, otherBytes);
    qm::test::SetDataFile(base + ".dat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OpenFlushingOrExit();
      StimulationRecord* s = SixTraces();
      s->NumberSweeps = 6;
      Refresh(s);
      qm::AddDataFileListener(lost::Hear);
      SweepRoadRig rig(&clock);
      SweepRoadRig::Options o;
      int32_t goneAt = 0, toldAt = 0;
      o.onPass = [&](int64_t) {
        const int32_t sweep = AqDescr_StimRun.SweepNumber;
        if (goneAt == 0 && sweep == 3) {
          goneAt = sweep;
          const std::string dat = base + ".dat";
          if (way == Removed) (void)::unlink(dat.c_str());
          if (way == RenamedAway) (void)::rename(dat.c_str(), (base + "-moved.dat").c_str());
          if (way == Replaced) (void)::rename(other.c_str(), dat.c_str());
        }
        if (goneAt != 0 && toldAt == 0 && LineShown("while it was open: its recorded sweeps are kept in"))
          toldAt = sweep;
        return false;
      };
      const SweepRoadRig::Result r = rig.Run(s, o);
      // Killed at rest: nothing of the close.
      if (r.stepFailed || r.setupFailed) _exit(4);
      if (lost::toldStoredElsewhere != 0) _exit(5);
      if (toldAt == 0 || toldAt > 4) _exit(7);
      _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "4: the series failed, 5: a sweep told stored by a name that does not hold it, "
           "7: not told at the next sweep";
    const std::string kept = way == Replaced ? base + "-kept-1" : base;
    if (way == Replaced) {
      EXPECT_EQ(qm::test::ReadFileBytes(base + ".dat"), otherBytes);
    }
    const qm::test::IndependentSet read = qm::test::ReadSetIndependently(kept);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.sweeps.size(), 6u);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    qm::test::SetDataFile(kept + ".dat");
    const std::vector<std::vector<float>> traces = qm::test::Reopened();
    ASSERT_EQ(traces.size(), 6u * 6u);
    for (size_t i = 0; i < traces.size(); ++i) {
      ASSERT_EQ(traces[i].size(), 200u) << i;
      if (i % 6 == 0) EXPECT_NEAR(traces[i][100], -0.05, 1.0 / 3200) << i;
    }
    CloseFiles_FileIO(false);
  }
}

}  // namespace
