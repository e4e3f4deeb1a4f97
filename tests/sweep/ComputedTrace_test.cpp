// Computed traces recorded on the simulated ITC-18 with its outputs looped straight to its
// inputs: every computed sample, read back from the file, must be its expression over the
// recorded samples read back with it, in a short sweep and in a long one that is acquired and
// computed chunk by chunk.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DataFileSetup.h"
#include "Pulsed.h"
#include "Stim.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"

namespace {

using Samples = std::vector<float>;
// A computed sample from the recorded traces T1 and T2 (and the trace buffer B1) at point i.
using ClosedForm = std::function<double(const Samples& t1, const Samples& t2, size_t i)>;
struct Expression {
  const char* text;
  ClosedForm value;
  // Relative; a derivative divides the samples' last-bit differences by the interval.
  double tolerance = 1e-5;
};

constexpr double kInterval = 1e-4;

class ComputedTraceTest : public qm::test::SweepSeriesTest,
                          public ::testing::WithParamInterface<int32_t> {
 protected:
  void TearDown() override {
    InitModule_TraceBuffer();
    SweepSeriesTest::TearDown();
  }
  // DA-0 -> AD-0 (T1) steps 0.01, 0.05, -0.02 V; DA-1 -> AD-1 (T2) 0.03 V, a ramp to 0.06 V,
  // 0.09 V; three segments of a third of `points` each.
  StimulationRecord* TwoInputs(int32_t points, double interval = kInterval) {
    const double third = points / 3 * interval;
    StimulationRecord* s = Sequence("Inputs", interval, {third, third, third}, {0.01, 0.05, -0.02});
    AddChannel(s, 1, 1);
    for (int k = 1; k <= 3; ++k) Segment(s, 2, k)->Voltage = 0.03 * k;
    Segment(s, 2, 2)->Class = SegmentClass::Ramp;
    return s;
  }
  void AddComputed(StimulationRecord* s, const char* text) {
    StimChannelRecord* c = AddChannel(s, 0, 0);
    c->DacMode = 0;
    c->AdcMode = 4;
    c->CompressionMode = 1;  // stored as 4-byte reals
    std::snprintf(c->BuildInstruction, sizeof c->BuildInstruction, "%s", text);
  }
  static void ExpectComputed(const std::vector<Samples>& traces, int32_t points,
                             const std::vector<Expression>& expressions) {
    ASSERT_EQ(traces.size(), 2 + expressions.size());
    ASSERT_EQ(traces[0].size(), size_t(points));
    ASSERT_EQ(traces[1].size(), size_t(points));
    for (size_t k = 0; k < expressions.size(); ++k) {
      const Samples& got = traces[2 + k];
      ASSERT_EQ(got.size(), size_t(points)) << expressions[k].text;
      for (size_t i = 0; i < got.size(); ++i) {
        const double want = expressions[k].value(traces[0], traces[1], i);
        const double bound = expressions[k].tolerance * std::max(1.0, std::fabs(want));
        const bool same = std::isnan(want) ? std::isnan(got[i]) : std::fabs(got[i] - want) <= bound;
        ASSERT_TRUE(same) << expressions[k].text << " point " << i << " of " << points << ": "
                          << got[i] << ", expected " << want;
      }
    }
  }
};

// A short sweep is computed at once; a sweep of a second or longer is acquired chunk by chunk,
// and a shift, a mean or a trace buffer must still see the whole trace there (no NaN at chunk
// edges, no mean over one chunk, no sweep ended early for want of points).
TEST_P(ComputedTraceTest, EverySampleIsItsExpressionOverTheRecordedOnes) {
  const int32_t points = GetParam();
  OpenBoard();
  OpenFile();
  StimulationRecord* s = TwoInputs(points);
  Settings_Setup.Value[2] = 7;
  const std::vector<Expression> expressions = {
      {"T1-T2*2", [](auto& a, auto& b, size_t i) { return a[i] - 2.0 * b[i]; }},
      {"(T1-T2)/(T1+T2)", [](auto& a, auto& b, size_t i) { return (a[i] - b[i]) / (a[i] + b[i]); }},
      {"V3*T2+1.5", [](auto&, auto& b, size_t i) { return 7.0 * b[i] + 1.5; }},
      {"3/T2", [](auto&, auto& b, size_t i) { return 3.0 / b[i]; }},
      {"S(1,-2)", [](auto& a, auto&, size_t i) { return i < 2 ? NAN : a[i - 2]; }},
      {"S(2,3)", [](auto&, auto& b, size_t i) { return i + 3 >= b.size() ? NAN : b[i + 3]; }},
      {"D1", [](auto& a, auto&, size_t i) { return i == 0 ? 0.0 : (double(a[i]) - a[i - 1]) / kInterval; }},
      {"I2", [](auto&, auto& b, size_t i) {
         double sum = 0;
         for (size_t j = 1; j <= i; ++j) sum += (double(b[j - 1]) + b[j]) * kInterval / 2;
         return sum;
       }},
      {"T1-M(2,0,0.001)", [](auto& a, auto& b, size_t i) {
         double sum = 0;
         for (size_t j = 0; j < 10; ++j) sum += b[j];
         return a[i] - sum / 10;
       }},
  };
  for (const Expression& e : expressions) AddComputed(s, e.text);
  ExpectComputed(RecordAndReopen(s), points, expressions);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
}

TEST_P(ComputedTraceTest, ATraceBufferIsReadWhole) {
  const int32_t points = GetParam();
  OpenBoard();
  OpenFile();
  qm::SetupTraceBuffers();
  qm::SelectTraceBufferTarget(0, true);
  const std::string values = dir.file("buffer") + ".txt";
  std::FILE* f = std::fopen(values.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int32_t i = 0; i < points; ++i) std::fprintf(f, "%g\n", 0.001 * (i % 100));
  std::fclose(f);
  ASSERT_TRUE(qm::ImportTextFile(0, values.c_str()));
  qm::RefreshTraceBuffer(0);
  StimulationRecord* s = TwoInputs(points);
  const std::vector<Expression> expressions = {
      {"T1-B1", [](auto& a, auto&, size_t i) { return a[i] - float(0.001 * double(i % 100)); }},
  };
  AddComputed(s, expressions[0].text);
  ExpectComputed(RecordAndReopen(s), points, expressions);
}

INSTANTIATE_TEST_SUITE_P(ShortAndChunked, ComputedTraceTest, ::testing::Values(300, 12000));

// One recording of the random test with a fixture of its own per round.
class ComputedTraceRandomCase : public ComputedTraceTest {
 public:
  void TestBody() override {}
  // T2 and every computed trace compressed by `factor` (the computed traces then read T2 only,
  // point for point); with leaks, T1 and T2 are stored corrected (the leaks not stored), as the
  // computed traces read them.
  void Run(int32_t points, double interval, int32_t factor, int32_t leaks,
           const std::vector<Expression>& expressions) {
    SetUp();
    OpenBoard();
    OpenFile();
    StimulationRecord* s = TwoInputs(points, interval);
    Channel(s, 2)->CompressionFactor = factor;
    s->NumberLeaks = leaks;
    s->LeakDelay = 0;
    for (int32_t k = 1; k <= 2 && leaks > 0; ++k) {
      StimChannelRecord* c = Channel(s, k);
      c->LeakOn = true;
      c->LeakStoreMode = 3;
      c->LeakSize = -0.25;
      c->LeakHold = 0;
    }
    for (const Expression& e : expressions) {
      AddComputed(s, e.text);
      Channel(s, Entries_Tree(s))->CompressionFactor = factor;
    }
    const std::vector<Samples> traces = RecordAndReopen(s);
    EXPECT_TRUE(qm::ConsoleAlertLines().empty()) << qm::console_record::Text();
    if (factor == 1) {
      ExpectComputed(traces, points, expressions);
    } else {
      ASSERT_EQ(traces.size(), 2 + expressions.size());
      ASSERT_EQ(traces[1].size(), size_t(points / factor));
      for (size_t k = 0; k < expressions.size(); ++k) {
        const Samples& got = traces[2 + k];
        ASSERT_EQ(got.size(), traces[1].size()) << expressions[k].text;
        for (size_t i = 0; i < got.size(); ++i) {
          const double want = expressions[k].value(traces[1], traces[1], i);
          const double bound = expressions[k].tolerance * std::max(1.0, std::fabs(want));
          const bool same = std::isnan(want) ? std::isnan(got[i]) : std::fabs(got[i] - want) <= bound;
          ASSERT_TRUE(same) << expressions[k].text << " point " << i << ": " << got[i]
                            << ", expected " << want;
        }
      }
    }
    TearDown();
  }
};

// A sweep long enough to be computed chunk by chunk whose first chunk holds fewer samples than
// the compression factor: the compressed computed traces get no point from it, and their
// integral and derivative must still start at their first point (not from the value before
// their buffer).
TEST(ComputedTraceRandomTest, CompressedIntegralAndDerivativeStartAtTheirFirstPoint) {
  constexpr double interval = 2e-4;
  constexpr int32_t points = 7848;
  constexpr double dx = 3 * interval;
  ComputedTraceRandomCase test;
  test.Run(points, interval, 3, 0,
           {{"D2", [](auto&, auto& b, size_t i) {
              return i == 0 ? 0.0 : (double(b[i]) - b[i - 1]) / dx;
            }, 1e-4},
            {"I2", [](auto&, auto& b, size_t i) {
              double sum = 0;
              for (size_t j = 1; j <= i; ++j) sum += (double(b[j - 1]) + b[j]) * dx / 2;
              return sum;
            }}});
}

// Random means over random ranges, integrals (whole, positive and negative half), derivatives
// and shifts of the recorded traces, in short sweeps and in sweeps long enough to be computed
// chunk by chunk, with compressed operands and with leak correction: each computed sample,
// read back from the file, against a sum over the recorded samples read back with it. A
// failing case prints its seed, its length and its expressions.
TEST(ComputedTraceRandomTest, MeansIntegralsDerivativesAndShiftsOverRandomRanges) {
  constexpr uint32_t kSeed = 20261214;
  std::mt19937 random(kSeed);
  for (int round = 0; round < 12; ++round) {
    ComputedTraceRandomCase test;
    const double interval = std::array{2e-5, 5e-5, 1e-4, 2e-4}[random() % 4];
    int32_t points = round % 2 == 0 ? 150 + int32_t(random() % 600)
                                    : int32_t((1.05 + (random() % 60) / 100.0) / interval);
    points -= points % 3;  // three equal segments
    const int32_t factor = round % 3 == 2 ? 2 + int32_t(random() % 3) : 1;
    const double dx = interval * factor;
    const int32_t leaks = round % 4 == 3 ? 1 + int32_t(random() % 2) : 0;
    std::vector<Expression> expressions;
    std::vector<std::string> texts;
    for (int k = 0; k < 4; ++k) {
      const int kind = int(random() % 5);
      const int n = factor > 1 ? 2 : 1 + int(random() % 2);
      const int32_t count = points / factor;
      char text[96];
      if (kind == 0) {
        const int32_t first = int32_t(random() % uint32_t(count - 1));
        const int32_t length = 1 + int32_t(random() % uint32_t(count - first));
        std::snprintf(text, sizeof text, "T%d-M(%d,%.7f,%.7f)", factor > 1 ? 2 : 3 - n, n,
                      first * dx, length * dx);
        texts.push_back(text);
        expressions.push_back({nullptr, [n, first, length](auto& a, auto& b, size_t i) {
                                 const Samples& m = n == 1 ? a : b;
                                 double sum = 0;
                                 for (int32_t j = first; j < first + length; ++j) sum += m[size_t(j)];
                                 return double((n == 1 ? b : a)[i]) - sum / length;
                               }});
      } else if (kind == 1 || kind == 2) {
        const char letter = "ACI"[random() % 3];
        std::snprintf(text, sizeof text, "%c%d", letter, n);
        texts.push_back(text);
        // The running sum is built once, at the first point asked for.
        auto sums = std::make_shared<std::vector<double>>();
        expressions.push_back({nullptr, [n, letter, dx, sums](auto& a, auto& b, size_t i) {
                                 const Samples& m = n == 1 ? a : b;
                                 if (sums->size() != m.size()) {
                                   sums->assign(m.size(), 0.0);
                                   for (size_t j = 1; j < m.size(); ++j) {
                                     const double inc = (double(m[j - 1]) + m[j]) * dx / 2;
                                     double add = 0;
                                     if (letter == 'I' || (letter == 'A' && inc > 0)) add = inc;
                                     if (letter == 'C' && inc < 0) add = -inc;
                                     (*sums)[j] = (*sums)[j - 1] + add;
                                   }
                                 }
                                 return (*sums)[i];
                               }});
      } else if (kind == 4) {
        std::snprintf(text, sizeof text, "D%d", n);
        texts.push_back(text);
        expressions.push_back({nullptr, [n, dx](auto& a, auto& b, size_t i) {
                                 const Samples& m = n == 1 ? a : b;
                                 return i == 0 ? 0.0 : (double(m[i]) - m[i - 1]) / dx;
                               }, 1e-4});
      } else {
        const int32_t shift = int32_t(random() % 41) - 20;
        std::snprintf(text, sizeof text, "S(%d,%d)", n, shift);
        texts.push_back(text);
        expressions.push_back({nullptr, [n, shift](auto& a, auto& b, size_t i) {
                                 const Samples& m = n == 1 ? a : b;
                                 const int64_t j = int64_t(i) + shift;
                                 return j < 0 || j >= int64_t(m.size()) ? double(NAN)
                                                                        : double(m[size_t(j)]);
                               }});
      }
    }
    std::string listing;
    for (size_t k = 0; k < texts.size(); ++k) {
      expressions[k].text = texts[k].c_str();
      listing += " " + texts[k];
    }
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round) + ", " +
                 std::to_string(points) + " points of " + std::to_string(interval) + " s, T2 compressed " + std::to_string(factor) +
                 ", leaks " + std::to_string(leaks) + ":" + listing);
    test.Run(points, interval, factor, leaks, expressions);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
