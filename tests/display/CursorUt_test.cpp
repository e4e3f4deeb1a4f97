// The oscilloscope's pointer modes (analysis cursors, measure, scan) and the rubber-band zoom,
// driven headless by a scripted pointer and a program clock the tests advance.
#include "CursorUt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Cursors.h"
#include "Events.h"
#include "OnlineBase.h"
#include "OnlineTree.h"
#include "OsciDialog.h"
#include "Display.h"
#include "ReplayTreeFixture.h"

namespace qp = qm::platform;

namespace {

double fakeNow = 1000;
double FakeClock() { return fakeNow += 0.05; }

class CursorTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    series = AddSeries("IV", 1);
    ShowAll();
    sweep = Get_Tree(series, 1);
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    function.TraceCount = 1;
    function.LeftBound = 0.2;
    function.RightBound = 0.6;
    function.CursorMode = 1;  // relative to the whole trace
    OnlineFunction_OnlineBase = &function;
    qm::cursor::Clock = FakeClock;
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    qp::ClearPointerScript();
    Flags_CursorUt = {};
    OnlineFunction_OnlineBase = nullptr;
    ReplayTreeFixture::TearDown();
  }
  // The global point of (x, y) in the scaling of trace slot 1, or of the window's fractions.
  qp::Point At(double x, double y, bool fractions = false) {
    GraphWindow w = GetOnScreenWindow_Display();
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[1];
    if (fractions)
      SetScaling_Graphics(w, 0, 0, 1, 1);
    else
      SetScaling_Graphics(w, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToGlobal_Graphics(w, x, y, h, v);
    return {h, v};
  }
  // Presses at `from`, moves through `path` and releases there; modifiers held throughout.
  void Drag(qp::Point from, const std::vector<qp::Point>& path, uint16_t modifiers = 0,
            int32_t holdLast = 12) {
    std::vector<qp::PointerSample> samples;
    for (const qp::Point& p : path) samples.push_back({p, true, modifiers, false});
    for (int32_t i = 0; i < holdLast && !path.empty(); ++i)
      samples.push_back({path.back(), true, modifiers, false});
    samples.push_back({path.empty() ? from : path.back(), false, modifiers, false});
    qp::ScriptPointer(samples);
    qp::WarpPointer(from);
    HandleMouseClick_CursorUt();
    qp::ClearPointerScript();
  }
  bool Alerted(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l == line) return true;
    return false;
  }

  SeriesRecord* series = nullptr;
  void* sweep = nullptr;
  AnalysisFunctionRecord function{};
};

// ---- analysis cursors ---------------------------------------------------------------------------

TEST_F(CursorTest, ADragMovesTheNearerBoundAndCrossedBoundsAreSwapped) {
  Flags_CursorUt.AnalysisCursors = true;
  // 100 points of 1 ms: the bounds lie at 20 and 60 ms, their midpoint at 40 ms.
  Drag(At(0.030, 0), {At(0.050, 0), At(0.070, 0)});
  EXPECT_NEAR(function.LeftBound, 0.2, 1e-9);
  EXPECT_NEAR(function.RightBound, 0.7, 0.02);
  Drag(At(0.030, 0), {At(0.025, 0), At(0.010, 0)});
  EXPECT_NEAR(function.LeftBound, 0.1, 0.02);
  // Dragged beyond the other bound: the bounds change places.
  Drag(At(0.040, 0), {At(0.050, 0), At(0.090, 0)});
  EXPECT_LT(function.LeftBound, function.RightBound);
  EXPECT_NEAR(function.RightBound, 0.9, 0.02);
  // Less than a pixel changes nothing.
  const double left = function.LeftBound, right = function.RightBound;
  Drag(At(0.030, 0), {At(0.03000001, 0)});
  EXPECT_EQ(function.LeftBound, left);
  EXPECT_EQ(function.RightBound, right);
}

TEST_F(CursorTest, OnAParametricTraceTheBoundsStepFromSampleToSampleOfTheXPartner) {
  TraceRecord* y = Trace(sweep, 1);
  TraceRecord* x = Trace(sweep, 2);
  std::vector<float> xs(100);
  for (int i = 0; i < 100; ++i) xs[size_t(i)] = 0.01f * float(i * i);  // uneven X steps
  SetSamples(x, xs);
  y->Ordinary = x->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  Select(sweep);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  Flags_CursorUt.AnalysisCursors = true;
  ShowCursors_CursorUt(false);
  MoveLeftBoundRight_CursorUt();
  EXPECT_DOUBLE_EQ(function.LeftBound, 0.21);
  MoveRightBoundLeft_CursorUt();
  EXPECT_DOUBLE_EQ(function.RightBound, 0.59);
}

TEST_F(CursorTest, WithoutAnAnalysisFunctionNothingCanBeSelected) {
  OnlineFunction_OnlineBase = nullptr;
  Flags_CursorUt.AnalysisCursors = true;
  EXPECT_FALSE(GetTrace_CursorUt());
  EXPECT_TRUE(Alerted("  ## Cannot select: no analysis function selected. ## "));
}

TEST_F(CursorTest, AClickWhileASeriesRunsIsRefused) {
  State_StimBase.AcquiringSeries = true;
  const double start = Settings_Setup.StartTime;
  Drag(At(0.2, 0.2, true), {At(0.6, 0.7, true)});
  State_StimBase.AcquiringSeries = false;
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "Dragging not allowed while acquiring. ");
  EXPECT_EQ(Settings_Setup.StartTime, start);
}

// ---- scan and measure -----------------------------------------------------------------------------

TEST_F(CursorTest, ScanStepsOneAndTenAndStaysOnTheHeldSamples) {
  Flags_CursorUt.Scan = true;
  ShowCursors_CursorUt(false);
  EXPECT_EQ(qm::cursor::ScanIndex(), 0);
  MoveLeftBoundRight_CursorUt();
  EXPECT_EQ(qm::cursor::ScanIndex(), 1);
  MoveRightBoundRight_CursorUt();
  EXPECT_EQ(qm::cursor::ScanIndex(), 11);
  MoveRightBoundLeft_CursorUt();
  MoveRightBoundLeft_CursorUt();
  EXPECT_EQ(qm::cursor::ScanIndex(), 0);
  for (int i = 0; i < 12; ++i) MoveRightBoundRight_CursorUt();
  EXPECT_EQ(qm::cursor::ScanIndex(), 99);
  // Sample 99 of sweep 1's trace 1 holds 1 + 9.
  const std::string text = qm::cursor::NotebookText();
  EXPECT_EQ(text.rfind("99:  ", 0), 0u) << text;
  EXPECT_NE(text.find("10.0"), std::string::npos) << text;
  qm::console_record::Clear();
  ToNotebook_CursorUt();
  EXPECT_NE(qm::console_record::Text().find("[99]:  "), std::string::npos);
}

// A sample that is no number (a gap in a computed trace) reads "NAN" on the marker and in the
// notebook alike, never as a zero of the trace's unit.
TEST_F(CursorTest, ScanOnASampleThatIsNoNumberWritesNoZeroToTheNotebook) {
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  std::vector<float> v = Stored(trace);
  v[3] = std::numeric_limits<float>::quiet_NaN();
  SetSamples(trace, v);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  Flags_CursorUt.Scan = true;
  ShowCursors_CursorUt(false);
  for (int i = 0; i < 3; ++i) MoveLeftBoundRight_CursorUt();
  ASSERT_EQ(qm::cursor::ScanIndex(), 3);
  EXPECT_NE(std::string(qm::cursor::NotebookText()).find("NAN"), std::string::npos);
  qm::console_record::Clear();
  ToNotebook_CursorUt();
  const std::string line = qm::console_record::Text();
  EXPECT_NE(line.find("[3]:  "), std::string::npos) << line;
  EXPECT_NE(line.find("NAN"), std::string::npos) << line;
  EXPECT_EQ(line.find("0.000000"), std::string::npos) << line;
}

// A continuous trace holds only a page of its samples: the scan marker on a sample outside
// them says so and draws nothing.
TEST_F(CursorTest, ScanOnASampleNotHeldSaysSo) {
  Flags_CursorUt.Scan = true;
  ShowCursors_CursorUt(false);
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  ASSERT_NE(trace, nullptr);
  ASSERT_GE(trace->LoadedPoints, 100);
  trace->FirstLoadedPoint = 50;
  trace->LoadedPoints = 50;
  qm::ConsoleAlertLines().clear();
  ShowCursors_CursorUt(false);
  EXPECT_TRUE(Alerted("  ## error: data point not loaded! ## "));
}

TEST_F(CursorTest, MeasureReadingsUseTheExportSeparator) {
  Flags_CursorUt.Measure = true;
  Assign_Strings(Settings_Setup.ASCIISeparator, "\t");
  Drag(At(0.020, 0), {At(0.050, 0.5)});
  const std::string text = qm::cursor::NotebookText();
  EXPECT_NE(text.find("\t diff: \t"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 4) << text;
  EXPECT_NEAR(MeasuredX_CursorUt, 0.030, 0.002);
  EXPECT_NEAR(MeasuredY_CursorUt, 0.5, 0.02);
  qm::console_record::Clear();
  ToNotebook_CursorUt();
  EXPECT_NE(qm::console_record::Text().find(text), std::string::npos);
}

// With more digits the reading of a measure drag grows past 80 characters: the notebook line
// still ends with the Y difference and its unit.
TEST_F(CursorTest, AMeasureReadingWithManyDigitsReachesTheNotebookWhole) {
  Flags_CursorUt.Measure = true;
  Settings_Setup.ScientUnits = true;
  Settings_Setup.NotebookDigits = 12;
  Assign_Strings(Settings_Setup.ASCIISeparator, ", ");
  Drag(At(0.020, -0.5), {At(0.050, 0.5)});
  const std::string text = qm::cursor::NotebookText();
  EXPECT_GT(text.size(), 80u);
  EXPECT_EQ(text.back(), 'V') << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), 'E'), 4) << text;
  qm::console_record::Clear();
  ToNotebook_CursorUt();
  EXPECT_NE(qm::console_record::Text().find(text), std::string::npos);
}

// The reading of a measure drag with its differences is wider than a narrow window: it is
// broken into lines, and none of its ink reaches the right edge, where it would be cut.
TEST_F(CursorTest, ALongMeasureReadingIsNotCutAtTheRightEdge) {
  Flags_CursorUt.Measure = true;
  Settings_Setup.ScientUnits = true;
  Settings_Setup.NotebookDigits = 8;
  Assign_Strings(Settings_Setup.ASCIISeparator, ", ");
  Drag(At(0.020, -0.5), {At(0.050, 0.5)});
  GraphWindow w = GetOnScreenWindow_Display();
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  SetScaling_Graphics(w, slot.XMin, slot.YBottom, slot.XMax, slot.YTop);
  const std::string text = qm::cursor::NotebookText();
  ASSERT_GT(TextWidth_Graphics(w, text.c_str(), int(text.size()) - 1), slot.XMax - slot.XMin);
  int32_t crossH = 0, crossV = 0;
  WindowToLocal_Graphics(w, 0.050, 0.5, crossH, crossV);
  auto red = [&](int32_t h, int32_t v) {
    const qp::Color16 c = w->window->pixel(h, v);
    return c.red > 60000 && c.green < 5000 && c.blue < 5000;
  };
  int32_t textInk = 0, atEdge = 0;
  for (int32_t v = w->top; v < w->bottom; ++v) {
    if (std::abs(v - crossV) <= 1) continue;
    for (int32_t h = w->left; h < w->right; ++h) {
      if (std::abs(h - crossH) <= 1 || !red(h, v)) continue;
      ++textInk;
      if (h >= w->right - 3) ++atEdge;
    }
  }
  EXPECT_GT(textInk, 100);
  EXPECT_EQ(atEdge, 0);
}

// With channels stacked in bands, a measure drag that leaves the band it started in reads
// values of that band's channel only: its Y stays within the band's range.
TEST_F(CursorTest, AMeasureDragIntoAnotherChannelsBandKeepsItsYInItsOwnBand) {
  Settings_Setup.MultiChannels = 2;
  HandleMultiChannels_OsciDialog();
  Select(sweep);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  Flags_CursorUt.Measure = true;
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  double bottom = 0, top = 0;
  qm::DisplayChannelBand(1, 2, slot.YBottom, slot.YTop, bottom, top);
  ASSERT_LT(bottom, top);
  const double start = 0.5 * (bottom + top);
  struct Case {
    double to;
    double y;
  } cases[] = {
      {bottom - 0.25 * (top - bottom), bottom},  // into the band below
      {slot.YTop + 1, top},                      // past the window's top
      {bottom + 0.25 * (top - bottom), bottom + 0.25 * (top - bottom)},  // within the band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    Drag(At(0.020, start), {At(0.050, c.to)});
    EXPECT_NEAR(MeasureYpos_CursorUt, c.y, 0.02 * (top - bottom));
    EXPECT_NEAR(MeasuredY_CursorUt, c.y - start, 0.02 * (top - bottom));
  }
}

// ---- rubber-band zoom ---------------------------------------------------------------------------

TEST_F(CursorTest, AZoomNeedsHalfASecondAndMoreThanThreePixels) {
  SettingsRecord& s = Settings_Setup;
  Drag(At(0.2, 0.2, true), {At(0.6, 0.7, true)}, 0, 2);  // released after 0.15 s
  EXPECT_EQ(s.StartTime, 0);
  EXPECT_EQ(s.EndTime, 1);
  EXPECT_EQ(s.DispGain[1], 1);
  const qp::Point from = At(0.2, 0.2, true);
  Drag(from, {qp::Point{int16_t(from.h + 3), int16_t(from.v - 20)}});
  EXPECT_EQ(s.EndTime, 1);
  EXPECT_EQ(s.DispGain[1], 1);

  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)});
  EXPECT_NEAR(s.StartTime, 0.2, 0.01);
  EXPECT_NEAR(s.EndTime, 0.6, 0.01);
  EXPECT_NEAR(s.DispGain[1], 2, 0.05);
  EXPECT_EQ(s.DispGain[2], 1);
}

// On a later page the rectangle's X edges are where the new window lies, whether the start
// folds into a page of the new width or not, with and without a fixed X range.
TEST_F(CursorTest, AZoomOnALaterPageShowsTheRectangle) {
  SettingsRecord& s = Settings_Setup;
  struct Case {
    bool fixed;
    double page, left, right;
  };
  // The series page is 0.1 s wide; the window is its first half (0 .. 50 ms, or fixed 0 .. 0.05).
  for (const Case& c : {Case{false, 1.1, 0.1, 0.9}, Case{false, 2.0, 0.2, 0.6},
                        Case{true, 1.1, 0.1, 0.9}, Case{true, 2.0, 0.2, 0.6}}) {
    s.FixedXWidth = c.fixed;
    s.StartTime = s.FixedXmin = 0;
    s.EndTime = 0.5;
    s.FixedXmax = 0.05;
    State_Display.PageNumber = c.page;
    const double width = 0.05, shownStart = width * (c.page - 1);
    Drag(At(c.left, 0.25, true), {At(c.right, 0.75, true)});
    double start = 0, end = 0;
    PageBounds_Display(series, start, end);
    EXPECT_NEAR(start, shownStart + width * c.left, 5e-4) << c.fixed << " " << c.page;
    EXPECT_NEAR(end, shownStart + width * c.right, 5e-4) << c.fixed << " " << c.page;
  }
}

// Control held steps the cross cursor every half second, and each step starts the half second
// of the press again: released 0.15 s after a step, the rectangle zooms nothing.
TEST_F(CursorTest, ControlStepsTheCrossCursorAndRestartsThePress) {
  SettingsRecord& s = Settings_Setup;
  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)}, qp::kModControl, 12);
  EXPECT_EQ(s.StartTime, 0);
  EXPECT_EQ(s.EndTime, 1);
  EXPECT_EQ(s.DispGain[1], 1);
  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)}, 0, 12);
  EXPECT_NEAR(s.DispGain[1], 2, 0.05);
}

TEST_F(CursorTest, ShiftZoomsEveryTraceAndCapsLockOnlyY) {
  SettingsRecord& s = Settings_Setup;
  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)}, qp::kModShift);
  for (int i : {1, 2, 36}) EXPECT_NEAR(s.DispGain[i], 2, 0.05) << i;
  s.StartTime = 0;
  s.EndTime = 1;
  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)}, qp::kModCapsLock);
  EXPECT_EQ(s.StartTime, 0);
  EXPECT_EQ(s.EndTime, 1);
  EXPECT_NEAR(s.DispGain[1], 4, 0.1);
}

TEST_F(CursorTest, DraggingBelowTheWindowWidensYStepByStep) {
  SettingsRecord& s = Settings_Setup;
  s.FixedYScale = true;
  // Held below the window for 40 passes of 0.05 s: a first step after 0.333 s, then every 0.2 s.
  Drag(At(0.5, 0.5, true), {At(0.5, -0.3, true)}, 0, 40);
  const double range = s.FixedYmax[1] - s.FixedYmin[1];
  EXPECT_GT(range, 2 * 1.2 * 1.2 * 1.2 * 1.2);
  EXPECT_EQ(s.StartTime, 0);
}

TEST_F(CursorTest, AutoYScalingAsksFirstAndYesSwitchesToFixedScaling) {
  SettingsRecord& s = Settings_Setup;
  s.AutoYScaling = true;
  qm::ScriptChoiceAnswer(1);
  Drag(At(0.2, 0.25, true), {At(0.6, 0.75, true)});
  EXPECT_NE(qm::AlertsShown().back().find(
                "You cannot change the Y-scale while \"Auto Y-scale\" is active. Would you like "
                "to switch to \"Fixed Y-scale\" and try again?"),
            std::string::npos);
  EXPECT_TRUE(s.FixedYScale);
  EXPECT_FALSE(s.AutoYScaling);
  EXPECT_EQ(s.EndTime, 1);
}

// Randomized stored traces shown on a page of their own: every scan step's marker sits on the
// sample a small model picks (never left of the page, right of it or past the held samples)
// and reads that sample's time and value.
TEST_F(CursorTest, ScanOverRandomPagesReadsTheSampleUnderTheMarker) {
  for (const uint32_t seed : {1u, 2u, 3u, 5u, 8u, 13u}) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int32_t n = 20 + pick(200);
    const double dx = std::vector<double>{0.001, 0.0005, 0.002}[size_t(pick(3))];
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) x = float(pick(2001) - 1000) / 8;
    TraceRecord* t = Trace(sweep, 1);
    t->XInterval = dx;
    SetSamples(t, v);
    const double width = dx * (10 + pick(60));
    const double pages = n * dx / width;
    Settings_Setup.FixedXWidth = true;
    Settings_Setup.FixedXmin = 0;
    Settings_Setup.FixedXmax = width;
    State_Display.PageNumber = 1 + std::floor(pick(10) * std::max(pages - 1, 0.0)) / 10;
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    const double start = width * (State_Display.PageNumber - 1);
    ASSERT_NEAR(slot.XMin, start, 1e-12) << "seed " << seed;
    ASSERT_NEAR(slot.XMax, start + width, 1e-12) << "seed " << seed;
    Flags_CursorUt.Scan = true;
    ShowCursors_CursorUt(false);
    const int32_t low = int32_t(std::trunc(slot.XMin / dx));
    const int32_t high = int32_t(std::lround(slot.XMax / dx));
    auto clip = [&](int32_t i) { return std::clamp(std::clamp(i, low, std::max(low, high)), 0, n - 1); };
    int32_t index = clip(0);
    for (int step = 0; step < 40; ++step) {
      switch (pick(4)) {
        case 0: MoveLeftBoundLeft_CursorUt(); index = clip(index - 1); break;
        case 1: MoveLeftBoundRight_CursorUt(); index = clip(index + 1); break;
        case 2: MoveRightBoundLeft_CursorUt(); index = clip(index - 10); break;
        default: MoveRightBoundRight_CursorUt(); index = clip(index + 10); break;
      }
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " page "
                                      << State_Display.PageNumber << " of " << pages);
      ASSERT_EQ(qm::cursor::ScanIndex(), index);
      EXPECT_NEAR(MeasureXpos_CursorUt, index * dx, 1e-12);
      EXPECT_EQ(MeasureYpos_CursorUt, v[size_t(index)]);
      const std::string text = qm::cursor::NotebookText();
      EXPECT_EQ(text.rfind(std::to_string(index) + ":  ", 0), 0u) << text;
    }
    Flags_CursorUt = {};
  }
}

}  // namespace
