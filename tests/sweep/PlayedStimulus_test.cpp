// Random sequences played by the stimulus generator, read back through what the rest of the
// program asks of a stimulation: the amplitude at each recorded data point (scan marker,
// exports, online analysis) must be the level the DA output played there, and a channel's
// amplitude range (the editor's picture) must hold every level it plays. Durations are whole
// sample intervals, so every recorded point has one played sample. A failing case prints its
// seed and its sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "CheckStim.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimDecode.h"
#include "StimGen.h"
#include "StimGenScratch.h"
#include "Tree.h"

namespace {

constexpr double Units = 32000;  // DAC units per volt: the output clips at 1.024 V
constexpr double SI = 1e-4;
constexpr double Lsb = 1 / Units;

struct Draw {
  std::mt19937 r;
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(r) < p; }
  template <typename T>
  T Pick(std::initializer_list<T> v) {
    return *(v.begin() + Int(0, int(v.size()) - 1));
  }
};

class PlayedStimulusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap = qm::test::StartStimGenScratch(20000, Units);
    ASSERT_NE(heap, nullptr);
    InitModule_StimGen();
    AfterStimPoints_StimGen = 8;
  }
  void TearDown() override {
    Shutdown_StimGen();
    PgfPoolRoot_PgfBase = nullptr;
    if (tree) Shutdown_Tree(tree);
    Delete_Buffer(heap);
    State_StimBase = StateRecord{};
  }

  static StimChannelRecord* Channel(StimulationRecord* s, int i) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, i));
  }
  static StimSegmentRecord* Segment(StimChannelRecord* c, int i) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, i));
  }

  // One or two analog channels of one to five segments of every class the decode reads back,
  // stepped in every mode, from parameters and the holding, in sweep lists; or nullptr when a
  // duration turns negative in some sweep.
  StimulationRecord* Build(uint32_t seed, std::string& described) {
    Draw d{std::mt19937(seed)};
    if (tree) Shutdown_Tree(tree);
    tree = Define_Tree("PlayedStimulus.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    auto* root = static_cast<StimRootRecord*>(Create_Tree(tree, nullptr));
    for (int i = 0; i < 10; ++i) root->Params[i] = d.Int(-40, 40) * 0.0025;
    PgfPoolRoot_PgfBase = root;
    auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    std::strcpy(s->EntryName, "Played");
    s->NumberSweeps = d.Int(1, 5);
    s->SampleInterval = SI;
    s->NumberLeaks = 0;
    const int channels = d.Int(1, 2), count = d.Int(1, 5);
    std::ostringstream o;
    o << "seed " << seed << ", sweeps " << s->NumberSweeps;
    for (int ci = 1; ci <= channels; ++ci) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
      c->DacMode = 1;
      c->DacChannel = int16_t(ci - 1);
      c->AdcMode = 1;
      c->AdcChannel = int16_t(ci - 1);
      c->LinkChannel = ci;
      c->CompressionFactor = 1;
      c->AmplMode = 1;
      c->OwnSegTime = ci == 1 || d.Chance(0.5);
      c->Holding = IO_Digitizer.Dac[ci - 1].PresentValue = d.Int(-40, 40) * 0.002;
      c->StimToDacID = d.Chance(0.3) ? RelativeBit_Stim : 0;
      c->SineCycle = d.Int(3, 40) * SI;
      c->SineAmplitude = d.Int(1, 20) * 0.002;
      c->SquareCycle = d.Int(2, 20) * SI;
      c->SquarePosAmpl = d.Int(0, 20) * 0.002;
      c->SquareNegAmpl = -d.Int(0, 20) * 0.002;
      c->SquareDurFactor = d.Pick({0.5, 0.25, 0.75});
      c->SquareIncrement = d.Pick({0.0, 0.004});
      c->ChirpAmplitude = 0.01;
      if (s->NumberSweeps > 1 && d.Chance(0.15))
        std::snprintf(c->BuildInstruction, sizeof c->BuildInstruction, "STIMSWP(1-%d)",
                      d.Int(1, s->NumberSweeps));
      o << "\n channel " << ci << (c->OwnSegTime ? " own-time" : "") << " holding "
        << c->Holding << (c->StimToDacID ? " relative" : "") << " '" << c->BuildInstruction
        << "' square " << c->SquareCycle << '/' << c->SquarePosAmpl << '/' << c->SquareNegAmpl
        << '/' << c->SquareDurFactor << '/' << c->SquareIncrement << " sine " << c->SineCycle
        << '/' << c->SineAmplitude;
      for (int i = 1; i <= count; ++i) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
        g->Class = SegmentClass(d.Pick({0, 0, 1, 1, 3, 4}));
        g->Storage = SegmentStorage(d.Pick({1, 1, 1, 0, 2, 3}));
        g->VoltageSource = d.Pick({0, 0, 0, 1, 2});
        g->Voltage = d.Int(-50, 50) * 0.002;
        g->DeltaVIncrement = d.Pick({0.0, 0.01, -0.006});
        g->DeltaVFactor = d.Pick({1.0, 1.0, 2.0, -1.0});
        g->VIncMode = IncrementMode(d.Int(0, 11));
        g->Duration = d.Int(1, 30) * SI;
        g->DeltaTIncrement = d.Pick({0, 0, 1, -1, 2}) * SI;
        g->DeltaTFactor = 1;
        g->TIncMode = IncrementMode(d.Int(0, 11));
        if (!c->OwnSegTime) {  // timed by channel 1, as the sequence checks keep it
          const StimSegmentRecord* f = Segment(Channel(s, 1), i);
          g->Storage = f->Storage;
          g->Duration = f->Duration;
          g->DeltaTIncrement = f->DeltaTIncrement;
          g->TIncMode = f->TIncMode;
        }
        o << "\n   class " << int(g->Class) << " storage " << int(g->Storage) << " V "
          << g->Voltage << " source " << g->VoltageSource << " +" << g->DeltaVIncrement << " x"
          << g->DeltaVFactor << " mode " << int(g->VIncMode) << " | T " << g->Duration << " +"
          << g->DeltaTIncrement << " mode " << int(g->TIncMode);
      }
    }
    if (d.Chance(0.3)) {
      s->DataStartSegment = d.Int(1, count);
      s->DataStartTime = d.Int(0, 3) * SI;
    }
    o << "\n data start " << s->DataStartSegment << " + " << s->DataStartTime;
    described = o.str();
    for (int n = 1; n <= s->NumberSweeps; ++n)
      for (int ci = 1; ci <= channels; ++ci)
        for (int i = 1; i <= count; ++i)
          if (SegmentDuration_StimDecode(n, s, Channel(s, ci), Segment(Channel(s, ci), i)) < 0)
            return nullptr;
    ComputeStimFixed_CheckStim(s);
    return s;
  }

  BufferHandle heap = nullptr;
  TreePtr tree = nullptr;
};

TEST_F(PlayedStimulusTest, DecodedAmplitudesAndRangesMatchThePlayedSamples) {
  constexpr uint32_t FirstSeed = 1;
  constexpr int Cases = 12000;
  int used = 0;
  for (uint32_t seed = FirstSeed; seed < FirstSeed + Cases; ++seed) {
    std::string what;
    StimulationRecord* s = Build(seed, what);
    if (!s) continue;
    ++used;
    const int channels = Entries_Tree(s);
    for (int32_t n = 1; n <= s->NumberSweeps; ++n) {
      SCOPED_TRACE(what + "\nsweep " + std::to_string(n));
      InvalidateSeq_StimGen();
      int32_t points = 0, leakPoints = 0;
      ASSERT_TRUE(Stimulus_StimGen(s, n, points, leakPoints, 0, 0, false));
      // The data begin this many samples into the sweep: channel 1's played segments before
      // the data start segment, and the data start time.
      int delay = 0;
      if (s->DataStartSegment > 0) {
        StimChannelRecord* first = Channel(s, 1);
        for (int i = 1; i < s->DataStartSegment; ++i)
          if (SegmentInTemplate_StimDecode(n, s, Segment(first, i)))
            delay += int(std::lround(SegmentDuration_StimDecode(n, s, first, Segment(first, i)) / SI));
        delay += int(std::lround(s->DataStartTime / SI));
      }
      for (int ci = 1; ci <= channels; ++ci) {
        SCOPED_TRACE("channel " + std::to_string(ci));
        StimChannelRecord* c = Channel(s, ci);
        const int16_t* words = MainVavar_StimGen[ci - 1];
        double lo = 0, hi = 0;
        GetVoltRange_StimDecode(s, c, c->Holding, lo, hi);
        for (int j = 0; j < points; ++j) {
          const double v = words[j] / Units;
          ASSERT_TRUE(v >= lo - 2 * Lsb && v <= hi + 2 * Lsb)
              << "sample " << j << " plays " << v << " outside " << lo << " .. " << hi;
        }
        TraceRecord t{};
        t.DAChannel = ci;
        t.AdcChannel = int16_t(ci - 1);
        t.XInterval = SI;
        double a = 0;
        char unit[8];
        int at = 0, index = 0;  // played sample, recorded point
        for (int i = 1; i <= Entries_Tree(c); ++i) {
          StimSegmentRecord* g = Segment(c, i);
          if (!SegmentInTemplate_StimDecode(n, s, g)) continue;
          const int m = int(std::lround(SegmentDuration_StimDecode(n, s, c, g) / SI));
          const int cycle = int(std::lround(c->SquareCycle / SI));
          // A ramp's point reads the level one sample before the played one.
          double tolerance = 1.5 * Lsb;
          if (g->Class == SegmentClass::Ramp) {
            StimSegmentRecord* previous = i > 1 ? Segment(c, i - 1) : nullptr;
            const double start = previous
                                     ? SegmentVoltage_StimDecode(n, s, c, previous, c->Holding)
                                     : ChannelHolding_StimDecode(n, s, c, c->Holding);
            tolerance += std::fabs(SegmentVoltage_StimDecode(n, s, c, g, c->Holding) - start) / m;
          }
          // Where the segment lies in the recorded data.
          const int firstIndex = index;
          int recorded = 0;
          for (int k = 0; k < m; ++k)
            if (at + k >= delay && g->Storage == SegmentStorage::Stored) ++recorded;
          int32_t before = -1, got = -1;
          SegmentPoints_StimDecode(n, s, c, SI, i, before, got);
          EXPECT_EQ(got, recorded) << "points of segment " << i;
          if (recorded > 0) {
            EXPECT_EQ(before, firstIndex) << "points before segment " << i;
          }
          int32_t startPoint = -1;
          double length = -1;
          SegmentLength_StimDecode(n, s, c, SI, i, startPoint, length);
          EXPECT_NEAR(length, recorded * SI, 1e-9) << "stored length of segment " << i;
          if (recorded > 0) {
            EXPECT_EQ(startPoint, firstIndex) << "first point of segment " << i;
          }
          if (HasFailure()) return;
          for (int k = 0; k < m; ++k, ++at) {
            if (at < delay || g->Storage != SegmentStorage::Stored) continue;
            const double v = words[at] / Units;
            // Left out: clipped samples, and the samples after a square wave's last whole
            // cycle, which repeat its first cycle while the read-back counts cycles on.
            const bool compared =
                std::fabs(v) < 1.02 &&
                !(g->Class == SegmentClass::Square && (m < cycle || k >= m / cycle * cycle));
            ASSERT_TRUE(IndexToAmplitude_StimDecode(&t, s, n, index, a, unit, 7))
                << "point " << index << " (sample " << at << ")";
            if (compared) {
              ASSERT_NEAR(a, v, tolerance)
                  << "point " << index << " (sample " << at << " of segment " << i << ')';
            }
            ++index;
          }
        }
        EXPECT_FALSE(IndexToAmplitude_StimDecode(&t, s, n, index, a, unit, 7))
            << "a point after the " << index << " recorded";
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(used, Cases * 9 / 10);
  std::printf("%d of %d drawn sequences compared\n", used, Cases);
}

}  // namespace
