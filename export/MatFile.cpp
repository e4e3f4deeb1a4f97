#include "MatFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "IgorBinary.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kMiInt8 = 1, kMiInt32 = 5, kMiUInt32 = 6, kMiDouble = 9, kMiMatrix = 14;
constexpr int32_t kClassDouble = 6;
constexpr int kNameLimit = 31;

bool Error_2 = false;
int64_t ScratchOffset_3 = 0;
// Values the element begun last still needs, and whether an element was left short.
int64_t Pending_4 = 0;
bool Short_5 = false;
std::vector<std::string> Names_6;  // the matrix names written since the file was opened
// The bytes collected before they are written: a block of the writer's own, never the program's
// scratch vector. The values of a matrix are computed while its header and first values wait
// here (the curves of an analysis graph of whole traces are loaded from the data file and their
// stimulus built, both through the scratch vector), and nothing the writer holds may be reached
// by that work. At most a block that stays in the processor's cache while it is filled and
// written; taken at the first file and kept.
constexpr int64_t kBlockBytes = int64_t(1) << 20;
std::vector<uint8_t> OwnScratch_7;

uint8_t* Scratch(int64_t& size) {
  if (OwnScratch_7.empty()) OwnScratch_7.resize(size_t(kBlockBytes));
  size = int64_t(OwnScratch_7.size());
  return OwnScratch_7.data();
}

void ResetScratch_7() { ScratchOffset_3 = 0; }

// Collects a piece (at most the 124 bytes of the header text).
void CopyToScratch_8(const void* bytes, int64_t count) {
  if (Error_2) return;
  int64_t size = 0;
  uint8_t* scratch = Scratch(size);
  if (ScratchOffset_3 + count > size) WriteScratch_MatFile();
  if (Error_2) return;
  std::memcpy(scratch + ScratchOffset_3, bytes, size_t(count));
  ScratchOffset_3 += count;
}

void AppendString_9(const char* text, int64_t count) { CopyToScratch_8(text, count); }
void AppendInt16_11(int16_t v) { CopyToScratch_8(&v, 2); }
void AppendInt32_12(int32_t v) { CopyToScratch_8(&v, 4); }

void AppendHeader_13() {
  char text[125];
  std::memset(text, ' ', sizeof text);
  std::string line = "MATLAB 5.0 MAT-file, Created by ";
  line.append(ProgramName_StimBase, strnlen(ProgramName_StimBase, 40));
  line += " on: ";
  char date[41] = {};
  ToAltDate_RealTime(GetTime_RealTime(), date, true, true);
  line.append(date, strnlen(date, 40));
  if (line.size() > 123) line.resize(123);
  std::memcpy(text, line.data(), line.size());
  AppendString_9(text, 124);
  AppendInt16_11(0x0100);
  AppendInt16_11(0x4D49);
}

int32_t PaddingBytes_14(int32_t length) { return length % 8 == 0 ? 0 : 8 - length % 8; }

// count values converted from the samples, in blocks that fill the scratch vector.
template <class T> void AppendValues(const T* values, int64_t count) {
  if (Pending_4 < count) {
    // More values than the element announced would break the file's structure.
    Short_5 = true;
    count = Pending_4;
  }
  int64_t size = 0;
  uint8_t* scratch = Scratch(size);
  while (count > 0 && !Error_2) {
    int64_t room = (size - ScratchOffset_3) / 8;
    if (room == 0) {
      WriteScratch_MatFile();
      continue;
    }
    const int64_t n = std::min(room, count);
    uint8_t* out = scratch + ScratchOffset_3;
    for (int64_t i = 0; i < n; ++i) {
      const double v = double(values[i]);
      std::memcpy(out + 8 * i, &v, 8);
    }
    ScratchOffset_3 += 8 * n;
    values += n;
    count -= n;
    Pending_4 -= n;
  }
}

// Fills what the element still needs with not-a-number; the file then fails.
void PadElement_10() {
  if (Pending_4 <= 0) return;
  Short_5 = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  while (Pending_4 > 0 && !Error_2) AppendValues(&nan, 1);
  Pending_4 = 0;
}

bool IsMatName(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || name.size() > size_t(kNameLimit) || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

// A legal name not yet used in this file.
std::string MatName(const char* name, int high) {
  std::string s(name ? name : "", name ? size_t(Length_Strings(name, high)) : 0);
  if (!IsMatName(s)) {
    char checked[32] = {};
    Assign_Strings(checked, 31, s.c_str(), int(s.size()) - 1);
    CheckWaveName_IgorBinary(checked);
    s = checked;
  }
  const std::string base = s;
  for (int k = 2; std::find(Names_6.begin(), Names_6.end(), s) != Names_6.end(); ++k) {
    const std::string suffix = "_" + std::to_string(k);
    s = base.substr(0, size_t(kNameLimit) - suffix.size()) + suffix;
  }
  Names_6.push_back(s);
  return s;
}

// ---- one trace -----------------------------------------------------------------------------

// Where the samples of one column come from: the trace's own samples, or the X partner's of a
// parametric Y trace (indexed like the Y trace's).
struct Column {
  void* group;
  void* series;
  void* sweep;
  TraceRecord* trace;
  bool partner;
};

// The samples of the oscilloscope's current page: data[first .. first + count) are the points
// from held + first on.
struct Page {
  float* data = nullptr;
  int64_t held = 0;
  int32_t first = 0;
  int32_t count = 0;
};

bool TakePage(const Column& c, Page& p) {
  if (!GetDataOffsets_ExpASCII(c.series, c.sweep, c.trace, p.data, p.first, p.count))
    return false;
  p.held = c.trace->FirstLoadedPoint;
  if (!c.partner) return true;
  // The X partner's samples of the same points; the display may still hold another page of
  // them, which is then loaded.
  TraceRecord* x = GetParametricXTrace_Display(c.sweep, c.trace);
  if (!x) return false;
  const int64_t start = p.held + p.first, end = start + p.count;
  auto covers = [&] {
    return x->FirstLoadedPoint <= start && int64_t(x->FirstLoadedPoint) + x->LoadedPoints >= end;
  };
  float* data = GetTraceData_Display(c.series, c.sweep, x, true);
  if ((!data || !covers()) && LoadTrace_Display(c.series, c.sweep, x, true))
    data = GetTraceData_Display(c.series, c.sweep, x, false);
  if (!data) return false;
  const int64_t held = x->FirstLoadedPoint;
  const int64_t from = std::max(start, held);
  const int64_t to = std::min({end, held + x->LoadedPoints, int64_t(x->DataPoints)});
  p.data = data;
  p.held = held;
  p.first = int32_t(from - held);
  p.count = int32_t(std::max<int64_t>(to - from, 0));
  return true;
}

// Whether the export stepped past the first page of the trace, so that the next column must
// begin from the start page again.
bool Paged_15 = false;

bool Redraw(const Column& c) {
  WriteScratch_MatFile();  // before the scratch vector may serve the loading
  return Trace_Display(c.group, c.series, c.sweep, c.trace, true) && !qm::ExportHooks.aborted();
}

// The paged data loop: rows values from absolute point start on, page after page. FALSE when
// a page could not be drawn or taken, did not hold the next point, the user stopped or a write
// failed (the caller then fills the element).
bool AppendTraceData_18(const Column& c, int64_t start, int64_t rows) {
  if (Paged_15) {
    SetStartPage_ExpASCII();
    if (!Redraw(c)) return false;
    Paged_15 = false;
  }
  int64_t next = start;
  int64_t missing = rows;
  while (missing > 0 && !Error_2) {
    Page p;
    if (!TakePage(c, p)) return false;
    const int64_t pageStart = p.held + p.first, pageEnd = pageStart + p.count;
    if (next < pageStart) return false;  // a gap between pages
    if (next < pageEnd) {
      // AppendTraceDataChunk_17: the page's samples widened to 64 bits.
      const int64_t n = std::min(pageEnd - next, missing);
      AppendValues(p.data + (next - p.held), n);
      next += n;
      missing -= n;
    }
    if (missing == 0) break;
    if (!SetNextPage_ExpASCII(c.sweep, c.trace)) return false;
    Paged_15 = true;
    if (!Redraw(c)) return false;
  }
  return !Error_2;
}

void AppendTimeData_15(double base, double interval, int64_t start, int64_t rows) {
  std::vector<double> block(size_t(std::min<int64_t>(rows, 65536)));
  for (int64_t done = 0; done < rows && !Error_2;) {
    const int64_t n = std::min<int64_t>(rows - done, int64_t(block.size()));
    for (int64_t i = 0; i < n; ++i) block[size_t(i)] = base + interval * double(start + done + i);
    AppendValues(block.data(), n);
    done += n;
  }
}

void AppendStimulus_16(TraceRecord* trace, void* sweep, int64_t start, int64_t rows) {
  TreeHandle* t = State_StimBase.CurrTree;
  auto* w = static_cast<SweepRecord*>(sweep);
  void* stimulation = t ? Get_Tree(t->StimRoot, w->StimCount) : nullptr;
  const bool imaging = qm::ExportHooks.isImagingTrace(*trace);
  std::vector<double> block(size_t(std::min<int64_t>(rows, 65536)));
  for (int64_t done = 0; done < rows && !Error_2;) {
    const int64_t n = std::min<int64_t>(rows - done, int64_t(block.size()));
    for (int64_t i = 0; i < n; ++i) {
      double value = 0;
      // A sweep whose stimulation the set does not hold has no stimulus: not a number.
      if (stimulation == nullptr) {
        value = std::numeric_limits<double>::quiet_NaN();
      } else if (imaging) {
        value = qm::ExportHooks.imagingWavelength(*trace, w->SweepCount, stimulation);
      } else {
        char unit[9] = {};
        double amplitude = 0;
        const int64_t point = std::min<int64_t>(start + done + i, INT32_MAX);
        if (IndexToAmplitude_StimDecode(trace, stimulation, w->SweepCount, int32_t(point),
                                        amplitude, unit))
          value = amplitude;
      }
      block[size_t(i)] = value;
    }
    AppendValues(block.data(), n);
    done += n;
  }
}

// The number of rows and the first point (CheckDataPoints_19): a whole trace in the full-sweeps
// mode, else the points of the current page.
void CheckDataPoints_19(const TraceRecord* trace, const Page& p, int64_t& start, int64_t& rows) {
  if (State_StimBase.ExportFullSweeps) {
    start = 0;
    rows = std::max(trace->DataPoints, 0);
  } else {
    start = p.held + p.first;
    rows = p.count;
  }
}

}  // namespace

bool Open_MatFile(const char* path) {
  if (!path) return false;
  if (path != FileName_ExpBase) Assign_Strings(FileName_ExpBase, std::string_view(path));
  if (!OpenFile_ExpBase(0)) return false;
  WritingOK_ExpBase = true;
  ResetScratch_7();
  Error_2 = false;
  Pending_4 = 0;
  Short_5 = false;
  Paged_15 = false;
  Names_6.clear();
  AppendHeader_13();
  WriteScratch_MatFile();
  return true;
}

bool Close_MatFile(bool complete) {
  PadElement_10();
  WriteScratch_MatFile();
  const bool written = !Error_2 && !Short_5;
  const bool ok = CloseFile_ExpBase(complete && written);
  if (complete && written && !ok) ErrorMessage_ExpBase("Closing MATH file", true, true);
  Names_6.clear();
  return complete && written && ok;
}

void AppendLongrealArrayTags_MatFile(int32_t rows, int32_t columns, const char* name, int high) {
  PadElement_10();
  const std::string s = MatName(name, high);
  const int32_t length = int32_t(s.size());
  const int32_t padding = PaddingBytes_14(length);
  const int64_t values = int64_t(std::max(rows, 0)) * std::max(columns, 0);
  const int64_t bytes = 48 + length + padding + 8 * values;
  if (rows < 0 || columns < 0 || bytes > std::numeric_limits<uint32_t>::max()) {
    // Beyond what a MAT element can state: nothing more goes into this file.
    const std::string file(FileName_ExpBase, strnlen(FileName_ExpBase, sizeof FileName_ExpBase));
    qm::NoteExportFailureCause("\"" + file + "\": the matrix \"" + s + "\" of " +
                               std::to_string(rows) + " x " + std::to_string(columns) +
                               " values is larger than a MAT-file matrix can be (4 GB)");
    Error_2 = true;
    return;
  }
  AppendInt32_12(kMiMatrix);
  AppendInt32_12(int32_t(uint32_t(bytes)));
  AppendInt32_12(kMiUInt32);
  AppendInt32_12(8);
  AppendInt32_12(kClassDouble);
  AppendInt32_12(0);
  AppendInt32_12(kMiInt32);
  AppendInt32_12(8);
  AppendInt32_12(rows);
  AppendInt32_12(columns);
  AppendInt32_12(kMiInt8);
  AppendInt32_12(length);
  AppendString_9(s.data(), length);
  static const char zeros[8] = {};
  AppendString_9(zeros, padding);
  AppendInt32_12(kMiDouble);
  AppendInt32_12(int32_t(uint32_t(8 * values)));
  Pending_4 = values;
}

void AppendLongReal_MatFile(double value) { AppendValues(&value, 1); }

void WriteScratch_MatFile() {
  if (Error_2 || ScratchOffset_3 == 0) return;
  int64_t size = 0;
  uint8_t* scratch = Scratch(size);
  if (!WriteBytes_ExpBase(scratch, int32_t(ScratchOffset_3))) Error_2 = true;
  ScratchOffset_3 = 0;
}

bool WriteTrace_MatFile(const char* name, int high, void* group, void* series, void* sweep,
                        TraceRecord* trace) {
  if (!trace || !sweep || Error_2) return false;
  Paged_15 = false;
  SetStartPage_ExpASCII();
  if (!Trace_Display(group, series, sweep, trace, true)) return false;
  Column own{group, series, sweep, trace, false};
  Page page;
  if (!TakePage(own, page)) return false;
  int64_t start = 0, rows = 0;
  CheckDataPoints_19(trace, page, start, rows);
  const bool parametric = IsParametricYTrace_Display(trace);
  Column partner = own;
  partner.partner = true;
  if (parametric) {
    // The rows both traces can give.
    int32_t xCount = 0;
    if (!GetParametricXTraceData_Display(series, sweep, trace, xCount)) return false;
    const TraceRecord* x = GetParametricXTrace_Display(sweep, trace);
    if (State_StimBase.ExportFullSweeps)
      rows = std::min<int64_t>(rows, x ? std::max(x->DataPoints, 0) : 0);
    else
      rows = std::min<int64_t>(rows, std::max(xCount - page.first, 0));
  }
  const int32_t columns = Settings_Setup.ExportStimulus ? 3 : 2;
  AppendLongrealArrayTags_MatFile(int32_t(rows), columns, name, high);
  bool ok = !Error_2;
  if (ok && parametric) {
    ok = AppendTraceData_18(partner, start, rows);
  } else if (ok) {
    const double base = (trace->OwnXAxis ? trace->XStart : TraceTime_ExpBase(series, sweep, trace)) +
                        trace->TimeOffset;
    AppendTimeData_15(base, trace->XInterval, start, rows);
  }
  ok = ok && AppendTraceData_18(own, start, rows);
  if (ok && columns == 3) AppendStimulus_16(trace, sweep, start, rows);
  PadElement_10();
  WriteScratch_MatFile();
  return ok && !Error_2;
}

namespace qm {

bool MatFileFailed() { return Error_2 || Short_5; }

void AppendLongReals(const double* values, int64_t count) {
  if (values && count > 0) AppendValues(values, count);
}

}  // namespace qm
