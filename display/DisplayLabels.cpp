// Axis labels of a display slot in four modes (scale bars, a dotted grid with step labels or
// with values, or none), the zero line, channel separators and the event markers of the
// sweep's time window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Decode.h"
#include "Display.h"
#include "DisplayLocal.h"
#include "Graph.h"
#include "MarkerProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "Tree.h"

using namespace qm::display;

namespace {

// The grid of the last fully labelled trace; later traces drawn without a full relabel put
// their Y labels on it.
struct GridRecord {
  double x0, y0, x1, y1;
  double xSpan, xStep, xFirst;  // xFirst: the first grid line plus one step
  double ySpan, yStep, yFirst;
  double yRatio;                // yStep / ySpan
  int32_t xCount, yCount;       // grid intervals
};
GridRecord Grid_3;
double XLabelIncr_4 = 0.1;  // width of one label column as a fraction of the window width
// The same for the printer's panels, which are laid out on paper of another size: what a
// printout leaves there never moves the screen's next labels.
GridRecord PaperGrid;
double PaperLabelIncr = 0.1;

GridRecord& Grid() { return State_Display.Printing ? PaperGrid : Grid_3; }
double& LabelIncr() { return State_Display.Printing ? PaperLabelIncr : XLabelIncr_4; }

constexpr int kLabel = 80;

double TextWidth(GraphWindow w, const char* text) {
  return TextWidth_Graphics(w, text, int(std::strlen(text)));
}
void Text(GraphWindow w, double x, double y, const char* text) {
  Text_Graphics(w, x, y, text, int(std::strlen(text)));
}

// The number width of the labels. Below six characters the engineering converter writes only
// asterisks, so six is the least a label gets.
int32_t LabelWidth(int32_t digits) { return std::clamp<int32_t>(digits, 6, kLabel - 1 - 4); }

// Appends the engineering number and the unit; the prefix letter moves one place right with a
// blank before it, so that 10.0 with the prefix m and the unit V reads "10.0 mV".
void AppendValue(char* text, int high, double value, const char* unit, int32_t digits) {
  char number[kLabel] = "";
  Engineering_Decode(value, number, kLabel - 1, LabelWidth(digits));
  size_t n = std::strlen(number);
  // Only a prefix letter moves; a number in exponent form ("1.00E+27") ends with a digit and
  // gets a blank before the unit instead.
  if (n > 0 && number[n - 1] >= '0' && number[n - 1] <= '9' && n + 1 < sizeof number) {
    number[n] = ' ';
    number[n + 1] = '\0';
  } else if (n > 0 && number[n - 1] != ' ' && n + 1 < sizeof number) {
    number[n] = number[n - 1];
    number[n - 1] = ' ';
    number[n + 1] = '\0';
  }
  // Leading blanks of the right-aligned field would push the unit away from the column.
  const char* start = number;
  while (*start == ' ') ++start;
  Concat_Strings(text, high, start, int(std::strlen(start)));
  if (unit) Concat_Strings(text, high, unit, 7);
}

// The position of label column k as a fraction of the window width.
double ColumnPosition(int32_t k) { return 0.05 + k * LabelIncr(); }

// The label column of a trace: the X label takes column 0; a trace takes base plus the number
// of visible traces of the sweep with a lower count; several channels, or a count the sweep
// does not have, take column 1.
double IndexToPos_54(void* sweep, int32_t traceCount, int32_t base, bool channels) {
  if (traceCount == 0) return ColumnPosition(0);
  if (channels) return ColumnPosition(1);
  TraceRecord* self = nullptr;
  if (!sweep || !TraceCountToTrace_Display(sweep, traceCount, self)) return ColumnPosition(1);
  int32_t lower = 0;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    if (t->TraceCount < traceCount && IsVisible_Display(t)) ++lower;
  }
  return ColumnPosition(base + lower);
}

// " X: " or " Y: ", the step, its unit and two blanks, in its column near the bottom edge.
void DrawStepLabel(GraphWindow w, void* sweep, int32_t traceCount, const char* prefix, double step,
                   const char* unit, int32_t digits, double bandOffset) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  char text[kLabel] = "";
  Assign_Strings(text, kLabel - 1, prefix, int(std::strlen(prefix)));
  AppendValue(text, kLabel - 1, std::fabs(step), unit, digits);
  Concat_Strings(text, kLabel - 1, "  ");
  const double x = x0 + IndexToPos_54(sweep, traceCount, 1, Settings_Setup.MultiChannels > 1) *
                            (x1 - x0);
  const double y = y0 + 0.03 * (y1 - y0) + bandOffset;
  if (x < std::min(x0, x1) || x > std::max(x0, x1) || y < std::min(y0, y1) || y > std::max(y0, y1))
    return;
  Text(w, x, y, text);
}

// Dotted grid lines along one axis from a0 to a1 with about n intervals; gives the step, the
// interval count and the first line plus one step.
void DrawGridLines_58(GraphWindow w, bool vertical, double a0, double a1, int32_t n,
                      double bandOffset, double bandBottom, double bandTop, double& step,
                      int32_t& count, double& firstPlusStep) {
  const double span = a1 - a0;
  step = NiceValue_Graph(span / n, 0);
  count = 0;
  firstPlusStep = a0;
  if (!(step > 0) || !std::isfinite(span / step)) return;
  count = int32_t(std::trunc(span / step));
  if (count > n) {
    count /= 2;
    step *= 2;
  }
  const double first = step * std::trunc(a0 / step);
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  for (int32_t j = 0; j <= count; ++j) {
    const double p = first + j * step;
    if (vertical) Line_Graphics(w, p, bandBottom + bandOffset, p, bandTop + bandOffset);
    else Line_Graphics(w, x0, p + bandOffset, x1, p + bandOffset);
  }
  firstPlusStep = first + step;
}

// Values at the grid lines of one axis, thinned to at most maxLabels. The X values stand side
// by side: in a window too narrow for all of them they are thinned further, so that no value
// runs into the next. A value within a tenth of zeroStep of zero is written as zero: the grid
// step for the lines of the trace's own grid, whose values are whole steps, so that only the
// rounding of a line at zero is taken for zero.
void DrawGridLabels_59(GraphWindow w, bool yAxis, double step, int32_t count, double first,
                       int32_t maxLabels, double limit, const char* unit, int32_t digits,
                       bool rightEdge, double bandOffset, double zeroStep) {
  if (!(step > 0) || count <= 0) return;
  int32_t k = 1;
  while (count / k > maxLabels) ++k;
  if (!yAxis) {
    double widest = 0;
    char text[kLabel] = "";
    for (int32_t j = 0; j <= count && first + j * step <= limit; ++j) {
      qm::DisplayGridValueText(first + j * step, zeroStep, unit, digits, text, kLabel - 1);
      widest = std::max(widest, TextWidth(w, text));
    }
    widest += TextWidth(w, " ");
    while (k < count && step * k < widest) ++k;
  }
  int32_t labels = count / k;
  const double labelStep = step * k;
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  const double h = TextHeight_Graphics(w);
  if (!yAxis) ++labels;  // the X values carry one label more than counted
  double p = first;
  for (int32_t j = 0; j < labels && p <= limit; ++j, p += labelStep) {
    char text[kLabel] = "";
    qm::DisplayGridValueText(p, zeroStep, unit, digits, text, kLabel - 1);
    if (yAxis) {
      const double x = rightEdge ? x1 - TextWidth(w, "-0.00 mW  ") : x0;
      Text(w, x, p + bandOffset - h / 2, text);
    } else {
      // A value that would run past the right edge is left out rather than cut.
      const double x = p - TextWidth(w, "1.23");
      if (x + TextWidth(w, text) > std::max(x0, x1)) break;
      Text(w, x, y0 + 0.03 * (y1 - y0), text);
    }
  }
}

void DrawGrid_60(void* sweep, GraphWindow w, int32_t traceCount, const char* xUnit,
                 const char* yUnit, int32_t gridMode, RGBColor xColor, RGBColor yColor,
                 RGBColor gridColor, bool channels) {
  const SettingsRecord& s = Settings_Setup;
  SetRGBForeColor_Graphics(w, gridColor);
  const bool overlay = s.OverlayTraces || s.OverlaySweeps || s.OverlayAll;
  const bool rightEdge = overlay && traceCount > FirstShownScaleIndex() && !channels;
  GridRecord& g = Grid();
  GetScaling_Graphics(w, g.x0, g.y0, g.x1, g.y1);
  const int32_t n = channels ? std::max<int32_t>(s.MultiChannels, 1) : 1;
  if (channels) qm::DisplayChannelBand(traceCount, n, g.y0, g.y1, g.y0, g.y1);
  const int32_t yIntervals = channels ? 4 : 10, xIntervals = 10;
  g.xSpan = g.x1 - g.x0;
  g.ySpan = g.y1 - g.y0;
  const double bandHeight = g.y1 - g.y0;
  for (int32_t i = 1; i <= n; ++i) {
    const double offset = channels ? (i - (n - traceCount + 1)) * bandHeight : 0;
    SetLineType_Graphics(w, 2);
    SetRGBForeColor_Graphics(w, gridColor);
    DrawGridLines_58(w, false, g.y0, g.y1, yIntervals, offset, g.y0, g.y1, g.yStep, g.yCount,
                     g.yFirst);
    DrawGridLines_58(w, true, g.x0, g.x1, xIntervals, offset, g.y0, g.y1, g.xStep, g.xCount,
                     g.xFirst);
    g.yRatio = g.ySpan != 0 ? g.yStep / g.ySpan : 0;
    SetLineType_Graphics(w, 0);
    SetRGBForeColor_Graphics(w, channels ? gridColor : yColor);
    if (gridMode == 1) {
      if (i == 1) {
        DrawStepLabel(w, sweep, traceCount, " Y: ", g.yStep, yUnit, s.GridYdigits, offset);
        SetRGBForeColor_Graphics(w, xColor);
        DrawStepLabel(w, sweep, 0, " X: ", g.xStep, xUnit, s.GridXdigits, offset);
      }
    } else {
      DrawGridLabels_59(w, true, g.yStep, g.yCount, g.yFirst, 10, g.y1, yUnit, s.GridYdigits,
                        rightEdge, offset, g.yStep);
      if (i == 1) {
        SetRGBForeColor_Graphics(w, gridColor);
        DrawGridLabels_59(w, false, g.xStep, g.xCount, g.xFirst, 7, g.x1, xUnit, s.GridXdigits,
                          false, 0, g.xStep);
      }
    }
  }
}

void DrawScaleBar_61(void* sweep, GraphWindow w, int32_t traceCount, bool labelAll,
                     const char* xUnit, const char* yUnit, bool channels) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  const double column = channels ? ColumnPosition(0) : IndexToPos_54(sweep, traceCount, 0, false);
  const double x = 0.1 + column;
  const double y = y1 != y0 ? 1.8 * TextHeight_Graphics(w) / (y1 - y0) : 0;
  if (labelAll) DrawXScaleBar_Graph(w, 2, x, y, 0.1, xUnit, Settings_Setup.GridXdigits);
  DrawYScaleBar_Graph(w, 2, x, y, 0.1, yUnit, Settings_Setup.GridYdigits);
}

}  // namespace

namespace qm {

void DisplayNumberWithUnit(double value, const char* unit, int32_t digits, char* text, int high) {
  text[0] = '\0';
  AppendValue(text, high, value, unit, digits);
}

void DisplayGridValueText(double value, double step, const char* unit, int32_t digits, char* text,
                          int high) {
  text[0] = '\0';
  if (std::fabs(value) < 0.1 * step) {
    Assign_Strings(text, high, "   0.0 ");
    if (unit) Concat_Strings(text, high, unit, 7);
  } else {
    Assign_Strings(text, high, " ");
    AppendValue(text, high, value, unit, digits);
  }
}

}  // namespace qm

namespace qm::display {

int32_t FirstShownScaleIndex() {
  for (int32_t i = 1; i < kTraceSlots_Setup; ++i)
    if (Settings_Setup.DrawKind[i] & DrawShow_Display) return i;
  return 0;
}

void InitModule_DisplayLabels() {
  Grid_3 = {};
  XLabelIncr_4 = 0.1;
  PaperGrid = {};
  PaperLabelIncr = 0.1;
}

}  // namespace qm::display

void SetScaleAndDrawLabels_75(void* sweep, TraceRecord* trace, int32_t slot, bool labelAll,
                              GraphWindow window) {
  if (!window || !trace) return;
  const SettingsRecord& s = Settings_Setup;
  const int32_t a = std::clamp(slot, 0, kTraceSlots_Setup - 1);
  RGBColor xColor, yColor;
  if (s.MultiChannels >= 2) {
    xColor = yColor = s.GridRGB;
  } else if (s.GridMode == 2) {
    xColor = s.DimmedTraceRGB[1];
    yColor = s.DimmedTraceRGB[a];
  } else {
    xColor = s.TraceRGB[1];
    yColor = s.TraceRGB[a];
  }
  // The labels of a trace with its own X start count from that start.
  const double correction = GetXcoordCorrection_Display(trace);
  State_Display.XCoordCorrection = correction;
  double x0, y0, x1, y1;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  if (correction != 0) SetScaling_Graphics(window, x0 + correction, y0, x1 + correction, y1);
  DrawLabels_Display(sweep, window, trace->XUnit, trace->YUnit, trace->TraceCount, labelAll,
                     s.GridMode, xColor, yColor, s.GridRGB, s.ZeroLine, s.MultiChannels > 1);
  if (correction != 0) SetScaling_Graphics(window, x0, y0, x1, y1);
}

void DrawLabels_Display(void* sweep, GraphWindow window, const char* xUnit, const char* yUnit,
                        int32_t traceCount, bool labelAll, int32_t gridMode, RGBColor xColor,
                        RGBColor yColor, RGBColor gridColor, bool zeroLine, bool channels) {
  if (!window) return;
  const SettingsRecord& s = Settings_Setup;
  double x0, y0, x1, y1;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  if (gridMode != 3) {
    if (labelAll) {
      char sample[kLabel] = "";
      const int32_t digits = std::clamp<int32_t>(s.GridXdigits, 5, kLabel - 1 - 8);
      for (int32_t i = 0; i < digits; ++i) sample[i] = '8';
      sample[digits] = '\0';
      Concat_Strings(sample, kLabel - 1, " X: ");
      Concat_Strings(sample, kLabel - 1, " WW");
      LabelIncr() = x1 != x0 ? TextWidth(window, sample) / (x1 - x0) : 0.1;
    }
    SetRGBForeColor_Graphics(window, yColor);
    if (gridMode == 0) {
      if (!channels || labelAll)
        DrawScaleBar_61(sweep, window, traceCount, labelAll, xUnit, yUnit, channels);
    } else if (labelAll) {
      DrawGrid_60(sweep, window, traceCount, xUnit, yUnit, gridMode, xColor, yColor, gridColor,
                  channels);
    } else if (!channels) {
      const GridRecord& g = Grid();
      if (gridMode == 1) {
        DrawStepLabel(window, sweep, traceCount, " Y: ", g.yRatio * (y1 - y0), yUnit,
                      s.GridYdigits, 0);
      } else if (g.ySpan != 0) {
        const double e = (y1 - y0) / g.ySpan;
        const bool overlay = s.OverlayTraces || s.OverlaySweeps || s.OverlayAll;
        // This trace's values at another trace's lines are no whole steps of anything: one
        // near zero is written as it is, only the rounding of an exact zero is taken for zero.
        DrawGridLabels_59(window, true, e * g.yStep, g.yCount, y0 + e * (g.yFirst - g.y0), 10, y1,
                          yUnit, s.GridYdigits, overlay && traceCount > FirstShownScaleIndex(), 0,
                          1e-8 * e * g.yStep);
      }
    }
  }
  if (zeroLine) {
    SetRGBForeColor_Graphics(window, gridColor);
    Line_Graphics(window, x0, 0, x1, 0);
  }
  if (labelAll && channels) DrawSeparators_64(window, traceCount);
  if (labelAll) DrawEventMarkers_Display(sweep, window, Blue_Graphics);
}

void DrawEventMarkers_Display(void* sweep, GraphWindow window, RGBColor color) {
  if (!sweep || !window) return;
  // The time window is slot 1's page; lines and texts go into the window as it is scaled now,
  // which for a trace with its own X start is shifted by that start.
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  const double sweepTime = static_cast<SweepRecord*>(sweep)->Time;
  int32_t index = -1;
  if (!GetMarkerByTime_MarkerProcs(sweepTime + slot.XMin, sweepTime + slot.XMax, false, false,
                                   index))
    return;
  double x0, y0, x1, y1;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  SetRGBForeColor_Graphics(window, color);
  double dx = 0, dy = 0;
  GetResolution_Graphics(window, dx, dy);
  const double h = TextHeight_Graphics(window);
  int32_t line = 1;
  do {
    double time = 0;
    int32_t number = 0;
    MarkerKind kind = 0;
    char markerText[80] = "";
    if (!GetMarkerInfo_MarkerProcs(index, time, number, kind, markerText)) break;
    char text[kLabel + 40] = "[";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d] ", int(index + 1));
    Concat_Strings(text, int(sizeof text) - 1, digits, int(std::strlen(digits)));
    if (number > 0) {
      std::snprintf(digits, sizeof digits, "%d: ", int(number));
      Concat_Strings(text, int(sizeof text) - 1, digits, int(std::strlen(digits)));
    }
    Concat_Strings(text, int(sizeof text) - 1, markerText, 79);
    const double x = time - sweepTime;
    if (x >= x0 && x <= x1) Line_Graphics(window, x, y0, x, y1);
    const double width = TextWidth(window, text);
    double tx = std::max(x + dx, x0 + dx);
    if (tx + width > x1) tx = std::max(x - dx - width, x0 + dx);
    Text(window, tx, y1 - line * 1.6 * h, text);
    ++line;
  } while (GetMarkerByTime_MarkerProcs(sweepTime + slot.XMin, sweepTime + slot.XMax, true, false,
                                       index));
}
