// A partner's selections and exports while the program records: the sweep being recorded (and
// its series and group) is refused with its cause and keeps its samples; a sweep already
// stored is exported with exactly its own samples; a refused export leaves no file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "Continuous.h"
#include "Convert8to9.h"
#include "ControlLink.h"
#include "DialogTestRig.h"
#include "ExpBase.h"
#include "PgfBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "ExportReaders.h"
#include "GapFree.h"
#include "IOFiles.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "ProtRun.h"
#include "OsciBase.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OsciContinuous.h"
#include "PartnerExports.h"
#include "ReplayRecordingRig.h"
#include "TSComm.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

namespace serving {
// The road of the series that records while the partner's exports run. Each time an export
// polls the dialog loop, the loop's filter serves the road, as the main loop's periodic task
// serves a recording for the user: until it has shown one more sweep, or a stream has gone on
// for `passes` passes (a chunk of its sweep read and drawn).
qm::test::SweepRoadRig* road = nullptr;
int64_t passes = 0;
bool inside = false;
int32_t served = 0;  // the polls that served the road
std::function<void()> watch;  // called as each serving begins
int32_t budget = -1;          // the polls left to serve the road; -1: every poll
void ServeTheRecording(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&, bool) {
  if (!road || inside || !Exporting_ExpBase || road->Over() || budget == 0) return;
  if (budget > 0) --budget;
  inside = true;
  if (watch) watch();
  const int64_t shown = qm::stimrun::SweepsShown();
  for (int64_t n = 0; qm::stimrun::SweepsShown() == shown && (passes == 0 || n < passes); ++n)
    if (!road->Pass()) break;
  ++served;
  inside = false;
}
}  // namespace serving

class BatchRecordingTest : public qm::test::PartnerExportsTest {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch_, "BatchRecording.OR", true);
    Settings_Setup.ExportTarget = 0;
    qm::test::PartnerSweepExportSettings(false);
    qm::test::SetDataFile(rig_.dir.file("rec.dat"));
    ASSERT_TRUE(qm::test::StartReplayRecording("BatchRecordingPool.OR", pool_, poolRoot_));
    services_ = qm::SweepRoad();  // a road rig puts the defaults back when it goes
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    StartPartner();
  }
  void TearDown() override {
    if (analysis_) {
      Shutdown_OnlineRun();
      InitModule_OnlineRun();
      InitModule_OnlineBase();
      Shutdown_Tree(analysis_);
    }
    Stop();
  }

  // DA-0 / AD-0 at 0.1 ms: 5 ms at 0 V, 20 ms at 0.1 V rising by 0.01 V a sweep, 5 ms at 0 V,
  // with four leak pulses 10 ms after the main pulse (none stored).
  StimulationRecord* ShortPlan(int32_t sweeps) {
    StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, sweeps, 0.01);
    s->SampleInterval = 1e-4;
    s->NumberLeaks = 4;
    s->LeakDelay = 0.01;
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    const double durations[3] = {0.005, 0.02, 0.005};
    for (int k = 1; k <= 3; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Duration = durations[k - 1];
      if (k == 2) g->Voltage = 0.1;
    }
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  }
  static double Level(int32_t sweep, int32_t i) {
    return i >= 50 && i < 250 ? 0.1 + 0.01 * (sweep - 1) : 0.0;
  }
  static void* LastSeries() {
    void* root = State_StimBase.CurrTree->DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    return Get_Tree(group, Entries_Tree(group));
  }
  // The points of the stored sweep's trace that differ from its stimulus, read from the file.
  int32_t Differing(void* sweep, int32_t number) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    const std::vector<float> v = qm::test::StoredSamples(t, heap());
    int32_t wrong = v.size() == 300 ? 0 : 300;
    for (size_t i = 0; i < v.size() && i < 300; ++i)
      if (!(std::fabs(v[i] - Level(number, int32_t(i))) < 2e-3)) ++wrong;
    return wrong;
  }
  BufferHandle heap() {
    if (!heap_) heap_ = Create_Buffer("BatchRecordingTest", 2);
    return heap_;
  }
  // The target path of a node: group, series, sweep, trace 1 and the node's level.
  static std::string PathOf(void* node) {
    const int32_t level = GetLevel_Tree(node);
    int32_t index[4] = {1, 1, 1, 1};
    for (void* n = node; n && GetLevel_Tree(n) >= 1; n = GetParent_Tree(n))
      index[GetLevel_Tree(n) - 1] = GetEntry_Tree(n);
    return std::to_string(index[0]) + "," + std::to_string(index[1]) + "," +
           std::to_string(index[2]) + "," + std::to_string(index[3]) + "," +
           std::to_string(level);
  }
  // The values of an exported ASCII file's data lines ("index, time, value").
  static std::vector<double> Column(const std::string& path) {
    std::vector<double> v;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
      if (fields.size() != 3) continue;
      try {
        v.push_back(std::stod(fields[2]));
      } catch (...) {
      }
    }
    return v;
  }

  // DA-0 / AD-0 at 1 ms: two segments of `first` and `second` s at 0 V and `level` V, rising by
  // `step` V a sweep; `sweeps` sweeps.
  StimulationRecord* Plain(int32_t sweeps, double first, double second, double level,
                           double step) {
    StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, sweeps, step);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    void* third = Get_Tree(c, 3);
    Delete_Tree(pool_, third);
    auto* g1 = static_cast<StimSegmentRecord*>(Get_Tree(c, 1));
    auto* g2 = static_cast<StimSegmentRecord*>(Get_Tree(c, 2));
    g1->Duration = first;
    g1->DeltaVIncrement = 0;
    g2->Duration = second;
    g2->Voltage = level;
    g2->DeltaVIncrement = step;
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  }
  // During the stream the partner asks for the sweep before the running one (and exports it);
  // afterwards for every sweep. What each export holds, against each sweep's own level.
  void StreamedSeries(StimulationRecord* s, int32_t sweeps, int32_t firstPoints,
                      int32_t points, double level, double step, bool demo) {
    qm::test::SweepRoadRig road(nullptr, 0.002);
    qm::test::SweepRoadRig::Options o;
    o.demo = demo;
    std::vector<std::string> during;
    SweepRecord* asked = nullptr;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.Sweep == nullptr || a.Sweep == asked || GetEntry_Tree(a.Sweep) < 2 ||
          a.Sweep->Time <= 0)
        return false;
      asked = a.Sweep;
      void* before = LastSister_Tree(a.Sweep);
      during.push_back(peer_.One("SetTarget " + PathOf(before) + " TRUE FALSE"));
      during.push_back(peer_.One("Export OVERWRITE d.asc"));
      return false;
    };
    const qm::test::SweepRoadRig::Result r = road.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    ASSERT_FALSE(during.empty());
    for (const std::string& reply : during) {
      EXPECT_EQ(reply.find("Done"), std::string::npos) << reply;
      EXPECT_NE(reply.find("being recorded"), std::string::npos) << reply;
    }
    EXPECT_FALSE(fs::exists(rig_.dir.file("d.asc")));
    void* series = LastSeries();
    ASSERT_EQ(Entries_Tree(series), sweeps);
    for (int32_t w = 1; w <= sweeps; ++w) {
      SCOPED_TRACE("sweep " + std::to_string(w));
      const std::string name = "a" + std::to_string(w) + ".asc";
      EXPECT_EQ(peer_.One("SetTarget " + PathOf(Get_Tree(series, w)) + " TRUE FALSE"),
                "Reply_SetTarget  Done");
      EXPECT_EQ(peer_.One("Export OVERWRITE " + name), "Reply_Export Done");
      const std::vector<double> v = Column(rig_.dir.file(name));
      ASSERT_EQ(int32_t(v.size()), points);
      const double own = level + step * (w - 1);
      int32_t wrong = 0;
      for (int32_t i = 0; i < points; ++i)
        if (!(std::fabs(v[size_t(i)] - (i < firstPoints ? 0.0 : own)) < 2e-3)) ++wrong;
      EXPECT_EQ(wrong, 0);
    }
  }

  // The recordings in the background of a partner's exports: the sweeps each stores, and the
  // passes a poll of the dialog loop serves.
  enum Kind { kShort, kContinuous, kGapFree };
  struct Background {
    const char* what;
    Kind kind;
    int32_t sweeps;
    int64_t passes;  // 0: until the next sweep is shown
  };
  static constexpr Background kBackgrounds[] = {{"short sweeps", kShort, 60, 0},
                                                {"continuous", kContinuous, 6, 40},
                                                {"gap-free", kGapFree, 24, 5}};
  // While on, every poll of the dialog loop during an export serves the recording.
  void ServeRecordings(bool on) {
    if (on) {
      InitModule_OsciContinuous();  // the continuous series draws its chunks as it reads them
      InitModule_OnlineRun();  // what the loop puts in place for the served stretches
      filter_ = UserEventFilter_ModDialogTools;
      SetPollIncrement_ModDialogLoop(0);
      UserEventFilter_ModDialogTools = serving::ServeTheRecording;
    } else {
      UserEventFilter_ModDialogTools = filter_;
      SetPollIncrement_ModDialogLoop(0.1);
      qm::ResetContinuousDisplay();
      qm::dialog::ResetServedState();
    }
  }
  // Records the background's series (another level than ShortPlan's, so that their samples
  // differ sweep for sweep), calling exportOnce as each of its sweeps begins while no export
  // runs; the number of calls. The series is stored whole.
  int32_t RecordWhileExporting(const Background& m, const std::function<void()>& exportOnce) {
    StimulationRecord* s = nullptr;
    bool demo = true;
    if (m.kind == kShort) {
      s = ShortPlan(m.sweeps);
      auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
      static_cast<StimSegmentRecord*>(Get_Tree(c, 2))->Voltage = -0.2;
      ComputeChannelIsFixed_CheckStim(s, c);
    } else if (m.kind == kContinuous) {
      s = Plain(m.sweeps, 0.2, 1.0, 0.05, -0.03);
    } else {
      s = Plain(m.sweeps, 0.01, 0.03, -0.08, 0.01);
      s->GapFreeMode = true;
      demo = false;  // without an open interface the stream's samples are its stimulus
    }
    const int32_t during = RecordWhileExporting(s, demo, m.passes, exportOnce);
    EXPECT_EQ(Entries_Tree(LastSeries()), m.sweeps);
    return during;
  }
  // The same for a plan of the test's own, recorded on the simulated board when `demo`; each
  // poll of an export serves `passes` passes (0: until the next sweep is shown). Without
  // exportOnce the series records with nothing exported.
  int32_t RecordWhileExporting(StimulationRecord* s, bool demo, int64_t passes,
                               const std::function<void()>& exportOnce) {
    qm::SweepRoad() = services_;
    qm::test::SweepRoadRig road(nullptr, 0.002);
    qm::test::SweepRoadRig::Options o;
    o.demo = demo;
    SweepRecord* asked = nullptr;
    int32_t during = 0;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (!exportOnce || Exporting_ExpBase || a.Sweep == nullptr || a.Sweep == asked)
        return false;
      asked = a.Sweep;
      exportOnce();
      ++during;
      return false;
    };
    serving::road = &road;
    serving::passes = passes;
    serving::served = 0;
    road.Begin(s, o);
    while (road.Pass()) {
    }
    const qm::test::SweepRoadRig::Result r = road.Finish();
    serving::road = nullptr;
    EXPECT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    return during;
  }
  // ShortPlan(6) recorded as the series the partner exports; the command that selects it.
  std::string RecordTheExported(void*& series) {
    qm::test::SweepRoadRig road;
    qm::test::SweepRoadRig::Options o;
    o.demo = true;
    EXPECT_FALSE(road.Run(ShortPlan(6), o).stepFailed) << qm::console_record::Text();
    series = LastSeries();
    EXPECT_EQ(Entries_Tree(series), 6);
    // A show moves the tree's selection down to the series, as the program's default has it:
    // the export then takes the series the partner selected.
    Settings_Setup.Tracing = SeriesLevel_Pulsed;
    return "SetTarget " + PathOf(series) + " TRUE FALSE";
  }
  // The files of a picture export's folder by their names less the export's, with their bytes.
  std::map<std::string, std::string> PictureFiles(const std::string& name) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(rig_.dir.file(name)))
      if (e.path().extension() == ".Pict")  // not the export's record beside them
        files[e.path().filename().string().substr(name.size())] =
            qm::test::ReadFileBytes(e.path().string());
    return files;
  }
  // An export of the first trace as a version-8 set, answered "Done".
  void ExportVersion8(const std::string& target, const std::string& name) {
    InitOldModules_Convert8to9();  // the version-8 trees
    Settings_Setup.ExportTarget = 5;
    Settings_Setup.ExpTrace1 = 1;
    Settings_Setup.ExpTrace2 = 0;
    const std::vector<std::string> replies = peer_.Ask({target, "Export OVERWRITE " + name});
    EXPECT_EQ(replies.empty() ? "no reply" : replies.back(), "Reply_Export Done");
  }

  // The analysis of every series: the sweep count, the maximum and the minimum of trace 1, each
  // within the main pulse (the channel's second segment, where the stimulation names it).
  void AnalyseEverySeries() {
    Settings_Setup.OnlineResults = 32;
    Settings_Setup.OnlineSweeps = 64;
    Settings_Setup.OnlineMaxSwp = 64;
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    analysis_ = Define_Tree("BatchRecordingAnalysis.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                            FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                            RecordInit_OnlineFile);
    ASSERT_NE(analysis_, nullptr);
    auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(analysis_, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(analysis_, root));
    FillDefaultMethod_OnlineProcs(root, method);
    for (uint8_t kind : {0, 8, 9})
      FillDefaultFunction_OnlineProcs(Create_Tree(analysis_, method), kind);
    OnlinePool_OnlineBase = analysis_;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    Settings_Setup.OnlineControl = 0;
    ASSERT_TRUE(Initialize_OnlineRun());
  }

  BufferHandle heap_ = nullptr;
  qm::SweepRoadServices services_{};
  EventFilterProc filter_ = nullptr;
  TreePtr analysis_ = nullptr;
};


// A series of six sweeps, then other series recorded while the partner exports the first one
// over and over, in ASCII, Igor text, Igor binary waves and MATLAB by turns: a series of short
// sweeps, a continuous one (sweeps of more than a second, read and drawn chunk by chunk) and a
// gap-free one. Each export polls the dialog loop, and at every poll the loop serves the
// recording, which stores and shows its sweeps meanwhile in the oscilloscope that the export
// shows its own sweeps in, page by page. Every export answered "Done" holds all six sweeps of
// the first series, each with exactly its own samples (read back with numpy, scipy, a reader of
// the Igor text and one of the published wave format); the exports go on from page to page
// while sweeps are recorded, so that several of them run during each series; and the series
// recorded meanwhile are stored whole.
TEST_F(BatchRecordingTest, ASeriesExportedWhileAnotherRecordsHoldsEverySweep) {
  {
    qm::test::SweepRoadRig road;
    qm::test::SweepRoadRig::Options o;
    o.demo = true;
    ASSERT_FALSE(road.Run(ShortPlan(6), o).stepFailed) << qm::console_record::Text();
  }
  void* earlier = LastSeries();
  ASSERT_EQ(Entries_Tree(earlier), 6);
  // A show moves the tree's selection down to the series, as the program's default has it: the
  // export then takes the series the partner selected.
  Settings_Setup.Tracing = SeriesLevel_Pulsed;
  // A fixed X window of 10 ms: the export takes each 30 ms sweep in three pages.
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = 0;
  Settings_Setup.FixedXmax = 0.01;
  const std::string target = "SetTarget " + PathOf(earlier) + " TRUE FALSE";
  struct Format {
    const char* what;
    int8_t target, igorMode;
    const char* extension;
  };
  const Format formats[] = {{"ASCII", 0, 0, ".asc"}, {"Igor text", 1, 2, ".itx"},
                            {"Igor binary", 1, 1, ".itx"}, {"MATLAB", 2, 0, ".mat"}};
  std::map<std::string, std::vector<std::string>> files;
  int32_t exports = 0;

  ServeRecordings(true);
  for (const Background& m : kBackgrounds) {
    SCOPED_TRACE(m.what);
    std::vector<std::string> refused;
    // An export of the first series as each sweep of the recording begins.
    const int32_t during = RecordWhileExporting(m, [&] {
      const Format& f = formats[exports++ % 4];
      Settings_Setup.ExportTarget = f.target;
      Settings_Setup.IgorMode = f.igorMode;
      const std::string name = "e" + std::to_string(exports) + f.extension;
      const std::vector<std::string> replies = peer_.Ask({target, "Export OVERWRITE " + name});
      if (replies.size() == 2 && replies[1] == "Reply_Export Done")
        files[f.what].push_back(rig_.dir.file(name));
      else
        refused.push_back(replies.empty() ? "no reply" : replies.back());
    });
    EXPECT_TRUE(refused.empty()) << refused.front();
    // The exports did run while the series recorded, and it went on from within them.
    EXPECT_GE(during, 3);
    EXPECT_GE(serving::served, 3 * 6);
    EXPECT_NE(LastSeries(), earlier);
  }
  ServeRecordings(false);

  // Read back: every export holds sweeps 1 to 6 of the first series, in order, each exactly its
  // stimulus (0.1 V rising by 0.01 V a sweep between points 50 and 250 of 300).
  const std::string common =
      "import numpy\n"
      "def same(values, w):\n"
      "    e = numpy.zeros(300)\n"
      "    e[50:250] = 0.1 + 0.01 * (w - 1)\n"
      "    v = numpy.asarray(values, dtype=float).ravel()\n"
      "    return v.size == 300 and numpy.abs(v - e).max() < 2e-3\n"
      "def whole(sweeps):\n"
      "    return len(sweeps) == 6 and all(same(v, w + 1) for w, v in enumerate(sweeps))\n"
      "bad = []\n";
  auto paths = [&](const char* format) {
    std::string list = "[";
    for (const std::string& p : files[format]) list += "'" + p + "',";
    return list + "]";
  };
  // ASCII: rows "index, time, value", the index from 0 again for each sweep.
  Check("numpy", common + "for path in " + paths("ASCII") + ":\n"
                 "    a = numpy.loadtxt(path, delimiter=',', ndmin=2)\n"
                 "    starts = list(numpy.flatnonzero(a[:, 0] == 0)) + [a.shape[0]]\n"
                 "    if not whole([a[starts[k]:starts[k + 1], 2] for k in range(len(starts) - 1)]):\n"
                 "        bad.append('%s: %d sweeps' % (path, len(starts) - 1))\n"
                 "assert not bad, bad\n");
  // Igor text: a wave block of values between BEGIN and END for each sweep.
  Check("numpy", common + "for path in " + paths("Igor text") + ":\n"
                 "    waves, inside = [], False\n"
                 "    for l in open(path, encoding='latin-1').read().split('\\n'):\n"
                 "        l = l.strip()\n"
                 "        if l == 'BEGIN': inside, values = True, []\n"
                 "        elif l == 'END': inside = False; waves.append(values)\n"
                 "        elif inside: values.append(float(l.split()[0]))\n"
                 "    if not whole(waves):\n"
                 "        bad.append('%s: %d waves' % (path, len(waves)))\n"
                 "assert not bad, bad\n");
  // Igor binary: the waves in the folder beside the file, one for each sweep, in the order of
  // their names (read by the reader of the published wave format).
  Check("numpy", common + "import os, sys\n"
                 "sys.path.insert(0, '" + std::string(QM_SOURCE_DIR) + "/tests/tools')\n"
                 "import ibw_read\n"
                 "for path in " + paths("Igor binary") + ":\n"
                 "    folder = path[:-len('.itx')] + '_Waves'\n"
                 "    names = sorted(n for n in os.listdir(folder) if n.endswith('.ibw'))\n"
                 "    if not whole([ibw_read.read(os.path.join(folder, n))['data'] for n in names]):\n"
                 "        bad.append('%s: %r' % (folder, names))\n"
                 "assert not bad, bad\n");
  // MATLAB: a matrix Trace_1_1_<sweep>_1 for each sweep, the samples its last column.
  Check("scipy", common + "import scipy.io\n"
                 "for path in " + paths("MATLAB") + ":\n"
                 "    m = scipy.io.loadmat(path)\n"
                 "    names = sorted(k for k in m if k.startswith('Trace_'))\n"
                 "    if names != ['Trace_1_1_%d_1' % w for w in range(1, 7)] or \\\n"
                 "            not whole([numpy.atleast_2d(m[n])[:, -1] for n in names]):\n"
                 "        bad.append('%s: %r' % (path, names))\n"
                 "assert not bad, bad\n");
  for (const Format& f : formats) EXPECT_GE(files[f.what].size(), 3u) << f.what;
  for (int32_t w = 1; w <= 6; ++w) EXPECT_EQ(Differing(Get_Tree(earlier, w), w), 0) << "sweep " << w;
}

// The first series exported as pictures (a picture file for each sweep in a folder of the
// export's name) and as a version-8 set (".dat", ".pul", ".pgf") by turns, while other series
// record as above. Every export answered "Done" is whole: its folder holds the six pictures of
// the export made with nothing recording, byte for byte, and its set the same three files,
// whose ".dat" holds the stored samples of the six sweeps (read back with numpy).
TEST_F(BatchRecordingTest, PicturesAndVersion8SetsOfASeriesExportedWhileAnotherRecordsAreWhole) {
  void* earlier = nullptr;
  const std::string target = RecordTheExported(earlier);
  // Pictures are of the oscilloscope's window as it is, not of whole sweeps.
  State_StimBase.ExportFullSweeps = false;
  InitOldModules_Convert8to9();  // the version-8 trees
  Settings_Setup.ExpTrace1 = 1;
  Settings_Setup.ExpTrace2 = 0;
  // Exports as "<name>" (pictures) or "<name>.dat": "" when answered "Done", else the answer.
  auto exportAs = [&](bool pictures, const std::string& name) {
    Settings_Setup.ExportTarget = pictures ? 3 : 5;
    const std::vector<std::string> replies =
        peer_.Ask({target, "Export OVERWRITE " + name + (pictures ? "" : ".dat")});
    const bool done = replies.size() == 2 && replies[1] == "Reply_Export Done";
    return done ? std::string() : replies.empty() ? "no reply" : replies.back();
  };
  auto set = [&](const std::string& name) {
    std::map<std::string, std::string> files;
    for (const char* extension : {".dat", ".pul", ".pgf"})
      files[extension] = qm::test::ReadFileBytes(rig_.dir.file(name + extension));
    return files;
  };
  ASSERT_EQ(exportAs(true, "p0"), "");
  ASSERT_EQ(exportAs(false, "v0"), "");
  const std::map<std::string, std::string> picturesAlone = PictureFiles("p0"),
                                           setAlone = set("v0");
  ASSERT_EQ(picturesAlone.size(), 6u);
  EXPECT_EQ(picturesAlone.begin()->first, "_1_1_1.Pict");

  ServeRecordings(true);
  int32_t exports = 0, done[2] = {0, 0};
  for (const Background& m : kBackgrounds) {
    SCOPED_TRACE(m.what);
    std::vector<std::string> refused, partial;
    const int32_t during = RecordWhileExporting(m, [&] {
      const bool asPictures = exports++ % 2 == 0;
      const std::string name = (asPictures ? "p" : "v") + std::to_string(exports);
      const std::string refusal = exportAs(asPictures, name);
      if (!refusal.empty()) {
        refused.push_back(name + ": " + refusal);
        return;
      }
      ++done[asPictures ? 0 : 1];
      if ((asPictures ? PictureFiles(name) : set(name)) != (asPictures ? picturesAlone : setAlone))
        partial.push_back(name);
    });
    EXPECT_GE(during, 4);
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_TRUE(partial.empty()) << ::testing::PrintToString(partial);
  }
  ServeRecordings(false);
  EXPECT_GE(done[0], 6);
  EXPECT_GE(done[1], 6);

  // The set's samples, read from its ".dat" and from the data file.
  std::string offsets = "[";
  for (int32_t w = 1; w <= 6; ++w) {
    const auto* trace = static_cast<TraceRecord*>(Get_Tree(Get_Tree(earlier, w), 1));
    offsets += std::to_string(trace->Data) + ",";
  }
  Check("numpy", "import numpy\n"
                 "v8 = numpy.fromfile('" + rig_.dir.file("v0.dat") + "', dtype=numpy.int16)\n"
                 "assert v8.size == 6 * 300, v8.size\n"
                 "for w, offset in enumerate(" + offsets + "]):\n"
                 "    stored = numpy.fromfile('" + rig_.dir.file("rec.dat") + "',"
                 " dtype=numpy.int16, count=300, offset=offset)\n"
                 "    assert (v8[w * 300:(w + 1) * 300] == stored).all(), w\n"
                 "    assert stored[50:250].min() > stored[:50].max(), w\n");
  for (int32_t w = 1; w <= 6; ++w)
    EXPECT_EQ(Differing(Get_Tree(earlier, w), w), 0) << "sweep " << w;
}


// The version-8 export takes the samples as stored: it subtracts the leak and not the zero
// offset for its walk. A series recorded meanwhile is processed with the user's settings, as
// with no export running: here "Subtract Zero Offset" is on, and the continuous sweeps, which
// break where the trace less its zero offset rises above a level, never break; each sweep is
// stored whole, point for point as the same series recorded alone.
TEST_F(BatchRecordingTest, ASeriesRecordedDuringAVersion8ExportBreaksWhereTheUsersSettingsSay) {
  void* exported = nullptr;
  const std::string target = RecordTheExported(exported);
  Settings_Setup.SubtractZero = true;
  Settings_Setup.BreakStore = true;
  // 0.2 s at 0.03 V (the zero offset), then 1 s at 0.06 V: 0.03 V above the offset.
  auto plan = [&] {
    StimulationRecord* s = Plain(3, 0.2, 1.0, 0.06, 0);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->ZeroSegment = 1;
    c->BreakMode = 1;
    c->BreakLevel = 0.045;
    static_cast<StimSegmentRecord*>(Get_Tree(c, 1))->Voltage = 0.03;
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  };
  auto stored = [&] {
    std::vector<std::vector<float>> sweeps;
    void* series = LastSeries();
    for (int32_t w = 1; w <= Entries_Tree(series); ++w)
      sweeps.push_back(qm::test::StoredSamples(
          static_cast<TraceRecord*>(Get_Tree(Get_Tree(series, w), 1)), heap()));
    return sweeps;
  };
  ServeRecordings(true);
  RecordWhileExporting(plan(), true, 40, nullptr);
  const std::vector<std::vector<float>> alone = stored();
  ASSERT_EQ(alone.size(), 3u);
  ASSERT_EQ(alone[0].size(), 1200u);
  int32_t exports = 0;
  EXPECT_GE(RecordWhileExporting(plan(), true, 40, [&] {
              ExportVersion8(target, "v" + std::to_string(++exports) + ".dat");
            }),
            3);
  ServeRecordings(false);
  const std::vector<std::vector<float>> during = stored();
  ASSERT_EQ(during.size(), alone.size());
  for (size_t w = 0; w < during.size(); ++w)
    EXPECT_TRUE(during[w] == alone[w])
        << "sweep " << w + 1 << ": " << during[w].size() << " points, alone " << alone[w].size();
  EXPECT_TRUE(Settings_Setup.SubtractZero);
}

// The same for a series of short sweeps whose averaged leak is stored beside each and whose
// trace has a zero offset, with the user's "Subtract Leak Traces" off and "Subtract Zero
// Offset" on: each sweep recorded while version-8 sets are exported is analysed (the maximum
// and the minimum within its main pulse) exactly as with nothing exported.
TEST_F(BatchRecordingTest, ASweepRecordedDuringAVersion8ExportIsAnalysedWithTheUsersSettings) {
  void* exported = nullptr;
  const std::string target = RecordTheExported(exported);
  ServeRecordings(true);
  AnalyseEverySeries();
  ASSERT_FALSE(HasFatalFailure());
  Settings_Setup.SubtractLeak = false;
  Settings_Setup.SubtractZero = true;
  auto plan = [&] {
    StimulationRecord* s = ShortPlan(4);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    c->LeakOn = true;
    c->LeakStoreMode = 1;
    c->ZeroSegment = 1;
    c->RelXSegment = c->RelYSegment = 2;
    static_cast<StimSegmentRecord*>(Get_Tree(c, 1))->Voltage = -0.05;
    static_cast<StimSegmentRecord*>(Get_Tree(c, 3))->Voltage = -0.05;
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  };
  // The results of each sweep as the road shows it.
  static std::vector<std::vector<double>>* results = nullptr;
  static bool (*show)(void*, void*, void*, bool) = nullptr;
  show = services_.DisplayOnlineSweep;
  services_.DisplayOnlineSweep = [](void* group, void* series, void* sweep, bool last) {
    const bool ok = show(group, series, sweep, last);
    results->push_back({GetLastResult_OnlineRun(1), GetLastResult_OnlineRun(2),
                        GetLastResult_OnlineRun(3)});
    return ok;
  };
  std::vector<std::vector<double>> alone, during;
  results = &alone;
  RecordWhileExporting(plan(), true, 0, nullptr);
  ASSERT_EQ(alone.size(), 4u);
  // Sweep 1's pulse with its leak and less its offset: 0.1 V - -0.05 V.
  EXPECT_NEAR(alone[0][1], 0.15, 1e-3);
  results = &during;
  int32_t exports = 0;
  EXPECT_GE(RecordWhileExporting(plan(), true, 0, [&] {
              ExportVersion8(target, "v" + std::to_string(++exports) + ".dat");
            }),
            1);
  ServeRecordings(false);
  services_.DisplayOnlineSweep = show;
  EXPECT_EQ(during, alone);
  EXPECT_FALSE(Settings_Setup.SubtractLeak);
  EXPECT_TRUE(Settings_Setup.SubtractZero);
}

// The picture export draws each sweep in the user's X window and writes its pictures in a
// folder of their own, which it makes the default folder for its walk. A series that starts
// meanwhile, served by the export's polls, sets the X window back to the display's, as every
// series start does. The served stretches see the user's X window and default folder, and the
// export its own: it draws every picture in the window it began with (the pictures are those
// of the export made with nothing recording, byte for byte), and afterwards the window is the
// one the series start left.
TEST_F(BatchRecordingTest, APictureExportKeepsItsWindowAndFolderFromASeriesStartedMeanwhile) {
  void* exported = nullptr;
  const std::string target = RecordTheExported(exported);
  State_StimBase.ExportFullSweeps = false;
  Settings_Setup.ExportTarget = 3;
  SettingsRecord& s = Settings_Setup;
  s.FixedXWidth = false;
  s.StartTime = 0.2;
  s.EndTime = 0.6;
  char folder[256] = {};
  ASSERT_TRUE(GetDirectory_IOFiles(folder, 255));
  // The pictures show the page of the window zoomed into, and say so.
  const std::string done =
      "Reply_Export Done, the pictures show the oscilloscope's page of each sweep, not the whole: "
      "sweep 1_1_1 runs 0.03 s, the page 0.006 to 0.018 s";
  ASSERT_EQ(peer_.Ask({target, "Export OVERWRITE p0"}).back(), done);
  const std::map<std::string, std::string> alone = PictureFiles("p0");
  ASSERT_EQ(alone.size(), 6u);

  ServeRecordings(true);
  qm::SweepRoad() = services_;
  qm::test::SweepRoadRig road(nullptr, 0.002);
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  std::vector<std::string> seen;
  serving::watch = [&] {
    char now[256] = {};
    (void)GetDirectory_IOFiles(now, 255);
    seen.push_back(std::string(now) + " " + std::to_string(s.StartTime) + ".." +
                   std::to_string(s.EndTime));
  };
  serving::road = &road;
  serving::passes = 0;
  road.Begin(ShortPlan(3), o);
  const std::vector<std::string> replies = peer_.Ask({target, "Export OVERWRITE p1"});
  while (road.Pass()) {
  }
  const qm::test::SweepRoadRig::Result r = road.Finish();
  serving::road = nullptr;
  serving::watch = nullptr;
  ServeRecordings(false);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(replies.back(), done);
  ASSERT_GE(seen.size(), 2u) << "the export served no recording";
  EXPECT_EQ(seen.front(), std::string(folder) + " 0.200000..0.600000");
  for (size_t k = 1; k < seen.size(); ++k)
    EXPECT_EQ(seen[k], std::string(folder) + " 0.000000..1.000000") << "serving " << k + 1;
  EXPECT_TRUE(PictureFiles("p1") == alone);
  EXPECT_EQ(s.StartTime, 0.0);
  EXPECT_EQ(s.EndTime, 1.0);
  char after[256] = {};
  ASSERT_TRUE(GetDirectory_IOFiles(after, 255));
  EXPECT_STREQ(after, folder);
}

// An export of another series that ends while a series goes on recording: the sweeps the
// recording showed meanwhile were drawn on a picture of its own, and once the export ends the
// oscilloscope shows that picture with the recording's page, statistics line and title, and
// the recording goes on drawing from there. Short sweeps (the export takes each sweep in three
// pages) and a continuous series (drawn chunk by chunk, the export begun in the middle of a
// sweep): the screen, the page, the statistics line and the title at the end of the export,
// fifty passes later and once the next sweep is shown are those of the same series recorded
// with no export.
TEST_F(BatchRecordingTest, OnceAnExportEndsTheOscilloscopeShowsTheRecordingAsWithoutIt) {
  void* exported = nullptr;
  (void)RecordTheExported(exported);
  const std::string target = "SetTarget " + PathOf(exported) + " FALSE FALSE";
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = 0;
  Settings_Setup.FixedXmax = 0.01;
  Settings_Setup.ExportTarget = 0;
  struct Seen {
    std::string statistics, title;
    double page;
    std::vector<uint32_t> screen;
  };
  auto look = [&](void* series) {
    // The statistics line names the recording's series by its place, which differs between
    // the two recordings.
    std::string statistics = ItemVector_OsciBase[qm::osci::kStatistics]->Text;
    const std::string place = "_" + std::to_string(GetEntry_Tree(series)) + "_";
    if (const size_t at = statistics.find(place); at != std::string::npos)
      statistics.replace(at, place.size(), "_S_");
    const DialogItem* title = qm::dialog::ItemOf(&Dialog_OsciDialog, 0, true);
    std::vector<uint32_t> screen;
    if (const GraphWindow w = GetOnScreenWindow_Display())
      for (int32_t v = w->top; v < w->bottom; ++v)
        for (int32_t h = w->left; h < w->right; ++h) {
          const qm::platform::Color16 c = w->window->pixel(h, v);
          screen.push_back(uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 |
                           (c.blue >> 8));
        }
    return Seen{statistics, title ? title->Text : "", State_Display.PageNumber, screen};
  };
  const struct {
    const char* what;
    bool continuous;
    int32_t sweep, delay;  // the export starts that many passes into that sweep
    int64_t passes;
    int32_t polls;  // the export's polls that serve the recording
  } cases[] = {{"short sweeps", false, 3, 0, 0, 2}, {"continuous", true, 2, 100, 40, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Seen> seen[2];  // [0] with no export, [1] with it
    int64_t served = -1;        // the passes the export served
    for (int32_t with : {1, 0}) {
      ServeRecordings(true);
      qm::SweepRoad() = services_;
      qm::test::SweepRoadRig road(nullptr, 0.002);
      qm::test::SweepRoadRig::Options o;
      o.demo = true;
      int64_t pass = 0, into = 0, end = -1, shownAtEnd = -1;
      void* series = nullptr;
      o.onPass = [&](int64_t) {
        ++pass;
        const AcquisitionDescriptor& a = AqDescr_StimRun;
        if (Exporting_ExpBase) return false;
        if (end < 0 && a.Sweep && a.Sweep->SweepCount == c.sweep && into++ == c.delay) {
          series = a.Series;
          end = pass;
          if (with == 0) {
            // The partner's selection, with nothing exported.
            EXPECT_EQ(peer_.One(target).rfind("Reply_SetTarget  Done, notice: ", 0), 0u);
            end += served;
          } else {
            const std::vector<std::string> replies = peer_.Ask({target, "Export OVERWRITE s.asc"});
            EXPECT_EQ(replies.empty() ? "" : replies.back(), "Reply_Export Done");
            served = pass - end;
            end = pass;
          }
        }
        if (pass == end) {
          seen[with].push_back(look(series));
          shownAtEnd = qm::stimrun::SweepsShown();
        } else if (end > 0 && pass == end + 50) {
          seen[with].push_back(look(series));
        } else if (shownAtEnd >= 0 && qm::stimrun::SweepsShown() == shownAtEnd + 1) {
          seen[with].push_back(look(series));
          shownAtEnd = -1;
        }
        return false;
      };
      serving::road = &road;
      serving::passes = c.passes;
      serving::budget = c.polls;
      road.Begin(c.continuous ? Plain(3, 0.2, 1.0, 0.05, -0.03) : ShortPlan(8), o);
      while (road.Pass()) {
      }
      const qm::test::SweepRoadRig::Result r = road.Finish();
      serving::road = nullptr;
      serving::budget = -1;
      ServeRecordings(false);
      ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
      ASSERT_GT(served, 0) << "the export served no recording";
    }
    ASSERT_EQ(seen[1].size(), 3u);
    ASSERT_EQ(seen[0].size(), 3u);
    const char* when[] = {"at the end of the export", "fifty passes later", "at the next sweep"};
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(when[k]);
      EXPECT_EQ(seen[1][k].statistics, seen[0][k].statistics);
      EXPECT_EQ(seen[1][k].title, seen[0][k].title);
      EXPECT_EQ(seen[1][k].page, seen[0][k].page);
      ASSERT_EQ(seen[1][k].screen.size(), seen[0][k].screen.size());
      size_t differing = 0;
      for (size_t i = 0; i < seen[0][k].screen.size(); ++i)
        differing += seen[1][k].screen[i] != seen[0][k].screen[i] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << "pixels of " << seen[0][k].screen.size();
    }
  }
}

// During every sweep's leak pulses the partner selects and shows the running sweep, then its
// series, then exports the selection: each is refused with its cause, nothing is written, and
// every stored sweep holds its stimulus point for point.
TEST_F(BatchRecordingTest, TheRunningSweepAndItsSeriesAreRefusedAndKeepTheirSamples) {
  StimulationRecord* s = ShortPlan(6);
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  std::vector<std::string> replies;
  SweepRecord* asked = nullptr;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.VavarState != LeaksAfter_StimRun || a.Sweep == asked || a.Sweep == nullptr)
      return false;
    asked = a.Sweep;
    const std::string sweep = PathOf(a.Sweep), series = PathOf(a.Series);
    for (const std::string& line : std::vector<std::string>{
             "SetTarget " + sweep + " TRUE FALSE", "Export OVERWRITE x.asc",
          "SetTarget " + series + " TRUE FALSE", "Export OVERWRITE y.asc",
          "SetTarget " + sweep + " FALSE FALSE", "SetTarget " + PathOf(a.Group) + " TRUE FALSE"})
      replies.push_back(peer_.One(line));
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  EXPECT_EQ(asked != nullptr, true);
  ASSERT_EQ(replies.size(), 6u * 6u);
  for (const std::string& reply : replies) {
    EXPECT_EQ(reply.find("Done"), std::string::npos) << reply;
    EXPECT_NE(reply.find("being recorded"), std::string::npos) << reply;
  }
  EXPECT_FALSE(fs::exists(rig_.dir.file("x.asc")));
  EXPECT_FALSE(fs::exists(rig_.dir.file("y.asc")));
  void* series = LastSeries();
  ASSERT_EQ(Entries_Tree(series), 6);
  for (int32_t w = 1; w <= 6; ++w) EXPECT_EQ(Differing(Get_Tree(series, w), w), 0) << "sweep " << w;
}

// While a sweep records it is not in the data file: the counts leave it out (and its series
// in its group when it is the series' only sweep), and the target is the sweep before it. So
// for a continuous or gap-free series too, whose sweeps are written piece by piece: a crash
// would leave that sweep out of the tree file.
TEST_F(BatchRecordingTest, WhileASweepRecordsTheCountsAndTheTargetAreOfWhatIsKept) {
  enum Kind { kShortSweeps, kContinuousSweeps, kGapFreeSweeps };
  const struct {
    const char* what;
    Kind kind;
    int32_t at;  // the sweep being recorded when the partner asks
  } cases[] = {{"short sweeps, sweep 4", kShortSweeps, 4},
               {"short sweeps, sweep 1", kShortSweeps, 1},
               {"continuous, sweep 2", kContinuousSweeps, 2},
               {"continuous, sweep 1", kContinuousSweeps, 1},
               {"gap-free, sweep 3", kGapFreeSweeps, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = c.kind == kShortSweeps ? ShortPlan(6)
                           : c.kind == kContinuousSweeps ? Plain(3, 0.2, 1.0, 0.05, -0.03)
                                                         : Plain(6, 0.01, 0.03, -0.08, 0.01);
    if (c.kind == kGapFreeSweeps) s->GapFreeMode = true;
    qm::test::SweepRoadRig road(nullptr, 0.002);
    qm::test::SweepRoadRig::Options o;
    o.demo = c.kind != kGapFreeSweeps;  // the stream's samples are its stimulus without a board
    std::string seriesPath, groupPath, during[3];
    int32_t seriesBefore = 0;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (!seriesPath.empty() || a.Sweep == nullptr || GetEntry_Tree(a.Sweep) != c.at ||
          SweepNotKept_StimRun() != a.Sweep || a.Sweep->Time <= 0)
        return false;
      // The sweep being recorded is the selection, as its show in the oscilloscope makes it.
      TreeHandle& h = *State_StimBase.CurrTree;
      h.CurrGroup = a.Group;
      h.CurrSeries = a.Series;
      h.CurrSweep = a.Sweep;
      h.CurrTrace = Get_Tree(a.Sweep, 1);
      h.CurrLevel = 3;
      seriesPath = PathOf(a.Series);
      groupPath = PathOf(a.Group);
      seriesBefore = Entries_Tree(a.Group) - 1;
      during[0] = peer_.One("GetChildren " + seriesPath);
      during[1] = peer_.One("GetChildren " + groupPath);
      during[2] = peer_.One("GetTarget");
      return false;
    };
    const qm::test::SweepRoadRig::Result r = road.Run(s, o);
    ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    ASSERT_FALSE(seriesPath.empty());
    // A series that keeps no sweep yet is not in the file: it has no children to count.
    const std::string id = seriesPath.substr(0, seriesPath.find(',', 2));
    if (c.at > 1)
      EXPECT_EQ(during[0], "Reply_GetChildren  " + std::to_string(c.at - 1));
    else
      EXPECT_EQ(during[0], "Reply_GetChildren  failed: Cannot count while acquiring: series " +
                               id.substr(0, id.find(',')) + "_" + id.substr(id.find(',') + 1) +
                               " is being recorded");
    EXPECT_EQ(during[1], "Reply_GetChildren  " + std::to_string(seriesBefore + (c.at > 1)));
    // The target names the sweep before the one recorded; before a series' first sweep, the
    // last sweep of the series before, or the group.
    const std::string series = id + ",";
    if (c.at > 1)
      EXPECT_EQ(during[2].rfind("Reply_GetTarget  " + series + std::to_string(c.at - 1) + ",", 0),
                0u) << during[2];
    else
      EXPECT_EQ(during[2].find("Reply_GetTarget  " + series + "1,"), std::string::npos)
          << during[2];
  }
}

// A series a partner's Set line starts (a sequence button of the control window) answers as
// ExecuteSequence of it would: a series that keeps nothing says why, and one that records demo
// data without a board (""Demo" Mode") says so.
TEST_F(BatchRecordingTest, ASeriesASetLineStartsThatKeepsNothingSaysWhy) {
  static StimulationRecord* plan = nullptr;
  plan = ShortPlan(3);
  InitModule_ModMenus();
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Short");
  SetItemProc_ModMenus(menu, 1, [] { (void)StartSeq_ProtRun(plan, false, true); });
  AppendMenu_ModMenus(menu);
  State_StimBase.HardwareDemo = true;
  State_StimBase.StoreData = false;
  const std::string demo =
      "notice: demo data: no AD/DA board is open (\"Demo\" Mode), the traces hold no measured "
      "samples";
  EXPECT_EQ(peer_.One("Set @ Probe Short"), "Reply_Set Done, not stored: Store is off, " + demo);
  EXPECT_TRUE(State_StimBase.AcquiringSeries);
  StopSeq_ProtRun();
  // The same series by its name.
  const TreePtr pool = PgfPoolTree_PgfBase;
  StimRootRecord* const root = PgfPoolRoot_PgfBase;
  PgfPoolTree_PgfBase = pool_;
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(poolRoot_);
  State_StimBase.StoreData = true;
  EXPECT_EQ(peer_.One("ExecuteSequence Steps"), "Reply_ExecuteSequence  Done, " + demo);
  EXPECT_TRUE(State_StimBase.AcquiringSeries);
  StopSeq_ProtRun();
  State_StimBase.HardwareDemo = false;
  PgfPoolTree_PgfBase = pool;
  PgfPoolRoot_PgfBase = root;
  InitModule_ModMenus();
}

// A sweep already stored is the partner's to show and export while the next one records: the
// export holds its samples and no other, and the recording goes on undisturbed.
TEST_F(BatchRecordingTest, AStoredSweepIsExportedWithItsOwnSamplesWhileTheNextRecords) {
  StimulationRecord* s = ShortPlan(4);
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  std::vector<std::string> replies;
  SweepRecord* asked = nullptr;
  int32_t exports = 0;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (a.VavarState != LeaksAfter_StimRun || a.Sweep == asked || a.Sweep == nullptr ||
        GetEntry_Tree(a.Sweep) < 2)
      return false;
    asked = a.Sweep;
    void* before = LastSister_Tree(a.Sweep);
    const std::string name = "e" + std::to_string(++exports) + ".asc";
    replies.push_back(peer_.One("SetTarget " + PathOf(before) + " TRUE FALSE"));
    replies.push_back(peer_.One("Export OVERWRITE " + name));
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(exports, 3);
  for (const std::string& reply : replies) EXPECT_NE(reply.find("Done"), std::string::npos) << reply;
  for (int32_t k = 1; k <= exports; ++k) {
    const std::vector<double> v = Column(rig_.dir.file("e" + std::to_string(k) + ".asc"));
    ASSERT_EQ(v.size(), 300u) << k;
    int32_t wrong = 0;
    for (size_t i = 0; i < v.size(); ++i)
      if (!(std::fabs(v[i] - Level(k, int32_t(i))) < 2e-3)) ++wrong;
    EXPECT_EQ(wrong, 0) << "export of sweep " << k;
  }
  void* series = LastSeries();
  ASSERT_EQ(Entries_Tree(series), 4);
  for (int32_t w = 1; w <= 4; ++w) EXPECT_EQ(Differing(Get_Tree(series, w), w), 0) << "sweep " << w;
}

// SetTarget while a series records is done, and the reply says that the recording moves the
// target on to each new sweep: the command that acts on the target goes in the same block.
TEST_F(BatchRecordingTest, ATargetSetWhileASeriesRecordsIsToldThatTheRecordingMovesIt) {
  StimulationRecord* s = ShortPlan(3);
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  std::vector<std::string> block;
  std::string asked;
  o.onPass = [&](int64_t) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    if (!block.empty() || a.VavarState != LeaksAfter_StimRun || a.Sweep == nullptr ||
        GetEntry_Tree(a.Sweep) < 2)
      return false;
    asked = PathOf(LastSister_Tree(a.Sweep));
    block = peer_.Ask({"SetTarget " + asked + " FALSE FALSE", "GetTarget"});
    return false;
  };
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[0],
            "Reply_SetTarget  Done, notice: the recording moves the target on to each new sweep; "
            "send SetTarget in the block that acts on the target");
  EXPECT_EQ(block[1], "Reply_GetTarget  " + asked);
  // The recording went on to its last sweep, which is the target now; between series the
  // target stays where it is set.
  void* series = LastSeries();
  EXPECT_EQ(peer_.One("GetTarget"), "Reply_GetTarget  " + PathOf(Get_Tree(series, 3)));
  EXPECT_EQ(peer_.One("SetTarget " + asked + " FALSE FALSE"), "Reply_SetTarget  Done");
}

// A continuous series (sweeps of more than a second are read while they run) and a gap-free
// one: while they record, every sweep of theirs is refused; once stored, each sweep's export
// holds its own samples and no other sweep's.
TEST_F(BatchRecordingTest, AContinuousSeriesIsRefusedWhileItRecordsAndExportedSweepBySweepAfter) {
  StreamedSeries(Plain(3, 0.2, 1.0, 0.05, -0.03), 3, 200, 1200, 0.05, -0.03, true);
}

TEST_F(BatchRecordingTest, AGapFreeSeriesIsRefusedWhileItRecordsAndExportedSweepBySweepAfter) {
  StimulationRecord* s = Plain(6, 0.01, 0.03, -0.08, 0.01);
  s->GapFreeMode = true;
  // Without an open interface the stream's samples are its stimulus.
  StreamedSeries(s, 6, 10, 40, -0.08, 0.01, false);
}

// A series ended in the middle of a sweep drops that sweep (a break without "BreakStore", a
// stop, a store the disk refuses). The sweep was selected when it started: afterwards the
// selection, the partner's target, "GetParameters" and the oscilloscope's statistics name the
// last stored sweep, never the record that went.
TEST_F(BatchRecordingTest, ASeriesEndedInASweepLeavesTheLastStoredSweepSelected) {
  namespace pf = qm::platform;
  enum How { kBreak, kStop, kFailedStore };
  const struct {
    const char* what;
    How how;
    int32_t at;  // the sweep it happens in
  } cases[] = {{"break", kBreak, 4}, {"stop", kStop, 3}, {"failed store", kFailedStore, 5},
               {"break in the first sweep", kBreak, 1}};
  Settings_Setup.BreakStore = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StimulationRecord* s = ShortPlan(8);
    qm::SweepRoad() = services_;
    qm::test::SweepRoadRig road;
    qm::test::SweepRoadRig::Options o;
    o.demo = true;
    o.onPass = [&](int64_t) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      if (a.Sweep == nullptr || a.Sweep->SweepCount != c.at || a.VavarState != LeaksAfter_StimRun)
        return false;
      if (c.how == kFailedStore) {
        pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
        return false;
      }
      State_StimBase.RunState = c.how == kBreak ? 4 : 3;
      return true;
    };
    (void)road.Run(s, o);
    pf::ResetFileCalls();
    State_StimBase.RunState = 0;
    const TreeHandle& t = *State_StimBase.CurrTree;
    void* root = t.DataRoot;
    void* group = Get_Tree(root, Entries_Tree(root));
    void* series = Get_Tree(group, Entries_Tree(group));
    void* last = series ? Get_Tree(series, Entries_Tree(series)) : nullptr;
    ASSERT_NE(last, nullptr);
    if (c.at > 1) {
      EXPECT_EQ(Entries_Tree(series), c.at - 1);
      EXPECT_EQ(static_cast<SweepRecord*>(last)->SweepCount, c.at - 1);
    }
    EXPECT_EQ(t.CurrSweep, last);
    EXPECT_EQ(t.SelectionTarget, last);
    const std::string path = PathOf(last);
    EXPECT_EQ(peer_.One("GetTarget"), "Reply_GetTarget  " + path);
    const std::string sweeps = std::to_string(Entries_Tree(series));
    EXPECT_EQ(peer_.One("GetChildren " + PathOf(series)), "Reply_GetChildren  " + sweeps);
    const std::string name = std::to_string(GetEntry_Tree(group)) + "_" +
                             std::to_string(GetEntry_Tree(series)) + "_" +
                             std::to_string(GetEntry_Tree(last));
    EXPECT_EQ(peer_.One("GetParameters SweepName"), "Reply_GetParameters " + name);
    EXPECT_EQ(std::string(ItemVector_OsciBase[qm::osci::kStatistics]->Text).rfind(name + " ", 0), 0u)
        << ItemVector_OsciBase[qm::osci::kStatistics]->Text;
    // What is selected is shown and exported as the partner asks.
    EXPECT_EQ(peer_.One("SetTarget " + path + " TRUE FALSE"), "Reply_SetTarget  Done");
  }
}

// A partner's command can be met inside the sweep road's display of a sweep (the display looks
// for a stop and the main loop's filter answers the batch channel meanwhile). An export or a
// show there could not show its target: it is refused before it starts, writes no file, and
// the selection stays where the display has it.
TEST_F(BatchRecordingTest, AnExportOrShowMetInsideTheRoadsDisplayIsRefusedBeforeItStarts) {
  StimulationRecord* s = ShortPlan(3);
  static qm::test::BatchPeer* peer = nullptr;
  static std::vector<std::string>* replies = nullptr;
  static std::string first;
  std::vector<std::string> nested;
  peer = &peer_;
  replies = &nested;
  const qm::ControlWindowHooks saved = qm::ControlWindow;
  qm::ControlWindow.aborted = [] {
    const TreeHandle& t = *State_StimBase.CurrTree;
    if (!Replaying_TreeProcs || !replies->empty() || t.CurrSweep == nullptr ||
        static_cast<SweepRecord*>(t.CurrSweep)->SweepCount != 2)
      return false;
    first = PathOf(LastSister_Tree(t.CurrSweep));
    replies->push_back(peer->One("Export OVERWRITE nested.asc"));
    replies->push_back(peer->One("SetTarget " + first + " TRUE FALSE"));
    replies->push_back(peer->One("GetTarget"));
    return false;
  };
  qm::test::SweepRoadRig road;
  qm::test::SweepRoadRig::Options o;
  o.demo = true;
  const qm::test::SweepRoadRig::Result r = road.Run(s, o);
  qm::ControlWindow = saved;
  ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
  ASSERT_EQ(nested.size(), 3u);
  EXPECT_EQ(nested[0], "Reply_Export error: Cannot export while replaying... ");
  EXPECT_FALSE(fs::exists(rig_.dir.file("nested.asc")));
  EXPECT_EQ(nested[1], "Reply_SetTarget  failed: Cannot replay while replaying...");
  EXPECT_NE(nested[2], "Reply_GetTarget  " + first);
  void* series = LastSeries();
  for (int32_t w = 1; w <= 3; ++w) EXPECT_EQ(Differing(Get_Tree(series, w), w), 0) << "sweep " << w;
  // Afterwards the same commands run.
  EXPECT_EQ(peer_.One("SetTarget " + first + " TRUE FALSE"), "Reply_SetTarget  Done");
  EXPECT_EQ(peer_.One("Export OVERWRITE nested.asc"), "Reply_Export Done");
}

}  // namespace
