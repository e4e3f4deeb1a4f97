// The export of the analysis graphs' stored values into an open export file: MAT matrices read
// back by scipy, ASCII columns with blanks below a shorter graph, the one missing-data report,
// Igor waves with their graph commands, and the decisions whether anything is to be exported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../analysis/OnlineRunRig.h"
#include "ExpBase.h"
#include "ExpIgor.h"
#include "Export.h"
#include "ExportReaders.h"
#include "MatFile.h"
#include "OnlineExport.h"
#include "ParametricPlot.h"
#include "TempDir.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// Splits at each newline and drops one trailing carriage return, so LF and CRLF files give the
// same lines. Empty lines inside the text are kept and count towards size(), while the newline
// that ends the last line adds no extra entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Compares whole lines, so an expected Igor command must match to its last character; HasPrefix
// serves where the rest of the line is left open.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// rfind with position 0 can match at the start of the line only, which makes it a prefix test.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// Fixture for the stored-value exports: a rig with three value functions X, Y1 and Y2, numbered 1
// to 3 as Plot expects them. A test plots pairs of them, feeds sweeps with Sweep() and then reads
// back the bytes that Export() returns.
class OnlineExportTest : public qm::test::OnlineRunRig {
 protected:
  void SetUp() override {
    OnlineRunRig::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this test the
    // lines below would go on with a rig that is not set up.
    if (HasFatalFailure()) return;
    InitAllModules_Export();
    InitModule_ExpIgor();
    // The expected strings in the tests, such as "Cell1.dat_1_1" and "Cell1_1_1_Online1", are
    // built on these two names and change with them.
    Assign_Strings(data.DataFilePath, dir.file("Cell1.dat"));
    Assign_Strings(FileBody_ExpBase, "Cell1");
    Settings_Setup.ExportOnline = 1;
    Settings_Setup.ASCIIHeaders = true;
    Settings_Setup.IgorGraph = true;
    Settings_Setup.IgorLayout = false;
    // No graph overlays series at the start; the mode 2 checks rely on this and switch Overlay on
    // themselves.
    for (AnalysisGraphRecord& g : method->Graphs) g.Overlay = false;
    x = Value(1);
    // Names and units reappear in the output as "Time[s]" in ASCII headings and as parts of the
    // Igor wave names.
    Assign_Strings(x->UserName, "Time");
    Assign_Strings(x->ResultUnit, "s");
    y1 = Value(2);
    Assign_Strings(y1->UserName, "Imax");
    Assign_Strings(y1->ResultUnit, "A");
    y2 = Value(3);
    Assign_Strings(y2->UserName, "Vmin");
    Assign_Strings(y2->ResultUnit, "V");
  }
  void TearDown() override {
    // Closes an export that a failed test may have left open, before the rig beneath it is taken
    // down.
    CloseFile_ExpBase(false);
    OnlineRunRig::TearDown();
  }

  // One sweep evaluated with the values X = k, Y1 = 10 k, Y2 = 100 k.
  void Sweep(int k) {
    // Value[] counts from 0 while the functions count from 1: Value[0] feeds function 1. Sweep(2)
    // therefore stores 2, 20 and 200.
    Settings_Setup.Value[0] = k;
    Settings_Setup.Value[1] = 10.0 * k;
    Settings_Setup.Value[2] = 100.0 * k;
    Offline(AddSweep());
  }

  // The export of the mode into a fresh file of the format; the file's bytes.
  std::string Export(int8_t format, int mode, bool* ok = nullptr) {
    // Format 2 goes through the MAT writer, 0 (ASCII) and 1 (Igor) through the plain text file.
    // Both text formats use out.txt, so a later call replaces the earlier file and only the
    // returned bytes remain.
    Settings_Setup.ExportTarget = format;
    const std::string path = dir.file(format == 2 ? "out.mat" : "out.txt");
    Assign_Strings(FileName_ExpBase, path);
    bool done = false;
    if (format == 2) {
      EXPECT_TRUE(Open_MatFile(FileName_ExpBase));
      // Mode 2 is called without a series; the other modes get the rig's current one.
      done = Export_OnlineExport(mode == 2 ? nullptr : series, mode);
      EXPECT_TRUE(Close_MatFile(true));
    } else {
      WritingOK_ExpBase = true;
      EXPECT_TRUE(OpenFile_ExpBase(0));
      done = Export_OnlineExport(mode == 2 ? nullptr : series, mode);
      EXPECT_TRUE(CloseFile_ExpBase(true));
    }
    // The result is handed out and not asserted here, so that a test can also expect a failed
    // export; opening and closing the file must succeed either way.
    if (ok) *ok = done;
    return ReadFileBytes(path);
  }

  qm::test::TempDir dir;
  AnalysisFunctionRecord* x = nullptr;
  AnalysisFunctionRecord* y1 = nullptr;
  AnalysisFunctionRecord* y2 = nullptr;
};

TEST_F(OnlineExportTest, AGraphWithTwoEntriesIsOneMatrixOfFourColumns) {
  Plot(0, 0, 1, 2);
  // Both entries use function 1 for X. Each entry still writes its own X and Y pair, so the X
  // values 1, 2, 3 come again in the third column.
  Plot(0, 1, 1, 3);
  for (int k = 1; k <= 3; ++k) Sweep(k);
  ASSERT_TRUE(ExportOnline_OnlineExport(series, 1));
  bool ok = false;
  Export(2, 1, &ok);
  EXPECT_TRUE(ok);
  if (!qm::test::HavePythonModule("scipy.io"))
    GTEST_SKIP() << "python3 with scipy is not installed: no scipy read-back";
  const std::string script = dir.file("check.py");
  WriteFileBytes(script,
                 "import numpy, scipy.io\n"
                 "m = scipy.io.loadmat('" + dir.file("out.mat") + "')\n"
                 "a = m['Cell1_1_1_Online1']\n"
                 "assert a.shape == (3, 4), a.shape\n"
                 "assert (a[:, 0] == [1, 2, 3]).all(), a\n"
                 "assert (a[:, 1] == [10, 20, 30]).all(), a\n"
                 "assert (a[:, 2] == [1, 2, 3]).all(), a\n"
                 "assert (a[:, 3] == [100, 200, 300]).all(), a\n");
  // A failed Python assert ends the interpreter with a nonzero status, which is how a mismatch
  // reaches this test.
  EXPECT_EQ(std::system((qm::test::Python() + " " + script).c_str()), 0);
}

TEST_F(OnlineExportTest, AsciiColumnsOfAShorterGraphAreBlankInTheLaterRows) {
  Plot(0, 0, 1, 2);
  Plot(1, 0, 1, 3);
  Assign_Strings(method->Graphs[0].Header, "Peak");
  Assign_Strings(method->Graphs[1].Header, "Low");
  Sweep(1);
  // Emptying the second graph after the first sweep leaves it sweeps 2 and 3, against three in the
  // first graph. Its values fill rows 0 and 1, and the blanks fall in row 2.
  ClearGraph_OnlineRun(1);
  Sweep(2);
  Sweep(3);
  const std::vector<std::string> lines = Lines(Export(0, 1));
  // One title line, two heading lines and three data rows, with no empty line between them.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "OnlineAnalysis: Cell1.dat_1_1");
  const std::string sep = ", ";
  // Headings are right-aligned to 16 characters like the values: ten spaces and the six of "Peak"
  // with its quotes. The first column is 7 wide.
  EXPECT_EQ(lines[1], "Summary" + sep + "          \"Peak\"" + sep + "          \"Peak\"" + sep +
                          "           \"Low\"" + sep + "           \"Low\"");
  EXPECT_EQ(lines[2], "\"Index\"" + sep + "       \"Time[s]\"" + sep + "       \"Imax[A]\"" +
                          sep + "       \"Time[s]\"" + sep + "       \"Vmin[V]\"");
  // Rows 0 .. 2: the second graph holds two rows only.
  EXPECT_EQ(lines[3].substr(0, 7), "      0");
  EXPECT_EQ(lines[5].substr(0, 7), "      2");
  // 7 characters of index, then four columns of a 2-character separator and a 16-character field:
  // 7 + 4 x 18 = 79. Blank fields keep their full width.
  EXPECT_EQ(lines[5].size(), 7 + 4 * (2 + 16));
  // The second graph's columns start after the index and two columns, at 7 + 2 x 18 = 43.
  EXPECT_EQ(lines[5].substr(7 + 2 * 18), ", " + std::string(16, ' ') + ", " + std::string(16, ' '));
  // Row 1 has values from both graphs, so two blank fields in a row must not occur in it.
  EXPECT_EQ(lines[4].find(std::string(16, ' ') + ", " + std::string(16, ' ')), std::string::npos);
}

TEST_F(OnlineExportTest, MissingDataIsReportedOnceAndOnlyWhenAFunctionExists) {
  Plot(0, 0, 1, 2);
  Sweep(1);
  // No graph overlays series: nothing for mode 2, said once per export.
  EXPECT_TRUE(SomethingToExport_OnlineExport(1));
  // Rearms the report, which is otherwise given once; the two calls below must then produce a
  // single line between them.
  ResetSomethingToExport_OnlineExport();
  EXPECT_FALSE(ExportOnline_OnlineExport(nullptr, 2));
  EXPECT_FALSE(ExportOnline_OnlineExport(nullptr, 2));
  int reports = 0;
  // The comparison adds 1 for each alert line that is exactly this text.
  for (const std::string& l : qm::ConsoleAlertLines()) reports += l == " ## No analysis data to export ## ";
  EXPECT_EQ(reports, 1);
  // The overlaid graph counts in mode 2.
  method->Graphs[0].Overlay = true;
  ResetSomethingToExport_OnlineExport();
  EXPECT_TRUE(ExportOnline_OnlineExport(nullptr, 2));
  // Not to be exported, or marked-only with the series unmarked.
  Settings_Setup.ExportOnline = 0;
  EXPECT_FALSE(ExportOnline_OnlineExport(series, 1));
  Settings_Setup.ExportOnline = 1;
  State_StimBase.MarkedOnly = true;
  EXPECT_FALSE(ExportOnline_OnlineExport(series, 1));
  // This state is global, so it is put back before the next checks.
  State_StimBase.MarkedOnly = false;
  // An empty method has nothing and says nothing.
  qm::ConsoleAlertLines().clear();
  ClearGraphs_OnlineRun();
  // Without this reset the silence checked below could come from a report already given, not from
  // the empty method.
  ResetSomethingToExport_OnlineExport();
  EXPECT_FALSE(SomethingToExport_OnlineExport(0));
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

TEST_F(OnlineExportTest, IgorWavesAndGraphCommands) {
  Plot(0, 0, 1, 2);
  AnalysisGraphRecord& g = method->Graphs[0];
  // X has ScaleMode 0 with fixed limits and must give a SetAxis command; Y has ScaleMode 1 and
  // must give none. ScaleType 1 and Grid are set for Y alone, so log and grid commands are
  // expected on the left axis.
  g.XScaling.ScaleMode = 0;
  g.XScaling.Min = 0.0;
  g.XScaling.Max = 5.0;
  g.YScaling.ScaleMode = 1;
  g.YScaling.ScaleType = 1;
  g.YScaling.Grid = true;
  // The quote tests two rules: in a wave name it becomes an underscore (I_max), in the text box it
  // stays and is escaped with a backslash.
  Assign_Strings(y1->UserName, "I\"max");
  Sweep(1);
  Sweep(2);
  bool ok = false;
  std::vector<std::string> lines = Lines(Export(1, 1, &ok));
  EXPECT_TRUE(ok);
  ASSERT_TRUE(Has(lines, "WAVES Cell1_1_1_1_1_Time_X"));
  EXPECT_TRUE(Has(lines, "WAVES Cell1_1_1_1_1_I_max_Y"));
  EXPECT_TRUE(Has(lines, "X SetScale d 0,0,\"s\", Cell1_1_1_1_1_Time_X"));
  EXPECT_TRUE(HasPrefix(lines, "X Display /W=("));
  EXPECT_TRUE(Has(lines, "X DoWindow/C Cell1_1_1_Online1"));
  EXPECT_TRUE(Has(lines, "X TextBox/N=Cell1_1_1_Online1Label/F=0/A=LT/Y=0 \"I\\\"max vs Time\""));
  EXPECT_TRUE(Has(lines, "X AppendToGraph Cell1_1_1_1_1_I_max_Y vs Cell1_1_1_1_1_Time_X"));
  EXPECT_TRUE(HasPrefix(lines, "X SetAxis bottom "));
  EXPECT_FALSE(HasPrefix(lines, "X SetAxis left "));
  EXPECT_TRUE(Has(lines, "X ModifyGraph log(left)=1"));
  EXPECT_TRUE(Has(lines, "X ModifyGraph grid(left)=2"));
  EXPECT_FALSE(Has(lines, "X ModifyGraph log(bottom)=1"));
  // Without graphs only the waves.
  Settings_Setup.IgorGraph = false;
  lines = Lines(Export(1, 1));
  EXPECT_TRUE(Has(lines, "WAVES Cell1_1_1_1_1_Time_X"));
  EXPECT_FALSE(HasPrefix(lines, "X Display"));
  EXPECT_FALSE(HasPrefix(lines, "X AppendToGraph"));
  EXPECT_FALSE(HasPrefix(lines, "X ModifyGraph"));
  // A function that is gone fails the Igor form.
  method->Graphs[0].Entries[0].YFunction = 9;
  Export(1, 1, &ok);
  // Export() has overwritten the true left from the first export, so this shows the result of the
  // last call.
  EXPECT_FALSE(ok);
}

// A parametric graph of one trace entry: one matrix of a column pair per stored row.
class ParametricExportTest : public OnlineExportTest {
 protected:
  void SetUp() override {
    OnlineExportTest::SetUp();
    if (HasFatalFailure()) return;
    // The global state keeps a raw pointer into this vector and its size in bytes, 16 x 20000 =
    // 320000. The vector must not be resized while a test runs.
    scratch.assign(16 * 20000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.MaxSamplePoints = 20000;
    Segments({{SegmentClass::Constant, 0.0, 0.0005}, {SegmentClass::Constant, 0.0, 0.1}});
    InitModule_ParametricPlot();
  }
  void TearDown() override {
    // Shut down before the rig goes, in the reverse order of SetUp.
    Shutdown_ParametricPlot();
    OnlineExportTest::TearDown();
  }
  std::vector<uint8_t> scratch;
};

TEST_F(ParametricExportTest, ThreeRowsOfHundredPointTracesAreOneMatrixOfSixColumns) {
  // The fixture's three value functions hold numbers 1 to 3, so the added ones become 4 and 5, the
  // numbers given to Plot.
  Add(47);  // 4 TraceX
  Add(39);  // 5 Trace
  Plot(0, 0, 4, 5);
  for (int k = 1; k <= 3; ++k) {
    std::vector<float> samples(100);
    // Each sample tells its sweep and point: sweep 2, point 7 is 2007. Swapped or shifted columns
    // thus show up in the read-back, where sweep k sits in columns 2k - 2 (X) and 2k - 1 (values).
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(k * 1000 + int(i));
    Offline(AddSweep(samples));
  }
  EXPECT_TRUE(ParametricPlotToExport_OnlineExport());
  bool ok = false;
  Export(2, 1, &ok);
  EXPECT_TRUE(ok);
  if (!qm::test::HavePythonModule("scipy.io"))
    GTEST_SKIP() << "python3 with scipy is not installed: no scipy read-back";
  const std::string script = dir.file("check.py");
  WriteFileBytes(script,
                 "import numpy, scipy.io\n"
                 "m = scipy.io.loadmat('" + dir.file("out.mat") + "')\n"
                 "names = [k for k in m if not k.startswith('__')]\n"
                 "assert len(names) == 1, names\n"
                 "a = m[names[0]]\n"
                 "assert a.shape == (100, 6), a.shape\n"
                 "for k in range(3):\n"
                 "  assert (a[:, 2 * k + 1] == 1000 * (k + 1) + numpy.arange(100)).all(), a[:4]\n"
                 "  assert (numpy.diff(a[:, 2 * k]) > 0).all()\n");
  EXPECT_EQ(std::system((qm::test::Python() + " " + script).c_str()), 0);
}

// The text table of a whole-trace graph names its columns once: the block's own header line
// names the graph and its functions above the columns it heads.
TEST_F(ParametricExportTest, AsciiNamesAWholeTraceGraphsColumnsOnce) {
  Add(47);  // 4 TraceX
  Add(39);  // 5 Trace
  Plot(0, 0, 4, 5);
  // Two sweeps make two stored rows of 100 points, so headings repeated per row would be counted
  // twice below.
  for (int k = 1; k <= 2; ++k) Offline(AddSweep(std::vector<float>(100, float(k))));
  EXPECT_TRUE(ParametricPlotToExport_OnlineExport());
  const std::vector<std::string> lines = Lines(Export(0, 1));
  int named = 0, headers = 0;
  for (const std::string& l : lines) {
    named += l.find("\"Trace[A]\"") != std::string::npos;
    headers += l.rfind("Parametric", 0) == 0;
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(named, 1) << ::testing::PrintToString(lines);
  // The "Index" heading belongs to the table of single values, which must not appear for a
  // whole-trace graph.
  EXPECT_FALSE(HasPrefix(lines, "\"Index\""));
}

}  // namespace
