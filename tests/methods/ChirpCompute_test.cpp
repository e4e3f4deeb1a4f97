// The chirp spectra of a sweep, online, on responses built from the chirp itself: a response
// that is the stimulus scaled has its conductance at every frequency, a general linear response
// is checked against a transform computed here independently, and compression, averaging and
// the errors are checked against what they are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChirpRig.h"
#include "Display.h"
#include "StimRun.h"
#include "SweepExtensions.h"
#include "TraceBuffer.h"

namespace {

constexpr int32_t kN = 1024;

class ChirpComputeTest : public qm::test::ChirpRig {
 protected:
  using Response = std::function<std::vector<float>(int32_t segment)>;

  void SetUp() override {
    ChirpRig::SetUp();
    chirp = Template(kN);
  }

  // The sweep's segments (chirps of kN points, constants of 512) and their frequencies as the
  // sequence check sets them.
  void Layout(const std::vector<SegmentClass>& kinds) {
    std::vector<Seg> list;
    for (SegmentClass k : kinds) list.push_back({k, k == SegmentClass::Chirp ? kN : 512});
    Segments(list);
    ASSERT_TRUE(CheckChannel_Chirp(s, Channel(1), false));
  }

  // The parent's samples: `baseline` in constant segments, the response in chirp segment k
  // (1-based among the chirps).
  std::vector<float> Record(const Response& response, float baseline = 0) {
    std::vector<float> out;
    int32_t chirps = 0;
    for (int32_t k = 1; k <= Entries_Tree(Channel(1)); ++k) {
      const int32_t n = int32_t(std::lround(Segment(1, k)->Duration / kDt));
      if (Segment(1, k)->Class == SegmentClass::Chirp) {
        const std::vector<float> r = response(++chirps);
        out.insert(out.end(), r.begin(), r.end());
      } else {
        out.insert(out.end(), size_t(n), baseline);
      }
    }
    return out;
  }
  // The stimulus times g: a pure conductance g (in S, the stimulus in V, the response in A).
  Response Scaled(double g) {
    return [this, g](int32_t) {
      std::vector<float> r(chirp.size());
      for (size_t j = 0; j < r.size(); ++j) r[j] = float(g * kAmplitude * chirp[j]);
      return r;
    };
  }

  // Every result kind of the parent, `points` points each.
  void AddResults(int32_t points = 2 * kN) {
    for (int16_t kind = 21; kind <= 28; ++kind) results[kind] = AddResult(kind, points);
  }
  // A trace with the reference element's response that is no parent itself (no DA source).
  TraceRecord* AddReference(const Response& response, int32_t count) {
    TraceRecord* t = AddTrace(Record(response), count);
    t->DAChannel = 0;
    return t;
  }
  bool Run() { return ComputeSweep_Chirp(series, sweep, s, false); }
  std::vector<float> Result(int16_t kind) {
    const TraceRecord* t = results.at(kind);
    return std::vector<float>(Samples(t), Samples(t) + t->DataPoints);
  }

  std::vector<float> chirp;
  std::map<int16_t, TraceRecord*> results;
};

::testing::AssertionResult Near(double got, double want, double relative) {
  if (std::fabs(got - want) <= relative * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " is not within " << relative << " of " << want;
}

// The spectrum of the N values as the analysis sees them: moved one sample later (the interface
// reports no latency), the last value of the period in front; by a plain discrete transform in
// double precision.
std::vector<std::complex<double>> Spectrum(const std::vector<float>& v) {
  const size_t n = v.size();
  std::vector<double> moved(n, 0.0);
  for (size_t j = 0; j < n; ++j) moved[j] = v[(j + n - 1) % n];
  std::vector<std::complex<double>> out(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < n; ++j) sum += moved[j] * std::polar(1.0, -2 * M_PI * double(j * k % n) / n);
    out[k] = sum;
  }
  return out;
}

TEST_F(ChirpComputeTest, TheSpectrumHasOnePointPerBinUpToOneBelowTheEndFrequency) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(1e-9)), 1);
  AddResults();
  ASSERT_TRUE(Run());
  for (int16_t kind = 22; kind <= 28; ++kind) {
    const TraceRecord* t = results[kind];
    EXPECT_EQ(t->DataPoints, 255) << kind;
    EXPECT_DOUBLE_EQ(t->XStart, 97.65625);
    EXPECT_DOUBLE_EQ(t->XInterval, 97.65625);
    EXPECT_STREQ(t->XUnit, "Hz");
    EXPECT_TRUE(t->OwnXAxis);
    EXPECT_EQ(t->AverageCount, 1);
    EXPECT_EQ(t->DAChannel, 1);
    EXPECT_EQ(t->AdcChannel, 1);
  }
  EXPECT_DOUBLE_EQ(results[23]->XStart + 254 * results[23]->XInterval, 24902.34375);
  EXPECT_EQ(results[23]->YRange, 1);
  EXPECT_EQ(results[22]->YRange, 180);
  // The average keeps the parent's time axis and all of one segment.
  const TraceRecord* avg = results[21];
  EXPECT_EQ(avg->DataPoints, kN);
  EXPECT_EQ(avg->XInterval, kDt);
  EXPECT_FALSE(avg->OwnXAxis);
  EXPECT_STREQ(avg->XUnit, "s");
  EXPECT_EQ(BufferState_Chirp().AnalysisCapacity, kN);
}

// A log-compressed spectrum has its points evenly on the log(Hz) axis from the first bin to the
// last, as many as runs of bins up to the powers of the factor make, and each holds the value at
// the frequency it shows: a conductance g as the interface takes it has the closed form
// g a / sin(a) at the phase -a, a = pi f dt, at every frequency (the test below has it at the
// bins). The first point is the first bin as it is.
TEST_F(ChirpComputeTest, ALogarithmicScaleSpreadsItsPointsEvenlyFromTheFirstBinToTheLast) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(2e-9)), 1);
  AddResults();
  ASSERT_TRUE(Run());
  const std::vector<float> plain = Result(23);
  ASSERT_EQ(plain.size(), 255u);
  ChirpSettings_Chirp.LogCompression = true;
  for (const auto& [factor, points] : {std::pair{2.0, 9}, std::pair{1.4, 18}, std::pair{1.1, 60}}) {
    SCOPED_TRACE(factor);
    ChirpSettings_Chirp.LogCompFactor = factor;
    ASSERT_TRUE(Run());
    for (int16_t kind = 22; kind <= 28; ++kind) {
      const TraceRecord* t = results[kind];
      EXPECT_STREQ(t->XUnit, "log(Hz)");
      EXPECT_DOUBLE_EQ(t->XStart, std::log10(97.65625));
      EXPECT_DOUBLE_EQ(t->XInterval, std::log10(255.0) / (points - 1));
      EXPECT_EQ(t->DataPoints, points);
    }
    const std::vector<float> admit = Result(23), phase = Result(22), impZ = Result(28);
    EXPECT_EQ(admit[0], plain[0]);
    const TraceRecord* t = results[23];
    for (size_t j = 0; j < admit.size(); ++j) {
      const double f = std::pow(10.0, t->XStart + t->XInterval * double(j));
      const double a = M_PI * f * kDt;
      EXPECT_TRUE(Near(admit[j], 2e-9 * a / std::sin(a), 1e-4)) << f << " Hz";
      EXPECT_NEAR(phase[j], -a * 180 / M_PI, 0.01) << f << " Hz";
      EXPECT_TRUE(Near(impZ[j], std::sin(a) / (2e-9 * a), 1e-4)) << f << " Hz";
    }
  }
}

TEST_F(ChirpComputeTest, AResponseLikeTheReferencesHasAdmittance1AndPhase0) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(3e-9)), 1);
  AddReference(Scaled(3e-9), 2);
  AddResults();
  ChirpSettings_Chirp.CorrectionMode = 2;
  ASSERT_TRUE(Run());
  for (size_t i = 0; i < 255; ++i) {
    EXPECT_NEAR(Result(23)[i], 1, 1e-5) << i;
    EXPECT_NEAR(Result(22)[i], 0, 1e-3) << i;
  }
}

TEST_F(ChirpComputeTest, AConductanceAgainstAUnitReferenceGivesItsYAndZAtEveryFrequency) {
  struct Case {
    double g;             // the parent's conductance over the reference's
    bool current;         // current clamp: the gain is an impedance
    double resistance;    // the reference element's given resistance; 0 none
  };
  const Case cases[] = {{2.5, false, 0}, {-2.5, false, 0}, {4, true, 0}, {2.5, false, 1e6}};
  for (const Case& k : cases) {
    Layout({SegmentClass::Chirp});
    while (Entries_Tree(sweep) > 0) {
      void* t = Get_Tree(sweep, Entries_Tree(sweep));
      Delete_Tree(data, t);
    }
    AddTrace(Record(Scaled(k.g)), 1);
    AddReference(Scaled(1), 2);
    AddResults();
    Channel(1)->AmplMode = k.current ? 2 : 1;
    ChirpSettings_Chirp.CorrectionMode = 2;
    ChirpSettings_Chirp.RefElementCorrection = k.resistance > 0;
    ChirpSettings_Chirp.RefElementUseRes = true;
    ChirpSettings_Chirp.RefElementResistor = k.resistance;
    ASSERT_TRUE(Run());
    const double gain = std::fabs(k.g) / (k.resistance > 0 ? k.resistance : 1);
    // A negative conductance turns the phase by 180 degrees and keeps its quadrant.
    const double re = k.g < 0 ? -gain : gain;
    for (size_t i = 0; i < 255; i += 17) {
      EXPECT_TRUE(Near(std::fabs(Result(22)[i]), k.g < 0 ? 180 : 0, 1e-5) ||
                  std::fabs(Result(22)[i]) < 1e-3)
          << Result(22)[i];
      if (!k.current) {
        EXPECT_TRUE(Near(Result(23)[i], gain, 1e-5)) << i;
        EXPECT_TRUE(Near(Result(24)[i], re, 1e-5)) << i;
        EXPECT_NEAR(Result(25)[i], 0, 1e-4 * gain);
        EXPECT_TRUE(Near(Result(26)[i], 1 / re, 1e-5)) << i;
        EXPECT_NEAR(Result(27)[i], 0, 1e-4 / gain);
        EXPECT_TRUE(Near(Result(28)[i], 1 / gain, 1e-5)) << i;
      } else {
        EXPECT_TRUE(Near(Result(28)[i], gain, 1e-5)) << i;
        EXPECT_TRUE(Near(Result(26)[i], re, 1e-5)) << i;
        EXPECT_TRUE(Near(Result(24)[i], 1 / re, 1e-5)) << i;
        EXPECT_TRUE(Near(Result(23)[i], 1 / gain, 1e-5)) << i;
      }
    }
  }
}

TEST_F(ChirpComputeTest, AGeneralResponseFollowsTheRatioOfItsSpectrumToTheReferences) {
  Layout({SegmentClass::Constant, SegmentClass::Chirp, SegmentClass::Chirp});
  // A periodic response: the chirp through a short filter, with a conductance of 2 nS.
  std::vector<float> response(chirp.size());
  const double taps[4] = {0.5, 0.3, -0.15, 0.05};
  for (size_t j = 0; j < chirp.size(); ++j) {
    double v = 0;
    for (size_t m = 0; m < 4; ++m) v += taps[m] * chirp[(j + kN - m) % kN];
    response[j] = float(2e-9 * kAmplitude * v);
  }
  std::vector<float> reference(chirp.size());
  for (size_t j = 0; j < chirp.size(); ++j) reference[j] = float(kAmplitude * chirp[j]);
  AddTrace(Record([&](int32_t) { return response; }, 7e-12f), 1);
  AddReference([&](int32_t) { return reference; }, 2);
  AddResults();
  ChirpSettings_Chirp.CorrectionMode = 2;
  ASSERT_TRUE(Run());
  const auto y = Spectrum(response);
  const auto x = Spectrum(reference);
  for (size_t i = 0; i < 255; ++i) {
    const std::complex<double> h = y[i + 1] / x[i + 1];
    EXPECT_TRUE(Near(Result(23)[i], std::abs(h), 2e-4)) << i;
    EXPECT_NEAR(Result(22)[i], std::arg(h) * 180 / M_PI, 0.02) << i;
    EXPECT_TRUE(Near(Result(24)[i], h.real(), 1e-3)) << i;
    EXPECT_NEAR(Result(25)[i], h.imag(), 1e-3 * std::abs(h)) << i;
    EXPECT_NEAR(Result(26)[i], (1.0 / h).real(), 1e-3 / std::abs(h)) << i;
    // The "-Imag(Z)" trace.
    EXPECT_NEAR(Result(27)[i], -(1.0 / h).imag(), 1e-3 / std::abs(h)) << i;
    EXPECT_TRUE(Near(Result(28)[i], 1 / std::abs(h), 2e-4)) << i;
  }
  // Two segments averaged.
  EXPECT_EQ(results[21]->AverageCount, 2);
  EXPECT_EQ(results[23]->AverageCount, 1);
}

TEST_F(ChirpComputeTest, SkippedChirpsAreLeftOutOfTheAverage) {
  Layout({SegmentClass::Constant, SegmentClass::Chirp, SegmentClass::Chirp, SegmentClass::Chirp});
  Channel(1)->ChirpSkip = 1;
  TraceRecord* parent = AddTrace(Record([this](int32_t k) {
                                   std::vector<float> r(chirp.size());
                                   for (size_t j = 0; j < r.size(); ++j)
                                     r[j] = k == 1 ? 1.0f : float(k * 1e-11 * chirp[j] + 1e-12 * j);
                                   return r;
                                 }),
                                 1);
  parent->AverageCount = 3;
  AddResults();
  ASSERT_TRUE(Run());
  const std::vector<float> avg = Result(21);
  ASSERT_EQ(avg.size(), size_t(kN));
  for (size_t j = 0; j < avg.size(); ++j) {
    const double want = (2e-11 * chirp[j] + 1e-12 * j + 3e-11 * chirp[j] + 1e-12 * j) / 2;
    ASSERT_NEAR(avg[j], want, 1e-6 * std::fabs(want) + 1e-20) << j;
  }
  EXPECT_EQ(results[21]->AverageCount, 6);
  EXPECT_EQ(results[22]->AverageCount, 3);
}

TEST_F(ChirpComputeTest, OnlineTheZeroOffsetThatIsNotYetSubtractedIsTakenOff) {
  Layout({SegmentClass::Chirp});
  TraceRecord* parent = AddTrace(Record(Scaled(1e-9)), 1);
  parent->ZeroData = 5e-12;
  AddResults();
  ASSERT_TRUE(Run());
  const std::vector<float> plain = Result(21);
  Settings_Setup.SubtractZero = true;
  ASSERT_TRUE(Run());
  const std::vector<float> shifted = Result(21);
  for (size_t j = 0; j < plain.size(); ++j) ASSERT_NEAR(shifted[j], plain[j] - 5e-12, 1e-18);
}

TEST_F(ChirpComputeTest, ACurrentStimulusInNanoampereIsTakenInAmpere) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(1e-9)), 1);
  AddResults();
  Channel(1)->ChirpAmplitude = 2;
  Channel(1)->AmplMode = 1;
  ASSERT_TRUE(Run());
  const std::vector<float> admittance = Result(23);
  Channel(1)->AmplMode = 2;
  ASSERT_TRUE(Run());
  const std::vector<float> impedance = Result(28);
  for (size_t i = 0; i < 255; ++i) {
    EXPECT_TRUE(Near(impedance[i], admittance[i] * 1e9 / 1.000000000000001, 1e-6)) << i;
    EXPECT_TRUE(Near(Result(23)[i], 1 / impedance[i], 1e-5)) << i;
  }
}

TEST_F(ChirpComputeTest, ResultsFillTheAcquiredBufferOnlyUpToItsSize) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(1e-9)), 1);
  TraceRecord* small = AddResult(23, 100);
  TraceRecord* avg = AddResult(21, 10);
  ASSERT_TRUE(Run());
  EXPECT_EQ(small->DataPoints, 100);
  EXPECT_EQ(small->LoadedPoints, 100);
  EXPECT_EQ(avg->DataPoints, 10);
  // Without a reference the gain is the interface's measurement of the 1 nS.
  EXPECT_NEAR(Samples(small)[50], 1e-9, 1e-11);
}

// The response is the played chirp (its onset smoothed) times a conductance, so the recording's
// own spectral ratio is that conductance at every bin. Without a reference the results are it
// as the interface takes it: the held output's attenuation a / sin(a) undone, and the half
// sample it lags less the sample the average is moved (a = pi bin / N).
TEST_F(ChirpComputeTest, AConductanceWithoutAReferenceHasItsValueAtEveryBinAsTheInterfaceTakesIt) {
  struct Case {
    int32_t points;
    double minPoints;
  };
  const Case cases[] = {{1024, 4}, {128, 2}, {4096, 8}};
  const double g = 2e-9;
  for (const Case& k : cases) {
    while (Entries_Tree(sweep) > 0) {
      void* t = Get_Tree(sweep, Entries_Tree(sweep));
      Delete_Tree(data, t);
    }
    Segments({{SegmentClass::Chirp, k.points}});
    Channel(1)->ChirpMinPoints = k.minPoints;
    ASSERT_TRUE(CheckChannel_Chirp(s, Channel(1), false));
    chirp = Template(k.points);
    AddTrace(Record(Scaled(g)), 1);
    AddResults(k.points);
    ASSERT_TRUE(Run());
    const std::vector<float> gain = Result(23), phase = Result(22);
    const int32_t count = k.points / int32_t(k.minPoints) - 1;
    ASSERT_EQ(gain.size(), size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      const double a = M_PI * (i + 1) / k.points;
      EXPECT_TRUE(Near(gain[size_t(i)], g * a / std::sin(a), 1e-4)) << k.points << " bin " << i + 1;
      EXPECT_NEAR(phase[size_t(i)], -a * 180 / M_PI, 0.01) << k.points << " bin " << i + 1;
    }
  }
}

TEST_F(ChirpComputeTest, AMissingOrWrongCorrectionTraceEndsTheComputation) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(1e-9)), 1);
  AddResult(23, 300);
  ChirpSettings_Chirp.CorrectionMode = 3;
  EXPECT_FALSE(Run());
  EXPECT_EQ(LastAlertLine(), "Chirp: correction trace 3 not found.");

  // A trace buffer holding something else than a chirp average.
  std::vector<float> held(100, 1.0f);
  float* block = held.data();
  TraceBufferDescriptor& b = Current_TraceBuffer[1];
  const TraceBufferDescriptor saved = b;
  b.Points = 100;
  b.Samples = &block;
  b.Trace = TraceRecord{};
  b.Trace.DataBuffer = block;
  b.Trace.LoadedPoints = b.Trace.DataPoints = 100;
  ChirpSettings_Chirp.CorrectionMode = 34;
  ChirpSettings_Chirp.InputSource = 1;
  EXPECT_FALSE(Run());
  EXPECT_EQ(LastAlertLine(), "Chirp: correction trace buffer 2 is not a chirp average.");
  // A chirp average there is taken.
  b.Trace.DataKind = 1u << 2;
  b.Trace.SourceNumber = 21;
  EXPECT_TRUE(Run());
  b = saved;
}

TEST_F(ChirpComputeTest, SweepsWithoutAnythingToComputeAreLeftAlone) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"spectroscopy off", [] { Settings_Setup.SpectroscopyOn = false; }},
      {"no spectroscopy chirp in the sequence", [this] { s->Flag175 = false; }},
      {"channel not marked by the check", [this] { Channel(1)->UseForSpectroscopy = false; }},
      {"digital DA channel", [this] { Channel(1)->DacMode = 2; }},
      {"no points per cycle", [this] { Channel(1)->ChirpMinPoints = 0.4; }},
      {"no amplitude", [this] { Channel(1)->ChirpAmplitude = 0; }},
      {"segment not a power of two", [this] { Segment(1, 1)->Duration = 1000 * kDt; }},
  };
  for (const Case& k : cases) {
    ChirpSettings_Chirp = {};
    InitModules_Chirp();
    Settings_Setup.SpectroscopyOn = true;
    s->Flag175 = true;
    Channel(1)->UseForSpectroscopy = true;
    Channel(1)->DacMode = 1;
    Channel(1)->ChirpAmplitude = kAmplitude;
    Layout({SegmentClass::Chirp});
    while (Entries_Tree(sweep) > 0) {
      void* t = Get_Tree(sweep, Entries_Tree(sweep));
      Delete_Tree(data, t);
    }
    AddTrace(Record(Scaled(1e-9)), 1);
    TraceRecord* t = AddResult(23, 300);
    t->DataPoints = 300;
    k.change();
    EXPECT_TRUE(Run()) << k.what;
    EXPECT_EQ(t->DataPoints, 300) << k.what;
    EXPECT_EQ(Samples(t)[0], 0.0f) << k.what;
  }
}

TEST_F(ChirpComputeTest, TheChirpsHalfOfTheSweepRoadComputesTheAcquiredSweep) {
  Layout({SegmentClass::Chirp});
  AddTrace(Record(Scaled(1e-9)), 1);
  AddResults();
  AcquisitionDescriptor& a = AqDescr_StimRun;
  a = {};
  a.Series = series;
  a.Stimulation = s;
  qm::SweepRoad().ComputeLockInAndChirp(sweep, false, true);
  EXPECT_EQ(results[23]->DataPoints, 255);
  EXPECT_TRUE(qm::SweepExtensions.computeChirpSweep == ComputeSweep_Chirp);
  a = {};
}

}  // namespace
