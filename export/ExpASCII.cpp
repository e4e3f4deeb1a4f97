// The ASCII exporter and the services of the text exporters. A sweep block is: a series line
// ("Series_1_2", at the first block of a series), the target line ("Sweep_1_2_3" with the sweep's
// time of day and the series' date, or "Trace_1_2_3_1"), the series comment in quotes, the
// column titles, one row per sample point and an empty line; without headers only the rows.
#include "ExpASCII.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "ExpBase.h"
#include "FileIO.h"
#include "ForAll.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "Mouse.h"
#include "OnlineExport.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermWindow.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

constexpr int kNumberWidth = 16;
constexpr int kIndexWidth = 7;
constexpr int kBuffers = 4;

// ---- the work line ------------------------------------------------------------------------------
// Rows are built with their length kept, so that a long export does not count the line again
// for every field.

size_t WorkLength_1 = 0;

void Clear_2() {
  WorkLength_1 = 0;
  Work_ExpBase[0] = '\0';
}

void Add_3(const char* text, size_t count) {
  count = std::min(count, size_t(WorkHigh_ExpBase) - WorkLength_1);
  std::memcpy(Work_ExpBase + WorkLength_1, text, count);
  WorkLength_1 += count;
  Work_ExpBase[WorkLength_1] = '\0';
}
void Add_3(std::string_view text) { Add_3(text.data(), text.size()); }

void AddBlanks_4(int count) {
  static constexpr char kBlanks[] = "                                ";
  while (count > 0) {
    const int n = std::min(count, int(sizeof kBlanks) - 1);
    Add_3(kBlanks, size_t(n));
    count -= n;
  }
}

// A fixed text field of the given capacity: up to its first zero.
std::string_view Field(const char* text, size_t capacity) {
  return std::string_view(text, strnlen(text, capacity));
}

std::string_view Separator() {
  return Field(Settings_Setup.ASCIISeparator, sizeof Settings_Setup.ASCIISeparator);
}

// A number 16 characters wide: exponent form, or with an SI prefix letter.
void AddNumber_5(double value) {
  char text[40];
  text[0] = '\0';
  if (Settings_Setup.ScientUnits)
    Scientific_Decode(value, text, kNumberWidth);
  else
    Engineering_Decode(value, text, kNumberWidth);
  Add_3(text, strnlen(text, sizeof text));
}

// The row number, 7 wide; a number that does not fit the field is written whole, never cut.
void AddIndex_6(int64_t i) {
  char text[24];
  text[0] = '\0';
  const int32_t value = int32_t(std::min<int64_t>(i, INT32_MAX));
  Integer_Decode(value, text, value < 10000000 ? kIndexWidth : 0);
  Add_3(text, strnlen(text, sizeof text));
}

// A quoted title padded with blanks to 16 characters.
void AddTitle_7(std::string_view text) {
  Add_3("\"");
  Add_3(text);
  Add_3("\"");
  AddBlanks_4(kNumberWidth - int(text.size()) - 2);
}

// Writes the work line; the wait cursor advances every few hundred lines (it turns once a
// second at most, so every line would only cost time).
int32_t LineCount_8 = 0;
void WriteWork_9() {
  if (!WritingOK_ExpBase) return;
  if ((++LineCount_8 & 255) == 0) SetWaitOrWatchCursor_Mouse();
  WriteLine_ExpBase(Work_ExpBase, int32_t(WorkLength_1));
}

// ---- traces on the current page -----------------------------------------------------------------

// A record's X-interval can be damaged: only a finite positive one gives sample times.
bool ValidInterval(const TraceRecord* trace) {
  return trace && std::isfinite(trace->XInterval) && trace->XInterval > 0;
}

// A time over the X-interval as a point index, rounded to the nearest whole number (halves away
// from zero); FALSE for a quotient that no point index can be.
bool PointIndex(double quotient, int64_t& index) {
  if (!std::isfinite(quotient)) return false;
  index = int64_t(qm::SamplePosition(std::clamp(quotient, -4e15, 4e15),
                                     qm::SampleRounding::Nearest));
  return true;
}

bool OwnsSamples(const TraceRecord* t) {
  return t->DataHeap && t->DataBuffer && t->BufferBytes > 0;
}

// The oscilloscope's pages are stretches of time. A trace over another axis (a chirp's spectrum
// over frequency) has no place in them: its page is the whole trace, taken on the first page of
// a full-sweeps export and on the one page of any other export.
bool TimeAxis(const TraceRecord* t) {
  const std::string_view unit(t->XUnit, strnlen(t->XUnit, sizeof t->XUnit));
  return unit.empty() || unit == "s";
}
bool FirstPage() {
  return !State_StimBase.ExportFullSweeps || State_Display.PageNumber < 1.0000001;
}

struct PageTrace {
  TraceRecord* trace = nullptr;
  float* data = nullptr;   // the page's samples are data[first .. first + count)
  int32_t first = 0;
  int32_t count = 0;
  float* xData = nullptr;  // the X partner's samples of a parametric Y trace
  int32_t xCount = 0;
  double base = 0;         // the X value of point 0: time base and time offset
  int64_t next = -1;       // the trace's next point to write, counted from its first point;
                           // -1 before its first page
  bool imaging = false;
};

struct SweepState {
  void* group = nullptr;
  void* series = nullptr;
  void* sweep = nullptr;
  void* stimulation = nullptr;
  int32_t sweepNumber = 1;
  std::vector<PageTrace> traces;  // the exported traces, in the order of the sweep
  bool badTrace = false;          // a trace that could not be exported
};
SweepState Sweep_10;

void* StimulationOf(void* sweep) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !sweep) return nullptr;
  return Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
}

void BeginSweep_11(void* group, void* series, void* sweep, TraceRecord* only) {
  SweepState& s = Sweep_10;
  s.group = group;
  s.series = series;
  s.sweep = sweep;
  s.stimulation = StimulationOf(sweep);
  s.sweepNumber = static_cast<SweepRecord*>(sweep)->SweepCount;
  s.traces.clear();
  s.badTrace = false;
  auto add = [&](TraceRecord* t) {
    PageTrace p;
    p.trace = t;
    const double timeBase = t->OwnXAxis ? t->XStart : TraceTime_ExpBase(series, sweep, t);
    p.base = timeBase + t->TimeOffset;
    p.imaging = qm::ExportHooks.isImagingTrace(*t);
    s.traces.push_back(p);
  };
  if (only) {
    add(only);
    return;
  }
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (ShowTrace_ExpASCII(t)) add(t);
  }
}

// Takes every trace's points on the current page, from the first point not yet written.
void TakePage_12() {
  SweepState& s = Sweep_10;
  for (PageTrace& p : s.traces) {
    p.count = 0;
    p.xData = nullptr;
    p.xCount = 0;
    if (!ValidInterval(p.trace)) {
      s.badTrace = true;
      continue;
    }
    if (!GetDataOffsets_ExpASCII(s.series, s.sweep, p.trace, p.data, p.first, p.count)) continue;
    const int64_t held = p.trace->FirstLoadedPoint;
    const int64_t start = held + p.first, end = start + p.count;
    // Pages meet at rounded times: a point that two pages share is written once, and a page
    // that begins past the next point starts at that point where it is held.
    if (p.next >= 0 && p.next >= held && p.next < end) {
      p.first = int32_t(p.next - held);
      p.count = int32_t(end - p.next);
    } else if (p.next >= 0 && end <= p.next) {
      p.count = 0;
    }
    if (IsParametricYTrace_Display(p.trace))
      p.xData = GetParametricXTraceData_Display(s.series, s.sweep, p.trace, p.xCount);
  }
}

void AddTraceFields_13(PageTrace& p, int32_t j) {
  const std::string_view sep = Separator();
  const bool stimulus = Settings_Setup.ExportStimulus;
  if (j >= p.count) {
    Add_3(sep);
    AddBlanks_4(kNumberWidth);
    Add_3(sep);
    AddBlanks_4(kNumberWidth);
    if (stimulus) {
      Add_3(sep);
      AddBlanks_4(kNumberWidth);
    }
    return;
  }
  const int32_t k = p.first + j;
  const int64_t point = p.trace->FirstLoadedPoint + int64_t(k);
  double x;
  if (p.xData)
    x = k < p.xCount ? double(p.xData[k]) : NaN_LongMath;
  else if (IsParametricYTrace_Display(p.trace))
    x = NaN_LongMath;
  else
    x = p.base + p.trace->XInterval * double(point);
  Add_3(sep);
  AddNumber_5(x);
  Add_3(sep);
  AddNumber_5(double(p.data[k]));
  if (stimulus) {
    double value = 0;
    const SweepState& s = Sweep_10;
    // A sweep whose stimulation the set does not hold has no stimulus to write: not a number,
    // never a level that was not played.
    if (s.stimulation == nullptr) {
      value = NaN_LongMath;
    } else if (p.imaging) {
      value = qm::ExportHooks.imagingWavelength(*p.trace, s.sweepNumber, s.stimulation);
    } else {
      char unit[9] = {};
      double amplitude = 0;
      if (IndexToAmplitude_StimDecode(p.trace, s.stimulation, s.sweepNumber,
                                      int32_t(std::min<int64_t>(point, INT32_MAX)), amplitude,
                                      unit))
        value = amplitude;
    }
    Add_3(sep);
    AddNumber_5(value);
  }
  p.next = point + 1;
}

void AddBufferFields_14(int32_t j) {
  const std::string_view sep = Separator();
  for (int32_t b = 0; b < kBuffers; ++b) {
    if (!Visible_TraceBuffer(Index_TraceBuffer(b))) continue;
    double time = NaN_LongMath;
    const double value = Value_TraceBuffer(b, j, time);
    Add_3(sep);
    AddNumber_5(time);
    Add_3(sep);
    AddNumber_5(value);
  }
}

// ---- header lines -------------------------------------------------------------------------------

void AddTargetID_15(void* group, void* series, void* sweep) {
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, group, series, sweep, nullptr);
  Add_3(id, strnlen(id, sizeof id));
}

void WriteSeriesLine_16(void* group, void* series) {
  Clear_2();
  Add_3("Series_");
  AddTargetID_15(group, series, nullptr);
  WriteWork_9();
}

// The sweep's time of day (plus its first trace's X start unless that trace uses it as its own
// axis) as seconds and as hh:mm:ss.mmm, and the series' date and time.
void AddDateTime_17(void* series, void* sweep) {
  auto* first = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  if (!first) return;
  const std::string_view sep = Separator();
  double t = SecSinceMidnight_RealTime(static_cast<SweepRecord*>(sweep)->Time);
  if (!first->OwnXAxis) t += first->XStart;
  Add_3(sep);
  AddNumber_5(t);
  char text[40] = {};
  ToTime_RealTime(t, text, true);
  Add_3(sep);
  Add_3(text, strnlen(text, sizeof text));
  std::memset(text, 0, sizeof text);
  ToDate_RealTime(static_cast<SeriesRecord*>(series)->Time, text, true, true);
  Add_3(sep);
  Add_3(text, strnlen(text, sizeof text));
}

void AddTraceTitles_18(TraceRecord* t, bool withStimulus) {
  const std::string_view sep = Separator();
  Add_3(sep);
  const std::string_view xUnit = Field(t->XUnit, sizeof t->XUnit);
  // A parametric trace's abscissa is no time: it gets the generic title.
  if (!IsParametricTrace_Display(t) && xUnit == "s") {
    Add_3("\"Time[s]\"       ");
  } else if (!IsParametricTrace_Display(t) && xUnit == "m") {
    Add_3("\"Distance[m]\"   ");
  } else if (!IsParametricTrace_Display(t) && xUnit == "Hz") {
    Add_3("\"Frequency[Hz]\" ");
  } else {
    const size_t at = WorkLength_1;
    Add_3("\"X-Axis");
    if (!xUnit.empty()) {
      Add_3("[");
      Add_3(xUnit);
      Add_3("]");
    }
    Add_3("\"");
    AddBlanks_4(kNumberWidth - int(WorkLength_1 - at));
  }
  Add_3(sep);
  const size_t at = WorkLength_1;
  Add_3("\"");
  Add_3(Field(t->Label, sizeof t->Label));
  const std::string_view yUnit = Field(t->YUnit, sizeof t->YUnit);
  if (!yUnit.empty()) {
    Add_3("[");
    Add_3(yUnit);
    Add_3("]");
  }
  Add_3("\"");
  AddBlanks_4(kNumberWidth - int(WorkLength_1 - at));
  if (withStimulus) {
    Add_3(sep);
    AddTitle_7("Stimulus");
  }
}

// Block items 2 to 4: the target line, the comment and the column titles.
void WriteHeader_19(TraceRecord* traceTarget) {
  const SweepState& s = Sweep_10;
  auto* series = static_cast<SeriesRecord*>(s.series);
  Clear_2();
  if (traceTarget) {
    Add_3("Trace_");
    AddTargetID_15(s.group, s.series, s.sweep);
    char number[16] = {};
    Integer_Decode(traceTarget->TraceNumber, number, 0);
    Add_3("_");
    Add_3(number, strnlen(number, sizeof number));
  } else {
    Add_3("Sweep_");
    AddTargetID_15(s.group, s.series, s.sweep);
  }
  AddDateTime_17(s.series, s.sweep);
  const std::string_view user = Field(series->Username, sizeof series->Username);
  if (!user.empty() || State_StimBase.GLPMode) {
    Add_3(Separator());
    Add_3("\"");
    Add_3(user);
    Add_3("\"");
  }
  WriteWork_9();
  const std::string_view comment = Field(series->Comment, sizeof series->Comment);
  if (!comment.empty()) {
    Clear_2();
    Add_3("\"");
    Add_3(comment);
    Add_3("\"");
    WriteWork_9();
  }
  Clear_2();
  Add_3("\"Index\"");
  for (const PageTrace& p : s.traces) AddTraceTitles_18(p.trace, Settings_Setup.ExportStimulus);
  for (int32_t b = 0; b < kBuffers; ++b) {
    if (!Visible_TraceBuffer(Index_TraceBuffer(b))) continue;
    if (TraceRecord* t = Trace_TraceBuffer(b)) {
      AddTraceTitles_18(t, false);
    } else {
      Add_3(Separator());
      Add_3("\"Time[s]\"       ");
      Add_3(Separator());
      Add_3("\"data\"");
    }
  }
  WriteWork_9();
}

// ---- rows ---------------------------------------------------------------------------------------

// The rows of the sweep's traces (or of the one trace target), page after page in the
// full-sweeps mode; every point once, the row numbers running on from page to page. FALSE when
// a write failed, a page could not be drawn, the user stopped or a trace could not be exported.
bool WriteRows_20(TraceRecord* traceTarget) {
  SweepState& s = Sweep_10;
  TakePage_12();
  int64_t i = 0;
  int32_t j = 0;
  while (WritingOK_ExpBase) {
    Clear_2();
    AddIndex_6(i);
    bool any = false;
    for (PageTrace& p : s.traces) {
      any = any || j < p.count;
      AddTraceFields_13(p, j);
    }
    if (any) {
      AddBufferFields_14(j);
      WriteWork_9();
      ++i;
      ++j;
      continue;
    }
    // The page is used up: on to the next one, drawn in the oscilloscope.
    if (!SetNextPage_ExpASCII(s.sweep, traceTarget)) break;
    const bool drawn =
        traceTarget ? Trace_Display(s.group, s.series, s.sweep, traceTarget, true)
                    : Sweep_Display(s.group, s.series, s.sweep, true, false, false);
    if (!drawn || qm::ExportHooks.aborted()) return false;
    TakePage_12();
    j = 0;
  }
  return WritingOK_ExpBase && !s.badTrace;
}

// ---- writers: visitors of the tree walks --------------------------------------------------------

bool Headers() { return Settings_Setup.ASCIIHeaders; }

// The sweep writer.
bool WriteSweep_21(void* group, void* series, void* sweep, bool) {
  SetWaitOrWatchCursor_Mouse();
  if (State_StimBase.MarkedOnly && !GetMark_Tree(sweep)) return WritingOK_ExpBase;
  SetStartPage_ExpASCII();
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  bool ok = true;
  if (Settings_Setup.ExportSweep) {
    BeginSweep_11(group, series, sweep, nullptr);
    if (!Sweep_10.traces.empty()) {
      if (Headers()) {
        if (NewSeries_ExpBase) WriteSeriesLine_16(group, series);
        WriteHeader_19(nullptr);
      }
      ok = WriteRows_20(nullptr);
      if (Headers()) AddEmptyLine_ExpASCII();
      NewSeries_ExpBase = false;
    }
  }
  return ok && WritingOK_ExpBase;
}

// The trace-target writer; no empty line follows a trace block.
bool WriteTrace_22(void* group, void* series, void* sweep, TraceRecord* trace) {
  SetStartPage_ExpASCII();
  if (!Trace_Display(group, series, sweep, trace, true)) return false;
  BeginSweep_11(group, series, sweep, trace);
  if (Headers()) WriteHeader_19(trace);
  return WriteRows_20(trace);
}

// The sweep-target writer.
bool WriteSweepTarget_23(void* group, void* series, void* sweep, bool flag) {
  if (State_StimBase.MarkedOnly && !GetMark_Tree(series)) return true;
  if (!WriteSweep_21(group, series, sweep, flag)) return false;
  if (Settings_Setup.ExportOnline != 0 && ParametricPlotToExport_OnlineExport())
    return Export_OnlineExport(series, 0);
  return true;
}

// The series writer: the sweeps, then the series' analysis results.
bool WriteSeries_24(void* group, void* series, bool flag) {
  NewSeries_ExpBase = true;
  NotebookLines_ExpBase = 0;
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  bool ok = InSeries_ForAll(group, series, WriteSweep_21, flag);
  if (!ok) return false;
  const bool seriesLine = Headers() && !Settings_Setup.ExportSweep;
  if (Settings_Setup.ExportOnline == 2) {
    const int32_t n = GetLength_TermWindow();
    const int32_t first = std::max(n - NotebookLines_ExpBase + 1, 1);
    if (first < n) {
      if (seriesLine) WriteSeriesLine_16(group, series);
      // The notebook writes its lines to the file itself.
      if (FlushFile_ExpBase() && !StoreRange_TermWindow(IOHandle_ExpBase, first, n)) {
        WritingOK_ExpBase = false;
        ok = false;
      }
      if (Headers()) AddEmptyLine_ExpASCII();
    }
  } else if (ExportOnline_OnlineExport(series, 1)) {
    if (seriesLine) WriteSeriesLine_16(group, series);
    ok = Export_OnlineExport(series, 1);
    if (Headers()) AddEmptyLine_ExpASCII();
  }
  return ok && WritingOK_ExpBase;
}

// The group writer.
bool WriteGroup_25(void* group, bool flag) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  return InGroup_ForAll(group, WriteSeries_24, flag);
}

}  // namespace

// ---- the exporter -------------------------------------------------------------------------------

void DoExport_ExpASCII() {
  const CursorShape cursor = GetCursorShape_Mouse();
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  // The target as the dispatcher fixed it; the walks move the Replay selection.
  void* root = t->CurrRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
  if (!SelectFile_ExpASCII("ASCII export file", ".asc")) return;
  if (!OpenFile_ExpBase(ReadMode_IOBase)) {
    qm::ReportExportFailure("Opening ASCII file");
    SetCursorShape_Mouse(cursor);
    return;
  }
  qm::WriteLinesAsUtf8();
  LineCount_8 = 0;
  qm::ExportHooks.startRunning("exporting");
  MoveTreeLevel_TreeProcs();
  BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  UpdateAll_DialogUt();
  bool ok = false;
  switch (TargetLevel_ExpBase) {
    case RootLevel_Pulsed: ok = InRoot_ForAll(root, WriteGroup_25, false); break;
    case GroupLevel_Pulsed: ok = WriteGroup_25(group, false); break;
    case SeriesLevel_Pulsed: ok = WriteSeries_24(group, series, false); break;
    case SweepLevel_Pulsed: ok = WriteSweepTarget_23(group, series, sweep, false); break;
    case TraceLevel_Pulsed: ok = WriteTrace_22(group, series, sweep, trace); break;
    default: ErrorMessage_ExpBase("illegal Tree level.", false, false); break;
  }
  if (ok && TargetLevel_ExpBase <= SeriesLevel_Pulsed && ExportOnline_OnlineExport(nullptr, 2))
    ok = Export_OnlineExport(nullptr, 2);
  ok = CloseFile_ExpBase(ok && WritingOK_ExpBase) && ok;
  if (ok)
    MoveLeft_TreeProcs(TargetLevel_ExpBase);
  else
    qm::ReportExportFailure("Problems generating ASCII data.");
  Sweep_10.traces.clear();
  qm::ExportHooks.stopRunning();
  SetCursorShape_Mouse(cursor);
}

// ---- the services of the text exporters ---------------------------------------------------------

bool SelectFile_ExpASCII(const char* prompt, const char* extension) {
  char path[256] = {};
  if (IsProtExport_ExpBase) {
    Assign_Strings(path, FileName_ExpBase);
  } else if (TreeHandle* t = State_StimBase.CurrTree) {
    Assign_Strings(path, t->DataFilePath);
  }
  // A caller's name that ends in the format's extension, in capitals or not, is kept as it
  // stands ("ZZ.ASC"); any other extension gives way to the format's.
  const int extensionHigh = Length_Strings(extension, 255) - 1;
  const bool keep = IsProtExport_ExpBase && extension[0] == '.' && extensionHigh >= 1 &&
                    ExtensionType_IOBase(path, 255, extension + 1, extensionHigh - 1, false) > 0;
  if (!keep) {
    StripExtension_IOBase(path);
    Concat_Strings(path, 255, extension, 255);
  }
  if (State_StimBase.ShowAlerts) {
    // The save dialog asks before an existing file is replaced.
    if (!SelectFile_FileIO(path, prompt, extension, 0, false)) return false;
  }
  // A link, FIFO, device or file of several names under the name is refused with its cause
  // before anything is written (an empty extension chooses the pictures' folder).
  if (!qm::ExportPlaceAllowed(std::string_view(path, size_t(Length_Strings(path))),
                              extension[0] == 0, false))
    return false;
  if (!State_StimBase.ShowAlerts) {
    int32_t length = 0;
    if (!AutoOverwrite_ExpBase && Lookup_IOFiles(path, 255, length)) {
      Assign_Strings(Work_ExpBase, "Output file exists: ");
      Concat_Strings(Work_ExpBase, path);
      ErrorMessage_ExpBase(Work_ExpBase, WorkHigh_ExpBase, false, true);
      return false;
    }
  }
  Assign_Strings(FileName_ExpBase, path);
  WritingOK_ExpBase = true;
  char name[256] = {};
  ExtractNameFromPath_IOBase(path, 255, name, 255);
  StripExtension_IOBase(name);
  Assign_Strings(FileBody_ExpBase, name);
  FileBodyLength_ExpBase = Length_Strings(FileBody_ExpBase);
  IsProtExport_ExpBase = false;
  return true;
}

void AddWork_ExpASCII() {
  WorkLength_1 = size_t(Length_Strings(Work_ExpBase, WorkHigh_ExpBase));
  WriteWork_9();
}

void AddEmptyLine_ExpASCII() {
  Clear_2();
  WriteWork_9();
}

void ConcatNDigits_ExpASCII(char* target, int high, const char* text, int textHigh, int width,
                            bool quoted) {
  if (quoted) width -= 2;
  const int length = Length_Strings(text, textHigh);
  for (int k = length; k < width; ++k) Concat_Strings(target, high, " ");
  if (quoted) Concat_Strings(target, high, "\"");
  Concat_Strings(target, high, text, textHigh);
  if (quoted) Concat_Strings(target, high, "\"");
}

void CountNotebookLines_ExpASCII() { ++NotebookLines_ExpBase; }

bool ShowTrace_ExpASCII(TraceRecord* trace) {
  if (!trace || !IsVisible_Display(trace)) return false;
  // The display's slot need not hold the trace any longer, although the exporter has just shown
  // its sweep: the exporter polls the dialog loop (for a stop) after each show, and a sweep
  // recorded meanwhile is shown in the same slots. The samples are then read again.
  void* sweep = GetParent_Tree(trace);
  return GetTraceData_Display(GetParent_Tree(sweep), sweep, trace, true) != nullptr;
}

bool GetDataOffsets_ExpASCII(void* series, void* sweep, TraceRecord* trace, float*& data,
                             int32_t& first, int32_t& count) {
  data = nullptr;
  first = 0;
  count = 0;
  if (!trace) return false;
  data = GetTraceData_Display(series, sweep, trace, true);
  if (!data || !ValidInterval(trace)) return false;
  int64_t a = 0, b = 0;
  if (!TimeAxis(trace)) {
    a = FirstPage() ? 0 : trace->DataPoints;
    b = trace->DataPoints;
  } else {
    double left = 0, right = 0;
    PageBounds_Display(series, left, right);
    const double xi = trace->XInterval;
    if (!PointIndex(left / xi, a) || !PointIndex(right / xi, b)) return false;
  }
  // The display may still hold another stretch of a long trace (a page the oscilloscope did
  // not draw): the page's samples are loaded.
  auto holds = [&] {
    const int64_t held = trace->FirstLoadedPoint;
    const int64_t end = std::min<int64_t>(b, trace->DataPoints);
    return a >= end || (a >= held && end <= held + trace->LoadedPoints);
  };
  if (!holds() && !OwnsSamples(trace) && LoadTrace_Display(series, sweep, trace, true))
    data = GetTraceData_Display(series, sweep, trace, false);
  if (!data) return false;
  const int64_t held = trace->FirstLoadedPoint;
  const int64_t loaded = trace->LoadedPoints;
  int64_t f = a - held;
  int64_t last = b - held;
  if (f < 0) f = 0;
  if (f >= loaded) return false;
  last = std::min(last, loaded);
  int64_t n = last - f;
  n = std::min<int64_t>(n, int64_t(trace->DataPoints) - held);
  n = std::min(n, loaded);
  first = int32_t(f);
  count = int32_t(std::max<int64_t>(n, 0));
  return true;
}

void SetStartPage_ExpASCII() {
  if (!State_StimBase.ExportFullSweeps) return;
  const SettingsRecord& s = Settings_Setup;
  // Every sweep is taken from its beginning: page 1 of a window that starts at zero.
  const bool atZero = s.FixedXWidth ? s.FixedXmin == 0 : s.StartTime == 0;
  if (State_Display.PageNumber < 1.0000001 && atZero) return;
  State_Display.PageNumber = 1.0;
  AbsolutePageNumber_Display();
  UpdatePageNumber_Display();
}

bool NextPageAvailable_ExpASCII(void* sweep, TraceRecord* trace) {
  if (!State_StimBase.ExportFullSweeps || !sweep) return false;
  void* series = GetParent_Tree(sweep);
  double left = 0, right = 0;
  PageBounds_Display(series, left, right);
  // A trace over another axis than time is taken whole on the first page.
  auto more = [&](TraceRecord* t) {
    int64_t b = 0;
    return ValidInterval(t) && TimeAxis(t) && PointIndex(right / t->XInterval, b) &&
           b < t->DataPoints;
  };
  if (trace) return more(trace);
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (ShowTrace_ExpASCII(t) && more(t)) return true;
  }
  return false;
}

bool SetNextPage_ExpASCII(void* sweep, TraceRecord* trace) {
  if (!NextPageAvailable_ExpASCII(sweep, trace)) return false;
  SettingsRecord& s = Settings_Setup;
  auto* series = static_cast<SeriesRecord*>(GetParent_Tree(sweep));
  if (trace) {
    // The window's width in seconds becomes a whole number of the trace's X-intervals, so that
    // its pages begin at sample points.
    const double page = series ? series->PageWidth : 0;
    double width = s.FixedXWidth ? s.FixedXmax - s.FixedXmin : (s.EndTime - s.StartTime) * page;
    const double points = qm::SamplePosition(width / trace->XInterval, qm::SampleRounding::Down);
    if (std::isfinite(points) && points >= 1) width = points * trace->XInterval;
    if (s.FixedXWidth) {
      s.FixedXmin = 0;
      s.FixedXmax = width;
    } else if (page > 0) {
      s.StartTime = 0;
      s.EndTime = width / page;
    }
  }
  double left = 0, right = 0;
  PageBounds_Display(series, left, right);
  // A window without width would never reach the sweep's end.
  if (!(right > left) || !std::isfinite(right)) return false;
  State_Display.PageNumber = std::max(State_Display.PageNumber + 1.0, 1.0);
  UpdatePageNumber_Display();
  return true;
}
