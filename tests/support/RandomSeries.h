#pragma once
// Random but valid ordinary series built from a seed, and a model of what the simulated boards
// store for them with their outputs looped straight to their inputs: segment classes, storage,
// voltage and duration increments in every mode, relative channels, leak pulses before and after
// with their holding, size, alternation and store mode, averaging, the data start, compression
// and trigger modes. The fixture records a case through the sweep road, closes and opens the
// file again and compares every stored point and the tree with the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOControls.h"
#include "Pulsed.h"
#include "SimItcDevices.h"
#include "Stim.h"
#include "StimGen.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace qm::test::rs {

constexpr double kUnitsPerVolt = 3200;  // DAC and ADC units of the simulated boards per volt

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
  // The DA output and AD input of each channel; none: channel k plays DA-k and records AD-k.
  // The simulated boards loop DA-n to AD-n and AD-(n+4).
  std::vector<int> dac, adc;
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

// A sweep interval given is made long enough for all of a sweep's pulses (a gap-free stream
// holds them within it, which its set-up checks), in whole hundredths of a second.
inline void FitSweepIntervalToPulses(CasePlan& k) {
  if (k.sweepInterval <= 0) return;
  int64_t longest = 0;
  for (const auto& h : k.chans) {
    int64_t n = 0;
    for (const SegPlan& g : h.segs)
      n += g.samples + int64_t(g.dsamples) * (g.ft > 1 ? 16 : 1) * k.sweeps;
    longest = std::max(longest, n);
  }
  const double need = (double(longest) * (k.leaks + 1) * k.average + 10) * k.si +
                      std::fabs(k.leakDelay) * k.average;
  k.sweepInterval = std::max(k.sweepInterval, std::ceil(need / 0.01) * 0.01);
}

inline std::string Describe(const CasePlan& c) {
  std::ostringstream o;
  o << "seed " << c.seed << ": SI " << c.si << " s, " << c.sweeps << " sweeps every "
    << c.sweepInterval << " s, average " << c.average << ", trigger " << int(c.trigger)
    << ", leaks " << c.leaks << " delay " << c.leakDelay << ", data start segment "
    << c.dataStartSeg << " +" << c.dataStartSamples << " samples\n";
  for (size_t k = 0; k < c.chans.size(); ++k) {
    const ChanPlan& h = c.chans[k];
    o << "  channel " << k + 1 << ": DA-" << (k < c.dac.size() ? c.dac[k] : int(k)) << "/AD-"
      << (k < c.adc.size() ? c.adc[k] : int(k)) << (h.own ? " own timing" : "")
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

// ---- The model ---------------------------------------------------------------------------------

inline int Nearest(double x) { return int(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// The value of sweep n of a quantity with base b, increment c, factor x in the increment mode.
inline double Incremented(int n, int sweeps, double b, double c, double x, IncrementMode mode) {
  bool reversed = false;
  if (x < 0) {  // a negative factor swings between the first two sweeps' values
    if (c == 0) return n % 2 ? b : -b;
    x = -x;
    n = n % 2 ? 1 : 2;
    reversed = true;
  }
  int m = int(mode);
  bool logarithmic = false;
  if ((m >= 5 && m <= 9) || m == 11) {
    logarithmic = true;
    m = m == 11 ? 10 : m - 5;
  }
  const int N = sweeps;
  int d = n - 1;
  switch (m) {
    case 1: d = N - n; break;
    case 2: d = n == 1 ? 0 : n % 2 ? n - 2 : n < N ? n : N - 1; break;
    case 3: d = n == 1 ? N - 1 : n % 2 ? N - n + 1 : n < N ? N - n - 1 : 0; break;
    case 4: d = n % 2 ? (n - 1) / 2 : N - n / 2; break;
    case 10: d = n / 2; break;
    default: break;
  }
  double f = 0;
  if (d != 0) {
    if (x == 1) f = c * d;
    else if (logarithmic) f = c * std::exp((d - 1) * std::log(x));
    else f = c * d + b * (std::exp(d * std::log(x)) - 1);
  }
  return (m == 10 && n % 2 == 1) || reversed ? b - f : b + f;
}

// The DAC word of a level, as the input reads it back.
inline double Word(double v) {
  double w = std::nearbyint(v * kUnitsPerVolt);
  w = std::clamp(w, -32768.0, 32767.0);
  return w / kUnitsPerVolt;
}

struct Span {
  int start = 0, count = 0;
  bool stored = false;
};

struct Played {
  std::vector<double> samples;  // the levels played, segment after segment
  std::vector<Span> spans;      // per segment; count 0 when it plays nothing
};

inline bool PlayedIn(int n, int sweeps, SegmentStorage s) {
  if (s == SegmentStorage::FirstSweep) return n == 1;
  if (s == SegmentStorage::LastSweep) return n == sweeps;
  return true;
}

inline int SegmentSamples(const CasePlan& c, const SegPlan& g, int n) {
  const double d = Incremented(n, c.sweeps, g.samples * c.si, g.dsamples * c.si, g.ft, g.tmode);
  return std::max(0, Nearest(d / c.si));
}

inline double SegmentLevel(const CasePlan& c, const ChanPlan& h, const SegPlan& g, int n) {
  if (g.fromHolding) return h.holding;
  const double base = h.relative ? g.v + h.holding : g.v;
  return Incremented(n, c.sweeps, base, g.dv, g.fv, g.vmode);
}

inline Played Play(const CasePlan& c, const ChanPlan& h, int n) {
  Played p;
  double level = h.holding;
  for (const SegPlan& g : h.segs) {
    const double a = SegmentLevel(c, h, g, n);
    const double from = level;
    level = a;  // a ramp starts from the level of the segment before, played or not
    Span span;
    span.start = int(p.samples.size());
    span.stored = g.storage == SegmentStorage::Stored;
    const int m = PlayedIn(n, c.sweeps, g.storage) ? SegmentSamples(c, g, n) : 0;
    span.count = m;
    p.spans.push_back(span);
    if (m <= 0) continue;
    switch (g.cls) {
      case SegmentClass::Ramp:
        for (int j = 0; j < m; ++j)
          p.samples.push_back(j == m - 1 ? a : from + (j + 1) * (a - from) / m);
        break;
      case SegmentClass::Sine: {
        const int cycle = Nearest(h.sineCycle / c.si);
        for (int j = 0; j < m; ++j)
          p.samples.push_back(a + h.sineAmpl * std::sin((j % cycle) * 6.283185307179585 / cycle));
        break;
      }
      case SegmentClass::Square: {
        const int cycle = Nearest(h.squareCycle / c.si);
        const int span2 = std::min(cycle, m);
        const int up = Nearest(span2 * h.squareFactor);
        const double sign = Incremented(n, c.sweeps, 0, 1, g.fv, g.vmode) >= 0 ? 1 : -1;
        const int full = m / span2;
        for (int j = 0; j < m; ++j) {
          const int k = j / span2;  // the cycle; the rest after the last full one is unshifted
          const int q = j % span2;
          const double shift = k < full ? k * sign * h.squareInc : 0;
          p.samples.push_back(a + sign * (q < up ? h.squarePos : h.squareNeg) + shift);
        }
        break;
      }
      default: p.samples.insert(p.samples.end(), size_t(m), a); break;
    }
  }
  return p;
}

// Points of the trace from the raw stored samples, all of the sweep's in one run with the
// conditioning samples cut out (a group may span a conditioning segment): one per group of `cf`
// samples, its first or the mean of all but the skipped ones.
inline std::vector<double> Compress(const std::vector<double>& raw, const ChanPlan& h) {
  std::vector<double> out;
  for (size_t g = 0; (g + 1) * size_t(h.cf) <= raw.size(); ++g) {
    if (h.cf == 1 || h.cmode != 2) {
      out.push_back(raw[g * size_t(h.cf) + size_t(h.cskip)]);
    } else {
      double sum = 0;
      for (int i = h.cskip; i < h.cf; ++i) sum += raw[g * size_t(h.cf) + size_t(i)];
      out.push_back(sum / (h.cf - h.cskip));
    }
  }
  return out;
}

struct ExpectedTrace {
  int channel = 0;     // 0-based
  int leak = -1;       // -1 main, 0 averaged leak, k leak k
  int points = 0;      // stored points
  std::vector<double> values;  // the first points (those the stored segments fill)
  double zero = NAN;   // expected zero offset, NaN when not checked
  double tolerance = 1.01 / kUnitsPerVolt;
};

// The expected traces of sweep n.
inline std::vector<ExpectedTrace> Expect(const CasePlan& c, int n) {
  std::vector<ExpectedTrace> out;
  // The data start: in the first channel's played sweep.
  int delay = 0;
  if (c.dataStartSeg > 0) {
    const Played first = Play(c, c.chans[0], n);
    delay = first.spans[size_t(c.dataStartSeg - 1)].start + c.dataStartSamples;
  }
  for (size_t k = 0; k < c.chans.size(); ++k) {
    const ChanPlan& h = c.chans[k];
    const Played p = Play(c, h, n);
    std::vector<double> raw;           // stored samples from the data start on, as read back
    std::vector<double> levels;        // the same, as designed
    std::vector<double> storedAll;     // every stored sample of the sweep (the leak stimulus)
    for (const Span& s : p.spans) {
      if (!s.stored) continue;
      for (int j = s.start; j < s.start + s.count; ++j) {
        storedAll.push_back(p.samples[size_t(j)]);
        if (j >= delay) {
          raw.push_back(Word(p.samples[size_t(j)]));
          levels.push_back(p.samples[size_t(j)]);
        }
      }
    }
    const int points = Nearest(double(raw.size()) / h.cf);
    // The zero offset: the mean of the second half of the zero segment in the played samples.
    auto zeroOf = [&](const std::vector<double>& stream, const std::vector<Span>& spans) {
      if (h.zeroSegment <= 0) return 0.0;
      const Span& s = spans[size_t(h.zeroSegment - 1)];
      int from = s.start + s.count / 2, length = s.count / 2;
      if (h.zeroSegment == c.dataStartSeg && c.dataStartSamples > 0) {
        from = s.start + c.dataStartSamples;
        length = s.count - c.dataStartSamples;
      }
      if (length <= 0) return 0.0;
      double sum = 0;
      for (int j = from; j < from + length; ++j) sum += stream[size_t(j)];
      return sum / length;
    };
    std::vector<double> readMain(p.samples.size());
    for (size_t j = 0; j < readMain.size(); ++j) readMain[j] = Word(p.samples[j]);

    ExpectedTrace main;
    main.channel = int(k);
    main.points = points;
    main.values = Compress(raw, h);
    main.zero = h.zeroSegment > 0 ? zeroOf(readMain, p.spans) : NAN;
    const bool leaksOn = h.leakOn && c.leaks > 0;
    if (!leaksOn) {
      out.push_back(main);
      continue;
    }
    // Leak pulses play the stored segments scaled about the leak holding.
    const double lh = h.leakHoldMode == 1 ? h.holding + h.leakHold : h.leakHold;
    std::vector<Span> leakSpans;  // the stored segments in the leak stimulus
    {
      int at = 0;
      for (const Span& s : p.spans) {
        Span t;
        t.start = at;
        t.count = s.stored ? s.count : 0;
        t.stored = s.stored;
        at += t.count;
        leakSpans.push_back(t);
      }
    }
    const int first = int(storedAll.size() - levels.size());
    std::vector<double> avgSum(main.values.size(), 0.0);
    std::vector<std::vector<double>> single(size_t(c.leaks));
    double zeroSum = 0;
    std::vector<double> singleZero(size_t(c.leaks), 0);
    for (int rep = 0; rep < c.average; ++rep) {
      for (int l = 1; l <= c.leaks; ++l) {
        bool inverted = h.leakAlt && l % 2 == 0;
        // Alternating over the averaged sweeps too: the pattern turns over in the odd ones
        // (1st, 3rd, ...).
        if (h.altLeakAvg && rep % 2 == 0) inverted = !inverted;
        std::vector<double> stream(storedAll.size());
        for (size_t j = 0; j < stream.size(); ++j) {
          const double v = lh + h.leakSize * (storedAll[j] - h.holding);
          stream[j] = inverted ? -Word(2 * lh - v) : Word(v);
        }
        std::vector<double> from(stream.begin() + first, stream.end());
        const std::vector<double> pts = Compress(from, h);
        const double z = zeroOf(stream, leakSpans);
        for (size_t i = 0; i < avgSum.size() && i < pts.size(); ++i) avgSum[i] += pts[i];
        zeroSum += z;
        if (rep == 0) single[size_t(l - 1)].assign(pts.size(), 0.0);
        for (size_t i = 0; i < pts.size(); ++i) single[size_t(l - 1)][i] += pts[i] / c.average;
        singleZero[size_t(l - 1)] += z / c.average;
      }
    }
    const double b = h.leakSize != 0 ? 1.0 / h.leakSize / c.leaks : 1.0 / c.leaks;
    ExpectedTrace avg;
    avg.channel = int(k);
    avg.leak = 0;
    avg.points = points;
    for (double s : avgSum) avg.values.push_back((s - zeroSum) * b / c.average);
    avg.tolerance = 1.01 / kUnitsPerVolt * (1 + std::fabs(1 / h.leakSize));
    avg.zero = 0;
    for (size_t i = 0; i < main.values.size(); ++i) main.values[i] -= avg.values[i];
    main.tolerance = avg.tolerance + 1.01 / kUnitsPerVolt;
    out.push_back(main);
    if (h.leakStore == 1 || h.leakStore == 2) out.push_back(avg);
    if (h.leakStore == 2)
      for (int l = 1; l <= c.leaks; ++l) {
        ExpectedTrace t;
        t.channel = int(k);
        t.leak = l;
        t.points = points;
        t.values = single[size_t(l - 1)];
        t.zero = h.zeroSegment > 0 ? singleZero[size_t(l - 1)] : NAN;
        out.push_back(t);
      }
  }
  return out;
}

// A trace without a single point is not stored: cases with one are not drawn.
inline bool EveryTraceHasPoints(const CasePlan& c) {
  for (int n = 1; n <= c.sweeps; ++n)
    for (const ExpectedTrace& t : Expect(c, n))
      if (t.values.empty()) return false;
  return true;
}

// The running average keeps at most 4 traces with their leaks.
inline bool AveragesFit(const CasePlan& c) {
  if (c.average <= 1) return true;
  int traces = 0;
  for (const ChanPlan& h : c.chans)
    traces += 1 + (h.leakOn ? 1 + (h.leakStore == 2 ? c.leaks : 0) : 0);
  return traces <= 4;
}
// ---- The recording -----------------------------------------------------------------------------

// What a recorded series left in the file, read back: enough to set two recordings side by side.
struct StoredTrace {
  TraceRecord record;
  std::vector<float> points;
};
struct StoredSweep {
  SweepRecord record;
  std::vector<StoredTrace> traces;
};
struct StoredSeries {
  SeriesRecord series;
  StimulationRecord stimulation;
  std::vector<StimChannelRecord> channels;
  std::vector<StoredSweep> sweeps;
  int32_t groups = 0, seriesCount = 0, stimulations = 0;
  double interval = 0;  // the sample interval the board realised
};

// The settings every random series runs with; the test opens the board and the file.
class RandomSeriesTest : public qm::test::SweepSeriesTest {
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
    auto dac = [&](size_t k) { return int16_t(k < c.dac.size() ? c.dac[k] : int(k)); };
    auto adc = [&](size_t k) { return int16_t(k < c.adc.size() ? c.adc[k] : int(k)); };
    for (size_t k = 1; k < c.chans.size(); ++k) AddChannel(s, dac(k), adc(k));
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
      ch->DacChannel = dac(k);
      ch->AdcChannel = adc(k);
      ch->LinkChannel = int32_t(k + 1);
      ch->Holding = h.holding;
      IO_Digitizer.Dac[dac(k)].PresentValue = h.holding;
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

  // The first case from the seed on that the sequence checks accept as they stand, with what
  // the checks normalise taken back into the case.
  StimulationRecord* ValidCase(uint32_t seed, CasePlan& c) {
    for (uint32_t attempt = 0; attempt < 50; ++attempt) {
      c = MakeCase(seed * 1000 + attempt);
      if (vary) vary(c);
      StimulationRecord* s = Build(c);
      bool warn = false;
      const double si = s->SampleInterval;
      // Only intervals the board samples at as asked: the set-up takes the realisable one.
      if (Check_CheckStim(pool, s, warn, false, false) && s->SampleInterval == si &&
          std::fabs(NearestSampleInterval_StimGen(*s) - si) < 1e-9 * si &&
          EveryTraceHasPoints(c) && AveragesFit(c)) {
        for (size_t k = 0; k < c.chans.size(); ++k)
          c.chans[k].zeroSegment = Channel(s, int32_t(k + 1))->ZeroSegment;
        c.dataStartSeg = s->DataStartSegment;
        c.dataStartSamples = Nearest(s->DataStartTime / c.si);
        Refresh(s);
        return s;
      }
      void* node = s;
      Delete_Tree(pool, node);
    }
    ADD_FAILURE() << "no valid case from seed " << seed;
    return nullptr;
  }

  static std::string Shown() {
    std::string t;
    for (const std::string& l : qm::AlertsShown()) t += l + "\n";
    return t;
  }

  void RunCase(uint32_t seed) {
    CasePlan c;
    StimulationRecord* s = ValidCase(seed, c);
    ASSERT_NE(s, nullptr);
    Record(c, s);
  }

  // A case written out by hand; the sequence checks must take it as it stands.
  void RunFixed(const CasePlan& c) {
    StimulationRecord* s = Build(c);
    bool warn = false;
    ASSERT_TRUE(Check_CheckStim(pool, s, warn, false, false)) << Describe(c);
    ASSERT_TRUE(EveryTraceHasPoints(c)) << Describe(c);
    Refresh(s);
    Record(c, s);
  }

  // How a sweep waiting for its trigger gets it, and whether the series runs as a demo.
  std::function<void()> fireTrigger = [] { qm::platform::FireSimItcTrigger(); };
  bool demo = false;
  // Changes a case drawn from a seed before it is checked (from the case's seed alone).
  std::function<void(CasePlan&)> vary;
  // FALSE: the file is read back into `keep` without comparing it with the model (a board
  // that samples at another interval than the case's plays other sample counts).
  bool checkModel = true;
  // The time between two passes of the main loop; 0: eight sample intervals (1 ms to 0.5 s).
  double passStep = 0;
  // Called on every pass of the main loop with its number; TRUE stops the series there. A
  // stopped series keeps the sweeps it stored: each is checked against the model, the last one
  // only as far as it got (and only when it has no leak or averaged traces, which a cut-off
  // sweep corrects with what it had).
  std::function<bool(int64_t)> eachPass;
  // Alert lines the drive may give (none otherwise).
  std::vector<std::string> expectedLines;
  // The drive may stop the series with a failure: it is then shown, and the sweeps stored
  // before are checked as those of a stopped series.
  bool mayFail = false;

  // Records the case, reopens the file and compares it with the model; `keep` receives what
  // the file holds.
  void Record(const CasePlan& c, StimulationRecord* s, StoredSeries* keep = nullptr) {
    SCOPED_TRACE(Describe(c));
    static int32_t average = 1;
    average = c.average;
    const double step = passStep > 0 ? passStep : std::clamp(c.si * 8, 1e-3, 0.5);
    qm::test::SweepRoadRig rig(&clock, step);
    qm::SweepRoad().RunningAverage = [] { return average; };
    // Sweeps of a second or more, and those with a continuous segment, are read in chunks while
    // they run; those measure a zero offset only in a short zero segment at their start, by rules
    // of their own that are not checked.
    double length = 0;
    bool longSweeps = false, continuousSegment = false;
    WillBeContinuous_Continuous(s, length, longSweeps, continuousSegment);
    qm::test::SweepRoadRig::Options o;
    o.demo = demo;
    int waited = 0;
    bool asked = false;  // the user stopped
    o.onPass = [&](int64_t pass) {
      if (AqDescr_StimRun.TriggerWait && ++waited % 20 == 0) fireTrigger();
      asked = asked || (eachPass && eachPass(pass));
      return asked;
    };
    const auto run = rig.Run(s, o);
    ASSERT_FALSE(run.setupFailed) << qm::console_record::Text() << Shown();
    // (A break that leaves its sweep nothing to keep ends the series there.)
    const bool failed = mayFail && run.stepFailed && !asked;
    const bool stopped = run.stopped || asked || failed;
    if (failed) {
      EXPECT_FALSE(qm::AlertsShown().empty() && qm::ConsoleAlertLines().empty())
          << "the series failed without a message";
    } else if (!asked) {
      ASSERT_FALSE(run.stepFailed) << qm::console_record::Text() << "passes " << run.passes;
    }
    if (!stopped) {
      EXPECT_EQ(run.sweepsDisplayed, c.sweeps);
      for (const std::string& l : qm::ConsoleAlertLines()) {
        bool expected = false;
        for (const std::string& e : expectedLines) expected = expected || l.find(e) != std::string::npos;
        EXPECT_TRUE(expected) << l << "\n" << qm::console_record::Text();
      }
    }

    // Close and open the file again; read every sweep back.
    CloseFiles_FileIO(true);
    // A new file is made only once something is stored in it: not for a series whose traces
    // are not written, nor for one that a stop left without a sweep.
    bool writes = false;
    for (int32_t k = 1; k <= Entries_Tree(s); ++k) writes = writes || Channel(s, k)->Write;
    if ((stopped && run.sweepsDisplayed == 0) || !writes) {
      qm::platform::PathInfo info;
      const std::string name(Settings_Setup.DataFile,
                             strnlen(Settings_Setup.DataFile, sizeof Settings_Setup.DataFile));
      if (!qm::platform::StatPath(name, info)) return;
    }
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text() << Shown();
    void* root = State_StimBase.CurrTree->DataRoot;
    ASSERT_EQ(Entries_Tree(root), 1);
    void* group = Get_Tree(root, 1);
    ASSERT_EQ(Entries_Tree(group), 1);
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, 1));
    const int32_t sweeps = Entries_Tree(series);
    if (stopped) {
      ASSERT_LE(sweeps, c.sweeps);
      ASSERT_GE(sweeps, run.sweepsDisplayed);
      EXPECT_EQ(series->NumberSweeps, sweeps);
    } else {
      ASSERT_EQ(sweeps, c.sweeps);
      EXPECT_EQ(series->NumberSweeps, c.sweeps);
    }
    if (keep) {
      void* stimRoot = State_StimBase.CurrTree->StimRoot;
      keep->groups = Entries_Tree(root);
      keep->seriesCount = Entries_Tree(group);
      keep->stimulations = Entries_Tree(stimRoot);
      keep->series = *series;
      if (keep->stimulations > 0) {
        auto* st = static_cast<StimulationRecord*>(Get_Tree(stimRoot, 1));
        keep->stimulation = *st;
        for (int32_t k = 1; k <= Entries_Tree(st); ++k)
          keep->channels.push_back(*static_cast<StimChannelRecord*>(Get_Tree(st, k)));
      }
    }
    BufferHandle heap = Create_Buffer("RandomSeries", 2);
    double lastTime = 0;
    for (int n = 1; n <= sweeps; ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, n));
      // The sweep a stop cut off holds what was recorded of it.
      const bool cutOff = stopped && n == sweeps && n > run.sweepsDisplayed;
      EXPECT_EQ(sweep->SweepCount, n);
      if (n > 1) {
        EXPECT_GT(sweep->Time, lastTime);
        // A trigger starts a sweep when it comes. A sweep's time is worked out from the samples
        // the board has delivered when it is first read, which its latency holds back a little.
        // (A gap-free stream holds the repetitions of an average within one interval.)
        if (c.sweepInterval > 0 && c.trigger == 0 && !s->GapFreeMode) {
          EXPECT_GE(sweep->Time - lastTime, c.average * c.sweepInterval - 2 * step - 20 * c.si);
        }
      }
      lastTime = sweep->Time;
      if (keep) keep->sweeps.push_back({*sweep, {}});
      if (!checkModel) {
        for (int32_t t = 1; keep && t <= Entries_Tree(sweep); ++t) {
          auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, t));
          if (tr->DataPoints == 0) {  // a trace kept without samples
            keep->sweeps.back().traces.push_back({*tr, {}});
            continue;
          }
          tr->DataBuffer = nullptr;
          ASSERT_TRUE(LoadRawTrace_DataFile(sweep, tr, heap, tr->DataPoints, 0, true, false));
          const auto* f = static_cast<const float*>(tr->DataBuffer);
          keep->sweeps.back().traces.push_back(
              {*tr, std::vector<float>(f, f + std::max<int32_t>(tr->LoadedPoints, 0))});
          DeallocateTrace_DataFile(tr);
        }
        continue;
      }
      if (cutOff && (c.leaks > 0 || c.average > 1)) continue;
      std::vector<ExpectedTrace> want = Expect(c, n);
      ASSERT_EQ(Entries_Tree(sweep), int32_t(want.size())) << "traces";
      // Traces are matched by their AD channel and leak number, in the order of the expected.
      std::vector<bool> used(want.size(), false);
      for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
        auto* tr = static_cast<TraceRecord*>(Get_Tree(sweep, t));
        const bool leak = (tr->DataKind & 2) != 0;
        const int number = leak ? tr->LeakNumber : -1;
        size_t e = 0;
        while (e < want.size() &&
               (used[e] || want[e].channel != tr->AdcChannel - 1 || want[e].leak != number))
          ++e;
        ASSERT_LT(e, want.size()) << "unexpected trace " << t << " AD-" << tr->AdcChannel
                                  << " leak " << number;
        used[e] = true;
        const ExpectedTrace& x = want[e];
        const ChanPlan& h = c.chans[size_t(x.channel)];
        SCOPED_TRACE("trace " + std::to_string(t) + " AD-" + std::to_string(x.channel) +
                     " leak " + std::to_string(x.leak));
        EXPECT_EQ(tr->AverageCount, c.average);
        EXPECT_NEAR(tr->XInterval, c.si * h.cf, 1e-12);
        // A last group that the stored samples do not fill may be kept or left out.
        if (!cutOff) {
          EXPECT_GE(tr->DataPoints, int32_t(x.values.size()));
        }
        EXPECT_LE(tr->DataPoints, x.points);
        if (tr->DataPoints <= 0) continue;
        if (!std::isnan(x.zero) && !longSweeps && !continuousSegment && !cutOff) {
          EXPECT_NEAR(tr->ZeroData, x.zero, x.tolerance);
        }
        tr->DataBuffer = nullptr;
        ASSERT_TRUE(LoadRawTrace_DataFile(sweep, tr, heap, tr->DataPoints, 0, true, false));
        const auto* f = static_cast<const float*>(tr->DataBuffer);
        if (keep)
          keep->sweeps.back().traces.push_back(
              {*tr, std::vector<float>(f, f + std::max<int32_t>(tr->LoadedPoints, 0))});
        const size_t check = std::min(x.values.size(), size_t(tr->LoadedPoints));
        for (size_t i = 0; i < check; ++i)
          if (std::fabs(f[i] - x.values[i]) > x.tolerance) {
            ADD_FAILURE() << "point " << i << " of " << tr->LoadedPoints << ": " << f[i]
                          << ", expected " << x.values[i];
            break;
          }
        DeallocateTrace_DataFile(tr);
      }
    }
    Delete_Buffer(heap);
  }
};

}  // namespace qm::test::rs
