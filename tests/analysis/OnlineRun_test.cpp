#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Continuous.h"
#include "Display.h"
#include "Decode.h"
#include "ExpASCII.h"
#include "Export.h"
#include "IOControls.h"
#include "OnlineFill.h"
#include "OnlineRunRig.h"
#include "ParserProcs.h"
#include "ProtRun.h"
#include "TSCommIO.h"

namespace {

using qm::test::OnlineRunRig;

class OnlineRunTest : public OnlineRunRig {
 protected:
  // 200 samples, 1000 samples, 200 samples at 0.1 ms.
  void ThreeSegments() {
    Segments({{SegmentClass::Constant, 0.0, 0.02},
              {SegmentClass::Constant, 0.05, 0.1},
              {SegmentClass::Constant, 0.0, 0.02}});
  }
  static void Named(AnalysisFunctionRecord* f, const char* name, const char* unit) {
    Assign_Strings(f->UserName, std::string_view(name));
    Assign_Strings(f->ResultUnit, std::string_view(unit));
    FunctionName_OnlineFill(*f);
  }
  static std::vector<float> Ramp(int32_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = float(i);
    return v;
  }
  // Graph 0 plots the whole trace against its time, in a ring of `rows` rows.
  void WholeTraceGraph(int32_t rows) {
    ThreeSegments();
    Settings_Setup.OnlineMaxSwp = rows;
    Add(47);  // "TraceX"
    Add(39);  // "Trace"
    Plot(0, 0, 1, 2);
  }
};

// ---- sample ranges and the function kinds -----------------------------------------------------

TEST_F(OnlineRunTest, CursorBoundsSelectTheSamplesOfTheSegment) {
  ThreeSegments();
  AnalysisFunctionRecord* max = Add(8);
  max->LeftBound = 0.25;
  max->RightBound = 0.5;
  SweepRecord* sweep = AddSweep(Ramp(1400));
  Offline(sweep);
  EXPECT_EQ(max->SegmentStart, 450);
  EXPECT_EQ(max->SegmentPoints, 250);
  EXPECT_EQ(R(1), 699.0);  // the largest sample of the range

  // A trace shorter than the segment: the range ends at its last sample.
  max->LeftBound = 0;
  max->RightBound = 1.0;
  Offline(AddSweep(Ramp(700)));
  EXPECT_EQ(max->SegmentStart, 200);
  EXPECT_EQ(max->SegmentPoints, 500);

  // Automatic bounds start from the whole segment and keep their bounds 0 and 1.
  max->LeftBound = 0.25;
  max->RightBound = 0.5;
  max->Baseline = 2;
  Offline(sweep);
  EXPECT_EQ(max->LeftBound, 0.0);
  EXPECT_EQ(max->RightBound, 1.0);
  EXPECT_EQ(max->SegmentStart, 200);
  EXPECT_EQ(max->SegmentPoints, 1000);
  EXPECT_TRUE(AlertLine("Automatic Peak Detection failed. Please check your Cursor Bounds"));
}

// Durations typed in the sequence editor (0.1 to 10 ms) at the usual intervals: a range given
// as percentages of the segment takes exactly the segment's samples they name, also where the
// duration over the interval comes out a rounding error below a whole number (0.3 ms at 50 us
// is 5.999999999999999), and an Integral over 0-100 % sums every sample of the segment.
TEST_F(OnlineRunTest, RangesOfTypedDurationsTakeTheSamplesTheyName) {
  struct Bounds {
    int32_t left, right;  // percent
  };
  const Bounds bounds[] = {{0, 100}, {0, 50}, {50, 100}, {20, 80}, {25, 75}, {0, 20}, {80, 100}};
  AnalysisFunctionRecord* integral = Add(11);
  int32_t cases = 0, wrong = 0;
  for (const char* intervalText : {"1e-5", "2e-5", "5e-5", "1e-4"}) {
    const double dt = std::strtod(intervalText, nullptr);
    for (int32_t k = 1; k <= 100; ++k) {
      // The duration as the text the user typed reads it ("0.3 ms" is 0.3e-3 s).
      const std::string typed = std::to_string(k) + "e-4";
      const double duration = std::strtod(typed.c_str(), nullptr);
      Segments({{SegmentClass::Constant, 0, 0.001},
                {SegmentClass::Constant, 0.05, duration},
                {SegmentClass::Constant, 0, 0.001}});
      stimulation->SampleInterval = dt;
      const int32_t before = int32_t(std::lround(0.001 / dt));
      const int32_t n = int32_t(std::lround(duration / dt));
      std::vector<float> samples(size_t(2 * before + n));
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(1 + (i * 7) % 13);
      SweepRecord* sweep = AddSweep(samples);
      TraceOf(sweep)->XInterval = dt;
      for (const Bounds& b : bounds) {
        if ((n * b.left) % 100 != 0 || (n * b.right) % 100 != 0) continue;
        integral->LeftBound = b.left / 100.0;
        integral->RightBound = b.right / 100.0;
        Offline(sweep);
        const int32_t first = before + n * b.left / 100;
        const int32_t count = n * (b.right - b.left) / 100;
        double sum = 0;
        for (int32_t i = first; i < first + count; ++i) sum += samples[size_t(i)];
        ++cases;
        const bool right = integral->SegmentStart == first && integral->SegmentPoints == count &&
                           std::fabs(R(1) - sum * dt) <= 1e-12 * std::fabs(sum * dt);
        if (!right && ++wrong <= 5)
          ADD_FAILURE() << typed << " s at " << intervalText << " s, " << b.left << "-"
                        << b.right << " %: samples " << integral->SegmentStart << " + "
                        << integral->SegmentPoints << ", expected " << first << " + " << count
                        << "; integral " << R(1) << ", expected " << sum * dt;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << cases << " ranges";
}

TEST_F(OnlineRunTest, AnAnchorShiftsTheCursorsByThePositionItFound) {
  ThreeSegments();
  AnalysisFunctionRecord* anchored = Add(8);
  anchored->LeftBound = 0.25;
  anchored->RightBound = 0.5;
  anchored->CursorAnchor = 2;
  // A function evaluated later in the sweep still holds the position of the sweep before:
  // 0.01 s at 0.1 ms is 100 samples.
  AnalysisFunctionRecord* anchor = Add(28);
  anchor->AnchorPosition = 0.01;
  Offline(AddSweep(Ramp(1400)));
  EXPECT_EQ(anchored->SegmentStart, 550);
  EXPECT_EQ(anchored->SegmentPoints, 250);
  EXPECT_EQ(anchor->AnchorPosition, 0.0);  // cleared for its own evaluation
}

TEST_F(OnlineRunTest, IntegralsVarianceSlopeAndSamples) {
  Segments({{SegmentClass::Constant, 0, 0.0003}, {SegmentClass::Constant, 0, 0.0003}});
  AnalysisFunctionRecord* integral = Add(11);
  integral->Baseline = 1;
  integral->CursorMode = 1;
  AnalysisFunctionRecord* variance = Add(12);
  variance->CursorMode = 1;
  AnalysisFunctionRecord* slope = Add(13);
  slope->CursorMode = 1;
  AnalysisFunctionRecord* intercept = Add(102);
  intercept->CursorMode = 1;
  AnalysisFunctionRecord* at = Add(98);
  at->Constant = 0.002;
  AnalysisFunctionRecord* beyond = Add(98);
  beyond->Constant = 1.0;
  SweepRecord* sweep = AddSweep({1, 2, 3});
  TraceOf(sweep)->XInterval = 0.001;
  Offline(sweep);
  EXPECT_NEAR(R(1), 0.0, 1e-12);  // (6 - 0.5 x 4 x 3) x 1 ms
  EXPECT_DOUBLE_EQ(R(2), 1.0);
  EXPECT_NEAR(R(3), 1000.0, 1e-9);  // 1 per sample over 1 ms
  EXPECT_NEAR(R(4), 1.0, 1e-12);    // the line's value at time 0
  EXPECT_EQ(R(5), 3.0);
  EXPECT_EQ(at->SegmentStart, 2);
  EXPECT_TRUE(std::isnan(R(6)));
  EXPECT_EQ(beyond->SegmentPoints, 1);
  EXPECT_EQ(beyond->SegmentStart, 0);
  EXPECT_STREQ(integral->ResultUnit, "As");
  EXPECT_STREQ(variance->ResultUnit, "A^2");
  EXPECT_STREQ(slope->ResultUnit, "A/s");
}

TEST_F(OnlineRunTest, SegmentKindsNameTheirSegment) {
  Segments({{SegmentClass::Constant, 0.1, 0.05},
            {SegmentClass::Ramp, 0.3, 0.1},
            {SegmentClass::Constant, 0.2, 0.05}});
  Add(6);
  AnalysisFunctionRecord* flat = Add(6);
  flat->XSegmentOffset = 1;  // the constant segment 3
  Add(5);
  AnalysisFunctionRecord* missing = Add(4);
  missing->TraceCount = 7;
  SweepRecord* sweep = AddSweep(Ramp(2000));
  Offline(sweep);
  EXPECT_NEAR(R(1), 2.0, 1e-9);  // (0.3 V - 0.1 V) / 0.1 s
  EXPECT_TRUE(std::isnan(R(2)));
  EXPECT_NEAR(R(3), 0.1, 1e-12);
  EXPECT_TRUE(std::isnan(R(4)));
  char names[16][40] = {};
  ASSERT_EQ(GetNoteResultsDescr_OnlineRun(names), 4);
  EXPECT_STREQ(names[0], "Rate2");
  EXPECT_STREQ(names[1], "Rate3");
  EXPECT_STREQ(names[2], "dt2");
  EXPECT_STREQ(names[3], "Ampl0");  // no such trace: segment number 0
}

TEST_F(OnlineRunTest, OperatorsReadEarlierResultsOnly) {
  Settings_Setup.Value[0] = 3;
  Settings_Setup.Value[1] = 8;
  Settings_Setup.Value[2] = 35;
  Value(1);                              // 1: 3
  Value(2);                              // 2: 8
  AnalysisFunctionRecord* self = Add(29);  // 3: itself + 1
  self->LeftOperand = 3;
  self->RightOperand = 1;
  AnalysisFunctionRecord* later = Add(29);  // 4: 1 + a later one
  later->LeftOperand = 1;
  later->RightOperand = 6;
  AnalysisFunctionRecord* bit = Add(65);  // 5: bit 3 of 8
  bit->LeftOperand = 1;
  bit->RightOperand = 2;
  Value(3);                               // 6: 35
  AnalysisFunctionRecord* wrapped = Add(65);  // 7: bit 35 mod 32 of 8
  wrapped->LeftOperand = 6;
  wrapped->RightOperand = 2;
  AnalysisFunctionRecord* divide = Add(32);  // 8: 3 / 8
  divide->LeftOperand = 1;
  divide->RightOperand = 2;
  AnalysisFunctionRecord* log = Add(34);  // 9: log10(8)
  log->RightOperand = 2;
  Offline(AddSweep());
  EXPECT_TRUE(std::isnan(R(3)));
  EXPECT_TRUE(std::isnan(R(4)));
  EXPECT_EQ(R(5), 1.0);
  EXPECT_EQ(R(7), 1.0);
  EXPECT_EQ(R(8), 0.375);
  EXPECT_DOUBLE_EQ(R(9), std::log10(8.0));
  EXPECT_STREQ(divide->Name, "a1/b2");
}

TEST_F(OnlineRunTest, FormulasUseTheProgramsNamesAndReportWhereTheyFail) {
  InitModule_ParserProcs();
  Settings_Setup.Value[1] = 4;
  Value(2);                                  // 1: 4
  AnalysisFunctionRecord* eq = Add(27);      // 2
  Assign_Strings(eq->Equation, "F[1] * 2 + V[2]");
  AnalysisFunctionRecord* bad = Add(27);     // 3
  Assign_Strings(bad->Equation, "F[1] * * 2");
  AnalysisFunctionRecord* target = Add(28);  // 4: stored into I/O value 5
  target->Constant = 7.5;
  target->TargetValue = 5;
  AnalysisFunctionRecord* sample = Add(27);  // 5: the first sample of trace 1
  Assign_Strings(sample->Equation, "TR[1] + 1");
  std::vector<int32_t> shown;
  static std::vector<int32_t>* record = nullptr;
  record = &shown;
  qm::OnlineRunHooks().updateValue = [](int32_t i) { record->push_back(i); };
  Offline(AddSweep({5, 6}));
  EXPECT_EQ(R(2), 12.0);
  EXPECT_EQ(R(5), 6.0);
  EXPECT_TRUE(std::isnan(R(3)));
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  const std::string& line = qm::ConsoleAlertLines().back();
  const size_t at = line.find(" at position ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GT(std::stoi(line.substr(at + 13)), 5) << line;  // 1-based, past "F[1] *"
  EXPECT_EQ(Settings_Setup.Value[4], 7.5);
  EXPECT_EQ(shown, std::vector<int32_t>{4});
}

TEST_F(OnlineRunTest, TraceAndSweepParameters) {
  Segments({{SegmentClass::Constant, 0, 0.001}});
  AnalysisFunctionRecord* rs = Add(18);
  AnalysisFunctionRecord* param = Add(20);
  AnalysisFunctionRecord* number = Add(0);
  AnalysisFunctionRecord* index = Add(52);
  AnalysisFunctionRecord* unknown = Add(39);
  SweepRecord* sweep = AddSweep({1, 2});
  sweep->SwUserParams[1] = 42;
  std::memcpy(series->SwUserParamDescr[1] + 32, "mV", 2);
  Offline(sweep);
  EXPECT_EQ(R(1), 0.0);  // no series conductance: 0, not NaN
  EXPECT_EQ(R(2), 42.0);
  EXPECT_STREQ(param->ResultUnit, "mV");
  EXPECT_EQ(R(3), 1.0);
  EXPECT_EQ(R(4), 1.0);
  EXPECT_TRUE(std::isnan(R(5)));
  EXPECT_FALSE(unknown->ToNotebook);
  TraceOf(sweep)->GSeries = 4e-9;
  Offline(sweep);
  EXPECT_DOUBLE_EQ(R(1), 2.5e8);
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  Offline(sweep);
  EXPECT_EQ(R(1), 4e-9);
  (void)rs;
  (void)number;
  (void)index;
}

// ---- texts -------------------------------------------------------------------------------------

TEST_F(OnlineRunTest, NotebookHeaderAndValueLines) {
  Settings_Setup.IncludeAnaHeaders = true;
  Settings_Setup.ScientUnits = false;
  Named(Value(1), "Max", "A");
  Named(Value(2), "Amplitude_12", "A");
  Settings_Setup.Value[0] = 1.5;
  Settings_Setup.Value[1] = 2e-3;
  Offline(AddSweep());
  const std::vector<std::string> lines = Notebook();
  ASSERT_EQ(lines.size(), 2u);
  // 3 + 1 + 2 characters of a 9-digit column: 4 blanks; 15 characters: none.
  EXPECT_EQ(lines[0], "Sweep #,     Max[A], Amplitude_12[A]");
  // Engineering form without a prefix letter: its blank moves in front of the number.
  char plain[81] = {}, milli[81] = {};
  Engineering_Decode(1.5, plain, 9);
  Engineering_Decode(2e-3, milli, 9);
  std::string first = plain;
  ASSERT_EQ(first.back(), ' ');
  first = " " + first.substr(0, first.size() - 1);
  EXPECT_EQ(lines[1], "      1,  " + first + ",  " + std::string(milli));
  EXPECT_EQ(NotebookLines(), 2);

  // The next sweep of the series writes its value line only.
  Offline(AddSweep());
  EXPECT_EQ(Notebook().size(), 3u);
  EXPECT_EQ(Notebook()[2].substr(0, 9), "      2, ");
}

TEST_F(OnlineRunTest, BatchRepliesCarryTheSentResults) {
  Settings_Setup.BatchCommKind = 1;
  State_StimBase.BatchActive = true;
  SendOfflineAnalysis_OnlineBase = 1;  // "NOTEBOOK"
  Named(Value(1), "Max", "A");
  AnalysisFunctionRecord* hidden = Value(2);
  hidden->ToNotebook = false;
  Named(Value(3), "Mean", "V");
  Settings_Setup.Value[1] = 5;
  SweepRecord* sweep = AddSweep();
  Offline(sweep);
  EXPECT_EQ(R(2), 5.0);  // left out of the reply, kept in the matrix
  ASSERT_EQ(Replies().size(), 2u);
  EXPECT_EQ(Replies()[0], "GetOfflineAnalysis 1, 1, 0, \"SweepTime[s],, Max[A], Mean[V]\"");
  EXPECT_EQ(Replies()[1].rfind("GetOfflineAnalysis 1, 1, 1, 10:00:01.000, ", 0), 0u)
      << Replies()[1];
  EXPECT_EQ(std::count(Replies()[1].begin(), Replies()[1].end(), ','), 5);

  // "ALL" sends every result; the next sweep of the series sends no header.
  SendOfflineAnalysis_OnlineBase = 2;
  Offline(AddSweep());
  ASSERT_EQ(Replies().size(), 3u);
  EXPECT_EQ(std::count(Replies()[2].begin(), Replies()[2].end(), ','), 6);

  // Without a running batch channel, and after a run that evaluated nothing: no reply.
  State_StimBase.BatchActive = false;
  Offline(AddSweep());
  State_StimBase.BatchActive = true;
  Settings_Setup.OnlineControl = 3;
  Offline(AddSweep());
  EXPECT_EQ(Replies().size(), 3u);
}

// ---- the run -----------------------------------------------------------------------------------

TEST_F(OnlineRunTest, NoAnalysisModeLeavesEverythingAlone) {
  Value(1);
  Plot(0, 0, 1, 1);
  Settings_Setup.Value[0] = 1;
  Offline(AddSweep());
  const int32_t index = qm::online::OnlineSweepIndex();
  const size_t lines = Notebook().size();
  Settings_Setup.OnlineControl = 3;
  Settings_Setup.Value[0] = 2;
  Offline(AddSweep());
  EXPECT_EQ(qm::online::OnlineSweepIndex(), index);
  EXPECT_EQ(Notebook().size(), lines);
  EXPECT_EQ(GraphDescr_OnlineGraphs[0].NewestRow, 0);
  EXPECT_EQ(R(1), 1.0);
  EXPECT_TRUE(std::isnan(R(0)));
  EXPECT_TRUE(std::isnan(R(33)));
}

TEST_F(OnlineRunTest, CountFalseLeavesTheSweepIndexAndAPlotEvaluatesNothing) {
  Value(1);
  AnalysisFunctionRecord* index = Add(52);
  SweepRecord* first = AddSweep();
  SweepRecord* second = AddSweep();
  Offline(first);
  Offline(second);
  EXPECT_EQ(R(2), 2.0);
  Offline(second, false);
  Offline(second, false);
  EXPECT_EQ(qm::online::OnlineSweepIndex(), 2);
  EXPECT_EQ(R(2), 3.0);  // counted while evaluated, given back afterwards

  Settings_Setup.BatchCommKind = 1;
  State_StimBase.BatchActive = true;
  SendOnlineAnalysis_OnlineBase = 2;
  const double before = R(1);
  Settings_Setup.Value[0] = before + 9;
  index->TargetValue = 3;
  Settings_Setup.Value[2] = -1;
  const size_t lines = Notebook().size();
  OnlinePlot_OnlineRun(series, first, stimulation, true);
  EXPECT_EQ(R(1), before);
  EXPECT_EQ(Settings_Setup.Value[2], -1.0);
  EXPECT_TRUE(Replies().empty());
  EXPECT_EQ(Notebook().size(), lines);
}

TEST_F(OnlineRunTest, MarkedReplayFindsTheFirstAndLastMarkedSweep) {
  Value(1);
  AnalysisFunctionRecord* index = Add(52);
  Settings_Setup.IncludeAnaHeaders = true;
  SweepRecord* one = AddSweep();
  SweepRecord* two = AddSweep();
  SweepRecord* three = AddSweep();
  State_Display.ShowMarkedOnly = false;
  State_StimBase.MarkedOnly = true;
  SetMark_Tree(three, true);
  Offline(three);  // no marked sweep before it: a new series
  EXPECT_EQ(Notebook().size(), 2u);
  State_StimBase.MarkedOnly = false;
  Offline(two);
  EXPECT_EQ(Notebook().size(), 3u);  // not the first: a value line only
  Offline(one);
  EXPECT_EQ(Notebook().size(), 5u);
  (void)index;
}

TEST_F(OnlineRunTest, InstalledForTheProtocolRunnerAndTheContinuousPlot) {
  EXPECT_EQ(qm::RunServices.lastAnalysisResult, &GetLastResult_OnlineRun);
  EXPECT_NE(qm::ContinuousDisplay().Plot, nullptr);
  Value(1);
  Settings_Setup.Value[0] = 6;
  Offline(AddSweep());
  EXPECT_EQ(qm::RunServices.lastAnalysisResult(1), 6.0);
  // The matrix follows "OnlineResults".
  ASSERT_TRUE(ReallocateMatrix_OnlineRun(Settings_Setup.OnlineSweeps, 4));
  EXPECT_EQ(Settings_Setup.OnlineResults, 4);
  EXPECT_TRUE(std::isnan(R(1)));
  EXPECT_TRUE(std::isnan(R(5)));
}

// The services of higher modules: harmless defaults, then what their owners install.
TEST_F(OnlineRunTest, ServicesOfHigherModulesHaveDefaultsAndTheirOwnersInstallThem) {
  qm::ResetOnlineRunHooks();
  qm::OnlineRunServices& h = qm::OnlineRunHooks();
  double result = 0;
  int32_t function = -1;
  auto eval = [&](const std::string& text) {  // the parser reads up to the NUL
    char message[81] = {};
    int32_t position = 0;
    return h.evaluateFormula(text.c_str(), int(text.size()), nullptr, result, function, message,
                             80, position);
  };
  EXPECT_TRUE(eval("2 * 3"));
  EXPECT_EQ(result, 6.0);
  EXPECT_EQ(function, 0);
  EXPECT_FALSE(eval("F[1]"));
  EXPECT_EQ(h.lockInCycle(channel), 0.0);
  EXPECT_TRUE(std::isnan(h.sineAmplitude(channel)));
  h.updateValue(0);
  h.countNotebookLine();
  const std::string line = "x";
  h.sendReply(line.c_str(), 0);

  InitModule_IOControls();
  InitModule_ParserProcs();
  InitAllModules_Export();
  const auto noReply = h.sendReply;
  InitModule_TSCommIO();  // the batch channel takes the analysis replies
  EXPECT_NE(h.sendReply, noReply);
  EXPECT_EQ(h.updateValue, &UpdateValue_IOControls);
  EXPECT_EQ(h.countNotebookLine, &CountNotebookLines_ExpASCII);
  EXPECT_TRUE(eval("F[1]"));
  EXPECT_EQ(function, 1);
}

// ---- the value stores --------------------------------------------------------------------------

// Whole-trace graphs keep the traces each row was drawn from, in a ring of "OnlineMaxSwp" rows;
// a plot between evaluations leaves the ring as it was, its oldest row too.
TEST_F(OnlineRunTest, WholeTraceGraphsKeepTheirSourcesAndAPlotLeavesThemAlone) {
  WholeTraceGraph(2);
  ASSERT_TRUE(IsParametric_OnlineRun(0));
  for (int i = 0; i < 3; ++i) Offline(AddSweep(Ramp(1400)));
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[0];
  EXPECT_EQ(d.NewestRow, 0);
  EXPECT_EQ(d.HighestRow, 1);
  int32_t key[5] = {};
  ASSERT_TRUE(qm::online::TracePairAt(0, 0, 1, key));
  EXPECT_EQ(key[2], 2);  // the oldest row: sweep 2
  EXPECT_EQ(key[3], 1);
  EXPECT_EQ(key[4], 1);
  void* source = nullptr;
  void* target = nullptr;
  ASSERT_TRUE(GetEntryTarget_OnlineRun(0, 0, 0, source, target));
  EXPECT_EQ(source, series);
  EXPECT_EQ(target, sweeps[2]);
  EXPECT_FALSE(GetEntryTarget_OnlineRun(0, 1, 0, source, target));  // entry off: no pair
  EXPECT_FALSE(GetEntryTarget_OnlineRun(0, 0, 2, source, target));

  OnlinePlot_OnlineRun(series, sweeps[2], stimulation, false);
  EXPECT_EQ(d.NewestRow, 0);
  EXPECT_EQ(d.HighestRow, 1);
  ASSERT_TRUE(qm::online::TracePairAt(0, 0, 1, key));
  EXPECT_EQ(key[2], 2);
  // Continuous acquisition plots through the installed service.
  qm::ContinuousDisplay().Plot(series, sweeps[2], false);
  EXPECT_EQ(d.NewestRow, 0);
  ASSERT_TRUE(qm::online::TracePairAt(0, 0, 1, key));
  EXPECT_EQ(key[2], 2);
}

// A whole-trace graph shows a sweep evaluated again once: its pair replaces the one it left,
// instead of pushing an older sweep out of the ring, and is the newest, the one a graph that
// does not overlay the sweeps draws alone.
TEST_F(OnlineRunTest, AWholeTraceSweepEvaluatedAgainKeepsOnePair) {
  WholeTraceGraph(3);
  for (int i = 0; i < 2; ++i) Offline(AddSweep(Ramp(1400)));
  Offline(sweeps[0]);
  std::vector<int32_t> shown;
  for (int32_t row : Walk(0)) {
    int32_t key[5] = {};
    ASSERT_TRUE(qm::online::TracePairAt(0, 0, row, key));
    shown.push_back(key[2]);
  }
  EXPECT_EQ(shown, (std::vector<int32_t>{2, 1}));
}

class OnlineStoreTest : public OnlineRunTest {
 protected:
  // Graph 0 plots function 2 (I/O value 2) against function 1 (I/O value 1).
  void SetUp() override {
    OnlineRunTest::SetUp();
    Value(1);
    Value(2);
    Plot(0, 0, 1, 2);
  }
  void Sweep(double x, double y) {
    Settings_Setup.Value[0] = x;
    Settings_Setup.Value[1] = y;
    Offline(AddSweep());
  }
  static double X(int32_t row, int32_t e = 0) { return GetResult_X_OnlineRun(row, 0, e); }
  static double Y(int32_t row, int32_t e = 0) { return GetResult_Y_OnlineRun(row, 0, e); }
  static const GraphDescriptor& D() { return GraphDescr_OnlineGraphs[0]; }
};

TEST_F(OnlineStoreTest, AFullStoreWrapsOrGrows) {
  Settings_Setup.OnlineSweeps = 4;
  Settings_Setup.OnlineMaxSwp = 4;
  Settings_Setup.OnlineExtend = false;
  for (int i = 1; i <= 6; ++i) Sweep(i, 10 * i);
  EXPECT_EQ(D().NewestRow, 1);
  EXPECT_EQ(D().HighestRow, 3);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{2, 3, 0, 1}));
  std::vector<double> xs;
  for (int32_t r : Walk(0)) xs.push_back(X(r));
  EXPECT_EQ(xs, (std::vector<double>{3, 4, 5, 6}));

  // Growing: the fifth sweep enlarges the store by 1024 rows and lands in row 4.
  ClearGraphs_OnlineRun();
  ReallocateMatrix_OnlineRun(5, Settings_Setup.OnlineResults);  // frees the store
  ReallocateMatrix_OnlineRun(4, Settings_Setup.OnlineResults);
  Settings_Setup.OnlineExtend = true;
  NewSeries();
  for (int i = 1; i <= 5; ++i) Sweep(i, 10 * i);
  EXPECT_EQ(D().AllocatedBytes / int32_t(sizeof(GraphValueRow)), 1028);
  EXPECT_EQ(D().NewestRow, 4);
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(X(r), r + 1.0);
}

TEST_F(OnlineStoreTest, RowsKeepTheirEntriesAligned) {
  GraphEntryRecord* entries = method->Graphs[0].Entries;
  entries[1] = entries[2] = entries[0];
  Add(28)->Constant = std::nan("");  // function 3: no value
  entries[0].YFunction = 3;
  entries[2].YFunction = 3;
  Sweep(1, 2);
  ASSERT_EQ(D().NewestRow, 0);
  EXPECT_TRUE(std::isnan(X(0, 0)));  // before the first stored entry: left out
  EXPECT_EQ(Y(0, 1), 2.0);
  EXPECT_EQ(X(0, 2), 1.0);  // after it: kept in its place without a value
  EXPECT_TRUE(std::isnan(Y(0, 2)));
  // No entry with a value: no row.
  Sweep(std::nan(""), 3);
  EXPECT_EQ(D().NewestRow, 0);
  EXPECT_EQ(D().HighestRow, 0);
  EXPECT_TRUE(std::isnan(X(1, 1)));
}

TEST_F(OnlineStoreTest, SortingAndNormalising) {
  method->Graphs[0].Sort = true;
  for (double x : {1.0, 3.0, 2.0}) Sweep(x, x * 10);
  EXPECT_EQ((std::vector<double>{X(0), X(1), X(2)}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>{Y(0), Y(1), Y(2)}), (std::vector<double>{10, 20, 30}));
  EXPECT_TRUE(D().DrawAll);

  ClearGraphs_OnlineRun();
  method->Graphs[0].Sort = false;
  method->Graphs[0].Normalize = 2;
  for (double y : {1.0, 3.0, 2.0}) Sweep(0, y);
  EXPECT_EQ((std::vector<double>{Y(0), Y(1), Y(2)}), (std::vector<double>{0, 1, 0.5}));

  ClearGraphs_OnlineRun();
  method->Graphs[0].Normalize = 1;
  for (double y : {2.0, 4.0}) Sweep(0, y);
  EXPECT_EQ((std::vector<double>{Y(0), Y(1)}), (std::vector<double>{0.5, 1}));
}

TEST_F(OnlineStoreTest, AStoreSmallerThanTheRedrawnSweepsIsRefused) {
  Settings_Setup.OnlineSweeps = 50;
  Settings_Setup.OnlineMaxSwp = 100;
  Sweep(1, 2);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
  EXPECT_EQ(D().Values, nullptr);
  EXPECT_EQ(D().NewestRow, -1);
  EXPECT_TRUE(Walk(0).empty());
}

TEST_F(OnlineStoreTest, ANewSeriesWithoutOverlayRestartsTheStore) {
  Sweep(1, 1);
  Sweep(2, 2);
  EXPECT_EQ(D().HighestRow, 1);
  EXPECT_EQ(D().FirstSeries, 1);
  NewSeries();
  Sweep(3, 3);  // overlaid: the rows run on
  EXPECT_EQ(D().NewestRow, 2);
  method->Graphs[0].Overlay = false;
  NewSeries();
  Sweep(4, 4);
  EXPECT_EQ(D().NewestRow, 0);
  EXPECT_EQ(D().HighestRow, 0);
  EXPECT_EQ(D().FirstSeries, 3);
  EXPECT_EQ(X(0), 4.0);
  ClearGraph_OnlineRun(0);
  EXPECT_TRUE(Walk(0).empty());
  EXPECT_TRUE(std::isnan(X(0)));
  ClearGraph_OnlineRun(16);  // no such graph: nothing
}

// A sweep evaluated again (the Replay window's selection, "Show" once more, a printout of the
// series) takes the place of its earlier point, so that the line keeps the sweeps' order; other
// series still overlay. A series at the same place with another start time (of another data
// file) is another series.
TEST_F(OnlineStoreTest, ASweepEvaluatedAgainTakesThePlaceOfItsPoint) {
  using Points = std::vector<std::pair<double, double>>;
  auto points = [] {
    Points p;
    for (int32_t r : Walk(0)) p.emplace_back(X(r), Y(r));
    return p;
  };
  auto again = [&](SeriesRecord* s, int32_t sweep, double x, double y) {
    Settings_Setup.Value[0] = x;
    Settings_Setup.Value[1] = y;
    OfflineAnalysis_OnlineRun(s, Get_Tree(s, sweep), stimulation, false, true);
  };
  SeriesRecord* a = series;
  for (int i = 1; i <= 3; ++i) Sweep(i, 10 * i);
  for (int i = 1; i <= 3; ++i) again(a, i, i, 10 * i);
  EXPECT_EQ(points(), (Points{{1, 10}, {2, 20}, {3, 30}}));
  again(a, 2, 2, 25);
  EXPECT_EQ(points(), (Points{{1, 10}, {2, 25}, {3, 30}}));
  EXPECT_TRUE(D().Cleared);  // drawn again without the point it replaced

  NewSeries();
  Sweep(4, 40);
  Sweep(5, 50);
  for (int i = 1; i <= 3; ++i) again(a, i, i, 10 * i + 1);
  EXPECT_EQ(points(), (Points{{1, 11}, {2, 21}, {3, 31}, {4, 40}, {5, 50}}));

  a->Time += 86400;
  again(a, 1, 1, 12);
  EXPECT_EQ(points().size(), 6u);

  // Without overlay a new series starts the graph anew; a later sweep shown alone again is
  // still one point.
  method->Graphs[0].Overlay = false;
  for (int i = 1; i <= 3; ++i) again(a, i, i, 10 * i + 2);
  again(a, 3, 3, 33);
  EXPECT_EQ(points(), (Points{{1, 12}, {2, 22}, {3, 33}}));
}

// Sorting moves each entry to its place in X order on its own, so that a row can hold entries of
// different sweeps: a sweep evaluated again takes out its own entry from each column.
TEST_F(OnlineStoreTest, SortedEntriesLeaveWithTheirSweep) {
  Value(3);
  method->Graphs[0].Sort = true;
  Plot(0, 1, 3, 2);  // entry 1: function 2 against function 3
  auto sweep = [&](double x0, double x1, double y) {
    Settings_Setup.Value[0] = x0;
    Settings_Setup.Value[1] = y;
    Settings_Setup.Value[2] = x1;
  };
  for (const auto& [x0, x1, y] : std::vector<std::tuple<double, double, double>>{
           {1, 3, 10}, {2, 2, 20}, {3, 1, 30}}) {
    sweep(x0, x1, y);
    Offline(AddSweep());
  }
  sweep(1, 3, 15);
  Offline(sweeps[0]);
  ASSERT_EQ(Walk(0).size(), 3u);
  EXPECT_EQ((std::vector<double>{Y(0, 0), Y(1, 0), Y(2, 0)}), (std::vector<double>{15, 20, 30}));
  EXPECT_EQ((std::vector<double>{X(0, 1), X(1, 1), X(2, 1)}), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ((std::vector<double>{Y(0, 1), Y(1, 1), Y(2, 1)}), (std::vector<double>{30, 20, 15}));
}

// "Auto Stim Control: Pool": a series is analysed by the method its sequence names; one whose
// sequence names none goes on with the method the user chose. A lock-in series after the I-V
// series, whose sequence names no method (or one the pool lacks), is not analysed by the I-V
// method its sequence made active: the I-V graph keeps the I-V points only.
TEST_F(OnlineStoreTest, PoolControlLeavesASeriesWhoseSequenceNamesNoMethod) {
  Settings_Setup.OnlineControl = 1;
  Sweep(1, 1);  // named by no sequence: the method chosen in the Analysis window
  ASSERT_EQ(D().HighestRow, 0);
  Assign_Strings(stimulation->AnalysisName, "iv");  // names compare without regard to case
  NewSeries();
  for (int i = 2; i <= 3; ++i) Sweep(i, i);
  ASSERT_EQ(D().HighestRow, 2);
  auto* lockIn = static_cast<StimulationRecord*>(Create_Tree(data.StimTree, data.StimRoot));
  FillDefaultStimulation_PgfPool(lockIn, "LockIn");
  for (const char* name : {"", "Missing"}) {
    Assign_Strings(lockIn->AnalysisName, std::string_view(name));
    NewSeries();
    for (int k = 0; k < 2; ++k) {
      Settings_Setup.Value[0] = Settings_Setup.Value[1] = 9;
      SweepRecord* sweep = AddSweep();
      sweep->StimCount = 2;
      OfflineAnalysis_OnlineRun(series, sweep, lockIn, false, true);
      EXPECT_EQ(D().HighestRow, 2) << '"' << name << "\" sweep " << k;
      EXPECT_TRUE(std::isnan(R(1))) << "no result of the I-V method passes for the sweep's";
    }
  }
  EXPECT_TRUE(AlertLine("Analysis method \"Missing\" not found."));
  NewSeries();
  Sweep(4, 4);
  EXPECT_EQ(D().HighestRow, 3);
  EXPECT_EQ(X(3), 4.0);
}

TEST_F(OnlineStoreTest, WrapMovesTheXWindowToTheNewestPoint) {
  AnalysisGraphRecord& g = method->Graphs[0];
  g.XScaling.ScaleMode = g.YScaling.ScaleMode = 0;
  g.XScaling.Min = 0;
  g.XScaling.Max = 10;
  g.Wrap = 1;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[0];
  Sweep(23.5, 1);  // the run moves the window
  EXPECT_EQ(d.XMin, 20.0);
  EXPECT_EQ(d.XMax, 30.0);
  EXPECT_EQ(d.WrapIndex, 2);
  d.XMin = 0;
  d.XMax = 10;
  d.WrapIndex = 0;
  EXPECT_TRUE(qm::online::WrapOne(0));
  EXPECT_EQ(d.XMin, 20.0);
  EXPECT_EQ(d.XMax, 30.0);
  EXPECT_EQ(d.WrapIndex, 2);
  EXPECT_FALSE(qm::online::WrapOne(0));  // already there
}

}  // namespace
