// The scaling and drawing half of the analysis run: per graph and sweep the decision to store,
// reset, rescale, erase and draw; the axis limits; the drawing of axes, zero lines, points and
// lines; and the redraw, printing, copying and clearing of the graph windows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "DialogUt.h"
#include "Display.h"
#include "Graph.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"
#include "OnlineRun.h"
#include "OnlineRunLocal.h"
#include "ParametricPlot.h"
#include "Pulsed.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::run;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLargest = 1.797693134862314e308;

AnalysisMethodRecord* Method() { return OnlineMethod_OnlineBase; }
bool Valid(double x) { return std::isfinite(x); }
bool GraphOk(int32_t g) { return g >= 0 && g < Graphs_OnlineTree; }
bool Printing() { return qm::online::PrintingGraphs; }
bool Copying() { return State_Display.DrawingToClipboard; }
double T(double v, uint8_t type) { return TransformToAxisType_63(v, type); }

int32_t WindowOf(int32_t g) {
  if (!OnlineRoot_OnlineBase || !GraphOk(g)) return 0;
  return OnlineRoot_OnlineBase->GraphWindow[g];
}

bool IsFixed(const AnalysisGraphRecord& g) {
  return g.XScaling.ScaleMode == 0 && g.YScaling.ScaleMode == 0;
}
bool AutoPerSweep(const AnalysisGraphRecord& g) {
  return g.XScaling.ScaleMode == 2 || g.YScaling.ScaleMode == 2;
}
bool AutoPerSeries(const AnalysisGraphRecord& g) {
  return g.XScaling.ScaleMode == 1 || g.YScaling.ScaleMode == 1;
}

// The points of one entry on their way to the screen; kept between drawings.
std::vector<double> lineX_, lineY_, markX_, markY_;

// ---- limits ----------------------------------------------------------------------------------------

// The value of the first switched-on entry in row 0 (the first sweep of the series when the
// graph does not overlay) that the axis can show: the centre of a centred fixed axis.
bool CenterValue(int32_t g, const AnalysisGraphRecord& graph, bool xAxis, double& centre) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (d.NewestRow < 0 || !d.Values || d.HighestRow < 0) return false;
  const uint8_t type = (xAxis ? graph.XScaling : graph.YScaling).ScaleType;
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    if (!graph.Entries[e].EntryOn) continue;
    const GraphPoint& p = d.Values[0].Entries[e].Point;
    const double v = xAxis ? p.X : p.Y;
    if (CheckValidAxisValue_64(v, type)) {
      centre = v;
      return true;
    }
  }
  return false;
}

// Whether an axis from low to high shows v a tenth of its drawn width or more off either edge
// (measured as the axis type draws it: a log axis in decades).
bool WellInside(double v, double low, double high, uint8_t type) {
  if (!(low < high)) return false;
  const double t = TransformToAxisType_63(v, type);
  const double a = TransformToAxisType_63(low, type);
  const double b = TransformToAxisType_63(high, type);
  if (!std::isfinite(t) || !std::isfinite(a) || !std::isfinite(b) || a == b) return false;
  const double at = (t - a) / (b - a);
  return at >= 0.1 && at <= 0.9;
}

// The limits of one axis (CheckXminXmax_67 and CheckYminYmax_68).
void CheckLimits(int32_t g, AnalysisGraphRecord& graph, GraphDescriptor& d, bool newSeries,
                 bool xAxis, bool& changed) {
  GraphScalingRecord& s = xAxis ? graph.XScaling : graph.YScaling;
  double& low = xAxis ? d.XMin : d.YMin;
  double& high = xAxis ? d.XMax : d.YMax;
  const double oldLow = low, oldHigh = high;
  bool found = false, written = false;
  double lo = 0, hi = 0;
  if (s.ScaleMode != 0) {
    lo = kLargest;
    hi = -kLargest;
    int32_t row = 0, state = 0;
    for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
      if (!graph.Entries[e].EntryOn) continue;
      row = state = 0;
      while (ForEachDo_OnlineRun(g, true, row, state)) {
        const GraphPoint& p = d.Values[row].Entries[e].Point;
        const double v = xAxis ? p.X : p.Y;
        if (!CheckValidAxisValue_64(v, s.ScaleType)) continue;
        MinMax_Display(v, lo, hi);
        found = true;
      }
    }
    // Zero joins the range where the axis can show it.
    if (found && s.IncludeZero && CheckValidAxisValue_64(0, s.ScaleType)) {
      if (lo > 0)
        lo = 0;
      else if (hi < 0)
        hi = 0;
    }
  } else {
    double centre = 0;
    if (s.Centered && CenterValue(g, graph, xAxis, centre)) {
      found = true;
      lo = centre - (high - low) / 2;
      hi = centre + (high - low) / 2;
    } else if (!xAxis || graph.Wrap == 0) {
      found = newSeries;
      lo = s.Min;
      hi = s.Max;
    }
  }
  if (found) {
    if (s.NiceValues) NiceValues_Graph(lo, hi, s.TicCount, s.NiceTics);
    low = lo;
    high = hi;
  }
  if (low == high) {
    // Values that span no range (a series of one sweep) say nothing of the axis' scale. An
    // axis that shows the value well inside it, a tenth of its width off either edge, stays;
    // otherwise the range is made around the value, so that its point stands inside the graph
    // and not on its edge: a tenth of the value each way, and for 0 the width the axis had (1
    // when it had none), on both sides where the axis can show negative values. A value that
    // merely lies within the axis may still sit on its line (78 pA on an axis of 0 to 1 A,
    // the range every graph has before its first series).
    if (WellInside(low, oldLow, oldHigh, s.ScaleType)) {
      low = oldLow;
      high = oldHigh;
    } else if (low != 0) {
      const double apart = 0.1 * std::fabs(low);
      low -= apart;
      high += apart;
    } else {
      const double old = oldHigh - oldLow;
      const double width = oldLow < oldHigh && std::isfinite(old) ? old : 1;
      const bool negatives = CheckValidAxisValue_64(-width, s.ScaleType);
      low = negatives ? -width / 2 : 0;
      high = negatives ? width / 2 : width;
    }
  }
  if (low != oldLow || high != oldHigh) {
    changed = written = true;
    d.AxesChanged = d.Cleared = true;
  }
  if (written && s.ScaleMode != 0) {
    SetMinValue_OnlineDialog(g, low, xAxis);
    SetMaxValue_OnlineDialog(g, high, xAxis);
  }
}

void CombineSharedXaxis_80(int32_t w) {
  AnalysisMethodRecord* m = Method();
  if (!m) return;
  int32_t first = -1;
  bool differ = false;
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    if (!GraphActive_OnlineGraphs(g) || WindowOf(g) != w) continue;
    const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    if (first < 0) {
      first = g;
      if (m->Graphs[g].XScaling.ScaleMode == 0) return;
    } else if (d.XMin != GraphDescr_OnlineGraphs[first].XMin ||
               d.XMax != GraphDescr_OnlineGraphs[first].XMax) {
      differ = true;
    }
  }
  if (!differ) return;
  const double lo = GraphDescr_OnlineGraphs[first].XMin, hi = GraphDescr_OnlineGraphs[first].XMax;
  for (int32_t g = first; g < Graphs_OnlineTree; ++g) {
    if (!GraphActive_OnlineGraphs(g) || WindowOf(g) != w) continue;
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    d.XMin = lo;
    d.XMax = hi;
    d.AxesChanged = d.Cleared = true;
    SetMinValue_OnlineDialog(g, lo, true);
    SetMaxValue_OnlineDialog(g, hi, true);
  }
}

// ---- units of whole-trace graphs ---------------------------------------------------------------

void GetTraceUnit_69(void* series, AnalysisFunctionRecord& f) {
  const uint8_t k = f.Kind;
  if (k != 25 && k != 39 && k != 41 && k != 47) return;
  void* sweep = series ? Get_Tree(series, 1) : nullptr;
  TraceRecord* t = nullptr;
  if (!sweep || !TraceCountToTrace_Display(sweep, f.TraceCount, t) || !t) return;
  switch (k) {
    case 25: {
      const TreeHandle* tree = State_StimBase.CurrTree;
      void* stimulation = tree && tree->StimRoot
                              ? Get_Tree(tree->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount)
                              : nullptr;
      if (auto* channel = static_cast<StimChannelRecord*>(
              stimulation ? GetTraceDASource_StimDecode(*t, stimulation) : nullptr))
        Assign_Strings(f.ResultUnit, channel->DacUnit);
      break;
    }
    case 39:
      Assign_Strings(f.ResultUnit, t->YUnit);
      break;
    case 41:
      Assign_Strings(f.ResultUnit, "1/");
      Concat_Strings(f.ResultUnit, t->YUnit);
      break;
    default:
      Assign_Strings(f.ResultUnit, t->XUnit);
      break;
  }
}

void SetPlotUnit_70(void* series, int32_t g) {
  AnalysisMethodRecord* m = Method();
  const AnalysisGraphRecord& graph = m->Graphs[g];
  if (graph.XScaling.NoUnit && graph.YScaling.NoUnit) return;
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  for (const GraphEntryRecord& e : graph.Entries) {
    if (!e.EntryOn) continue;
    AnalysisFunctionRecord* f = nullptr;
    if (GetFunction_OnlineFill(e.XFunction, f) && f) {
      GetTraceUnit_69(series, *f);
      if (!graph.XScaling.NoUnit) Assign_Strings(d.Graph.xAxis.unit, f->ResultUnit);
    }
    if (GetFunction_OnlineFill(e.YFunction, f) && f) {
      GetTraceUnit_69(series, *f);
      if (!graph.YScaling.NoUnit) Assign_Strings(d.Graph.yAxis.unit, f->ResultUnit);
    }
    return;
  }
}

// ---- one graph per sweep ---------------------------------------------------------------------------

void ScaleAndStoreOneGraph_75(void* series, int32_t sweepIndex, int32_t g, bool newSeries,
                              bool redraw, bool last, bool start, bool plotOnly) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  AnalysisGraphRecord& graph = Method()->Graphs[g];
  if (!d.Active || !IsGraphValid_ParametricPlot(graph)) {
    if (newSeries && d.Cleared) {
      d.Cleared = false;
      d.FullRedraw = true;
      if (!Printing() && !Copying() && qm::online::GraphReady(g)) ClearWindow_Graphics(d.Cell);
    }
    return;
  }
  const int32_t window = WindowOf(g);
  if (newSeries && (window == 1 || window == 2)) Plotted_16[window - 1] = true;
  const bool wholeTraces = IsGraphable_ParametricPlot(graph);
  bool keep = !Cleared_17 && graph.Overlay;
  if (wholeTraces) keep = keep && graph.OverlaySweeps;
  d.Folded = false;
  if (redraw) {
    d.Cleared = true;
    d.AxesChanged = true;
    if (d.DrawEnabled) d.DrawAll = wholeTraces ? graph.OverlaySweeps : true;
  } else {
    if (newSeries && !keep) {
      d.Cleared = true;
      if (IsFixed(graph)) d.AxesChanged = true;
    }
    if (AutoPerSweep(graph)) {
      d.Rescale = true;
      d.DrawEnabled = true;
      d.DrawAll = false;
    } else if (AutoPerSeries(graph)) {
      if (last) d.Rescale = true;
      d.DrawEnabled = last;
      d.DrawAll = last;
    } else {
      d.DrawEnabled = true;
      d.DrawAll = wholeTraces ? false : last;
      if (newSeries) d.Rescale = true;
      // A centred axis finds its window again once the graph was erased.
      if (d.Cleared && (graph.XScaling.Centered || graph.YScaling.Centered)) d.Rescale = true;
    }
    if (!StoreFunctionResultsToGraph_74(series, sweepIndex, g, newSeries && !keep, plotOnly))
      return;
  }
  if (wholeTraces) {
    AutoRange_ParametricPlot(g, graph, d, start, newSeries);
    if (newSeries) SetPlotUnit_70(series, g);
    return;
  }
  if (d.Rescale) {
    bool changed = false;
    CheckLimits(g, graph, d, newSeries, true, changed);
    CheckLimits(g, graph, d, newSeries, false, changed);
    if (changed && AutoPerSweep(graph)) d.DrawAll = true;
    d.Rescale = false;
  }
  if (IsFixed(graph) && graph.Wrap != 0 && qm::online::WrapOne(g)) {
    d.AxesChanged = true;
    if (graph.Wrap == 1 || Cleared_17) {
      d.Cleared = true;
      // The new window starts with the newest point.
      if (!redraw && d.Values && d.NewestRow >= 0) {
        if (d.NewestRow > 0) d.Values[0] = d.Values[d.NewestRow];
        d.NewestRow = d.HighestRow = 0;
      }
    } else if (graph.Wrap == 2) {
      d.Folded = true;
    }
  }
  if (AutoPerSweep(graph) && d.AxesChanged && keep) d.DrawAll = true;
}

void ScaleAndStoreAllGraphs_79(void* series, int32_t sweepIndex, bool newSeries, bool redraw,
                               bool last, bool plotOnly, bool start) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (GraphActive_OnlineGraphs(g) && (newSeries || !plotOnly || IsParametric_OnlineRun(g)))
      ScaleAndStoreOneGraph_75(series, sweepIndex, g, newSeries, redraw, last, start, plotOnly);
}

// ---- drawing ------------------------------------------------------------------------------------

void ZeroLineControl_66(int32_t g) {
  const GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (!d.Active) return;
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  GraphWindow f = d.Graph.frameWindow;
  SetRGBForeColor_Graphics(f, d.Graph.xAxis.axisColor);
  if (graph.XScaling.ZeroLine && d.XMin < 0 && d.XMax > 0 && graph.YScaling.Position != 1)
    Line_Graphics(f, 0, d.YMin, 0, d.YMax);
  if (graph.YScaling.ZeroLine && d.YMin < 0 && d.YMax > 0 && graph.XScaling.Position != 1)
    Line_Graphics(f, d.XMin, 0, d.XMax, 0);
}

// The X tick labels alone, drawn over their own strip once it has been erased: a folded graph
// keeps its drawing and only shows the new X window.
void RedrawXTicLabels(const GraphDescriptor& d) {
  GraphWindow f = d.Graph.frameWindow;
  const AxisRecord& a = d.Graph.xAxis;
  const double h = TextHeight_Graphics(f);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GetScaling_Graphics(f, x0, y0, x1, y1);
  const double from = a.labelSide == 1 ? a.crossing - 1.9 * h : a.crossing + 0.35 * h;
  const double to = a.labelSide == 1 ? a.crossing - 0.35 * h : a.crossing + 1.9 * h;
  SetRGBForeColor_Graphics(f, d.Cell ? d.Cell->background : f->background);
  FilledRectangle_Graphics(f, x0, from, x1, to);
  DrawTicLabels_Graph(f, a);
}

// Where one axis crosses the other: at the other's minimum, zero or maximum, transformed.
double Crossing(uint8_t position, double lo, double hi, uint8_t type) {
  const double at = position == 0 ? lo : position == 2 ? hi : 0.0;
  const double v = T(at, type);
  return Valid(v) ? v : T(lo, type);
}

void DrawOneEntry_76(int32_t g, int32_t e) {
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  const AnalysisGraphRecord& graph = Method()->Graphs[g];
  const GraphEntryRecord& entry = graph.Entries[e];
  GraphWindow w = d.Graph.plotWindow;
  const bool markers = !entry.Connect || entry.MarkerType != 0;
  if (markers) {
    SetMarkerSize_Graphics(w, entry.MarkerSize);
    SetMarker_Graphics(w, entry.MarkerType);
  }
  SetMarkerColor_OnlineGraphs(g, e, w);
  const uint8_t xt = graph.XScaling.ScaleType, yt = graph.YScaling.ScaleType;
  auto point = [&](int32_t row, double& x, double& y) {
    const GraphPoint& p = d.Values[row].Entries[e].Point;
    x = T(p.X, xt);
    y = T(p.Y, yt);
    return Valid(x) && Valid(y);
  };
  int32_t row = 0, state = 0;
  if (!d.DrawAll) {
    // The newest point, joined to the one stored before it.
    if (!ForEachDo_OnlineRun(g, false, row, state)) return;
    double x = 0, y = 0;
    if (!point(row, x, y)) return;
    if (entry.Connect && d.HighestRow > 0) {
      const int32_t before = (row + d.HighestRow) % (d.HighestRow + 1);
      double px = 0, py = 0;
      if (point(before, px, py) && (!d.Folded || x > px)) Line_Graphics(w, px, py, x, y);
    }
    if (markers) Marker_Graphics(w, x, y);
    return;
  }
  // Every stored row: one polyline, broken where a point is missing and, when the graph is
  // folded into its X window, where X runs back.
  lineX_.clear();
  lineY_.clear();
  markX_.clear();
  markY_.clear();
  const double width = graph.XScaling.Max - graph.XScaling.Min;
  const bool fold = d.Folded && width != 0 && Valid(width);
  bool link = false;
  double previous = 0;
  while (ForEachDo_OnlineRun(g, true, row, state)) {
    double x = 0, y = 0;
    if (!point(row, x, y)) {
      if (link) {
        lineX_.push_back(kNaN);
        lineY_.push_back(kNaN);
      }
      link = false;
      continue;
    }
    if (fold) x = x - width * std::trunc(x / width + 1e-6) + d.XMin;
    if (entry.Connect) {
      if (link && fold && !(x > previous)) {
        lineX_.push_back(kNaN);
        lineY_.push_back(kNaN);
      }
      lineX_.push_back(x);
      lineY_.push_back(y);
    }
    if (markers) {
      markX_.push_back(x);
      markY_.push_back(y);
    }
    link = entry.Connect;
    previous = x;
  }
  if (lineX_.size() > 1)
    PolyvectorLongReal_GraphPoly(w, lineX_.data(), lineY_.data(), int32_t(lineX_.size()), false);
  if (!markX_.empty())
    MarkerListLongReal_GraphPoly(w, markX_.data(), markY_.data(), int32_t(markX_.size()), false);
}

void DrawOneGraph_77(int32_t g, bool plotOnly) {
  AnalysisMethodRecord* m = Method();
  GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
  if (!m || !qm::online::GraphReady(g) || !GraphActive_OnlineGraphs(g) || !d.Active) return;
  AnalysisGraphRecord& graph = m->Graphs[g];
  if (!IsGraphValid_ParametricPlot(graph)) return;
  if (d.Cleared) {
    d.Cleared = false;
    d.FullRedraw = true;
    d.AxesChanged = true;
    if (!Printing()) ClearWindow_Graphics(d.Cell);
  }
  const bool wholeTraces = IsParametric_OnlineRun(g);
  if ((plotOnly && !wholeTraces) || !d.DrawEnabled) return;
  bool drawable = true;
  if (d.AxesChanged) {
    SetGraphScale_OnlineGraphs(g);
    if (!wholeTraces) {
      // A centred fixed axis shows its window around the first value of the series.
      double centre = 0;
      if (graph.XScaling.ScaleMode == 0 && graph.XScaling.Centered &&
          CenterValue(g, graph, true, centre)) {
        const double half = (d.XMax - d.XMin) / 2;
        d.XMin = centre - half;
        d.XMax = centre + half;
      }
      if (graph.YScaling.ScaleMode == 0 && graph.YScaling.Centered &&
          CenterValue(g, graph, false, centre)) {
        const double half = (d.YMax - d.YMin) / 2;
        d.YMin = centre - half;
        d.YMax = centre + half;
      }
    }
    if (graph.Wrap != 0) {
      const double w = d.XMax - d.XMin;
      d.XMin = d.XMin + w * d.WrapIndex;
      d.XMax = d.XMin + w;
    }
    const uint8_t xt = graph.XScaling.ScaleType, yt = graph.YScaling.ScaleType;
    const double x0 = T(d.XMin, xt), x1 = T(d.XMax, xt), y0 = T(d.YMin, yt), y1 = T(d.YMax, yt);
    // Limits that the axis cannot show (0 on a log axis, say) leave the graph empty.
    drawable = Valid(x0) && Valid(x1) && Valid(y0) && Valid(y1) && x0 != x1 && y0 != y1;
    if (drawable) {
      RescaleGraphWindow_Graph(d.Graph, x0, y0, x1, y1,
                               Crossing(graph.YScaling.Position, d.XMin, d.XMax, xt),
                               Crossing(graph.XScaling.Position, d.YMin, d.YMax, yt));
      if (d.FullRedraw || !d.Folded) {
        DrawGraph_Graph(d.Graph);
        ZeroLineControl_66(g);
        DrawLabels_OnlineGraphs(g);
      } else {
        RedrawXTicLabels(d);
      }
    }
  }
  if (!drawable) {
    // Tried again at the next drawing, when the limits may have become usable.
    d.Cleared = d.FullRedraw = d.Folded = d.Rescale = false;
    d.AxesChanged = true;
    return;
  }
  {
    if (wholeTraces) {
      Draw_ParametricPlot(g, d, graph, Cleared_17);
    } else if (d.NewestRow >= 0 && d.Values) {
      d.MethodNumber = GetEntry_Tree(m);
      for (int32_t e = 0; e < Entries_OnlineTree; ++e)
        if (graph.Entries[e].EntryOn) DrawOneEntry_76(g, e);
    }
  }
  d.Cleared = d.FullRedraw = d.Folded = d.Rescale = d.AxesChanged = false;
}

// Draws the graphs of the target windows; with a method number only the graphs that hold that
// method's results.
void DrawAllGraphs_78(int32_t a, int32_t b, bool plotOnly, int32_t methodNumber) {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    const int32_t n = WindowOf(g);
    if (n != a && n != b) continue;
    if (methodNumber > 0 && GraphDescr_OnlineGraphs[g].MethodNumber != methodNumber) continue;
    DrawOneGraph_77(g, plotOnly);
  }
}

// A sweep has been displayed: the series and sweep last displayed are known.
bool SweepDisplayed() {
  const DisplayEngineState& e = State_Display;
  return e.LastTraceValid && e.LastSeries && e.LastSweep;
}

}  // namespace

// ---- the drawing of a sweep ---------------------------------------------------------------------------

void qm::run::DoDraw_81(void* series, GraphWindow printer, int32_t sweepIndex, bool newSeries,
                        bool redraw, bool last, bool plotOnly, bool start, int32_t a, int32_t b) {
  AnalysisMethodRecord* m = Method();
  if (sweepIndex <= 0 || !m) return;
  const bool w1 = a == 1 || b == 1;
  const bool w2 = a == 2 || b == 2;
  bool used1 = false, used2 = false;
  if (Printing() || RecreateGraphs_OnlineGraphs(redraw, w1, w2)) {
    SetActive_OnlineRun(used1, used2);
    GraphInit_OnlineGraphs(printer, w1, w2);
  } else if (newSeries) {
    SetActive_OnlineRun(used1, used2);
  }
  if (w1 && m->SharedXWindow1) CombineSharedXaxis_80(1);
  if (w2 && m->SharedXWindow2) CombineSharedXaxis_80(2);
  if (redraw) {
    // Each graph is drawn again with the method whose results it holds.
    AnalysisRootRecord* root = OnlineRoot_OnlineBase;
    for (int32_t g = 0; g < Graphs_OnlineTree && root; ++g) {
      const int32_t number = GraphDescr_OnlineGraphs[g].MethodNumber;
      if (number < 1) continue;
      bool seen = false;
      for (int32_t k = 0; k < g; ++k) seen = seen || GraphDescr_OnlineGraphs[k].MethodNumber == number;
      auto* method = static_cast<AnalysisMethodRecord*>(Get_Tree(root, number));
      if (seen || !method) continue;
      OnlineMethod_OnlineBase = method;
      SetActive_OnlineRun(used1, used2);
      ScaleAndStoreAllGraphs_79(series, sweepIndex, newSeries, redraw, last, plotOnly, start);
      DrawAllGraphs_78(a, b, plotOnly, number);
    }
    OnlineMethod_OnlineBase = m;
    SetActive_OnlineRun(used1, used2);
  } else {
    ScaleAndStoreAllGraphs_79(series, sweepIndex, newSeries, redraw, last, plotOnly, start);
    DrawAllGraphs_78(a, b, plotOnly, 0);
  }
  MarkForUpdate_OnlineGraphs(w1, w2);
}

// ---- exported ---------------------------------------------------------------------------------------

void SetActive_OnlineRun(bool& window1, bool& window2) {
  window1 = window2 = false;
  AnalysisRootRecord* root = OnlineRoot_OnlineBase;
  AnalysisMethodRecord* m = Method();
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g) {
    GraphDescriptor& d = GraphDescr_OnlineGraphs[g];
    d.Active = false;
    if (!root) continue;
    if (root->GraphWindow[g] == 1) window1 = true;
    if (root->GraphWindow[g] == 2) window2 = true;
    if (!m || !GraphActive_OnlineGraphs(g)) continue;
    for (const GraphEntryRecord& e : m->Graphs[g].Entries)
      if (e.EntryOn) d.Active = true;
  }
}

bool IsParametric_OnlineRun(int32_t graph) {
  return GraphActive_OnlineGraphs(graph) && IsParametric_ParametricPlot(Method()->Graphs[graph]);
}

bool HasParametric_OnlineRun() {
  for (int32_t g = 0; g < Graphs_OnlineTree; ++g)
    if (IsParametric_OnlineRun(g)) return true;
  return false;
}

bool HasGraph_OnlineRun(int32_t index) { return (index == 0 || index == 1) && Plotted_16[index]; }

bool DrawLast_OnlineRun(int32_t window) {
  if (!SweepDisplayed() || !((window == 1 && Plotted_16[0]) || (window == 2 && Plotted_16[1])))
    return false;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  DoDraw_81(State_Display.LastSeries, nullptr, GetEntry_Tree(State_Display.LastSweep), true, true,
            true, false, true, window, 0);
  RestoreAsyncUpdates_DialogUt(saved);
  return true;
}

void PrintGraph_OnlineRun(void* series, GraphWindow printer, int32_t window) {
  if (!series) return;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  DoDraw_81(series, printer, Entries_Tree(series), true, true, true, false, true, window, 0);
  RestoreAsyncUpdates_DialogUt(saved);
}

void ToClipboard_OnlineRun(int32_t window) {
  if (!SweepDisplayed()) return;
  const bool before = State_Display.DrawingToClipboard;
  State_Display.DrawingToClipboard = true;
  DrawLast_OnlineRun(window);
  State_Display.DrawingToClipboard = before;
}

void ClearGraph_OnlineRun(int32_t index) {
  if (!GraphOk(index)) return;
  SetClearedFlags_90(index);
  if (!Printing() && !Copying() && qm::online::GraphReady(index))
    ClearWindow_Graphics(GraphDescr_OnlineGraphs[index].Cell);
}

void ClearGraphs_OnlineRun() {
  SetAllClearedFlags_91();
  ClearGraphs_OnlineGraphs();
}
