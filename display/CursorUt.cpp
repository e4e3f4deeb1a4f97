/*
 * Places analysis cursors, a measuring crosshair, a scan marker and a zoom lasso on the
 * oscilloscope and turns clicks, drags and key steps into new positions. A cursor action first
 * asks the installed provider for trace, bounds and callbacks, then works out the relevant sample
 * range, and only then draws. Analysis bounds are fractions of that range, copied in from the
 * provider's variables and written back on drawing. The selected trace, its scale index and the
 * notebook text outlive the call, so later conversions and notebook lines refer to the latest
 * selection. The lasso changes the display settings instead.
 */
#include "CursorUt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "AnalysisRecords.h"
#include "Continuous.h"
#include "ControlLink.h"
#include "Cursors.h"
#include "Decode.h"
#include "Display.h"
#include "Graphics.h"
#include "LongMath.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "Mouse.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineRun.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "OsciLocal.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qp = qm::platform;

CursorFlags Flags_CursorUt = {};
// Held in the plotted coordinates; the X coordinate correction is added only where a reading is
// turned into text.
double MeasureXpos_CursorUt = 0;
double MeasureYpos_CursorUt = 0;
// Distance of the pointer from the point where the measure drag began, set before the measure
// callback runs so that the callback can read it.
double MeasuredX_CursorUt = 0;
double MeasuredY_CursorUt = 0;
qm::cursor::ClockProc qm::cursor::Clock = GetTime_RealTime;

namespace {

CursorPropertiesProc SetCursorProperties_19 = SetOnlineCursorProperties_CursorUt;
// The callbacks are taken over from the provider by each successful query in SelectTrace, which
// puts an empty procedure or the default in place of a null one, so the drawing code calls them
// unchecked.
CursorProc UpdateBounds_5 = nullptr;
CursorProc UpdateMeasure_16 = nullptr;
CursorProc Notification_17 = nullptr;
CursorProc IntToNotebook_18 = nullptr;
double LeftBound_3 = 0;
double RightBound_4 = 1;
int32_t SegOffset_12 = 0;
// These point at the provider's own variables after a selection, for instance into the active
// analysis function. The plain bounds above are working copies: RelevantSegment reads through the
// pointers and DrawCursors_28 writes back.
double* LeftBoundPtr_13 = &LeftBound_3;
double* RightBoundPtr_14 = &RightBound_4;
int32_t* SegOffsetPtr_15 = &SegOffset_12;
double CursorOffset_11 = 0;
TraceRecord* TracePtr_20 = nullptr;
// The trace of the last mouse click; ShowCursors_CursorUt compares with it to decide whether
// crosshair and marker start afresh.
TraceRecord* LastTrace_2 = nullptr;
// Index of the display slot whose scaling and colour are used: up to 32 for traces of the sweep,
// from 33 on for trace buffers.
int32_t ScaleIndex_24 = 0;
// The band that was clicked when channels are stacked, counted from 1 at the top; 0 when the click
// fell into none.
int32_t StartViewport_25 = 1;
int32_t ScanIndex_23 = 0;
// The sample under the scan marker as it is: the marker's Y position is 0 for one that is no
// number, the notebook line takes the value itself.
double ScanValue_ = 0;
int32_t LeftBoundIndex_21 = 0;
int32_t RightBoundIndex_22 = 0;
// Asks the next key step or showing in measure mode to put the crosshair in the middle of the
// slot.
bool ResetMeasurePos_27 = true;
bool CalledFromOnline_26 = false;
// Room for a measure reading with its differences at the most digits the notebook offers.
constexpr size_t kNotebookText = 161;
char NotebookText_10[kNotebookText] = {};

// The Y scaling as it was when the lasso began. A cancelled lasso is restored from it, and a zoom
// with fixed Y scale computes its new range from it.
double OldFixedYmin_6[37], OldFixedYmax_7[37], OldDispGain_8[37], OldDispOffset_9[37];

// The relevant range of the trace in samples: first index and length.
double First_31 = 0;
// Divisor of the bound conversion, so it has to stay above 0. It may be fractional, since a
// segment need not last a whole number of samples.
double Length_32 = 1;

SettingsRecord& S() { return Settings_Setup; }

void Nothing() {}

AnalysisFunctionRecord* ActiveFunction() {
  return static_cast<AnalysisFunctionRecord*>(OnlineFunction_OnlineBase);
}

GraphWindow Window() { return GetOnScreenWindow_Display(); }

// Gives nullptr for an index without a slot, so a caller has to test the result before it draws.
DisplayTraceSlot* Slot(int32_t index) {
  return index >= 0 && index < DisplaySlots_StimBase ? &State_StimBase.DisplayTraces[index] : nullptr;
}

void* LastSweep() { return State_Display.LastSweep; }
void* LastSeries() { return State_Display.LastSeries; }

// The sweep's stimulus is looked up by the sweep's own count in the stimulus tree; without a tree
// or a last sweep there is none.
void* Stimulation() {
  TreeHandle* t = State_StimBase.CurrTree;
  void* sweep = LastSweep();
  if (!t || !sweep) return nullptr;
  return Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
}

int32_t SweepNumber() {
  void* sweep = LastSweep();
  return sweep ? static_cast<SweepRecord*>(sweep)->SweepCount : 1;
}

const float* Samples(TraceRecord* trace) {
  return trace ? GetTraceData_Display(LastSeries(), LastSweep(), trace, false) : nullptr;
}

std::string Engineering(double value, int32_t places) {
  char text[40] = {};
  Engineering_Decode(value, text, places + 3);
  // The length is bounded by the buffer, so a text that fills it without a terminator is not read
  // past its end.
  std::string s(text, strnlen(text, sizeof text));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// A unit may fill all 8 characters and then has no terminator, hence the bounded length.
std::string Unit(const char* unit) { return std::string(unit, strnlen(unit, 8)); }

void PutText(GraphWindow w, double x, double y, const std::string& text, double dx, double dy);

// The Analysis window's cursors of a kind measured in the stimulus segment lie in the AD
// channel's relevant X segment, shifted by the function's X segment offset.
bool XSegmentCursors(const AnalysisFunctionRecord* fn) {
  return CalledFromOnline_26 && fn && !UseYSegment_OnlineRun(*fn);
}

// ---- trace selection --------------------------------------------------------------------------

bool SelectTrace() {
  // Cleared first and set again only just before success, so the trace is nullptr after any failed
  // selection. The callbacks may already be the new provider's by then.
  TracePtr_20 = nullptr;
  CursorProperties p{};
  // Defaults for a provider that fills in only part of the properties: the module's own bounds and
  // callbacks that do nothing.
  p.LeftBound = &LeftBound_3;
  p.RightBound = &RightBound_4;
  p.SegOffset = &SegOffset_12;
  p.UpdateBounds = Nothing;
  p.UpdateMeasure = Nothing;
  p.Notification = Nothing;
  p.ToNotebook = DefaultToNotebook_CursorUt;
  if (!SetCursorProperties_19 || !SetCursorProperties_19(p)) {
    WriteAlertLine_TermIO("  ## Cannot select: no analysis function selected. ## ");
    return false;
  }
  UpdateBounds_5 = p.UpdateBounds ? p.UpdateBounds : Nothing;
  UpdateMeasure_16 = p.UpdateMeasure ? p.UpdateMeasure : Nothing;
  Notification_17 = p.Notification ? p.Notification : Nothing;
  IntToNotebook_18 = p.ToNotebook ? p.ToNotebook : DefaultToNotebook_CursorUt;
  CursorOffset_11 = p.CursorOffset;
  int32_t count = p.TraceCount;
  const CursorFlags& f = Flags_CursorUt;
  const int32_t channels = S().MultiChannels;
  TraceRecord* trace = nullptr;
  if (channels > 1 && !f.AnalysisCursors) {
    // With stacked channels the band decides: measure and scan take the clicked one, the lasso the
    // first. If the sweep has no trace of that count, its first trace is used and the count
    // follows it.
    count = f.Measure || f.Scan ? StartViewport_25 : 1;
    if (LastSweep() && !TraceCountToTrace_Display(LastSweep(), count, trace)) {
      trace = static_cast<TraceRecord*>(Get_Tree(LastSweep(), 1));
      if (trace) count = trace->TraceCount;
    }
  }
  ScaleIndex_24 = count;
  if (State_Display.LastTraceValid) {
    // Counts above 32 name trace buffers: count 35 is buffer 35 - 33 = 2.
    if (count <= 32) {
      if (!TraceCountToTrace_Display(LastSweep(), count, trace)) return false;
      // The X partner of a parametric pair is not a curve of its own, so the selection moves to
      // the Y trace, and the scale index is then taken from that trace.
      if (IsParametricXTrace_Display(trace))
        if (TraceRecord* y = GetParametricYTrace_Display(LastSweep(), trace)) trace = y;
      ScaleIndex_24 = GetScaleIndex_Display(trace);
    } else {
      trace = Trace_TraceBuffer(count - 33);
      if (!trace) return false;
    }
  }
  if (!trace || !CanBeVisible_Display(trace)) return false;
  // The lasso over stacked channels changes the scaling of index 0 rather than that of a single
  // channel.
  if (channels > 1 && !f.AnalysisCursors && !f.Measure && !f.Scan) ScaleIndex_24 = 0;
  // The pointers are exchanged only now, so a failed selection leaves the former ones in place.
  TracePtr_20 = trace;
  LeftBoundPtr_13 = p.LeftBound ? p.LeftBound : &LeftBound_3;
  RightBoundPtr_14 = p.RightBound ? p.RightBound : &RightBound_4;
  SegOffsetPtr_15 = p.SegOffset ? p.SegOffset : &SegOffset_12;
  return true;
}

// ---- relevant segment and conversions ----------------------------------------------------------

bool RelevantSegment() {
  TraceRecord* t = TracePtr_20;
  // Measure and scan work on all loaded points. This full range also remains when the function
  // fails further down, which keeps the length at 1 or more.
  First_31 = 0;
  Length_32 = std::max(t->LoadedPoints, 1);
  if (!Flags_CursorUt.AnalysisCursors) return true;
  LeftBound_3 = *LeftBoundPtr_13;
  RightBound_4 = *RightBoundPtr_14;
  SegOffset_12 = *SegOffsetPtr_15;
  AnalysisFunctionRecord* fn = ActiveFunction();
  // In this cursor mode the bounds refer to the whole trace, so no stimulus is needed.
  if (fn && fn->CursorMode == 1) return true;
  void* stim = Stimulation();
  auto* ad = static_cast<StimChannelRecord*>(stim ? GetTraceADSource_StimDecode(*t, stim) : nullptr);
  void* da = stim ? GetTraceDASource_StimDecode(*t, stim) : nullptr;
  if (!ad || !da) return false;
  // Segments count from 1. The function's offset is added to the channel's relevant segment:
  // relevant segment 2 with offset 1 gives segment 3.
  int32_t segment = (XSegmentCursors(fn) ? ad->RelXSegment : ad->RelYSegment) + SegOffset_12;
  // This kind looks at the segment before the chosen one. The step comes ahead of the range check,
  // so a choice of segment 1 is refused here.
  if (fn && fn->Kind == 84) --segment;
  if (segment < 1 || segment > Entries_Tree(da)) {
    WriteAlertLine_TermIO("  ## Relevant segment out of bounds. ## ");
    return false;
  }
  int32_t start = 0;
  double duration = 0;
  const double dx = t->XInterval > 0 ? t->XInterval : 1;
  SegmentLength_StimDecode(SweepNumber(), stim, da, dx, segment, start, duration);
  // For these kinds the range runs on through the following segment; the last segment has no
  // successor and stands alone.
  if (fn && fn->Kind >= 85 && fn->Kind <= 95 && segment < Entries_Tree(da)) {
    int32_t next = 0;
    double more = 0;
    SegmentLength_StimDecode(SweepNumber(), stim, da, dx, segment + 1, next, more);
    duration += more;
  }
  // Written as a negation so that a duration that is not a number is refused as well as 0.
  if (!(duration > 0)) return false;
  First_31 = start;
  // A duration of 0.02 at an interval of 0.0001 gives 200 samples.
  Length_32 = duration / dx;
  return true;
}

// The fallback of 1 keeps the conversions from dividing by 0 when there is no trace or no usable
// interval.
double Dx() { return TracePtr_20 && TracePtr_20->XInterval > 0 ? TracePtr_20->XInterval : 1; }
double X0() { return TracePtr_20 ? TracePtr_20->TimeOffset : 0; }

double IndexToX(int32_t i) { return X0() + i * Dx(); }
int32_t XToIndex(double x) {
  return qm::SampleIndex((x - X0()) / Dx(), qm::SampleRounding::Nearest);
}

// Gives the X samples of a parametric pair. For an ordinary trace it returns nullptr with count 0,
// which callers take as the sign to compute X from the index.
const float* PartnerX(int32_t& count) {
  count = 0;
  if (!TracePtr_20 || !IsParametricYTrace_Display(TracePtr_20)) return nullptr;
  return GetParametricXTraceData_Display(LastSeries(), LastSweep(), TracePtr_20, count);
}

// Turns a fraction of the relevant range into a plotted X. With first sample 100, length 200 and
// interval 0.001, bound 0.25 is sample 150 and X 0.15, plus the cursor offset. A parametric trace
// has no such linear axis: there the bound picks a sample, X is read from the partner, and only
// then is the index written.
double BoundToX(double b, int32_t* index) {
  int32_t count = 0;
  if (const float* xs = PartnerX(count); xs && count > 0) {
    const int32_t i = std::clamp(
        qm::SampleIndex(First_31 + Length_32 * b, qm::SampleRounding::Nearest), 0, count - 1);
    if (index) *index = i;
    return xs[i] - GetXcoordCorrection_Display(TracePtr_20);
  }
  return Dx() * (First_31 + Length_32 * b) + CursorOffset_11;
}

// Inverse of the linear case above: X 0.15 gives (150 - 100) / 200 = 0.25. The result is not
// limited to 0 .. 1, so a cursor can stand outside its segment.
double XToBound(double x) { return ((x - CursorOffset_11) / Dx() - First_31) / Length_32; }

// ---- drawing ------------------------------------------------------------------------------------

void ScaleToSlot(GraphWindow w, int32_t index) {
  if (DisplayTraceSlot* s = Slot(index))
    SetScaling_Graphics(w, s->XMin, s->YBottom, s->XMax, s->YTop);
}

RGBColor SlotColor(int32_t index) {
  return index >= 0 && index < kTraceSlots_Setup ? S().TraceRGB[index] : Black_Graphics;
}

void DrawCursors_28(GraphWindow w) {
  // Cursors dragged or stepped past each other exchange roles here, so what reaches the provider
  // is always in order.
  if (LeftBound_3 > RightBound_4) std::swap(LeftBound_3, RightBound_4);
  const double left = BoundToX(LeftBound_3, &LeftBoundIndex_21);
  const double right = BoundToX(RightBound_4, &RightBoundIndex_22);
  *LeftBoundPtr_13 = LeftBound_3;
  *RightBoundPtr_14 = RightBound_4;
  *SegOffsetPtr_15 = SegOffset_12;
  // Called after the write-back, so the callback finds the new bounds in the provider's variables,
  // and before the window test, so it runs even when nothing can be drawn.
  UpdateBounds_5();
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  if (!w || !s) return;
  SetRGBForeColor_Graphics(w, SlotColor(ScaleIndex_24));
  Line_Graphics(w, left, s->YBottom, left, s->YTop);
  Line_Graphics(w, right, s->YBottom, right, s->YTop);
}

// Moves a bound by pixels, or by samples for a parametric trace, where equal pixels do not mean
// equal steps along the data. The sample index comes from the last drawing of the cursors.
void StepBound_29(double& bound, int32_t& index, double step, double pixel) {
  int32_t count = 0;
  if (PartnerX(count) && count > 0) {
    index = std::clamp(index + int32_t(step), 0, count - 1);
    bound = (index - First_31) / Length_32;
    return;
  }
  // The factor makes the step slightly longer than a pixel, so that rounding on the way through
  // the fraction is less apt to leave the cursor where it was.
  bound = XToBound(BoundToX(bound, nullptr) + 1.0001 * step * pixel);
}

// Limits the marker first to the visible X range and then to the samples held. The second limit
// comes last because it guards the data: a window reaching past the trace must not leave an index
// without a sample.
void ClipScanIndex_34() {
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  const double dx = Dx();
  if (s) {
    const int32_t low = qm::SampleIndex((s->XMin - X0()) / dx, qm::SampleRounding::Down);
    const int32_t high = qm::SampleIndex((s->XMax - X0()) / dx, qm::SampleRounding::Nearest);
    // The upper limit is raised to the lower one where needed, since std::clamp requires them in
    // order.
    ScanIndex_23 = std::clamp(ScanIndex_23, low, std::max(low, high));
  }
  const int32_t held = TracePtr_20 ? TracePtr_20->FirstLoadedPoint + TracePtr_20->LoadedPoints : 0;
  ScanIndex_23 = std::clamp(ScanIndex_23, 0, std::max(held - 1, 0));
}

void DrawScanMarker_37(GraphWindow w, bool dragging) {
  ClipScanIndex_34();
  TraceRecord* t = TracePtr_20;
  const int32_t first = t->FirstLoadedPoint;
  const float* data = Samples(t);
  // The scan index counts from the start of the trace, the data from its first loaded point: with
  // 1000 as first point, index 1010 is data[10]. Both ends are tested before the access.
  if (ScanIndex_23 < first || !data || ScanIndex_23 - first >= t->LoadedPoints) {
    WriteAlertLine_TermIO("  ## error: data point not loaded! ## ");
    return;
  }
  double x = IndexToX(ScanIndex_23);
  // Two X values are kept: the plotted one for drawing, and the one with the correction for the
  // text.
  double xValue = x + GetXcoordCorrection_Display(t);
  int32_t count = 0;
  if (const float* xs = PartnerX(count); xs && ScanIndex_23 - first < count) {
    xValue = xs[ScanIndex_23 - first];
    x = xValue - GetXcoordCorrection_Display(t);
  }
  const double y = data[ScanIndex_23 - first];
  const bool valid = std::isfinite(y);
  MeasureXpos_CursorUt = x;
  MeasureYpos_CursorUt = valid ? y : 0;
  ScanValue_ = y;
  std::string text = dragging ? "   " : "";
  text += std::to_string(ScanIndex_23) + ":  " + Engineering(xValue, 7) + Unit(t->XUnit) + ",  " +
          Engineering(y, 7);
  if (valid) text += Unit(t->YUnit);
  text += "  ";
  // The stimulus amplitude is added only where X is time in seconds, because only then does the
  // sample index correspond to a moment of the stimulus.
  if (Unit(t->XUnit) == "s" && !IsParametricTrace_Display(t)) {
    double amplitude = 0;
    char unit[9] = {};
    if (void* stim = Stimulation();
        stim && IndexToAmplitude_StimDecode(t, stim, SweepNumber(), ScanIndex_23, amplitude, unit))
      text += "(" + Engineering(amplitude, 7) + Unit(unit) + ")";
  }
  // Stored before the window test, so the notebook text is up to date even without a window.
  Assign_Strings(NotebookText_10, std::string_view(text));
  if (!w) return;
  double px = 0, py = 0;
  GetResolution_Graphics(w, px, py);
  // The marker takes a colour index other than the trace's own, so that it stands out from the
  // curve.
  SetRGBForeColor_Graphics(w, SlotColor(ScaleIndex_24 < 2 ? 2 : 1));
  // Arms of four pixels each, computed from the resolution so that the cross keeps its size at any
  // zoom.
  Line_Graphics(w, x - 4 * px, MeasureYpos_CursorUt, x + 4 * px, MeasureYpos_CursorUt);
  Line_Graphics(w, x, MeasureYpos_CursorUt - 4 * py, x, MeasureYpos_CursorUt + 4 * py);
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  if (s) {
    SetRGBForeColor_Graphics(w, SlotColor(ScaleIndex_24));
    PutText(w, x, MeasureYpos_CursorUt, text, 0.01 * (s->XMax - s->XMin),
            0.03 * (s->YTop - s->YBottom));
  }
}

void PutText(GraphWindow w, double x, double y, const std::string& text, double dx, double dy) {
  if (!w || text.empty()) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  auto widthOf = [w](const std::string& t) {
    // Text calls take the index of the last character, not the length; an empty text would pass -1
    // and is therefore measured here as 0.
    return t.empty() ? 0.0 : TextWidth_Graphics(w, t.c_str(), int(t.size()) - 1);
  };
  // A reading wider than the window (a measure drag with its differences in a narrow window)
  // is broken at blanks into lines that fit, so that no part of it is cut at the right edge.
  std::vector<std::string> lines;
  const double room = (x1 - x0) - 2 * dx;
  if (widthOf(text) <= room) {
    lines.push_back(text);
  } else {
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
      // A word carries its leading blanks, so words joined on one line keep their spacing.
      // Trailing blanks at the end of the text form a last word of their own.
      size_t end = text.find(' ', text.find_first_not_of(' ', i));
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(i, end - i);
      // A single word wider than the window is not split; it gets a line to itself.
      if (!line.empty() && widthOf(line + word) > room) {
        lines.push_back(line);
        line = word.substr(std::min(word.find_first_not_of(' '), word.size()));
      } else {
        line += word;
      }
      i = end;
    }
    if (!line.empty()) lines.push_back(line);
  }
  double width = 0;
  for (const std::string& l : lines) width = std::max(width, widthOf(l));
  const double height = TextHeight_Graphics(w);
  const double block = height * double(lines.size());
  // The text stands right of the point, and moves to its left where it would cross the right edge,
  // but not beyond the left edge.
  double tx = x + dx;
  if (x < x0) tx = x0 + dx;
  if (tx + width > x1) tx = std::max(x - dx - width, x0);
  // Y grows upwards: the text goes above the point if 3.2 text heights are free there, otherwise
  // the whole block goes below it.
  double ty = (y1 - y) >= 3.2 * height ? y + dy : y - dy - block;
  ty = std::clamp(ty, y0 + dy, std::max(y0 + dy, y1 - dy - block));
  // The first line is drawn highest: of three lines it lies two heights above ty and the last one
  // at ty.
  for (size_t k = 0; k < lines.size(); ++k)
    Text_Graphics(w, tx, ty + height * double(lines.size() - 1 - k), lines[k].c_str(),
                  int(lines[k].size()) - 1);
}

std::string MeasureText(double x, double y) {
  TraceRecord* t = TracePtr_20;
  return "   " + Engineering(x + GetXcoordCorrection_Display(t), 7) + Unit(t->XUnit) + ",  " +
         Engineering(y, 7) + Unit(t->YUnit);
}

void DrawCrosshair(GraphWindow w, double x, double y, RGBColor color) {
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  if (!w || !s) return;
  SetRGBForeColor_Graphics(w, color);
  Line_Graphics(w, x, s->YBottom, x, s->YTop);
  Line_Graphics(w, s->XMin, y, s->XMax, y);
}

// ---- showing ------------------------------------------------------------------------------------

bool PrepareShowing(GraphWindow& w) {
  // Every showing begins here: window, selection, sources, relevant range, and the scaling last,
  // since it depends on the selected scale index. On false nothing may be drawn.
  w = Window();
  if (!w || !SelectTrace()) return false;
  void* stim = Stimulation();
  // A trace of the sweep needs both its sources in the stimulus; trace buffers, with counts above
  // 32, are exempt.
  if (TracePtr_20->TraceCount <= 32 && stim &&
      (!GetTraceDASource_StimDecode(*TracePtr_20, stim) ||
       !GetTraceADSource_StimDecode(*TracePtr_20, stim)))
    return false;
  if (!RelevantSegment()) return false;
  ScaleToSlot(w, ScaleIndex_24);
  return true;
}

// Carries out key steps and plain redraws (both steps 0). Analysis cursors take step1 for the left
// and step2 for the right bound, the crosshair takes them as X and Y in pixels, and the scan
// marker adds them up as samples.
void HandleKeyboard(double step1, double step2, bool useNotebookText) {
  GraphWindow w = nullptr;
  if (!PrepareShowing(w)) return;
  UpdateWindow_OsciDialog();
  // Set once more after the window update, so that resolution and drawing below are in the slot's
  // units whatever the update left behind.
  ScaleToSlot(w, ScaleIndex_24);
  double px = 0, py = 0;
  GetResolution_Graphics(w, px, py);
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  const CursorFlags& f = Flags_CursorUt;
  if (f.AnalysisCursors) {
    if (step1 != 0) StepBound_29(LeftBound_3, LeftBoundIndex_21, step1, px);
    if (step2 != 0) StepBound_29(RightBound_4, RightBoundIndex_22, step2, px);
    DrawCursors_28(w);
  } else if (f.Measure && s) {
    if (ResetMeasurePos_27) {
      MeasureXpos_CursorUt = 0.5 * (s->XMin + s->XMax);
      MeasureYpos_CursorUt = 0.5 * (s->YBottom + s->YTop);
      ResetMeasurePos_27 = false;
    }
    MeasureXpos_CursorUt += step1 * px;
    MeasureYpos_CursorUt += step2 * py;
    // A plain update keeps the text of the last drag with its differences; composing it anew would
    // reduce it to the bare position.
    std::string text = useNotebookText
                           ? std::string(NotebookText_10, strnlen(NotebookText_10, kNotebookText))
                           : MeasureText(MeasureXpos_CursorUt, MeasureYpos_CursorUt);
    Assign_Strings(NotebookText_10, std::string_view(text));
    text += "  ";
    DrawCrosshair(w, MeasureXpos_CursorUt, MeasureYpos_CursorUt, SlotColor(ScaleIndex_24));
    PutText(w, 0, MeasureYpos_CursorUt, text, 0.01 * (s->XMax - s->XMin),
            0.03 * (s->YTop - s->YBottom));
    UpdateMeasure_16();
  } else if (f.Scan) {
    ScanIndex_23 += int32_t(step1 + step2);
    DrawScanMarker_37(w, false);
  }
  ScaleToSlot(w, ScaleIndex_24);
}

std::string Number(double v) {
  // Unlike Engineering, this follows the notebook's settings for digits and notation, with at
  // least 3 digits.
  const int32_t digits = std::max<int32_t>(S().NotebookDigits, 3);
  char text[40] = {};
  if (S().ScientUnits)
    Scientific_Decode(v, text, digits + 6);
  else
    Engineering_Decode(v, text, digits + 3);
  std::string s(text, strnlen(text, sizeof text));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The drag of a pointer mode; the oscilloscope's loop is taken over until the button is released.
void HandleDrag() {
  // Runs from the press to the release of the button. Position, bounds and text are updated in
  // each pass, so at the release there is nothing left to take over.
  GraphWindow w = nullptr;
  if (!PrepareShowing(w)) return;
  SetCrossCursor_Mouse();
  double px = 0, py = 0;
  GetResolution_Graphics(w, px, py);
  double x0 = 0, y0 = 0;
  MouseButtons buttons = 0;
  (void)Read_Mouse(w, w, x0, y0, buttons);
  double lastX = x0, lastY = y0;
  DisplayTraceSlot* s = Slot(ScaleIndex_24);
  const std::string sep(S().ASCIISeparator, strnlen(S().ASCIISeparator, 4));
  // With channels stacked in bands, the measure reads the channel of the band the drag started
  // in: outside that band the pointer's height would be read in this channel's units from
  // another channel's picture, so the reading is held at the band's edge.
  double bandBottom = -std::numeric_limits<double>::infinity();
  double bandTop = std::numeric_limits<double>::infinity();
  if (Flags_CursorUt.Measure && S().MultiChannels > 1 && s && StartViewport_25 >= 1)
    qm::DisplayChannelBand(StartViewport_25, S().MultiChannels, s->YBottom, s->YTop, bandBottom,
                           bandTop);
  if (bandBottom > bandTop) std::swap(bandBottom, bandTop);
  // The start point is held in the band too, so the differences compare two readings of the same
  // channel.
  y0 = std::clamp(y0, bandBottom, bandTop);
  for (;;) {
    if (AbortAction_ModDialog || State_StimBase.RunState > 4) break;
    if (Flags_CursorUt.WholeTrace) {
      WriteAlertLine_TermIO("Bounds of this analysis function cannot be changed.");
      break;
    }
    (void)Poll_ModDialogLoop();
    // The pointer is sampled after the dialog poll, so the reading below is as recent as possible.
    qp::SamplePointer();
    double x = 0, y = 0;
    (void)Read_Mouse(w, w, x, y, buttons);
    if (buttons == 0) break;
    // Movement below one pixel in both directions is skipped. A click without a drag therefore
    // leaves cursors, marker and text as they were.
    if (std::fabs(x - lastX) < px && std::fabs(y - lastY) < py) continue;
    lastX = x;
    lastY = y;
    y = std::clamp(y, bandBottom, bandTop);
    // The window update removes what the last pass drew; without it the cursors would pile up
    // along the drag.
    UpdateWindow_OsciDialog();
    ScaleToSlot(w, ScaleIndex_24);
    ScanIndex_23 = XToIndex(x);
    ClipScanIndex_34();
    MeasureXpos_CursorUt = x;
    MeasureYpos_CursorUt = y;
    const CursorFlags& f = Flags_CursorUt;
    if (f.AnalysisCursors) {
      const double b = XToBound(x);
      // The nearer bound follows the pointer: with bounds 0.2 and 0.8, a pointer at 0.6 gives 1.2
      // > 1.0 and moves the right one.
      if (2 * b > LeftBound_3 + RightBound_4)
        RightBound_4 = b;
      else
        LeftBound_3 = b;
      // The distance is counted from the start of the relevant range, bound 0, and the percentage
      // is the pointer's place within that range.
      const std::string text = "   " + Engineering(x - BoundToX(0, nullptr), 7) +
                               Unit(TracePtr_20->XUnit) + "  =  " + Engineering(100 * b, 6) + "%  ";
      DrawCursors_28(w);
      if (s) PutText(w, x, y, text, 0.01 * (s->XMax - s->XMin), 0.03 * (s->YTop - s->YBottom));
    } else if (f.Measure) {
      const TraceRecord* t = TracePtr_20;
      std::string text = "   " + Number(x + GetXcoordCorrection_Display(TracePtr_20)) +
                         Unit(t->XUnit) + sep + Number(y) + Unit(t->YUnit) + sep + " diff: ";
      // With tabs as separator the "diff:" label gets a column of its own, so the differences fall
      // into columns like the readings.
      if (sep == "\t") text += sep;
      text += Number(x - x0) + Unit(t->XUnit) + sep + Number(y - y0) + Unit(t->YUnit);
      Assign_Strings(NotebookText_10, std::string_view(text));
      // The dimmed crosshair marks the start of the drag, the full one the pointer.
      DrawCrosshair(w, x0, y0, S().DimmedTraceRGB[std::clamp(ScaleIndex_24, 0, kTraceSlots_Setup - 1)]);
      DrawCrosshair(w, x, y, SlotColor(ScaleIndex_24));
      if (s) PutText(w, 0, y, text, 0.01 * (s->XMax - s->XMin), 0.03 * (s->YTop - s->YBottom));
      MeasuredX_CursorUt = x - x0;
      MeasuredY_CursorUt = y - y0;
      UpdateMeasure_16();
    } else if (f.Scan) {
      DrawScanMarker_37(w, true);
    }
  }
  ScaleToSlot(w, ScaleIndex_24);
}

// ---- rubber-band zoom ---------------------------------------------------------------------------

void Repaint_19(bool erase) {
  if (erase) Erase_Display(false, true);
  LastSweep_Display();
}

void RedrawScaleItems() {
  for (int32_t item : {int32_t(qm::osci::kPage), XminItem_OsciDialog, XmaxItem_OsciDialog,
                       int32_t(qm::osci::kYScale), int32_t(qm::osci::kYOffset)})
    qm::osci::Redraw(item);
}

// The trace shown with the scaling of a scale index: the selected trace for its own index,
// else the trace of that count in the last drawn sweep or that trace buffer.
const TraceRecord* TraceOfScaleIndex(int32_t index) {
  if (index == ScaleIndex_24 && TracePtr_20) return TracePtr_20;
  TraceRecord* t = nullptr;
  if (index > 32) return Trace_TraceBuffer(index - 33);
  if (LastSweep() && TraceCountToTrace_Display(LastSweep(), index, t)) return t;
  return nullptr;
}

// Turns the lasso's upper and lower edge, as fractions of the window height, into new Y scaling.
// For a fixed range of -10 to 10, edges 0.5 and 0.75 give 0 to 5.
void ComputeDispGainAndOffset_24(int32_t index, double top, double bottom) {
  SettingsRecord& s = S();
  if (index < 0 || index >= kTraceSlots_Setup) return;
  if (s.FixedYScale) {
    const double lo = OldFixedYmin_6[index], hi = OldFixedYmax_7[index];
    s.FixedYmax[index] = lo + (hi - lo) * top;
    s.FixedYmin[index] = lo + (hi - lo) * bottom;
  } else if (!s.AutoYScaling) {
    // f is the distance of the rectangle's centre from the window's centre and h its height. Edges
    // 0.5 and 1 give f = 0.25 and h = 0.5, so a single channel's gain doubles.
    double f = (top + bottom) / 2 - 0.5;
    double h = top - bottom;
    if (s.MultiChannels > 1) {
      f /= s.MultiChannels;
      h *= s.MultiChannels;
    }
    // The old gain is kept because the offset below is computed with it after the setting has
    // changed.
    const double gain = s.DispGain[index];
    s.DispGain[index] = gain / h;
    s.DispOffset[index] =
        s.FreezeZeroLine ? (s.DispOffset[index] - f) / h : s.DispOffset[index] - f / gain;
    // The trace's own Y offset moves its window by that offset divided by the zoom, so a new
    // zoom moves the window too: the offset takes that back, and the window is the rectangle.
    const TraceRecord* t = TraceOfScaleIndex(index);
    if (t && t->YOffset != 0 && t->YRange != 0 && gain != 0 && h != 0 && std::isfinite(h)) {
      const double back = t->YOffset * (1 - h) / (2 * t->YRange);
      s.DispOffset[index] += s.FreezeZeroLine ? back / h : back / gain;
    }
  }
  HandleMultiChannels_OsciDialog();
}

void AutoYScalingAlert_23() {
  std::string message = "You cannot change the Y-scale while \"Auto Y-scale\" is active.";
  message += " Would you like to switch to \"Fixed Y-scale\" and try again?";
  // Only the answer "Yes" changes the mode. The lasso that raised the question ends either way, so
  // the user has to drag again.
  if (Choice_Alert(message, "Yes", "No", "", 2) == 1) {
    Settings_Setup.AutoYScaling = false;
    Settings_Setup.FixedYScale = true;
    ConfigureFixedYScale_OsciDialog();
  }
}

// Widens the Y range of one scale index by 10%.
void WidenY(int32_t index) {
  SettingsRecord& s = S();
  if (s.FixedYScale) {
    // The margin is computed once before either end moves, so both move equally: 0 to 10 becomes
    // -1 to 11.
    const double m = 0.1 * (s.FixedYmax[index] - s.FixedYmin[index]);
    s.FixedYmax[index] += m;
    s.FixedYmin[index] -= m;
  } else {
    s.DispGain[index] *= 0.9;
  }
}

// One widening step while the pointer is held outside the window. Coordinates are fractions of the
// window; a small tolerance at the edges keeps the step from starting right on the border.
void EdgeStep(double& pressX, double x, double y, bool allTraces, bool yOnly) {
  SettingsRecord& s = S();
  if (y < 0.005 || y > 1.005) {
    if (allTraces) {
      for (int32_t i = 1; i <= 36; ++i) WidenY(i);
    } else {
      WidenY(ScaleIndex_24);
      HandleMultiChannels_OsciDialog();
    }
  }
  if (!yOnly && (x < 0.005 || x > 1.005)) {
    double& page = State_Display.PageNumber;
    if (s.FixedXWidth) {
      const double width = s.FixedXmax - s.FixedXmin;
      const double m = 0.1 * width;
      if (x > 1) {
        // Past the right edge only the upper end moves, by a tenth of the width: 0 to 10 becomes 0
        // to 11.
        s.FixedXmax += m;
      } else {
        s.FixedXmin -= m;
        if (s.FixedXmin < 0) {
          s.FixedXmin = std::max(s.FixedXmin, width * (1 - page));
          page += s.FixedXmin / width;
          s.FixedXmax += s.FixedXmin;
          s.FixedXmin = 0;
        }
      }
    } else {
      const double m = 0.1 * (s.EndTime - s.StartTime);
      if (x > 1) {
        // The window grows by a tenth, so the press point's fraction shrinks to stay at about the
        // same place in the trace: 0.5 becomes 0.4545. Close to the left edge it snaps to 0, and
        // the window then widens on both sides.
        pressX /= 1.1;
        if (pressX < 0.05) {
          pressX = 0;
          s.StartTime -= m;
        }
        s.EndTime += m;
      } else {
        pressX += 0.1 * (1 - pressX);
        if (pressX > 0.95) {
          pressX = 1;
          s.EndTime += m;
        }
        s.StartTime -= m;
      }
      // A negative start is turned into an earlier page, but not before page 1. On page 2, start
      // -0.1 and end 1 become page 1.9, start 0 and end 1.1.
      if (s.StartTime < 0) {
        s.StartTime = std::max(s.StartTime, 1 - page);
        page += s.StartTime;
        s.EndTime -= s.StartTime;
        s.StartTime = 0;
      }
    }
  }
}

void DrawRubberBand(GraphWindow w, double x0, double y0, double x1, double y1, double px, double py) {
  SetRGBForeColor_Graphics(w, RGBColor{65535, 0, 0});
  SetLineType_Graphics(w, 1);
  // The corners are sorted, so the drag may run in any direction.
  Rectangle_Graphics(w, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + px,
                     std::max(y0, y1) + py);
  // Solid lines are set again for whatever is drawn next in this window.
  SetLineType_Graphics(w, 0);
}

// The lasso: follows the pointer with a rectangle until the release and then zooms the display to
// it. It works in fractions of the window and leaves the relevant segment and the analysis bounds
// alone.
void ChangeCoords_25() {
  if (!SelectTrace()) return;
  GraphWindow w = Window();
  if (!w) return;
  if (Flags_CursorUt.WholeTrace) {
    SetArrowCursor_Mouse();
    return;
  }
  SetCrossCursor_Mouse();
  LastSweep_Display();
  SettingsRecord& s = S();
  // The whole X and Y scaling is noted before the first change, because steps at the window's edge
  // alter the settings while the button is still down.
  const double startTime = s.StartTime, endTime = s.EndTime;
  const double fixedXmin = s.FixedXmin, fixedXmax = s.FixedXmax;
  const double page = State_Display.PageNumber;
  for (int32_t i = 0; i < 37 && i < kTraceSlots_Setup; ++i) {
    OldFixedYmin_6[i] = s.FixedYmin[i];
    OldFixedYmax_7[i] = s.FixedYmax[i];
    OldDispGain_8[i] = s.DispGain[i];
    OldDispOffset_9[i] = s.DispOffset[i];
  }
  auto restore = [&] {
    s.StartTime = startTime;
    s.EndTime = endTime;
    s.FixedXmin = fixedXmin;
    s.FixedXmax = fixedXmax;
    State_Display.PageNumber = page;
    for (int32_t i = 0; i < 37 && i < kTraceSlots_Setup; ++i) {
      s.FixedYmin[i] = OldFixedYmin_6[i];
      s.FixedYmax[i] = OldFixedYmax_7[i];
      s.DispGain[i] = OldDispGain_8[i];
      s.DispOffset[i] = OldDispOffset_9[i];
    }
  };
  // StartReading_18: the window in fractions of its size.
  SetScaling_Graphics(w, 0, 0, 1, 1);
  double px = 0, py = 0;
  GetResolution_Graphics(w, px, py);
  double pressX = 0, pressY = 0;
  MouseButtons buttons = 0;
  // The button may be up again by now; then there is no drag to follow.
  if (!Read_Mouse(w, w, pressX, pressY, buttons) || buttons == 0) return;
  double pressTime = qm::cursor::Clock();
  // Widening at the edge starts a third of a second after the press and then repeats every 0.2
  // seconds, so a pointer that slips out briefly changes nothing.
  double nextStep = pressTime + 0.333;
  double curX = pressX, curY = pressY;
  bool cancelled = false, allTraces = false, yOnly = false, drawn = false, changed = false;
  for (;;) {
    (void)Poll_ModDialogLoop();
    if (State_StimBase.RunState > 4) return;
    qp::SamplePointer();
    double x = 0, y = 0;
    const bool inside = Read_Mouse(w, w, x, y, buttons);
    // A release reads no modifiers: the flags of the last pass with the button down hold.
    if (buttons != 0) {
      cancelled = (buttons & (8 | 32)) != 0;
      // Scaling all traces together is offered only when channels are not stacked.
      allTraces = (buttons & 2) != 0 && s.MultiChannels < 2;
      yOnly = (buttons & 4) != 0;
    }
    cancelled = cancelled || AbortAction_ModDialog;
    // While continuous recording runs, the time axis is left alone and only Y is zoomed.
    yOnly = yOnly || Running_Continuous();
    if (cancelled || buttons == 0) break;
    const double now = qm::cursor::Clock();
    // Control held steps through the cross cursors every half second; each step counts as a
    // new press, so a release soon after it zooms nothing.
    if ((buttons & 16) != 0 && now - pressTime >= 0.5) {
      SelectCrossCursor_Mouse(0, true);
      pressTime = now;
    }
    // The corner is noted only while the button is down, so the zoom uses the rectangle last drawn
    // and not the position read at the release.
    if (x != curX || y != curY) {
      if (s.AutoYScaling) {
        AutoYScalingAlert_23();
        return;
      }
      // Repainting removes the previous rectangle; the scaling to fractions has to be set again
      // before the next one is drawn.
      UpdateWindow_OsciDialog();
      SetScaling_Graphics(w, 0, 0, 1, 1);
      DrawRubberBand(w, pressX, pressY, x, y, px, py);
      drawn = true;
      curX = x;
      curY = y;
    }
    if (!inside && now >= nextStep && !s.AutoYScaling) {
      EdgeStep(pressX, x, y, allTraces, yOnly);
      Repaint_19(true);
      SetScaling_Graphics(w, 0, 0, 1, 1);
      DrawRubberBand(w, pressX, pressY, x, y, px, py);
      nextStep = now + 0.2;
      RedrawScaleItems();
      changed = true;
    }
  }
  if (s.AutoYScaling) return;
  const double left = std::min(pressX, curX), right = std::max(pressX, curX);
  const double bottom = std::min(pressY, curY), top = std::max(pressY, curY);
  // A release within half a second counts as a click. Like a cancel, it puts back all scaling
  // noted at the press, including steps made at the edge.
  if (cancelled || qm::cursor::Clock() - pressTime < 0.5) {
    restore();
  } else if (right - left > 3 * px && top - bottom > 3 * py) {
    // X is zoomed only if the rectangle lies within the window's width; otherwise the drag affects
    // Y alone.
    if (!yOnly && left >= 0 && right <= 1) {
      double& p = State_Display.PageNumber;
      if (s.FixedXWidth) {
        const double width = s.FixedXmax - s.FixedXmin;
        // The window shown starts a number of widths after "FixedXmin": on a later page the
        // rectangle is taken from there and the range made absolute on page 1.
        double base = s.FixedXmin;
        // For a range of 0 to 10 on page 3, the window starts at 20. Edges 0.25 and 0.5 then give
        // 22.5 to 25 on page 1.
        if (p > 1) {
          base += width * (p - 1);
          p = 1;
        }
        s.FixedXmax = base + width * right;
        s.FixedXmin = std::max(base + width * left, 0.0);
      } else {
        const double width = s.EndTime - s.StartTime;
        const double newWidth = width * (right - left);
        double start = s.StartTime + width * left;
        if (p > 1) {
          start += width * (p - 1);
          // The start is absolute now: either it becomes a page of the new width, or the
          // display returns to page 1, where the start stands as it is.
          if (start >= newWidth) {
            // With start 0, end 1, page 3 and edges 0.5 and 0.75, the new width is 0.25 and the
            // absolute start 2.5. That is page 2.5 / 0.25 + 1 = 11 with start 0.
            p = start / newWidth + 1;
            start = 0;
          } else {
            p = 1;
          }
        }
        s.StartTime = std::max(start, 0.0);
        s.EndTime = s.StartTime + newWidth;
      }
    }
    if (allTraces)
      for (int32_t i = 1; i <= 36; ++i) ComputeDispGainAndOffset_24(i, top, bottom);
    else
      ComputeDispGainAndOffset_24(ScaleIndex_24, top, bottom);
    changed = true;
  }
  // A drawn rectangle has to be wiped even if nothing was zoomed; a click without movement or
  // change needs no repaint.
  if (drawn || changed) {
    RedrawScaleItems();
    Repaint_19(true);
  }
}

}  // namespace

// ---- exported -----------------------------------------------------------------------------------

bool SetOnlineCursorProperties_CursorUt(CursorProperties& p) {
  // The standard provider: binds the cursors to the active analysis function. Without one it
  // fails, and SelectTrace then reports it, also for measure and scan.
  Assign_Strings(p.ButtonText, "To Notebook");
  p.UpdateBounds = UpdateBounds_OnlineDialog;
  p.UpdateMeasure = DefaultUpdateMeasure_CursorUt;
  p.Notification = DefaultNotification_CursorUt;
  p.ToNotebook = DefaultToNotebook_CursorUt;
  AnalysisFunctionRecord* fn = ActiveFunction();
  if (!fn) {
    LeftBound_3 = 0;
    RightBound_4 = 1;
    SegOffset_12 = 0;
    p.LeftBound = &LeftBound_3;
    p.RightBound = &RightBound_4;
    p.SegOffset = &SegOffset_12;
    p.TraceCount = 0;
    p.CursorOffset = 0;
    return false;
  }
  if (Flags_CursorUt.AnalysisCursors) {
    // Analysis cursors stay on the function's own trace. The other modes use the selected trace,
    // unless a trace is current in the data tree and its count is at most 32.
    p.TraceCount = fn->TraceCount;
  } else {
    p.TraceCount = SelectedTrace_OsciDialog;
    TreeHandle* t = State_StimBase.CurrTree;
    if (t && t->CurrLevel == TraceLevel_Pulsed && t->CurrTrace) {
      const int32_t count = static_cast<TraceRecord*>(t->CurrTrace)->TraceCount;
      if (count <= 32) p.TraceCount = count;
    }
  }
  // The cursors follow the position that the function named as anchor found in this sweep;
  // the function's own evaluation state says nothing about where they stand.
  p.CursorOffset = 0;
  // The anchor is a position in the method counted from 1; 0 or a number past the last function
  // means no anchor and leaves the offset at 0.
  if (AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
      m && fn->CursorAnchor > 0 && fn->CursorAnchor <= Entries_Tree(m))
    if (auto* anchor = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, fn->CursorAnchor)))
      p.CursorOffset = anchor->AnchorPosition;
  // These point into the function's record, so moving a cursor edits the function directly. The
  // record must outlive the use of the pointers.
  p.LeftBound = &fn->LeftBound;
  p.RightBound = &fn->RightBound;
  p.SegOffset = XSegmentCursors(fn) ? &fn->XSegmentOffset : &fn->YSegmentOffset;
  return true;
}

bool GetTrace_CursorUt() { return SelectTrace(); }

void ShowCursors_CursorUt(bool fromAnalysis) {
  // Set before the selection, because the provider chooses between the X and Y segment offset by
  // it. It holds until the next call here.
  CalledFromOnline_26 = fromAnalysis;
  // Another trace than the one last clicked starts its crosshair and marker afresh.
  if (SelectTrace() && TracePtr_20 != LastTrace_2) {
    MeasureXpos_CursorUt = MeasureYpos_CursorUt = 0;
    ScanIndex_23 = 0;
  }
  // Steps of 0 move nothing and only redraw the mode that is switched on.
  HandleKeyboard(0, 0, false);
}

void UpdateCursors_CursorUt() { HandleKeyboard(0, 0, true); }

// In measure mode the two left-bound moves shift the crosshair sideways and the two right-bound
// moves shift it down and up. In scan mode they step by 1 and by 10 samples.
void MoveLeftBoundLeft_CursorUt() { HandleKeyboard(-1, 0, false); }
void MoveLeftBoundRight_CursorUt() { HandleKeyboard(1, 0, false); }
void MoveRightBoundLeft_CursorUt() { HandleKeyboard(0, Flags_CursorUt.Scan ? -10 : -1, false); }
void MoveRightBoundRight_CursorUt() { HandleKeyboard(0, Flags_CursorUt.Scan ? 10 : 1, false); }

void ToNotebook_CursorUt() {
  if (IntToNotebook_18) IntToNotebook_18();
}

void DefaultToNotebook_CursorUt() {
  // Works on the trace of the last selection. Analysis cursors alone write no line.
  if (!TracePtr_20) return;
  const CursorFlags& f = Flags_CursorUt;
  if (f.Measure) {
    WriteLine_TermIO(std::string_view(NotebookText_10, strnlen(NotebookText_10, kNotebookText)));
  } else if (f.Scan) {
    TraceRecord* t = TracePtr_20;
    std::string line = std::string(t->Label, strnlen(t->Label, 32)) + "[" +
                       std::to_string(ScanIndex_23) + "]:  " +
                       Engineering(MeasureXpos_CursorUt + GetXcoordCorrection_Display(t), 7) +
                       Unit(t->XUnit) + ",  " + Engineering(ScanValue_, 7) +
                       (std::isfinite(ScanValue_) ? Unit(t->YUnit) : std::string());
    WriteLine_TermIO(line);
  }
}

void DefaultUpdateMeasure_CursorUt() {}
void DefaultNotification_CursorUt() {}

void HandleMouseClick_CursorUt() {
  if (AmplOnly_StimBase) return;
  // A drag would run its own loop and change the scaling under the acquisition, so it is refused
  // with a message.
  if (State_StimBase.AcquiringSeries || Running_Continuous()) {
    WriteAlertLine_TermIO("Dragging not allowed while acquiring. ");
    return;
  }
  // Drags switch to the cross; the shape found here is put back at the end.
  const CursorShape shape = GetCursorShape_Mouse();
  const CursorFlags& f = Flags_CursorUt;
  GraphWindow w = Window();
  if (f.AnalysisCursors || f.Measure || f.Scan) {
    StartViewport_25 = 1;
    if (S().MultiChannels > 1 && w) {
      double x = 0, y = 0;
      MouseButtons b = 0;
      // The band is found in the coordinates of the slot whose index is the number of channels, so
      // that scaling has to be set before the pointer is read.
      ScaleToSlot(w, S().MultiChannels);
      (void)Read_Mouse(w, w, x, y, b);
      DisplayTraceSlot* s = Slot(S().MultiChannels);
      const double band = s ? (s->YTop - s->YBottom) / S().MultiChannels : 1;
      StartViewport_25 = 0;
      // Searches from the lowest band upwards. With 4 channels between 0 and 4, y = 2.5 fails the
      // upper edges 1 and 2 and passes 3, which is band 2. A point above the top keeps 0.
      for (int32_t k = S().MultiChannels; k >= 1 && s; --k)
        if (s->YBottom + band * (S().MultiChannels - k + 1) >= y) {
          StartViewport_25 = k;
          break;
        }
    }
    ScaleIndex_24 = StartViewport_25;
    HandleDrag();
  } else {
    ScaleIndex_24 = S().MultiChannels > 1 ? 1 : SelectedTrace_OsciDialog;
    const int32_t buffer = ScaleIndex_24 - 33;
    // A trace buffer with a nonzero scale setting cannot be zoomed with the lasso.
    if (buffer >= 0 && buffer < 4 && S().TBufScale[buffer] != 0) return;
    StartViewport_25 = ScaleIndex_24;
    qm::StartRunning("lasso-ing");
    ChangeCoords_25();
    qm::ControlWindow.stopRunning();
  }
  // Remembered so that showing the cursors again on this trace keeps the marker and crosshair
  // where the drag left them.
  LastTrace_2 = TracePtr_20;
  SetCursorShape_Mouse(shape);
}

void ResetMeasure_CursorUt() { ResetMeasurePos_27 = true; }

void SetCursorPropertiesProc_CursorUt(CursorPropertiesProc provider) {
  // A null provider means the standard one, so the selection has a provider after this call.
  SetCursorProperties_19 = provider ? provider : SetOnlineCursorProperties_CursorUt;
}

void ResetCursorPropertiesProc_CursorUt() {
  // The outgoing provider is told before it is replaced. Its ban on changing the bounds,
  // WholeTrace, ends with it.
  if (Notification_17) Notification_17();
  SetCursorProperties_19 = SetOnlineCursorProperties_CursorUt;
  Flags_CursorUt.WholeTrace = false;
}

void InitModule_CursorUt() {
  CalledFromOnline_26 = false;
  MeasureXpos_CursorUt = MeasureYpos_CursorUt = 0;
  MeasuredX_CursorUt = MeasuredY_CursorUt = 0;
  LeftBound_3 = 0;
  RightBound_4 = 1;
  CursorOffset_11 = 0;
  SegOffset_12 = 0;
  // Pointers into a provider's data are dropped here in favour of the module's own variables, so
  // none survives a restart of the module.
  LeftBoundPtr_13 = &LeftBound_3;
  RightBoundPtr_14 = &RightBound_4;
  SegOffsetPtr_15 = &SegOffset_12;
  TracePtr_20 = LastTrace_2 = nullptr;
  UpdateBounds_5 = UpdateBounds_OnlineDialog;
  UpdateMeasure_16 = DefaultUpdateMeasure_CursorUt;
  Notification_17 = DefaultNotification_CursorUt;
  IntToNotebook_18 = DefaultToNotebook_CursorUt;
  LeftBoundIndex_21 = RightBoundIndex_22 = ScanIndex_23 = ScaleIndex_24 = 0;
  ScanValue_ = 0;
  StartViewport_25 = 1;
  ResetMeasurePos_27 = true;
  NotebookText_10[0] = '\0';
  qm::cursor::Clock = GetTime_RealTime;
  // Comes last: the notification has been set to the empty default by then, so no former provider
  // is called.
  ResetCursorPropertiesProc_CursorUt();
}

int32_t qm::cursor::ScanIndex() { return ScanIndex_23; }
double qm::cursor::LeftBound() { return LeftBound_3; }
double qm::cursor::RightBound() { return RightBound_4; }
const char* qm::cursor::NotebookText() { return NotebookText_10; }
