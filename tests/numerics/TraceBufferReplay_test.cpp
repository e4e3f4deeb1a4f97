// The trace-buffer operations on a stored data file with the oscilloscope open: writing a
// buffer back over a stored trace, and the operation on every marked trace.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AnalysisHooks.h"
#include "Alert.h"
#include "AlertsTold.h"
#include "FileIO.h"
#include "FormulaLink.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineFit.h"
#include "ParserProcs.h"
#include "ReplayTreeFixture.h"
#include "TraceBuffer.h"
#include "TreeFiles.h"

namespace {

namespace qp = qm::platform;

class TraceBufferReplayTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    series = AddSeries("S", 2);
    for (int32_t k = 1; k <= 2; ++k) {
      SetSamples(Trace(Sweep(k), 1), std::vector<float>(100, 0.5f));
      SetSamples(Trace(Sweep(k), 2), std::vector<float>(100, k == 1 ? -0.5f : -0.25f));
    }
    ShowAll();
    qm::SelectTraceBufferTarget(0, true);
  }

  void* Sweep(int32_t k) { return Get_Tree(series, k); }
  // The stored samples of a 16-bit trace, scaled by its factor.
  std::vector<float> StoredWords(const TraceRecord* t) {
    std::vector<int16_t> words(size_t(t->DataPoints));
    std::ifstream f(path, std::ios::binary);
    f.seekg(t->Data);
    f.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 2));
    std::vector<float> v;
    for (int16_t w : words) v.push_back(float(w * t->DataFactor));
    return v;
  }
  // The replay selection on trace j of sweep k.
  void SelectTrace(int32_t k, int32_t j) {
    tree.CurrGroup = group;
    tree.CurrSeries = series;
    tree.CurrSweep = Sweep(k);
    tree.CurrTrace = Trace(Sweep(k), j);
    tree.CurrLevel = 4;
  }
  // The buffer made a copy of trace 2 of sweep 1 (-0.5 everywhere).
  void FillBufferFromTrace2() {
    SelectTrace(1, 2);
    qm::TraceOperationTraceBuffer(1);
    ASSERT_FLOAT_EQ((*Current_TraceBuffer[0].Samples)[0], -0.5f);
  }
  // Red pixels (trace 1's colour) in the upper and the lower half of the drawing area, right of
  // the scale bars.
  std::pair<int32_t, int32_t> RedHalves() {
    const DialogItem* item = Dialog_OsciDialog.Items[OsciWindowItem_OsciDialog];
    GraphWindow window = GetOffScreenWindow_Display();
    const Rect r = item->ItemRect;
    const int32_t middle = (r.bottom - r.top) / 2;
    int32_t upper = 0, lower = 0;
    for (int32_t v = 0; v < r.bottom - r.top; ++v)
      for (int32_t h = (r.right - r.left) / 2; h < r.right - r.left; ++h) {
        const qp::Color16 c = window->window->pixel(h, v);
        if (c.red > 60000 && c.green < 2000 && c.blue < 2000) (v < middle ? upper : lower)++;
      }
    return {upper, lower};
  }

  SeriesRecord* series = nullptr;
};

TEST_F(TraceBufferReplayTest, ReplacingUnderOverlaysDrawsOverTheOldCurve) {
  Settings_Setup.OverlaySweeps = true;
  FillBufferFromTrace2();
  SelectTrace(1, 1);
  ASSERT_TRUE(Sweep_Display(group, series, Sweep(1), true, false, false));
  const auto before = RedHalves();
  ASSERT_GT(before.first, 20);
  ASSERT_EQ(before.second, 0);

  qm::ReplaceSelectedTraceWithBuffer();
  const std::vector<float> stored = Stored(Trace(Sweep(1), 1));
  EXPECT_EQ(stored, std::vector<float>(100, -0.5f));
  // The curve at 0.5 is gone; the replaced trace is drawn at -0.5.
  const auto after = RedHalves();
  EXPECT_EQ(after.first, 0);
  EXPECT_GT(after.second, 20);
}

TEST_F(TraceBufferReplayTest, WithFileFlushTwoTheTraceRecordIsRewrittenAtOnce) {
  SetStore_Tree(series, true);
  State_StimBase.StoreData = true;
  const std::string pul = qm::SetBasePath_FileIO() + ".pul";
  ASSERT_EQ(Store_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, tree.DataTree, true), 0);
  FillBufferFromTrace2();
  auto fileHolds = [&](const std::string& text) {
    std::ifstream f(pul, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
  };
  // A label changed in memory reaches the tree file only through a rewrite of the record.
  for (const int8_t flush : {0, 2}) {
    Settings_Setup.FileFlush = flush;
    TraceRecord* t = Trace(Sweep(flush == 0 ? 1 : 2), 1);
    const std::string label = "Replaced" + std::to_string(flush);
    Assign_Strings(t->Label, std::string_view(label));
    SelectTrace(flush == 0 ? 1 : 2, 1);
    ASSERT_TRUE(Sweep_Display(group, series, tree.CurrSweep, true, false, false));
    qm::ReplaceSelectedTraceWithBuffer();
    EXPECT_EQ(Stored(t), std::vector<float>(100, -0.5f));
    EXPECT_EQ(fileHolds(label), flush == 2) << int(flush);
  }
}

TEST_F(TraceBufferReplayTest, ReplacedTraceShowsTheBufferWhateverItsZeroOffset) {
  // Every stored trace of the fixture has a zero offset of 0.25, which the display takes off.
  Settings_Setup.SubtractZero = true;
  SelectTrace(1, 2);
  qm::TraceOperationTraceBuffer(1);
  ASSERT_FLOAT_EQ((*Current_TraceBuffer[0].Samples)[0], -0.75f);

  SelectTrace(1, 1);
  ASSERT_TRUE(Sweep_Display(group, series, Sweep(1), true, false, false));
  qm::ReplaceSelectedTraceWithBuffer();
  // Read back with its zero offset taken off, the trace holds what the buffer held.
  EXPECT_EQ(Stored(Trace(Sweep(1), 1)), std::vector<float>(100, -0.5f));
  const auto* shown = static_cast<const float*>(Trace(Sweep(1), 1)->DataBuffer);
  ASSERT_NE(shown, nullptr);
  EXPECT_FLOAT_EQ(shown[10], -0.75f) << "redrawn, the trace shows the buffer";
}

// A trace added to a cleared buffer and written back over itself stays as stored, round after
// round, whatever the display corrects it with: the leak it was stored without and shows added
// back, its zero offset, a trace buffer the display takes off it.
TEST_F(TraceBufferReplayTest, WritingBackWhatTheDisplayShowedLeavesTheStoredTraceAsItWas) {
  // Trace 2 of sweep 1 is the averaged leak of trace 1.
  TraceRecord* main = Trace(Sweep(1), 1);
  TraceRecord* leak = Trace(Sweep(1), 2);
  main->LeakTraces = leak->TraceNumber;
  main->LeakNumber = 1;
  leak->DataKind |= 2;
  leak->LeakNumber = 0;
  leak->LeakTraces = main->TraceNumber;
  SetSamples(main, std::vector<float>{0.5f, 1.75f, -3.0f, 0.125f, 2.5f});
  SetSamples(leak, std::vector<float>{-0.5f, 0.25f, 1.0f, -0.75f, 0.5f});
  // Buffer 2 holds -0.25 throughout (trace 2 of sweep 2 as stored).
  Settings_Setup.SubtractZero = false;
  qm::SelectTraceBufferTarget(1, true);
  SelectTrace(2, 2);
  qm::TraceOperationTraceBuffer(1);
  ASSERT_FLOAT_EQ((*Current_TraceBuffer[1].Samples)[0], -0.25f);
  qm::SelectTraceBufferTarget(0, true);
  const std::vector<float> stored = Stored(main);
  struct Case {
    const char* what;
    bool subtractLeak, subtractZero, subtractBuffer;
  };
  const Case cases[] = {{"leak shown added back", false, false, false},
                        {"zero offset taken off", true, true, false},
                        {"trace buffer 2 taken off", true, false, true},
                        {"all three", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings_Setup.SubtractLeak = c.subtractLeak;
    Settings_Setup.SubtractZero = c.subtractZero;
    Settings_Setup.SubTBuffers = c.subtractBuffer;
    Settings_Setup.DrawKind[1] = uint16_t((Settings_Setup.DrawKind[1] & ~(7u << 11)) |
                                          (c.subtractBuffer ? 2u << 11 : 0u));
    for (int round = 1; round <= 3; ++round) {
      qm::ClearTraceBuffer();
      SelectTrace(1, 1);
      qm::TraceOperationTraceBuffer(1);
      ASSERT_TRUE(Sweep_Display(group, series, Sweep(1), true, false, false));
      const std::vector<float> shown(static_cast<const float*>(main->DataBuffer),
                                     static_cast<const float*>(main->DataBuffer) + 5);
      qm::ReplaceSelectedTraceWithBuffer();
      EXPECT_EQ(Stored(main), stored) << "round " << round;
      ASSERT_TRUE(Sweep_Display(group, series, Sweep(1), true, false, false));
      EXPECT_EQ(std::vector<float>(static_cast<const float*>(main->DataBuffer),
                                   static_cast<const float*>(main->DataBuffer) + 5),
                shown)
          << "round " << round;
    }
  }
}

// Values a trace's 16-bit samples cannot hold (beyond the range its factor gives them, or no
// number) are not written over it, clipped or as 0: the replace is refused with the range.
TEST_F(TraceBufferReplayTest, ValuesTheStoredTraceCannotHoldAreRefused) {
  SeriesRecord* words = Int16Series(1);
  void* sweep = Get_Tree(words, 1);
  TraceRecord* t = Trace(sweep, 1);
  const std::vector<float> kept = StoredWords(t);
  tree.CurrGroup = group;
  tree.CurrSeries = words;
  tree.CurrSweep = sweep;
  tree.CurrTrace = t;
  tree.CurrLevel = 4;
  qm::ClearTraceBuffer();
  qm::TraceOperationTraceBuffer(1);
  float* b = *Current_TraceBuffer[0].Samples;
  struct Case {
    const char* what;
    int32_t point;
    float value;
    std::string told;
  };
  const Case cases[] = {
      {"above", 5, 3e4f,
       "Trace cannot be replaced: 1 value of the buffer lies outside the -16384 A to 16383.5 A its "
       "16-bit samples hold (the first, 30000 A, at point 5)."},
      {"no number", 7, NAN,
       "Trace cannot be replaced: 1 value of the buffer lies outside the -16384 A to 16383.5 A its "
       "16-bit samples hold (the first, NaN, at point 7)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float was = b[c.point];
    b[c.point] = c.value;
    ASSERT_TRUE(Sweep_Display(group, words, sweep, true, false, false));
    qm::ConsoleAlertLines().clear();
    qm::ReplaceSelectedTraceWithBuffer();
    EXPECT_TRUE(Alerted(c.told)) << (qm::ConsoleAlertLines().empty() ? std::string()
                                                                     : qm::ConsoleAlertLines()[0]);
    EXPECT_EQ(StoredWords(t), kept);
    b[c.point] = was;
  }
  // Within the range the buffer is written.
  b[3] = 16383.5f;
  ASSERT_TRUE(Sweep_Display(group, words, sweep, true, false, false));
  qm::ReplaceSelectedTraceWithBuffer();
  EXPECT_EQ(StoredWords(t)[3], 16383.5f);
}

// Sample k of a trace lies at k times its interval: a buffer of 50-µs samples written over a
// 100-µs trace index by index would put its first 25 ms over the trace's 50 ms. Either way
// round the replace is refused naming both intervals, and the stored trace stays as it was; a
// trace of the buffer's own interval is replaced as before.
TEST_F(TraceBufferReplayTest, ATraceOfAnotherSampleIntervalIsNotReplaced) {
  SeriesRecord* fast = AddSeries("50us", 1);
  SeriesRecord* slow = AddSeries("100us", 1);
  TraceRecord* t50 = Trace(Get_Tree(fast, 1), 1);
  TraceRecord* t100 = Trace(Get_Tree(slow, 1), 1);
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1000.0f;
  t50->XInterval = 50e-6;
  SetSamples(t50, ramp);
  t100->XInterval = 100e-6;
  SetSamples(t100, std::vector<float>(500, 0.25f));
  ShowAll();
  const auto select = [&](SeriesRecord* s, TraceRecord* t) {
    tree.CurrGroup = group;
    tree.CurrSeries = s;
    tree.CurrSweep = Get_Tree(s, 1);
    tree.CurrTrace = t;
    tree.CurrLevel = 4;
  };
  struct Case {
    SeriesRecord* fromSeries;
    TraceRecord* from;
    SeriesRecord* intoSeries;
    TraceRecord* into;
    std::string told;
  };
  const Case cases[] = {
      {fast, t50, slow, t100,
       "Trace Buffer 1 holds a trace sampled at 50.000\xB5s: trace 1, sampled at 100.00\xB5s, is "
       "not replaced"},
      {slow, t100, fast, t50,
       "Trace Buffer 1 holds a trace sampled at 100.00\xB5s: trace 1, sampled at 50.000\xB5s, is "
       "not replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    qm::ClearTraceBuffer();
    select(c.fromSeries, c.from);
    qm::TraceOperationTraceBuffer(1);
    ASSERT_FALSE(Current_TraceBuffer[0].Failed);
    const std::vector<float> before = Stored(c.into);
    select(c.intoSeries, c.into);
    ASSERT_TRUE(Sweep_Display(group, c.intoSeries, tree.CurrSweep, true, false, false));
    qm::ConsoleAlertLines().clear();
    qm::ReplaceSelectedTraceWithBuffer();
    EXPECT_TRUE(Alerted(c.told)) << testing::PrintToString(qm::ConsoleAlertLines());
    EXPECT_EQ(Stored(c.into), before);
  }
  // At one interval the buffer is written over the trace.
  qm::ClearTraceBuffer();
  select(slow, t100);
  qm::TraceOperationTraceBuffer(1);
  (*Current_TraceBuffer[0].Samples)[0] = -0.5f;
  ASSERT_TRUE(Sweep_Display(group, slow, tree.CurrSweep, true, false, false));
  qm::ReplaceSelectedTraceWithBuffer();
  EXPECT_EQ(Stored(t100)[0], -0.5f);
  EXPECT_EQ(Stored(t100)[499], 0.25f);
}

TEST_F(TraceBufferReplayTest, APartlyLoadedTraceIsNotReplaced) {
  FillBufferFromTrace2();
  // A trace held from its 50th sample on (as a page of a long recording is) would be written
  // over its own first samples.
  TraceRecord* t = Trace(Sweep(2), 1);
  const std::vector<float> before = Stored(t);
  std::vector<float> page(50);
  t->DataBuffer = page.data();
  t->BufferBytes = 200;
  ASSERT_TRUE(LoadTrace_DataFile(Sweep(2), t, nullptr, 50, 50, false, true));
  ASSERT_EQ(t->FirstLoadedPoint, 50);
  qm::ConsoleAlertLines().clear();
  qm::ReplaceTraceWithBuffer(t);
  EXPECT_EQ(Stored(t), before);
  EXPECT_TRUE(Alerted("Trace cannot be replaced")) << "the user is told why";
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
}

// The Buffer menu's "Equation" with the program's formula names: TR[k] reads trace k of the
// sweep selected in the Replay window (loaded from the file); without a selected sweep the
// equation stops with the reason instead of reading zeros.
TEST_F(TraceBufferReplayTest, AnEquationReadsTheTracesOfTheSelectedSweep) {
  qm::InstallAnalysisHooks();
  InitModule_ParserProcs();
  FillBufferFromTrace2();
  const float* samples = *Current_TraceBuffer[0].Samples;
  Assign_Strings(Settings_Setup.TBufEquation[0], "y + 4*TR[1]");
  SelectTrace(2, 1);  // 0.5 everywhere
  qm::ConsoleAlertLines().clear();
  qm::ScriptChoiceAnswer(3);  // "Do It"
  qm::EquationTraceBuffer();
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::ConsoleAlertLines().front();
  EXPECT_FLOAT_EQ(samples[0], 1.5f);
  EXPECT_FLOAT_EQ(samples[99], 1.5f);

  tree.CurrSweep = nullptr;
  qm::ScriptChoiceAnswer(3);
  qm::EquationTraceBuffer();
  EXPECT_TRUE(Alerted("Trace-1: no sweep selected in the Replay window"));
  EXPECT_FLOAT_EQ(samples[0], 1.5f);
  qm::ResetFormulas();
  qm::ResetOnlineFitHooks();
}

// An equation that reaches past the traces it reads changes the points it could compute and
// says which it left as they were (the work is done: a partner that repeats a failed line must
// not apply it twice); one that does not parse changes nothing and is refused with the cause.
TEST_F(TraceBufferReplayTest, AnEquationChangesWhatItComputesAndTellsTheRest) {
  qm::InstallAnalysisHooks();
  InitModule_ParserProcs();
  // An imported buffer one point longer than the 100-point traces.
  const std::string text = path + ".txt";
  {
    std::ofstream f(text);
    for (int k = 0; k <= 100; ++k) f << k << "\n";
  }
  SelectTrace(2, 1);  // 0.5 everywhere
  ASSERT_TRUE(qm::ImportTextFile(0, text.c_str()));
  qm::RefreshTraceBuffer(0);  // as the Buffer menu's import does
  ASSERT_EQ(Current_TraceBuffer[0].Trace.LoadedPoints, 101);
  const float* samples = *Current_TraceBuffer[0].Samples;
  Assign_Strings(Settings_Setup.TBufEquation[0], "y + 4*TR[1]");
  size_t from = qm::AlertRecord().size();
  qm::ApplyEquationTraceBuffer(0, false);
  for (int k : {0, 57, 99}) EXPECT_FLOAT_EQ(samples[k], float(k) + 2.0f) << k;
  EXPECT_FLOAT_EQ(samples[100], 100.0f);
  EXPECT_FALSE(qm::test::ToldSince(from, "", qm::AlertKind::Failure));
  EXPECT_TRUE(qm::test::ToldSince(
      from,
      "Trace Buffer 1: the equation \"y + 4*TR[1]\" changed points 0 to 99 of 101; point 100 "
      "is left as it was: Overflow of data index of trace-1",
      qm::AlertKind::LeftOut, qm::test::Match::Whole));

  for (const char* equation : {"y*", "y + nosuch", "sin"}) {
    Assign_Strings(Settings_Setup.TBufEquation[0], equation);
    from = qm::AlertRecord().size();
    qm::ApplyEquationTraceBuffer(0, false);
    EXPECT_FLOAT_EQ(samples[0], 2.0f) << equation;
    EXPECT_FLOAT_EQ(samples[100], 100.0f) << equation;
    EXPECT_TRUE(qm::test::ToldSince(from,
                                    "Trace Buffer 1: the equation \"" + std::string(equation) +
                                        "\" is not applied, the buffer is left as it was: ",
                                    qm::AlertKind::Failure))
        << equation;
  }
  qm::ResetFormulas();
  qm::ResetOnlineFitHooks();
}

// ---- the marked operation ----------------------------------------------------------------------

TEST_F(TraceBufferReplayTest, MarkedOperationNeedsMarksAndTakesTheMarkedTracesOfTheUsedCount) {
  qm::InitializeTraceBuffer(0, false);
  Current_TraceBuffer[0].SourceTrace = 2;  // "  Use": the second trace
  tree.CurrGroup = group;
  tree.CurrSeries = series;
  tree.CurrLevel = 2;
  tree.SelectionTarget = series;
  qm::MarkedOperationTraceBuffer(1);
  EXPECT_TRUE(Alerted("There are no Marked Targets in the Replay Tree!"));
  EXPECT_EQ(Current_TraceBuffer[0].Points, 0);

  // Both second traces marked, and a first trace, which the chosen count leaves out.
  for (int32_t k = 1; k <= 2; ++k) SetMark_Tree(Trace(Sweep(k), 2), true);
  SetMark_Tree(Trace(Sweep(1), 1), true);
  qm::MarkedOperationTraceBuffer(3);
  EXPECT_FALSE(Current_TraceBuffer[0].Failed);
  EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, 2);
  EXPECT_FLOAT_EQ((*Current_TraceBuffer[0].Samples)[50], -0.375f);
  EXPECT_FALSE(State_StimBase.MarkedTargetsOnly);
  EXPECT_FALSE(qm::TraceBufferDrawingBlocked);
}

TEST_F(TraceBufferReplayTest, MarkedOperationEndsWhenTheUserStops) {
  for (int32_t k = 1; k <= 2; ++k) SetMark_Tree(Trace(Sweep(k), 1), true);
  qm::InitializeTraceBuffer(0, false);
  Current_TraceBuffer[0].SourceTrace = 1;
  tree.CurrGroup = group;
  tree.CurrSeries = series;
  tree.CurrLevel = 2;
  tree.SelectionTarget = series;
  // A stop left from before does not count; the user presses Stop while the first sweep is done.
  State_StimBase.RunState = 3;
  UserEventFilter_ModDialogTools = [](TerminalRecord*, DialogRecord*, KeyCode&, uint8_t&,
                                      ModifierSet&, bool) { State_StimBase.RunState = 3; };
  SetPollIncrement_ModDialogLoop(-1);  // every poll reaches the filter
  qm::MarkedOperationTraceBuffer(1);
  SetPollIncrement_ModDialogLoop(0.1);
  UserEventFilter_ModDialogTools = NoFilterProc_ModDialogUt;
  EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, 1);
  EXPECT_FLOAT_EQ((*Current_TraceBuffer[0].Samples)[50], 0.5f);
  EXPECT_FALSE(qm::TraceBufferDrawingBlocked);
}

}  // namespace
