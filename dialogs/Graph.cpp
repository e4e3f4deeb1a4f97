// dialogs/Graph.cpp
#include "Graph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Decode.h"
#include "GraphicsUt.h"
#include "MacEnv.h"
#include "RealTime.h"
#include "Strings.h"

namespace {

constexpr int kLabelHigh = 80;

// The rounding core; kinds 3 and 4 also give the count n of tenth-decades and its step s.
double NiceCore_1(double x, int kind, int32_t& n, int32_t& s) {
  // Zero and NaN return with n = 0 and s = 1, so callers can divide n by s without a check.
  n = 0;
  s = 1;
  if (x == 0 || std::isnan(x)) return 0;
  const bool negative = x < 0;
  if (negative) {
    // Rounding up a negative number means rounding its magnitude down, so kinds 3 and 4 change
    // places and keep their direction on the number line.
    x = -x;
    if (kind == 3) kind = 4;
    else if (kind == 4) kind = 3;
  }
  // trunc rounds toward zero, so below 1 the exponent comes out one too high and is corrected. For
  // 0.03 the logarithm is -1.52, giving 0.1 and then 0.01, and m is 3. An exact 0.1 gives m = 10,
  // which the cases below allow for.
  double decade = std::pow(10.0, std::trunc(std::log10(x)));
  if (x < 1) decade /= 10;
  const double m = x / decade;
  double r = 0;
  switch (kind) {
    case 0:
      // Nearest of 1, 2, 5 and 10: 3.4 gives 2, 3.6 gives 5.
      r = (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * decade;
      break;
    case 1:
      // Rounds up, 2.1 to 5. The margins at 1 and 5 keep a value that is off by a rounding error
      // from jumping a whole step.
      r = (m > 5.0000001 ? 10 : m > 2 ? 5 : m > 1.0000001 ? 2 : 1) * decade;
      break;
    case 2:
      // Rounds down, 4.9 to 2. Just under 10 counts as 10, again for rounding errors.
      r = (m < 2 ? 1 : m < 5 ? 2 : m < 9.999999 ? 5 : 10) * decade;
      break;
    case 3:
      // Rounds up in tenths of the decade: 342 has m = 3.42, so n is 35, s is 5 and the result
      // 350. Adding 0.999 instead of 1 leaves whole tenths where they are.
      n = int32_t(std::trunc(10 * m + 0.999));
      s = n <= 10 ? 1 : n > 50 ? 10 : n > 20 ? 5 : 2;
      n = ((n + s - 1) / s) * s;
      r = n * decade / 10;
      break;
    default:
      // Rounds down: 342 gives n = 34, s = 5, then n = 30 and the result 300.
      n = int32_t(std::trunc(10 * m));
      s = n > 50 ? 10 : n > 20 ? 5 : n > 10 ? 2 : 1;
      n = (n / s) * s;
      r = n * decade / 10;
      break;
  }
  if (negative) {
    r = -r;
    // n takes the sign of the result while s stays positive, so n / s is a signed count of steps
    // from zero.
    n = -n;
  }
  return r;
}

int32_t ToInt32(double v) {
  // NaN is the one value unequal to itself. It and values out of range are caught first, because
  // converting them to an integer is undefined in C++.
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Turns a position on the axis into the number printed there; the position does not change. With
// transform 1 the tick at 2 is labelled 100.
double Transform(uint8_t transform, double v) {
  switch (transform) {
    case 1: return std::pow(10.0, v);
    case 2: return 1.0 / v;
    case 3: return v * v;
    case 4: return std::sqrt(v);
    default: return v;
  }
}

double Spacing(const AxisRecord& a) {
  // The ticks include both ends, so 5 ticks on 0 to 10 stand 2.5 apart. A single tick gives 0 and
  // sits at the minimum.
  return a.tickCount > 1 ? (a.maximum - a.minimum) / (a.tickCount - 1) : 0.0;
}

void DrawLineAndTicks_2(GraphWindow w, const AxisRecord& a) {
  SetRGBForeColor_Graphics(w, a.axisColor);
  const double c = a.crossing;
  const double t = a.tickLength;
  if (!a.vertical) Line_Graphics(w, a.minimum, c, a.maximum, c);
  else Line_Graphics(w, c, a.minimum, c, a.maximum);
  // A tickSide above 2 draws the bare line.
  if (a.tickSide > 2 || a.tickCount < 1) return;
  const double spacing = Spacing(a);
  for (int32_t i = 0; i < a.tickCount; ++i) {
    // The last tick takes the maximum itself, as adding up the spacing could miss it by a rounding
    // error.
    const double v = i + 1 == a.tickCount && a.tickCount > 1 ? a.maximum : a.minimum + i * spacing;
    const double plus = c + t;
    const double minus = c - t;
    double from = c, to = c;
    if (!a.vertical) {
      // On a horizontal axis 0 points up, 1 down and 2 both ways. The vertical axis uses the same
      // numbers for left, right and both.
      if (a.tickSide == 0) to = plus;
      else if (a.tickSide == 1) to = minus;
      else { from = minus; to = plus; }
      Line_Graphics(w, v, from, v, to);
    } else {
      if (a.tickSide == 0) to = minus;       // left
      else if (a.tickSide == 1) to = plus;   // right
      else { from = minus; to = plus; }
      Line_Graphics(w, from, v, to, v);
    }
  }
}

void DrawTitle_3(GraphWindow w, const AxisRecord& a) {
  const GraphText& t = a.title;
  const int len = Length_Strings(t.text);
  if (len == 0) return;
  SetRGBForeColor_Graphics(w, t.color);
  if (!a.vertical) {
    Text_Graphics(w, t.x, t.y, t.text, int(sizeof t.text) - 1);
    return;
  }
  // One character per line, downward from the top line, each centred on the width of "X".
  const double h = TextHeight_Graphics(w);
  const double wx = TextWidth_Graphics(w, "X");
  // For a vertical axis the two title coordinates change roles: t.x is the height of the top line
  // and t.y the horizontal place. RescaleGraphWindow_Graph fills them that way.
  const double top = t.x;
  const double x = t.y;
  for (int i = 0; i < len; ++i) {
    const char one[2] = {t.text[i], '\0'};
    const double cw = TextWidth_Graphics(w, one, 0);
    Text_Graphics(w, x + (wx - cw) / 2, top - i * h, one, 0);
  }
}

// Grid lines of one axis across the other axis' range, dashed.
void DrawGrid_4(GraphWindow w, const AxisRecord& a, const AxisRecord& other) {
  if (a.tickCount < 2) return;
  double spacing;
  int32_t lines;
  // A step below 1 divides the tick intervals, one from 1 up skips ticks. With 5 ticks, 0.5 gives
  // k = 2 and 9 lines, while 2 gives k = 2 and 3 lines. Zero or a negative step draws no grid.
  if (a.gridStep < 1) {
    if (!(a.gridStep > 0)) return;
    const int32_t k = std::max<int32_t>(1, ToInt32(std::round(1.0 / a.gridStep)));
    spacing = (a.maximum - a.minimum) / (double(a.tickCount - 1) * k);
    lines = k * (a.tickCount - 1) + 1;
  } else {
    const int32_t k = std::max<int32_t>(1, ToInt32(std::round(a.gridStep)));
    spacing = (a.maximum - a.minimum) * k / (a.tickCount - 1);
    // Whole division: with 4 intervals and k = 3 there are 2 lines, and the grid ends before the
    // maximum.
    lines = (a.tickCount - 1) / k + 1;
  }
  SetLineType_Graphics(w, 2);
  SetRGBForeColor_Graphics(w, a.gridColor);
  for (int32_t i = 0; i < lines; ++i) {
    const double v = a.minimum + i * spacing;
    if (!a.vertical) Line_Graphics(w, v, other.minimum, v, other.maximum);
    else Line_Graphics(w, other.minimum, v, other.maximum, v);
  }
  // Back to solid lines, or the axes drawn next would be dashed too.
  SetLineType_Graphics(w, 0);
}

void DrawText_5(GraphWindow w, const GraphText& t) {
  if (Length_Strings(t.text) == 0) return;
  SetRGBForeColor_Graphics(w, t.color);
  Text_Graphics(w, t.x, t.y, t.text, int(sizeof t.text) - 1);
}

void DrawWholeAxis_6(GraphWindow w, const AxisRecord& a) {
  DrawLineAndTicks_2(w, a);
  DrawTicLabels_Graph(w, a);
  DrawTitle_3(w, a);
}

// The title is centred in the longer of the two pieces into which the other axis cuts this one.
double TitleStart_7(double width, double a, double c, double b) {
  // For an axis from 0 to 10 cut at 2, a title 4 wide goes into the piece from 2 to 10: it starts
  // at 4 and is centred on 6.
  return b - c >= c - a ? (b + c - width) / 2 : (c + a - width) / 2;
}

void DefaultAxis_8(AxisRecord& a, bool vertical, uint8_t transform) {
  // Starting from an empty record also drops range, crossing, tick lengths and texts;
  // RescaleGraphWindow_Graph sets the geometry afterwards.
  a = AxisRecord{};
  a.tickCount = 5;
  a.tickSide = 2;
  a.axisColor = a.gridColor = a.labelColor = Black_Graphics;
  a.spare1 = 0.0005;
  a.spare2 = vertical ? 0.0001 : 0.0002;
  a.gridStep = 1;
  a.grid = false;
  a.vertical = vertical;
  a.transform = transform;
  a.title.color = Black_Graphics;
  // Format 4 is engineering notation with the unit joined to the prefix letter. Labels go left of
  // a vertical axis (0) and below a horizontal one (1).
  a.labelFormat = 4;
  a.digits = 6;
  a.labelSide = vertical ? 0 : 1;
}

// Title widths change with the texts, so RescaleGraphWindow_Graph has to follow before drawing.
void SetTexts_9(GraphRecord& g, int32_t xTicks, int32_t yTicks, const char* xTitle,
                int xTitleHigh, const char* yTitle, int yTitleHigh, const char* xUnit,
                int xUnitHigh, const char* yUnit, int yUnitHigh) {
  g.xAxis.tickCount = xTicks;
  g.yAxis.tickCount = yTicks;
  Assign_Strings(g.xAxis.title.text, 159, xTitle, xTitleHigh);
  Assign_Strings(g.yAxis.title.text, 159, yTitle, yTitleHigh);
  Assign_Strings(g.xAxis.unit, 15, xUnit, xUnitHigh);
  Assign_Strings(g.yAxis.unit, 15, yUnit, yUnitHigh);
}

void PlotRect_10(GraphRecord& g, double& x0, double& y0, double& x1, double& y1) {
  // The rectangle is in the parent's coordinates, as the frame calculation needs it.
  GetWindow_Graphics(g.plotWindow, g.parent, x0, y0, x1, y1);
}

// A scale bar's label: the length in engineering notation with its unit, trimmed.
void BarLabel_11(double length, const char* unit, int unitHigh, int digits, char (&label)[41]) {
  label[0] = '\0';
  // The sign is dropped from the label, since a bar shows a distance.
  Engineering_Decode(std::fabs(length), label, 40, digits);
  qm::JoinUnit_Graph(label, 40, unit, unitHigh);
  Trim_Strings(label, ' ');
}

void AnchoredText_12(GraphWindow w, double x, double y, const char (&label)[41], int anchor) {
  double tx, ty;
  GetTextPos_GraphicsUt(w, x, y, label, anchor, tx, ty);
  Text_Graphics(w, tx, ty, label);
}

// What both scale bars start from: the rounded length, the origin, the label and the spacing.
struct Bar {
  double length, px, py, gap, t;
  char label[41];
};

Bar SetUpBar_13(GraphWindow w, bool vertical, double x, double y, double length,
                const char* unit, int unitHigh, int digits) {
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  Bar b{};
  // The given length is a fraction of the window's range. With 0.2 on a range of 70 it is 14,
  // which rounds to a bar of 10; the label states the rounded value.
  b.length = NiceValue_Graph(length * (vertical ? y1 - y0 : x1 - x0), 0);
  b.px = XValue_GraphicsUt(w, x);
  b.py = YValue_GraphicsUt(w, y);
  BarLabel_11(b.length, unit, unitHigh, digits, b.label);
  // Distances are in window units: gap is horizontal and taken from the x range, t is vertical and
  // taken from the text height.
  b.gap = 0.006 * (x1 - x0);
  b.t = 0.3 * TextHeight_Graphics(w);
  return b;
}

} // namespace

namespace qm {

void JoinUnit_Graph(char* text, int high, const char* unit, int unitHigh) {
  const int len = Length_Strings(text, high);
  const int unitLen = Length_Strings(unit, unitHigh);
  if (len == 0) {
    Concat_Strings(text, high, unit, unitHigh);
    return;
  }
  const bool unitBlank = unitLen > 0 && unit[0] == ' ';
  const char last = text[len - 1];
  // A number in exponent form ("1.00E+27") ends with a digit, not a prefix letter: the unit
  // follows it as it is.
  const bool prefix = last != ' ' && !(last >= '0' && last <= '9');
  if (!unitBlank || !prefix) {
    // The text's own trailing blank goes, so "1.5 " and " V" make "1.5 V" with one blank.
    if (last == ' ') text[len - 1] = '\0';
    Concat_Strings(text, high, unit, unitHigh);
    return;
  }
  // "1.5m" + " V": the prefix letter and the blank change places, giving "1.5 mV".
  Concat_Strings(text, high, unit, unitHigh);
  // The swap needs the unit's blank to have been appended. If the buffer was already full,
  // text[len] is not a blank and the text stays as it is.
  if (len < high + 1 && text[len] == ' ') {
    text[len] = last;
    text[len - 1] = ' ';
  }
}

void TickLabel_Graph(const AxisRecord& a, double v, char* text, int high) {
  char label[kLabelHigh + 1] = "";
  v = Transform(a.transform, v);
  // Horizontal labels get a blank in front and, at the end, one behind. These count in the
  // measured width and keep neighbours apart.
  if (!a.vertical) Assign_Strings(label, " ");
  switch (a.labelFormat) {
    // Format 0 cuts the fraction and format 1 rounds: 2.7 becomes 2 or 3.
    case 0: Integer_Decode(ToInt32(std::trunc(v)), label, kLabelHigh, 78); break;
    case 1: Integer_Decode(ToInt32(std::round(v)), label, kLabelHigh, 78); break;
    case 2: Fixed_Decode(v, label, kLabelHigh, 78, a.digits); break;
    case 3: Scientific_Decode(v, label, kLabelHigh, a.digits); break;
    case 4:
      // A tick meant to be zero can come out as something like 1e-17, which engineering notation
      // would print as a number of its own. The limit is relative to the axis range, hence just
      // for untransformed values.
      if (a.transform == 0 && std::fabs(v) < 1e-4 * std::fabs(a.maximum - a.minimum)) v = 0;
      Engineering_Decode(v, label, kLabelHigh, a.digits);
      JoinUnit_Graph(label, kLabelHigh, a.unit, int(sizeof a.unit) - 1);
      break;
    case 6: {
      char time[kLabelHigh + 1] = "";
      ToTime_RealTime(v, time, a.digits > 0);
      Concat_Strings(label, time);
      break;
    }
    default: break;
  }
  if (a.vertical) TrimLeading_Strings(label, ' ');
  TrimTrailing_Strings(label, ' ');
  // Format 4 has joined its unit already; a second one would double it.
  if (a.labelFormat != 4) Concat_Strings(label, kLabelHigh, a.unit, int(sizeof a.unit) - 1);
  if (!a.vertical) Concat_Strings(label, " ");
  Assign_Strings(text, high, label, kLabelHigh);
}

} // namespace qm

double NiceValue_Graph(double x, int kind) {
  int32_t n, s;
  return NiceCore_1(x, kind, n, s);
}

void NiceValues_Graph(double& minimum, double& maximum, int32_t requested, int32_t& tickCount) {
  // The early returns leave the range as given and this count in place.
  tickCount = requested;
  if (minimum == maximum || !(minimum < maximum)) return; // equal, reversed or not a number
  int32_t nlo, slo, nhi, shi;
  // The lower end is rounded down and the upper one up, so the new range encloses the old.
  double lo = NiceCore_1(minimum, 4, nlo, slo);
  double hi = NiceCore_1(maximum, 3, nhi, shi);
  double step;
  int64_t a, b = 0;
  if (nhi < 0) {
    // With both ends negative the step comes from the lower one. For -34 to -12, lo is -35 with n
    // = -35 and s = 5, so 7 steps of 5; hi becomes -10 and a is 5.
    step = nlo / slo != 0 ? lo / (nlo / slo) : 0.0;
    if (!std::isfinite(step) || step == 0) return;
    hi = std::trunc(hi / step) * step;
    a = std::llabs(std::llround((hi - lo) / step));
  } else if (nlo >= 0) {
    step = nhi / shi != 0 ? hi / (nhi / shi) : 0.0;
    if (!std::isfinite(step) || step == 0) return;
    // With positive numbers trunc rounds down, away from the data: for 12 to 34 the step is 5, lo
    // is 10, hi 35 and a is 5.
    lo = std::trunc(lo / step) * step;
    a = std::llround((hi - lo) / step);
  } else if (hi >= -lo) {
    // The range spans zero, so the side reaching further out sets the step and the other is
    // rounded outward to a multiple of it. For -3 to 8 the step is 1, with a = 8 intervals above
    // zero and b = 3 below.
    step = nhi / shi != 0 ? hi / (nhi / shi) : 0.0;
    if (!std::isfinite(step) || step == 0) return;
    lo = std::floor(lo / step) * step;
    a = std::llround(hi / step);
    b = std::llabs(std::llround(lo / step));
  } else {
    step = nlo / slo != 0 ? lo / (nlo / slo) : 0.0;
    if (!std::isfinite(step) || step == 0) return;
    hi = std::ceil(hi / step) * step;
    a = std::llround(hi / step);
    b = std::llabs(std::llround(lo / step));
  }
  if (a + b <= 0) return;
  // The caller's range is changed here for the first time, after the checks that can give up.
  minimum = lo;
  maximum = hi;
  // Fewer intervals by 2 or 5 while there are more than asked for, then doubled up to it.
  while (a + b > requested) {
    // Both counts must be divisible, otherwise zero or an end would no longer fall on a tick. With
    // 8 and 3 neither 2 nor 5 works, so the 11 intervals stay even if 5 were requested.
    if (a % 2 == 0 && b % 2 == 0) {
      a /= 2;
      b /= 2;
    } else if (a % 5 == 0 && b % 5 == 0) {
      a /= 5;
      b /= 5;
    } else {
      break;
    }
  }
  int64_t n = a + b;
  if (n <= 0) n = 4;
  while (n < requested) n *= 2;
  // Intervals become ticks: 3 intervals with 5 requested double to 6 and give 7 ticks.
  tickCount = int32_t(std::min<int64_t>(n + 1, INT32_MAX));
}

// Every tick has its label where the labels stand apart; where they would run into each other
// (a small graph, long labels) only every second, fifth, ... tick is labelled, counted from the
// first. The labels at the ends are moved inwards so that they lie whole in the window.
void DrawTicLabels_Graph(GraphWindow w, const AxisRecord& a) {
  // Format 5 stands for an axis without labels.
  if (w == nullptr || a.labelFormat == 5 || a.tickCount < 1) return;
  SetRGBForeColor_Graphics(w, a.labelColor);
  const double h = TextHeight_Graphics(w);
  const double spacing = Spacing(a);
  // The same rule as in DrawLineAndTicks_2, so labels and ticks agree on their places.
  const auto value = [&](int32_t i) {
    return i + 1 == a.tickCount && a.tickCount > 1 ? a.maximum : a.minimum + i * spacing;
  };
  std::vector<std::string> labels(size_t(a.tickCount));
  std::vector<double> widths(size_t(a.tickCount));
  char label[kLabelHigh + 1];
  for (int32_t i = 0; i < a.tickCount; ++i) {
    qm::TickLabel_Graph(a, value(i), label, kLabelHigh);
    labels[size_t(i)] = label;
    widths[size_t(i)] = TextWidth_Graphics(w, label);
  }
  // The labels of ticks `step` apart stand apart: side by side on a horizontal axis (their
  // blanks keep them apart), a line's height on a vertical one.
  const auto apart = [&](int32_t step) {
    for (int32_t i = 0; i + step < a.tickCount; i += step) {
      const double distance = std::fabs(value(i + step) - value(i));
      // Labels are centred on their ticks, so two neighbours need half of each width between them.
      // Widths come in the window's units and compare directly with tick values.
      const double needed = a.vertical ? 1.1 * h : (widths[size_t(i)] + widths[size_t(i + step)]) / 2;
      if (distance < needed) return false;
    }
    return true;
  };
  int32_t step = 1;
  for (const int32_t k : {1, 2, 5, 10, 20, 50}) {
    // Set before the test, so 50 remains if no step fits. A step not below the tick count has no
    // pair to compare and passes, leaving the first label alone.
    step = k;
    if (apart(k)) break;
  }
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  for (int32_t i = 0; i < a.tickCount; i += step) {
    const double v = value(i);
    const double width = widths[size_t(i)];
    if (!a.vertical) {
      const double y = a.labelSide == 1 ? a.crossing - 1.55 * h : a.crossing + 0.55 * h;
      // The outer max keeps hi from falling below lo when a label is wider than the window, as
      // std::clamp requires lo <= hi. Such a label starts at the left edge.
      const double lo = std::min(x0, x1), hi = std::max(lo, std::max(x0, x1) - width);
      const double left = std::clamp(v - width / 2, lo, hi);
      Text_Graphics(w, left, y, qm::ViewText(labels[size_t(i)]), qm::ViewHigh(labels[size_t(i)]));
    } else {
      // Left of the axis the width is subtracted, so the labels line up on their right ends.
      const double x = a.labelSide == 1 ? a.crossing + 1.5 * a.tickLength
                                        : a.crossing - 0.5 * a.tickLength - width;
      const double lo = std::min(y0, y1) + 0.25 * h, hi = std::max(lo, std::max(y0, y1) - h);
      const double base = std::clamp(v - h / 2, lo, hi);
      Text_Graphics(w, x, base, qm::ViewText(labels[size_t(i)]), qm::ViewHigh(labels[size_t(i)]));
    }
  }
}

void DrawAxis_Graph(GraphRecord& g, bool yAxis, double minimum, double maximum, double crossing,
                    uint8_t labelFormat, int16_t digits, uint8_t labelSide, const char* title,
                    int titleHigh) {
  if (g.frameWindow == nullptr) return;
  // Works on a copy, so the graph's own axis keeps its settings. Tick count, colours and the place
  // of the title come from the stored axis; the title is not centred anew for the text given here.
  AxisRecord a = yAxis ? g.yAxis : g.xAxis;
  a.minimum = minimum;
  a.maximum = maximum;
  a.crossing = crossing;
  a.labelFormat = labelFormat;
  a.digits = digits;
  a.labelSide = labelSide;
  Assign_Strings(a.title.text, 159, title, titleHigh);
  DrawWholeAxis_6(g.frameWindow, a);
}

void DrawGraph_Graph(GraphRecord& g) {
  if (g.parent == nullptr || g.frameWindow == nullptr) return;
  GraphWindow f = g.frameWindow;
  // The grids go first so that axes, ticks and labels lie on top of them.
  if (g.xAxis.grid) DrawGrid_4(f, g.xAxis, g.yAxis);
  if (g.yAxis.grid) DrawGrid_4(f, g.yAxis, g.xAxis);
  DrawText_5(g.parent, g.heading);
  DrawText_5(g.parent, g.secondText);
  DrawWholeAxis_6(f, g.xAxis);
  DrawWholeAxis_6(f, g.yAxis);
  // Mode 0 closes the frame: copies of both axes go to the opposite sides, without labels or
  // titles and with the ticks pointing inward.
  if (g.axisMode == 0) {
    AxisRecord top = g.xAxis;
    top.crossing = g.yAxis.maximum;
    top.tickSide = 1;
    DrawLineAndTicks_2(f, top);
    AxisRecord right = g.yAxis;
    right.crossing = g.xAxis.maximum;
    right.tickSide = 0;
    DrawLineAndTicks_2(f, right);
  }
}

void RescaleGraphWindow_Graph(GraphRecord& g, double xmin, double ymin, double xmax,
                              double ymax, double yAxisX, double xAxisY) {
  if (g.parent == nullptr || g.frameWindow == nullptr || g.plotWindow == nullptr) return;
  double px0, py0, px1, py1, wx0, wy0, wx1, wy1;
  GetScaling_Graphics(g.parent, px0, py0, px1, py1);
  PlotRect_10(g, wx0, wy0, wx1, wy1);
  SetScaling_Graphics(g.plotWindow, xmin, ymin, xmax, ymax);
  // The frame covers the whole parent but is scaled so that its coordinates match the plot's. With
  // a parent of 0 to 1, a plot from 0.2 to 0.8 and x from 0 to 6, sx is 10 and the frame runs from
  // -2 to 8. A plot without width or height would divide by zero, so the frame then keeps its old
  // scaling.
  if (wx1 != wx0 && wy1 != wy0) {
    const double sx = (xmax - xmin) / (wx1 - wx0);
    const double sy = (ymax - ymin) / (wy1 - wy0);
    SetScaling_Graphics(g.frameWindow, xmin - sx * (wx0 - px0), ymin - sy * (wy0 - py0),
                        xmax + sx * (px1 - wx1), ymax + sy * (py1 - wy1));
  }
  const int32_t textSize = int32_t(std::lround(g.textSize * FontFactor_MacEnv));
  const int32_t axisSize = int32_t(std::lround(g.axisSize * FontFactor_MacEnv));
  SetFont_Graphics(g.plotWindow, g.textFont, textSize, 0);
  SetFont_Graphics(g.parent, g.textFont, textSize, 0);
  SetFont_Graphics(g.frameWindow, g.axisFont, axisSize, 0);
  GraphWindow f = g.frameWindow;
  // Text height is in the frame's units, so it is taken after both scaling and font are set.
  const double h = TextHeight_Graphics(f);

  AxisRecord& x = g.xAxis;
  AxisRecord& y = g.yAxis;
  x.minimum = xmin;
  x.maximum = xmax;
  y.minimum = ymin;
  y.maximum = ymax;
  // In mode 1 the axes cross where the caller says and keep their tick sides. In other modes they
  // meet at the lower left corner with ticks pointing into the plot.
  if (g.axisMode == 1) {
    x.crossing = xAxisY;
    y.crossing = yAxisX;
  } else {
    x.crossing = ymin;
    x.tickSide = 0;
    y.crossing = xmin;
    y.tickSide = 1;
  }
  // A tick runs across its axis: those on x are measured in y units, those on y in x units.
  x.tickLength = 0.3 * h;
  y.tickLength = 0.01 * (xmax - xmin);

  const double titleWidth = TextWidth_Graphics(f, x.title.text, int(sizeof x.title.text) - 1);
  x.title.x = TitleStart_7(titleWidth, xmin, y.crossing, xmax);
  x.title.y = x.crossing - 2.88 * h;

  const int chars = Length_Strings(y.title.text);
  char top[kLabelHigh + 1];
  qm::TickLabel_Graph(y, ymax, top, kLabelHigh);
  // A vertical title is chars * h high. TitleStart_7 gives its lowest line, and the first
  // character goes chars - 1 lines higher: 4 characters of height 1 on 0 to 10, crossing at 0,
  // start at 3 and have their top line at 6.
  y.title.x = TitleStart_7(chars * h, ymin, x.crossing, ymax) + (chars - 1) * h;
  // Leaves room for the ticks, the label at ymax and one more character.
  y.title.y = y.crossing - (3 * y.tickLength + TextWidth_Graphics(f, top) +
                            TextWidth_Graphics(f, "H"));

  const double headingWidth =
      TextWidth_Graphics(g.parent, g.heading.text, int(sizeof g.heading.text) - 1);
  // Centring on 0.5 takes the parent's scale to be 0 to 1.
  g.heading.x = 0.5 - headingWidth / 2;
  g.heading.y = 1 - 1.1 * TextHeight_Graphics(g.parent);
}

// Resets texts, axes and mode, so settings made before the call are lost. The plot window is
// resized first because the rescaling reads its rectangle.
void InitLayout_Graph(GraphRecord& g, double left, double bottom, double right, double top,
                      double xmin, double ymin, double xmax, double ymax, uint8_t xTransform,
                      uint8_t yTransform) {
  if (g.plotWindow != nullptr) ResizeWindow_Graphics(g.plotWindow, left, bottom, right, top);
  g.heading = GraphText{};
  g.heading.color = Black_Graphics;
  g.secondText = GraphText{};
  g.secondText.color = Black_Graphics;
  g.axisMode = 1;
  DefaultAxis_8(g.xAxis, false, xTransform);
  DefaultAxis_8(g.yAxis, true, yTransform);
  RescaleGraphWindow_Graph(g, xmin, ymin, xmax, ymax, xmin, ymin);
}

bool Create_Graph(GraphRecord& g, GraphWindow parent, double left, double bottom, double right,
                  double top, double xmin, double ymin, double xmax, double ymax,
                  uint8_t xTransform, uint8_t yTransform, int16_t textFont, int16_t textSize,
                  int16_t axisFont, int16_t axisSize) {
  // The old pointers are overwritten, so a graph that still has windows must go through
  // Delete_Graph first.
  g.plotWindow = nullptr;
  g.frameWindow = nullptr;
  if (parent == nullptr) return false;
  g.plotWindow = CreateWindow_Graphics(parent, left, bottom, right, top);
  if (g.plotWindow == nullptr) return false;
  double px0, py0, px1, py1;
  GetScaling_Graphics(parent, px0, py0, px1, py1);
  g.frameWindow = CreateWindow_Graphics(parent, px0, py0, px1, py1);
  if (g.frameWindow == nullptr) {
    // Both windows exist after success and neither after failure.
    RemoveWindow_Graphics(g.plotWindow);
    g.plotWindow = nullptr;
    return false;
  }
  // Parent and fonts have to be stored before InitLayout_Graph, whose rescaling gives up without a
  // parent and measures text in these fonts.
  g.parent = parent;
  g.textFont = textFont;
  g.textSize = textSize;
  g.axisFont = axisFont;
  g.axisSize = axisSize;
  InitLayout_Graph(g, left, bottom, right, top, xmin, ymin, xmax, ymax, xTransform, yTransform);
  return true;
}

// Lays out a graph anew on the windows it already has; Total_Graph does the same but creates them
// first.
void InitTotal_Graph(GraphRecord& g, double left, double bottom, double right, double top,
                     double xmin, double ymin, double xmax, double ymax, uint8_t xTransform,
                     uint8_t yTransform, uint8_t axisMode, int32_t xTicks, int32_t yTicks,
                     const char* xTitle, int xTitleHigh, const char* yTitle, int yTitleHigh,
                     const char* xUnit, int xUnitHigh, const char* yUnit, int yUnitHigh) {
  InitLayout_Graph(g, left, bottom, right, top, xmin, ymin, xmax, ymax, xTransform, yTransform);
  // Has to follow InitLayout_Graph, which sets the mode to 1.
  g.axisMode = axisMode;
  SetTexts_9(g, xTicks, yTicks, xTitle, xTitleHigh, yTitle, yTitleHigh, xUnit, xUnitHigh, yUnit,
             yUnitHigh);
  // The titles' places depend on their widths and the axes' on the mode.
  RescaleGraphWindow_Graph(g, xmin, ymin, xmax, ymax, xmin, ymin);
}

bool Total_Graph(GraphRecord& g, GraphWindow parent, double left, double bottom, double right,
                 double top, double xmin, double ymin, double xmax, double ymax,
                 uint8_t xTransform, uint8_t yTransform, int16_t textFont, int16_t textSize,
                 int16_t axisFont, int16_t axisSize, uint8_t axisMode, int32_t xTicks,
                 int32_t yTicks, const char* xTitle, int xTitleHigh, const char* yTitle,
                 int yTitleHigh, const char* xUnit, int xUnitHigh, const char* yUnit,
                 int yUnitHigh) {
  if (!Create_Graph(g, parent, left, bottom, right, top, xmin, ymin, xmax, ymax, xTransform,
                    yTransform, textFont, textSize, axisFont, axisSize))
    return false;
  g.axisMode = axisMode;
  SetTexts_9(g, xTicks, yTicks, xTitle, xTitleHigh, yTitle, yTitleHigh, xUnit, xUnitHigh, yUnit,
             yUnitHigh);
  // Create_Graph has already rescaled once, but with empty titles and mode 1.
  RescaleGraphWindow_Graph(g, xmin, ymin, xmax, ymax, xmin, ymin);
  return true;
}

void Delete_Graph(GraphRecord& g) {
  if (g.frameWindow != nullptr) RemoveWindow_Graphics(g.frameWindow);
  if (g.plotWindow != nullptr) RemoveWindow_Graphics(g.plotWindow);
  // Cleared pointers make a second call harmless and let the drawing functions return early.
  g.frameWindow = nullptr;
  g.plotWindow = nullptr;
}

void DrawXScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char* unit, int unitHigh, int digits) {
  if (w == nullptr) return;
  Bar b = SetUpBar_13(w, false, x, y, length, unit, unitHigh, digits);
  const double L = b.length, px = b.px, py = b.py;
  const auto& label = b.label;
  double gap = b.gap, t = b.t;
  // Style 0 runs right with the label below, 1 runs left with the label above. The rest stand off
  // from the point: 3 and 5 to the left, others to the right; 4 and 5 have end marks.
  switch (style) {
    case 0:
      Line_Graphics(w, px, py, px + L, py);
      AnchoredText_12(w, px + L / 2, py - t, label, 1);
      break;
    case 1:
      Line_Graphics(w, px, py, px - L, py);
      AnchoredText_12(w, px - L / 2, py + t, label, 7);
      break;
    default: {
      gap *= 1.6;
      t *= 1.6;
      const bool left = style == 3 || style == 5;
      const double from = left ? px - gap : px + gap;
      const double to = left ? from - L : from + L;
      Line_Graphics(w, from, py, to, py);
      if (style == 4 || style == 5) {
        // Dividing by 1.6 undoes the enlargement above, so the end marks keep the plain size.
        Line_Graphics(w, from, py - t / 1.6, from, py + t / 1.6);
        Line_Graphics(w, to, py - t / 1.6, to, py + t / 1.6);
      }
      if (left) AnchoredText_12(w, px - gap - L / 2, py + t, label, 7);
      else AnchoredText_12(w, px + gap + L / 2, py - t, label, 1);
      break;
    }
  }
}

void DrawYScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char* unit, int unitHigh, int digits) {
  if (w == nullptr) return;
  Bar b = SetUpBar_13(w, true, x, y, length, unit, unitHigh, digits);
  const double L = b.length, px = b.px, py = b.py;
  const auto& label = b.label;
  double gap = b.gap, t = b.t;
  // The same styles turned upright: 0 goes up with the label on the left, 1 goes down with it on
  // the right, 3 and 5 go down and the others up.
  switch (style) {
    case 0:
      Line_Graphics(w, px, py + L, px, py);
      AnchoredText_12(w, px - gap, py + L / 2, label, 5);
      break;
    case 1:
      Line_Graphics(w, px, py - L, px, py);
      AnchoredText_12(w, px + gap, py - L / 2, label, 3);
      break;
    default: {
      gap *= 1.6;
      t *= 1.6;
      const bool down = style == 3 || style == 5;
      const double from = down ? py - t : py + t;
      const double to = down ? from - L : from + L;
      Line_Graphics(w, px, from, px, to);
      if (style == 4 || style == 5) {
        Line_Graphics(w, px - gap / 1.6, from, px + gap / 1.6, from);
        Line_Graphics(w, px - gap / 1.6, to, px + gap / 1.6, to);
      }
      if (down) AnchoredText_12(w, px + gap, py - t - L / 2, label, 3);
      else AnchoredText_12(w, px - gap, py + t + L / 2, label, 5);
      break;
    }
  }
}

void DrawScaleBar_Graph(GraphWindow w, int style, double x, double y, double xLength,
                        double yLength, const char* xUnit, int xUnitHigh, const char* yUnit,
                        int yUnitHigh, int xDigits, int yDigits) {
  if (w == nullptr) return;
  // Both bars start from the same point and form a corner. From style 2 on each is set off along
  // its own direction, so they do not touch there.
  DrawXScaleBar_Graph(w, style, x, y, xLength, xUnit, xUnitHigh, xDigits);
  DrawYScaleBar_Graph(w, style, x, y, yLength, yUnit, yUnitHigh, yDigits);
}
