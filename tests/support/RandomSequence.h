#pragma once
// Randomly built, valid stimulus sequences from a seed: segment classes, storage, voltage and
// duration increments in every mode, relative channels, leak pulses with their holding, size,
// alternation and store mode, averaging, the data start, compression, trigger modes and sample
// intervals from 10 us to 0.5 s, on up to four DA channels looped one to one to their AD inputs
// of the simulated ITC-18. The recording tests build the same case into the stimulus pool and
// record it in the ways they compare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CheckStim.h"
#include "IOControls.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimGen.h"
#include "SweepSeriesFixture.h"
#include "Tree.h"

namespace qm::test {

constexpr double kUnitsPerVolt = 3200;  // DAC and ADC units of the ITC-18 per volt

// ---- The case ----------------------------------------------------------------------------------

struct SegPlan {
  SegmentClass cls = SegmentClass::Constant;
  SegmentStorage storage = SegmentStorage::Stored;
  double v = 0, dv = 0, fv = 1;
  IncrementMode vmode = IncrementMode::Increase;
  int samples = 10;  // the duration in sample intervals
  int dsamples = 0;  // the duration increment in sample intervals
  double ft = 1;
  IncrementMode tmode = IncrementMode::Increase;
  bool fromHolding = false;  // the voltage is the holding
};

struct ChanPlan {
  bool own = false;  // own segment timing; otherwise the first channel's durations
  std::vector<SegPlan> segs;
  double holding = 0;
  bool relative = false;
  int cf = 1, cmode = 0, cskip = 0;
  bool leakOn = false;
  uint8_t leakStore = 0;
  double leakSize = 0.25, leakHold = -0.05;
  uint8_t leakHoldMode = 0;
  bool leakAlt = false, altLeakAvg = false;
  int zeroSegment = 0;
  double sineCycle = 0, sineAmpl = 0;                       // sine segments
  double squareCycle = 0, squarePos = 0, squareNeg = 0, squareFactor = 0.5, squareInc = 0;
};

struct CasePlan {
  uint32_t seed = 0;
  double si = 1e-4;
  int sweeps = 1;
  double sweepInterval = 0;
  int leaks = 0;
  double leakDelay = 0;
  int average = 1;
  uint8_t trigger = 0;
  int dataStartSeg = 0, dataStartSamples = 0;
  std::vector<ChanPlan> chans;
};

inline const char* ClassName(SegmentClass c) {
  static const char* n[] = {"const", "ramp", "cont", "sine", "square", "chirp"};
  return n[int(c)];
}

inline std::string Describe(const CasePlan& c) {
  std::ostringstream o;
  o << "seed " << c.seed << ": SI " << c.si << " s, " << c.sweeps << " sweeps every "
    << c.sweepInterval << " s, average " << c.average << ", trigger " << int(c.trigger)
    << ", leaks " << c.leaks << " delay " << c.leakDelay << ", data start segment "
    << c.dataStartSeg << " +" << c.dataStartSamples << " samples\n";
  for (size_t k = 0; k < c.chans.size(); ++k) {
    const ChanPlan& h = c.chans[k];
    o << "  channel " << k + 1 << ": DA-" << k << "/AD-" << k << (h.own ? " own timing" : "")
      << " holding " << h.holding << (h.relative ? " relative" : "") << " compression " << h.cf
      << " mode " << h.cmode << " skip " << h.cskip << " zero segment " << h.zeroSegment;
    if (h.leakOn)
      o << " leak store " << int(h.leakStore) << " size " << h.leakSize << " hold "
        << h.leakHold << " mode " << int(h.leakHoldMode) << (h.leakAlt ? " alt" : "")
        << (h.altLeakAvg ? " altavg" : "");
    if (h.sineCycle > 0) o << " sine " << h.sineCycle << "/" << h.sineAmpl;
    if (h.squareCycle > 0)
      o << " square " << h.squareCycle << " " << h.squarePos << "/" << h.squareNeg << " x"
        << h.squareFactor << " inc " << h.squareInc;
    o << "\n";
    for (const SegPlan& g : h.segs)
      o << "    " << ClassName(g.cls) << " store " << int(g.storage) << " V "
        << (g.fromHolding ? std::string("holding") : std::to_string(g.v)) << " dV " << g.dv
        << " xV " << g.fv << " mode " << int(g.vmode) << " | " << g.samples << " smp dT "
        << g.dsamples << " xT " << g.ft << " mode " << int(g.tmode) << "\n";
  }
  return o.str();
}

// Builds a valid case from the seed alone.
inline CasePlan MakeCase(uint32_t seed) {
  std::mt19937 r(seed);
  auto pick = [&](int n) { return int(r() % uint32_t(n)); };
  auto chance = [&](int percent) { return pick(100) < percent; };
  auto volts = [&](double range) {
    return std::round((pick(2001) - 1000) / 1000.0 * range * 1e4) / 1e4;
  };
  CasePlan c;
  c.seed = seed;
  static const double intervals[] = {1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3,
                                     2e-3, 5e-3, 0.01, 0.05, 0.1, 0.2,  0.5};
  c.si = intervals[pick(14)];
  const bool slow = c.si >= 0.05;
  c.sweeps = 1 + pick(slow ? 2 : 5);
  c.sweepInterval = chance(30) ? (slow ? 0 : 0.01 * (1 + pick(5))) : 0;
  c.average = chance(25) ? 2 + pick(2) : 1;
  c.trigger = uint8_t(chance(30) ? 1 + pick(3) : 0);
  const int channels = 1 + pick(4);
  // Several inputs share the board's sample clock: below 50 us the set-up would lengthen the
  // interval to one the board can sample every input at.
  if (channels > 1 && c.si < 5e-5) c.si = 5e-5;
  const int maxSamples = slow ? 4 : 40;
  static const IncrementMode modes[] = {
      IncrementMode::Increase,     IncrementMode::Decrease,
      IncrementMode::InterleavedIncrease, IncrementMode::InterleavedDecrease,
      IncrementMode::Alternate,    IncrementMode::LogIncrease,
      IncrementMode::LogDecrease,  IncrementMode::LogInterleavedIncrease,
      IncrementMode::LogInterleavedDecrease, IncrementMode::LogAlternate,
      IncrementMode::Toggle,       IncrementMode::LogToggle};
  static const double vfactors[] = {1, 1, 1, 2, 0.5, -1};
  auto segment = [&]() {
    SegPlan g;
    const int k = pick(10);
    g.cls = k < 5 ? SegmentClass::Constant : k < 8 ? SegmentClass::Ramp
            : k < 9 ? SegmentClass::Sine : SegmentClass::Square;
    const int st = pick(10);
    g.storage = st < 6 ? SegmentStorage::Stored : st < 8 ? SegmentStorage::NotStored
                : st < 9 ? SegmentStorage::FirstSweep : SegmentStorage::LastSweep;
    g.v = volts(0.1);
    g.fromHolding = chance(8);
    if (chance(50)) {
      g.dv = volts(0.02);
      g.fv = vfactors[pick(6)];
      g.vmode = modes[pick(12)];
    }
    g.samples = 1 + pick(maxSamples);
    if (chance(30)) {
      g.dsamples = pick(maxSamples / 2 + 1);
      g.ft = chance(20) ? 2 : 1;
      g.tmode = modes[pick(12)];
    }
    return g;
  };
  const int segs1 = 1 + pick(6);
  c.leaks = chance(35) ? 1 + pick(4) : 0;
  c.leakDelay = c.leaks ? (chance(50) ? -1 : 1) * c.si * pick(20) : 0;
  for (int k = 0; k < channels; ++k) {
    ChanPlan h;
    h.own = k > 0 && chance(40);
    const int n = k == 0 || h.own ? (h.own ? 1 + pick(6) : segs1) : segs1;
    for (int i = 0; i < n; ++i) {
      SegPlan g = segment();
      if (k > 0 && !h.own) {  // the first channel's timing
        const SegPlan& f = c.chans[0].segs[size_t(i)];
        g.storage = f.storage;
        g.samples = f.samples;
        g.dsamples = f.dsamples;
        g.ft = f.ft;
        g.tmode = f.tmode;
      }
      h.segs.push_back(g);
    }
    h.holding = chance(50) ? volts(0.08) : 0;
    h.relative = chance(25);
    if (chance(35)) {
      h.cf = 2 + pick(4);
      h.cmode = chance(50) ? 2 : 0;  // mean of each group, or its first sample
      h.cskip = h.cmode == 2 && chance(50) ? pick(h.cf) : 0;
    }
    if (c.leaks > 0 && chance(70)) {
      h.leakOn = true;
      h.leakStore = uint8_t(1 + pick(3));
      static const double sizes[] = {0.25, -0.25, 0.5, 1, -1, 0.2};
      h.leakSize = sizes[pick(6)];
      h.leakHold = volts(0.1);
      h.leakHoldMode = uint8_t(pick(3));
      h.leakAlt = chance(40);
      h.altLeakAvg = h.leakAlt && chance(50);
    }
    for (int i = 0; i < n; ++i) {
      if (h.segs[size_t(i)].cls == SegmentClass::Sine && h.sineCycle == 0) {
        h.sineCycle = c.si * (4 + pick(12));
        h.sineAmpl = volts(0.05);
      }
      if (h.segs[size_t(i)].cls == SegmentClass::Square && h.squareCycle == 0) {
        h.squareCycle = c.si * (2 + pick(10));
        h.squarePos = volts(0.05);
        h.squareNeg = volts(0.05);
        h.squareFactor = chance(50) ? 0.5 : 0.25;
        h.squareInc = chance(50) ? volts(0.01) : 0;
      }
    }
    // The zero segment is a stored segment played in every sweep.
    std::vector<int> zeros;
    for (int i = 0; i < n; ++i)
      if (h.segs[size_t(i)].storage == SegmentStorage::Stored) zeros.push_back(i + 1);
    // (A leak-corrected channel needs one.)
    if (!zeros.empty() && (h.leakOn || chance(40)))
      h.zeroSegment = zeros[size_t(pick(int(zeros.size())))];
    c.chans.push_back(h);
  }
  // Leak pulses without a channel that corrects with them: the editor takes them away.
  bool anyLeak = false;
  for (const ChanPlan& h : c.chans) anyLeak = anyLeak || h.leakOn;
  if (!anyLeak) {
    c.leaks = 0;
    c.leakDelay = 0;
  }
  // The data start lies in a segment played in every sweep: one played only in the first or
  // the last sweep moves the start of the leak traces apart from the main traces' (known, left
  // as it is).
  if (chance(30)) {
    c.dataStartSeg = 1 + pick(segs1);
    const SegmentStorage st = c.chans[0].segs[size_t(c.dataStartSeg - 1)].storage;
    if (st == SegmentStorage::FirstSweep || st == SegmentStorage::LastSweep)
      for (ChanPlan& h : c.chans)  // the first channel and those on its timing
        if (&h == &c.chans[0] || !h.own)
          h.segs[size_t(c.dataStartSeg - 1)].storage = SegmentStorage::NotStored;
    c.dataStartSamples = pick(c.chans[0].segs[size_t(c.dataStartSeg - 1)].samples);
  }
  return c;
}

// The running average keeps at most 4 traces with their leaks (more are refused with a
// message when the series is set up).
inline bool AveragesFit(const CasePlan& c) {
  if (c.average <= 1) return true;
  int traces = 0;
  for (const ChanPlan& h : c.chans)
    traces += 1 + (h.leakOn ? 1 + (h.leakStore == 2 ? c.leaks : 0) : 0);
  return traces <= 4;
}

// The sweep road on the looped-back ITC-18 with a data file open, and the checks set as the
// program sets them, for recording random sequences.
class RandomSequenceTest : public SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    Settings_Setup.SubtractLeak = true;
    // Every DA output drives the stimulus input of an amplifier: the checks keep the stimulus
    // scale of the channels.
    stimDac = IsStimDac_CheckStim;
    IsStimDac_CheckStim = [](int32_t) { return true; };
    maxVolts = MaxDacVolt_CheckStim;
    MaxDacVolt_CheckStim = [](int32_t, bool) { return 10.0; };  // the board's range
    State_StimBase.MaxOutVolts = 10.24;
    nearest = NearestInterval_CheckStim;
    NearestInterval_CheckStim = NearestSampleInterval_StimGen;  // as the program installs it
    OpenBoard();
    OpenFile();
  }

  void TearDown() override {
    IsStimDac_CheckStim = stimDac;
    MaxDacVolt_CheckStim = maxVolts;
    NearestInterval_CheckStim = nearest;
    SweepSeriesTest::TearDown();
  }
  DacQueryProc stimDac = nullptr;
  MaxDacVoltProc maxVolts = nullptr;
  NearestIntervalProc nearest = nullptr;

  StimulationRecord* Build(const CasePlan& c) {
    StimulationRecord* s = Sequence("Random", c.si, {0.001});
    s->NumberSweeps = c.sweeps;
    s->SweepInterval = c.sweepInterval;
    s->NumberLeaks = c.leaks;
    s->LeakDelay = c.leakDelay;
    s->TriggerMode = c.trigger;
    s->DataStartSegment = c.dataStartSeg;
    s->DataStartTime = c.dataStartSamples * c.si;
    for (size_t k = 1; k < c.chans.size(); ++k) AddChannel(s, int16_t(k), int16_t(k));
    for (size_t k = 0; k < c.chans.size(); ++k) {
      const ChanPlan& h = c.chans[k];
      StimChannelRecord* ch = Channel(s, int32_t(k + 1));
      while (Entries_Tree(ch) < int32_t(h.segs.size())) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(pool, ch));
        *g = *Segment(s, int32_t(k + 1), 1);
      }
      while (Entries_Tree(ch) > int32_t(h.segs.size())) {
        void* extra = Get_Tree(ch, Entries_Tree(ch));
        Delete_Tree(pool, extra);
      }
      ch->OwnSegTime = h.own;
      ch->DacChannel = int16_t(k);
      ch->AdcChannel = int16_t(k);
      ch->LinkChannel = int32_t(k + 1);
      ch->Holding = h.holding;
      IO_Digitizer.Dac[k].Value = h.holding;
      if (h.relative) ch->StimToDacID |= RelativeBit_Stim;
      else ch->StimToDacID &= uint16_t(~RelativeBit_Stim);
      ch->CompressionFactor = h.cf;
      ch->CompressionMode = uint16_t(h.cmode);
      ch->CompressionSkip = h.cskip;
      ch->CompressionOffset = 0;
      ch->LeakOn = h.leakOn;
      ch->LeakStoreMode = h.leakOn ? h.leakStore : 0;
      ch->LeakSize = h.leakSize;
      ch->LeakHold = h.leakHold;
      ch->LeakHoldMode = h.leakHoldMode;
      ch->LeakAlternate = h.leakAlt;
      ch->AltLeakAverage = h.altLeakAvg;
      ch->ZeroSegment = h.zeroSegment;
      int32_t firstStored = 1;  // the analysis segments must be stored ones
      while (firstStored < int32_t(h.segs.size()) &&
             h.segs[size_t(firstStored - 1)].storage != SegmentStorage::Stored)
        ++firstStored;
      ch->RelXSegment = ch->RelYSegment = firstStored;
      ch->SineMode = 0;
      ch->SineCycle = h.sineCycle;
      ch->SineAmplitude = h.sineAmpl;
      ch->SineAmplSource = 0;
      ch->SquareMode = 0;
      ch->SquareCycle = h.squareCycle;
      ch->SquarePosAmpl = h.squarePos;
      ch->SquareNegAmpl = h.squareNeg;
      ch->SquarePosSource = ch->SquareNegSource = 0;
      ch->SquareDurFactor = h.squareFactor;
      ch->SquareIncrement = h.squareInc;
      for (size_t i = 0; i < h.segs.size(); ++i) {
        const SegPlan& x = h.segs[i];
        StimSegmentRecord* g = Segment(s, int32_t(k + 1), int32_t(i + 1));
        g->Class = x.cls;
        g->Storage = x.storage;
        g->Voltage = x.v;
        g->VoltageSource = x.fromHolding ? 1 : 0;
        g->DeltaVIncrement = x.dv;
        g->DeltaVFactor = x.fv;
        g->VIncMode = x.vmode;
        g->Duration = x.samples * c.si;
        g->DurationSource = 0;
        g->DeltaTIncrement = x.dsamples * c.si;
        g->DeltaTFactor = x.ft;
        g->TIncMode = x.tmode;
      }
    }
    Refresh(s);
    return s;
  }

};

}  // namespace qm::test
