// Printing of stored data through the dispatcher into a PDF file: the panel grid on the page
// rendered by pdftoppm (frame, curve, title, GLP footer), pages checked by qpdf, the page
// properties dialog, the refusals, a cancelled job, and the settings put back on every way out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../analysis/OnlineRunRig.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "ExpBase.h"
#include "ExpPrinter.h"
#include "Export.h"
#include "ExportReaders.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "../platform/PdfCheck.h"
#include "Printer.h"
#include "ReplayTreeFixture.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;
namespace fs = std::filesystem;

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// A page rendered without smoothing, as RGB pixels from the top left.
struct Page {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const { return &rgb[size_t(3 * (y * width + x))]; }
  bool Dark(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] < 100 && p[1] < 100 && p[2] < 100;
  }
  bool Red(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] > 200 && p[1] < 80 && p[2] < 80;
  }
};

// Page `number` of the PDF at 100 dots per inch; an empty page when pdftoppm fails.
Page Render(const std::string& pdf, int number, const std::string& folder) {
  Page page;
  const std::string base = folder + "/page";
  const std::string n = std::to_string(number);
  std::string out;
  if (qm::test::RunCapture("pdftoppm -r 100 -aa no -aaVector no -singlefile -f " + n + " -l " +
                               n + " " + qm::test::Quoted(pdf) + " " + qm::test::Quoted(base) +
                               " 2>&1",
                           out) != 0)
    return page;
  const std::string bytes = qm::test::ReadFileBytes(base + ".ppm");
  // "P6", width, height, maximum, one white space, then the pixels.
  size_t pos = 0;
  auto field = [&]() {
    while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      else
        ++pos;
    }
    const size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  if (field() != "P6") return page;
  page.width = std::stoi(field());
  page.height = std::stoi(field());
  field();
  ++pos;
  if (bytes.size() < pos + size_t(3 * page.width * page.height)) return Page{};
  page.rgb.assign(bytes.begin() + long(pos), bytes.begin() + long(pos) + 3L * page.width * page.height);
  return page;
}

class PrinterExportTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Initialize_Printer();
    pf::SetPrintFolder(rig.dir.path());
    InitAllModules_Export();
    qm::ResetExportServices();
    SettingsRecord& s = Settings_Setup;
    s.ExportTarget = 4;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.OverlayTraces = true;
    s.OverlaySweeps = true;
    s.OverlayAll = false;
    // Trace 1 on a fixed scale of 0 to 20 over the page of 0 to 0.1 s.
    s.FixedYScale = true;
    s.FixedYmin[1] = 0;
    s.FixedYmax[1] = 20;
    State_StimBase.ShowAlerts = true;
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    ClosePage_Printer();
    CloseJob_Printer();
    Initialize_Printer();
    qm::ResetExportServices();
    InitModule_ExpBase();
    InitModule_ExpPrinter();
    ReplayTreeFixture::TearDown();
  }
  // The answers of a first printout: the page properties (OK), the page set-up and the print
  // dialog, which names the PDF.
  void AnswerPrinting(const std::string& pdf, bool properties = true, bool pageSetup = true) {
    if (properties) pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
    if (pageSetup) pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, pdf));
  }
  // Prints the target into the PDF; its path.
  std::string Print(void* target, const std::string& name) {
    ShowAll();
    Select(target);
    const std::string pdf = rig.dir.file(name);
    AnswerPrinting(pdf);
    DoExport_Export();
    return pdf;
  }
  static std::string Checked(const std::string& pdf) {
    std::string out;
    if (!Have("qpdf")) return "no qpdf";
    qm::test::RunCapture("qpdf --check " + qm::test::Quoted(pdf) + " 2>&1", out);
    return out;
  }
  static std::string TextOf(const std::string& pdf) {
    std::string out;
    qm::test::RunCapture("pdftotext -layout " + qm::test::Quoted(pdf) + " - 2>/dev/null", out);
    return out;
  }
};

// The first and last row (or column) with a dark pixel along a line through the page.
std::pair<int, int> DarkSpan(const Page& p, bool vertical, int at) {
  int first = -1, last = -1;
  const int n = vertical ? p.height : p.width;
  for (int i = 0; i < n; ++i)
    if (vertical ? p.Dark(at, i) : p.Dark(i, at)) {
      if (first < 0) first = i;
      last = i;
    }
  return {first, last};
}

TEST_F(PrinterExportTest, ASweepFillsTheFirstPanelWithFrameTitleAndCurve) {
  if (!Have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed: no rendering";
  struct Case {
    bool glp;
    double bottom;  // of the panel, from the top of the page
  };
  // Default layout: margins 0.1, 0.04, 0.02, 0.04, three rows, one column; in GLP mode the rows
  // are 4 % lower, and the user name stands at the foot of the page.
  AddSeries("a", 1);
  SeriesRecord* series = AddSeries("b", 3);
  Assign_Strings(series->Comment, "ramp");
  Assign_Strings(series->Username, "Jane Roe");
  for (const Case c : {Case{false, 0.3208}, Case{true, 0.02 + 0.96 * 0.96 * 0.94 / 3}}) {
    SCOPED_TRACE(c.glp ? "GLP" : "plain");
    State_StimBase.GLPMode = c.glp;
    InitModule_ExpPrinter();
    Initialize_Printer();
    const std::string pdf = Print(Get_Tree(series, 3), c.glp ? "glp.pdf" : "plain.pdf");
    EXPECT_STREQ(Error_ExpBase, "");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(qm::test::ReadPdfPages(pdf).count, 1);
    const std::string check = Checked(pdf);
    EXPECT_TRUE(check == "no qpdf" || check.find("No syntax or stream encoding errors") != std::string::npos)
        << check;

    const Page page = Render(pdf, 1, rig.dir.path());
    ASSERT_GT(page.width, 0);
    const double W = page.width, H = page.height;
    const double tolerance = 3;
    // The frame: its left and right edges across the middle of the panel, its top and bottom
    // edges down the middle of the page.
    const auto across = DarkSpan(page, false, int((0.02 + c.bottom) / 2 * H));
    EXPECT_NEAR(across.first, 0.10 * W, tolerance);
    EXPECT_NEAR(across.second, 0.96 * W, tolerance);
    const auto down = DarkSpan(page, true, int(0.5 * W));
    EXPECT_NEAR(down.first, 0.02 * H, tolerance);
    EXPECT_NEAR(down.second, c.bottom * H, tolerance);
    // Trace 1 of sweep 3 holds 4, 8 and 12 over 0-30, 30-70 and 70-100 ms of the page.
    for (const auto& [x, value] : std::vector<std::pair<double, double>>{{0.15, 4}, {0.5, 8}, {0.85, 12}}) {
      const int column = int((0.10 + x * 0.86) * W);
      const double expected = (c.bottom - (c.bottom - 0.02) * value / 20) * H;
      int row = -1;
      for (int v = int(0.02 * H); v <= int(c.bottom * H) && row < 0; ++v)
        if (page.Red(column, v)) row = v;
      EXPECT_NEAR(row, expected, tolerance) << "at " << x;
    }
    if (Have("pdftotext")) {
      const std::string text = TextOf(pdf);
      EXPECT_NE(text.find("cell_1_2_3"), std::string::npos) << text;
      EXPECT_NE(text.find("ramp"), std::string::npos) << text;
      EXPECT_EQ(text.find("Jane Roe") != std::string::npos, c.glp) << text;
    }
  }
}

TEST_F(PrinterExportTest, PanelsFillPagesRowByRow) {
  SeriesRecord* series = AddSeries("a", 4);
  // One panel a sweep: three on the first page, the fourth on a second.
  Settings_Setup.OverlaySweeps = false;
  const std::string two = Print(series, "two.pdf");
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(qm::test::ReadPdfPages(two).count, 2);
  EXPECT_TRUE(Checked(two) == "no qpdf" ||
              Checked(two).find("No syntax or stream encoding errors") != std::string::npos);
  // Two rows of two columns hold them on one page; the confirmed layout is not asked again
  // without dialogs.
  pf::QueueAnswer([] {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{20, "2"}, {22, "2"}};
    return a;
  }());
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, rig.dir.file("one.pdf")));
  Select(series);
  DoExport_Export();
  EXPECT_EQ(Settings_Setup.PrinterParams.Across, 2);
  EXPECT_EQ(Settings_Setup.PrinterParams.Down, 2);
  EXPECT_EQ(qm::test::ReadPdfPages(rig.dir.file("one.pdf")).count, 1);
  State_StimBase.ShowAlerts = false;
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, rig.dir.file("quiet.pdf")));
  Select(series);
  DoExport_Export();
  EXPECT_EQ(qm::test::ReadPdfPages(rig.dir.file("quiet.pdf")).count, 1);
  int dialogs = 0;
  for (const auto& e : pf::Transcript()) dialogs += e.kind == pf::PromptKind::Dialog ? 1 : 0;
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(pf::PendingAnswers(), 0u);
}

TEST_F(PrinterExportTest, ATraceOfFullSweepsGetsAPanelForEachPage) {
  if (!Have("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed: no text read-back";
  SeriesRecord* series = AddSeries("a", 1);
  series->PageWidth = 0.04;  // the 100 ms trace takes three pages of 40 ms
  State_StimBase.ExportFullSweeps = true;
  const std::string pdf = Print(Trace(Get_Tree(series, 1), 1), "pages.pdf");
  State_StimBase.ExportFullSweeps = false;
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(qm::test::ReadPdfPages(pdf).count, 1);
  const std::string text = TextOf(pdf);
  size_t at = 0;
  for (const char* title : {"cell_1_1_1_1/1", "cell_1_1_1_1/2", "cell_1_1_1_1/3"}) {
    at = text.find(title, at);
    EXPECT_NE(at, std::string::npos) << title << " in\n" << text;
  }
  EXPECT_EQ(text.find("cell_1_1_1_1/4"), std::string::npos);
}

TEST_F(PrinterExportTest, ASeriesWithAnalysisPrintsItsTracesThenItsGraphWindow) {
  if (!Have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed: no rendering";
  // An analysis method whose graph 0 in window 1 plots I/O value 2 over I/O value 1 in green.
  SettingsRecord& s = Settings_Setup;
  s.OnlineResults = 32;
  s.OnlineSweeps = 64;
  s.OnlineMaxSwp = 64;
  s.Graph1Left = 20;
  s.Graph1Top = 60;
  s.Graph1Width = 400;
  s.Graph1Height = 300;
  s.Graph1Show = true;
  s.Value[0] = 5;
  s.Value[1] = 5;
  InitModule_OnlineBase();
  InitModule_OnlineRun();
  TreePtr pool = Define_Tree("PrintAnalysis.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                             FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                             RecordInit_OnlineFile);
  ASSERT_NE(pool, nullptr);
  auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
  FillDefaultRoot_OnlineProcs(root);
  auto* method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
  FillDefaultMethod_OnlineProcs(root, method);
  for (int16_t n : {1, 2}) {
    auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
    FillDefaultFunction_OnlineProcs(f, 28);  // an I/O value
    f->SourceValue = n;
  }
  OnlinePool_OnlineBase = pool;
  OnlineRoot_OnlineBase = root;
  OnlineMethod_OnlineBase = method;
  root->GraphWindow[0] = 1;
  AnalysisGraphRecord& graph = method->Graphs[0];
  graph.Active = true;
  graph.Overlay = false;
  for (GraphScalingRecord* a : {&graph.XScaling, &graph.YScaling}) {
    a->ScaleMode = 0;
    a->Min = 0;
    a->Max = 10;
  }
  GraphEntryRecord& e = graph.Entries[0];
  e = GraphEntryRecord{1, 2, 8, RGBColor{0, 65535, 0}, 5, true, false, false};
  InitModule_OnlineGraphs();
  ASSERT_TRUE(Initialize_OnlineRun());
  ASSERT_TRUE(Initialize_OnlineGraphs());

  SeriesRecord* series = AddSeries("a", 2);
  s.ExportOnline = 1;
  const std::string pdf = Print(series, "analysis.pdf");
  EXPECT_STREQ(Error_ExpBase, "");
  const Page page = Render(pdf, 1, rig.dir.path());
  // The traces' panel first, the graph window's panel below it.
  int red[3] = {}, green[3] = {};
  for (int v = 0; v < page.height; ++v)
    for (int h = 0; h < page.width; ++h) {
      const unsigned char* p = page.At(h, v);
      red[3 * v / page.height] += page.Red(h, v);
      green[3 * v / page.height] += p[1] > 200 && p[0] < 80 && p[2] < 80;
    }
  EXPECT_GT(red[0], 0);
  EXPECT_EQ(green[0], 0);
  EXPECT_GT(green[1], 0);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(root->GraphWindow[0], 1);

  Shutdown_OnlineGraphs();
  InitModule_OnlineGraphs();
  Shutdown_OnlineRun();
  InitModule_OnlineRun();
  InitModule_OnlineBase();
  Shutdown_Tree(pool);
}

TEST_F(PrinterExportTest, PagePropertiesRefuseMarginsThatLeaveNoRoomAndKeepValuesOnCancel) {
  pf::ScriptedAnswer tooWide = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  tooWide.texts = {{12, "0.6"}, {14, "0.5"}, {20, "4"}};
  pf::ScriptedAnswer fits = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  fits.texts = {{14, "0.2"}};
  pf::QueueAnswer(tooWide);
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 4));  // "Print Frame" off
  pf::QueueAnswer(fits);
  EXPECT_TRUE(PagePropertiesTraces_ExpPrinter());
  EXPECT_TRUE(Alerted("Horizontal page dimension is too small !"));
  const qm::PrinterLayout& p = Settings_Setup.PrinterParams;
  EXPECT_DOUBLE_EQ(p.Fraction[0], 0.6);
  EXPECT_DOUBLE_EQ(p.Fraction[1], 0.2);
  EXPECT_EQ(p.Across, 4);
  EXPECT_FALSE(p.PrintFrame);
  EXPECT_TRUE(p.PrintComment);
  const qm::PrinterLayout before = p;
  pf::ScriptedAnswer changed = pf::AnswerItem(pf::PromptKind::Dialog, 2);
  changed.texts = {{12, "0.3"}, {22, "3"}};
  pf::QueueAnswer(changed);
  EXPECT_FALSE(PagePropertiesTraces_ExpPrinter());
  EXPECT_DOUBLE_EQ(p.Fraction[0], before.Fraction[0]);
  EXPECT_EQ(p.Down, before.Down);
  const pf::TranscriptEntry& dialog = pf::Transcript().back();
  EXPECT_EQ(dialog.kind, pf::PromptKind::Dialog);
  EXPECT_TRUE(pf::TranscriptContains("Print Comment"));
}

TEST_F(PrinterExportTest, RefusalsAndCancelsPutTheSettingsBack) {
  SeriesRecord* series = AddSeries("a", 2);
  void* sweep = Get_Tree(series, 1);
  ShowAll();
  SettingsRecord& s = Settings_Setup;
  auto settingsAre = [&](int8_t target, int8_t online, bool traces) {
    EXPECT_EQ(s.ExportTarget, target);
    EXPECT_EQ(s.ExportOnline, online);
    EXPECT_EQ(s.ExportSweep, traces);
    EXPECT_TRUE(s.OverlayTraces);
    EXPECT_TRUE(s.OverlaySweeps);
    EXPECT_FALSE(s.OverlayAll);
  };
  s.ExportTarget = 2;
  s.ExportOnline = 0;
  s.ExportSweep = false;

  // A text printout holds the printer.
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, rig.dir.file("text.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  ASSERT_TRUE(StartPage_Printer(nullptr));
  Select(sweep);
  DoPrint_Export();
  EXPECT_STREQ(Error_ExpBase, "Cannot print: already printing.");
  settingsAre(2, 0, false);
  ClosePage_Printer();
  CloseJob_Printer();

  // Neither traces nor an analysis pool.
  s.ExportTarget = 4;
  s.ExportOnline = 1;
  Select(sweep);
  DoExport_Export();
  EXPECT_STREQ(Error_ExpBase, "Neither Traces nor Analysis to print!");
  EXPECT_EQ(qm::AlertsShown().back(), "Neither Traces nor Analysis to print!");

  // The print dialog cancelled: nothing printed, nothing said, and the full-sweeps mode's
  // overlay settings come back.
  s.ExportSweep = true;
  const size_t alerts = qm::AlertsShown().size();
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::Print));
  State_StimBase.ExportFullSweeps = true;
  Select(series);
  DoExport_Export();
  State_StimBase.ExportFullSweeps = false;
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_EQ(qm::AlertsShown().size(), alerts);
  EXPECT_EQ(PageWindow_Printer(), nullptr);
  settingsAre(4, 1, true);
  for (const auto& f : fs::directory_iterator(rig.dir.path()))
    if (f.path().extension() == ".pdf") {
      EXPECT_EQ(f.path().filename(), "text.pdf");
    }

  // The Analysis window's "Print" comes here; without graphs there is nothing to print.
  EXPECT_EQ(qm::online::PrintGraphs, &PrintGraphs_ExpPrinter);
  s.ExportOnline = 0;
  qm::online::PrintGraphs();
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot print: nothing to export.");
  EXPECT_EQ(s.ExportOnline, 0);

  // After a printout by the Replay menu's "Print".
  s.ExportTarget = 1;
  s.ExportSweep = false;
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, rig.dir.file("menu.pdf")));
  Select(sweep);
  DoPrint_Export();
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_TRUE(fs::exists(rig.dir.file("menu.pdf")));
  settingsAre(1, 0, false);
  EXPECT_FALSE(State_Display.Printing);
}

// A printout the disk cannot take whole (full after 40 KB) is reported with its PDF and the
// cause; the earlier PDF of that name stays byte for byte and still reads as a good PDF. With
// no room at all no file of the new name is left, not even an empty one; nor is anything left
// beside them.
TEST_F(PrinterExportTest, APrintoutOnAFullDiskKeepsTheEarlierPdf) {
  SeriesRecord* series = AddSeries("a", 12);
  Settings_Setup.OverlaySweeps = false;  // a panel a sweep: four pages
  const std::string pdf = Print(series, "kept.pdf");
  ASSERT_STREQ(Error_ExpBase, "");
  const std::string earlier = qm::test::ReadFileBytes(pdf);
  ASSERT_GT(earlier.size(), size_t(40) << 10);
  auto printAgain = [&](const std::string& to) {
    pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));  // the page properties
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, to));
    Select(series);
    DoExport_Export();
  };
  pf::LimitFolderSpace(rig.dir.path(), 40 << 10);
  printAgain(pdf);
  const std::string report = "Error while printing. \"" + pdf + "\": disk full";
  EXPECT_EQ(Error_ExpBase, report);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), report);
  EXPECT_TRUE(Alerted(report));
  EXPECT_TRUE(qm::test::ReadFileBytes(pdf) == earlier);
  const std::string check = Checked(pdf);
  EXPECT_TRUE(check == "no qpdf" ||
              check.find("No syntax or stream encoding errors") != std::string::npos)
      << check;

  const std::string fresh = rig.dir.file("fresh.pdf");
  pf::LimitFolderSpace(rig.dir.path(), 0);
  printAgain(fresh);
  pf::ResetFileCalls();
  EXPECT_EQ(Error_ExpBase, "Error while printing. \"" + fresh + "\": disk full");
  EXPECT_FALSE(fs::exists(fresh));
  for (const auto& e : fs::directory_iterator(rig.dir.path()))
    EXPECT_NE(e.path().filename().string().rfind(".qmsave-", 0), 0u) << e.path();
}

// A printout of the data offers its PDF beside the data file, where the exports go.
TEST_F(PrinterExportTest, ThePrintDialogOffersThePdfBesideTheDataFile) {
  SeriesRecord* series = AddSeries("a", 1);
  Print(Get_Tree(series, 1), "sweep.pdf");
  const pf::TranscriptEntry* print = nullptr;
  for (const pf::TranscriptEntry& e : pf::Transcript())
    if (e.kind == pf::PromptKind::Print) print = &e;
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->texts.back(), rig.dir.file("cell.pdf"));
}

TEST_F(PrinterExportTest, AHiddenTraceThatCannotBeLoadedFailsThePrintout) {
  SeriesRecord* series = AddSeries("a", 1);
  void* sweep = Get_Tree(series, 1);
  // The second trace is not shown, and its samples lie beyond the file's end.
  Settings_Setup.DrawKind[2] = 0;
  Trace(sweep, 2)->Data = 1 << 30;
  const std::string pdf = Print(sweep, "hidden.pdf");
  EXPECT_STREQ(Error_ExpBase, "Error while printing.");
  EXPECT_EQ(PageWindow_Printer(), nullptr);
}

// ---- analysis graphs ---------------------------------------------------------------------------

// The Analysis window's "Print" and the printing of the active graph, with both graph windows
// open and one method whose graphs plot I/O values.
class GraphPrintTest : public qm::test::OnlineRunRig {
 protected:
  void SetUp() override {
    OnlineRunRig::SetUp();
    if (HasFatalFailure()) return;
    savedDisplay = State_Display;
    SettingsRecord& s = Settings_Setup;
    s.Graph1Left = 20;
    s.Graph1Top = 60;
    s.Graph1Width = 400;
    s.Graph1Height = 300;
    s.Graph1Show = true;
    s.Graph2Left = 440;
    s.Graph2Top = 60;
    s.Graph2Width = 300;
    s.Graph2Height = 200;
    s.Graph2Show = true;
    s.MultiChannels = 0;
    s.ExportOnline = 0;
    InitModule_OnlineGraphs();
    ASSERT_TRUE(Initialize_OnlineGraphs());
    Initialize_Printer();
    pf::SetPrintFolder(rig.dir.path());
    InitAllModules_Export();
    qm::ResetExportServices();
    Value(1);
    Value(2);
    data.CurrSeries = series;  // the Replay window's series
    Assign_Strings(series->Comment, "steps");
  }
  void TearDown() override {
    ClosePage_Printer();
    CloseJob_Printer();
    Initialize_Printer();
    qm::ResetExportServices();
    InitModule_ExpBase();
    InitModule_ExpPrinter();
    Shutdown_OnlineGraphs();
    InitModule_OnlineGraphs();
    State_Display = savedDisplay;
    OnlineRunRig::TearDown();
  }
  // Graph g in window: red squares of function 2 over function 1 on fixed axes of 0 to 10.
  void Graph(int32_t g, uint8_t window) {
    Plot(g, 0, 1, 2);
    root->GraphWindow[g] = window;
    AnalysisGraphRecord& graph = method->Graphs[g];
    for (GraphScalingRecord* a : {&graph.XScaling, &graph.YScaling}) {
      a->ScaleMode = 0;
      a->Min = 0;
      a->Max = 10;
    }
    GraphEntryRecord& e = graph.Entries[0];
    e.Color = RGBColor{65535, 0, 0};
    e.TraceColor = false;
    e.MarkerType = 5;
    e.MarkerSize = 8;
    e.Connect = false;
  }
  void Sweep(double vx, double vy) {
    Settings_Setup.Value[0] = vx;
    Settings_Setup.Value[1] = vy;
    Offline(AddSweep());
  }
  // Red pixels in each third of the page from the top.
  std::vector<int> RedByThird(const std::string& pdf) {
    const Page page = Render(pdf, 1, rig.dir.path());
    std::vector<int> red(3, 0);
    for (int v = 0; v < page.height; ++v)
      for (int h = 0; h < page.width; ++h) red[size_t(3 * v / page.height)] += page.Red(h, v);
    return red;
  }
  qm::test::DialogTestRig rig;
  DisplayEngineState savedDisplay{};
};

TEST_F(GraphPrintTest, EachGraphWindowGetsAPanelAndTheSettingsComeBack) {
  if (!Have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed: no rendering";
  Graph(0, 1);
  Graph(1, 2);
  for (int k = 1; k <= 3; ++k) Sweep(2 * k, 2 * k);
  const std::string pdf = rig.dir.file("graphs.pdf");
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, pdf));
  qm::online::PrintGraphs();
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
  EXPECT_EQ(Settings_Setup.ExportOnline, 0);
  EXPECT_EQ(root->GraphWindow[0], 1);
  EXPECT_EQ(root->GraphWindow[1], 2);
  EXPECT_FALSE(qm::online::PrintingGraphs);
  EXPECT_EQ(qm::test::ReadPdfPages(pdf).count, 1);
  // Window 1 in the first panel, window 2 in the second, nothing in the third.
  const std::vector<int> red = RedByThird(pdf);
  EXPECT_GT(red[0], 0);
  EXPECT_GT(red[1], 0);
  EXPECT_EQ(red[2], 0);
  if (Have("pdftotext")) {
    std::string text;
    qm::test::RunCapture("pdftotext " + qm::test::Quoted(pdf) + " - 2>/dev/null", text);
    EXPECT_NE(text.find("steps"), std::string::npos) << text;
  }

  // The active graph alone: one panel.
  Settings_Setup.ExportOnline = 1;
  ActiveGraphIndex_OnlineBase = 1;
  const std::string one = rig.dir.file("one.pdf");
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, one));
  PrintActiveGraph_ExpPrinter();
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
  const std::vector<int> alone = RedByThird(one);
  EXPECT_GT(alone[0], 0);
  EXPECT_EQ(alone[1], 0);
  EXPECT_EQ(root->GraphWindow[0], 1);
  EXPECT_EQ(Settings_Setup.ExportOnline, 1);
}

TEST_F(GraphPrintTest, GraphsThatCannotBePrintedAreNamed) {
  Graph(0, 1);
  // No stored values yet.
  qm::online::PrintGraphs();
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot print: nothing to export.");
  Settings_Setup.ExportOnline = 1;
  ActiveGraphIndex_OnlineBase = 0;
  PrintActiveGraph_ExpPrinter();
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot print graph 0: nothing to export.");
  // Graph 3 is in no window.
  Sweep(1, 1);
  ActiveGraphIndex_OnlineBase = 3;
  const size_t before = qm::AlertsShown().size();
  PrintActiveGraph_ExpPrinter();
  EXPECT_EQ(qm::AlertsShown().size(), before + 1);
  EXPECT_EQ(qm::AlertsShown().back(), "Cannot print graph 3: nothing to process.");
  EXPECT_EQ(pf::PendingAnswers(), 0u);
  EXPECT_EQ(PageWindow_Printer(), nullptr);
}

}  // namespace
