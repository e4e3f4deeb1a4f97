// The export dispatcher and the analysis graphs. An export shows every sweep it writes and
// evaluates it with the active analysis method (the analysis export writes what that gives),
// yet once it ends the two graph windows, their stored values, the axis ranges the Analysis
// window shows and the last results are those the user had before it; and a sweep recorded
// while an export runs (served by the dialog loop the export polls, or with the export nested
// in its own evaluation) is a point of the user's graphs and gives the last results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DrawPort.h"
#include "ExpBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "ExportReaders.h"
#include "ExportTreeFixture.h"
#include "TempDir.h"
#include "TreeProcs.h"
#include "Windows.h"

namespace {

namespace pf = qm::platform;

// The pixels of a window, row by row.
std::vector<pf::Color16> Pixels(const pf::DrawPort& port) {
  std::vector<pf::Color16> pixels;
  const pf::Rect r = port.bounds();
  for (int32_t v = r.top; v < r.bottom; ++v)
    for (int32_t h = r.left; h < r.right; ++h) pixels.push_back(port.pixel(h, v));
  return pixels;
}
// How many pixels differ; -1 when the sizes do.
int32_t Differing(const std::vector<pf::Color16>& a, const std::vector<pf::Color16>& b) {
  if (a.size() != b.size()) return -1;
  int32_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    n += a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue ? 1 : 0;
  return n;
}

class ExportAndGraphsTest : public qm::test::ExportTreeFixture {
 public:
  // For the procedures the dialog loop and the run call back during a test.
  void RecordNow(int32_t k) { Record(k); }
  void ExportNow(void* target, const std::string& name) {
    std::filesystem::remove(rig.dir.file(name));
    Export(target, name);
  }

 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    SettingsRecord& s = Settings_Setup;
    s.ASCIIHeaders = true;
    s.IgorGraph = true;
    s.IgorLayout = false;
    s.GraphsPerPage = 10;
    s.OnlineResults = 32;
    s.OnlineSweeps = 64;
    s.OnlineMaxSwp = 64;
    s.WipeAtStart = true;
    s.Graph1Left = 20;
    s.Graph1Top = 380;
    s.Graph1Width = 400;
    s.Graph1Height = 300;
    s.Graph1Show = true;
    s.Graph2Left = 440;
    s.Graph2Top = 380;
    s.Graph2Width = 300;
    s.Graph2Height = 200;
    s.Graph2Show = true;

    // The method "IV": the sweep count, the maximum and the minimum of trace 1; graph 1 (in
    // window 1) the maximum and graph 2 (in window 2) the minimum over the sweep count, both
    // axes ranged after each sweep.
    InitModule_OnlineBase();
    InitModule_OnlineRun();
    pool = Define_Tree("ExportGraphs.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    ASSERT_NE(pool, nullptr);
    root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    Assign_Strings(method->Name, "IV");
    for (uint8_t kind : {0, 8, 9}) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, kind);
    }
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
    for (int32_t g : {0, 1}) {
      root->GraphWindow[g] = uint8_t(g + 1);
      AnalysisGraphRecord& graph = method->Graphs[g];
      graph.Active = true;
      graph.Overlay = false;
      for (GraphScalingRecord* a : {&graph.XScaling, &graph.YScaling}) {
        a->ScaleMode = 2;
        a->Min = 0;
        a->Max = 1;
      }
      graph.Entries[0] = GraphEntryRecord{1, int16_t(g + 2), 6, RGBColor{0, 0, 65535}, 5, true,
                                          true, false};
    }
    InitModule_OnlineGraphs();
    ASSERT_TRUE(Initialize_OnlineRun());
    ASSERT_TRUE(Initialize_OnlineGraphs());

    // The run: an I-V family of five sweeps, whose stimulation names the method, then a test
    // series of one sweep, whose stimulation names none.
    Assign_Strings(static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, 1))->AnalysisName,
                   "IV");
    channel->RelXSegment = channel->RelYSegment = 2;
    MakeStimulation();
    channel->RelXSegment = channel->RelYSegment = 2;
    family = AddSeries("IV", 5);
    test = AddSeries("Test", 1, 100, 2);
    ShowAll();
  }
  void TearDown() override {
    Shutdown_OnlineGraphs();
    InitModule_OnlineGraphs();
    Shutdown_OnlineRun();
    InitModule_OnlineRun();
    InitModule_OnlineBase();
    if (pool) Shutdown_Tree(pool);
    ExportTreeFixture::TearDown();
  }

  // The family replayed with its analysis, as after its recording.
  void ShowTheFamily() {
    Select(family);
    ASSERT_TRUE(ShowSelection_TreeProcs(true));
  }
  // Exports the target into the file of that name, chosen in the save dialog.
  void Export(void* target, const std::string& name) {
    Select(target);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, rig.dir.file(name)));
    DoExport_Export();
  }
  static pf::DrawPort& Port(int32_t n) {
    return *(n == 1 ? GraphDialog1_OnlineDialog : GraphDialog2_OnlineDialog).GraphWin->window;
  }
  static double Y(int32_t g, int32_t row) { return GetResult_Y_OnlineRun(row, g, 0); }
  static double X(int32_t g, int32_t row) { return GetResult_X_OnlineRun(row, g, 0); }

  // Sweep k of the family shown as the sweep road shows a sweep it has just recorded.
  void Record(int32_t k) {
    ASSERT_TRUE(DisplayOnlineSweep_TreeProcs(group, family, Get_Tree(family, k), true)) << k;
  }
  // The points of both graphs, row by row, and the last results of the three functions.
  struct Seen {
    std::vector<double> points;
    std::vector<double> results;
    bool operator==(const Seen&) const = default;
  };
  static Seen Now() {
    Seen s;
    for (int32_t g : {0, 1}) {
      s.points.push_back(GraphDescr_OnlineGraphs[g].HighestRow);
      for (int32_t r = 0; r <= GraphDescr_OnlineGraphs[g].HighestRow; ++r) {
        s.points.push_back(X(g, r));
        s.points.push_back(Y(g, r));
      }
    }
    for (int32_t n = 1; n <= 3; ++n) s.results.push_back(GetLastResult_OnlineRun(n));
    return s;
  }
  static std::string Text(const Seen& s) {
    std::string t = "points";
    for (double v : s.points) t += " " + std::to_string(v);
    t += "; results";
    for (double v : s.results) t += " " + std::to_string(v);
    return t;
  }

  TreePtr pool = nullptr;
  AnalysisRootRecord* root = nullptr;
  AnalysisMethodRecord* method = nullptr;
  SeriesRecord* family = nullptr;
  SeriesRecord* test = nullptr;
};

// The one-sweep test series (and a trace of it) exported in every file format that writes the
// analysis graphs' values, with the method left alone by a series that names none (the
// sequence-driven mode) and with the method evaluating every series.
// "Analysis - Graphs" without the traces, while no analysis graph is on: there is nothing the
// export could write. It is refused with its cause before a file is chosen, and no file (an
// empty one was placed and the export told as done) is written.
TEST_F(ExportAndGraphsTest, AnAnalysisExportWithNoGraphOnIsRefusedAndWritesNoFile) {
  Settings_Setup.ExportSweep = false;
  Settings_Setup.ExportOnline = 1;
  Settings_Setup.OnlineControl = 0;
  const std::pair<int8_t, const char*> formats[] = {{0, ".asc"}, {1, ".itx"}, {2, ".mat"}};
  for (const auto& [target, extension] : formats) {
    SCOPED_TRACE(extension);
    Settings_Setup.ExportTarget = target;
    method->Graphs[0].Active = method->Graphs[1].Active = false;
    Export(family, std::string("none") + extension);
    EXPECT_FALSE(std::filesystem::exists(rig.dir.file(std::string("none") + extension)));
    EXPECT_NE(std::string(Error_ExpBase).find("no analysis graph"), std::string::npos)
        << Error_ExpBase;
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    // A graph on: its values are written.
    method->Graphs[0].Active = true;
    Export(family, std::string("some") + extension);
    EXPECT_STREQ(Error_ExpBase, "");
    EXPECT_TRUE(std::filesystem::exists(rig.dir.file(std::string("some") + extension)));
  }
}

TEST_F(ExportAndGraphsTest, AnExportLeavesBothGraphWindowsAsTheyWere) {
  struct Format {
    const char* name;
    int8_t target, igorMode;
    const char* file;
  };
  const Format formats[] = {{"ASCII", 0, 0, "t.asc"},
                            {"Igor text", 1, 2, "t.itx"},
                            {"Igor binary", 1, 1, "b.itx"},
                            {"MATLAB", 2, 0, "t.mat"}};
  for (int8_t control : {1, 0}) {
    Settings_Setup.OnlineControl = control;
    ShowTheFamily();
    ASSERT_FALSE(HasFatalFailure());
    // Graph 1 holds the family's five maxima, each above the last.
    ASSERT_EQ(GraphDescr_OnlineGraphs[0].HighestRow, 4);
    ASSERT_LT(Y(0, 0), Y(0, 4));
    const std::vector<pf::Color16> window1 = Pixels(Port(1)), window2 = Pixels(Port(2));
    const AnalysisGraphRecord graph1 = method->Graphs[0], graph2 = method->Graphs[1];
    const double first = Y(0, 0), last = Y(0, 4);
    for (const Format& f : formats) {
      for (void* target : {static_cast<void*>(test), Get_Tree(Get_Tree(test, 1), 1)}) {
        SCOPED_TRACE(std::string(f.name) + (control == 1 ? ", by sequence" : ", every series") +
                     (target == test ? ", series" : ", trace"));
        Settings_Setup.ExportTarget = f.target;
        Settings_Setup.IgorMode = f.igorMode;
        Settings_Setup.ExportOnline = 1;
        // A file or wave folder of an earlier round would be a question of its own.
        std::filesystem::remove(rig.dir.file(f.file));
        std::filesystem::remove_all(rig.dir.file("b_Waves"));
        Export(target, f.file);
        EXPECT_STREQ(Error_ExpBase, "");
        EXPECT_TRUE(std::filesystem::exists(rig.dir.file(f.file)));
        if (f.target == 0 && target == test) {
          // The analysis export writes the test sweep's results alone (sweep 1, maximum 106)
          // where the method evaluates it, and nothing of the family.
          const std::string text = qm::test::ReadFileBytes(rig.dir.file(f.file));
          const size_t analysis = text.find("OnlineAnalysis: ");
          ASSERT_EQ(analysis != std::string::npos, control == 0) << text;
          if (control == 0) {
            EXPECT_EQ(text.substr(text.find("\n      0, ", analysis)),
                      "\n      0,  1.000000000E+00,  1.060000000E+02,  1.000000000E+00,  "
                      "1.060000000E+02\n\n");
          }
        }
        EXPECT_EQ(Differing(Pixels(Port(1)), window1), 0);
        EXPECT_EQ(Differing(Pixels(Port(2)), window2), 0);
        EXPECT_EQ(GraphDescr_OnlineGraphs[0].HighestRow, 4);
        EXPECT_EQ(Y(0, 0), first);
        EXPECT_EQ(Y(0, 4), last);
        for (int32_t g : {0, 1}) {
          const AnalysisGraphRecord& before = g == 0 ? graph1 : graph2;
          const AnalysisGraphRecord& now = method->Graphs[g];
          EXPECT_EQ(now.XScaling.Min, before.XScaling.Min) << g;
          EXPECT_EQ(now.XScaling.Max, before.XScaling.Max) << g;
          EXPECT_EQ(now.YScaling.Min, before.YScaling.Min) << g;
          EXPECT_EQ(now.YScaling.Max, before.YScaling.Max) << g;
        }
      }
    }
  }
}

// A graph of whole traces, the stimulus against the trace, of a series of four sweeps: the MATLAB
// export is a file scipy reads, and its matrix holds what the ASCII export of the same target
// writes, with and without the traces beside it. The curves are computed again from the data
// file while the file is written, and their loading must not reach the bytes still to be
// written.
TEST_F(ExportAndGraphsTest, AWholeTraceGraphInMatlabIsTheAsciiExportsTable) {
  for (uint8_t kind : {25, 39}) {  // 4 "Stimulus", 5 "Trace", both of trace 1
    auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
    FillDefaultFunction_OnlineProcs(f, kind);
  }
  method->Graphs[0].Entries[0] =
      GraphEntryRecord{4, 5, 6, RGBColor{0, 0, 65535}, 5, true, true, false};
  void* stimulation = Get_Tree(tree.StimRoot, 1);
  const double volts[] = {-0.08, 0.02, -0.06};
  for (int32_t k = 1; k <= 3; ++k)
    static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(stimulation, 1), k))->Voltage = volts[k - 1];
  SeriesRecord* four = AddSeries("PM", 4, 10);
  ShowAll();
  SettingsRecord& s = Settings_Setup;
  s.OnlineControl = 0;
  s.ExportOnline = 1;
  s.ScientUnits = true;
  Assign_Strings(s.ASCIISeparator, ", ");
  for (bool sweeps : {false, true}) {
    SCOPED_TRACE(sweeps ? "with the traces" : "the graphs alone");
    s.ExportSweep = sweeps;
    const std::string name = sweeps ? "pm_all" : "pm";
    for (const auto& [target, extension] : {std::pair{int8_t(0), ".asc"}, {int8_t(2), ".mat"}}) {
      s.ExportTarget = target;
      std::filesystem::remove(rig.dir.file(name + extension));
      Export(four, name + extension);
      EXPECT_STREQ(Error_ExpBase, "");
    }
    qm::test::RunPythonCheck("scipy.io", rig.dir.file("check.py"), R"(import sys, re, numpy, scipy.io
m = scipy.io.loadmat(sys.argv[1])
name = [k for k in m if k.endswith('_Online1')]
assert len(name) == 1, list(m)
a = m[name[0]]
assert a.shape[1] == 8, a.shape
rows, inside = [], False
for line in open(sys.argv[2]):
    line = line.rstrip('\r\n')
    if line.startswith('Parametric'):
        inside = True
        continue
    if inside:
        if not re.match(r'^ *\d+,', line): break
        fields = line.split(', ')[1:]
        rows.append([float(v) if v.strip() else numpy.nan for v in fields])
t = numpy.array(rows)
assert t.shape[1] == 8, t.shape
assert t.shape[0] >= a.shape[0] and numpy.isnan(t[a.shape[0]:]).all(), t.shape
t = t[:a.shape[0]]
assert (numpy.isnan(a) == numpy.isnan(t)).all()
assert numpy.allclose(a, t, rtol=1e-8, atol=0, equal_nan=True), (a[:3], t[:3])
# four curves of 100 points: the stimulus in its three segments against the trace's samples
assert (~numpy.isnan(a)).sum(axis=0).tolist() == [100] * 8, (~numpy.isnan(a)).sum(axis=0)
assert len(set(a[:, 0])) == 3, set(a[:, 0])
for k in range(4):
    assert (a[:, 2 * k + 1] == 10 + numpy.array([k + 2] * 30 + [k + 6] * 40 + [k + 10] * 30)).all(), a[:, 2 * k + 1]
)", rig.dir.file(name + ".mat") + " " + rig.dir.file(name + ".asc"));
  }
}

// The last results (what "GetParameters Online-n", the formulas and the protocols read), the
// notebook results and the I/O value a function writes are the family's last sweep's before
// and after exporting another sweep of it, another series and a trace, in both method modes.
TEST_F(ExportAndGraphsTest, AnExportLeavesTheLastResultsAsTheyWere) {
  auto* maximum = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 2));
  maximum->TargetValue = 3;  // the maximum is also I/O value 3
  Settings_Setup.ExportTarget = 0;
  Settings_Setup.ExportOnline = 1;
  for (int8_t control : {1, 0}) {
    Settings_Setup.OnlineControl = control;
    ShowTheFamily();
    ASSERT_FALSE(HasFatalFailure());
    const Seen before = Now();
    ASSERT_EQ(before.results[1], 10.0);  // sweep 5's maximum in segment 2: 5 + 5
    double notes[16] = {};
    const int32_t noteCount = GetNoteResults_OnlineRun(notes);
    ASSERT_EQ(noteCount, 3);
    const std::vector<double> noted(notes, notes + noteCount);
    ASSERT_EQ(Settings_Setup.Value[2], 10.0);
    Settings_Setup.Value[5] = 77;  // a value of the user's that no function writes
    for (void* target : {Get_Tree(family, 2), static_cast<void*>(test),
                         Get_Tree(Get_Tree(family, 1), 1)}) {
      SCOPED_TRACE(std::string(control == 1 ? "by sequence, " : "every series, ") +
                   (target == test ? "series" : target == Get_Tree(family, 2) ? "sweep" : "trace"));
      std::filesystem::remove(rig.dir.file("last.asc"));
      Export(target, "last.asc");
      EXPECT_STREQ(Error_ExpBase, "");
      EXPECT_EQ(Now(), before) << Text(Now()) << "\nagainst " << Text(before);
      double after[16] = {};
      EXPECT_EQ(GetNoteResults_OnlineRun(after), noteCount);
      EXPECT_EQ(std::vector<double>(after, after + noteCount), noted);
      EXPECT_EQ(Settings_Setup.Value[2], 10.0);
      EXPECT_EQ(Settings_Setup.Value[5], 77.0);
    }
  }
}

// A series whose sequence names another method, exported where each sequence chooses its
// method: the export evaluates it with that method, and the method the user had is the one in
// use again afterwards, in the Analysis window too, with the user's results.
TEST_F(ExportAndGraphsTest, AnExportGivesBackTheMethodInUse) {
  auto* other = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
  FillDefaultMethod_OnlineProcs(root, other);
  Assign_Strings(other->Name, "Other");
  FillDefaultFunction_OnlineProcs(static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, other)),
                                  0);
  other->Graphs[0] = method->Graphs[0];  // the sweep count over itself
  other->Graphs[0].Entries[0].YFunction = 1;
  StimulationRecord* stim = MakeStimulation();
  channel->RelXSegment = channel->RelYSegment = 2;
  Assign_Strings(stim->AnalysisName, "Other");
  SeriesRecord* named = AddSeries("Other", 2, 0, Entries_Tree(tree.StimRoot));
  ShowAll();
  Settings_Setup.OnlineControl = 1;
  Settings_Setup.ExportTarget = 0;
  Settings_Setup.ExportOnline = 1;
  ShowTheFamily();
  ASSERT_EQ(OnlineMethod_OnlineBase, method);
  const Seen before = Now();
  Export(named, "other.asc");
  EXPECT_STREQ(Error_ExpBase, "");
  // The export's analysis is the other method's (its one function, the sweep count).
  const std::string text = qm::test::ReadFileBytes(rig.dir.file("other.asc"));
  EXPECT_NE(text.find("OnlineAnalysis: "), std::string::npos) << text;
  EXPECT_EQ(OnlineMethod_OnlineBase, method);
  EXPECT_EQ(Get_Tree(root, ActiveMethodIndex_OnlineBase + MethodScrollOffset_OnlineBase), method);
  EXPECT_EQ(Now(), before) << Text(Now()) << "\nagainst " << Text(before);
}

namespace recording {
// The sweeps of the family the dialog loop serves, one per pass, while an export polls it, as
// the recording's periodic task hands over each sweep it has recorded.
ExportAndGraphsTest* rig = nullptr;
std::vector<int32_t> pending;
void ServeTheRecording(TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&, ModifierSet&, bool) {
  if (pending.empty() || !Exporting_ExpBase) return;
  const int32_t k = pending.front();
  pending.erase(pending.begin());
  rig->RecordNow(k);
}
// The export a partner's command starts in the middle of a sweep's evaluation, when the
// maximum's I/O value is written.
void (*exportNow)() = nullptr;
void ExportInTheMiddle(int32_t) {
  if (auto e = std::exchange(exportNow, nullptr)) e();
}
std::vector<std::string> replies;
void Reply(const char* line, int) { replies.push_back(line); }
}  // namespace recording

// A series is recorded (sweeps 1 to 5 of the family) while exports of another series run: an
// export starts after sweep 2, and sweeps 3 and 4 arrive while it runs, each served by a pass
// of the dialog loop that the export polls; sweep 5 comes after it. In the other case the
// export runs inside sweep 5's own evaluation, between two of its functions. Either way both
// graphs hold the five sweeps' points, and the last results, the batch reply of each sweep and
// the I/O value are sweep 5's, as when the family is recorded without an export; and the file
// of the export the recording was served from is the one it writes with nothing recorded.
TEST_F(ExportAndGraphsTest, ASweepRecordedWhileAnExportRunsKeepsItsPointAndResults) {
  recording::rig = this;
  auto* maximum = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 2));
  maximum->TargetValue = 3;
  SeriesRecord* earlier = AddSeries("IV", 5, 50);  // an earlier family, exported again
  ShowAll();
  Settings_Setup.ExportTarget = 0;
  Settings_Setup.ExportOnline = 1;
  Settings_Setup.BatchCommKind = 1;
  State_StimBase.BatchActive = true;
  SendOnlineAnalysis_OnlineBase = 2;
  qm::OnlineRunHooks().sendReply = recording::Reply;
  const EventFilterProc filter = UserEventFilter_ModDialogTools;
  SetPollIncrement_ModDialogLoop(0);
  for (int8_t control : {1, 0}) {
    Settings_Setup.OnlineControl = control;
    // The family recorded without an export: what each case must give.
    ClearGraphs_OnlineRun();
    recording::replies.clear();
    for (int32_t k = 1; k <= 5; ++k) Record(k);
    ASSERT_FALSE(HasFatalFailure());
    const Seen alone = Now();
    ASSERT_EQ(GraphDescr_OnlineGraphs[0].HighestRow, 4);
    const std::vector<std::string> repliesAlone = recording::replies;
    ASSERT_EQ(repliesAlone.size(), 6u);  // the header line and one line per sweep

    for (void* exported : {static_cast<void*>(earlier), static_cast<void*>(test)}) {
      SCOPED_TRACE(std::string(control == 1 ? "by sequence, " : "every series, ") +
                   (exported == test ? "the test series exported" : "the earlier family exported"));
      {
        SCOPED_TRACE("sweeps 3 and 4 served while the export runs");
        ClearGraphs_OnlineRun();
        recording::replies.clear();
        Record(1);
        Record(2);
        // What the export writes with nothing served meanwhile.
        std::filesystem::remove(rig.dir.file("alone.asc"));
        Export(exported, "alone.asc");
        const std::string expected = qm::test::ReadFileBytes(rig.dir.file("alone.asc"));
        recording::pending = {3, 4};
        UserEventFilter_ModDialogTools = recording::ServeTheRecording;
        std::filesystem::remove(rig.dir.file("during.asc"));
        Export(exported, "during.asc");
        UserEventFilter_ModDialogTools = filter;
        EXPECT_STREQ(Error_ExpBase, "");
        EXPECT_TRUE(recording::pending.empty()) << "the export served no recording";
        // The same file: every sweep of the exported series with its rows, and the analysis
        // results of every sweep.
        EXPECT_EQ(qm::test::ReadFileBytes(rig.dir.file("during.asc")), expected);
        recording::pending.clear();
        Record(5);
        EXPECT_EQ(Now(), alone) << Text(Now()) << "\nagainst " << Text(alone);
        EXPECT_EQ(recording::replies, repliesAlone);
        EXPECT_EQ(Settings_Setup.Value[2], 10.0);
      }
      {
        SCOPED_TRACE("the export inside sweep 5's evaluation");
        ClearGraphs_OnlineRun();
        recording::replies.clear();
        for (int32_t k = 1; k <= 4; ++k) Record(k);
        static void* target = nullptr;
        static ExportAndGraphsTest* self = nullptr;
        target = exported;
        self = this;
        recording::exportNow = [] { self->ExportNow(target, "inside.asc"); };
        qm::OnlineRunHooks().updateValue = recording::ExportInTheMiddle;
        // Evaluated as the continuous recording hands a sweep to the analysis (outside the
        // replay, which refuses an export that would replay within it).
        void* fifth = Get_Tree(family, 5);
        OnlineAnalysis_OnlineRun(family, fifth, Get_Tree(tree.StimRoot, 1), false, true);
        qm::OnlineRunHooks().updateValue = [](int32_t) {};
        EXPECT_EQ(recording::exportNow, nullptr) << "no export ran";
        EXPECT_STREQ(Error_ExpBase, "");
        EXPECT_EQ(Now(), alone) << Text(Now()) << "\nagainst " << Text(alone);
        EXPECT_EQ(recording::replies, repliesAlone);
        EXPECT_EQ(Settings_Setup.Value[2], 10.0);
      }
    }
  }
  SetPollIncrement_ModDialogLoop(0.1);
  qm::ResetOnlineRunHooks();
  SendOnlineAnalysis_OnlineBase = 0;
  State_StimBase.BatchActive = false;
  Settings_Setup.BatchCommKind = 0;
}

}  // namespace
