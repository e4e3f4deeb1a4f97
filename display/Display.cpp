// Trace identity, pages, loading into the display slots, erasing and the drawing order of
// traces and sweeps. The grid set-up, scaling and the drawing of samples are in DisplayGrid.cpp,
// the labels, grids and event markers in DisplayLabels.cpp.
#include "Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Buffer.h"
#include "ControlLink.h"
#include "DataFile.h"
#include "DisplayLocal.h"
#include "DrawPort.h"
#include "FastGraph.h"
#include "GraphPoly.h"
#include "LongMath.h"
#include "MemoryUsage.h"
#include "ModDialog.h"
#include "OnlineRun.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRun.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "VectorReal.h"

// Brings a trace's samples into the display slot numbered by its TraceCount, lays the grids for it
// and draws it, then keeps in State_Display what was drawn last. A sweep goes through
// LoadTracesAndDrawGrids_Display first, so that the grids of its traces are in place before
// DrawTrace_Display puts a line on them; Update_FastGraph and MarkForUpdate_Display then pass the
// picture on. TakeConditions compares the new series and sweep with the last ones, so it has to
// run before the drawing overwrites that record. A slot counts as holding a trace while its Trace
// and DataOffset match the trace and its FirstLoadedPoint; FlushTrace_Display breaks that match to
// force a new load.
DisplayEngineState State_Display;

namespace qm::display {

TraceRecord* Child(void* sweep, int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); }

// Null for a number outside the slot array, which AllocateTempBuffer_Display reports as an error
// and FlushTrace_Display ignores.
DisplayTraceSlot* SlotOf(int32_t n) {
  if (n < 0 || n >= DisplaySlots_StimBase) return nullptr;
  return &State_StimBase.DisplayTraces[n];
}

bool TestVavarRuns() { return State_Display.TestVavarMode != 0; }

// Must be taken before DrawTrace_Display records the new series and sweep, or both would look like
// the old ones. While no drawn trace is valid, series and sweep count as new even if their
// pointers equal the last ones.
Conditions TakeConditions(void* series, void* sweep) {
  const SettingsRecord& s = Settings_Setup;
  Conditions c;
  c.hasLast = State_Display.LastTraceValid;
  c.dimAllowed = c.hasLast && (s.Graph3D & Graph3DColor_Display) == 0;
  c.newSeries = series != State_Display.LastSeries || !c.hasLast;
  c.newSweep = sweep != State_Display.LastSweep || !c.hasLast;
  c.overlay = TestVavarRuns() ? s.TestOverlay : (s.OverlayAll || s.OverlaySweeps || s.OverlayTraces);
  return c;
}

// Items are numbered from 1 to ItemCount. Null while the window is closed, so that callers can
// skip their work without asking about the dialog themselves.
DialogItem* OsciItem(int32_t n) {
  const DialogRecord& d = Dialog_OsciDialog;
  if (!d.Open || !d.Items || n < 1 || n > d.ItemCount) return nullptr;
  return d.Items[n];
}

bool UsesOffscreen() {
  const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog);
  // While the drawing is redirected (a copy to the clipboard or a picture file) it goes to the
  // on-screen window, whose output is the recording.
  return item && item->Kind == kOffscreenItem && item->KindPart.OffscreenWindow != nullptr &&
         GetOutputDevice_Graphics(item->KindPart.OffscreenWindow) == 0;
}

}  // namespace qm::display

using namespace qm::display;

namespace {

// Bit value 2 of DataKind marks a leak trace whatever the other bits say: 3 is a leak trace, 1 is
// not.
bool IsLeak(const TraceRecord* t) { return (t->DataKind & 2u) != 0; }

// The trace keeps its samples in a heap of its own: they are drawn from there.
bool OwnsSamples(const TraceRecord* t) {
  // All three are needed: a trace that borrows a slot's memory also has a DataBuffer and
  // BufferBytes, but no DataHeap, and its samples vanish when the slot serves another trace.
  return t->DataHeap && t->DataBuffer && t->BufferBytes > 0;
}

// Applies the X window in force from 0 when a new series starts on a later page, so that the
// series is shown from its beginning and the grid set-up erases the display.
void CheckCurentPage_78(void* series, Conditions& c) {
  // PageNumber is a real number; the small margin lets a page 1 that carries a rounding error
  // still count as the first page.
  if (series == State_Display.LastSeries || State_Display.PageNumber <= 1.0000001) return;
  // Moves the X window to start at 0 with its width kept: StartTime 0.5 and EndTime 1.5 on page 3
  // become 0 and 1. That call only raises pages below 1, so the page is set to 1 separately, and
  // the dialog fields are refreshed last to show the final values.
  AbsolutePageNumber_Display();
  State_Display.PageNumber = 1;
  c.hasLast = false;
  c.newSweep = true;
  c.newSeries = true;
  UpdatePageNumber_Display();
}

// Draws the visible traces of a sweep from the last to the first, so the first ends on top.
void DrawVisibleTraces(void* group, void* series, void* sweep, GraphWindow window, bool dimmed) {
  for (int32_t i = Entries_Tree(sweep); i >= 1; --i) {
    TraceRecord* t = Child(sweep, i);
    // Drawn without an immediate update: the callers run Update_FastGraph once after the whole
    // sweep instead of once for each trace.
    if (IsVisible_Display(t)) DrawTrace_Display(group, series, sweep, t, window, false, dimmed);
  }
}

}  // namespace

// ---- trace identity ---------------------------------------------------------------------------

namespace {
// Looks a trace up by TraceNumber (byID) or by TraceCount. Numbers above 32 name trace buffers and
// do not touch the sweep. The result is null whenever false is returned.
bool FindTrace(void* sweep, int32_t number, bool byID, TraceRecord*& trace) {
  trace = nullptr;
  if (number > 32) {
    trace = Trace_TraceBuffer(Target_TraceBuffer(number));
    return trace != nullptr;
  }
  auto key = [byID](const TraceRecord* t) { return byID ? t->TraceNumber : t->TraceCount; };
  const int32_t n = Entries_Tree(sweep);
  // The child at the position equal to the number is tried first, which saves the search when
  // traces are stored in order. With duplicates that child wins; otherwise the first match in tree
  // order does.
  if (number >= 1 && number <= n) {
    TraceRecord* t = Child(sweep, number);
    if (t && key(t) == number) trace = t;
  }
  for (int32_t i = 1; i <= n && !trace; ++i) {
    TraceRecord* t = Child(sweep, i);
    if (t && key(t) == number) trace = t;
  }
  return trace != nullptr;
}
}  // namespace

bool TraceCountToTrace_Display(void* sweep, int32_t count, TraceRecord*& trace) {
  return FindTrace(sweep, count, false, trace);
}

bool TraceIDToTrace_Display(void* sweep, int32_t id, TraceRecord*& trace) {
  return FindTrace(sweep, id, true, trace);
}

// Steps through the sweep in rising TraceCount, whatever the order in the tree; start with count 0
// and pass the same variable back in. Gaps are skipped: with counts 1 and 4, a call with 1 tries 2
// and 3 and returns 4. Of two traces sharing a count only the first in the tree is returned. A
// count above 32 in the sweep ends the walk at once.
bool NextTraceByTraceCount_Display(void* sweep, int32_t& count, TraceRecord*& trace) {
  trace = nullptr;
  int32_t highest = 0;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    highest = std::max(highest, Child(sweep, i)->TraceCount);
  if (highest > 32) return false;
  while (count < highest) {
    ++count;
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
      TraceRecord* t = Child(sweep, i);
      if (t->TraceCount == count) {
        trace = t;
        return true;
      }
    }
  }
  return false;
}

// Only a main trace with positive LeakNumber and LeakTraces has a leak trace to find; other traces
// return false without an alert. A leak found with a LeakNumber other than 0 is still handed out,
// but with a warning that it is a single one.
bool GetLeakTrace_Display(void* sweep, TraceRecord* main, TraceRecord*& leak) {
  leak = nullptr;
  if (!main || main->LeakNumber <= 0 || main->LeakTraces <= 0 || IsLeak(main)) return false;
  leak = qm::AveragedLeakOf(sweep, main);
  if (leak) {
    if (leak->LeakNumber != 0)
      WriteAlertLine_TermIO("Warning - using single leak instead of averaged leak.");
    return true;
  }
  WriteAlertLine_TermIO("LoadTrace - leak trace not found.");
  return false;
}

// In a leak trace LeakTraces is matched against the TraceNumber of its main trace. The leak itself
// is passed over, so it cannot be returned as its own main trace.
bool GetLeakToMainTrace_Display(TraceRecord* leak, TraceRecord*& main) {
  main = nullptr;
  if (!leak || !IsLeak(leak) || leak->LeakTraces < 0 || leak->LeakTraces > 32) return false;
  void* sweep = GetParent_Tree(leak);
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    if (t != leak && t->TraceNumber == leak->LeakTraces) {
      main = t;
      return true;
    }
  }
  return false;
}

// A leak trace uses the settings entry of its main trace, so both follow the same index: a leak
// with TraceCount 2 whose main trace has TraceCount 1 gives 1. If the main trace is not found, the
// leak's own count is used.
int32_t GetScaleIndex_Display(TraceRecord* trace) {
  if (!trace) return 0;
  TraceRecord* main = nullptr;
  if (IsLeak(trace) && GetLeakToMainTrace_Display(trace, main)) return main->TraceCount;
  return trace->TraceCount;
}

// A trace with Ordinary 0 belongs to an X-Y pair. XTrace tells its side: 0 is the X trace, a
// positive value makes it a Y trace and is the TraceNumber of its X trace.
bool IsParametricTrace_Display(TraceRecord* trace) { return trace && trace->Ordinary == 0; }
bool IsParametricXTrace_Display(TraceRecord* trace) {
  return IsParametricTrace_Display(trace) && trace->XTrace == 0;
}
bool IsParametricYTrace_Display(TraceRecord* trace) {
  return IsParametricTrace_Display(trace) && trace->XTrace > 0;
}

TraceRecord* GetParametricXTrace_Display(void* sweep, TraceRecord* yTrace) {
  TraceRecord* x = nullptr;
  if (!yTrace || yTrace->XTrace <= 0) return nullptr;
  return TraceIDToTrace_Display(sweep, yTrace->XTrace, x) ? x : nullptr;
}

// The link is stored in the Y trace only, so this direction needs a search. If several Y traces
// share the X trace, the first in the tree is returned.
TraceRecord* GetParametricYTrace_Display(void* sweep, TraceRecord* xTrace) {
  if (!xTrace) return nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    if (t->XTrace == xTrace->TraceNumber) return t;
  }
  return nullptr;
}

// Tests whether marks, settings and selection allow the trace to be shown. It stays true for the X
// trace of a parametric pair, which IsVisible_Display then leaves out because it has no line of
// its own.
bool CanBeVisible_Display(TraceRecord* trace) {
  if (!trace) return false;
  const SettingsRecord& s = Settings_Setup;
  if (State_Display.ShowMarkedOnly && !GetMark_Tree(trace)) return false;
  if (trace->Hidden) return false;
  if (IsLeak(trace) && !s.ShowLeak) return false;
  const int32_t index = GetScaleIndex_Display(trace);
  if (index < 0 || index >= kTraceSlots_Setup) return false;
  // The index is that of the main trace for a leak, so switching the main trace off hides its leak
  // as well. A visible trace buffer at this index is enough even when the show flag is off.
  if (!(s.DrawKind[index] & DrawShow_Display) && !Visible_TraceBuffer(index)) return false;
  if (s.Graph3D & Graph3DColor_Display) return index == SelectedIndex_OsciDialog();
  return true;
}

bool IsVisible_Display(TraceRecord* trace) {
  return CanBeVisible_Display(trace) && !IsParametricXTrace_Display(trace);
}

// ---- pages ------------------------------------------------------------------------------------

void PageBounds_Display(void* series, double& xStart, double& xEnd) {
  // Without a fixed X width, the window is a fraction of the series' PageWidth; with neither a
  // fixed width nor a series it falls back to 0 to 1 for the first page.
  const SettingsRecord& s = Settings_Setup;
  double start = 0, width = 1;
  if (s.FixedXWidth) {
    start = s.FixedXmin;
    width = s.FixedXmax - s.FixedXmin;
  } else if (series) {
    const double page = static_cast<SeriesRecord*>(series)->PageWidth;
    start = page * s.StartTime;
    width = page * (s.EndTime - s.StartTime);
  }
  // Each page moves the window on by its own width. With PageWidth 2, StartTime 0.25 and EndTime
  // 0.75 the first page is 0.5 to 1.5 and page 2 is 1.5 to 2.5. Fractions of a page work too, and
  // a page below 1 counts as 1.
  start += width * (std::max(State_Display.PageNumber, 1.0) - 1);
  double end = start + width;
  if (!s.FixedXWidth) {
    // Only the start is moved up to 0, not the end, so the window gets narrower: -0.5 to 0.5
    // becomes 0 to 0.5.
    if (start < 0) start = 0;
    if (end <= start) end = 0;
  }
  xStart = start;
  xEnd = end;
}

namespace qm::display {

// A fixed X width overrides a trace's own axis. The interval and point count must be positive, or
// the window taken from them would have no width.
bool ShownOnOwnAxis(const TraceRecord* trace) {
  return trace && trace->OwnXAxis && !Settings_Setup.FixedXWidth && trace->XInterval > 0 &&
         trace->DataPoints > 0;
}

// The window that loading and GetDataRange_Display both use. For a trace on its own axis with
// TimeOffset 10, XInterval 0.5 and 40 points it is 10 to 30, independent of the page.
void TraceXWindow(void* series, const TraceRecord* trace, double& xMin, double& xMax) {
  if (ShownOnOwnAxis(trace)) {
    xMin = trace->TimeOffset;
    xMax = trace->TimeOffset + trace->XInterval * trace->DataPoints;
    return;
  }
  PageBounds_Display(series, xMin, xMax);
}

}  // namespace qm::display

int32_t GetDataRange_Display(TraceRecord* trace, int32_t& first, int32_t& count) {
  first = 0;
  count = 0;
  // Written as a negation so that an interval that is not a number is turned away together with
  // zero and negative ones, before the divisions below.
  if (!trace || !(trace->XInterval > 0)) return 0;
  double start = 0, end = 0;
  qm::display::TraceXWindow(State_Display.LastSeries, trace, start, end);
  const double xi = trace->XInterval;
  using qm::SampleRounding;
  // The range is relative to the first loaded sample, not to the start of the trace, and is cut to
  // what is loaded. With interval 0.5, window 10 to 20, FirstLoadedPoint 15 and LoadedPoints 20,
  // first is 20 - 15 = 5, last is the smaller of 40 - 15 = 25 and 20, and count is 15.
  first = std::max<int32_t>(
      qm::SampleIndex(start / xi, SampleRounding::Down) - trace->FirstLoadedPoint, 0);
  const int32_t last = std::min<int32_t>(
      qm::SampleIndex(end / xi, SampleRounding::Down) - trace->FirstLoadedPoint,
      trace->LoadedPoints);
  count = std::max(last - first, 0);
  return count;
}

double GetLastPage_Display(void* series, void* sweep) {
  if (!series) return 0;
  const SettingsRecord& s = Settings_Setup;
  const double width = s.FixedXWidth
                           ? s.FixedXmax - s.FixedXmin
                           : (s.EndTime - s.StartTime) * static_cast<SeriesRecord*>(series)->PageWidth;
  double longest = 0;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    // A trace on its own X axis is shown whole on every page: it has no pages of its own.
    if (IsVisible_Display(t) && !qm::display::ShownOnOwnAxis(t))
      longest = std::max(longest, t->DataPoints * t->XInterval);
  }
  return width > 0 ? longest / width : 0;
}

// Shifts the X window to start at 0 and keeps its width, so FixedXmin 2 and FixedXmax 5 become 0
// and 3. The width is worked out before the bounds are overwritten. The page changes only if it is
// below 1.
void AbsolutePageNumber_Display() {
  SettingsRecord& s = Settings_Setup;
  if (s.FixedXWidth) {
    const double width = s.FixedXmax - s.FixedXmin;
    s.FixedXmin = 0;
    s.FixedXmax = width;
  } else {
    const double width = s.EndTime - s.StartTime;
    s.StartTime = 0;
    s.EndTime = width;
  }
  if (State_Display.PageNumber < 1) State_Display.PageNumber = 1;
}

// ---- loading ----------------------------------------------------------------------------------

bool AllocateTempBuffer_Display(int32_t slot, int32_t& bytes) {
  bytes = 0;
  DisplayTraceSlot* s = SlotOf(slot);
  if (!s) {
    WriteAlertLine_TermIO("Display - too may traces to display.");
    return false;
  }
  // Eight bytes are reserved for each point, twice the size of the floats stored. The product is
  // formed in 64 bits because it can exceed what SampleBytes holds: 300,000,000 points would need
  // 2,400,000,000 bytes, which is over INT32_MAX and ends in the alert below.
  const int64_t want = 8 * int64_t(State_StimBase.MaxSamplePoints);
  // A block that is large enough is kept, so traces whose DataBuffer points into it keep a valid
  // address.
  if (s->Samples && s->SampleBytes >= want) {
    bytes = s->SampleBytes;
    return true;
  }
  // The heap shared by the slots is created on first use, and only when the wanted size is usable.
  if (want > 0 && want <= INT32_MAX && !State_StimBase.DisplayHeap)
    State_StimBase.DisplayHeap = Create_Buffer("DisplayHeap", 2);
  void* block = nullptr;
  if (want > 0 && want <= INT32_MAX && State_StimBase.DisplayHeap)
    Allocate_Buffer(State_StimBase.DisplayHeap, want, block);
  if (!block) {
    ErrorAlert_MemoryUsage("Display: trace buffer could not be allocated.");
    return false;
  }
  s->Samples = static_cast<float*>(block);
  s->SampleBytes = int32_t(want);
  bytes = s->SampleBytes;
  return true;
}

// Makes the samples of the current page available and registers the trace in its slot. fromFile
// false asks for the samples already in memory, but the two tests below turn to the file when
// those are gone. Counts 33 to 36 are trace buffers, which use no slot here and only have to be
// loaded. After false the trace must not be drawn.
bool LoadTrace_Display(void* series, void* sweep, TraceRecord* trace, bool fromFile) {
  if (!trace) return false;
  const int32_t count = trace->TraceCount;
  if (count > 32) return count <= 36 && Loaded_TraceBuffer(count);
  if (count < 0) return false;
  int32_t bytes = 0;
  if (!AllocateTempBuffer_Display(count, bytes)) return false;
  DisplayTraceSlot& s = State_StimBase.DisplayTraces[count];
  // A stored trace that borrowed the slot's memory for its samples has lost them once the slot
  // serves another trace: only the file still has them.
  if (!fromFile && trace->DataBuffer == s.Samples && trace->DataBuffer &&
      (s.Trace != trace || s.DataOffset != trace->FirstLoadedPoint))
    fromFile = true;
  // A stored trace that holds no samples (an earlier sweep of a recording, whose memory went
  // to the next sweep) is read from the file too.
  if (!fromFile && !trace->DataBuffer && trace->DataPoints > 0 && GetStore_Tree(trace))
    fromFile = true;
  if (!fromFile) {
    // The held samples as they are, never more than the slot holds. Samples in the trace's
    // own heap are read from there (GetTraceData_Display), so a copy would never be read.
    const int32_t n = std::clamp(trace->LoadedPoints, 0, bytes / 4);
    // Copying is needed only for samples that lie in some other memory, such as that of a
    // recording; samples already in the slot would be copied onto themselves.
    if (trace->DataBuffer && trace->DataBuffer != s.Samples && !OwnsSamples(trace))
      Copy_VectorReal(static_cast<const float*>(trace->DataBuffer), s.Samples, n);
    if (!trace->DataBuffer) trace->LoadedPoints = 0;  // nothing held: nothing to show
    else if (trace->DataBuffer == s.Samples) trace->LoadedPoints = n;
  } else {
    // A trace being recorded is not in the file yet, and the memory it holds is the
    // recording's: it is neither read from the file nor handed the slot's memory.
    if (InRecording_StimRun(trace)) return false;
    // A trace without a heap of its own borrows the slot's memory from here on. The slot's Trace
    // and DataOffset are what later tells whether that memory still belongs to it.
    if (!trace->DataHeap) {
      trace->DataBuffer = s.Samples;
      trace->BufferBytes = bytes;
    }
    double xMin = 0, xMax = 0;
    qm::display::TraceXWindow(series, trace, xMin, xMax);
    // An interval that is not positive is replaced by 1 to keep the divisions below defined.
    const double xi = trace->XInterval > 0 ? trace->XInterval : 1;
    // The page's samples with the one just before its start and the one just after its end
    // (sample i lies at the X offset plus i intervals): the line then runs through both edges
    // of the window wherever they fall between samples, and the drawing clips the rest. A
    // thousandth of an interval keeps a quotient's rounding from taking a sample more.
    const double from = (xMin - trace->TimeOffset) / xi, to = (xMax - trace->TimeOffset) / xi;
    // With interval 1, offset 0 and a page from 10.5 to 20.5, firstReal is 10 and the last sample
    // is 21, so countReal is 21 - 10 + 1 = 12. A page from exactly 10 to 20 gives samples 10 to
    // 20, which is 11.
    const double firstReal = std::floor(from + 1e-3);
    const double countReal =
        std::min<double>(std::ceil(to - 1e-3) - firstReal + 1, trace->DataPoints);
    int32_t first = 0, n = 0;
    // The negated comparisons also catch values that are not numbers, which must not reach the
    // conversions to int32_t.
    if (!(firstReal < trace->DataPoints) || !(countReal >= 1)) {
      first = trace->DataPoints;  // the page lies beyond the trace: nothing to hold
      n = 0;
    } else {
      first = int32_t(std::max(firstReal, 0.0));
      n = int32_t(countReal);
      // A trace that fits is loaded whole, so that paging within it needs no reload.
      if (int64_t(first) + n <= State_StimBase.MaxSamplePoints) {
        first = 0;
        n = trace->DataPoints;
      }
    }
    // A slot that lent its memory without filling it (nothing held) is no copy of the file.
    const bool held = s.Trace == trace && s.DataOffset == first &&
                      trace->FirstLoadedPoint == first && trace->DataBuffer != nullptr &&
                      trace->LoadedPoints > 0;
    // Reading is skipped when the slot already holds this trace from the same first sample.
    // ReloadTrace_Display clears the slot beforehand so that this test fails and the file is read
    // again.
    if (!held) {
      if (n == 0) {
        trace->LoadedPoints = 0;
        trace->FirstLoadedPoint = first;
      } else {
        BufferHandle heap = trace->DataHeap ? trace->DataHeap : State_StimBase.DisplayHeap;
        if (!LoadTrace_DataFile(sweep, trace, heap, n, first, trace->DataHeap != nullptr, true)) {
          // The slot's contents are unknown after a failed read, so it is cleared and cannot be
          // mistaken for a loaded copy.
          FlushTrace_Display(count);
          return false;
        }
      }
    }
  }
  // These two fields are the key by which GetTraceData_Display recognises the samples. The offset
  // belongs to it because another page of the same trace is different data in the same memory.
  s.Trace = trace;
  s.DataOffset = trace->FirstLoadedPoint;
  return true;
}

// Looks in the trace's own heap, then in its slot, and reads the file only if loadIfNeeded is set.
// The pointer stands for sample FirstLoadedPoint of the trace, so the indices of
// GetDataRange_Display fit it directly. Null means the samples are not at hand.
float* GetTraceData_Display(void* series, void* sweep, TraceRecord* trace, bool loadIfNeeded) {
  if (!trace) return nullptr;
  if (OwnsSamples(trace)) return static_cast<float*>(trace->DataBuffer);
  const int32_t count = trace->TraceCount;
  if (count < 1 || count > 36) return nullptr;
  DisplayTraceSlot& s = State_StimBase.DisplayTraces[count];
  if (s.Samples && s.Trace == trace && s.DataOffset == trace->FirstLoadedPoint) return s.Samples;
  if (loadIfNeeded && LoadTrace_Display(series, sweep, trace, true)) return s.Samples;
  return nullptr;
}

float* GetParametricXTraceData_Display(void* series, void* sweep, TraceRecord* yTrace,
                                       int32_t& count) {
  count = 0;
  TraceRecord* x = GetParametricXTrace_Display(sweep, yTrace);
  if (!x) return nullptr;
  float* data = GetTraceData_Display(series, sweep, x, true);
  // Points are drawn in pairs, so the count is the smaller of the two. It is read after the load,
  // which may change the X trace's LoadedPoints.
  if (data) count = std::min(x->LoadedPoints, yTrace->LoadedPoints);
  return data;
}

// Forgets whose samples the slot holds but keeps its memory for the next load. The stored
// polylines of that slot are dropped in both windows as well, as they show the trace that is being
// forgotten.
void FlushTrace_Display(int32_t slot) {
  DisplayTraceSlot* s = SlotOf(slot);
  if (!s) return;
  s->Trace = nullptr;
  s->DataOffset = -1;
  if (const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog)) {
    if (item->KindPart.OnscreenWindow) Clear_GraphPoly(item->KindPart.OnscreenWindow, slot);
    if (item->KindPart.OffscreenWindow) Clear_GraphPoly(item->KindPart.OffscreenWindow, slot);
  }
}

// Covers slots 0 to 32, the range used by sweep traces; the numbers of trace buffers start above
// it.
void FlushTraces_Display() {
  for (int32_t slot = 0; slot <= 32; ++slot) FlushTrace_Display(slot);
  SetTitle_OsciDialog(nullptr);
}

// Returns true when the slot does not hold this trace, since there is then no stale copy to
// replace. The flush must come first, or the load would find the trace held and read nothing.
bool ReloadTrace_Display(void* series, void* sweep, TraceRecord* trace) {
  if (!trace || trace->TraceCount < 1 || trace->TraceCount > 32) return true;
  if (State_StimBase.DisplayTraces[trace->TraceCount].Trace != trace) return true;
  FlushTrace_Display(trace->TraceCount);
  return LoadTrace_Display(series, sweep, trace, true);
}

// Mean of the leading part of the shown samples: fraction 0.1 of 500 samples averages the first
// 50. It gives 0 when the part is shorter than one sample, when the data is not in memory or when
// the mean is not finite. Nothing is loaded here, which is why series and sweep can be passed as
// null.
double CenterOffset_Display(TraceRecord* trace, double fraction) {
  int32_t first = 0, count = 0;
  GetDataRange_Display(trace, first, count);
  const int32_t n = int32_t(std::trunc(fraction * count));
  if (n <= 0) return 0;
  const float* data = GetTraceData_Display(nullptr, nullptr, trace, false);
  if (!data) return 0;
  const double mean = Mean_VectorReal(data + first, n, true);
  return std::isfinite(mean) ? mean : 0;
}

// ---- windows and updating ---------------------------------------------------------------------

GraphWindow GetOnScreenWindow_Display() {
  // A frozen oscilloscope gives null, and the drawing procedures take a null window as nothing to
  // draw.
  if (Frozen_OsciDialog()) return nullptr;
  if (const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog))
    return item->KindPart.OnscreenWindow;
  return nullptr;
}

GraphWindow GetOffScreenWindow_Display() {
  if (Frozen_OsciDialog()) return nullptr;
  const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog);
  if (!item) return nullptr;
  // This is where traces are drawn: the off-screen picture if it is in use, otherwise the window
  // itself.
  return UsesOffscreen() ? item->KindPart.OffscreenWindow : item->KindPart.OnscreenWindow;
}

// Only sets a flag on the dialog; nothing is drawn here.
void MarkForUpdate_Display() {
  if (State_Display.BlockUpdates || State_Display.BlockScreenClear) return;
  const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog);
  if (!item || !item->Visible) return;
  Dialog_OsciDialog.NeedsUpdate = true;
}

void Erase_Display(bool onScreen, bool full) {
  const RGBColor back = Settings_Setup.OsciBackRGB;
  if (full) {
    ++State_Display.Drawings;
    if (UsesOffscreen()) {
      if (GraphWindow off = GetOffScreenWindow_Display()) {
        SetRGBBackColor_Graphics(off, back);
        ClearWindow_Graphics(off);
      }
    } else {
      // Without an off-screen picture the window is the drawing, so a full erase has to clear it
      // even if the caller asked for the picture alone.
      onScreen = true;
    }
    State_Display.Erased = true;
    // The slots keep their samples; only the note that their traces are on the picture goes.
    for (DisplayTraceSlot& s : State_StimBase.DisplayTraces) s.Drawn = false;
    Clear_TempBuffer();
  }
  // BlockScreenClear protects the window only: the off-screen picture above has been cleared by
  // now all the same.
  if (onScreen && !State_Display.BlockScreenClear) {
    if (GraphWindow on = GetOnScreenWindow_Display()) {
      SetRGBBackColor_Graphics(on, back);
      ClearWindow_Graphics(on);
      MarkForUpdate_Display();
    }
  }
}

void WipeOscilloscope_Display() {
  if (DialogItem* statistics = OsciItem(StatisticsItem_OsciDialog)) {
    // The item is redrawn only if there was text to remove.
    if (statistics->Text[0] != '\0') {
      statistics->Text[0] = '\0';
      UpdateItem_ModDialog(&Dialog_OsciDialog, StatisticsItem_OsciDialog);
    }
  }
  Erase_Display(true, true);
}

void Wipe_Display() {
  ClearGraphs_OnlineRun();
  WipeOscilloscope_Display();
}

void UpdatePageNumber_Display() {
  if (!OsciItem(PageItem_OsciDialog)) return;
  UpdateItem_ModDialog(&Dialog_OsciDialog, PageItem_OsciDialog);
  // A value the user is typing into the X range stays as it is.
  const int32_t active = GetActiveItem_ModDialog(&Dialog_OsciDialog);
  if (active == XminItem_OsciDialog || active == XmaxItem_OsciDialog) return;
  UpdateItem_ModDialog(&Dialog_OsciDialog, XminItem_OsciDialog);
  UpdateItem_ModDialog(&Dialog_OsciDialog, XmaxItem_OsciDialog);
}

// ---- what the oscilloscope shows, kept aside ----------------------------------------------------

namespace {

namespace qp = qm::platform;

// The pixels of the drawing (the off-screen picture, else the window) and their rectangle.
qp::DrawPort* Pixels(GraphWindow w, qp::Rect& r) {
  if (!w) return nullptr;
  r = qp::MakeRect(w->left, w->top, w->right, w->bottom);
  return w->offscreen ? w->offscreenImage : w->window;
}

// A copy of the pixels in plain black on white, so that the port's colours tint nothing.
void Copy(qp::DrawPort& from, qp::DrawPort& to, const qp::Rect& fromRect, const qp::Rect& toRect) {
  const qp::PortState st = to.state();
  to.setForeColor(qp::kBlack16);
  to.setBackColor(qp::kWhite16);
  qp::CopyPixels(from, to, fromRect, toRect, qp::kTextCopy);
  // The port gets its own colours back, so drawing that follows the copy is not changed by it.
  to.setForeColor(st.fore);
  to.setBackColor(st.back);
}

// The title is item 0, which OsciItem refuses because it accepts numbers from 1 up.
DialogItem* TitleItem() {
  return Dialog_OsciDialog.Open ? qm::dialog::ItemOf(&Dialog_OsciDialog, 0, true) : nullptr;
}

}  // namespace

static_assert(sizeof(OsciScene::statistics) == sizeof(DialogItem::Text) &&
                  sizeof(OsciScene::title) == sizeof(DialogItem::Text),
              "a scene keeps an item's text whole");

// Keeps the record of the last drawing, the slots' scaling windows, two texts and the pixels, but
// not the samples. PutScene_Display puts them back. The scene refers to series, sweep and trace by
// pointer, so it is only usable while those records exist.
void TakeScene_Display(OsciScene& scene) {
  const DisplayEngineState& e = State_Display;
  scene.group = e.LastGroup;
  scene.series = e.LastSeries;
  scene.sweep = e.LastSweep;
  scene.trace = e.LastTrace;
  scene.valid = e.LastTraceValid;
  scene.complete = e.LastSweepComplete;
  scene.erased = e.Erased;
  scene.page = e.PageNumber;
  const DialogItem* statistics = OsciItem(StatisticsItem_OsciDialog);
  const DialogItem* title = TitleItem();
  // Both texts start empty, so a missing item leaves an empty string and not the text of an
  // earlier scene.
  scene.statistics[0] = scene.title[0] = '\0';
  if (statistics) std::memcpy(scene.statistics, statistics->Text, sizeof scene.statistics);
  if (title) std::memcpy(scene.title, title->Text, sizeof scene.title);
  for (int32_t n = 0; n < DisplaySlots_StimBase; ++n) {
    const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[n];
    scene.slots[n] = {slot.XMin, slot.XMax, slot.YBottom, slot.YTop, slot.Drawn};
  }
  qp::Rect r{};
  qp::DrawPort* pixels = Pixels(GetOffScreenWindow_Display(), r);
  // With no window, as when frozen, an older picture is dropped, so that it cannot be put back
  // with state it does not belong to.
  if (!pixels || r.empty()) {
    scene.picture.reset();
    return;
  }
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  // The image is reused while the size stays the same and made anew otherwise.
  if (!scene.picture || scene.picture->bounds().right != width ||
      scene.picture->bounds().bottom != height) {
    scene.picture = qp::MakeImagePort(width, height);
    if (!scene.picture) return;
  }
  Copy(*pixels, *scene.picture, r, qp::MakeRect(0, 0, width, height));
}

// With show false the state and the off-screen picture are restored without asking for a screen
// update; the page fields are still refreshed if the page number differs.
void PutScene_Display(const OsciScene& scene, bool show) {
  DisplayEngineState& e = State_Display;
  // Has to be compared before PageNumber is overwritten below.
  const bool pageChanged = e.PageNumber != scene.page;
  e.LastGroup = scene.group;
  e.LastSeries = scene.series;
  e.LastSweep = scene.sweep;
  e.LastTrace = scene.trace;
  e.LastTraceValid = scene.valid;
  e.LastSweepComplete = scene.complete;
  e.Erased = scene.erased;
  e.PageNumber = scene.page;
  for (int32_t n = 0; n < DisplaySlots_StimBase; ++n) {
    DisplayTraceSlot& slot = State_StimBase.DisplayTraces[n];
    const OsciScene::SlotWindow& w = scene.slots[n];
    slot.XMin = w.xMin;
    slot.XMax = w.xMax;
    slot.YBottom = w.yBottom;
    slot.YTop = w.yTop;
    slot.Drawn = w.drawn;
  }
  if (DialogItem* statistics = OsciItem(StatisticsItem_OsciDialog)) {
    std::memcpy(statistics->Text, scene.statistics, sizeof statistics->Text);
    if (show) UpdateItem_ModDialog(&Dialog_OsciDialog, StatisticsItem_OsciDialog);
  }
  if (DialogItem* title = TitleItem()) {
    std::memcpy(title->Text, scene.title, sizeof title->Text);
    if (show) SetTitle_ModDialog(&Dialog_OsciDialog, title->Text, 79);
  }
  if (show || pageChanged) UpdatePageNumber_Display();
  GraphWindow drawing = GetOffScreenWindow_Display();
  qp::Rect r{};
  qp::DrawPort* pixels = Pixels(drawing, r);
  if (!pixels || r.empty()) return;
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  // Pixels go back only into a drawing of the same size. Otherwise Erase_Display runs, which sets
  // Erased and clears the Drawn flags; it therefore has to follow the restoring of those fields
  // above.
  if (scene.picture && scene.picture->bounds().right == width &&
      scene.picture->bounds().bottom == height) {
    Copy(*scene.picture, *pixels, qp::MakeRect(0, 0, width, height), r);
  } else {
    // The window was made anew meanwhile: the next drawing lays its grids on an empty one.
    Erase_Display(false, true);
  }
  if (!show) return;
  Update_FastGraph(drawing);
  MarkForUpdate_Display();
}

// Drops the stored polylines of every slot in both windows. Unlike FlushTraces_Display it leaves
// the slots' samples registered, so nothing needs to be loaded again.
void ForgetDrawnTraces_Display() {
  const DialogItem* item = OsciItem(OsciWindowItem_OsciDialog);
  if (!item) return;
  for (GraphWindow w : {item->KindPart.OnscreenWindow, item->KindPart.OffscreenWindow})
    for (int32_t slot = 0; w && slot < kPolylineSlots; ++slot) Clear_GraphPoly(w, slot);
}

// ---- drawing ----------------------------------------------------------------------------------

bool DoTrace_Display(GraphWindow window, void* group, void* series, void* sweep,
                     TraceRecord* trace, bool forceLabels, bool fromFile, bool dimmed) {
  if (!trace) return false;
  if (State_Display.ShowMarkedOnly && !GetMark_Tree(trace)) return true;
  if (!window) return true;  // frozen: nothing drawn, the slots keep what they hold
  const Conditions c = TakeConditions(series, sweep);
  // The flag is cleared during the work, so a failed load leaves it false. It comes back at the
  // end only if the sweep was complete and is still the same one; then LastSweep_Display redraws
  // the whole sweep and not just this trace.
  const bool wasComplete = State_Display.LastSweepComplete;
  void* sweepBefore = State_Display.LastSweep;
  State_Display.LastSweepComplete = false;
  if (!LoadTrace_Display(series, sweep, trace, fromFile)) return false;
  bool redrawn = false;
  SetupGrid_76(series, sweep, trace, window, c.dimAllowed, c.hasLast, c.newSeries, c.newSweep,
               c.overlay, forceLabels, true, redrawn);
  // New grids replace what was on the picture, so the trace buffers are drawn again before the
  // trace.
  if (redrawn) DrawAllTBuffers_77(series, sweep);
  DrawTrace_Display(group, series, sweep, trace, window, !State_Display.DeferScreenCopy, dimmed);
  State_Display.LastSweepComplete = wasComplete && sweep == sweepBefore;
  return true;
}

bool Trace_Display(void* group, void* series, void* sweep, TraceRecord* trace, bool fromFile) {
  return DoTrace_Display(GetOffScreenWindow_Display(), group, series, sweep, trace, false,
                         fromFile, false);
}

void DrawTrace_Display(void* group, void* series, void* sweep, TraceRecord* trace,
                       GraphWindow window, bool updateNow, bool dimmed) {
  if (!window || !trace || trace->TraceCount < 0 || trace->TraceCount > 32) return;
  DrawTraceData_74(series, sweep, trace, window, dimmed);
  if (updateNow) {
    Update_FastGraph(window);
    MarkForUpdate_Display();
  }
  // TakeConditions compares the next drawing with this record, and LastTrace_Display,
  // LastSweep_Display and LastSeries_Display redraw from it.
  State_Display.LastGroup = group;
  State_Display.LastSeries = series;
  State_Display.LastSweep = sweep;
  State_Display.LastTrace = trace;
  State_Display.LastTraceValid = true;
}

void LastTrace_Display() {
  if (!State_Display.LastTrace) return;
  Trace_Display(State_Display.LastGroup, State_Display.LastSeries, State_Display.LastSweep,
                State_Display.LastTrace, true);
}

bool LoadTracesAndDrawGrids_Display(void* series, void* sweep, bool fromFile, bool,
                                    bool checkPage) {
  State_Display.LastSweepComplete = false;
  Conditions c = TakeConditions(series, sweep);
  if (checkPage) CheckCurentPage_78(series, c);
  GraphWindow window = GetOffScreenWindow_Display();
  bool anyRedrawn = false;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    // Hidden traces are loaded too, before the visibility test: the X trace of a parametric pair
    // is not visible itself, but its Y trace needs the samples. The first failure ends the whole
    // sweep.
    if (!LoadTrace_Display(series, sweep, t, fromFile)) return false;
    if (!IsVisible_Display(t)) continue;
    const int32_t index = GetScaleIndex_Display(t);
    // Centring applies only to samples taken from memory, not to those read from the file. The
    // offset is the mean of the first tenth of the shown samples and is set before the grid of
    // this trace is laid.
    if (!fromFile && index >= 0 && index < kTraceSlots_Setup &&
        (Settings_Setup.DrawKind[index] & DrawCenter_Display))
      SetTraceCenter_OsciProcs(t, CenterOffset_Display(t, 0.1), index);
    bool redrawn = false;
    SetupGrid_76(series, sweep, t, window, c.dimAllowed, c.hasLast, c.newSeries, c.newSweep,
                 c.overlay, false, window != nullptr, redrawn);
    anyRedrawn = anyRedrawn || redrawn;
    // Only the first visible trace may count as the start of a new series or sweep; otherwise each
    // further trace would be set up as a new one and the grids already laid for this sweep could
    // be lost.
    c.newSeries = false;
    c.newSweep = false;
    c.hasLast = true;
  }
  // Done once after the last grid, so that no later grid set-up can wipe the buffers' traces.
  if (anyRedrawn) DrawAllTBuffers_77(series, sweep);
  return true;
}

bool PanelGrids_Display(GraphWindow window, void* series, void* sweep,
                        bool (*printed)(TraceRecord* trace)) {
  DisplayEngineState& st = State_Display;
  // Stays null until all grids are laid, so a failed load or a missing window leaves no sweep
  // marked as prepared.
  st.PanelSweep = nullptr;
  if (!window || !sweep) return true;
  // The grid set-up forgets the last drawn trace, which this draws none of.
  const bool lastValid = st.LastTraceValid;
  Conditions c = TakeConditions(series, sweep);
  bool first = true;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = Child(sweep, i);
    if (!IsVisible_Display(t) || (printed && !printed(t))) continue;
    if (!LoadTrace_Display(series, sweep, t, false)) {
      st.LastTraceValid = lastValid;
      return false;
    }
    bool redrawn = false;
    // Labels are forced for the first printed trace only. A null printed accepts every visible
    // trace.
    SetupGrid_76(series, sweep, t, window, c.dimAllowed, c.hasLast, c.newSeries, c.newSweep,
                 c.overlay, first, true, redrawn);
    first = false;
    c.newSeries = false;
    c.newSweep = false;
  }
  st.LastTraceValid = lastValid;
  st.PanelSweep = sweep;
  return true;
}

// False means no sweep or an abort by the user. A sweep that is skipped, cannot be loaded or meets
// a frozen window returns true, so a caller that goes through many sweeps carries on.
bool DoSweep_Display(void* group, void* series, void* sweep, bool fromFile, bool checkAbort,
                     bool dimmed, bool checkPage) {
  if (!sweep) return false;
  if (State_Display.ShowMarkedOnly && !GetMark_Tree(sweep) && !State_Display.DrawUnmarked)
    return true;
  GraphWindow window = GetOffScreenWindow_Display();
  if (!window) return true;
  if (!LoadTracesAndDrawGrids_Display(series, sweep, fromFile, false, checkPage)) return true;
  DrawVisibleTraces(group, series, sweep, window, dimmed);
  Update_FastGraph(window);
  MarkForUpdate_Display();
  // Set only now, as the loading step cleared it and every visible trace has since been drawn.
  State_Display.LastSweepComplete = true;
  return !(checkAbort && qm::ControlWindow.aborted());
}

bool Sweep_Display(void* group, void* series, void* sweep, bool fromFile, bool checkAbort,
                   bool checkPage) {
  return DoSweep_Display(group, series, sweep, fromFile, checkAbort, false, checkPage);
}

// Repeats the whole sweep if it was drawn to its end, otherwise only the last trace. Both read
// from the file.
void LastSweep_Display() {
  if (!State_Display.LastTrace) return;
  if (State_Display.LastSweepComplete) {
    if (!Sweep_Display(State_Display.LastGroup, State_Display.LastSeries, State_Display.LastSweep,
                       true, false, true))
      State_Display.LastSweepComplete = false;
  } else {
    LastTrace_Display();
  }
}

bool LastSeries_Display() {
  void* group = State_Display.LastGroup;
  void* series = State_Display.LastSeries;
  if (!series) return false;
  GraphWindow window = GetOffScreenWindow_Display();
  if (!window) return true;
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    void* sweep = Get_Tree(series, i);
    if (State_Display.ShowMarkedOnly && !GetMark_Tree(sweep) && !State_Display.DrawUnmarked)
      continue;
    if (!LoadTracesAndDrawGrids_Display(series, sweep, true, false, true)) continue;
    // Recorded here as well, because a sweep without a visible trace never reaches
    // DrawTrace_Display and would leave the previous sweep noted as the last.
    State_Display.LastSeries = series;
    State_Display.LastSweep = sweep;
    DrawVisibleTraces(group, series, sweep, window, false);
    State_Display.LastSweepComplete = true;
    Update_FastGraph(window);
    MarkForUpdate_Display();
    // Asked after each sweep, so an abort leaves the sweeps drawn so far complete on the picture.
    if (qm::ControlWindow.aborted()) return false;
  }
  return true;
}

void TestVavarWarning_Display() {
  if (State_Display.TestVavarMode != 1) return;
  const double factor = State_Display.TestScaleFactor;
  // Factors within 0.1 of 1 give no warning, so 1.05 stays silent. A factor of 2 is written as
  // "2.0", while 0.25 gets three decimals, "0.250", as one decimal would blur small values.
  if (!(std::fabs(factor - 1) > 0.1)) return;
  GraphWindow w = GetOnScreenWindow_Display();
  if (!w) return;
  char text[40];
  std::snprintf(text, sizeof text, "I-scale %.*f x", factor >= 1 ? 1 : 3, factor);
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  SetRGBForeColor_Graphics(w, Red_Graphics);
  Text_Graphics(w, x0 + 0.76 * (x1 - x0), y1 - 0.03 * (y1 - y0) - TextHeight_Graphics(w), text);
}

void InitModule_Display() {
  State_Display = {};
  // Pages count from 1, so the zero left by the reset would not be a valid page.
  State_Display.PageNumber = 1;
  InitModule_DisplayLabels();
}
