// The grid set-up of a trace, the Y scaling of a slot, the channel bands and the drawing of
// samples: polylines, parametric X-Y curves, 3D colour strips and the trace buffers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "Display.h"
#include "DisplayLocal.h"
#include "FastGraph.h"
#include "GraphPoly.h"
#include "LongMath.h"
#include "ModDialog.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::display;

namespace {

// Bit 2 marks a leak trace; SetupGrid_76 ties the labels of such a trace to whether the page was
// just erased.
bool IsLeak(const TraceRecord* t) { return (t->DataKind & 2u) != 0; }
// Settings arrays are indexed by slot, so an index outside them is pulled to the nearest end: -1
// reads entry 0.
int32_t Clamped(int32_t index) { return std::clamp(index, 0, kTraceSlots_Setup - 1); }
bool Overlay3D() {
  const SettingsRecord& s = Settings_Setup;
  return (s.Graph3D & Graph3DOn_Display) && (s.OverlayAll || s.OverlaySweeps);
}

// The replay window selects single traces: each trace then replaces the one before.
bool ReplayAtTraceLevel() {
  return State_StimBase.CurrTree && State_StimBase.CurrTree->CurrLevel == TraceLevel_Pulsed;
}

// The strip (3D position) of a trace: its sweep's place in the series, or for a trace buffer
// the place after the sweeps and the shown buffers before it.
int32_t Position3D(void* series, void* sweep, TraceRecord* trace) {
  // Counts up to 32 belong to traces of a sweep, and SweepCount starts at 1, so the first sweep
  // stands at position 0 and gets no 3D shift.
  if (trace->TraceCount <= 32) return sweep ? static_cast<SweepRecord*>(sweep)->SweepCount - 1 : 0;
  // Starts at the last sweep's position and adds one for each visible buffer up to and including
  // this one. With 5 sweeps and the first and third buffers shown, the third gets 4 + 2 = 6.
  int32_t p = series ? static_cast<SeriesRecord*>(series)->NumberSweeps - 1 : 0;
  for (int32_t n = FirstCount_TraceBuffer; n <= trace->TraceCount; ++n)
    if (Visible_TraceBuffer(n)) ++p;
  return p;
}

// One pass over the series gathering the data range of the trace at position s of each sweep.
void GatherRange(void* series, int32_t s, double shiftPerSweep, double& min, double& max) {
  // The limits start inverted so that the first valid value sets both. If no sweep has a valid
  // range they stay inverted, which FindSeriesYrange_Display tests as min > max.
  min = DBL_MAX;
  max = -DBL_MAX;
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    void* sweep = Get_Tree(series, i);
    TraceRecord* t = Child(sweep, s);
    // A sweep without a trace at this position ends the pass, whereas a trace without a valid
    // range is merely skipped.
    if (!t) break;
    if (!t->ValidYrange) continue;
    const double zero = Settings_Setup.SubtractZero ? t->ZeroData : 0;
    const double shift = shiftPerSweep * (static_cast<SweepRecord*>(sweep)->SweepCount - 1);
    MinMax_Display(t->YMin - zero + shift, min, max);
    MinMax_Display(t->YMax - zero + shift, min, max);
  }
}

// Colours the samples by value. Without the 3D flag each sample fills a rectangle in its sweep's
// strip; with it the samples become a coloured line with markers at their own Y values.
void Draw3dColor_71(void* series, void* sweep, TraceRecord* trace, GraphWindow window) {
  const SettingsRecord& s = Settings_Setup;
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[trace->TraceCount];
  const float* data = GetTraceData_Display(series, sweep, trace, false);
  if (!data || !(trace->XInterval > 0)) return;
  // Every sweep and every visible buffer gets a strip, and at least one strip is kept because the
  // height is divided by this number.
  const int32_t strips =
      std::max<int32_t>(1, (series ? static_cast<SeriesRecord*>(series)->NumberSweeps : 1) +
                               VisibleTBuffers_TraceBuffer());
  const int32_t p = std::clamp(Position3D(series, sweep, trace), 0, strips - 1);
  // For a slot from 0 to 10 with 4 sweeps and 1 buffer there are 5 strips of height 2, so position
  // 2 covers 4 to 6.
  const double height = (slot.YTop - slot.YBottom) / strips;
  const double stripBottom = slot.YBottom + p * height, stripTop = stripBottom + height;
  const bool lines = (s.Graph3D & Graph3DOn_Display) != 0;
  double dx = 0, dy = 0;
  GetResolution_Graphics(window, dx, dy);
  double bandBottom = slot.YBottom, bandTop = slot.YTop;
  if (s.MultiChannels >= 2) GetViewportRange_63(trace->TraceCount, bandBottom, bandTop);
  const double xi = trace->XInterval;
  // The held data may begin later in the trace, so the first X skips the samples before
  // FirstLoadedPoint.
  double x = trace->TimeOffset + trace->FirstLoadedPoint * xi;
  double previousY = 0;
  bool havePrevious = false;
  // Runs one interval past the right edge so that the line segment crossing the edge is still
  // drawn.
  for (int32_t i = 0; i < trace->LoadedPoints && x <= slot.XMax + xi; ++i, x += xi) {
    const double v = data[i];
    // A value that is not finite breaks the line: the next good sample starts afresh instead of
    // being joined across the gap.
    if (!std::isfinite(v)) {
      havePrevious = false;
      continue;
    }
    if (x + xi < slot.XMin) continue;
    // The colour scale spans the whole slot even when channels are stacked, so equal values have
    // equal colours in every band.
    SetRGBForeColor_Graphics(window, qm::DisplayColorOfValue(v, slot.YBottom, slot.YTop));
    if (!lines) {
      FilledRectangle_Graphics(window, x, stripBottom, x + xi + dx, stripTop);
    } else {
      const double y = std::clamp(v, bandBottom, bandTop);
      if (havePrevious) Line_Graphics(window, x - xi, previousY, x, y);
      Marker_Graphics(window, x, y);
      previousY = y;
      havePrevious = true;
    }
  }
}

void DrawParametricTrace_73(void* series, void* sweep, TraceRecord* trace, GraphWindow window,
                            bool vector, bool markers) {
  int32_t count = 0;
  const float* xs = GetParametricXTraceData_Display(series, sweep, trace, count);
  const float* ys = GetTraceData_Display(series, sweep, trace, false);
  if (!xs || !ys || count <= 0) return;
  // With channels stacked in bands the curve stays in its trace's band: values beyond it are
  // pinned to its edges, as the samples of other traces are.
  std::vector<float> pinned;
  if (Settings_Setup.MultiChannels >= 2) {
    double bottom = 0, top = 0;
    GetViewportRange_63(trace->TraceCount, bottom, top);
    pinned.assign(ys, ys + count);
    // Values that are not finite are left alone, since clamping would turn an infinity into a
    // point on the band's edge.
    for (float& y : pinned)
      if (std::isfinite(y)) y = float(std::clamp<double>(y, bottom, top));
    // From here ys points into pinned, which is therefore declared outside this block and must
    // live until the curve is drawn.
    ys = pinned.data();
  }
  double x0, y0, x1, y1;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  // Uses the X correction that SetScaleAndDrawLabels_75 stored last, so the curve lines up with
  // those labels; the caller's scaling is put back at the end.
  const double c = State_Display.XCoordCorrection;
  SetScaling_Graphics(window, x0 + c, y0, x1 + c, y1);
  if (vector) PolyvectorReal_GraphPoly(window, xs, ys, count, false);
  if (markers) MarkerListReal_GraphPoly(window, xs, ys, count, false);
  SetScaling_Graphics(window, x0, y0, x1, y1);
}

}  // namespace

namespace qm {

// Maps the range onto five ramps of 65535 steps each: black to blue, cyan, green, yellow and red.
// The value 5 in a range of 0 to 10 gives c = 163837.5, in the third ramp, and so the colour {0,
// 65535, 32767}.
RGBColor DisplayColorOfValue(double value, double bottom, double top) {
  const double span = std::fabs(top - bottom);
  const double c = span > 0 ? 327675.0 * (value - bottom) / span : 0;
  // Written as a negation so that NaN goes to black too, along with values at or below the bottom
  // and a range without height.
  if (!(c > 0)) return Black_Graphics;
  auto level = [](double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); };
  if (c < 65535) return RGBColor{0, 0, level(c)};
  if (c < 131070) return RGBColor{0, level(c - 65535), 65535};
  if (c < 196605) return RGBColor{0, 65535, level(196605 - c)};
  if (c < 262140) return RGBColor{level(c - 196605), 65535, 0};
  if (c < 327675) return RGBColor{65535, level(327675 - c), 0};
  return RGBColor{65535, 0, 0};
}

// Bands are counted from the top. With n = 4 and a range of 0 to 8, k = 1 gives 6 to 8 and k = 4
// gives 0 to 2; a k outside 1 to n takes the nearest band.
void DisplayChannelBand(int32_t k, int32_t n, double bottom, double top, double& bandBottom,
                        double& bandTop) {
  if (n < 2) {
    bandBottom = bottom;
    bandTop = top;
    return;
  }
  const double h = (top - bottom) / n;
  bandBottom = bottom + (n - std::clamp(k, 1, n)) * h;
  bandTop = bandBottom + h;
}

}  // namespace qm

// The slot number serves as the band number. Without a slot both outputs stay untouched, so
// callers set them beforehand.
void GetViewportRange_63(int32_t slot, double& bottom, double& top) {
  const DisplayTraceSlot* s = SlotOf(slot);
  if (!s) return;
  qm::DisplayChannelBand(slot, Settings_Setup.MultiChannels, s->YBottom, s->YTop, bottom, top);
}

void DrawSeparators_64(GraphWindow window, int32_t slot) {
  const DisplayTraceSlot* s = SlotOf(slot);
  if (!window || !s) return;
  const int32_t n = Settings_Setup.MultiChannels;
  SetRGBForeColor_Graphics(window, Black_Graphics);
  // Starts at 2 because the top of band 1 is the edge of the window. Four channels over 0 to 8
  // give lines at 6, 4 and 2.
  for (int32_t k = 2; k <= n; ++k) {
    double bottom = 0, top = 0;
    qm::DisplayChannelBand(k, n, s->YBottom, s->YTop, bottom, top);
    Line_Graphics(window, s->XMin, top, s->XMax, top);
  }
}

// The two tests are independent, so one value can set both of the inverted starting limits. NaN
// fails both and changes nothing.
void MinMax_Display(double value, double& min, double& max) {
  if (value < min) min = value;
  if (value > max) max = value;
}

void DrawProperties_Display(int32_t slot, bool& vector, bool& markers, uint8_t& markerKind) {
  const uint16_t kind = Settings_Setup.DrawKind[Clamped(slot)];
  vector = (kind & DrawVector_Display) != 0;
  markers = false;
  markerKind = 0;
  // The lowest marker bit above the point marker wins if several are set; its place, 1 to 5,
  // becomes the marker kind.
  for (uint8_t k = 1; k <= 5; ++k) {
    if (kind & (DrawMarkerPoint_Display << k)) {
      markers = true;
      markerKind = k;
      return;
    }
  }
  // A point marker would hide nothing a line does not show.
  if ((kind & DrawMarkerPoint_Display) && !vector) markers = true;
}

double GetXcoordCorrection_Display(TraceRecord* trace) {
  if (!trace || !trace->OwnXAxis || Settings_Setup.FixedXWidth) return 0;
  return trace->XStart;
}

void FindSeriesYrange_Display(void* series, TraceRecord* trace) {
  if (!series || !trace) return;
  const int32_t s = GetScaleIndex_Display(trace);
  double min = 0, max = 0;
  GatherRange(series, s, 0, min, max);
  if (min > max) return;  // no sweep has a valid range: the stored ranges stay
  // The step is passed by value, so it is computed from the first pass's range before GatherRange
  // resets min and max. With three sweeps all spanning 0 to 10 and GraphdY = 0.1, each sweep rises
  // by 1 and the range becomes 0 to 12.
  if (State_Display.Shift3DY > 0)
    GatherRange(series, s, Settings_Setup.GraphdY * (max - min), min, max);
  if (min == max) {
    // A flat series gets a window of some height around its level, where it can be seen.
    TraceRecord* first = Child(Get_Tree(series, 1), s);
    if (first && first->ValidYrange) {
      const double level = min;
      min = level - 0.001 * first->YRange;
      max = level + 0.001 * first->YRange;
    }
  }
  // The range is stored in the trace of every sweep up to the first gap, so that
  // NewSeriesYrange_Display finds it in whichever one is drawn.
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    TraceRecord* t = Child(Get_Tree(series, i), s);
    if (!t) break;
    t->SeriesYMin = min;
    t->SeriesYMax = max;
  }
}

// Fits the slot's Y window to the stored series range and tells whether the window changed.
bool NewSeriesYrange_Display(TraceRecord* trace) {
  DisplayTraceSlot* slot = trace ? SlotOf(trace->TraceCount) : nullptr;
  if (!slot) return false;
  const int32_t s = Clamped(GetScaleIndex_Display(trace));
  const double min = trace->SeriesYMin, max = trace->SeriesYMax;
  const double r = std::fabs(max - min);
  const double z = Settings_Setup.AutoGain[s], c = Settings_Setup.AutoOffset[s];
  // The gain trims the range equally at both ends and the offset slides what is left. For 0 to 10
  // with z = 2 and c = 0, d is 2.5 and the window 2.5 to 7.5; c = 0.1 lowers it to 2 to 7, which
  // moves the trace up.
  const double d = r * (1 - 1 / z) / 2;
  const double top = max - d - r * c / z;
  const double bottom = min + d - r * c / z;
  const double m = 0.02 * std::fabs(top - bottom);
  if (!IsValidNumber_LongMath(top) || !IsValidNumber_LongMath(bottom) ||
      !IsValidNumber_LongMath(m))
    return false;
  // Small changes of the range leave the window alone, so the picture does not jitter.
  if (bottom < slot->YBottom || bottom > slot->YBottom + m || top > slot->YTop ||
      top < slot->YTop - m) {
    // The margin m is added on both sides, which leaves room for later small changes: 2.5 to 7.5
    // is stored as 2.4 to 7.6.
    slot->YBottom = bottom - m;
    slot->YTop = top + m;
    return true;
  }
  return false;
}

void SetYScaling_Display(void* series, TraceRecord* trace, bool newSeries, bool keepSeriesRange) {
  DisplayTraceSlot* slot = trace ? SlotOf(trace->TraceCount) : nullptr;
  if (!slot) return;
  const SettingsRecord& set = Settings_Setup;
  const int32_t s = Clamped(GetScaleIndex_Display(trace));
  // Fixed limits come before automatic scaling, and the gain and offset of the display apply when
  // neither is on.
  if (set.FixedYScale) {
    slot->YTop = set.FixedYmax[s];
    slot->YBottom = set.FixedYmin[s];
  } else if (set.AutoYScaling) {
    // Going through all sweeps is limited to a new series, an erased page or a range still at
    // zero; keepSeriesRange rules it out altogether.
    if (!keepSeriesRange &&
        (newSeries || State_Display.Erased || (trace->SeriesYMin == 0 && trace->SeriesYMax == 0)))
      FindSeriesYrange_Display(series, trace);
    NewSeriesYrange_Display(trace);
  } else {
    const double g = set.DispGain[s] != 0 ? set.DispGain[s] : 1;
    const double o = set.DispOffset[s];
    const double R = trace->YRange, F = trace->YOffset;
    // With R = 10, F = 0, g = 2 and o = 0.1 the window is 10 high. The plain shift is 2, a fifth
    // of it, and grows in proportion with the gain; the frozen one is 1, a tenth at any gain, so
    // the zero line keeps its place.
    const double shift = set.FreezeZeroLine ? 2 * o * R / g : 2 * o * R;
    slot->YTop = (R - F) / g - shift;
    slot->YBottom = (-R - F) / g - shift;
  }
  // The window grows upwards to make room for the sweeps that are drawn shifted, so Shift3DY must
  // be set before this method is called.
  const double d = State_Display.Shift3DY;
  if (d > 0) slot->YTop += d * (slot->YTop - slot->YBottom);
}

void Set3DCoords_Display(GraphWindow window, void* series, void* sweep, TraceRecord* trace) {
  if (!window || !trace || !Overlay3D()) return;
  const int32_t p = Position3D(series, sweep, trace);
  if (p <= 0) return;
  double x0, y0, x1, y1;
  GetScaling_Graphics(window, x0, y0, x1, y1);
  // SetupGrid_76 has widened the window by 1 + Shift3DX, and the division takes that out again. A
  // width of 10 widened to 14 by a shift of 0.4 gives, for p = 2 and GraphdX = 0.1, a = 2 * 0.1 *
  // 14 / 1.4 = 2.
  const double a = p * Settings_Setup.GraphdX * (x1 - x0) / (1 + State_Display.Shift3DX);
  const double b = p * Settings_Setup.GraphdY * (y1 - y0);
  // Moving the window left and down makes the trace appear further right and up.
  SetScaling_Graphics(window, x0 - a, y0 - b, x1 - a, y1 - b);
}

// Prepares a slot for one trace in a fixed order: erase if needed, work out the window, draw the
// labels, then dim the previous sweep. DrawTraceData_74 later draws in the window left in the
// slot.
void SetupGrid_76(void* series, void* sweep, TraceRecord* trace, GraphWindow window,
                  bool dimAllowed, bool hasLast, bool newSeries, bool newSweep, bool overlay,
                  bool forceLabels, bool drawingAllowed, bool& labelsRedrawn) {
  labelsRedrawn = false;
  DisplayTraceSlot* slot = trace ? SlotOf(trace->TraceCount) : nullptr;
  if (!slot || IsParametricXTrace_Display(trace)) return;
  const SettingsRecord& s = Settings_Setup;
  DisplayEngineState& st = State_Display;
  st.LastTraceValid = false;
  st.Shift3DX = 0;
  st.Shift3DY = 0;
  const bool printing = st.Printing;

  if (!st.Erased && !printing) {
    bool erase;
    // The first case that applies decides. With OverlaySweeps on, for example, a new sweep of the
    // same series keeps the picture and a new series erases it.
    if (!hasLast) erase = true;
    else if (TestVavarRuns()) erase = !s.TestOverlay && newSeries;
    else if (s.OverlayAll) erase = false;
    else if (s.OverlaySweeps) erase = newSeries;
    else if (!s.OverlayTraces && ReplayAtTraceLevel()) erase = true;
    else erase = newSweep;
    if (erase && drawingAllowed) Erase_Display(false, true);
  }

  // The old spans must be taken before the slot is overwritten, as the comparison further down
  // decides whether the labels are still good.
  const double oldWidth = slot->XMax - slot->XMin, oldHeight = slot->YTop - slot->YBottom;
  qm::display::TraceXWindow(series, trace, slot->XMin, slot->XMax);

  void* lastSweep = st.LastSweep;
  if ((s.Graph3D & Graph3DOn_Display) && (s.OverlayAll || s.OverlaySweeps) && lastSweep &&
      GetParent_Tree(lastSweep) == series) {
    // The room needed is that of the last sweep: if it is the fifth and GraphdX is 0.1, the shift
    // is 0.4 of the width.
    const int32_t n = static_cast<SweepRecord*>(lastSweep)->SweepCount - 1;
    st.Shift3DX = s.GraphdX * n;
    st.Shift3DY = s.GraphdY * n;
  }
  SetYScaling_Display(series, trace, newSeries, false);
  if (st.Shift3DX > 0) slot->XMax += st.Shift3DX * (slot->XMax - slot->XMin);
  if (!(slot->YTop > slot->YBottom)) slot->YTop = slot->YBottom + 1;  // a flat window draws nothing
  if (!(slot->XMax > slot->XMin)) slot->XMax = slot->XMin + 1;
  SetScaling_Graphics(window, slot->XMin, slot->YBottom, slot->XMax, slot->YTop);

  if (printing) {
    // The panel is not the oscilloscope: what the slot says about the screen stays as it is,
    // and the trace buffers are not printed. A panel whose grids were laid for the sweep has
    // the trace's labels already.
    if (drawingAllowed && sweep != st.PanelSweep &&
        (!(s.Graph3D & Graph3DColor_Display) || (s.Graph3D & Graph3DOn_Display)))
      SetScaleAndDrawLabels_75(sweep, trace, trace->TraceCount, forceLabels, window);
    return;
  }

  const bool blocked = st.BlockUpdates || st.BlockScreenClear;
  if (blocked || slot->XMax - slot->XMin != oldWidth || slot->YTop - slot->YBottom != oldHeight)
    slot->Drawn = false;
  else if (IsLeak(trace))
    slot->Drawn = !st.Erased;

  // Must be read before Drawn is set below, or the caller would not learn that the labels were
  // due.
  labelsRedrawn = !slot->Drawn;
  // The colour display without 3D gets no labels, as its strips do not stand on the Y scale.
  if (!slot->Drawn && (!(s.Graph3D & Graph3DColor_Display) || (s.Graph3D & Graph3DOn_Display))) {
    if (drawingAllowed)
      SetScaleAndDrawLabels_75(sweep, trace, trace->TraceCount,
                               st.Erased || newSeries || forceLabels, window);
    slot->Drawn = true;
  }

  // The previous sweep greys out under the new one: its stored polyline drawn again dimmed.
  if (drawingAllowed && overlay && !st.Erased && s.GrayBackTrace && dimAllowed && !blocked &&
      window && trace->TraceCount < kPolylineSlots) {
    // This has to come before the new trace is drawn, because DrawTraceData_74 uses the same
    // polyline number for it.
    SetRGBForeColor_Graphics(window, s.DimmedTraceRGB[Clamped(trace->TraceCount)]);
    Draw_GraphPoly(window, trace->TraceCount);
  }
  // Cleared last, since the label, leak and dimming decisions above all depend on it.
  st.Erased = false;
}

void DrawTraceData_74(void* series, void* sweep, TraceRecord* trace, GraphWindow window,
                      bool dimmed) {
  const int32_t a = trace ? trace->TraceCount : -1;
  DisplayTraceSlot* slot = SlotOf(a);
  if (!window || !slot) return;
  ++State_Display.Drawings;
  const SettingsRecord& s = Settings_Setup;
  double sx0, sy0, sx1, sy1;
  // The scaling found here is put back at the end, so the shifts made in between do not reach the
  // next drawing.
  GetScaling_Graphics(window, sx0, sy0, sx1, sy1);
  SetScaling_Graphics(window, slot->XMin, slot->YBottom, slot->XMax, slot->YTop);
  SetScalingInt_Graphics(window, slot->XMin, slot->YBottom, slot->XMax, slot->YTop);
  // Shifts whatever scaling is in force, so it must follow the slot's own scaling.
  Set3DCoords_Display(window, series, sweep, trace);
  SetRGBForeColor_Graphics(window, dimmed ? s.DimmedTraceRGB[a] : s.TraceRGB[a]);
  bool vector = false, markers = false;
  uint8_t markerKind = 0;
  DrawProperties_Display(a, vector, markers, markerKind);
  if (markers) SetMarker_Graphics(window, markerKind);

  if (s.Graph3D & Graph3DColor_Display) {
    Draw3dColor_71(series, sweep, trace, window);
  } else if (IsParametricTrace_Display(trace)) {
    DrawParametricTrace_73(series, sweep, trace, window, vector, markers);
  } else if (const float* data = GetTraceData_Display(series, sweep, trace, false)) {
    double x0, y0, x1, y1;
    GetScaling_Graphics(window, x0, y0, x1, y1);
    // The held samples start at their first index: the window moves left by as much.
    const double shift = trace->FirstLoadedPoint > 0 ? trace->FirstLoadedPoint * trace->XInterval : 0;
    // With 100 samples skipped at an interval of 0.001, a window of 0 to 1 becomes -0.1 to 0.9,
    // and the first held sample appears 0.1 further right.
    if (shift != 0) SetScaling_Graphics(window, x0 - shift, y0, x1 - shift, y1);
    double bottom = slot->YBottom, top = slot->YTop;
    if (s.MultiChannels >= 2) GetViewportRange_63(a, bottom, top);
    SetPolylineYLimits_GraphPoly(window, a, bottom, top);
    // The slot number names the polyline, by which it can later be drawn again dimmed or in the
    // background colour.
    PolylineReal_GraphPoly(window, a, trace->TimeOffset, trace->XInterval * trace->LoadedPoints,
                           data, trace->LoadedPoints, vector, markers, false);
    if (shift != 0) SetScaling_Graphics(window, x0, y0, x1, y1);
  }

  // The separator above this band is drawn again over the trace. Band 1 has none, and the slot's
  // plain scaling is restored first because a 3D shift may be in force.
  if (s.MultiChannels >= 2 && a >= 2 && GetSelectionMode_ModDialog() != 1) {
    double bottom = 0, top = 0;
    GetViewportRange_63(a, bottom, top);
    SetScaling_Graphics(window, slot->XMin, slot->YBottom, slot->XMax, slot->YTop);
    SetRGBForeColor_Graphics(window, Black_Graphics);
    Line_Graphics(window, slot->XMin, top, slot->XMax, top);
  }
  SetScaling_Graphics(window, sx0, sy0, sx1, sy1);
}

void DrawTBuffer_Display(void* series, void* sweep, int32_t index, bool remove) {
  TraceRecord* trace = Trace_TraceBuffer(index);
  GraphWindow window = GetOffScreenWindow_Display();
  if (!trace || !series || !sweep || !window) return;
  const int32_t a = Index_TraceBuffer(index);
  if (a == 0 || !LoadTrace_Display(series, sweep, trace, false)) return;
  // Every early return lies before the show bits are changed, so none of them can leave the
  // buffers hidden.
  if (!SetupDrawing_TraceBuffer(index)) return;
  SettingsRecord& s = Settings_Setup;
  DisplayEngineState& st = State_Display;
  const bool lastValid = st.LastTraceValid;
  // The show bits of all buffers are saved and cleared, leaving this one alone shown while it is
  // set up and drawn.
  uint16_t shows[Buffers_TraceBuffer];
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i) {
    shows[i] = s.DrawKind[FirstCount_TraceBuffer + i] & DrawShow_Display;
    s.DrawKind[FirstCount_TraceBuffer + i] &= uint16_t(~DrawShow_Display);
  }
  s.DrawKind[a] |= DrawShow_Display;
  // Kept in a local because SetupGrid_76 clears the flag.
  const bool erased = st.Erased;
  bool redrawn = false;
  // Passing no last trace would call for an erase, but drawing is allowed just when the page is
  // already erased, so the picture on the screen survives. Labels are drawn in that same case.
  SetupGrid_76(series, sweep, trace, window, false, false, false, false, true, erased, erased,
               redrawn);
  // Removal paints the stored polyline in the background colour, then discards it; the other way
  // round there would be nothing left to paint over.
  if (remove) {
    SetRGBForeColor_Graphics(window, s.OsciBackRGB);
    Draw_GraphPoly(window, a);
    Clear_GraphPoly(window, a);
  } else {
    DrawTraceData_74(series, sweep, trace, window, false);
  }
  Update_FastGraph(window);
  MarkForUpdate_Display();
  // Puts back the show bit alone and keeps the other bits as they are now.
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i)
    s.DrawKind[FirstCount_TraceBuffer + i] =
        uint16_t((s.DrawKind[FirstCount_TraceBuffer + i] & ~DrawShow_Display) | shows[i]);
  // SetupGrid_76 cleared this flag; drawing a buffer must not change what is known of the last
  // trace.
  st.LastTraceValid = lastValid;
}

void DrawAllTBuffers_77(void* series, void* sweep) {
  // Visibility is tested afresh for each buffer, which works because DrawTBuffer_Display restores
  // the show bits before it returns.
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i)
    if (Visible_TraceBuffer(Index_TraceBuffer(i))) DrawTBuffer_Display(series, sweep, i, false);
}
