// Random stimulations against a model of what their settings mean. Each case draws a sequence
// (channels on analog DACs and on digital bits or words, segments of every class the
// generator writes, storage kinds, voltage and duration increments in every mode, parameters,
// holding-relative values, leak pulses, DA scaling, sweep lists, scan-rate ramps, durations
// that are not whole sample intervals) and compares every sweep's DA words, leak pulses,
// holds and lengths with values computed here from the settings alone. The stored pool is
// read back and must play the same words. A failing case prints its seed and its sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "CheckStim.h"
#include "IOControls.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimFile.h"
#include "StimGen.h"
#include "StimGenScratch.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "StimRun.h"

namespace {

constexpr double Units = 32000;  // DAC units per volt

// ---- the settings, as the model sees them -----------------------------------------------------

struct ModelSegment {
  int kind = 0;     // 0 constant, 1 ramp, 2 continuous, 3 sine, 4 square
  int storage = 1;  // 0 not stored, 1 stored, 2 first sweep, 3 last sweep
  double voltage = 0, dvIncrement = 0, dvFactor = 1;
  int vMode = 0, vSource = 0;
  double duration = 0, dtIncrement = 0, dtFactor = 1;
  int tMode = 0, tSource = 0;
  double scanRate = 0;
};

struct ModelChannel {
  int dacMode = 1;  // 1 analog, 2 digital word, 3 digital bit
  int dac = 0, bit = 0;
  bool relative = false, scaled = false, ownTime = true, lastLevel = false;
  bool atHolding = false;  // every segment plays the holding
  double present = 0;  // the DAC's present output, the holding of every sweep
  bool leakOn = false, leakAlternate = false;
  int leakHoldMode = 0;
  double leakHold = 0, leakSize = 1;
  double sineCycle = 0, sineAmplitude = 0;
  double squareCycle = 0, squarePos = 0, squareNeg = 0, squareFactor = 0.5, squareStep = 0;
  std::string sweepList;  // build instruction
  int compression = 1;    // recorded points are every compression-th sample
  std::vector<ModelSegment> segments;
};

struct ModelSequence {
  double si = 1e-4;
  int sweeps = 1, leaks = 0;
  bool scanRates = false;
  int after = 8;             // after-stimulus points
  int dataStartSegment = 0;  // 1-based segment of channel 1 where stored data begin; 0 none
  double dataStartTime = 0;
  double sweepInterval = 0;
  double params[10] = {};
  int16_t digitalPresent = 0;
  std::vector<ModelChannel> channels;
};

const char* const KindNames[] = {"const", "ramp", "cont", "sine", "square"};

std::string Describe(const ModelSequence& q) {
  std::ostringstream o;
  o.precision(9);
  o << "SI " << q.si << ", after " << q.after << ", sweeps " << q.sweeps << ", leaks " << q.leaks
    << (q.scanRates ? ", scan rates" : "") << ", data start " << q.dataStartSegment << '+'
    << q.dataStartTime << ", interval " << q.sweepInterval << ", digital present "
    << q.digitalPresent
    << ", params";
  for (double p : q.params) o << ' ' << p;
  o << '\n';
  for (size_t c = 0; c < q.channels.size(); ++c) {
    const ModelChannel& k = q.channels[c];
    o << " channel " << c + 1 << ": mode " << k.dacMode << " dac " << k.dac << " bit " << k.bit
      << (k.relative ? " relative" : "") << (k.scaled ? " scaled" : "")
      << (k.ownTime ? " own-time" : "") << (k.lastLevel ? " last-level" : "")
      << (k.atHolding ? " at-holding" : "") << " present "
      << k.present << " leak " << k.leakOn << '/' << k.leakAlternate << " hold "
      << k.leakHoldMode << ':' << k.leakHold << " size " << k.leakSize << " sine "
      << k.sineCycle << ':' << k.sineAmplitude << " square " << k.squareCycle << ':'
      << k.squarePos << ':' << k.squareNeg << ':' << k.squareFactor << ':' << k.squareStep
      << " list '" << k.sweepList << "' compression " << k.compression << '\n';
    for (const ModelSegment& g : k.segments)
      o << "   " << KindNames[g.kind] << " store " << g.storage << " V " << g.voltage << " src "
        << g.vSource << " inc " << g.dvIncrement << " x" << g.dvFactor << " mode " << g.vMode
        << " | T " << g.duration << " src " << g.tSource << " inc " << g.dtIncrement << " x"
        << g.dtFactor << " mode " << g.tMode << " rate " << g.scanRate << '\n';
  }
  return o.str();
}

// ---- the model --------------------------------------------------------------------------------

// The step index of sweep n (1-based) of N: increase counts up, decrease down, interleaved
// swaps each pair after the first sweep, alternate takes from both ends, toggle pairs steps.
int StepOf(int mode, int n, int sweeps) {
  std::vector<int> order;  // step of sweep 1..N
  switch (mode) {
    case 1:
      for (int i = sweeps - 1; i >= 0; --i) order.push_back(i);
      break;
    case 2:
    case 3: {
      order.push_back(0);
      int k = 1;
      while (int(order.size()) < sweeps) {
        if (k + 1 <= sweeps - 1) {
          order.push_back(k + 1);
          order.push_back(k);
        } else {
          order.push_back(k);
        }
        k += 2;
      }
      order.resize(size_t(sweeps));
      if (mode == 3)
        for (int& d : order) d = sweeps - 1 - d;
      break;
    }
    case 4: {
      int low = 0, high = sweeps - 1;
      for (int i = 0; i < sweeps; ++i) order.push_back(i % 2 == 0 ? low++ : high--);
      break;
    }
    case 10: return n / 2;
    default:
      for (int i = 0; i < sweeps; ++i) order.push_back(i);
  }
  return order[size_t(n - 1)];
}

// The value of a quantity in sweep n: base b, per-step increment c, factor x.
double Stepped(int n, int sweeps, double b, double c, double x, int mode) {
  const bool log = (mode >= 5 && mode <= 9) || mode == 11;
  int linear = mode >= 5 && mode <= 9 ? mode - 5 : (mode == 11 ? 10 : mode);
  if (linear > 11) linear = 0;
  bool down = false;
  if (x < 0) {
    // A negative factor swings between the first two sweeps' values, the step reversed.
    if (c == 0) return n % 2 ? b : -b;
    x = -x;
    n = n % 2 ? 1 : 2;
    down = true;
  }
  const int d = StepOf(linear, n, sweeps);
  double f = 0;
  if (d != 0) {
    if (x == 1) f = c * d;
    else if (log) f = c * std::pow(x, d - 1);
    else f = (b * std::pow(x, d) + c * d) - b;
  }
  if (down || (linear == 10 && n % 2 == 1)) return b - f;
  return b + f;
}

bool Played(const ModelSegment& g, int n, int sweeps) {
  if (g.storage == 2) return n == 1;
  if (g.storage == 3) return n == sweeps;
  return true;
}

// Whether the channel's stimulus plays in sweep n; the lists drawn here are "STIMSWP(a-b)" and
// "STIMSWP(a,b)".
bool Active(const ModelChannel& k, int n) {
  if (k.sweepList.empty()) return true;
  int a = 0, b = 0;
  if (std::sscanf(k.sweepList.c_str(), "STIMSWP(%d-%d)", &a, &b) == 2) return a <= n && n <= b;
  if (std::sscanf(k.sweepList.c_str(), "STIMSWP(%d,%d)", &a, &b) == 2) return n == a || n == b;
  return true;
}

struct Model {
  const ModelSequence& q;

  double Param(int source) const { return q.params[source - 2]; }

  // The level of segment i of channel k in sweep n: a holding-sourced segment plays the
  // holding; otherwise the value (or parameter), on top of the holding for a relative channel,
  // stepped. A channel silenced in this sweep plays its first segment's level throughout.
  double Level(const ModelChannel& k, size_t i, int n) const {
    const ModelSegment& g = Active(k, n) ? k.segments[i] : k.segments[0];
    const double h = Holding(k);
    if (g.vSource == 1) return h;
    double v = g.vSource >= 2 ? Param(g.vSource) : g.voltage;
    if (k.relative) v += h;
    return Stepped(n, q.sweeps, v, g.dvIncrement, g.dvFactor, g.vMode);
  }
  double Holding(const ModelChannel& k) const {
    return k.dacMode == 1 ? k.present : double(q.digitalPresent);
  }
  // The segment's level as a ramp's scan rate sees it (the stored values, no holding offset).
  double PlainLevel(const ModelChannel& k, size_t i, int n) const {
    const ModelSegment& g = k.segments[i];
    if (g.vSource == 1) return Holding(k);
    double v = g.vSource >= 2 ? Param(g.vSource) : g.voltage;
    return Stepped(n, q.sweeps, v, g.dvIncrement, g.dvFactor, g.vMode);
  }
  double Duration(const ModelChannel& k, size_t i, int n) const {
    const ModelSegment& g = k.segments[i];
    if (q.scanRates && g.kind == 1) {
      double rate = g.tSource >= 2 ? std::max(0.0, Param(g.tSource)) : g.scanRate;
      rate = Stepped(n, q.sweeps, rate, g.dtIncrement, g.dtFactor, g.tMode);
      if (rate == 0) return 0;
      const double start = i == 0 ? Holding(k) : PlainLevel(k, i - 1, n);
      return std::fabs((PlainLevel(k, i, n) - start) / rate);
    }
    const double base = g.tSource >= 2 ? std::max(0.0, Param(g.tSource)) : g.duration;
    return Stepped(n, q.sweeps, base, g.dtIncrement, q.scanRates ? 1.0 : g.dtFactor, g.tMode);
  }
  int Samples(double d) const { return int(std::lround(d / q.si)); }
  const ModelChannel& TimeSource(size_t c) const {
    return q.channels[c].ownTime ? q.channels[c] : q.channels[0];
  }
  // Template samples: the longest channel's played, non-continuous segments, timed by its time
  // source, as one duration rounded once.
  int TemplatePoints(int n) const {
    double longest = 0;
    for (size_t c = 0; c < q.channels.size(); ++c) {
      const ModelChannel& t = TimeSource(c);
      double sum = 0;
      for (size_t i = 0; i < t.segments.size(); ++i)
        if (Played(t.segments[i], n, q.sweeps) && t.segments[i].kind != 2)
          sum += Duration(t, i, n);
      longest = std::max(longest, sum);
    }
    return Samples(longest);
  }
  // Conditioning samples: the longest channel's played segments that are not stored.
  int ConditioningPoints(int n) const {
    int most = 0;
    for (const ModelChannel& k : q.channels) {
      double sum = 0;
      for (size_t i = 0; i < k.segments.size(); ++i)
        if (k.segments[i].storage != 1 && Played(k.segments[i], n, q.sweeps))
          sum += Duration(k, i, n);
      most = std::max(most, Samples(sum));
    }
    return most;
  }
  // Leak samples: the template less the conditioning, but never shorter than the longest
  // channel's stored segments (each rounded on its own) and the points after them.
  int LeakPoints(int n, int p) const {
    int stored = 0;
    for (const ModelChannel& k : q.channels) {
      int points = 0;
      for (size_t i = 0; i < k.segments.size(); ++i)
        if (k.segments[i].storage == 1) points += std::max(0, Samples(Duration(k, i, n)));
      stored = std::max(stored, points);
    }
    return std::min(p, std::max(p - ConditioningPoints(n), stored + q.after));
  }
  // The played length of a channel's time source in sweep n, continuous segments counted or
  // not.
  double ChannelLength(size_t c, int n, bool continuousToo) const {
    const ModelChannel& t = TimeSource(c);
    double sum = 0;
    for (size_t i = 0; i < t.segments.size(); ++i)
      if (Played(t.segments[i], n, q.sweeps) && (continuousToo || t.segments[i].kind != 2))
        sum += Duration(t, i, n);
    return sum;
  }
  double SweepLength(int n, bool continuousToo) const {
    double longest = 0;
    for (size_t c = 0; c < q.channels.size(); ++c)
      longest = std::max(longest, ChannelLength(c, n, continuousToo));
    return longest;
  }
  // Where stored data begin: the start of the data start segment of channel 1 in this sweep
  // plus the data start time; nothing below one sample interval.
  double DataDelay(int n) const {
    if (q.dataStartSegment <= 0) return 0;
    const ModelChannel& k = q.channels[0];
    double start = 0;
    for (size_t i = 0; i + 1 < size_t(q.dataStartSegment); ++i)
      if (Played(k.segments[i], n, q.sweeps)) start += Duration(k, i, n);
    const double delay = start + q.dataStartTime;
    return delay < q.si ? 0 : delay;
  }
  // The stored time of a channel from the data start on.
  double StoredTime(const ModelChannel& k, int n) const {
    const double delay = DataDelay(n);
    double start = 0, stored = 0;
    for (size_t i = 0; i < k.segments.size(); ++i) {
      if (!Played(k.segments[i], n, q.sweeps)) continue;
      const double d = Duration(k, i, n);
      if (k.segments[i].storage == 1)
        stored += std::max(0.0, start + d - std::max(start, delay));
      start += d;
    }
    return stored;
  }
  int RecordedPoints(const ModelChannel& k, int n) const {
    return int(std::lround(StoredTime(k, n) / (q.si * k.compression)));
  }
  // DACs 0 and 1 scale by a factor, DAC 2 by an equation (set up in the fixture).
  static double Scaled(const ModelChannel& k, double v) {
    if (!k.scaled) return v;
    if (k.dac == 2) return v * 1.5 + 0.01;
    return v * (k.dac == 0 ? 2 : 0.5);
  }
  static int Word(double volts) { return Clip(double(float(volts)) * Units); }
  static int Clip(double units) { return int(std::clamp(std::round(units), -32768.0, 32767.0)); }

  struct Output {
    std::vector<double> volts;  // analog: the voltage each sample plays, before DA scaling
    std::vector<int> words;     // digital
    std::vector<int> segmentOf;  // the segment (0-based) each sample belongs to; -1 after
    double after = 0;            // level after the template
  };

  // The samples of an analog channel in sweep n, P of them.
  Output Analog(const ModelChannel& k, int n, int p) const {
    Output o;
    const double h = Holding(k);
    double previous = h, last = h;
    bool continuous = false;
    for (size_t i = 0; i < k.segments.size(); ++i) {
      const ModelSegment& g = k.segments[i];
      const double a = Level(k, i, n);
      const double from = previous;
      previous = a;
      if (!Played(g, n, q.sweeps)) continue;
      last = a;
      const double d = Duration(k, i, n);
      // A segment reaching past the sweep's buffers (its own rounding against the template's)
      // is cut to what they hold.
      const int m = std::min(Samples(d), p - int(o.volts.size()));
      if (m <= 0) continue;  // a segment without samples marks nothing, a continuous one too
      if (k.atHolding) previous = last = h;  // whatever its class, a segment plays the holding
      if (g.kind == 2) {
        continuous = true;
        continue;
      }
      for (int j = 0; j < m; ++j) {
        double v = a;
        if (k.atHolding) {
          o.volts.push_back(h);
          o.segmentOf.push_back(int(i));
          continue;
        }
        if (g.kind == 1) v = from + (a - from) * (j + 1) / m;
        else if (g.kind == 3) {
          const int cycle = Samples(k.sineCycle);
          if (cycle > 0) v = a + k.sineAmplitude * std::sin(2 * M_PI * (j % cycle) / cycle);
        } else if (g.kind == 4) {
          const int cycle = Samples(k.squareCycle);
          const int span = std::min(cycle, m);
          const int up = int(std::lround(span * k.squareFactor));
          const double sign = Stepped(n, q.sweeps, 0, 1, g.dvFactor, g.vMode) >= 0 ? 1 : -1;
          if (cycle >= 1 && up <= m) {
            const int whole = j / span;
            const bool inPartial = whole >= m / span;
            v = a + sign * ((j % span) < up ? k.squarePos : k.squareNeg);
            if (!inPartial) v += whole * sign * k.squareStep;
          }
        }
        o.volts.push_back(v);
        o.segmentOf.push_back(int(i));
      }
    }
    o.after = (k.lastLevel || continuous) ? last : h;
    if (int(o.volts.size()) > p) {
      o.volts.resize(size_t(p));
      o.segmentOf.resize(size_t(p));
    }
    while (int(o.volts.size()) < p) {
      o.volts.push_back(o.after);
      o.segmentOf.push_back(-1);
    }
    return o;
  }

  // The words of the digital output in sweep n: every digital channel writes its bits in turn
  // over the present output word.
  std::vector<int> Digital(int n, int p, std::vector<std::vector<int>>* segmentOf) const {
    std::vector<int> w(size_t(p), q.digitalPresent);
    for (const ModelChannel& k : q.channels) {
      if (k.dacMode == 1) continue;
      std::vector<int> owner;
      auto put = [&](int at, double value) {
        if (at >= p) return;
        uint16_t word = uint16_t(w[size_t(at)]);
        if (k.dacMode == 3) {
          if (value > 0) word = uint16_t(word | (1u << k.bit));
          else if (value < 0) word = uint16_t(word & ~(1u << k.bit));
        } else {
          word = uint16_t(std::lround(value));
        }
        w[size_t(at)] = int16_t(word);
      };
      int at = 0;
      double last = Holding(k);
      bool continuous = false;
      for (size_t i = 0; i < k.segments.size(); ++i) {
        const ModelSegment& g = k.segments[i];
        const double a = Level(k, i, n);
        if (!Played(g, n, q.sweeps)) continue;
        last = a;
        const int m = Samples(Duration(k, i, n));
        if (m <= 0) continue;
        if (k.atHolding) last = Holding(k);
        if (g.kind == 2) {
          continuous = true;
          continue;
        }
        for (int j = 0; j < m; ++j, ++at) {
          put(at, k.atHolding ? Holding(k) : a);
          owner.push_back(int(i));
        }
      }
      const bool keep = k.lastLevel || continuous;
      for (; at < p; ++at) {
        if (keep) put(at, last);
        else if (k.dacMode == 2) put(at, Holding(k));
        owner.push_back(-1);
      }
      owner.resize(size_t(p));
      if (segmentOf) segmentOf->push_back(owner);
    }
    return w;
  }
};

// The stored part of a sweep: the samples of stored segments in order, then what follows the
// template, Q in all.
template <typename T>
std::vector<T> StoredPart(const std::vector<T>& all, const std::vector<int>& segmentOf,
                          const ModelChannel& k, int q) {
  std::vector<T> out;
  for (size_t j = 0; j < all.size() && int(out.size()) < q; ++j) {
    const int s = segmentOf[j];
    if (s < 0 || k.segments[size_t(s)].storage == 1) out.push_back(all[j]);
  }
  // Counted on their own, the segments' samples may leave the stored part a sample short of
  // the leak pulse; it ends on the level after the template.
  while (int(out.size()) < q && !all.empty()) out.push_back(all.back());
  return out;
}

// ---- drawing a case ---------------------------------------------------------------------------

struct Draw {
  std::mt19937 r;
  explicit Draw(uint32_t seed) : r(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(r) < p; }
  template <typename T>
  T Pick(std::initializer_list<T> v) {
    return *(v.begin() + Int(0, int(v.size()) - 1));
  }
};

ModelSequence DrawSequence(uint32_t seed) {
  Draw d(seed);
  ModelSequence q;
  q.si = d.Pick({1e-4, 5e-5, 2e-4});
  q.sweeps = d.Int(1, 6);
  q.leaks = d.Pick({0, 0, 1, 2});
  q.scanRates = d.Chance(0.15);
  for (int i = 0; i < 10; ++i) q.params[i] = d.Int(-40, 40) * 0.0025;
  q.params[3] = d.Int(-2, 30) * q.si;  // a duration parameter, sometimes negative
  q.digitalPresent = int16_t(d.Int(0, 0xFF));
  q.sweepInterval = d.Pick({0.0, 0.01, 0.5});
  q.after = d.Pick({8, 8, 0, 3, 16});
  const int channels = d.Int(1, 3);
  const int segments = d.Int(1, 5);
  bool bitUsed[16] = {};
  bool wordUsed = false;
  for (int c = 0; c < channels; ++c) {
    ModelChannel k;
    if (c == 0 || d.Chance(0.5)) {
      k.dacMode = 1;
      k.dac = c;
      k.relative = d.Chance(0.3);
      k.scaled = d.Chance(0.25);
      k.present = d.Int(-40, 40) * 0.002;
      k.sineCycle = d.Int(3, 40) * q.si;
      k.sineAmplitude = d.Int(1, 20) * 0.002;
      k.squareCycle = d.Int(2, 40) * q.si;
      k.squarePos = d.Int(0, 20) * 0.002;
      k.squareNeg = -d.Int(0, 20) * 0.002;
      k.squareFactor = d.Pick({0.5, 0.25, 0.75, 0.3});
      k.squareStep = d.Pick({0.0, 0.0, 0.004, -0.002});
    } else if (!wordUsed && d.Chance(0.4)) {
      k.dacMode = 2;
      wordUsed = true;
    } else {
      k.dacMode = 3;
      do k.bit = d.Int(0, 15);
      while (bitUsed[k.bit]);
      bitUsed[k.bit] = true;
    }
    // With scan rates a ramp's duration follows its own levels, so every channel times itself.
    k.ownTime = c == 0 || q.scanRates || d.Chance(0.5);
    k.lastLevel = !q.scanRates && d.Chance(0.15);
    k.atHolding = d.Chance(0.05);
    if (q.leaks > 0) {
      k.leakOn = d.Chance(0.7);
      k.leakAlternate = d.Chance(0.4);
      k.leakHoldMode = d.Int(0, 2);
      k.leakHold = d.Int(-20, 20) * 0.002;
      k.leakSize = d.Pick({1.0, 0.25, -0.25, -0.5});
    }
    if (d.Chance(0.15) && q.sweeps >= 2) {
      const int a = d.Int(1, q.sweeps), b = d.Int(a, q.sweeps);
      k.sweepList = d.Chance(0.5) ? "STIMSWP(" + std::to_string(a) + "-" + std::to_string(b) + ")"
                                  : "STIMSWP(" + std::to_string(a) + "," + std::to_string(b) + ")";
    }
    k.compression = d.Pick({1, 1, 2, 3});
    const ModelChannel* timing = k.ownTime ? nullptr : &q.channels[0];
    const int count = timing ? int(timing->segments.size()) : d.Int(1, segments);
    for (int i = 0; i < count; ++i) {
      ModelSegment g;
      if (k.dacMode == 1) g.kind = d.Pick({0, 0, 0, 1, 1, 3, 4});
      else g.kind = d.Pick({0, 0, 1});
      g.storage = d.Pick({1, 1, 1, 0, 0, 2, 3});
      g.vSource = d.Pick({0, 0, 0, 0, 1, 2, 5});
      g.voltage = k.dacMode == 1 ? d.Int(-50, 50) * 0.002 : double(d.Int(-3, 300));
      if (k.dacMode == 1) {
        g.dvIncrement = d.Pick({0.0, 0.0, 0.01, -0.006, 0.0025});
        g.dvFactor = d.Pick({1.0, 1.0, 1.0, 2.0, 0.5, -1.0});
      } else {
        g.dvIncrement = d.Pick({0.0, 0.0, 1.0, -1.0});
        g.dvFactor = d.Pick({1.0, 1.0, -1.0});
      }
      g.vMode = d.Int(0, 11);
      const double frac = d.Pick({0.0, 0.0, 0.0, 0.25, 0.75, 0.4});
      g.duration = (d.Int(0, 40) + frac) * q.si;
      g.tSource = d.Chance(0.1) ? 5 : 0;
      g.dtIncrement = d.Pick({0.0, 0.0, 0.0, 2.0, -1.0, 3.5}) * q.si;
      g.dtFactor = d.Pick({1.0, 1.0, 1.0, 2.0, 0.5});
      g.tMode = d.Int(0, 11);
      g.scanRate = d.Pick({0.5, 1.0, 2.0, 5.0}) * 1e2;
      if (timing) {
        const ModelSegment& f = timing->segments[size_t(i)];
        g.storage = f.storage;
        g.duration = f.duration;
        g.tSource = f.tSource;
        g.tMode = f.tMode;
        g.dtFactor = f.dtFactor;
        g.dtIncrement = f.dtIncrement;
        g.scanRate = f.scanRate;
        if (f.kind == 2) g.kind = 2;
        else if (g.kind == 2) g.kind = 0;
        // A ramp's scan-rate duration depends on its levels; the channel follows channel 1.
        if (q.scanRates && (f.kind == 1) != (g.kind == 1)) g.kind = f.kind == 1 ? 1 : 0;
      }
      k.segments.push_back(g);
    }
    // A continuous last segment, stored and of fixed duration, on channel 1's timing.
    if (!timing && count >= 2 && d.Chance(0.15)) {
      ModelSegment& g = k.segments.back();
      g.kind = 2;
      g.storage = 1;
      g.dtIncrement = 0;
      g.dtFactor = 1;
    }
    q.channels.push_back(k);
  }
  const ModelChannel& first = q.channels[0];
  if (d.Chance(0.3)) {
    q.dataStartSegment = d.Int(1, int(first.segments.size()));
    if (first.segments[size_t(q.dataStartSegment - 1)].kind == 2) q.dataStartSegment = 0;
    else q.dataStartTime = d.Int(0, 5) * q.si;
  }
  return q;
}

// A count that lies within rounding noise of a half could go either way in any arithmetic.
bool NearHalf(double duration, double si) {
  const double x = std::fabs(duration / si);
  return std::fabs(x - std::floor(x) - 0.5) < 1e-6;
}

// A drawn case is used when every duration is non-negative in every sweep, no count of samples
// is a tie, and some template is played.
bool Usable(const ModelSequence& q) {
  Model m{q};
  for (int n = 1; n <= q.sweeps; ++n) {
    // A data start within the first sample: the segments before it are less than a sample, and
    // whether their fraction counts is left open.
    if (q.dataStartSegment > 1 && m.DataDelay(n) == 0) return false;
    for (const ModelChannel& k : q.channels) {
      double played = 0, conditioning = 0, all = 0;
      for (size_t i = 0; i < k.segments.size(); ++i) {
        const double d = m.Duration(k, i, n);
        if (d < 0 || !std::isfinite(d) || NearHalf(d, q.si)) return false;
        if (NearHalf(all - m.DataDelay(n), q.si)) return false;  // a segment's first sample
        if (!Played(k.segments[i], n, q.sweeps)) continue;
        if (k.segments[i].kind != 2) played += d;
        all += d;
        if (k.segments[i].storage != 1) conditioning += d;
      }
      if (NearHalf(played, q.si) || NearHalf(conditioning, q.si) || NearHalf(all, q.si) ||
          NearHalf(m.StoredTime(k, n), q.si * k.compression))
        return false;
    }
    if (m.TemplatePoints(n) <= 0 || m.TemplatePoints(n) > 4000) return false;
  }
  // Channels timed by channel 1 must have as many segments as it has.
  for (const ModelChannel& k : q.channels)
    if (!k.ownTime && k.segments.size() != q.channels[0].segments.size()) return false;
  return true;
}

// ---- the fixture ------------------------------------------------------------------------------

class StimGenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap = qm::test::StartStimGenScratch(5000, Units);
    ASSERT_NE(heap, nullptr);
    Settings_Setup.DacTheo[0].Factor = 2;
    Settings_Setup.DacTheo[1].Factor = 0.5;
    Settings_Setup.DacTheo[2].Factor = 1.5;
    Settings_Setup.DacTheo[2].ScaleMode = 2;
    std::strcpy(Settings_Setup.DacTheo[2].ScaleText, "ampl*1.5+0.01");
    InitModule_StimGen();
  }
  void TearDown() override {
    Shutdown_StimGen();
    PgfPoolRoot_PgfBase = nullptr;
    if (tree) Shutdown_Tree(tree);
    Delete_Buffer(heap);
    State_StimBase = StateRecord{};
    Settings_Setup.DacTheo[0] = Settings_Setup.DacTheo[1] = Settings_Setup.DacTheo[2] = {};
    qm::ResetAlertScript();
  }

  // Builds the pool tree of the drawn sequence.
  StimulationRecord* Build(const ModelSequence& q) {
    if (!tree)
      tree = Define_Tree("StimGenModel.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                         FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    auto* root = static_cast<StimRootRecord*>(Create_Tree(tree, nullptr));
    for (int i = 0; i < 10; ++i) root->Params[i] = q.params[i];
    PgfPoolRoot_PgfBase = root;
    auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
    std::strcpy(s->EntryName, "Model");
    s->NumberSweeps = q.sweeps;
    s->NumberLeaks = q.leaks;
    s->SampleInterval = q.si;
    s->UseScanRates = q.scanRates;
    AfterStimPoints_StimGen = q.after;
    s->DataStartSegment = q.dataStartSegment;
    s->DataStartTime = q.dataStartTime;
    s->SweepInterval = q.sweepInterval;
    for (const ModelChannel& m : q.channels) {
      auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
      c->DacMode = uint8_t(m.dacMode);
      c->DacChannel = int16_t(m.dacMode == 1 ? m.dac : 0);
      c->DigitalBit = int16_t(m.bit);
      c->CompressionFactor = m.compression;
      c->LinkChannel = int32_t(Entries_Tree(s));  // its own DA output feeds its AD input
      c->AdcMode = 1;
      c->AdcChannel = int16_t(Entries_Tree(s) - 1);
      c->OwnSegTime = m.ownTime;
      c->SetLastSegAmpl = m.lastLevel;
      c->StimToDacID = uint16_t((m.relative ? RelativeBit_Stim : 0) |
                                (m.scaled ? ScalingBit_Stim : 0) | (m.atHolding ? 1u << 14 : 0));
      c->Holding = m.dacMode == 1 ? m.present : q.digitalPresent;
      c->LeakOn = m.leakOn;
      c->LeakAlternate = m.leakAlternate;
      c->LeakHoldMode = uint8_t(m.leakHoldMode);
      c->LeakHold = m.leakHold;
      c->LeakSize = m.leakSize;
      c->SineCycle = m.sineCycle;
      c->SineAmplitude = m.sineAmplitude;
      c->SquareCycle = m.squareCycle;
      c->SquarePosAmpl = m.squarePos;
      c->SquareNegAmpl = m.squareNeg;
      c->SquareDurFactor = m.squareFactor;
      c->SquareIncrement = m.squareStep;
      // Not played here; a chirp amplitude of 0 marks a record older than the square wave's
      // own parameters when the pool is read back.
      c->ChirpAmplitude = 0.01;
      std::snprintf(c->BuildInstruction, sizeof c->BuildInstruction, "%s", m.sweepList.c_str());
      if (m.dacMode == 1) IO_Digitizer.Dac[m.dac].PresentValue = m.present;
      for (const ModelSegment& e : m.segments) {
        auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
        g->Class = SegmentClass(e.kind);
        g->Storage = SegmentStorage(e.storage);
        g->Voltage = e.voltage;
        g->VoltageSource = e.vSource;
        g->DeltaVIncrement = e.dvIncrement;
        g->DeltaVFactor = e.dvFactor;
        g->VIncMode = IncrementMode(e.vMode);
        g->Duration = e.duration;
        g->DurationSource = e.tSource;
        g->DeltaTIncrement = e.dtIncrement;
        g->DeltaTFactor = e.dtFactor;
        g->TIncMode = IncrementMode(e.tMode);
        g->ScanRate = e.scanRate;
      }
    }
    DigitalOutState_ITCBase = uint16_t(q.digitalPresent);
    return s;
  }

  // The lengths, counts and delays shown and used for the recorded data, against the model.
  void CompareNumbers(const ModelSequence& q, StimulationRecord* s, const std::string& what) {
    SCOPED_TRACE(what);
    const Model m{q};
    auto samples = [&](double d) { return int(std::lround(d / q.si)); };
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(b)); };
    double series = 0, longestStored = 0;
    int most = 0, mostBeforeLast = 0, mostTemplate = 0, mostRecorded = 0;
    std::vector<double> channelLongest(q.channels.size(), 0);
    std::vector<int> channelMost(q.channels.size(), 0);
    for (int n = 1; n <= q.sweeps; ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      const double length = m.SweepLength(n, false);
      EXPECT_PRED2(close, SweepTemplateLength_StimDecode(n, s), length);
      const int total = samples(m.SweepLength(n, true));
      EXPECT_EQ(TotalSweepSamples_StimDecode(n, s), total);
      double conditioning = 0;
      EXPECT_PRED2(close, DataDelay_StimDecode(n, s, conditioning), m.DataDelay(n));
      series += length;
      most = std::max(most, total);
      if (n < q.sweeps || q.sweeps == 1) mostBeforeLast = std::max(mostBeforeLast, total);
      mostTemplate = std::max(mostTemplate, samples(length));
      for (size_t c = 0; c < q.channels.size(); ++c) {
        const ModelChannel& k = q.channels[c];
        void* channel = Get_Tree(s, int32_t(c + 1));
        const int recorded = m.RecordedPoints(k, n);
        EXPECT_EQ(ChannelPoints_StimDecode(n, s, channel, channel), recorded)
            << "channel " << c + 1;
        mostRecorded = std::max(mostRecorded, recorded);
        channelMost[c] = std::max(channelMost[c], recorded);
        channelLongest[c] = std::max(channelLongest[c], m.ChannelLength(c, n, false));
        longestStored = std::max(longestStored, m.StoredTime(m.TimeSource(c), n));
        double before = 0;
        for (size_t i = 0; i < k.segments.size(); ++i) {
          const bool played = Played(k.segments[i], n, q.sweeps);
          int first = samples(before - m.DataDelay(n));
          int count = played ? samples(m.Duration(k, i, n)) : 0;
          if (first < 0) {
            count = std::max(0, count + first);
            first = 0;
          }
          int32_t gotFirst = -1, gotCount = -1;
          SegmentSamples_StimDecode(n, s, channel, int32_t(i + 1), gotFirst, gotCount);
          EXPECT_EQ(gotFirst, first) << "channel " << c + 1 << " segment " << i + 1;
          EXPECT_EQ(gotCount, count) << "channel " << c + 1 << " segment " << i + 1;
          if (played) before += m.Duration(k, i, n);
        }
      }
    }
    EXPECT_PRED2(close, TotalSeriesDuration_StimDecode(s),
                 series + q.sweepInterval * (q.sweeps - 1));
    EXPECT_PRED2(close, MinSweepInterval_StimDecode(s), q.si * mostBeforeLast);
    EXPECT_EQ(TotalSeriesSamples_StimDecode(s), most);
    EXPECT_EQ(MaxSweepTemplatePoints_StimDecode(s), mostTemplate);
    EXPECT_EQ(MaxSweepPoints_StimDecode(s), mostRecorded);
    // The figures the vavar generator shows for the sequence and each channel.
    EXPECT_PRED2(close, MaxSweepLength_StimDecode(s), longestStored);
    for (size_t c = 0; c < q.channels.size(); ++c) {
      void* channel = Get_Tree(s, int32_t(c + 1));
      EXPECT_PRED2(close, MaxChannelTemplateLength_StimDecode(s, channel), channelLongest[c]);
      EXPECT_EQ(MaxChannelTemplatePoints_StimDecode(s, channel), samples(channelLongest[c]));
      EXPECT_EQ(MaxChannelPoints_StimDecode(s, channel, channel), channelMost[c])
          << "channel " << c + 1;
    }
  }

  // Every sweep of the stimulation against the model; the first difference is reported.
  void Compare(const ModelSequence& q, StimulationRecord* s, const std::string& what) {
    CompareNumbers(q, s, what);
    if (::testing::Test::HasFailure()) return;
    const Model m{q};
    ComputeStimFixed_CheckStim(s);
    int32_t points = 0, leakPoints = 0;
    for (int n = 1; n <= q.sweeps; ++n) {
      SCOPED_TRACE(what + ", sweep " + std::to_string(n));
      const int t = m.TemplatePoints(n);
      const int p = t + q.after;
      const int leak = m.LeakPoints(n, p);
      EXPECT_EQ(SweepTemplatePoints_StimDecode(n, s), t);
      // A sweep the generator says can play the last sweep's buffers again is compared with
      // them as they are.
      if (n > 1 && ValidSeq_StimGen(s, n)) {
        SCOPED_TRACE("buffers of the sweep before played again");
        ASSERT_EQ(points, p);
        ASSERT_EQ(leakPoints, leak);
      } else {
        ASSERT_TRUE(Stimulus_StimGen(s, n, points, leakPoints, 0, 0, false));
        ASSERT_EQ(points, p);
        ASSERT_EQ(leakPoints, leak);
      }
      // Analog channels.
      for (const ModelChannel& k : q.channels) {
        if (k.dacMode != 1) continue;
        SCOPED_TRACE("DAC " + std::to_string(k.dac));
        const Model::Output o = m.Analog(k, n, p);
        const int16_t* main = MainVavar_StimGen[k.dac];
        ASSERT_NE(main, nullptr);
        for (int j = 0; j < p; ++j)
          ASSERT_NEAR(main[j], Model::Word(m.Scaled(k, o.volts[size_t(j)])), 1)
              << "main sample " << j << " of " << p;
        const double after = m.Scaled(k, k.lastLevel ? o.after : m.Holding(k));
        EXPECT_NEAR(HoldDacUnits_StimGen[k.dac], Model::Clip(after * Units), 1);
        if (q.leaks <= 0) continue;
        const int16_t* leakWords = LeakVavar_StimGen[k.dac];
        const int16_t* altWords = AltLVavar_StimGen[k.dac];
        if (!k.leakOn) {
          for (int j = 0; j < leak; ++j) ASSERT_EQ(leakWords[j], HoldDacUnits_StimGen[k.dac]);
          continue;
        }
        const double h = m.Holding(k);
        const double H = k.leakHoldMode == 1 ? h + k.leakHold : k.leakHold;
        const std::vector<double> stored = StoredPart(o.volts, o.segmentOf, k, leak);
        ASSERT_EQ(int(stored.size()), leak);
        for (int j = 0; j < leak; ++j) {
          const double v = H + k.leakSize * (stored[size_t(j)] - h);
          ASSERT_NEAR(leakWords[j], Model::Word(m.Scaled(k, v)), 1) << "leak sample " << j;
          const double mirrored = k.leakAlternate ? 2 * H - v : v;
          ASSERT_NEAR(altWords[j], Model::Word(m.Scaled(k, mirrored)), 1)
              << "alternate leak sample " << j;
        }
        EXPECT_NEAR(LeakHoldDacUnits_StimGen[k.dac], Model::Clip(m.Scaled(k, H) * Units), 1);
      }
      // The digital output.
      bool digital = false;
      for (const ModelChannel& k : q.channels) digital = digital || k.dacMode != 1;
      if (!digital) continue;
      std::vector<std::vector<int>> owners;
      const std::vector<int> words = m.Digital(n, p, &owners);
      const int16_t* main = MainVavar_StimGen[DigitalSlot_StimGen];
      ASSERT_NE(main, nullptr);
      for (int j = 0; j < p; ++j)
        ASSERT_EQ(uint16_t(main[j]), uint16_t(words[size_t(j)])) << "digital sample " << j;
      EXPECT_EQ(uint16_t(HoldDacUnits_StimGen[DigitalSlot_StimGen]), uint16_t(words.back()));
      if (q.leaks <= 0) continue;
      // The digital channels share one leak pulse; the last of them makes it.
      size_t lastDigital = 0;
      for (size_t c = 0; c < q.channels.size(); ++c)
        if (q.channels[c].dacMode != 1) lastDigital = c;
      std::vector<int> expected(size_t(leak), words.back());
      if (q.channels[lastDigital].leakOn)
        expected = StoredPart(words, owners.back(), q.channels[lastDigital], leak);
      const int16_t* leakWords = LeakVavar_StimGen[DigitalSlot_StimGen];
      for (int j = 0; j < leak; ++j)
        ASSERT_EQ(uint16_t(leakWords[j]), uint16_t(expected[size_t(j)])) << "digital leak " << j;
    }
  }

  BufferHandle heap = nullptr;
  TreePtr tree = nullptr;
};

// Sequences that once played something else than their settings mean.
TEST_F(StimGenModelTest, FixedSequencesPlayWhatTheirSettingsMean) {
  auto analog = [](int dac, double present) {
    ModelChannel k;
    k.dac = dac;
    k.present = present;
    return k;
  };
  auto segment = [](int kind, int storage, double voltage, double duration) {
    ModelSegment g;
    g.kind = kind;
    g.storage = storage;
    g.voltage = voltage;
    g.duration = duration;
    return g;
  };
  struct Row {
    const char* what;
    ModelSequence q;
  };
  std::vector<Row> rows;
  {
    // Leak pulses of a DA-scaled channel (factor 2): scaled about the holding in volts, then
    // scaled by the DAC like the main pulse, leak holding included.
    ModelSequence q;
    q.sweeps = 2;
    q.leaks = 1;
    ModelChannel k = analog(0, 0.048);
    k.scaled = true;
    k.leakOn = true;
    k.leakAlternate = true;
    k.leakHoldMode = 2;
    k.leakHold = 0.016;
    k.leakSize = 0.25;
    k.segments = {segment(0, 0, -0.02, 0.0005), segment(0, 1, 0.0013, 0.0013)};
    q.channels = {k};
    rows.push_back({"leak pulses of a DA-scaled channel", q});
  }
  {
    // A square wave stepping by its increment on a DA-scaled channel (factor 0.5): the step is
    // scaled as the levels are.
    ModelSequence q;
    ModelChannel k = analog(1, 0.006);
    k.scaled = true;
    k.squareCycle = 0.0002;
    k.squarePos = 0.002;
    k.squareNeg = -0.03;
    k.squareFactor = 0.75;
    k.squareStep = 0.004;
    k.segments = {segment(4, 1, -0.06, 0.0006)};
    q.si = 5e-5;
    q.channels = {analog(0, 0), k};
    q.channels[0].segments = {segment(0, 1, 0.01, 0.0006)};
    rows.push_back({"square increment on a DA-scaled channel", q});
  }
  {
    // Conditioning of 39.75 + 3.55 samples rounds to 40 + 4 segment by segment but to 43 as
    // one duration: the stored part is a sample short of the leak pulse, whose last sample
    // must still be the level after the template, on the analog and the digital output.
    ModelSequence q;
    q.si = 5e-5;
    q.leaks = 1;
    ModelChannel k = analog(1, 0.078);
    k.leakOn = true;
    k.leakHold = -0.04;
    k.leakSize = -0.25;
    k.segments = {segment(0, 0, 0.088, 0.0019875), segment(0, 1, -0.04, 0.00152),
                  segment(0, 0, 0.042, 0.0001775)};
    ModelChannel d;
    d.dacMode = 2;
    d.ownTime = false;
    d.leakOn = true;
    d.segments = {segment(0, 0, 7, 0.0019875), segment(0, 1, 300, 0.00152),
                  segment(0, 0, 9, 0.0001775)};
    q.digitalPresent = 0x55;
    q.channels = {k, d};
    rows.push_back({"leak pulse a sample longer than the stored part", q});
  }
  {
    // Data begin at channel 1's third segment; channel 2 times itself with one stored segment
    // that runs past the data start: it records what follows the data start.
    ModelSequence q;
    q.dataStartSegment = 3;
    q.dataStartTime = 0.0002;
    ModelChannel a = analog(0, 0);
    a.segments = {segment(0, 0, -0.07, 0.001), segment(0, 0, -0.02, 0.001),
                  segment(0, 1, 0.01, 0.002)};
    ModelChannel b = analog(1, 0);
    b.compression = 2;
    b.segments = {segment(0, 1, 0.03, 0.004)};
    q.channels = {a, b};
    rows.push_back({"own-timed channel with fewer segments than the data start", q});
  }
  {
    // The data start after a segment played only in the first sweep: later sweeps store more
    // of channel 2, whose own durations never change, and its largest point count (which
    // sizes its trace buffers) must be theirs.
    ModelSequence q;
    q.sweeps = 3;
    q.dataStartSegment = 3;
    ModelChannel a = analog(0, 0);
    a.segments = {segment(0, 0, -0.07, 0.0005), segment(0, 2, -0.02, 0.003),
                  segment(0, 1, 0.01, 0.002)};
    ModelChannel b = analog(1, 0);
    b.segments = {segment(0, 1, 0.03, 0.004)};
    q.channels = {a, b};
    rows.push_back({"data start moved by a first-sweep segment", q});
  }
  {
    // DAC 2 scales by an equation: the words held after the main and the leak pulses are the
    // scaled levels, as the samples are.
    ModelSequence q;
    q.leaks = 1;
    ModelChannel k = analog(2, -0.026);
    k.scaled = true;
    k.leakOn = true;
    k.leakHoldMode = 1;
    k.leakHold = 0.024;
    k.leakSize = -0.5;
    k.segments = {segment(0, 1, -0.036, 0.003), segment(0, 1, 0.04, 0.001)};
    q.channels = {analog(0, 0), k};
    q.channels[0].segments = {segment(0, 1, 0.01, 0.004)};
    rows.push_back({"holds of a channel scaled by an equation", q});
  }
  {
    // A square wave in toggle mode turns over in every other sweep although neither its level
    // nor its duration changes: no sweep may play the one before it again.
    ModelSequence q;
    q.sweeps = 4;
    ModelChannel k = analog(0, -0.046);
    k.squareCycle = 0.0017;
    k.squarePos = 0.032;
    k.squareNeg = -0.01;
    k.squareFactor = 0.3;
    ModelSegment g = segment(4, 1, -0.06, 0.002225);
    g.vMode = 10;
    k.segments = {g};
    q.channels = {k};
    rows.push_back({"square wave toggling its direction", q});
  }
  for (const Row& row : rows) {
    ASSERT_TRUE(Usable(row.q)) << row.what;
    if (tree) {
      Shutdown_Tree(tree);
      tree = nullptr;
    }
    // The buffers hold another sequence's words first, as they do in a day's recording.
    ModelSequence other = row.q;
    for (ModelChannel& k : other.channels)
      for (ModelSegment& g : k.segments) g.voltage = k.dacMode == 1 ? 0.9 : 0x3A3A;
    Compare(other, Build(other), std::string("other than ") + row.what);
    Shutdown_Tree(tree);
    tree = nullptr;
    Compare(row.q, Build(row.q), std::string(row.what) + "\n" + Describe(row.q));
  }
}

// A series run again (as a protocol does, without a reset between its series) after the DAC's
// output was moved plays the new holding, also in the sweeps after the first.
TEST_F(StimGenModelTest, AMovedDacOutputIsPlayedInsteadOfTheLastBuffers) {
  for (bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    ModelSequence q;
    q.sweeps = 2;
    ModelChannel k;
    k.present = -0.05;
    k.relative = relative;
    ModelSegment g;
    g.voltage = 0.01;
    g.duration = 0.002;
    k.segments = {g};
    q.channels = {k};
    if (tree) {
      Shutdown_Tree(tree);
      tree = nullptr;
    }
    StimulationRecord* s = Build(q);
    Compare(q, s, "first series");
    for (double moved : {-0.07, 0.0}) {
      IO_Digitizer.Dac[0].PresentValue = q.channels[0].present = moved;
      for (int32_t n = 1; n <= 2; ++n) EXPECT_FALSE(ValidSeq_StimGen(s, n)) << moved;
      Compare(q, s, "series after the DAC moved to " + std::to_string(moved));
    }
  }
}

// Gap-free, a channel keeping its last segment's level starts each sweep where the one before
// ended: its relative levels and its first ramp start from there.
TEST_F(StimGenModelTest, GapFreeSweepsChainFromTheLevelTheSweepBeforeEndedOn) {
  ModelSequence q;
  q.sweeps = 3;
  q.after = 0;
  ModelChannel k;
  k.present = -0.05;
  k.lastLevel = true;
  k.relative = true;
  ModelSegment ramp;
  ramp.kind = 1;
  ramp.voltage = 0.01;
  ramp.duration = 0.0004;
  ModelSegment step;
  step.voltage = 0.02;
  step.duration = 0.0004;
  k.segments = {ramp, step};
  q.channels = {k};
  StimulationRecord* s = Build(q);
  s->GapFreeMode = true;
  AqDescr_StimRun.Stimulation = s;
  struct Restore {
    ~Restore() { AqDescr_StimRun.Stimulation = nullptr; }
  } restore;
  double start = -0.05;  // where the output stands before the sweep
  for (int32_t n = 1; n <= q.sweeps; ++n) {
    int32_t points = 0, leakPoints = 0;
    ASSERT_TRUE(Stimulus_StimGen(s, n, points, leakPoints, 0, 0, true));
    ASSERT_EQ(points, 8);
    std::vector<int> expected;
    for (int j = 1; j <= 4; ++j) expected.push_back(Model::Word(start + 0.01 * j / 4));
    for (int j = 0; j < 4; ++j) expected.push_back(Model::Word(start + 0.02));
    EXPECT_EQ(std::vector<int>(MainVavar_StimGen[0], MainVavar_StimGen[0] + 8), expected)
        << "sweep " << n;
    start += 0.02;
  }
}

TEST_F(StimGenModelTest, RandomSequencesPlayWhatTheirSettingsMean) {
  constexpr uint32_t FirstSeed = 20261214;
  constexpr int Cases = 2000;
  int used = 0;
  qm::test::TempDir dir;
  for (uint32_t seed = FirstSeed; seed < FirstSeed + Cases; ++seed) {
    const ModelSequence q = DrawSequence(seed);
    if (!Usable(q)) continue;
    ++used;
    const std::string what = "seed " + std::to_string(seed) + "\n" + Describe(q);
    if (tree) {
      Shutdown_Tree(tree);
      tree = nullptr;
    }
    StimulationRecord* s = Build(q);
    Compare(q, s, what);
    if (HasFatalFailure() || HasFailure()) return;
    if (used % 4 == 0) {
      // The pool as stored in a file and read back plays the same.
      const std::string path = dir.file("pool.pgf");
      ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, tree, true), 0) << what;
      TreePtr loaded = Define_Tree("StimGenModelLoaded.OR", Levels_Stim, RamSizes_Stim,
                                   FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                   RecordInit_StimFile);
      int32_t levels = 0, sizes[8] = {};
      void* back = nullptr;
      ASSERT_EQ(
          Load_TreeFiles(path.c_str(), int(path.size()), nullptr, loaded, levels, sizes, 8, back),
          0)
          << what;
      PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(back);
      Compare(q, static_cast<StimulationRecord*>(Get_Tree(back, 1)), "read back, " + what);
      PgfPoolRoot_PgfBase = nullptr;
      Shutdown_Tree(loaded);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(used, Cases / 2);
  std::printf("%d of %d drawn sequences compared\n", used, Cases);
}

}  // namespace

