/*
 * Checks trace expressions, their error messages and the options after the semicolon against
 * hand-worked numbers. The expression tests build a sweep of small traces, pass text to
 * Compute_TraceMath with a resolver that turns a trace number into data, and read the result back
 * from the target trace's own buffer. The chunk tests swap in a resolver that exposes one window
 * of each trace, so windows must be computed in rising order. The last tests use a stimulation
 * tree instead of a sweep and write to global settings, which their fixture saves and restores.
 */
#include "TraceMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Buffer.h"
#include "EncodeUt.h"
#include "FormulaLink.h"
#include "ParserProcs.h"
#include "Pulsed.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"
#include "TraceMathRig.h"

namespace {

// Two NaNs count as equal here, since NaN marks a point without a source. A NaN against a number
// fails, because the comparison of their difference with the tolerance is false.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-4f; }

// Helpers act on whichever sweep the member currently points to, so a test may replace the sweep
// and go on using them. Compute and ExpectTarget are tied to trace 6 as the usual target; tests
// whose sweep has another target call Compute_TraceMath directly.
class TraceMathTest : public qm::test::TraceMathRig {
 protected:
  void SetUp() override {
    TraceMathRig::SetUp();
    // Traces 1..5 of four points, trace 6 the computed target.
    sweep = AddSweep({{1, 2, 3, 4}, {10, 20, 30, 40}, {2, 3, 4, 5}, {1, -1, 2, -2}, {3, 3, 3, 3},
                      {0, 0, 0, 0}});
  }
  TraceRecord* Trace(int32_t count) { return static_cast<TraceRecord*>(Get_Tree(sweep, count)); }
  // Returns a copy, so a result kept from one computation survives the next one overwriting the
  // trace's buffer.
  std::vector<float> Samples(int32_t count) {
    const TraceRecord* t = Trace(count);
    const auto* d = static_cast<const float*>(t->DataBuffer);
    return {d, d + t->DataPoints};
  }
  // The text goes into a zeroed 128-byte buffer and at most 127 characters are copied, so it stays
  // terminated; anything longer is cut without notice. Without a sweep a null context is passed,
  // which asks for a check of the text only.
  bool Compute(const std::string& text, int32_t target = 6, bool withSweep = true) {
    char expression[128] = {};
    std::strncpy(expression, text.c_str(), 127);
    return Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, target,
                             withSweep ? sweep : nullptr, true, message);
  }
  // Reads trace 6 whatever target was computed. The size assertion leaves only this helper, so the
  // calling test carries on after a mismatch.
  void ExpectTarget(const std::vector<float>& expected, const std::string& text) {
    const std::vector<float> got = Samples(6);
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Same(got[i], expected[i])) << text << " point " << i << ": " << got[i]
                                             << " expected " << expected[i];
  }

  // Set anew by SetUp for each test; tests that need other lengths or values point it at a second
  // sweep.
  SweepRecord* sweep = nullptr;
  char message[256] = {};
};

// T1 = 1 2 3 4, T2 = 10 20 30 40, T3 = 2 3 4 5, T4 = 1 -1 2 -2, T5 = 3 3 3 3.
TEST_F(TraceMathTest, ProductsBindTighterThanSumsAndBracketsGroup) {
  // V numbers count from 1 and the array from 0, so this is the V3 of the cases below.
  Settings_Setup.Value[2] = 7.5;
  // In T1+T2*T3+T4*T5 the first point is 1 + 10*2 + 1*3 = 24; working left to right after the
  // first product would give (21+1)*3 = 66. A number before a bracket multiplies it: 2(T1+T2)
  // starts with 2*(1+10) = 22. In 0.000002m(T5) the letter means mega, so the factor is 2 and the
  // first point is 1 - 2*3 = -5.
  const struct {
    const char* text;
    std::vector<float> expected;
  } cases[] = {
      {"T1+T2*T3", {21, 62, 123, 204}},
      {"T1*T2+T3*T4", {12, 37, 98, 150}},
      {"T1-T2+T3*T4", {-7, -21, -19, -46}},
      {"T1+T2*T3+T4*T5", {24, 59, 129, 198}},  // no left-to-right product at the end
      {"T1-T2*2+T3", {-17, -35, -53, -71}},
      {"t1/t2 - t3", {-1.9f, -2.9f, -3.9f, -4.9f}},
      {"2(T1+T2)", {22, 44, 66, 88}},
      {"T1-0.000002m(T5)", {-5, -4, -3, -2}},  // a number ending in its prefix letter
      {"T1+2(T1+T5)", {9, 12, 15, 18}},
      {"(T1+T3)*T5", {9, 15, 21, 27}},
      {"T5*(T1+T3)-1", {8, 14, 20, 26}},
      {"0-T1", {-1, -2, -3, -4}},
      {"T1*2/4+1", {1.5f, 2, 2.5f, 3}},
      {"10/T1", {10, 5, 10.f / 3, 2.5f}},
      {"5", {5, 5, 5, 5}},
      {"2*3+1", {7, 7, 7, 7}},
      {"V3", {7.5f, 7.5f, 7.5f, 7.5f}},
      {"T2", {10, 20, 30, 40}},
      {"((T1))", {1, 2, 3, 4}},
      {"T1+(T2-(T3*T5))", {5, 13, 21, 29}},
      {"T1 ; NAME=\"x\"", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compute(c.text)) << c.text << ": " << message;
    // The buffer is shared by all the cases, so success must also mean that no text is left in it.
    EXPECT_STREQ(message, "") << c.text;
    ExpectTarget(c.expected, c.text);
  }
}

TEST_F(TraceMathTest, ReportsEachSyntaxErrorWithItsMessage) {
  // Similar inputs fail at different stages. T37 is refused as an index, while T9 is a legal index
  // that the six-trace sweep does not hold. T6 exists but is the default target, and a target may
  // not be its own operand. I2 and D2 are refused only because an operation stands before them; in
  // brackets an integral may follow one.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"T1T2", "Math. Error: missing operation symbol."},
      {"T1 5", "Math. Error: missing operation symbol."},
      {"-T1", "Math. Error: operation symbol misplaced."},
      {"T1*-2", "Math. Error: operation symbol misplaced."},
      {"T6", "Math. Error: target trace cannot be used as operand."},
      {"T37", "Math. Error: illegal trace index."},
      {"B5", "Math. Error: illegal buffer index."},
      {"V33", "Math. Error: illegal value index."},
      {"Z0", "Math. Error: illegal zero index."},
      {"T1+(T2", "Math. Error: closing bracket is missing."},
      {"T1)", "Math. Error: too many closing brackets."},
      {"T1+()", "Math. Error: there is no text inbetween brackets."},
      {"(T1+)", "Math. Error: closing bracket not allowed after operation symbol."},
      {"T1+", "Math. Error: synthax error."},
      {"T1+I2", "Math. Error: integration only as first operation."},
      {"T1*D2", "Math. Error: differantial only as first operation."},
      {"T1&T2", "Math. Error: illegal character."},
      {"S1", "Math. Error: opening \"(\" missing."},
      {"S(x,1)", "Math. Error: syntax error in trace index."},
      {"S(1 2)", "Math. Error: 1. comma missing."},
      {"S(1,x)", "Math. Error: syntax error in shift points."},
      {"S(1,2", "Math. Error: closing \")\" missing."},
      {"S(6,1)", "Math. Error: target trace cannot be used as operand."},
      {"M(9,0,1)", "Math. Error: trace index points to no trace."},
      {"M(1,0 1)", "Math. Error: 2. comma missing."},
      {"T9", "Trace-9 not found"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Compute(c.text)) << c.text;
    EXPECT_STREQ(message, c.message) << c.text;
  }
  // Trace numbers start at 1, so target 0 is refused even though the expression itself is valid.
  EXPECT_FALSE(Compute("T1", 0));
  EXPECT_STREQ(message, "Math. Error: target trace must be >= 1.");
}

TEST_F(TraceMathTest, ShiftsFillUncoveredPointsWithNaNAndStayInsideTheirAreas) {
  const float n = NAN;
  // Target point i takes source point i + shift. S(1,2) therefore starts with T1's third point, 3,
  // and its last two points would need sources 4 and 5, which do not exist. A negative shift
  // leaves the gap at the front. Shifts of 4 and -400 move every source outside the four points,
  // so the whole result is NaN.
  const struct {
    const char* text;
    std::vector<float> expected;
  } cases[] = {
      {"S(1,2)", {3, 4, n, n}},
      {"S(1,-1)", {n, 1, 2, 3}},
      {"S(1, - 1)", {n, 1, 2, 3}},
      {"S(1,4)", {n, n, n, n}},
      {"S(1,-400)", {n, n, n, n}},
      {"S(1,1)*2", {4, 6, 8, n}},
      {"T2+S(1,1)", {12, 23, 34, n}},  // corresponding points stay aligned
      {"(S(1,1))+T5", {5, 6, 7, n}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compute(c.text)) << c.text << ": " << message;
    ExpectTarget(c.expected, c.text);
  }
}

TEST_F(TraceMathTest, TargetPointsBeyondAShorterOperandAreNaN) {
  // Trace 4 is the target here and trace 2 has only three of the six points, so the helpers tied
  // to trace 6 do not apply.
  sweep = AddSweep({{1, 2, 3, 4, 5, 6}, {10, 20, 30}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}});
  const float n = NAN;
  // I2 adds the trapezoids (10+20)/2 = 15 and (20+30)/2 = 25, giving 0, 15, 40. From the fourth
  // point on there is no source, and the result must be NaN rather than a held last sum.
  const struct {
    const char* text;
    std::vector<float> expected;
  } cases[] = {
      {"T1+T2", {11, 22, 33, n, n, n}},
      {"T2*2", {20, 40, 60, n, n, n}},
      {"T2", {10, 20, 30, n, n, n}},
      {"(T2+T3)*2", {22, 42, 62, n, n, n}},  // the deeper area held other points before
      {"I2", {0, 15, 40, n, n, n}},
      {"T1+T3", {2, 3, 4, 5, 6, 7}},
  };
  char expression[128] = "(T1*T3+T1)*(T3+T3)";  // leaves its numbers in the deeper areas
  ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 4,
                                sweep, true, message));
  auto* target = static_cast<float*>(Trace(4)->DataBuffer);
  for (const auto& c : cases) {
    // No case expects -1, so a point that the computation leaves unwritten shows up instead of
    // passing with the previous case's result.
    std::fill(target, target + 6, -1.f);
    std::memset(expression, 0, sizeof expression);
    std::strncpy(expression, c.text, 127);
    ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 4,
                                  sweep, true, message))
        << c.text << ": " << message;
    for (size_t i = 0; i < 6; ++i)
      EXPECT_TRUE(Same(target[i], c.expected[i])) << c.text << " point " << i << ": " << target[i];
  }
}

TEST_F(TraceMathTest, IntegralsAndDerivativeStartAtZeroAndMustComeFirst) {
  // With a point spacing of 1, each step of I5 adds (3+3)/2 = 3. D1 has no earlier sample for its
  // first point and gives 0 there. Brackets open a new first place, which is why T1+(I5) is legal.
  const struct {
    const char* text;
    std::vector<float> expected;
  } cases[] = {
      {"I5", {0, 3, 6, 9}},
      {"I5*2", {0, 6, 12, 18}},
      {"A4", {0, 0, 0.5f, 0.5f}},    // T4 = 1 -1 2 -2: only rising parts count
      {"C4", {0, 0, 0, 0}},          // trapezoids 0, 0.5, 0: none negative
      {"D1", {0, 1, 1, 1}},
      {"(I5)+T1", {1, 5, 9, 13}},
      {"T1+(I5)", {1, 5, 9, 13}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Compute(c.text)) << c.text << ": " << message;
    ExpectTarget(c.expected, c.text);
  }
}

// A chunk resolver: trace counts map to windows of the held traces starting at `start`.
struct ChunkContext {
  TraceMathTest* fixture;
  // Handed on unchanged as the context of the ordinary resolver.
  void* sweep;
  int32_t start;
  // Length of the window; start plus points must stay within the trace, as ChunkProc does not
  // check it.
  int32_t points;
};
// Lets the ordinary resolver find the trace and report errors, then moves only the data pointer
// and the point count. The trace record still describes the whole trace, and the target is
// narrowed in the same way as the operands. On failure the window is not applied.
bool ChunkProc(int32_t count, void* context, TraceRecord*& trace, float*& data, int32_t& points,
               char* message, int high) {
  auto* c = static_cast<ChunkContext*>(context);
  if (!OnlinePulsed_TraceCountToDataAdr_ParserProcs(count, c->sweep, trace, data, points, message,
                                                     high))
    return false;
  data += c->start;
  points = c->points;
  return true;
}

// The samples are 0 1 4 2 2 4 1 0 1 4, so the whole integral begins 0, 0.5, 3, 6. The second chunk
// starts at point 3 and needs both the sum so far, 3, and the sample before the chunk, 4: 3 +
// (4+2)/2 = 6.
TEST_F(TraceMathTest, ChunkByChunkIntegralMatchesOneWholeSweepCall) {
  std::vector<float> ramp(10);
  for (int i = 0; i < 10; ++i) ramp[size_t(i)] = float(i * i % 7);
  sweep = AddSweep({ramp, std::vector<float>(10, 0)});
  char expression[128] = "I1";
  ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 2,
                                sweep, true, message));
  const std::vector<float> whole = Samples(2);
  // Wipes the whole-sweep result, so the chunks cannot pass on values left over from it.
  std::fill(static_cast<float*>(Trace(2)->DataBuffer),
            static_cast<float*>(Trace(2)->DataBuffer) + 10, -99.f);
  // The windows cover points 0-2, 3-6 and 7-9 without gap or overlap. The fifth argument is true
  // only for the first one; later chunks must continue the running sum instead of starting again
  // at zero.
  for (int32_t start : {0, 3, 7}) {
    ChunkContext c{this, sweep, start, start == 7 ? 3 : (start == 0 ? 3 : 4)};
    ASSERT_TRUE(Compute_TraceMath(expression, ChunkProc, 2, &c, start == 0, message)) << message;
  }
  // Compares the floats exactly, so the chunks may not differ even by rounding.
  EXPECT_EQ(Samples(2), whole);
  EXPECT_EQ(OperandToTraceAdr_6, qm::Formulas.traceData);
}

// An integral that is scaled, offset or taken inside brackets goes on from its own running sum,
// not from the result written before the chunk.
TEST_F(TraceMathTest, ChunkByChunkIntegralsInsideExpressionsMatchOneWholeSweepCall) {
  std::vector<float> wave(12);
  // Subtracting 2.5 gives trapezoids of both signs, so A1 and C1 each have something to add up.
  for (int i = 0; i < 12; ++i) wave[size_t(i)] = float(i * i % 7) - 2.5f;
  sweep = AddSweep({wave, std::vector<float>(12, 0)});
  // For I1*2 the sum at point 3 is -1.5 and the written result -3. Point 4 adds -0.5, so it must
  // become -2*2 = -4; going on from the written value would give -3.5*2 = -7. (I1)*(A1) needs two
  // separate sums carried at once, and (D1)*2 needs the sample before the chunk.
  for (const char* text : {"I1*2", "I1+5", "(I1)*2-1", "3*(A1)", "(C1)/4", "T1+(I1)",
                           "(I1)*(A1)", "(D1)*2"}) {
    char expression[128] = {};
    std::strncpy(expression, text, 127);
    ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 2,
                                  sweep, true, message));
    const std::vector<float> whole = Samples(2);
    std::fill(static_cast<float*>(Trace(2)->DataBuffer),
              static_cast<float*>(Trace(2)->DataBuffer) + 12, -99.f);
    // Windows of 4, 5 and 3 points, in rising order, cover all twelve.
    for (int32_t start : {0, 4, 9}) {
      ChunkContext c{this, sweep, start, start == 0 ? 4 : start == 4 ? 5 : 3};
      ASSERT_TRUE(Compute_TraceMath(expression, ChunkProc, 2, &c, start == 0, message))
          << text << ": " << message;
    }
    const std::vector<float> chunked = Samples(2);
    for (size_t i = 0; i < 12; ++i)
      EXPECT_NEAR(chunked[i], whole[i], 1e-4) << text << " point " << i;
  }
}

TEST_F(TraceMathTest, MeanAndZeroOffsetAreValueOperands) {
  std::vector<float> t(50);
  for (int i = 0; i < 50; ++i) t[size_t(i)] = float(i);
  t[3] = NAN;
  sweep = AddSweep({t, std::vector<float>(50, 0)});
  // The mean's start and length are given on the x axis, so this interval turns a length of 0.001
  // into 10 points, 0 to 9.
  Trace(1)->XInterval = 0.0001;
  Trace(1)->ZeroData = 2.5;
  char expression[128] = "M(1,0,0.001)+Z1";
  ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 2,
                                sweep, true, message))
      << message;
  EXPECT_NEAR(Samples(2)[0], (45.0 - 3.0) / 9.0 + 2.5, 1e-5);  // NaN at point 3 skipped
  // 10 ms at 0.1 ms are 100 points, beyond the trace's 50.
  std::strcpy(expression, "M(1,0,0.01)");
  EXPECT_FALSE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs, 2,
                                 sweep, true, message));
  EXPECT_STREQ(message, "Math. Error: illegal mean parameters.");
}

// Trace 6 starts as zeros, and I1*2 with data would write other numbers, so zeros afterwards show
// that nothing was written. Z6 is accepted although T6 as an operand is not: only the target's
// samples are barred, not its zero offset.
TEST_F(TraceMathTest, CheckWithoutSweepWritesNothingButFindsErrors) {
  for (const char* text : {"I1*2", "(T1+T2)*M(1,0,1)", "Z6", "B2-T3", "D1"}) {
    EXPECT_TRUE(Compute(text, 6, false)) << text << ": " << message;
    ExpectTarget({0, 0, 0, 0}, text);
  }
  // The ban on using the target as an operand needs no sweep, only the target number.
  EXPECT_FALSE(Compute("T3", 3, false));
  EXPECT_STREQ(message, "Math. Error: target trace cannot be used as operand.");
  EXPECT_FALSE(Compute("T1+(T2", 6, false));
  EXPECT_STREQ(message, "Math. Error: closing bracket is missing.");
}

TEST_F(TraceMathTest, EquationFormNeedsItsClosingQuote) {
  EXPECT_FALSE(Compute("\"X*2"));
  EXPECT_STREQ(message, "Math. Error: matching double quote (\") not found.");
  // The next quote after the opening one belongs to the name and stands behind the semicolon, so
  // it cannot close the equation.
  EXPECT_FALSE(Compute("\"X*2; NAME=\"a\""));
  EXPECT_STREQ(message, "Math. Error: matching double quote (\") not found before semicolon.");
  ASSERT_TRUE(Compute("\"X*2\"; NAME=\"a\"")) << message;
  // X runs 0, 1, 2, 3 over the four points.
  ExpectTarget({0, 2, 4, 6}, "equation");
}

TEST_F(TraceMathTest, ExpansionOverflowTouchesNoSample) {
  // Each "+T1*T2" grows by one inserted bracket pair.
  std::string text = "T1";
  while (text.size() < 120) text += "+T1*T2";
  text.resize(126);
  // The text has twenty products in 122 characters and fits the 128-byte buffer by itself. Twenty
  // bracket pairs would bring it to 162, so the overflow comes from the expansion and not from the
  // input.
  EXPECT_FALSE(Compute(text));
  EXPECT_STREQ(message, "Math. Error: string expansion overflow.");
  // The text begins with valid operations, so untouched zeros show that the error was found before
  // any result was stored.
  ExpectTarget({0, 0, 0, 0}, text);
}

TEST_F(TraceMathTest, DeepLevelsHoldTargetsLongerThanTheSampleLimit) {
  State_StimBase.MaxSamplePoints = 2;  // shorter than the four-point target
  const std::string text = "((T1+(T2*(T3-(T5)))))*2";
  ASSERT_TRUE(Compute(text)) << message;
  // First point from the inside out: 2-3 = -1, times 10 is -10, plus 1 is -9, times 2 is -18.
  ExpectTarget({2 * (1 + 10 * -1), 2 * (2 + 20 * 0), 2 * (3 + 30 * 1), 2 * (4 + 40 * 2)}, text);
  State_StimBase.MaxSamplePoints = 1000;
  // With its 120 brackets the text is 124 characters long and is not cut by the buffer.
  ASSERT_TRUE(Compute(std::string(60, '(') + "T1*2" + std::string(60, ')'))) << message;
  ExpectTarget({2, 4, 6, 8}, "60 levels");
  const std::string nested(100, '(');
  // At 102 characters this also fits, so it is refused for its depth. The missing closing brackets
  // are not what gets reported.
  EXPECT_FALSE(Compute(nested + "T1"));
  EXPECT_STREQ(message, "Math. Error: too many nested operations.");
}

// ---- options --------------------------------------------------------------------------------

TEST_F(TraceMathTest, NameYRangeAndTraceCountOptions) {
  TraceRecord* t = Trace(6);
  EXPECT_TRUE(GetName_TraceMath(t, "T1-T2; NAME=\"Sum\"", 127, message, 255));
  EXPECT_STREQ(t->Label, "Sum");
  // Option names are read in either case and need no expression before them. The label keeps 31
  // characters, so the name is cut after the 4.
  EXPECT_TRUE(GetName_TraceMath(t, "name=\"abcdefghijklmnopqrstuvwxyz0123456789\"", 127, message,
                                255));
  EXPECT_STREQ(t->Label, "abcdefghijklmnopqrstuvwxyz01234");
  const struct {
    const char* text;
    const char* tail;
  } names[] = {{"T1; NAME=Sum", " (no start quote)."},
               {"T1; NAME=\"Sum", " (no end quote)."},
               {"T1; NAME \"Sum\"", " (not followed by \"=\")."}};
  for (const auto& c : names) {
    EXPECT_FALSE(GetName_TraceMath(t, c.text, 127, message, 255)) << c.text;
    EXPECT_EQ(std::string(message), std::string("Math. Error: syntax error in NAME") + c.tail);
  }
  EXPECT_STREQ(t->Label, "abcdefghijklmnopqrstuvwxyz01234");  // unchanged by a wrong option

  t->YRange = 1.5;
  // A range of 0 is accepted as text but leaves the old range in place.
  EXPECT_TRUE(GetYRange_TraceMath(t, "T1; YRANGE=0", 127, message, 255));
  EXPECT_EQ(t->YRange, 1.5);
  EXPECT_TRUE(GetYRange_TraceMath(t, "T1; YRANGE=2, NAME=\"a\"", 127, message, 255)) << message;
  EXPECT_EQ(t->YRange, 2.0);
  // In an option a lower-case m means milli, so 5m is 0.005, while the same letter inside an
  // expression means mega.
  EXPECT_TRUE(GetYRange_TraceMath(t, "T1; YRANGE=5m", 127, message, 255)) << message;
  EXPECT_DOUBLE_EQ(t->YRange, 0.005);

  EXPECT_EQ(GetTraceID_TraceMath("TCOUNT=4", 127, message, 255), 4);  // at the first character
  EXPECT_EQ(GetTraceID_TraceMath(" tcount=4, NAME=\"a\"", 127, message, 255), 4);
  // Zero is returned both when the option is absent and when it is wrong; only the message tells
  // the two apart.
  EXPECT_EQ(GetTraceID_TraceMath("T1", 127, message, 255), 0);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(GetTraceID_TraceMath("T1; TCOUNT=4x", 127, message, 255), 0);
  EXPECT_STREQ(message,
               "Math. Error: illegal terminator (\"x\") of TCOUNT= (legal: comma or string end).");
  EXPECT_EQ(GetTraceID_TraceMath("T1; TCOUNT=", 127, message, 255), 0);
  EXPECT_STREQ(message, "Math. Error: syntax error in value of TCOUNT=.");
}

TEST_F(TraceMathTest, CopiedYRangeTraceKindAndParametricOptions) {
  Trace(3)->YRange = 0.25;
  TraceRecord* t = Trace(6);
  // The target's range becomes the source's range times the factor: 0.25 * 2 = 0.5.
  EXPECT_TRUE(CopyYRange_TraceMath(t, "T1; YRANGE(3,2)", 127, message, 255)) << message;
  EXPECT_EQ(t->YRange, 0.5);
  // The first five errors are found without a trace record. Count 33 is out of range by itself,
  // whereas 9 is a legal count and fails only when looked up in the sweep.
  const struct {
    TraceRecord* trace;
    const char* text;
    const char* message;
  } errors[] = {
      {nullptr, "YRANGE(3)", "Math. Error: comma missing."},
      {nullptr, "YRANGE(x,2)", "Math. Error: converting Y-range source failed."},
      {nullptr, "YRANGE(3,)", "Math. Error: converting Y-range factor failed."},
      {nullptr, "YRANGE(3,2", "Math. Error: \")\" missing."},
      {nullptr, "YRANGE(33,2)", "Math. Error: illegal trace count."},
      {t, "YRANGE(9,2)", "Math. Error: trace count points to no trace."},
  };
  for (const auto& c : errors) {
    EXPECT_FALSE(CopyYRange_TraceMath(c.trace, c.text, 127, message, 255)) << c.text;
    EXPECT_STREQ(message, c.message) << c.text;
  }
  EXPECT_EQ(t->YRange, 0.5);

  EXPECT_TRUE(GetTraceKind_TraceMath(t, "T1; TCKIND(2,5)", 127, message, 255));
  EXPECT_EQ(t->Kind, 2);
  EXPECT_EQ(t->Enumerator, 5);
  EXPECT_FALSE(GetTraceKind_TraceMath(t, "TCKIND(2;5)", 127, message, 255));
  EXPECT_STREQ(message, "Math. Error: comma missing.");

  // Set beforehand so that the change to 0 made by the XTRACE option can be seen.
  t->Ordinary = 1;
  EXPECT_TRUE(IsParametric_TraceMath(t, "T1; XTRACE=0, XSTART=t", 127, message, 255));
  EXPECT_EQ(t->XTrace, 0);
  EXPECT_EQ(t->Ordinary, 0);
  EXPECT_TRUE(t->OwnXAxis);
  EXPECT_TRUE(IsParametric_TraceMath(t, "T1; XTRACE=2, XSTART=F", 127, message, 255));
  EXPECT_EQ(t->XTrace, 2);
  EXPECT_FALSE(t->OwnXAxis);

  GetNoCont_TraceMath(t, "T1; nocont", 127);
  EXPECT_TRUE(t->NoCont);
  EXPECT_TRUE(GetFlush_TraceMath("T1; FLUSH", 127));
  EXPECT_FALSE(GetFlush_TraceMath("T1", 127));
  // The result is the reverse of the option's presence: lock-in is allowed unless the text forbids
  // it, so empty text gives true.
  EXPECT_FALSE(AllowLockIn_TraceMath(nullptr, "T1; nolockin", 127));
  EXPECT_TRUE(AllowLockIn_TraceMath(nullptr, "", 127));
}

// Builds a bare tree of root and one stimulation for the functions that look through channel
// instructions. The settings and state are copied whole before each test and put back afterwards,
// because the tests change these globals directly.
class TraceMathStimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    tree = Define_Tree("TraceMathTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    stimulation = static_cast<StimulationRecord*>(Create_Tree(tree, root));
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
  }
  // Each call adds a channel to the same stimulation, so a test builds up its channels step by
  // step between checks.
  StimChannelRecord* AddChannel(uint8_t dacMode, uint8_t adcMode, int32_t link,
                                const char* instruction) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, stimulation));
    c->DacMode = dacMode;
    c->AdcMode = adcMode;
    c->LinkChannel = link;
    std::strncpy(c->BuildInstruction, instruction, 127);
    return c;
  }
  SettingsRecord savedSettings{};
  StateRecord savedState{};
  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* stimulation = nullptr;
  char message[256] = {};
};

TEST_F(TraceMathStimTest, ModeSwitchNeedsOneChannelAndAWordOutput) {
  // Starting at -1 makes it visible that a call without any switch instruction still sets the
  // segment to 0.
  int32_t channel = -1, segment = -1;
  AddChannel(1, 1, 1, "");
  EXPECT_TRUE(SwitchMode_TraceMath(stimulation, channel, segment, message));
  EXPECT_EQ(segment, 0);
  AddChannel(1, 1, 2, "T1; CC-SWITCH=3");
  EXPECT_FALSE(SwitchMode_TraceMath(stimulation, channel, segment, message));
  EXPECT_STREQ(message, "Mode switch error: switch instruction requires \"Dig-out (word)\".");
  AddChannel(2, 0, 0, "");
  // Clears the text of the refused call, which would otherwise appear if the next check failed.
  message[0] = 0;
  EXPECT_TRUE(SwitchMode_TraceMath(stimulation, channel, segment, message)) << message;
  EXPECT_EQ(channel, 2);
  // CC-SWITCH=3 comes back negated, as -3.
  EXPECT_EQ(segment, -3);
  // A word output now exists, so this refusal is due only to the second switch instruction, which
  // is recognised in lower case too.
  AddChannel(1, 1, 3, "vc-switch=2");
  EXPECT_FALSE(SwitchMode_TraceMath(stimulation, channel, segment, message));
  EXPECT_STREQ(message, "Mode switch error: only one channel can have switch instruction.");
}

// Continuous running is refused only when the SLAVE instruction, batch kind 1 and an active batch
// come together; the first and last checks each take one of the batch conditions away.
TEST_F(TraceMathStimTest, SlaveChannelStopsContinuousOnlyWhileBatchRuns) {
  AddChannel(1, 1, 1, "T1; SLAVE");
  Settings_Setup.BatchCommKind = 1;
  State_StimBase.BatchActive = false;
  EXPECT_TRUE(AllowContinuous_TraceMath(stimulation));
  State_StimBase.BatchActive = true;
  EXPECT_FALSE(AllowContinuous_TraceMath(stimulation));
  Settings_Setup.BatchCommKind = 0;
  EXPECT_TRUE(AllowContinuous_TraceMath(stimulation));
}

}  // namespace
