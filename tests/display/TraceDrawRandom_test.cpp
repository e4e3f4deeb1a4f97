// Random sweeps drawn by the display engine and read back from the pixels. A small model here
// places every sample on a pixel column and row from the settings alone: a column the samples
// crowd into must show the smallest and largest of them, samples a pixel or more apart are
// joined by lines through their points, no trace has ink where none of its samples can put it
// (another column, another trace's band), and the slot's window follows the X and Y settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CursorUt.h"
#include "Cursors.h"
#include "DataFile.h"
#include "Display.h"
#include "DisplayEngineRig.h"
#include "EncodeUt.h"
#include "Events.h"
#include "FastGraph.h"
#include "GraphTestWindow.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "OnlineBase.h"
#include "OnlineTree.h"
#include "Picture.h"
#include "ReplayTreeFixture.h"
#include "Setup.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

// x0 .. x1 maps to columns 1 .. 401, y1 .. y0 to rows 1 .. 301.
constexpr int32_t kW = 402, kH = 302;
constexpr int32_t kMaxPoints = 300000;
const qp::Color16 kInk[4] = {{0, 0, 0}, {65535, 0, 0}, {0, 51400, 0}, {0, 0, 65535}};
const RGBColor kRGB[4] = {{0, 0, 0}, {65535, 0, 0}, {0, 51400, 0}, {0, 0, 65535}};
// The dimmed colours of an earlier sweep under an overlay.
const qp::Color16 kDimInk[4] = {{0, 0, 0}, {51400, 30840, 0}, {0, 51400, 51400}, {51400, 0, 51400}};
const RGBColor kDimRGB[4] = {{0, 0, 0}, {51400, 30840, 0}, {0, 51400, 51400}, {51400, 0, 51400}};

struct TraceCase {
  std::vector<float> v;
  double dx = 0.001, offset = 0, range = 1, yOffset = 0;
};

// Where the model puts the samples of one trace.
struct TraceModel {
  bool perPoint = false;
  double xMin = 0, xMax = 1, yBottom = 0, yTop = 1;
  int32_t topLimit = 1, bottomLimit = kH - 1;  // rows the samples are pinned to
  // Dense traces: per column the rows of the samples certainly in it, and of those that may be.
  std::vector<int32_t> sureLo, sureHi, mayLo, mayHi;
  // Sparse traces: the points of the samples (column, row), invalid ones with row INT32_MIN.
  std::vector<double> px;
  std::vector<int32_t> row;
};

class TraceDrawRandomTest : public qm::test::DisplayEngineRig {
 protected:
  void SetUp() override {
    // A whole trace passes the scratch on its way to the file.
    StartEngine(kW, kH, kMaxPoints, 4 * kMaxPoints + 64, [](SettingsRecord& s) {
      for (int i = 0; i < kTraceSlots_Setup; ++i) {
        s.TraceRGB[i] = i >= 1 && i <= 3 ? kRGB[i] : Black_Graphics;
        s.DimmedTraceRGB[i] = i >= 1 && i <= 3 ? kDimRGB[i] : Black_Graphics;
      }
    });
  }

  SweepRecord* AddSweep(std::vector<TraceCase>& traces) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    series->NumberSweeps = Entries_Tree(series);
    for (size_t j = 0; j < traces.size(); ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, int32_t(j + 1)));
      TraceCase& c = traces[j];
      t->TraceCount = int32_t(j + 1);
      t->XInterval = c.dx;
      t->TimeOffset = c.offset;
      t->DataBuffer = c.v.data();
      t->DataPoints = t->LoadedPoints = int32_t(c.v.size());
      t->YRange = c.range;
      t->YOffset = c.yOffset;
    }
    return sweep;
  }

  // The X window the settings give for the series' page.
  void ModelXWindow(double& xMin, double& xMax) {
    const SettingsRecord& s = Settings_Setup;
    const double page = State_Display.PageNumber;
    double start = 0, width = 0;
    if (s.FixedXWidth) {
      start = s.FixedXmin;
      width = s.FixedXmax - s.FixedXmin;
    } else {
      start = series->PageWidth * s.StartTime;
      width = series->PageWidth * (s.EndTime - s.StartTime);
    }
    xMin = start + width * (page - 1);
    xMax = xMin + width;
  }

  // The Y window of trace count k.
  void ModelYWindow(int32_t k, const TraceCase& c, double& bottom, double& top) {
    const SettingsRecord& s = Settings_Setup;
    if (s.FixedYScale) {
      bottom = s.FixedYmin[k];
      top = s.FixedYmax[k];
      return;
    }
    const double g = s.DispGain[k], o = s.DispOffset[k];
    // The offset counts in units of the trace's range, on screen (frozen zero line: divided by
    // the zoom) or in the trace.
    const double shift = s.FreezeZeroLine ? 2 * o * c.range / g : 2 * o * c.range;
    top = (c.range - c.yOffset) / g - shift;
    bottom = (-c.range - c.yOffset) / g - shift;
  }

  static int32_t RowOf(double y, double bottom, double top) {
    const double r = (kH - 1) - (y - bottom) * (kH - 2) / (top - bottom);
    if (!(std::fabs(r) < 1e9)) return r > 0 ? 1000000000 : -1000000000;
    return int32_t(std::lround(r));
  }

  TraceModel Model(int32_t k, const TraceCase& c) {
    TraceModel m;
    ModelXWindow(m.xMin, m.xMax);
    ModelYWindow(k, c, m.yBottom, m.yTop);
    const int32_t n = Settings_Setup.MultiChannels;
    double bandBottom = m.yBottom, bandTop = m.yTop;
    if (n >= 2) {
      const double h = (m.yTop - m.yBottom) / n;
      // Traces beyond the channels share the lowest band.
      bandBottom = m.yBottom + (n - std::min(k, n)) * h;
      bandTop = bandBottom + h;
    }
    m.bottomLimit = RowOf(bandBottom, m.yBottom, m.yTop);
    m.topLimit = RowOf(bandTop, m.yBottom, m.yTop);
    const long double scale = (long double)(kW - 2) / (m.xMax - m.xMin);
    const double step = double(c.dx * scale);
    m.perPoint = std::fabs(step) > 0.99997;
    auto pinned = [&](float v) {
      return std::clamp(RowOf(v, m.yBottom, m.yTop), m.topLimit, m.bottomLimit);
    };
    if (m.perPoint) {
      for (size_t i = 0; i < c.v.size(); ++i) {
        m.px.push_back(double(1 + (c.offset + (long double)i * c.dx - m.xMin) * scale));
        m.row.push_back(std::isfinite(c.v[i]) ? pinned(c.v[i]) : INT32_MIN);
      }
      return m;
    }
    m.sureLo.assign(kW, INT32_MAX);
    m.sureHi.assign(kW, INT32_MIN);
    m.mayLo = m.sureLo;
    m.mayHi = m.sureHi;
    for (size_t i = 0; i < c.v.size(); ++i) {
      if (!std::isfinite(c.v[i])) continue;
      const long double p = 1 + (c.offset + (long double)i * c.dx - m.xMin) * scale;
      const long double eps = 1e-6L;
      const long double lo = std::floor(p - eps), hi = std::floor(p + eps);
      if (hi < 0 || lo >= kW) continue;
      const int32_t r = pinned(c.v[i]);
      for (long double col = std::max<long double>(lo, 0); col <= std::min<long double>(hi, kW - 1);
           ++col) {
        const size_t h = size_t(col);
        m.mayLo[h] = std::min(m.mayLo[h], r);
        m.mayHi[h] = std::max(m.mayHi[h], r);
        if (lo == hi) {
          m.sureLo[h] = std::min(m.sureLo[h], r);
          m.sureHi[h] = std::max(m.sureHi[h], r);
        }
      }
    }
    return m;
  }

  qp::Color16 Pixel(int32_t h, int32_t v) { return screen->port->pixel(h, v); }
  // The rows of column h in a colour, as runs.
  std::string InkRows(int32_t h, qp::Color16 ink) {
    std::ostringstream o;
    for (int32_t v = 0; v < kH; ++v) {
      if (Pixel(h, v) != ink || (v > 0 && Pixel(h, v - 1) == ink)) continue;
      int32_t end = v;
      while (end + 1 < kH && Pixel(h, end + 1) == ink) ++end;
      o << v << ".." << end << " ";
    }
    return o.str().empty() ? "no ink" : o.str();
  }
  // Draws the traces as one sweep and checks the slots' windows and every pixel against the
  // model; `what` names the case in failures.
  // From the file, a trace holding more than `maxPoints` samples is read page by page. An
  // earlier sweep (as many traces) is drawn first and overlaid, greyed out in its dimmed colours.
  void DrawAndCheck(std::vector<TraceCase>& traces, const std::string& what,
                    bool fromFile = false, int32_t maxPoints = kMaxPoints,
                    std::vector<TraceCase>* earlier = nullptr);

};

double Uniform(std::mt19937& rng, double a, double b) {
  return std::uniform_real_distribution<double>(a, b)(rng);
}

// Distance of a point from a segment.
double Distance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double l = dx * dx + dy * dy;
  double t = l > 0 ? ((x - ax) * dx + (y - ay) * dy) / l : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

std::vector<float> RandomSamples(std::mt19937& rng, int32_t n, double level, double amplitude) {
  auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
  const int kind = int(rng() % 4);
  std::vector<float> v(static_cast<size_t>(n));
  double walk = level;
  const double period = uni(3, 3000);
  for (int32_t i = 0; i < n; ++i) {
    double x = level;
    switch (kind) {
      case 0: x = level; break;  // flat
      case 1: x = level + amplitude * uni(-1, 1); break;
      case 2:
        x = level + amplitude * std::sin(i / period * 6.283) + 0.1 * amplitude * uni(-1, 1);
        break;
      default: walk += 0.05 * amplitude * uni(-1, 1); x = walk; break;
    }
    v[size_t(i)] = float(x);
  }
  // Invalid numbers and spikes far outside any window.
  const int holes = int(rng() % 4);
  const double rate = holes == 0 ? 0 : holes == 1 ? 0.0005 : holes == 2 ? 0.02 : 0.2;
  for (int32_t i = 0; i < n; ++i) {
    if (uni(0, 1) >= rate) continue;
    switch (rng() % 5) {
      case 0: v[size_t(i)] = std::numeric_limits<float>::quiet_NaN(); break;
      case 1: v[size_t(i)] = std::numeric_limits<float>::infinity(); break;
      case 2: v[size_t(i)] = -std::numeric_limits<float>::infinity(); break;
      case 3: v[size_t(i)] = 3e38f; break;
      default: v[size_t(i)] = float(level - 1e6 * amplitude); break;
    }
  }
  return v;
}

void TraceDrawRandomTest::DrawAndCheck(std::vector<TraceCase>& traces, const std::string& what,
                                       bool fromFile, int32_t maxPoints,
                                       std::vector<TraceCase>* earlier) {
  SCOPED_TRACE(what);
  SettingsRecord& s = Settings_Setup;
  const int32_t traceCount = int32_t(traces.size());
  State_Display.LastTraceValid = false;
  s.OverlaySweeps = s.GrayBackTrace = earlier != nullptr;
  Erase_Display(true, true);
  if (earlier) {
    ASSERT_EQ(earlier->size(), traces.size());
    ASSERT_TRUE(Sweep_Display(group, series, AddSweep(*earlier), false, false, false));
  }
  SweepRecord* sweep = AddSweep(traces);
  if (fromFile) {
    if (!tree.DataFile.IsOpen) OpenDataFile();
    for (int32_t i = 1; i <= traceCount; ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      t->DataFormat = 2;
      ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
      t->DataBuffer = nullptr;  // now only in the file
      t->LoadedPoints = 0;
    }
  }
  State_StimBase.MaxSamplePoints = maxPoints;
  const bool drawn = Sweep_Display(group, series, sweep, fromFile, false, false);
  State_StimBase.MaxSamplePoints = kMaxPoints;
  ASSERT_TRUE(drawn);
  for (int32_t i = 1; i <= traceCount && fromFile; ++i) {
    const auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    ASSERT_LE(t->LoadedPoints, maxPoints) << "trace " << i;
  }
  s.OverlaySweeps = s.GrayBackTrace = false;
  std::vector<TraceModel> models;
  for (int32_t k = 1; k <= traceCount; ++k) {
    const TraceCase& c = traces[size_t(k - 1)];
    models.push_back(Model(k, c));
    const TraceModel& m = models.back();
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[k];
    const double tolX = 1e-9 * std::max(std::fabs(m.xMin), std::fabs(m.xMax));
    const double tolY = 1e-9 * std::max(std::fabs(m.yBottom), std::fabs(m.yTop));
    ASSERT_NEAR(slot.XMin, m.xMin, tolX) << "trace " << k;
    ASSERT_NEAR(slot.XMax, m.xMax, tolX) << "trace " << k;
    ASSERT_NEAR(slot.YBottom, m.yBottom, tolY) << "trace " << k;
    ASSERT_NEAR(slot.YTop, m.yTop, tolY) << "trace " << k;
  }
  // Colours that may cover trace k's ink: its own, those of traces drawn after it (lower
  // counts end on top) and the black separators of channel bands.
  auto covers = [&](int32_t k, qp::Color16 p) {
    for (int32_t j = 1; j <= k; ++j)
      if (p == kInk[j]) return true;
    return s.MultiChannels >= 2 && p == kInk[0];
  };
  // The earlier sweep's traces: only where their own samples may lie, in their dimmed colours.
  const int32_t layers = earlier ? 2 : 1;
  for (int32_t k = 1; k <= traceCount && earlier; ++k)
    models.push_back(Model(k, (*earlier)[size_t(k - 1)]));
  int32_t failures = 0;
  for (int32_t i = 0; i < layers * traceCount && failures < 5; ++i) {
    const int32_t k = 1 + i % traceCount;
    const bool current = i < traceCount;
    const qp::Color16 ink = current ? kInk[k] : kDimInk[k];
    const TraceModel& m = models[size_t(i)];
    const TraceCase& c = current ? traces[size_t(k - 1)] : (*earlier)[size_t(k - 1)];
    SCOPED_TRACE(testing::Message() << (current ? "" : "earlier ") << "trace " << k << " of "
                                    << c.v.size() << " samples, "
                                    << (m.perPoint ? "points" : "columns") << ", x "
                                    << m.xMin << " .. " << m.xMax << ", y " << m.yBottom
                                    << " .. " << m.yTop);
    if (!m.perPoint) {
      for (int32_t h = 1; h <= kW - 2 && failures < 5; ++h) {
        // Ink of this trace only where its samples may lie, or in the join to the column
        // before.
        int32_t lo = std::min(m.mayLo[size_t(h)], m.mayLo[size_t(h - 1)]);
        int32_t hi = std::max(m.mayHi[size_t(h)], m.mayHi[size_t(h - 1)]);
        const bool any = m.mayLo[size_t(h)] != INT32_MAX;
        for (int32_t v = 0; v < kH; ++v) {
          if (Pixel(h, v) != ink) continue;
          if (!any || v < lo - 1 || v > hi + 1) {
            ADD_FAILURE() << "ink at column " << h << " row " << v << ", samples there "
                          << (any ? std::to_string(m.mayLo[size_t(h)]) + " .. " +
                                        std::to_string(m.mayHi[size_t(h)])
                                  : std::string("none"));
            ++failures;
            break;
          }
        }
        // The rows of the samples certainly in the column are all covered.
        const int32_t top = m.sureLo[size_t(h)], bottom = m.sureHi[size_t(h)];
        if (top == INT32_MAX || !current) continue;
        bool ok = true;
        for (int32_t v = top + 1; v <= bottom - 1; ++v) ok = ok && covers(k, Pixel(h, v));
        auto near = [&](int32_t v) {
          for (int32_t d = -1; d <= 1; ++d)
            if (v + d >= 0 && v + d < kH && covers(k, Pixel(h, v + d))) return true;
          return false;
        };
        ok = ok && near(top) && near(bottom);
        if (!ok) {
          ADD_FAILURE() << "column " << h << " should cover rows " << top << " .. " << bottom
                        << ", has " << InkRows(h, ink);
          ++failures;
        }
      }
    } else {
      // Lines through the points: ink near a segment between two valid points only, and
      // every valid point with a valid neighbour inked.
      const size_t n = m.px.size();
      auto valid = [&](size_t i) { return i < n && m.row[i] != INT32_MIN; };
      std::vector<std::vector<size_t>> segmentsAt(kW);
      for (size_t i = 0; i + 1 < n; ++i) {
        if (!valid(i) || !valid(i + 1)) continue;
        const double a = std::min(m.px[i], m.px[i + 1]) - 2, b = std::max(m.px[i], m.px[i + 1]) + 2;
        if (b < 0 || a > kW) continue;
        for (int32_t h = std::max(0, int32_t(std::floor(a))); h <= std::min(kW - 1, int32_t(b));
             ++h)
          segmentsAt[size_t(h)].push_back(i);
      }
      for (int32_t h = 1; h <= kW - 2 && failures < 5; ++h) {
        for (int32_t v = 0; v < kH; ++v) {
          if (Pixel(h, v) != ink) continue;
          bool near = false;
          for (size_t i : segmentsAt[size_t(h)])
            near = near || Distance(h, v, std::round(m.px[i]), m.row[i], std::round(m.px[i + 1]),
                                    m.row[i + 1]) <= 1.5;
          if (!near) {
            ADD_FAILURE() << "ink at column " << h << " row " << v << " off every line";
            ++failures;
            break;
          }
        }
      }
      for (size_t i = 0; i < n && failures < 5 && current; ++i) {
        if (!valid(i) || (!valid(i + 1) && (i == 0 || !valid(i - 1)))) continue;
        const long h = std::lround(m.px[i]);
        if (h < 1 || h > kW - 2 || m.row[i] < 1 || m.row[i] > kH - 2) continue;
        bool inked = false;
        for (int32_t dh = -1; dh <= 1; ++dh)
          for (int32_t dv = -1; dv <= 1; ++dv)
            inked = inked || covers(k, Pixel(int32_t(h) + dh, m.row[i] + dv));
        if (!inked) {
          ADD_FAILURE() << "sample " << i << " at column " << h << " row " << m.row[i]
                        << " not drawn; column " << h << " has " << InkRows(int32_t(h), ink);
          ++failures;
        }
      }
    }
  }
}

TEST_F(TraceDrawRandomTest, EveryColumnShowsTheExtremesOfItsSamples) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
    SettingsRecord& s = Settings_Setup;
    // Lengths from a single sample to far more samples than columns.
    const int32_t lengths[] = {1, 2, 3, 7, 50, 399, 401, 1000, 5000, 40000, 250000};
    const int32_t traceCount = 1 + int32_t(rng() % 3);
    const double magnitude = std::pow(10.0, double(int(rng() % 7) * 10 - 30));  // 1e-30 .. 1e30
    std::vector<TraceCase> traces(static_cast<size_t>(traceCount));
    for (TraceCase& c : traces) {
      const int32_t n = lengths[rng() % std::size(lengths)];
      c.dx = 0.001 * std::vector<double>{1, 2, 3, 0.5, 10}[rng() % 5];  // compressed traces too
      c.offset = rng() % 3 == 0 ? uni(-2, 2) * c.dx : 0;
      c.range = magnitude * uni(0.2, 3);
      c.yOffset = rng() % 3 == 0 ? magnitude * uni(-1, 1) : 0;
      c.v = RandomSamples(rng, n, magnitude * uni(-1, 1), magnitude * uni(0, 2));
    }
    const double length = traces[0].dx * double(traces[0].v.size());
    series->PageWidth = length * uni(0.3, 2);
    s.FixedXWidth = rng() % 2 == 0;
    State_Display.PageNumber = rng() % 3 == 0 ? 1 + std::floor(uni(0, 4) * 4) / 4 : 1;
    if (s.FixedXWidth) {
      // A zoom anywhere from a few samples to far beyond the trace.
      const double width = length * std::pow(10.0, uni(-4, 0.5));
      s.FixedXmin = uni(-0.1, 1) * length;
      s.FixedXmax = s.FixedXmin + width;
    } else {
      s.StartTime = rng() % 2 ? 0 : uni(0, 0.6);
      s.EndTime = s.StartTime + std::pow(10.0, uni(-3, 0));
    }
    s.MultiChannels = std::vector<int16_t>{0, 0, 1, 2, 3}[rng() % 5];
    s.FixedYScale = rng() % 2 == 0;
    s.FreezeZeroLine = rng() % 2 == 0;
    for (int32_t k = 1; k <= 3; ++k) {
      const double mid = magnitude * uni(-1, 1), half = magnitude * std::pow(10.0, uni(-3, 1));
      s.FixedYmin[k] = mid - half;
      s.FixedYmax[k] = mid + half;
      s.DispGain[k] = std::pow(10.0, uni(-2, 3));
      s.DispOffset[k] = uni(-1, 1);
    }
    // A third of the sweeps come from the file, long traces a page at a time.
    // The sample limit stays above what a page needs: the slots hold no more.
    const bool fromFile = rng() % 3 == 0;
    int32_t maxPoints = kMaxPoints;
    if (fromFile) maxPoints = std::vector<int32_t>{100, 3000, kMaxPoints}[rng() % 3];
    double xMin = 0, xMax = 0;
    ModelXWindow(xMin, xMax);
    for (const TraceCase& c : traces)
      if ((xMax - xMin) / c.dx + 3 > maxPoints) maxPoints = kMaxPoints;
    std::ostringstream what;
    what << "seed " << seed << ", " << (s.FixedXWidth ? "fixed X" : "page fraction") << ", page "
         << State_Display.PageNumber << ", channels " << s.MultiChannels
         << (fromFile ? ", from the file reading at most " + std::to_string(maxPoints) : "");
    // A quarter of the sweeps are drawn over an earlier one, which greys out.
    std::vector<TraceCase> earlier;
    if (rng() % 4 == 0) {
      for (const TraceCase& c : traces) {
        TraceCase e = c;
        e.v = RandomSamples(rng, lengths[rng() % std::size(lengths)], magnitude * uni(-1, 1),
                            magnitude * uni(0, 2));
        earlier.push_back(std::move(e));
      }
      what << ", over an earlier sweep";
    }
    DrawAndCheck(traces, what.str(), fromFile, maxPoints, earlier.empty() ? nullptr : &earlier);
  }
}

// Single traces that show what the random sweeps found, each on its own: invalid samples within
// dense columns, columns of a fractional number of samples far along the window, the last
// sample, and a window zoomed in to a small part of one sample interval.
TEST_F(TraceDrawRandomTest, FixedTraces) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    double xMin, xMax;
    std::vector<float> v;
  };
  std::vector<Row> rows;
  {  // 3 samples per column, each column's first no number
    std::vector<float> v(1200, 0.5f);
    for (size_t i = 0; i < v.size(); i += 3) v[i] = nan;
    rows.push_back({"no number first in each column", 0, 1.2, v});
  }
  {  // infinities of both signs among the samples of many columns
    std::vector<float> v(1200, -0.25f);
    for (size_t i = 1; i < v.size(); i += 7) v[i] = inf;
    for (size_t i = 2; i < v.size(); i += 11) v[i] = -inf;
    rows.push_back({"infinities within columns", 0, 1.2, v});
  }
  {  // 600.5 samples per column; a spike just inside column 350 and one near the end of 200
    std::vector<float> v(240200, 0.0f);
    v[size_t(600.5 * 349 + 5)] = 0.9f;
    v[size_t(600.5 * 200 - 3)] = -0.9f;
    rows.push_back({"dense columns far along the window", 0, 240.2, v});
  }
  {  // 2.5 samples per column; the last sample shares its column and is its largest
    std::vector<float> v(1000, 0.0f);
    v.back() = 0.9f;
    rows.push_back({"the last sample", 0, 1.0, v});
  }
  // Two samples a millisecond apart seen through a window of a microsecond: the line between
  // them lies at -0.6 there, not where lines tilted to the 16-bit edges would cross.
  rows.push_back({"a window of a thousandth of a sample interval", 0.0002, 0.000201, {-1, 1}});
  SettingsRecord& s = Settings_Setup;
  s.FixedXWidth = s.FixedYScale = true;
  s.MultiChannels = 0;
  s.FixedYmin[1] = -1;
  s.FixedYmax[1] = 1;
  State_Display.PageNumber = 1;
  for (Row& r : rows) {
    s.FixedXmin = r.xMin;
    s.FixedXmax = r.xMax;
    std::vector<TraceCase> traces(1);
    traces[0].v = r.v;
    DrawAndCheck(traces, r.name);
  }
}

// With two channels stacked, the Y half of a parametric pair (trace 2) is drawn in the lower
// band: a curve swinging over the whole window stays there, pinned to the band's top.
TEST_F(TraceDrawRandomTest, AParametricCurveStaysInItsChannelsBand) {
  SettingsRecord& s = Settings_Setup;
  s.MultiChannels = 2;
  s.FixedYScale = true;
  s.FixedXWidth = false;
  s.StartTime = 0;
  s.EndTime = 1;
  for (int32_t k = 1; k <= 2; ++k) {
    s.FixedYmin[k] = -1;
    s.FixedYmax[k] = 1;
  }
  series->PageWidth = 0.1;
  std::vector<TraceCase> traces(2);
  for (int32_t i = 0; i < 100; ++i) {
    traces[0].v.push_back(0.001f * float(i));        // X values across the page
    traces[1].v.push_back(i % 2 ? 0.9f : -0.9f);     // Y swinging over both bands
  }
  SweepRecord* sweep = AddSweep(traces);
  auto* x = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  auto* y = static_cast<TraceRecord*>(Get_Tree(sweep, 2));
  x->Ordinary = y->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  Erase_Display(true, true);
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  const int32_t bandTop = RowOf(0, -1, 1);
  int32_t inBand = 0, above = 0;
  for (int32_t h = 1; h < kW - 1; ++h)
    for (int32_t v = 0; v < kH; ++v)
      if (Pixel(h, v) == kInk[2]) ++(v < bandTop - 1 ? above : inBand);
  EXPECT_GT(inBand, 1000);
  EXPECT_EQ(above, 0);
}

// A label's text read back as a number: the engineering number, its prefix letter and the
// unit ("200.0 mV", "   0.0 V", "1.00E+30 s"); FALSE when it does not end with the unit.
bool LabelValue(const std::string& text, const std::string& unit, double& value) {
  if (text.size() < unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0)
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  std::string rest(end);
  rest.erase(0, rest.find_first_not_of(' '));
  if (rest.size() > unit.size()) {
    static const std::string letters = "yzafpn\xB5m kMGTPEZY";
    const size_t k = letters.find(rest[0]);
    if (k == std::string::npos) return false;
    value *= std::pow(10.0, 3.0 * (double(k) - 8));
  }
  return true;
}

// Every grid value of random sweeps names its own line: read back from a recording of the
// drawing, each Y value (in its trace's colour) equals its trace's value at the row of the
// line, each X value the time at its column, counted from the trace's X start where it has one.
TEST_F(TraceDrawRandomTest, GridValuesNameTheirLines) {
  osci.Install(40, 35, screen->root, nullptr);  // drawn straight into the window, recorded
  SettingsRecord& s = Settings_Setup;
  s.GridMode = 2;
  s.GridXdigits = s.GridYdigits = 6;
  s.MultiChannels = 0;
  for (int32_t k = 1; k <= 3; ++k) s.DimmedTraceRGB[k] = kRGB[k];
  int32_t checked = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
    const double magnitude = std::pow(10.0, double(int(rng() % 9) * 3 - 12));
    std::vector<TraceCase> traces(1 + rng() % 3);
    for (TraceCase& c : traces) {
      c.v.assign(100 + rng() % 400, float(magnitude * uni(-1, 1)));
      c.dx = 0.001 * std::vector<double>{1, 2, 0.5}[rng() % 3];
      c.range = magnitude * uni(0.2, 3);
    }
    series->PageWidth = traces[0].dx * double(traces[0].v.size()) * uni(0.5, 1.5);
    s.FixedXWidth = rng() % 2 == 0;
    s.FixedXmin = uni(0, 0.1);
    s.FixedXmax = s.FixedXmin + uni(0.001, 0.5);
    s.StartTime = uni(0, 0.4);
    s.EndTime = s.StartTime + uni(0.05, 1);
    State_Display.PageNumber = rng() % 3 == 0 ? 1 + std::floor(uni(0, 6)) / 2 : 1;
    s.FixedYScale = rng() % 2 == 0;
    s.OverlayTraces = rng() % 2 == 0;  // later traces' values at the right edge
    for (int32_t k = 1; k <= 3; ++k) {
      const double mid = magnitude * uni(-2, 2), half = magnitude * std::pow(10.0, uni(-2, 1));
      s.FixedYmin[k] = mid - half;
      s.FixedYmax[k] = mid + half;
      s.DispGain[k] = std::pow(10.0, uni(-1, 2));
      s.DispOffset[k] = uni(-1, 1);
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    State_Display.LastTraceValid = false;
    SweepRecord* sweep = AddSweep(traces);
    const bool ownStart = rng() % 2 == 0;
    for (int32_t k = 1; k <= int32_t(traces.size()); ++k) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, k));
      std::strcpy(t->XUnit, "s");
      std::strcpy(t->YUnit, "V");
      t->OwnXAxis = ownStart;
      t->XStart = uni(-1, 1);
    }
    Erase_Display(true, true);
    SetOutputDevice_Graphics(screen->root, 3, nullptr, -1);
    const bool drawn = Sweep_Display(group, series, sweep, false, false, false);
    SetOutputDevice_Graphics(screen->root, 0, nullptr, -1);
    ASSERT_TRUE(drawn);
    ASSERT_NE(PictureHandle_Graphics, nullptr);
    const std::vector<uint8_t>& b = PictureHandle_Graphics->bytes();
    qp::Rect frame{};
    std::vector<qp::PictOp> ops;
    std::string error;
    ASSERT_TRUE(qp::ParsePicture(b.data(), b.size(), frame, ops, error)) << error;
    auto word = [&](size_t at) { return int32_t(int16_t(uint16_t(b[at] << 8 | b[at + 1]))); };
    qp::Color16 fore{};
    for (const qp::PictOp& op : ops) {
      if (op.opcode == 0x001A) {
        fore = {uint16_t(word(op.offset)), uint16_t(word(op.offset + 2)),
                uint16_t(word(op.offset + 4))};
        continue;
      }
      if (op.opcode != 0x0028) continue;
      const int32_t v = word(op.offset), h = word(op.offset + 2);
      const std::string text(reinterpret_cast<const char*>(&b[op.offset + 5]), b[op.offset + 4]);
      double value = 0;
      const bool isY = LabelValue(text, "V", value);
      if (!isY && !LabelValue(text, "s", value)) continue;
      int32_t k = 1;  // the X values are the first trace's
      if (isY) {
        k = 0;
        for (int32_t j = 1; j <= int32_t(traces.size()); ++j)
          if (qp::Color16{kRGB[j].red, kRGB[j].green, kRGB[j].blue} == fore) k = j;
        ASSERT_NE(k, 0) << "a Y value in no trace's colour: " << text;
      }
      const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[k];
      SetScaling_Graphics(screen->root, slot.XMin, slot.YBottom, slot.XMax, slot.YTop);
      double expected = 0, pixel = 0;
      if (isY) {
        // Written half a text height below its line.
        pixel = (slot.YTop - slot.YBottom) / (kH - 2);
        expected = slot.YBottom + ((kH - 1) - v) * pixel + TextHeight_Graphics(screen->root) / 2;
      } else {
        // Starting the width of "1.23" left of its line.
        pixel = (slot.XMax - slot.XMin) / (kW - 2);
        const auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
        const double start = t->OwnXAxis && !s.FixedXWidth ? t->XStart : 0;
        expected =
            slot.XMin + (h - 1) * pixel + TextWidth_Graphics(screen->root, "1.23", 4) + start;
      }
      const double step = std::pow(10.0, std::floor(std::log10(std::max(std::fabs(value), pixel))));
      EXPECT_NEAR(value, expected, 1.5 * pixel + 0.006 * step)
          << (isY ? "Y" : "X") << " value \"" << text << "\" of trace " << k << " at column "
          << h << " row " << v;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

// ---- rubber-band zoom -------------------------------------------------------------------------

double fakeNow = 9000;
double FakeClock() { return fakeNow += 0.05; }

// The oscilloscope showing a replayed sweep, dragged with a scripted pointer.
class PointerRandomTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    scratch.assign(64 * 1024, 0);  // room for the longest trace on its way to the file
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    series = AddSeries("IV", 1);
    ShowAll();
    sweep = Get_Tree(series, 1);
    qm::cursor::Clock = FakeClock;
    function.TraceCount = 1;  // a trace can be picked only while a function is active
    OnlineFunction_OnlineBase = &function;
  }
  void TearDown() override {
    qp::ClearPointerScript();
    Flags_CursorUt = {};
    OnlineFunction_OnlineBase = nullptr;
    ReplayTreeFixture::TearDown();
  }
  // The global point of the window's fractions (x, y).
  qp::Point At(double x, double y) {
    GraphWindow w = GetOnScreenWindow_Display();
    SetScaling_Graphics(w, 0, 0, 1, 1);
    int32_t h = 0, v = 0;
    WindowToGlobal_Graphics(w, x, y, h, v);
    return {int16_t(h), int16_t(v)};
  }
  // The window's fractions of a global point, as the drag reads it.
  void FractionsOf(qp::Point p, double& x, double& y) {
    GraphWindow w = GetOnScreenWindow_Display();
    SetScaling_Graphics(w, 0, 0, 1, 1);
    GlobalToWindow_Graphics(w, p.h, p.v, x, y);
  }
  void Drag(qp::Point from, qp::Point to, uint16_t modifiers) {
    std::vector<qp::PointerSample> samples;
    samples.push_back({to, true, modifiers, false});
    for (int32_t i = 0; i < 12; ++i) samples.push_back({to, true, modifiers, false});
    samples.push_back({to, false, modifiers, false});
    qp::ScriptPointer(samples);
    qp::WarpPointer(from);
    HandleMouseClick_CursorUt();
    qp::ClearPointerScript();
  }

  SeriesRecord* series = nullptr;
  void* sweep = nullptr;
  AnalysisFunctionRecord function{};
};

// Random rectangles dragged over the shown trace with random X and Y settings: afterwards the
// trace's window is the rectangle, in X (unless only Y is zoomed) and in Y, whatever the zoom,
// offset and Y offset of the trace were.
TEST_F(PointerRandomTest, TheWindowBecomesTheRectangle) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
    SettingsRecord& s = Settings_Setup;
    s.FixedXWidth = rng() % 2 == 0;
    s.FixedXmin = uni(0, 0.05);
    s.FixedXmax = s.FixedXmin + uni(0.01, 0.1);
    s.StartTime = uni(0, 0.5);
    s.EndTime = s.StartTime + uni(0.1, 1);
    State_Display.PageNumber = rng() % 3 == 0 ? 1 + std::floor(uni(0, 8)) / 4 : 1;
    s.FixedYScale = rng() % 2 == 0;
    s.FreezeZeroLine = rng() % 2 == 0;
    TraceRecord* t = Trace(sweep, 1);
    t->YRange = std::pow(10.0, uni(-3, 3));
    t->YOffset = rng() % 2 ? uni(-1, 1) * t->YRange : 0;
    s.FixedYmin[1] = uni(-2, 0) * t->YRange;
    s.FixedYmax[1] = s.FixedYmin[1] + uni(0.1, 2) * t->YRange;
    s.DispGain[1] = std::pow(10.0, uni(-1, 2));
    s.DispOffset[1] = uni(-1, 1);
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    const double x0 = slot.XMin, x1 = slot.XMax, y0 = slot.YBottom, y1 = slot.YTop;
    const uint16_t modifiers = rng() % 4 == 0 ? qp::kModCapsLock : 0;  // Caps Lock: only Y
    const qp::Point from = At(uni(0.05, 0.45), uni(0.05, 0.45));
    const qp::Point to = At(uni(0.55, 0.95), uni(0.55, 0.95));
    double l = 0, b = 0, r = 0, top = 0;
    FractionsOf(from, l, b);
    FractionsOf(to, r, top);
    Drag(from, to, modifiers);
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << (s.FixedXWidth ? ", fixed X" : ", page fraction")
                 << (s.FixedYScale ? ", fixed Y" : ", zoom and offset")
                 << (s.FreezeZeroLine ? ", frozen zero line" : "") << ", Y offset "
                 << t->YOffset / t->YRange << " of the range, page " << State_Display.PageNumber
                 << (modifiers ? ", only Y" : ""));
    const double pixelX = (x1 - x0) / 400, pixelY = (y1 - y0) / 250;
    if (modifiers == 0) {
      EXPECT_NEAR(slot.XMin, x0 + l * (x1 - x0), pixelX);
      EXPECT_NEAR(slot.XMax, x0 + r * (x1 - x0), pixelX);
    } else {
      EXPECT_NEAR(slot.XMin, x0, 1e-12);
      EXPECT_NEAR(slot.XMax, x1, 1e-12);
    }
    EXPECT_NEAR(slot.YBottom, y0 + b * (y1 - y0), pixelY);
    EXPECT_NEAR(slot.YTop, y0 + top * (y1 - y0), pixelY);
    // Back to the whole page for the next case.
    s.StartTime = 0;
    s.EndTime = 1;
    State_Display.PageNumber = 1;
  }
}

// Stored traces longer than the sample limit shown through random windows, so that the slot
// holds a page of them: every scan step's marker sits on the sample a small model picks (never
// left or right of the window, never on a sample not held) and reads that sample, its time
// counted from the trace's own X start.
TEST_F(PointerRandomTest, ScanOverPagedTracesReadsTheSampleUnderTheMarker) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
    auto pick = [&](int n) { return int32_t(rng() % uint32_t(n)); };
    const int32_t n = 50 + pick(5000);
    const double dx = std::vector<double>{0.001, 0.0005, 0.002, 0.0001}[size_t(pick(4))];
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) x = float(pick(2001) - 1000) / 8;
    TraceRecord* t = Trace(sweep, 1);
    t->XInterval = dx;
    t->TimeOffset = pick(2) ? uni(-0.5, 0.5) * dx : 0;
    t->OwnXAxis = pick(2) == 0;
    t->XStart = uni(-1, 1);
    SetSamples(t, v);
    State_StimBase.MaxSamplePoints = std::vector<int32_t>{300, 1000, 100000}[size_t(pick(3))];
    FlushTraces_Display();
    SettingsRecord& s = Settings_Setup;
    s.FixedXWidth = true;
    const double width = dx * (5 + pick(250));
    s.FixedXmin = uni(-0.1, 1) * n * dx;
    s.FixedXmax = s.FixedXmin + width;
    State_Display.PageNumber = 1 + pick(4) * 0.5;
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << n << " samples, window "
                                    << slot.XMin << " .. " << slot.XMax << ", holding "
                                    << t->FirstLoadedPoint << " + " << t->LoadedPoints);
    const double x0 = t->TimeOffset;
    const int32_t low = std::max(0, int32_t(std::floor((slot.XMin - x0) / dx - 1e-9)) + 1);
    const int32_t high = std::min(n - 1, int32_t(std::floor((slot.XMax - x0) / dx + 1e-9)));
    qm::ConsoleAlertLines().clear();
    Flags_CursorUt.Scan = true;
    ShowCursors_CursorUt(false);
    if (low > high) {  // no sample lies in the window
      Flags_CursorUt = {};
      continue;
    }
    for (int step = 0; step < 30; ++step) {
      switch (pick(4)) {
        case 0: MoveLeftBoundLeft_CursorUt(); break;
        case 1: MoveLeftBoundRight_CursorUt(); break;
        case 2: MoveRightBoundLeft_CursorUt(); break;
        default: MoveRightBoundRight_CursorUt(); break;
      }
      const int32_t index = qm::cursor::ScanIndex();
      SCOPED_TRACE(testing::Message() << "step " << step << ", index " << index);
      // The marker stays within the window, give or take the sample at either edge.
      ASSERT_GE(index, low - 1);
      ASSERT_LE(index, high + 1);
      ASSERT_GE(index, t->FirstLoadedPoint);
      ASSERT_LT(index, t->FirstLoadedPoint + t->LoadedPoints);
      EXPECT_NEAR(MeasureXpos_CursorUt, x0 + index * dx, 1e-9);
      EXPECT_EQ(MeasureYpos_CursorUt, v[size_t(index)]);
    }
    EXPECT_FALSE(Alerted("data point not loaded"));
    Flags_CursorUt = {};
  }
}

// Measure drags between random points of random windows, with the traces stacked in bands or
// not: the readings are the positions in the window of the trace under the press, the height
// held within that trace's band, and their differences.
TEST_F(PointerRandomTest, MeasureReadsThePositionsInTheTraceUnderThePress) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return Uniform(rng, a, b); };
    SettingsRecord& s = Settings_Setup;
    s.MultiChannels = std::vector<int16_t>{0, 2}[rng() % 2];
    s.FixedXWidth = rng() % 2 == 0;
    s.FixedXmin = uni(0, 0.05);
    s.FixedXmax = s.FixedXmin + uni(0.01, 0.1);
    s.StartTime = uni(0, 0.5);
    s.EndTime = s.StartTime + uni(0.1, 1);
    State_Display.PageNumber = rng() % 3 == 0 ? 1 + std::floor(uni(0, 8)) / 4 : 1;
    s.FixedYScale = rng() % 2 == 0;
    for (int32_t k = 0; k <= 2; ++k) {
      s.FixedYmin[k] = uni(-20, 0);
      s.FixedYmax[k] = s.FixedYmin[k] + uni(1, 40);
      s.DispGain[k] = std::pow(10.0, uni(-1, 1));
      s.DispOffset[k] = uni(-1, 1);
    }
    HandleMultiChannels_OsciDialog();
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    const int32_t n = s.MultiChannels;
    double fx0 = uni(0.02, 0.98), fy0 = uni(0.02, 0.98);
    double fx1 = uni(0.02, 0.98), fy1 = uni(0.02, 0.98);
    const qp::Point from = At(fx0, fy0), to = At(fx1, fy1);
    FractionsOf(from, fx0, fy0);
    FractionsOf(to, fx1, fy1);
    // The band under the press: band 1 on top.
    const int32_t k = n >= 2 ? std::clamp(n - int32_t(std::floor(fy0 * n)), 1, n) : 1;
    Flags_CursorUt.Measure = true;
    Drag(from, to, 0);
    Flags_CursorUt = {};
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[k];
    double bottom = slot.YBottom, top = slot.YTop;
    qm::DisplayChannelBand(k, n, slot.YBottom, slot.YTop, bottom, top);
    auto x = [&](double f) { return slot.XMin + f * (slot.XMax - slot.XMin); };
    auto y = [&](double f) {
      return std::clamp(slot.YBottom + f * (slot.YTop - slot.YBottom), bottom, top);
    };
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", channels " << n << ", band " << k
                                    << ", from " << fx0 << " " << fy0 << " to " << fx1 << " "
                                    << fy1);
    const double tolX = 1e-9 * (slot.XMax - slot.XMin), tolY = 1e-9 * (slot.YTop - slot.YBottom);
    EXPECT_NEAR(MeasureXpos_CursorUt, x(fx1), tolX);
    EXPECT_NEAR(MeasureYpos_CursorUt, y(fy1), tolY);
    EXPECT_NEAR(MeasuredX_CursorUt, x(fx1) - x(fx0), tolX);
    EXPECT_NEAR(MeasuredY_CursorUt, y(fy1) - y(fy0), tolY);
    s.StartTime = 0;
    s.EndTime = 1;
    State_Display.PageNumber = 1;
  }
}

}  // namespace
