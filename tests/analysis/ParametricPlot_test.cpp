// The whole-trace curves of the analysis graphs: entry validity, power spectra, the curves of
// the trace kinds, histograms and stimulus curves computed from stored rows, automatic ranges,
// drawing, and the Igor, MATLAB and ASCII exports (an ASCII file read back with numpy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Display.h"
#include "ExpBase.h"
#include "Export.h"
#include "ExportReaders.h"
#include "GraphTestWindow.h"
#include "MatFile.h"
#include "OnlineFill.h"
#include "OnlineRunRig.h"
#include "OnlineSpectrum.h"
#include "ParametricPlot.h"
#include "TempDir.h"

namespace {

constexpr double kDt = 1e-4;  // the rig's sample interval
using Selection = bool[Graphs_OnlineTree * Entries_OnlineTree];

// Looks a function up by the number that Add gave it, counted from 1, the same number the graph
// entries store. A failed lookup gives null, so callers that dereference the result must have
// added the function first.
AnalysisFunctionRecord* FunctionAt(int32_t n) {
  AnalysisFunctionRecord* f = nullptr;
  return GetFunction_OnlineFill(n, f) ? f : nullptr;
}
// The length search stops at the array's end, so a name that fills its field without a terminator
// is still read within bounds.
template <std::size_t N> std::string View(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}
// A text right-aligned in quotes in 16 characters, as the table headers have it.
std::string Field(const std::string& text) {
  // The size is compared first because the subtraction is unsigned and would wrap for a text
  // longer than 14 characters. "s" gets 13 blanks and two quotes, 16 characters in all; a longer
  // text gets no blanks and makes the field wider.
  return std::string(text.size() < 14 ? 14 - text.size() : 0, ' ') + "\"" + text + "\"";
}

// One row's curve copied out of the module's buffers. Both columns are widened to double whatever
// the buffers held, and isLReal records which element type that was. When loaded is false the
// vectors stay empty.
struct Curve {
  bool loaded = false;
  bool isLReal = false;
  std::vector<double> x, y;
};

// Adds to the online rig the scratch memory the curves need and recorders in place of the output
// services, so an export can be checked as text lines and matrix values without a file.
class ParametricPlotTest : public qm::test::OnlineRunRig {
 protected:
  void SetUp() override {
    OnlineRunRig::SetUp();
    // 320000 bytes for 20000 points are 16 bytes a point, room for two doubles each. The program
    // state keeps the raw address, so the vector must not be resized after this.
    scratch.assign(16 * 20000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    State_StimBase.MaxSamplePoints = 20000;
    // Segment 2, where the rig's channel puts its ranges, covers the traces.
    Segments({{SegmentClass::Constant, 0.0, 0.0005}, {SegmentClass::Constant, 0.0, 0.1}});
    InitModule_ParametricPlot();
    // The reset has to come before the recorders are installed below, or it would remove them
    // again. The recorded lines and matrices are static and outlive a test, so they are emptied
    // here as well.
    qm::ResetParametricPlotHooks();
    Lines().clear();
    Matrix() = {};
    qm::ParametricPlotHooks().writeLine = [](const char* text, int32_t count) {
      Lines().push_back(std::string(text, size_t(count)));
    };
    // high is the highest index of the name's array and not its length, so the length is searched
    // for within that bound before the text is copied.
    qm::ParametricPlotHooks().matrixTags = [](int32_t rows, int32_t columns, const char* name,
                                              int high) {
      Matrix().headers.push_back({rows, columns});
      Matrix().names.push_back(std::string(name, size_t(Length_Strings(name, high))));
    };
    qm::ParametricPlotHooks().matrixValue = [](double v) { Matrix().values.push_back(v); };
    qm::ParametricPlotHooks().writeMatrix = [] { ++Matrix().written; };
  }
  // The module gives back its draw buffers while the rig's state still stands, and the hooks are
  // put back so that no later test writes into these recorders.
  void TearDown() override {
    Shutdown_ParametricPlot();
    qm::ResetParametricPlotHooks();
    OnlineRunRig::TearDown();
  }

  // What the matrix hooks received. The values of all matrices follow each other in one list, so a
  // test that exports several must use the header sizes to tell them apart; written counts the
  // matrices that were finished.
  struct Recorded {
    std::vector<std::pair<int32_t, int32_t>> headers;
    std::vector<std::string> names;
    std::vector<double> values;
    int written = 0;
  };
  // A static function holds the list because the hook lambdas capture nothing and so cannot reach
  // a member of the fixture.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static Recorded& Matrix() {
    static Recorded m;
    return m;
  }

  // Loads one stored row and copies it at once, since the pointers that come back belong to the
  // module. They are untyped, and isLReal alone tells whether they lead to doubles or floats, so
  // each element is cast by that flag. Nothing is read through them when the load fails.
  static Curve Load(int32_t g, int32_t e, int32_t row) {
    Curve c;
    SweepRecord* sweep = nullptr;
    TraceRecord *yTrace = nullptr, *xTrace = nullptr;
    void *x = nullptr, *y = nullptr;
    int32_t count = 0;
    c.loaded = LoadOne_ParametricPlot(g, e, row, sweep, yTrace, xTrace, x, y, count, c.isLReal);
    for (int32_t i = 0; c.loaded && i < count; ++i) {
      c.x.push_back(c.isLReal ? static_cast<double*>(x)[i] : static_cast<float*>(x)[i]);
      c.y.push_back(c.isLReal ? static_cast<double*>(y)[i] : static_cast<float*>(y)[i]);
    }
    return c;
  }
  static std::vector<double> Doubles(const std::vector<float>& v) {
    return std::vector<double>(v.begin(), v.end());
  }
  // Sweeps of n samples i * scale, one row each in graph 0.
  void StoreSweeps(int count, int32_t firstLength) {
    // Sweep k has firstLength + k samples of value i * (k + 1), so both length and slope tell the
    // rows apart. With a first length of 3, row 1 holds 0, 2, 4, 6.
    for (int k = 0; k < count; ++k) {
      std::vector<float> s(size_t(firstLength + k));
      for (size_t i = 0; i < s.size(); ++i) s[i] = float(i * (k + 1));
      Offline(AddSweep(s));
    }
  }

  // The memory behind the program state's scratch pointer; as a member it lives until after
  // TearDown.
  std::vector<uint8_t> scratch;
};

// ---- validity ---------------------------------------------------------------------------------

TEST_F(ParametricPlotTest, AnEntryPairsTwoFunctionsOfOneCategory) {
  // Functions are numbered in the order they are added, and the cases below name them by these
  // numbers. Number 9 is left without a function on purpose.
  Add(39);                 // 1 Trace
  Add(49);                 // 2 Dens
  Add(50);                 // 3 HistoAmpl
  Add(50);                 // 4 HistoAmpl
  Add(51);                 // 5 HistoBins
  Add(39)->DoFit = true;   // 6 Trace, ramps only
  Add(48);                 // 7 Freq
  Add(10);                 // 8 Mean
  struct Case {
    int16_t x, y;
    bool valid;
    const char* message;
  };
  // Trace with Dens mixes categories, and two HistoAmpl lack the bins to plot over, while
  // HistoBins with HistoAmpl fits. Functions 1 and 6 are both Trace and differ only in the ramps
  // flag. Mean against itself is a valid pair of single values.
  const Case cases[] = {
      {1, 2, false, "Entry contains invalid combination of function types."},
      {3, 4, false, "Entry contains invalid combination of function types."},
      {5, 3, true, ""},
      {1, 6, false, "The \"Ramps\" flag must be equal in both entries."},
      {7, 2, true, ""},
      {8, 8, true, ""},
      {1, 9, false, "NIL function."},
  };
  for (const Case& c : cases) {
    GraphEntryRecord entry{};
    entry.XFunction = c.x;
    entry.YFunction = c.y;
    // The buffer starts with a text so that a valid entry is seen to clear it. Its last index, 80,
    // is what the call is given.
    char message[81] = "old";
    EXPECT_EQ(IsEntryValid_ParametricPlot(entry, message, 80), c.valid) << c.x << " " << c.y;
    EXPECT_STREQ(message, c.message);
  }
  // An entry whose function numbers are both 0 is not rejected: the check sets them to 1 in the
  // record itself, which makes it Trace against Trace.
  GraphEntryRecord unset{};
  char message[81] = {};
  EXPECT_TRUE(IsEntryValid_ParametricPlot(unset, message, 80));
  EXPECT_EQ(unset.XFunction, 1);
  EXPECT_EQ(unset.YFunction, 1);

  AnalysisGraphRecord& graph = method->Graphs[0];
  // Mean over Dens is invalid and stays in place while more entries are added, so the next check
  // shows that one valid entry is enough for the graph.
  graph.Entries[0] = {8, 2, 3, {}, 0, true, true, false};
  EXPECT_FALSE(IsGraphValid_ParametricPlot(graph));
  graph.Entries[1] = {8, 8, 3, {}, 0, true, true, false};
  EXPECT_TRUE(IsGraphValid_ParametricPlot(graph));
  EXPECT_FALSE(IsParametric_ParametricPlot(graph));  // the valid entry plots single values
  // Freq with Dens is a whole curve, set beside the invalid entry and the one of single values.
  graph.Entries[2] = {7, 2, 3, {}, 0, true, true, false};
  EXPECT_TRUE(IsGraphable_ParametricPlot(graph));
  EXPECT_TRUE(IsExportable_ParametricPlot(FunctionAt(7)));
  EXPECT_FALSE(IsExportable_ParametricPlot(FunctionAt(8)));
  EXPECT_FALSE(IsExportable_ParametricPlot(static_cast<AnalysisFunctionRecord*>(nullptr)));
}

// ---- spectra ----------------------------------------------------------------------------------

// log10 of the mean of 2 |X[line + 1]|^2 dt / N over the blocks, by the plain sum.
double Density(const std::vector<float>& s, int32_t N, int32_t blocks, int32_t line, double dt) {
  double sum = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    std::complex<double> X = 0;
    for (int32_t t = 0; t < N; ++t)
      X += double(s[size_t(b * N + t)]) *
           std::polar(1.0, -2 * 3.141592653589793 * (line + 1) * t / N);
    sum += 2 * std::norm(X) * dt / N;
  }
  return std::log10(sum / blocks);
}

// The block length is the largest power of two that fits, at most 1024, and half as many lines
// come out. So 1000 samples give 512 and 256, and 2500 samples give two blocks of 1024 with the
// last 452 samples unused.
TEST_F(ParametricPlotTest, SpectraAverageBlocksOf1024OrTheLargestPowerOfTwo) {
  EXPECT_EQ(GetInputPointsPerSpectrum_OnlineSpectrum(1000), 512);
  EXPECT_EQ(GetOutputPointsPerSpectrum_OnlineSpectrum(1000), 256);
  EXPECT_EQ(GetInputPointsPerSpectrum_OnlineSpectrum(2500), 1024);
  EXPECT_EQ(GetOutputPointsPerSpectrum_OnlineSpectrum(2500), 512);
  EXPECT_EQ(GetInputPointsPerSpectrum_OnlineSpectrum(10), 8);
  std::vector<float> s(2500);
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on every
  // run. The values lie between -1 and 0.998.
  uint32_t r = 12345;
  for (float& v : s) {
    r = r * 1103515245u + 12345u;
    v = float((r >> 8) % 1000) / 500.0f - 1.0f;
  }
  const double dt = 1e-3;
  std::vector<double> out(1024, -1);
  EXPECT_EQ(ComputeDensity_OnlineSpectrum(out.data(), s.data(), 2500, dt), 512);
  // The first, one inner and the last of the 512 lines, so that a shift by one bin would show at
  // either end.
  for (int32_t line : {0, 100, 511})
    EXPECT_NEAR(out[size_t(line)], Density(s, 1024, 2, line, dt), 1e-9) << line;
  EXPECT_EQ(ComputeDensity_OnlineSpectrum(out.data(), s.data(), 1000, dt), 256);
  EXPECT_NEAR(out[3], Density(s, 512, 1, 3, dt), 1e-9);
  EXPECT_EQ(ComputeFrequency_OnlineSpectrum(out.data(), s.data(), 1000, dt), 256);
  EXPECT_DOUBLE_EQ(out[0], std::log10(1 / (dt * 512)));
  EXPECT_DOUBLE_EQ(out[255], std::log10(256 / (dt * 512)));
  // Ten samples have a block length of 8, yet both calls compute nothing for them and return 0.
  // The buffer is refilled with -1 first so that the last check can tell that it was left alone.
  out.assign(1024, -1);
  EXPECT_EQ(ComputeDensity_OnlineSpectrum(out.data(), s.data(), 10, dt), 0);
  EXPECT_EQ(ComputeFrequency_OnlineSpectrum(out.data(), s.data(), 10, dt), 0);
  EXPECT_EQ(ComputeDensity_OnlineSpectrum(nullptr, s.data(), 2500, dt), 0);
  EXPECT_EQ(out[0], -1);
}

// Goes the whole way from a stored row through the loader: 1000 samples give one block of 512 and
// therefore 256 points, delivered as doubles.
TEST_F(ParametricPlotTest, ASpectrumEntryGivesDoublesFromItsStoredRow) {
  Add(48)->CursorMode = 1;
  Add(49)->CursorMode = 1;
  Plot(0, 0, 1, 2);
  std::vector<float> s(1000);
  // 64 full periods fit into the block of 512 samples, so the power gathers in a single bin and
  // the maximum is unambiguous.
  for (int i = 0; i < 1000; ++i) s[size_t(i)] = float(std::sin(2 * 3.141592653589793 * 64 * i / 512));
  Offline(AddSweep(s));
  const Curve c = Load(0, 0, 0);
  ASSERT_TRUE(c.loaded);
  EXPECT_TRUE(c.isLReal);
  ASSERT_EQ(c.x.size(), 256u);
  EXPECT_DOUBLE_EQ(c.x[0], std::log10(1 / (kDt * 512)));
  // The sine lies on bin 64, line 63.
  EXPECT_EQ(std::max_element(c.y.begin(), c.y.end()) - c.y.begin(), 63);
}

// ---- curves of traces ----------------------------------------------------------------------------

TEST_F(ParametricPlotTest, TraceKindsTransformTheSamples) {
  Add(47);  // 1 TraceX
  Add(39);  // 2 Trace
  Add(40);  // 3 Q
  Add(70);  // 4 dt
  Add(43);  // 5 ln(Trace)
  Add(45);  // 6 log(Trace)
  Add(41);  // 7 1/Trace
  // Entry 0 plots the samples over time, entry 1 the derivative over the integral, entry 2 the two
  // logarithms against each other and entry 3 the samples over their inverse.
  Plot(0, 0, 1, 2);
  Plot(0, 1, 3, 4);
  Plot(0, 2, 5, 6);
  Plot(0, 3, 7, 2);
  // The zero and the negative value are there for the logarithms and the inverse, which need a
  // rule for both.
  SweepRecord* sweep = AddSweep({2, 0, -1, 4, 0.5});
  TraceOf(sweep)->TimeOffset = 1.0;
  Offline(sweep);

  const Curve times = Load(0, 0, 0);
  ASSERT_TRUE(times.loaded);
  EXPECT_FALSE(times.isLReal);
  ASSERT_EQ(times.x.size(), 5u);  // not thinned while no graph window is open
  // Times are singles. Near 1.0 neighbouring floats lie about 1.2e-7 apart, so the tolerance is
  // just above the rounding error of half that step.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(times.x[size_t(i)], 1.0 + i * kDt, 1e-7);
  EXPECT_EQ(times.y, (std::vector<double>{2, 0, -1, 4, 0.5}));

  const Curve slopes = Load(0, 1, 0);
  ASSERT_EQ(slopes.x.size(), 4u);  // integral and derivative: one value fewer
  // The integral adds trapezoids: (2 + 0) / 2 = 1, then -0.5 gives 0.5, then 1.5 gives 2, then
  // 2.25 gives 4.25, each times the sample interval.
  const double q[] = {1, 0.5, 2, 4.25};
  // Differences of neighbouring samples: 0 - 2, -1 - 0, 4 + 1 and 0.5 - 4. Divided by 1e-4 they
  // reach 50000, where a float resolves only about 0.004, hence the wide tolerance.
  const double d[] = {-2, -1, 5, -3.5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(slopes.x[size_t(i)], q[i] * kDt, 1e-10);
    EXPECT_NEAR(slopes.y[size_t(i)], d[i] / kDt, 1e-2);
  }

  const Curve logs = Load(0, 2, 0);
  ASSERT_EQ(logs.x.size(), 5u);
  // The logarithm of 0 gives a finite floor and not minus infinity. The two floors agree: -73.68
  // is -32 times ln 10.
  EXPECT_FLOAT_EQ(float(logs.x[1]), -73.682724f);
  EXPECT_EQ(logs.y[1], -32.0);
  EXPECT_NEAR(logs.x[0], std::log(2.0), 1e-6);
  EXPECT_NEAR(logs.y[3], std::log10(4.0), 1e-6);
  EXPECT_NEAR(logs.y[2], 0.0, 1e-7);  // of |-1|

  const Curve inverse = Load(0, 3, 0);
  EXPECT_EQ(inverse.x[0], 0.5);
  // The inverse has no such floor, so a zero sample becomes infinity in the curve.
  EXPECT_TRUE(std::isinf(inverse.x[1]));
  EXPECT_EQ(inverse.x[2], -1.0);
}

TEST_F(ParametricPlotTest, HistogramBinsPlotCountsOverTheirLowerEdges) {
  Add(50)->CursorMode = 1;     // 1 HistoAmpl
  Add(51)->LeftOperand = 4;    // 2 HistoBins: 4 bins
  FunctionAt(2)->CursorMode = 1;
  Plot(0, 0, 2, 1);
  // The bins are one wide. -1.5 falls in bin 0, -0.5 in bin 1, both 0.5 in bin 2 and 1.5 in bin 3;
  // the two values outside the range are treated below.
  SweepRecord* sweep = AddSweep({-1.5, -0.5, 0.5, 0.5, 1.5, 3, -2.5});
  TraceOf(sweep)->YRange = 2;  // the bins cover -2 .. 2
  Offline(sweep);
  const Curve c = Load(0, 0, 0);
  ASSERT_TRUE(c.loaded);
  EXPECT_EQ(c.x, (std::vector<double>{-2, -1, 0, 1}));
  // -2.5 falls less than one width below -2: cut towards zero, it lands in bin 0; 3 is above.
  EXPECT_EQ(c.y, (std::vector<double>{2, 1, 2, 1}));
  // A histogram's columns hold 1024 points.
  Selection selection = {};
  selection[0] = true;
  ASSERT_TRUE(ExportToMatLab_ParametricPlot(selection));
  ASSERT_EQ(Matrix().headers.size(), 1u);
  EXPECT_EQ(Matrix().headers[0], (std::pair<int32_t, int32_t>(1024, 2)));
  // Values arrive column by column, so the first 1024 are the bin edges and the counts begin at
  // index 1024.
  EXPECT_EQ(std::vector<double>(Matrix().values.begin() + 1024, Matrix().values.begin() + 1028),
            (std::vector<double>{2, 1, 2, 1}));
}

TEST_F(ParametricPlotTest, TheStimulusCurveFollowsTheSegmentsFromThePartsFirstSample) {
  // At 0.1 ms a sample the segments last 10, 20 and 10 samples. The ramp climbs from 0.1 to 0.3 in
  // steps of 0.01 and has already made one step at its first sample, so sample 10 is 0.11 and
  // sample 15 is 0.16.
  Segments({{SegmentClass::Constant, 0.1, 0.001},
            {SegmentClass::Ramp, 0.3, 0.002},
            {SegmentClass::Constant, 0.2, 0.001}});
  AnalysisFunctionRecord* stimulus = Add(25);
  AnalysisFunctionRecord* trace = Add(39);
  stimulus->LeftBound = trace->LeftBound = 0.375;  // from sample 15, inside the ramp
  Plot(0, 0, 1, 2);
  std::vector<float> s(40);
  for (int i = 0; i < 40; ++i) s[size_t(i)] = float(i);
  Offline(AddSweep(s));
  Curve c = Load(0, 0, 0);
  ASSERT_TRUE(c.loaded);
  // 0.375 of 40 samples leaves out the first 15. Of the 25 that remain, 15 belong to the ramp and
  // 10 to the last segment.
  ASSERT_EQ(c.x.size(), 25u);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(c.x[size_t(i)], 0.16 + 0.01 * i, 1e-6) << i;
  for (int i = 15; i < 25; ++i) EXPECT_NEAR(c.x[size_t(i)], 0.2, 1e-7) << i;
  EXPECT_EQ(c.y[0], 15.0);

  // "Ramps only" keeps the ramp of the range: the stimulus and the samples of samples 10 .. 29.
  for (AnalysisFunctionRecord* f : {stimulus, trace}) {
    f->CursorMode = 0;
    f->YSegmentOffset = -1;  // the range starts with segment 1 ...
    f->LeftBound = 0;
    f->RightBound = 4;       // ... and runs to the end of the trace
    f->DoFit = true;
  }
  // The same samples are stored once more as row 1, so the curve loaded next comes from a row
  // filled under the changed settings.
  Offline(AddSweep(s));
  c = Load(0, 0, 1);
  ASSERT_TRUE(c.loaded);
  // Only the ramp's own 20 samples remain, and both columns are cut alike, so stimulus and sample
  // still belong together.
  ASSERT_EQ(c.x.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(c.x[size_t(i)], 0.11 + 0.01 * i, 1e-6) << i;
    EXPECT_EQ(c.y[size_t(i)], 10.0 + i);
  }
}

TEST_F(ParametricPlotTest, RowsWhoseSweepIsGoneOrTooShortDoNotLoad) {
  Add(47);
  Add(39);
  Plot(0, 0, 1, 2);
  Offline(AddSweep({1}));  // one value: no curve
  Offline(AddSweep({1, 2, 3}));
  EXPECT_FALSE(Load(0, 0, 0).loaded);
  EXPECT_TRUE(Load(0, 0, 1).loaded);
  EXPECT_FALSE(Load(0, 0, 2).loaded);  // not stored
  EXPECT_FALSE(Load(0, 1, 1).loaded);  // entry off
  // Takes away the sweep of row 1 while the stored row stays. The rig's own list is shortened too,
  // so that it holds no pointer to the deleted record.
  void* last = Get_Tree(series, 2);
  Delete_Tree(data.DataTree, last);
  sweeps.pop_back();
  EXPECT_FALSE(Load(0, 0, 1).loaded);
}

TEST_F(ParametricPlotTest, ADrawBufferThatCannotBeHadIsReported) {
  Add(47);
  Add(39);
  Plot(0, 0, 1, 2);
  Offline(AddSweep({1, 2, 3}));
  Shutdown_ParametricPlot();  // the run's ranging took the buffers: give them back
  // With room for 0 points the next load cannot get its buffers. This works only after the
  // shutdown above, since buffers already held would be used again.
  State_StimBase.MaxSamplePoints = 0;
  // Static, so that the lambda can fill it without a capture.
  static std::string alert;
  qm::ParametricPlotHooks().memoryAlert = [](const char* text, int high) {
    alert.assign(text, size_t(Length_Strings(text, high)));
  };
  EXPECT_FALSE(Load(0, 0, 0).loaded);
  EXPECT_EQ(alert, "ParametricPlot: draw buffer could not be allocated.");
  EXPECT_TRUE(AlertLine("ParametricPlot: draw buffer could not be allocated."));
}

// ---- ranges and drawing ----------------------------------------------------------------------------

TEST_F(ParametricPlotTest, AutomaticRangesAfterEachSweepOnlyWidenWhileSweepsAreOverlaid) {
  Add(47);
  Add(39);
  Plot(0, 0, 1, 2);
  AnalysisGraphRecord& graph = method->Graphs[0];
  graph.XScaling.ScaleMode = graph.YScaling.ScaleMode = 2;
  // Rounding to nice values is off, so that the limits can be compared with exact numbers.
  graph.XScaling.NiceValues = graph.YScaling.NiceValues = false;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[0];
  // Each call asks for a rescale again. cleared tells whether older curves are still on the
  // screen, which decides between widening the range and finding it afresh.
  auto range = [&](bool cleared, bool start) {
    d.Rescale = true;
    d.Cleared = cleared;
    AutoRange_ParametricPlot(0, graph, d, start, start);
  };
  Offline(AddSweep({0, 10, 5}));
  range(true, true);
  // Two per cent of the span is added on each side: samples from 0 to 10 give 0.2, and times from
  // 0 to 2e-4 give 4e-6.
  EXPECT_NEAR(d.YMin, -0.2, 1e-12);
  EXPECT_NEAR(d.YMax, 10.2, 1e-12);
  EXPECT_NEAR(d.XMin, -4e-6, 1e-10);  // times are singles
  EXPECT_NEAR(d.XMax, 2e-4 + 4e-6, 1e-10);
  EXPECT_TRUE(d.AxesChanged);
  EXPECT_EQ(graph.YScaling.Min, d.YMin);  // the Analysis window's limits follow
  Offline(AddSweep({2, 5, 3}));
  range(false, false);
  // Samples from 2 to 5 lie within the old range, so nothing moves.
  EXPECT_NEAR(d.YMin, -0.2, 1e-12);
  EXPECT_NEAR(d.YMax, 10.2, 1e-12);
  Offline(AddSweep({-5, 4, 0}));
  range(false, false);
  // The margin is taken from the joined data range and not added to the old limits: -5 to 10 spans
  // 15, which gives 0.3 on each side.
  EXPECT_NEAR(d.YMin, -5.3, 1e-12);
  EXPECT_NEAR(d.YMax, 10.3, 1e-12);
  // Cleared, the range is found afresh from the newest sweep.
  range(true, true);
  EXPECT_NEAR(d.YMin, -5.18, 1e-12);
  EXPECT_NEAR(d.YMax, 4.18, 1e-12);

  // Include zero, and a fixed axis that keeps its limits.
  graph.YScaling.IncludeZero = true;
  Offline(AddSweep({3, 5, 4}));
  range(true, true);
  // Zero is included after the margin is found: 3 to 5 spans 2 and gives 0.04 above, while the
  // lower limit becomes exactly 0 without a margin.
  EXPECT_EQ(d.YMin, 0.0);
  EXPECT_NEAR(d.YMax, 5.04, 1e-12);
  graph.XScaling.ScaleMode = 0;
  graph.XScaling.Min = -1;
  graph.XScaling.Max = 1;
  range(true, true);
  EXPECT_EQ(d.XMin, -1.0);
  EXPECT_EQ(d.XMax, 1.0);
}

TEST_F(ParametricPlotTest, DrawingPutsTheCurvesOfMarkedSweepsIntoThePlotViewport) {
  Add(47);
  Add(39);
  Plot(0, 0, 1, 2);
  GraphEntryRecord& entry = method->Graphs[0].Entries[0];
  entry.TraceColor = false;
  entry.MarkerType = 0;
  Offline(AddSweep({0, 10, 5, 8}));
  qm::test::GraphTestWindow window(200, 100, false);
  GraphDescriptor& d = GraphDescr_OnlineGraphs[0];
  d.Graph.plotWindow = window.root;
  // The scaling leaves space around the curve, whose times run from 0 to 3e-4 and whose values run
  // from 0 to 10, so that no part of it is clipped.
  SetScaling_Graphics(window.root, -1e-4, -1, 4e-4, 11);
  d.DrawAll = true;
  const qm::platform::Color16 white = qm::platform::kWhite16;
  State_Display.ShowMarkedOnly = true;  // the sweep is not marked
  // Leaving out an unmarked sweep is no failure: the call succeeds and the window stays blank.
  ASSERT_TRUE(Draw_ParametricPlot(0, d, method->Graphs[0], true));
  EXPECT_EQ(window.CountNot(white, 0, 0, 200, 100), 0);
  State_Display.ShowMarkedOnly = false;
  ASSERT_TRUE(Draw_ParametricPlot(0, d, method->Graphs[0], true));
  EXPECT_GT(window.CountNot(white, 0, 0, 200, 100), 50);
  EXPECT_EQ(d.MethodNumber, 1);
  // The window is local and is gone when the test returns, while the descriptor is global, so the
  // pointer must not stay behind.
  d.Graph.plotWindow = nullptr;
}

// ---- exports ----------------------------------------------------------------------------------------

class ParametricExportTest : public ParametricPlotTest {
 protected:
  // Graph 0 plots samples against time in entries 0 and 2, both selected; five sweeps of 3 to
  // 7 samples.
  void FiveRows() {
    Add(47);
    Add(39);
    Plot(0, 0, 1, 2);
    Plot(0, 2, 1, 2);
    Assign_Strings(FunctionAt(1)->ResultUnit, "s");
    Assign_Strings(FunctionAt(2)->ResultUnit, "A");
    StoreSweeps(5, 3);
    selection[0] = selection[2] = true;
  }
  // A table line begins with its number and puts a comma before each further field, so the commas
  // count the columns after the first.
  static int Columns(const std::string& line) {
    int n = 0;
    for (char c : line) n += c == ',';
    return n;
  }
  // One flag per entry, graph after graph with four entries each: index 2 is entry 2 of graph 0,
  // and index 4 is entry 0 of graph 1.
  Selection selection = {};
};

TEST_F(ParametricExportTest, MatlabWritesOneMatrixOfTwoColumnsPerEntryAndRow) {
  FiveRows();
  ASSERT_TRUE(ExportToMatLab_ParametricPlot(selection));
  ASSERT_EQ(Matrix().headers.size(), 1u);
  // Seven rows for the longest sweep, and 20 columns for 2 entries times 5 stored rows times X and
  // Y.
  EXPECT_EQ(Matrix().headers[0], (std::pair<int32_t, int32_t>(7, 20)));
  EXPECT_EQ(Matrix().names[0], "Graph_1");
  EXPECT_EQ(Matrix().written, 1);
  ASSERT_EQ(Matrix().values.size(), 7u * 20);
  // Column 3: entry 0, row 1, Y: samples 0, 2, 4, 6, then NaN.
  const double* column = Matrix().values.data() + 3 * 7;
  EXPECT_EQ(std::vector<double>(column, column + 4), (std::vector<double>{0, 2, 4, 6}));
  EXPECT_TRUE(std::isnan(column[4]) && std::isnan(column[6]));

  // A row whose sweep is gone still has its two columns, NaN.
  void* gone = sweeps.back();
  // This is the sweep with the most samples, so the matrix may change its height; the checks below
  // therefore take it from the header. Row 4 of entry 0 owns columns 8 and 9.
  Delete_Tree(data.DataTree, gone);
  sweeps.pop_back();
  Matrix() = {};
  ASSERT_TRUE(ExportToMatLab_ParametricPlot(selection));
  ASSERT_EQ(Matrix().headers.size(), 1u);
  EXPECT_EQ(Matrix().headers[0].second, 20);
  ASSERT_EQ(Matrix().values.size(), size_t(Matrix().headers[0].first) * 20);
  const size_t rows = size_t(Matrix().headers[0].first);
  for (size_t i = 8 * rows; i < 10 * rows; ++i) EXPECT_TRUE(std::isnan(Matrix().values[i]));

  // Two graphs: a matrix each, the same row count.
  Plot(1, 0, 1, 2);
  NewSeries();  // graphs become active at a new series
  Offline(AddSweep({1, 2, 3, 4}));
  Matrix() = {};
  selection[4] = true;
  ASSERT_TRUE(ExportToMatLab_ParametricPlot(selection));
  ASSERT_EQ(Matrix().headers.size(), 2u);
  EXPECT_EQ(Matrix().headers[0].first, Matrix().headers[1].first);
  EXPECT_EQ(Matrix().headers[1].second, 2);
  // Nothing selected, nothing written.
  Matrix() = {};
  Selection none = {};
  EXPECT_TRUE(ExportToMatLab_ParametricPlot(none));
  EXPECT_EQ(Matrix().written, 0);
}

TEST_F(ParametricExportTest, ScipyReadsTheMatlabMatrix) {
  FiveRows();
  // Replaces the recorders with the real file writer, so this test checks the bytes on disk.
  // TearDown puts the hooks back.
  qm::ParametricPlotHooks().matrixTags = AppendLongrealArrayTags_MatFile;
  qm::ParametricPlotHooks().matrixValue = AppendLongReal_MatFile;
  qm::ParametricPlotHooks().writeMatrix = WriteScratch_MatFile;
  qm::test::TempDir dir;
  const std::string path = dir.file("curves.mat");
  InitModule_ExpBase();
  ASSERT_TRUE(Open_MatFile(path.c_str()));
  ASSERT_TRUE(ExportToMatLab_ParametricPlot(selection));
  ASSERT_TRUE(Close_MatFile(true));
  // The check for scipy comes after the export, so writing and closing the file are tested even
  // where the reader is not installed.
  if (!qm::test::HavePythonModule("scipy")) GTEST_SKIP() << "python3 with scipy is not installed";
  const std::string script = dir.file("check.py");
  qm::test::WriteFileBytes(script, "import numpy, scipy.io\n"
                                   "a = scipy.io.loadmat('" + path + "')['Graph_1']\n"
                                   "assert a.shape == (7, 20), a.shape\n"
                                   "assert list(a[:4, 3]) == [0, 2, 4, 6], a[:, 3]\n"
                                   "assert numpy.isnan(a[4:, 3]).all()\n");
  EXPECT_EQ(std::system((qm::test::Python() + " " + script).c_str()), 0);
}

TEST_F(ParametricExportTest, AsciiWritesATableOfTenColumnsPerEntry) {
  FiveRows();
  Settings_Setup.ASCIIHeaders = true;
  ASSERT_TRUE(ExportToASCII_ParametricPlot(selection));
  // Two tables, each a header and at least 1024 lines.
  ASSERT_EQ(Lines().size(), 2u * (1 + 1024));
  for (size_t table : {size_t(0), size_t(1025)}) {
    EXPECT_EQ(Lines()[table].rfind("Parametric, ", 0), 0u) << Lines()[table];
    EXPECT_EQ(Columns(Lines()[table + 1]), 10);
    EXPECT_EQ(Columns(Lines()[table + 1024]), 10);
  }
  EXPECT_EQ(Lines()[0], "Parametric, " + Field("") + ", " + Field(View(FunctionAt(1)->Name) + "[s]") +
                            ", " + Field(View(FunctionAt(2)->Name) + "[A]"));
  // Line 4: its number, then X and Y of each row; the rows of 3 and 4 samples end before it.
  const std::string& line = Lines()[5];
  EXPECT_EQ(line.substr(0, 7), "      4");
  // The first two fields after the number belong to row 0, which has only 3 samples. Missing
  // points keep their full width of 16 blanks, so the columns stay aligned.
  EXPECT_EQ(line.substr(7, 2 * 18), std::string(2 * 18, ' ').replace(0, 2, ", ").replace(18, 2, ", "));
  char expected[40];
  std::snprintf(expected, sizeof expected, ", %16.9E", 4.0 * 3);  // row 2: samples 3 i
  EXPECT_NE(line.find(expected), std::string::npos) << line;
}

TEST_F(ParametricExportTest, IgorWavesAreTwoBlocksWithTheirUnits) {
  FiveRows();
  ExportToIgor_ParametricPlot(0, 0, 0, FunctionAt(1), FunctionAt(2), "Xw", 2, "Yw", 2);
  char t1[20], t2[20];
  // The times pass through a float before they are printed, and nine decimals show the difference
  // from the double, so the expected text takes the same way.
  std::snprintf(t1, sizeof t1, "%16.9E", double(float(kDt)));
  std::snprintf(t2, sizeof t2, "%16.9E", double(float(2 * kDt)));
  // The format strings in this list only hold the places of sample values, so that the indices
  // match the output; they are left out of the comparison.
  const std::vector<std::string> expected = {
      "WAVES Xw", "BEGIN", "%16.9E", t1, t2, "END", "X SetScale d 0,0,\"s\", Xw", "",
      "WAVES Yw", "BEGIN", "%16.9E", "%16.9E", "%16.9E", "END", "X SetScale d 0,0,\"A\", Yw", ""};
  ASSERT_EQ(Lines().size(), expected.size());
  for (size_t i : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(6), size_t(7),
                   size_t(8), size_t(9), size_t(13), size_t(14), size_t(15)})
    EXPECT_EQ(Lines()[i], expected[i]) << i;
  EXPECT_EQ(Lines()[2], std::string(" 0.000000000E+00"));
  EXPECT_EQ(Lines()[12], std::string(" 2.000000000E+00"));
  Lines().clear();
  // Only five rows are stored. An unknown row writes nothing at all, not even an empty wave.
  ExportToIgor_ParametricPlot(0, 0, 7, FunctionAt(1), FunctionAt(2), "Xw", 2, "Yw", 2);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ParametricExportTest, ATableBufferThatCannotBeHadIsRefused) {
  FiveRows();
  // The traces claim far more points than memory holds.
  for (SweepRecord* s : sweeps) TraceOf(s)->DataPoints = 300000000;
  // The refusal comes before the first line is written, so no half table is left in the output.
  EXPECT_FALSE(ExportToASCII_ParametricPlot(selection));
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "Temp. buffer for export of parametric data could not be allocated.");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ParametricExportTest, TheExportFrameWritesTheTableThatNumpyReadsBack) {
  if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with numpy is not installed";
  FiveRows();
  qm::test::TempDir dir;
  // Connects the curve exports to the export file, so the table goes to disk and no longer to the
  // recorded lines.
  InitAllModules_Export();
  const std::string path = dir.file("curves.asc");
  Assign_Strings(FileName_ExpBase, path);
  WritingOK_ExpBase = true;
  Settings_Setup.ASCIIHeaders = false;
  ASSERT_TRUE(OpenFile_ExpBase(ReadMode_IOBase));
  ASSERT_TRUE(ExportToASCII_ParametricPlot(selection));
  ASSERT_TRUE(CloseFile_ExpBase(true));
  // Without headers the file is two tables of 1024 lines with the line number and ten columns. Row
  // r owns columns 1 + 2r and 2 + 2r and has 3 + r samples; the blanks after them are read back as
  // NaN. Times are compared with a tolerance because they are singles.
  const std::string script =
      "import numpy\n"
      "a = numpy.genfromtxt('" + path + "', delimiter=',')\n"
      "assert a.shape == (2048, 11), a.shape\n"
      "assert (a[:1024, 0] == numpy.arange(1024)).all()\n"
      "for r in range(5):\n"
      "    n = 3 + r\n"
      "    assert numpy.allclose(a[:n, 1 + 2 * r], numpy.arange(n) * 1e-4, rtol=1e-6)\n"
      "    assert (a[:n, 2 + 2 * r] == numpy.arange(n) * (r + 1)).all()\n"
      "    assert numpy.isnan(a[n:1024, 2 + 2 * r]).all()\n";
  const std::string file = dir.file("check.py");
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  EXPECT_EQ(std::system(("/usr/bin/python3 " + file).c_str()), 0);
  InitModule_ExpBase();
}

TEST_F(ParametricExportTest, TheExportFrameInstallsItsServices) {
  char name[41] = {};
  qm::ResetParametricPlotHooks();
  // Graphs are passed counted from 0 and named from 1. The default name has a fixed beginning,
  // while the installed service begins with the data file's name.
  qm::ParametricPlotHooks().graphName(2, name, 40);
  EXPECT_STREQ(name, "Graph_3");
  InitAllModules_Export();
  Assign_Strings(FileBody_ExpBase, "cell");
  qm::ParametricPlotHooks().graphName(2, name, 40);
  EXPECT_STREQ(name, "cell_Online3");
  InitModule_ExpBase();
  qm::ResetOnlineRunHooks();
}

}  // namespace
