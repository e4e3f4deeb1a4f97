// The export dispatcher with the ASCII exporter on a stored data tree shown in the oscilloscope:
// the block layout, the full-sweeps mode (read back with numpy), the refusals, write failures
// and the protocol event's file rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "Mouse.h"
#include "ProtBase.h"
#include "ProtRunProcs.h"
#include "ProtTree.h"
#include "ExportTreeFixture.h"
#include "StimDecode.h"
#include "TempDir.h"
#include "ReplayShowLevels.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// The series began on 2024/03/05 at 10:20:30.250 (program time counts from 1990/01/01).
constexpr double kSeriesTime = 12482.0 * 86400 + 37230.25;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The Debian package's interpreter, where numpy is installed, else the one on the path.
std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// A number as the export writes it with "ScientUnits" on: ten significant digits, 16 wide.
std::string Sci(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%16.9E", v);
  return text;
}
std::string Row(int i, std::initializer_list<double> values) {
  char index[16];
  std::snprintf(index, sizeof index, "%7d", i);
  std::string row = index;
  for (double v : values) row += ", " + Sci(v);
  return row;
}

class AsciiExportTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    SettingsRecord& s = Settings_Setup;
    s.ExportTarget = 0;
    Assign_Strings(s.ASCIISeparator, ", ");
    s.ASCIIHeaders = true;
    s.ScientUnits = true;
    savedEnd = LineEndMode_IOBase;
    LineEndMode_IOBase = 2;
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    LineEndMode_IOBase = savedEnd;
    ExportTreeFixture::TearDown();
  }

  // The fixture's series, with times and no user name.
  SeriesRecord* MakeSeries(int32_t sweeps) {
    SeriesRecord* series = ExportTreeFixture::MakeSeries(sweeps);
    series->Time = kSeriesTime;
    for (int32_t k = 1; k <= sweeps; ++k)
      static_cast<SweepRecord*>(Get_Tree(series, k))->Time = kSeriesTime + 3.5 * k;
    series->Username[0] = '\0';
    return series;
  }
  // Exports the target into the file of that name, chosen in the save dialog.
  std::string Export(void* target, const std::string& name) {
    ShowAll();
    Select(target);
    path = rig.dir.file(name);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    DoExport_Export();
    return std::filesystem::exists(path) ? ReadFileBytes(path) : std::string();
  }
  // Trace 1 of the sweep: n samples i / 4 - 3.
  void LongTrace(void* sweep, int32_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = float(i) / 4 - 3;
    SetSamples(Trace(sweep, 1), v);
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : qm::ConsoleAlertLines()) n += l.find(line) != std::string::npos;
    return n;
  }

  std::string path;
  LineEndMode savedEnd = 2;
};

TEST_F(AsciiExportTest, ASweepBlockHasSeriesTargetTitleLinesRowsAndAnEmptyLine) {
  MakeSeries(1);
  SeriesRecord* series = MakeSeries(3);
  void* sweep = Get_Tree(series, 3);
  const std::vector<std::string> lines = Lines(Export(sweep, "sweep.asc"));
  ASSERT_EQ(lines.size(), 3u + 100 + 1);
  EXPECT_EQ(lines[0], "Series_1_2");
  // The sweep began 3 x 3.5 s after the series: 10:20:40.750 or 37240.75 s after midnight.
  EXPECT_EQ(lines[1], "Sweep_1_2_3, " + Sci(37240.75) + ", 10:20:40.750, 2024/03/05 10:20:30.250");
  EXPECT_EQ(lines[2], "\"Index\", \"Time[s]\"       , \"I[A]\"          ");
  // Trace 1 of sweep 3 holds 4, 8 and 12 over its three segments, one point per millisecond.
  EXPECT_EQ(lines[3], Row(0, {0.0, 4}));
  EXPECT_EQ(lines[3].substr(0, 7), "      0");
  EXPECT_EQ(lines[40], Row(37, {0.037, 8}));
  EXPECT_EQ(lines[102], Row(99, {0.099, 12}));
  EXPECT_EQ(lines[103], "");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_TRUE(pf::TranscriptContains("ASCII export file"));
}

TEST_F(AsciiExportTest, WithoutHeadersTheFileHoldsOnlyRowsOfConsecutiveSweeps) {
  Settings_Setup.ASCIIHeaders = false;
  SeriesRecord* series = MakeSeries(2);
  const std::vector<std::string> lines = Lines(Export(series, "rows.asc"));
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines[0], Row(0, {0.0, 2}));
  EXPECT_EQ(lines[99], Row(99, {0.099, 10}));
  EXPECT_EQ(lines[100], Row(0, {0.0, 3}));  // the second sweep's rows begin again at 0
  EXPECT_EQ(lines[199], Row(99, {0.099, 11}));
}

TEST_F(AsciiExportTest, ASweepWithoutAShownTraceGivesAnEmptyFile) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  Trace(sweep, 1)->Hidden = 1;
  EXPECT_EQ(Export(sweep, "empty.asc"), "");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_STREQ(Error_ExpBase, "");
}

TEST_F(AsciiExportTest, TheShorterOfTwoTracesEndsInBlankFieldsAndTheBlockAfterTheLonger) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* second = Trace(sweep, 2);
  second->Hidden = 0;
  Assign_Strings(second->Label, "V");
  Assign_Strings(second->YUnit, "V");
  Assign_Strings(second->XUnit, "ms");
  SetSamples(second, std::vector<float>(60, 0.5f));
  Assign_Strings(series->Comment, "bath 2");
  Assign_Strings(series->Username, "Ada");
  const std::vector<std::string> lines = Lines(Export(sweep, "two.asc"));
  ASSERT_EQ(lines.size(), 4u + 100 + 1);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 7), ", \"Ada\"");
  EXPECT_EQ(lines[2], "\"bath 2\"");
  EXPECT_EQ(lines[3], "\"Index\", \"Time[s]\"       , \"I[A]\"          , \"X-Axis[ms]\"    "
                      ", \"V[V]\"          ");
  EXPECT_EQ(lines[4 + 59], Row(59, {0.059, 6, 0.059, 0.5}));
  const std::string blank(16, ' ');
  EXPECT_EQ(lines[4 + 60], Row(60, {0.06, 6}) + ", " + blank + ", " + blank);
  EXPECT_EQ(lines[4 + 99], Row(99, {0.099, 10}) + ", " + blank + ", " + blank);
}

TEST_F(AsciiExportTest, TheStimulusColumnHoldsTheAmplitudeOrAnImagingTracesWavelength) {
  Settings_Setup.ExportStimulus = true;
  double volts = -0.07;
  for (int32_t i = 1; i <= Entries_Tree(channel); ++i, volts += 0.05)
    static_cast<StimSegmentRecord*>(Get_Tree(channel, i))->Voltage = volts;
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  std::vector<std::string> lines = Lines(Export(sweep, "stim.asc"));
  ASSERT_EQ(lines.size(), 3u + 100 + 1);
  EXPECT_EQ(lines[2], "\"Index\", \"Time[s]\"       , \"I[A]\"          , \"Stimulus\"      ");
  void* stim = Get_Tree(tree.StimRoot, 1);
  for (int32_t i : {0, 35, 99}) {
    double amplitude = 0;
    char unit[9] = {};
    ASSERT_TRUE(IndexToAmplitude_StimDecode(Trace(sweep, 1), stim, 1, i, amplitude, unit));
    EXPECT_EQ(lines[size_t(3 + i)].substr(lines[size_t(3 + i)].size() - 16), Sci(amplitude));
  }
  EXPECT_NE(lines[3].substr(lines[3].size() - 16), lines[40].substr(lines[40].size() - 16));

  qm::ExportHooks.isImagingTrace = [](const TraceRecord&) { return true; };
  qm::ExportHooks.imagingWavelength = [](const TraceRecord&, int32_t, void*) { return 380.0; };
  lines = Lines(Export(sweep, "imaging.asc"));
  ASSERT_EQ(lines.size(), 3u + 100 + 1);
  for (size_t k = 3; k < 103; ++k) EXPECT_EQ(lines[k].substr(lines[k].size() - 16), Sci(380));
}

TEST_F(AsciiExportTest, FullSweepsExportEverySampleOnceAndRestoreTheWindow) {
  // 10,000 points at 1 ms, a quarter of them per page; the display holds at most 4000.
  State_StimBase.MaxSamplePoints = 4000;
  struct Case {
    const char* name;
    bool traceTarget;
    bool fixedWidth;
  };
  const Case cases[] = {{"sweep, page of the series", false, false},
                        {"sweep, fixed X window", false, true},
                        {"trace, fixed X window", true, true},
                        {"trace, page of the series", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeriesRecord* series = MakeSeries(1);
    series->PageWidth = 2.5;
    void* sweep = Get_Tree(series, 1);
    LongTrace(sweep, 10000);
    SettingsRecord& s = Settings_Setup;
    s.FixedXWidth = c.fixedWidth;
    s.StartTime = 0;
    s.EndTime = 1;
    s.FixedXmin = 0.3;  // the window need not start at zero
    s.FixedXmax = 2.8;
    s.ASCIIHeaders = false;
    State_StimBase.ExportFullSweeps = true;
    const std::string text =
        Export(c.traceTarget ? static_cast<void*>(Trace(sweep, 1)) : sweep, "full.asc");
    State_StimBase.ExportFullSweeps = false;
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 10000u) << Error_ExpBase;
    for (int i : {0, 2499, 2500, 2501, 7500, 9999})
      EXPECT_EQ(lines[size_t(i)], Row(i, {i * 0.001, i / 4.0 - 3}));
    bool inOrder = true;
    for (int i = 0; i < 10000 && inOrder; ++i)
      inOrder = lines[size_t(i)] == Row(i, {i * 0.001, i / 4.0 - 3});
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(s.StartTime, 0.0);
    EXPECT_EQ(s.EndTime, 1.0);
    EXPECT_EQ(s.FixedXmin, 0.3);
    EXPECT_EQ(s.FixedXmax, 2.8);
    EXPECT_GE(State_Display.PageNumber, 4.0);
  }
}

TEST_F(AsciiExportTest, FullSweepsReadBackWithNumpy) {
  if (std::system((Python() + " -c 'import numpy' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3 with numpy is not installed";
  State_StimBase.MaxSamplePoints = 4000;
  SeriesRecord* series = MakeSeries(1);
  series->PageWidth = 2.5;
  void* sweep = Get_Tree(series, 1);
  LongTrace(sweep, 10000);
  Settings_Setup.StartTime = 0.25;
  Settings_Setup.EndTime = 0.5;
  Settings_Setup.ASCIIHeaders = false;
  State_StimBase.ExportFullSweeps = true;
  Export(sweep, "numpy.asc");
  State_StimBase.ExportFullSweeps = false;
  EXPECT_EQ(Settings_Setup.StartTime, 0.25);
  EXPECT_EQ(Settings_Setup.EndTime, 0.5);
  const std::string script =
      "import numpy\n"
      "a = numpy.loadtxt('" + path + "', delimiter=',')\n"
      "i = numpy.arange(10000)\n"
      "assert a.shape == (10000, 3), a.shape\n"
      "assert (a[:, 0] == i).all()\n"
      "assert numpy.allclose(a[:, 1], i * 0.001, rtol=0, atol=1e-12)\n"
      "assert (a[:, 2] == i / 4.0 - 3).all()\n";
  const std::string file = rig.dir.file("check.py");
  WriteFileBytes(file, script);
  EXPECT_EQ(std::system((Python() + " " + file).c_str()), 0);
}

// Units the program keeps in its 8-bit character set (phase in degrees, an impedance in ohms, a
// current in microamperes) reach the file as UTF-8, which every reader on the system expects.
TEST_F(AsciiExportTest, UnitsInTheHeaderAreUtf8) {
  SeriesRecord* series = MakeSeries(1);
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 1));
  Trace(sweep, 2)->Hidden = 0;
  Assign_Strings(Trace(sweep, 1)->YUnit, "\xA1");      // degree sign
  Assign_Strings(Trace(sweep, 2)->YUnit, "\xBD");      // ohm sign
  Assign_Strings(Trace(sweep, 2)->Label, "Z\xB5");     // micro sign
  const std::vector<std::string> lines = Lines(Export(sweep, "units.asc"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[2].find("\"I[\u00B0]\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"Z\u00B5[\u03A9]\""), std::string::npos) << lines[2];
  if (std::system((Python() + " -c 'pass' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3 is not installed";
  const std::string file = rig.dir.file("check.py");
  WriteFileBytes(file, "text = open('" + path + "', encoding='utf-8').read()\n"
                       "assert '[\\u00b0]' in text and '[\\u03a9]' in text, text[:300]\n"
                       "assert 'Z\\u00b5' in text, text[:300]\n");
  EXPECT_EQ(std::system((Python() + " " + file).c_str()), 0);
}

TEST_F(AsciiExportTest, MarkedTargetsExportOnlyTheMarkedSweeps) {
  SeriesRecord* series = MakeSeries(3);
  for (void* n = Get_Tree(series, 2); n; n = GetParent_Tree(n)) SetMark_Tree(n, true);
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = true;
  const std::vector<std::string> lines = Lines(Export(series, "marked.asc"));
  State_StimBase.MarkedOnly = State_StimBase.MarkedTargetsOnly = false;
  ASSERT_EQ(lines.size(), 3u + 100 + 1);
  EXPECT_EQ(lines[1].substr(0, 13), "Sweep_1_1_2, ");
}

// The exporter's running-task text is the moment to try a second export.
void ExportAgain(std::string_view) { DoExport_Export(); }

TEST_F(AsciiExportTest, RefusedExportsSayWhyAndWriteNothing) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  // An export started while one runs is refused; the running one goes on.
  qm::ExportHooks.startRunning = ExportAgain;
  EXPECT_EQ(Lines(Export(sweep, "outer.asc")).size(), 104u);
  EXPECT_EQ(Count("Cannot export while exporting... "), 1);
  EXPECT_STREQ(Error_ExpBase, "");  // the outer export succeeded
  qm::ResetExportServices();

  Settings_Setup.ExportSweep = false;
  EXPECT_EQ(Export(sweep, "nothing.asc"), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_STREQ(Error_ExpBase, "Neither Traces nor Analysis to export!");
  EXPECT_EQ(qm::AlertsShown().back(), "Neither Traces nor Analysis to export!");
  Settings_Setup.ExportSweep = true;

  // A root whose first group has no series: console only.
  GroupRecord* empty = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, empty, 0, 0));
  const size_t alerts = qm::AlertsShown().size();
  Export(empty, "empty.asc");
  EXPECT_STREQ(Error_ExpBase, " ## No valid Target selected for export ## ");
  EXPECT_EQ(qm::AlertsShown().size(), alerts);
  EXPECT_EQ(Count(" ## No valid Target selected for export ## "), 1);

  // No full sweeps as pictures; the settings stay as they were.
  Settings_Setup.ExportTarget = 3;
  Settings_Setup.StartTime = 0.5;
  State_StimBase.ExportFullSweeps = true;
  Export(sweep, "pict");
  State_StimBase.ExportFullSweeps = false;
  EXPECT_STREQ(Error_ExpBase, "\"Export Full Sweeps\" not available for PICT !");
  EXPECT_EQ(Settings_Setup.StartTime, 0.5);
  EXPECT_FALSE(Exporting_ExpBase);

  // Printing puts its three settings back, also when the export is refused.
  Settings_Setup.ExportTarget = 2;
  Settings_Setup.ExportOnline = 2;
  Settings_Setup.ExportSweep = false;
  Select(empty);
  DoPrint_Export();
  EXPECT_STREQ(Error_ExpBase, " ## No valid Target selected for export ## ");
  EXPECT_EQ(Settings_Setup.ExportTarget, 2);
  EXPECT_EQ(Settings_Setup.ExportOnline, 2);
  EXPECT_FALSE(Settings_Setup.ExportSweep);
}

TEST_F(AsciiExportTest, AWriteFailureReportsOnceAndKeepsTheEarlierFile) {
  SeriesRecord* series = MakeSeries(2);
  const std::string name = rig.dir.file("kept.asc");
  WriteFileBytes(name, "earlier export\n");
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  qm::ScriptChoiceAnswer(2);  // "Replace"
  EXPECT_EQ(Export(series, "kept.asc"), "earlier export\n");
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), 1);  // the later lines were skipped
  // The report names the file and the cause, in the notebook, the alert and the text a batch
  // command answers with.
  const std::string report = "Problems generating ASCII data. \"" + name + "\": disk full";
  EXPECT_EQ(Count(report), 1);
  EXPECT_EQ(Error_ExpBase, report);
  EXPECT_EQ(std::vector<std::string>(qm::AlertsShown().end() - 1, qm::AlertsShown().end()),
            std::vector<std::string>{report});
  pf::ResetFileCalls();
  // Asked before it is replaced: "Cancel" keeps it without an export.
  qm::ScriptChoiceAnswer(1);  // "Cancel"
  EXPECT_EQ(Export(series, "kept.asc"), "earlier export\n");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(qm::AlertsShown().back(), "Replace existing \"" + name + "\" ?");
}

// An export whose file cannot be made says which file and why, and leaves the cursor as it
// found it (each format through the dispatcher, the write-protected folder made by the seam).
TEST_F(AsciiExportTest, AnExportWhoseFileCannotBeMadeNamesItAndRestoresTheCursor) {
  SeriesRecord* series = MakeSeries(1);
  struct Case {
    int8_t format;
    const char* name;
    pf::FileCall call;
    std::string report;  // the file's name follows the first words
  };
  const Case cases[] = {
      {0, "denied.asc", pf::FileCall::Open, "Opening ASCII file"},
      {1, "denied.itx", pf::FileCall::Open, "Opening IGOR file"},
      {2, "denied.mat", pf::FileCall::Open, "Opening MAT-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings_Setup.ExportTarget = c.format;
    SetArrowCursor_Mouse();
    pf::FailFileCall(c.call, 1, EROFS, true);
    Export(series, c.name);
    pf::ResetFileCalls();
    EXPECT_EQ(GetCursorShape_Mouse(), 0);
    EXPECT_EQ(Error_ExpBase,
              c.report + " \"" + rig.dir.file(c.name) + "\": disk is write protected.");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.file(c.name)));
  }
}

TEST_F(AsciiExportTest, ATraceWithoutAValidXIntervalFailsItsExport) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  int n = 0;
  for (double bad : {0.0, std::nan("")}) {
    Trace(sweep, 1)->XInterval = bad;
    for (void* target : {static_cast<void*>(Trace(sweep, 1)), sweep}) {
      const std::string text = Export(target, "bad" + std::to_string(++n) + ".asc");
      for (const std::string& line : Lines(text))
        EXPECT_NE(line.substr(0, 7), "      0") << bad;  // no rows
      EXPECT_STREQ(Error_ExpBase, "Problems generating ASCII data.");
    }
  }
}

TEST_F(AsciiExportTest, AProtocolExportNeverReplacesAFileWithoutPermission) {
  SeriesRecord* series = MakeSeries(1);
  void* sweep = Get_Tree(series, 1);
  ShowAll();
  Select(sweep);
  // The event names the file after the data file and the target.
  const std::string name = rig.dir.file("cell_1_1_1.asc");
  WriteFileBytes(name, "old export\n");
  const size_t prompts = pf::Transcript().size();
  TextParams event{};
  EXPECT_FALSE(ExportEvent_ProtRunProcs(event));  // nothing written: the event fails
  EXPECT_EQ(ReadFileBytes(name), "old export\n");
  EXPECT_STREQ(Error_ExpBase, ("Output file exists: " + name).c_str());
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Output file exists: " + name);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(pf::Transcript().size(), prompts);
  EXPECT_TRUE(State_StimBase.ShowAlerts);

  event.Flag2 = 1;  // "OVERWRITE"
  FileName_ExpBase[0] = '\0';
  ASSERT_TRUE(ExportEvent_ProtRunProcs(event));
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(Lines(ReadFileBytes(name)).size(), 104u);
  EXPECT_FALSE(AutoOverwrite_ExpBase);
  EXPECT_FALSE(IsProtExport_ExpBase);
}

// A protocol's Export event with a name descriptor writes the file the descriptor names, in the
// data file's folder; without permission to overwrite, the descriptor's index counts on past a
// file that is there, which stays as it was.
TEST_F(AsciiExportTest, AProtocolExportWritesTheFileItsNameDescriptorNames) {
  SeriesRecord* series = MakeSeries(1);
  ShowAll();
  Select(Get_Tree(series, 1));
  TextParams event{};
  Assign_Strings(event.Text, "iv_[001]");
  for (const char* name : {"iv_001.asc", "iv_002.asc"}) {
    SCOPED_TRACE(name);
    FileName_ExpBase[0] = '\0';
    qm::AlertsShown().clear();
    ASSERT_TRUE(ExportEvent_ProtRunProcs(event))
        << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back());
    EXPECT_EQ(std::string(FileName_ExpBase), rig.dir.file(name));
    EXPECT_EQ(Lines(ReadFileBytes(rig.dir.file(name))).size(), 104u);
  }
  EXPECT_EQ(Lines(ReadFileBytes(rig.dir.file("iv_001.asc"))).size(), 104u);
}

// A protocol's Export event exports the target its text names, at that target's level, whatever
// levels the Replay window's "show" lists draw: a group while the window shows series to traces
// is the whole group, not its first series; a trace while it shows down to sweeps is that trace
// (a table without a sweep title line), not its sweep. A Replay event's target keeps its level
// the same way for the Export event after it that names no target of its own.
TEST_F(AsciiExportTest, AProtocolExportTakesTheTargetItNamesWhateverTheWindowShows) {
  MakeSeries(2);
  MakeSeries(3);
  GroupRecord* second = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, second, 0, 0));
  group = second;
  MakeSeries(1);
  ShowAll();
  struct Case {
    uint8_t low, high;
    const char* target;   // the event's target text ("" keeps the Replay event's)
    uint8_t replayLevel;  // a Replay event first (the present node of that level), or 0
    std::vector<std::string> sweeps;  // of the sweep title lines
    size_t tables;                    // table heads
  };
  const std::vector<std::string> first = {"1_1_1", "1_1_2", "1_2_1", "1_2_2", "1_2_3"};
  std::vector<std::string> all = first;
  all.push_back("2_1_1");
  const Case cases[] = {
      {2, 4, "1", 0, first, 5},
      {1, 3, "1, 2, 3, 1", 0, {}, 1},
      {1, 4, "", 1, all, 6},
      {2, 4, "", 2, first, 5},
      // Levels the window shows were taken as named before too.
      {1, 4, "1", 0, first, 5},
      {1, 4, "2, 1, 1", 0, {"2_1_1"}, 1},
      {1, 4, "1, 2, 3, 1", 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("target \"") + c.target + "\", replay level " +
                 std::to_string(c.replayLevel) + ", the window showing " +
                 std::to_string(c.low) + " to " + std::to_string(c.high));
    qm::test::SetReplayShowLevels(c.low, c.high);
    Select(Get_Tree(Get_Tree(Get_Tree(tree.DataRoot, 1), 2), 3));
    if (c.replayLevel > 0) {
      ValueParams replay{};
      replay.ValueTarget = c.replayLevel;
      replay.ValueSource = 1;  // the present node, selected only
      ReplayEvent_ProtRunProcs(replay);
      EXPECT_TRUE(ReplayNewSelection_ProtBase);
    }
    // Named after the data file and the target's numbers, replacing an earlier case's file.
    TextParams event{};
    Assign_Strings(event.Text2, std::string_view(c.target));
    event.Flag2 = 1;
    FileName_ExpBase[0] = '\0';
    ASSERT_TRUE(ExportEvent_ProtRunProcs(event));
    EXPECT_STREQ(Error_ExpBase, "");
    std::vector<std::string> sweeps;
    size_t tables = 0;
    for (const std::string& line : Lines(ReadFileBytes(FileName_ExpBase))) {
      if (line.rfind("Sweep_", 0) == 0) sweeps.push_back(line.substr(6, line.find(',') - 6));
      tables += line.rfind("\"Index\"", 0) == 0;
    }
    EXPECT_EQ(sweeps, c.sweeps);
    EXPECT_EQ(tables, c.tables);
  }
}

}  // namespace
