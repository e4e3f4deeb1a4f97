// The analysis cursors on random stimulus segments: bounds relative to a segment of the
// stimulus, with random segment durations, compressed traces, X and Y segments and their
// offsets, anchors and bounds at and past the segment's edges, checked against the segment times computed here from
// the durations alone, and where the cursor lines are drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "CursorUt.h"
#include "Display.h"
#include "Graphics.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineTree.h"
#include "ReplayTreeFixture.h"
#include "Tree.h"

namespace qp = qm::platform;

namespace {

double fakeNow = 5000;
double FakeClock() { return fakeNow += 0.05; }

class AnalysisCursorsRandomTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    series = AddSeries("IV", 1);
    ShowAll();
    sweep = Get_Tree(series, 1);
    // A method of three functions: the second is the one whose cursors are shown, the first
    // and the third are anchors it may follow.
    pool = Define_Tree("CursorAnchor.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                       FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                       RecordInit_OnlineFile);
    auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    for (int k = 0; k < 3; ++k) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Create_Tree(pool, method));
      FillDefaultFunction_OnlineProcs(f, 8);
    }
    OnlineMethod_OnlineBase = method;
    fn = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 2));
    fn->TraceCount = 1;
    fn->CursorMode = 0;  // relative to a segment
    OnlineFunction_OnlineBase = fn;
    qm::cursor::Clock = FakeClock;
    Flags_CursorUt.AnalysisCursors = true;
  }
  void TearDown() override {
    qp::ClearPointerScript();
    Flags_CursorUt = {};
    OnlineFunction_OnlineBase = nullptr;
    OnlineMethod_OnlineBase = nullptr;
    Shutdown_Tree(pool);
    ReplayTreeFixture::TearDown();
  }
  qp::Point At(double x, double y) {
    GraphWindow w = GetOnScreenWindow_Display();
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[1];
    SetScaling_Graphics(w, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToGlobal_Graphics(w, x, y, h, v);
    return {h, v};
  }
  void Drag(qp::Point from, const std::vector<qp::Point>& path) {
    std::vector<qp::PointerSample> samples;
    for (const qp::Point& p : path) samples.push_back({p, true, 0, false});
    for (int32_t i = 0; i < 12; ++i) samples.push_back({path.back(), true, 0, false});
    samples.push_back({path.back(), false, 0, false});
    qp::ScriptPointer(samples);
    qp::WarpPointer(from);
    HandleMouseClick_CursorUt();
    qp::ClearPointerScript();
  }
  // The columns of the window where at least half of the drawing area's height is red: the
  // trace's own samples are level lines, the cursors vertical ones.
  std::vector<int32_t> RedColumns() {
    GraphWindow w = GetOnScreenWindow_Display();
    std::vector<int32_t> out;
    for (int32_t h = w->left; h < w->right; ++h) {
      int32_t red = 0;
      for (int32_t v = w->top; v < w->bottom; ++v) {
        const qp::Color16 c = w->window->pixel(h, v);
        red += c.red > 60000 && c.green < 5000 && c.blue < 5000;
      }
      if (2 * red > w->bottom - w->top) out.push_back(h);
    }
    return out;
  }

  SeriesRecord* series = nullptr;
  void* sweep = nullptr;
  TreePtr pool = nullptr;
  AnalysisMethodRecord* method = nullptr;
  AnalysisFunctionRecord* fn = nullptr;
};

TEST_F(AnalysisCursorsRandomTest, BoundsFollowTheRelevantSegment) {
  std::mt19937 rng(20261214);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto* stim = static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, 1));
  int checkedLines = 0, checkedDrags = 0, outside = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Three segments of random length; the trace may end before the last one does.
    std::vector<double> durations;
    for (int k = 1; k <= 3; ++k) {
      const double d = std::round(uniform(0.002, 0.06) * 1e4) / 1e4;
      durations.push_back(d);
      static_cast<StimSegmentRecord*>(Get_Tree(channel, k))->Duration = d;
    }
    const int compression = pick(1, 3);
    channel->CompressionFactor = compression;
    stim->SampleInterval = 0.001;
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
    trace->XInterval = 0.001 * compression;
    const double dx = trace->XInterval;
    channel->RelXSegment = pick(1, 3);
    channel->RelYSegment = pick(1, 3);
    fn->XSegmentOffset = pick(-1, 1);
    fn->YSegmentOffset = pick(-1, 1);
    // An extremum, kind 84 (the segment before), kind 85 (with the next segment) and kind 5
    // (a duration, measured in the stimulus segment).
    const uint8_t kinds[] = {8, 84, 85, 5};
    fn->Kind = kinds[pick(0, 3)];
    // Shown from the Analysis window or switched on in the oscilloscope: only a kind of the
    // stimulus segment shown from the Analysis window has its cursors in the X segment.
    const bool fromAnalysis = pick(0, 1) == 1;
    const bool xSegment = fromAnalysis && fn->Kind == 5;
    // The anchor: none, the first or the third function, or one the method does not hold.
    // The cursors follow the position the anchor function found; the function's own
    // position is no anchor.
    const int16_t anchors[] = {0, 1, 3, 4};
    fn->CursorAnchor = anchors[pick(0, 3)];
    for (int k : {1, 2, 3})
      static_cast<AnalysisFunctionRecord*>(Get_Tree(method, k))->AnchorPosition =
          uniform(-0.01, 0.02);
    const double offset =
        fn->CursorAnchor == 1 || fn->CursorAnchor == 3
            ? static_cast<AnalysisFunctionRecord*>(Get_Tree(method, fn->CursorAnchor))->AnchorPosition
            : 0.0;
    double left = uniform(-0.2, 1.2), right = uniform(-0.2, 1.2);
    if (pick(0, 4) == 0) right = left;  // a single point
    fn->LeftBound = left;
    fn->RightBound = right;
    // Now and then relative to the trace: the bounds are fractions of the samples held.
    const bool wholeTrace = pick(0, 4) == 0;
    fn->CursorMode = wholeTrace ? 1 : 0;

    // The relevant segment and its times, from the durations.
    int segment = xSegment ? channel->RelXSegment + fn->XSegmentOffset
                           : channel->RelYSegment + fn->YSegmentOffset;
    if (fn->Kind == 84) --segment;
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    qm::ConsoleAlertLines().clear();
    ShowCursors_CursorUt(fromAnalysis);
    if (!wholeTrace && (segment < 1 || segment > 3)) {
      ++outside;
      EXPECT_TRUE(Alerted("Relevant segment out of bounds."));
      EXPECT_EQ(fn->LeftBound, left);
      EXPECT_EQ(fn->RightBound, right);
      continue;
    }
    double start = 0, duration = 100 * dx;  // the whole trace: its 100 samples
    if (!wholeTrace) {
      for (int k = 1; k < segment; ++k) start += durations[size_t(k - 1)];
      duration = durations[size_t(segment - 1)];
      if (fn->Kind == 85 && segment < 3) duration += durations[size_t(segment)];
    }
    const double first = std::round(start / dx) * dx;  // the segment starts on a sample
    auto toX = [&](double b) { return offset + first + duration * b; };

    // Crossed bounds are put in order; the lines stand where the bounds lie.
    EXPECT_DOUBLE_EQ(fn->LeftBound, std::min(left, right));
    EXPECT_DOUBLE_EQ(fn->RightBound, std::max(left, right));
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    GraphWindow w = GetOnScreenWindow_Display();
    SetScaling_Graphics(w, slot.XMin, slot.YBottom, slot.XMax, slot.YTop);
    const std::vector<int32_t> columns = RedColumns();
    for (double b : {fn->LeftBound, fn->RightBound}) {
      const double x = toX(b);
      if (x <= slot.XMin || x >= slot.XMax) continue;
      int32_t h = 0, v = 0;
      WindowToLocal_Graphics(w, x, 0, h, v);
      bool found = false;
      for (int32_t c : columns) found |= std::abs(c - h) <= 1;
      EXPECT_TRUE(found) << "no cursor line at x " << x << " (column " << h << ")";
      ++checkedLines;
    }

    // A drag to a random place moves the nearer bound to it.
    const double lo = fn->LeftBound, hi = fn->RightBound;
    const double target = uniform(slot.XMin + 0.05 * (slot.XMax - slot.XMin),
                                  slot.XMax - 0.05 * (slot.XMax - slot.XMin));
    double px = 0, py = 0;
    GetResolution_Graphics(w, px, py);
    Drag(At(target + 4 * px, 0), {At(target, 0)});
    const double b = (target - offset - first) / duration;
    const double tolerance = 1.5 * px / duration;
    if (2 * b > lo + hi) {
      EXPECT_NEAR(fn->RightBound, b, tolerance);
    } else {
      EXPECT_NEAR(fn->LeftBound, b, tolerance);
    }
    ++checkedDrags;
  }
  EXPECT_GT(checkedLines, 20);
  EXPECT_GT(checkedDrags, 20);
  EXPECT_GT(outside, 3);
}

}  // namespace

namespace {

// Fixed rows of the rules above, on the three segments of 30, 40 and 30 ms at 1 ms: where the
// two cursor lines stand.
TEST_F(AnalysisCursorsRandomTest, FixedRows) {
  struct Row {
    const char* what;
    uint8_t kind;
    bool fromAnalysis;
    int16_t anchor;          // the function followed, 0 none
    double left, right;      // bounds
    double lineLeft, lineRight;  // where the lines stand (s)
  };
  // Function 1 found its position at 4 ms; the active function 2 at 9 ms, which is no anchor.
  const Row rows[] = {
      {"segment 2", 8, false, 0, 0.25, 0.75, 0.040, 0.060},
      {"after function 1", 8, false, 1, 0.25, 0.75, 0.044, 0.064},
      {"after a function the method lacks", 8, false, 7, 0.25, 0.75, 0.040, 0.060},
      {"a duration from the oscilloscope", 5, false, 0, 0.5, 1.0, 0.050, 0.070},
      {"a duration from the analysis: X segment 3 less 2", 5, true, 0, 0.5, 1.0, 0.015, 0.030},
      {"an extremum from the analysis", 8, true, 0, 0.5, 1.0, 0.050, 0.070},
  };
  static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 1))->AnchorPosition = 0.004;
  fn->AnchorPosition = 0.009;
  channel->RelXSegment = 3;
  channel->RelYSegment = 2;
  fn->XSegmentOffset = -2;
  fn->YSegmentOffset = 0;
  GraphWindow w = GetOnScreenWindow_Display();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fn->Kind = r.kind;
    fn->CursorAnchor = r.anchor;
    fn->LeftBound = r.left;
    fn->RightBound = r.right;
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    ShowCursors_CursorUt(r.fromAnalysis);
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    SetScaling_Graphics(w, slot.XMin, slot.YBottom, slot.XMax, slot.YTop);
    const std::vector<int32_t> columns = RedColumns();
    for (double x : {r.lineLeft, r.lineRight}) {
      int32_t h = 0, v = 0;
      WindowToLocal_Graphics(w, x, 0, h, v);
      bool found = false;
      for (int32_t c : columns) found |= std::abs(c - h) <= 1;
      EXPECT_TRUE(found) << "no cursor line at " << x * 1000 << " ms";
    }
    EXPECT_LE(columns.size(), 6u);  // two lines, each at most three pixels wide
  }
}

}  // namespace
