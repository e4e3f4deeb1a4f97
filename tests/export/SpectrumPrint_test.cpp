// A chirp sweep printed and recorded as pictures. Its time traces and its spectrum traces (on a
// frequency axis of their own) share the oscilloscope, whose X scale and grid are those of the
// first (time) trace; a printout and a picture of the sweep show the same scales, read back by
// pdftotext and strings, and the printout leaves the screen as it was, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Display.h"
#include "DrawPort.h"
#include "ExpBase.h"
#include "ExpPrinter.h"
#include "Export.h"
#include "ExportReaders.h"
#include "ExportTreeFixture.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "Printer.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

constexpr int32_t kTimePoints = 1024;
constexpr double kDt = 1e-5;
constexpr int32_t kBins = 255;
constexpr double kF1 = 97.65625;

// The step labels of the screen as this sweep gives them: the X step of the time traces'
// grid (10.24 ms in ten steps), each trace's Y step from the first trace's grid, a tenth of
// its window. A spectrum's grid would give the X step in kHz and the time traces' Y steps in
// other numbers (its Y window of 39 mS has steps of 4 mS, not a tenth).
const char* const kScreenLabels[] = {"X: 1.00 ms", "Y: 200. mA", "Y: 10.0 \xC2\xB0", "Y: 3.90 mS"};

class SpectrumPrintTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Initialize_Printer();
    pf::SetPrintFolder(rig.dir.path());
    SettingsRecord& s = Settings_Setup;
    s.GridMode = 1;  // a grid with the step labels
    s.OverlayTraces = true;
    s.OverlaySweeps = true;
    s.OverlayAll = false;
    State_StimBase.MaxSamplePoints = 4096;
    MakeChirpSweep();
    ShowAll();
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
  }
  void TearDown() override {
    ClosePage_Printer();
    CloseJob_Printer();
    Initialize_Printer();
    InitModule_ExpPrinter();
    ExportTreeFixture::TearDown();
  }

  // A chirp sweep as a recording stores it: two currents of 1,024 points at 10 us, then the
  // phase and the admittance over the chirp's 255 frequencies (the lowest as X-start and
  // X-interval, the axis their own), each trace in a Y window of its own size.
  void MakeChirpSweep() {
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    series->PageWidth = kTimePoints * kDt;
    ASSERT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    sweep->StimCount = 1;
    series->NumberSweeps = 1;
    struct Kind {
      int32_t points;
      double xInterval, yRange;
      const char *xUnit, *yUnit;
    };
    const Kind kinds[] = {{kTimePoints, kDt, 1, "s", "A"},
                          {kTimePoints, kDt, 1, "s", "A"},
                          {kBins, kF1, 50, "Hz", "\xA1"},
                          {kBins, kF1, 0.0195, "Hz", "S"}};
    for (int32_t n = 1; n <= 4; ++n) {
      const Kind& k = kinds[n - 1];
      TraceRecord* t = nullptr;
      ASSERT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, n));
      t->TraceCount = n;
      t->AdcChannel = 1;
      t->DAChannel = 1;
      t->XInterval = k.xInterval;
      t->YRange = k.yRange;
      t->DataFormat = 2;
      Assign_Strings(t->XUnit, std::string_view(k.xUnit));
      Assign_Strings(t->YUnit, std::string_view(k.yUnit));
      if (k.points == kBins) {
        t->XStart = kF1;
        t->OwnXAxis = true;
      }
      std::vector<float> v(static_cast<size_t>(k.points));
      for (int32_t i = 0; i < k.points; ++i)
        v[size_t(i)] = float(0.8 * k.yRange * std::sin(0.05 * i * n));
      held.push_back(v);
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = k.points;
      ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
      t->DataBuffer = nullptr;
      t->LoadedPoints = 0;
    }
  }

  // The pixels of the oscilloscope's drawing area (the window's edit fields blink).
  static std::vector<uint32_t> Screen() {
    std::vector<uint32_t> pixels;
    const GraphWindow w = GetOnScreenWindow_Display();
    if (!w || !w->window) return pixels;
    pixels.push_back(uint32_t(w->right - w->left));  // the row length, for Differing's report
    for (int32_t v = w->top; v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const pf::Color16 c = w->window->pixel(h, v);
        pixels.push_back(uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8));
      }
    return pixels;
  }
  // The number of differing pixels, and in `where` the rectangle they lie in.
  static size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                          std::string* where = nullptr) {
    if (a.size() != b.size() || a.empty()) return std::max<size_t>(std::max(a.size(), b.size()), 1);
    const size_t width = a[0];
    size_t n = 0, left = SIZE_MAX, right = 0, top = SIZE_MAX, bottom = 0;
    for (size_t i = 1; i < a.size(); ++i)
      if (a[i] != b[i]) {
        ++n;
        const size_t h = (i - 1) % width, v = (i - 1) / width;
        left = std::min(left, h), right = std::max(right, h);
        top = std::min(top, v), bottom = std::max(bottom, v);
      }
    if (where && n > 0)
      *where = "h " + std::to_string(left) + ".." + std::to_string(right) + ", v " +
               std::to_string(top) + ".." + std::to_string(bottom);
    return n;
  }

  // Prints the sweep (the Replay window's "Print") into the PDF of that name; its path.
  std::string Print(const std::string& name) {
    const std::string pdf = rig.dir.file(name);
    pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
    if (!pageSetUp) pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));
    pageSetUp = true;  // asked once in a session
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, pdf));
    Select(sweep);
    DoPrint_Export();
    EXPECT_STREQ(Error_ExpBase, "");
    EXPECT_EQ(pf::PendingAnswers(), 0u);
    return pdf;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::string Run(const std::string& command) {
    std::string out;
    qm::test::RunCapture(command + " 2>/dev/null", out);
    return out;
  }

  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  bool pageSetUp = false;
};

// Printed with the traces in one panel (and with a panel for each trace), the time traces
// have the screen's time scale and every trace the Y step the screen gives it; the screen is
// the same before and after the printout, and after a repaint.
TEST_F(SpectrumPrintTest, APrintoutHasTheScreensScalesAndLeavesTheScreenAsItWas) {
  if (!Have("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed: no text read-back";
  for (const bool overlay : {true, false}) {
    SCOPED_TRACE(overlay ? "one panel" : "a panel for each trace");
    Settings_Setup.OverlayTraces = overlay;
    Settings_Setup.OverlaySweeps = overlay;
    Erase_Display(true, true);
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    const std::vector<uint32_t> before = Screen();
    ASSERT_FALSE(before.empty());

    const std::string pdf = Print(overlay ? "one.pdf" : "own.pdf");
    const std::string text = Run("pdftotext -layout " + qm::test::Quoted(pdf) + " -");
    if (overlay) {
      for (const char* label : kScreenLabels)
        EXPECT_NE(text.find(label), std::string::npos) << label << " in\n" << text;
      EXPECT_EQ(text.find("kHz"), std::string::npos) << text;
    } else {
      // Each time trace in its panel on its time scale; each spectrum on its frequencies.
      EXPECT_EQ(Count(text, "X: 1.00 ms"), 2u) << text;
      EXPECT_EQ(Count(text, "kHz"), 2u) << text;
    }

    std::string where;
    EXPECT_EQ(Differing(before, Screen(), &where), 0u) << where;
    Repaint_OsciProcs();
    EXPECT_EQ(Differing(before, Screen(), &where), 0u) << "after a repaint: " << where;
  }
}

// A printout lays out its panels on paper, whose label columns are of another width: the
// screen's next labels (a trace whose Y window changed is labelled again) stand where they
// stand without a printout between.
TEST_F(SpectrumPrintTest, AfterAPrintoutTheScreensNextLabelsStandWhereTheyStoodBefore) {
  auto relabel = [&] {
    Settings_Setup.DispGain[3] = 2;
    EXPECT_TRUE(Sweep_Display(group, series, sweep, true, false, false));
    Settings_Setup.DispGain[3] = 1;
    return Screen();
  };
  const std::vector<uint32_t> unprinted = relabel();
  Erase_Display(true, true);
  Select(sweep);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  Print("chirp.pdf");
  const std::vector<uint32_t> printed = relabel();
  std::string where;
  EXPECT_EQ(Differing(unprinted, printed, &where), 0u) << where;
}

// The picture export's picture of the sweep and a copy of the oscilloscope into a picture file
// carry the grid with the screen's scales; their texts read back by strings.
TEST_F(SpectrumPrintTest, PicturesOfTheSweepCarryTheScreensScales) {
  if (!Have("strings")) GTEST_SKIP() << "binutils is not installed: no text read-back";
  Settings_Setup.ExportTarget = 3;
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, rig.dir.file("cell")));
  Select(sweep);
  DoExport_Export();
  EXPECT_STREQ(Error_ExpBase, "");
  const std::string exported = rig.dir.file("cell/cell_1_1_1.Pict");

  Select(sweep);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  const std::string copied = rig.dir.file("copy.Pict");
  GraphWindow window = GetOnScreenWindow_Display();
  ASSERT_NE(window, nullptr);
  char path[257] = {};
  Assign_Strings(path, 256, copied);
  SetOutputDevice_Graphics(window, 2, path, 256);
  UpdateWindow_OsciDialog();  // the refresh of a redirected window draws the copy
  SetOutputDevice_Graphics(window, 0, nullptr, -1);

  for (const std::string& picture : {exported, copied}) {
    SCOPED_TRACE(picture);
    const std::string text = Run("strings -n 3 " + qm::test::Quoted(picture));
    for (const std::string label : kScreenLabels) {
      // The picture holds the degree sign in Mac Roman, where strings ends a run of text.
      const std::string ascii = label.substr(0, label.find('\xC2'));
      EXPECT_NE(text.find(ascii), std::string::npos) << ascii << " in\n" << text;
    }
    EXPECT_EQ(text.find("kHz"), std::string::npos) << text;
  }
}

}  // namespace
