// The Igor text export. A file holds, in order: the line "IGOR"; when traces are exported, the
// path command that names the folder of the wave files or of the data file (not with text
// waves) and an empty line; a block per visible trace buffer; per series the blocks of the
// shown traces of its sweeps (with full sweeps page after page, or all pages of a trace in one
// wave), then the stimulus graphs of its sweeps and its analysis graphs; at the end the
// analysis graphs of the whole export. A trace's block is its data block, on its last page the
// two scale lines, the graph lines (Display or AppendToGraph, the axis ranges, the text boxes,
// the line style, "X SetAxis/A "), the layout lines, the marker tags, the trace-buffer
// overlays of a new graph, its stimulus waves, and an empty line.
#include "ExpIgor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "DataFile.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "FileCalls.h"
#include "ForAll.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "IgorBinary.h"
#include "InputDialog.h"
#include "MarkerProcs.h"
#include "Mouse.h"
#include "OnlineExport.h"
#include "OnlineFit.h"
#include "OsciDialog.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

constexpr int kNumberWidth = 16;
constexpr int kBuffers = 4;
constexpr char kGraphsPerPage[] = "Graphs per page must be >= 1 and <= 32 !";

SettingsRecord& S() { return Settings_Setup; }

// ---- module state -----------------------------------------------------------------------------

// Where the samples go, fixed at the start of each export.
enum class Samples : uint8_t { Raw, Text, Binary };
Samples Mode_1 = Samples::Binary;

// The folder of the binary wave files (ending in "/"); empty when none is written.
std::string WavesFolder_2;

int32_t GraphIndex_3 = 0;       // graphs placed on layouts in this export
bool OneTracePerWave_4 = false; // every trace becomes one wave over all its pages

// The axes of the graphs of one sweep: the units of its left and right axis and the request
// that the sweep's next trace open a new graph.
struct SweepAxes {
  std::string left, right;
  bool haveLeft = false, haveRight = false;
  bool request = false;
};
SweepAxes Axes_5;

// The waves of the traces of the sweep being exported. A wave that collects the pages of a
// trace remembers how far it got, so that the next page goes on from there.
struct TraceWave {
  const TraceRecord* trace = nullptr;
  int64_t start = -1;      // the trace's point at which the wave begins; -1 before its first
  int64_t next = -1;       // the trace's next point to write
  bool open = false;       // its text block is open
  bool stimulus = false;   // its stimulus waves are written
};
std::vector<TraceWave> Waves_6;

// The trace buffers whose wave this export wrote.
bool BufferWritten_7[kBuffers] = {};

TraceWave& WaveOf(const TraceRecord* trace) {
  for (TraceWave& w : Waves_6)
    if (w.trace == trace) return w;
  Waves_6.push_back(TraceWave{trace});
  return Waves_6.back();
}

// ---- texts and the work line ------------------------------------------------------------------

// A fixed text field of the given capacity: up to its first zero.
std::string_view Field(const char* text, size_t capacity) {
  return std::string_view(text, strnlen(text, capacity));
}
template <size_t N> std::string_view Field(const char (&text)[N]) { return Field(text, N); }

// The text made a legal Igor name in a buffer of N characters.
template <size_t N> std::string Legal(std::string_view text) {
  char name[N] = {};
  Assign_Strings(name, text);
  CheckWaveName_IgorBinary(name);
  return std::string(name, strnlen(name, N));
}

std::string Integer(int64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A real in exponent form, right-aligned in 16 characters.
std::string Real(double value) {
  char text[40] = {};
  Scientific_Decode(value, text, kNumberWidth);
  return std::string(text, strnlen(text, sizeof text));
}

// The work line is built here and written with AddWork_ExpASCII; what does not fit is cut.
void Add(std::string_view text) {
  const size_t at = strnlen(Work_ExpBase, sizeof Work_ExpBase);
  const size_t n = std::min(text.size(), size_t(WorkHigh_ExpBase) - std::min(at, size_t(WorkHigh_ExpBase)));
  std::memcpy(Work_ExpBase + at, text.data(), n);
  Work_ExpBase[at + n] = '\0';
}
void Start(std::string_view text) {
  Work_ExpBase[0] = '\0';
  Add(text);
}
// A text between double quotes in Igor string escapes. An annotation (a text box or a tag)
// reads a backslash as the start of an escape code of its own: the text's backslashes are
// doubled for it first, so that it shows them.
void AddQuoted(std::string_view text, bool annotation) {
  std::string doubled;
  if (annotation) {
    for (char c : text) {
      if (c == '\0') break;
      doubled += c;
      if (c == '\\') doubled += c;
    }
    text = doubled;
  }
  std::string quoted = "\"";
  AppendEscapedString_ExpIgor(quoted, text);
  quoted += '"';
  Add(quoted);
}
void Put() { AddWork_ExpASCII(); }
void Line(std::string_view text) {
  Start(text);
  Put();
}

// The open data file's name: its last path element as the tree set holds it, and without its
// extension.
std::string DataFileName() {
  TreeHandle* t = State_StimBase.CurrTree;
  return t ? std::string(Field(t->DataFileName)) : std::string();
}
std::string DataFileBody() {
  std::string name = DataFileName();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string Body() { return std::string(Field(FileBody_ExpBase)); }

// ---- names ------------------------------------------------------------------------------------

// AppendTreeIndices_9: the numbers of the nodes of levels 1 to L joined by "_" (levels 0 and 1
// give the group's number), and the page suffix "p" + page number where each page of a full
// sweep is a wave of its own.
std::string TreeIndices_9(void* group, void* series, void* sweep, TraceRecord* trace,
                          int32_t level, bool pageSuffix) {
  char id[64] = {};
  AppendTargetID_DialogUt(id, 63, group, level >= 2 ? series : nullptr,
                          level >= 3 ? sweep : nullptr, level >= 4 ? trace : nullptr);
  std::string text(Field(id));
  if (pageSuffix && State_StimBase.ExportFullSweeps && !OneTracePerWave_4)
    text += "p" + Integer(std::llround(std::clamp(State_Display.PageNumber, 1.0, 1e9)));
  return text;
}

// MakeWaveTitle_10: the data file's name (made legal) and the tree indices.
std::string MakeWaveTitle_10(void* group, void* series, void* sweep, TraceRecord* trace,
                             int32_t level, bool pageSuffix) {
  std::string title = Legal<48>(DataFileBody()) + "_" +
                      TreeIndices_9(group, series, sweep, trace, level, pageSuffix);
  if (title.size() > 47) title.resize(47);
  return title;
}

// MakeWaveName_11: the file body and the tree indices, made legal.
std::string MakeWaveName_11(void* group, void* series, void* sweep, TraceRecord* trace,
                            int32_t level, bool pageSuffix) {
  return Legal<32>(Body() + "_" + TreeIndices_9(group, series, sweep, trace, level, pageSuffix));
}

// The wave of a trace buffer: the file body and the label of the buffer's trace.
std::string BufferWaveName(const TraceRecord* trace) {
  return Legal<32>(Body() + "_" + std::string(Field(trace->Label)));
}

// The level whose wave name names the graph of a trace: the traces the oscilloscope overlays
// share a graph.
int32_t GraphLevel() {
  const SettingsRecord& s = S();
  const int32_t ofSeries = s.OverlaySweeps ? SeriesLevel_Pulsed
                           : s.OverlayTraces ? SweepLevel_Pulsed
                                             : TraceLevel_Pulsed;
  switch (TargetLevel_ExpBase) {
    case TraceLevel_Pulsed: return TraceLevel_Pulsed;
    case SweepLevel_Pulsed: return s.OverlayTraces ? SweepLevel_Pulsed : TraceLevel_Pulsed;
    case SeriesLevel_Pulsed: return ofSeries;
    default: return s.OverlayAll ? TargetLevel_ExpBase : ofSeries;
  }
}

// The graph's name: the wave name of its level and "g". Where the pages of a full sweep are
// overlaid, they share the graph of the sweep.
std::string GraphName(void* group, void* series, void* sweep, TraceRecord* trace, int32_t level) {
  const bool pages = !S().OverlayPages;
  return Legal<32>(MakeWaveName_11(group, series, sweep, trace, level, pages) + "g");
}

// ---- tests on traces and sweeps ------------------------------------------------------------------

bool Excluded(void* node) {
  return State_StimBase.MarkedOnly && !GetMark_Tree(node);
}
// The marked-only mode passes a sweep over unless it is marked or the walk descends anyway.
bool SweepExcluded(void* sweep) {
  return Excluded(sweep) && !State_StimBase.MarkedTargetsOnly;
}

void* StimulationOf(void* sweep) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !sweep) return nullptr;
  return Get_Tree(t->StimRoot, static_cast<SweepRecord*>(sweep)->StimCount);
}

// The DA channel whose segments make the trace's stimulus, or nil.
void* StimulusChannel(void* sweep, const TraceRecord* trace) {
  void* stimulation = StimulationOf(sweep);
  return stimulation ? GetTraceDASource_StimDecode(*trace, stimulation) : nullptr;
}

bool Parametric(TraceRecord* trace) { return IsParametricTrace_Display(trace); }

int32_t SlotOf(const TraceRecord* trace) {
  return std::clamp(trace->TraceCount, 0, DisplaySlots_StimBase - 1);
}

// ---- data blocks ------------------------------------------------------------------------------

// WriteTraceAsASCII_18: the samples one per line, opened by "WAVES" and "BEGIN", closed by
// "END".
bool WriteTraceAsASCII_18(const std::string& wave, const float* samples, int64_t first,
                          int64_t count, bool open, bool close) {
  if (open) {
    Line("WAVES " + wave);
    Line("BEGIN");
  }
  char text[40];
  for (int64_t i = first; i < first + count && WritingOK_ExpBase; ++i) {
    text[0] = '\0';
    Scientific_Decode(double(samples[i]), text, kNumberWidth);
    WriteLine_ExpBase(text, int32_t(strnlen(text, sizeof text)));
    if ((i & 0xFFFF) == 0) SetWaitOrWatchCursor_Mouse();
  }
  if (close) Line("END");
  return WritingOK_ExpBase;
}

// LongToShortName_21: the name stored inside a wave file holds at most 18 characters: the wave
// name itself after a short file body, else the body's first 4 characters and the rest of the
// wave name.
std::string LongToShortName_21(const std::string& wave, int32_t bodyLength) {
  if (bodyLength <= 4) return wave.substr(0, 18);
  std::string name = wave.substr(0, 4);
  if (size_t(bodyLength) < wave.size()) name += wave.substr(size_t(bodyLength));
  return name.substr(0, 18);
}

// A unit field as a zero-ended text of 8 characters.
struct Unit {
  char text[9] = {};
  explicit Unit(const char (&field)[8]) { std::memcpy(text, field, 8); }
};

// WriteBinaryWave_22: the samples as a version 2 wave in the waves' folder, or appended to it;
// a new wave is loaded and renamed by the lines that follow.
bool WriteBinaryWave_22(const std::string& wave, const TraceRecord* trace, const float* samples,
                        int64_t first, int64_t count, bool append, double xStart) {
  const std::string shortName = LongToShortName_21(wave, FileBodyLength_ExpBase);
  const std::string fileName = wave + ".ibw";
  const std::string path = WavesFolder_2 + fileName;
  const Unit xUnit(trace->XUnit), yUnit(trace->YUnit);
  Result_IOBase = 0;  // a wave refused before its file (too few points) names no cause
  // A file of that name that is not an earlier export's own wave is the user's: it stays.
  if (!append && !qm::MayWriteExportFolderFile(path)) return false;
  if (count > INT32_MAX ||
      !WriteWave_IgorBinary(samples + first, int32_t(count), RealWave_IgorBinary,
                            RealWave_IgorBinary, false, trace->XInterval, xUnit.text, yUnit.text,
                            shortName.c_str(), path.c_str(), append, xStart)) {
    qm::NoteExportFileFailure(path, Result_IOBase);
    return false;
  }
  qm::NoteExportFileWritten(path);
  if (!append) {
    Start("X LoadWave/O/H/P=");
    Add(Field(IgorPath_ExpBase));
    Add(" ");
    AddQuoted(fileName, false);
    Put();
    if (FileBodyLength_ExpBase > 4) Line("X Rename " + shortName + ", " + wave);
  }
  return WritingOK_ExpBase;
}

// The last element of a path, at most 79 characters.
std::string NamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string name(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.size() > 79) name.resize(79);
  return name;
}

// The file that holds the trace's samples: the temporary file while they are still there.
std::string SampleFileName(const TraceRecord* trace) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return std::string();
  return NamePart(trace->InTempFile ? Field(t->TempFilePath) : Field(t->DataFilePath));
}

// WriteGBLoadCommand_19: the GBLoadWave line that loads count points of the trace from
// firstPoint on as the wave ORLUwave0, scaled by the trace's data factor.
bool WriteGBLoadCommand_19(const std::string& fileName, const TraceRecord* trace,
                           int64_t firstPoint, int64_t count) {
  const double deviation = std::fabs(std::fabs(trace->DataFactor) - 1);
  const char* type = nullptr;
  switch (trace->DataFormat) {
    case 0: type = deviation > 1e-6 ? "/T={16,2}" : "/T={16,16}"; break;
    case 1: type = deviation > 1e-12 ? "/T={32,4}" : "/T={32,32}"; break;
    case 2: type = "/T={2,2}"; break;
    case 3: type = "/T={4,4}"; break;
    default:
      ErrorMessage_ExpBase("Error: unsupported data-format.", false, false);
      return false;
  }
  const int64_t skip =
      int64_t(trace->Data) + firstPoint * BytesPerPoint_DataFile(trace->DataFormat);
  Start("X GBLoadWave ");
  if (trace->DataKind & 1u) Add("/B");
  Add("/O/N=ORLUwave");
  Add(type);
  Add("/Y={0," + Real(trace->DataFactor) + "}/W=1/U=" + Integer(count) + "/S=" + Integer(skip) +
      "/P=");
  Add(Field(IgorPath_ExpBase));
  Add(" ");
  AddQuoted(fileName, false);
  Put();
  return WritingOK_ExpBase;
}

// WriteUsingGBLoad_20: the raw-data block. first counts from the trace's first loaded point;
// whole: the block loads the whole trace from its point 0.
bool WriteUsingGBLoad_20(const std::string& wave, void* sweep, const TraceRecord* trace,
                         int64_t first, int64_t count, bool whole) {
  if (count <= 0) count = 1;
  const int64_t firstPoint = whole ? 0 : trace->FirstLoadedPoint + first;
  if (!WriteGBLoadCommand_19(SampleFileName(trace), trace, firstPoint, count)) return false;
  Line("X Rename ORLUwave0, " + wave);
  // What the program adds to the samples it loads and the display takes off again.
  const double dataOffset = trace->DataFormat <= 1 ? trace->RawOffset : 0.0;
  double correction = dataOffset - trace->YOffset;
  if (S().SubtractZero) correction -= trace->ZeroData;
  if (!(correction == 0)) Line("X " + wave + " = " + wave + " + " + Real(correction));
  TraceRecord* leak = nullptr;
  if (!S().SubtractLeak &&
      GetLeakTrace_Display(sweep, const_cast<TraceRecord*>(trace), leak) && leak) {
    const int64_t leakFirst = whole ? 0 : leak->FirstLoadedPoint + first;
    if (!WriteGBLoadCommand_19(SampleFileName(leak), leak, leakFirst, count)) return false;
    Line("X " + wave + " = " + wave + " + ORLUwave0");
    Line("X KillWaves ORLUwave0");
  }
  return WritingOK_ExpBase;
}

// ---- graphs and layouts -----------------------------------------------------------------------

// DecodeScaling_14: the range line of the left axis (with the bottom axis, unless a trace is
// one wave over all its pages) or of the right axis, from the trace's display slot.
void DecodeScaling_14(int32_t slot, double timeBase, bool rightAxis) {
  const DisplayTraceSlot& d = State_StimBase.DisplayTraces[slot];
  if (rightAxis) {
    Line("X SetAxis right, " + Real(d.YBottom) + ", " + Real(d.YTop));
    return;
  }
  Start("X ");
  if (!OneTracePerWave_4)
    Add("SetAxis bottom, " + Real(timeBase + d.XMin) + ", " + Real(timeBase + d.XMax) + "; ");
  Add("SetAxis left, " + Real(d.YBottom) + ", " + Real(d.YTop));
  Put();
}

// The line style of the trace's display slot for the wave.
void SlotStyle(const std::string& wave, int32_t slot, int32_t points) {
  bool line = false, markers = false;
  uint8_t kind = 0;
  DrawProperties_Display(slot, line, markers, kind);
  AppendMarkerAndColor_ExpIgor(wave.c_str(), kind, S().TraceRGB[slot], 0, line, markers, points);
}

// AppendDisplayCommand_16: a new graph of the wave on the left axis, or the wave added to the
// graph on its axis; its style; the axes set free for Igor's own scaling.
void AppendDisplayCommand_16(const std::string& wave, const std::string& graph,
                             const std::string& title, void* series, const TraceRecord* trace,
                             double timeBase, bool newGraph, bool onLeft, bool onRight) {
  const int32_t slot = SlotOf(trace);
  if (newGraph && onLeft) {
    Start("X Display ");
    NextWindowPos_ExpIgor();
    Add(wave);
    Add(" as ");
    AddQuoted(title, false);
    Put();
    Line("X DoWindow/C " + graph);
    DecodeScaling_14(slot, timeBase, false);
    if (S().GridMode == 1 || S().GridMode == 2) {
      Line("X ModifyGraph grid(bottom)=2");
      Line("X ModifyGraph grid(left)=2");
    }
    Start("X TextBox/N=" + graph + "L1/F=0/A=LT/Y=0 ");
    AddQuoted(title, true);
    Put();
    const std::string_view comment = Field(static_cast<SeriesRecord*>(series)->Comment);
    if (!comment.empty()) {
      Start("X TextBox/N=" + graph + "L2/F=0/A=LT/Y=12 ");
      AddQuoted(comment, true);
      Put();
    }
  } else if (onRight) {
    Line("X AppendToGraph/W=" + graph + "/R " + wave);
    if (newGraph) DecodeScaling_14(slot, timeBase, true);
  } else {
    Line("X AppendToGraph/W=" + graph + " " + wave);
  }
  SlotStyle(wave, slot, trace->LoadedPoints);
  Line("X SetAxis/A ");
}

// AppendTraceBufferMacros_28: the trace buffers written by this export join a new graph,
// starting where its first wave starts.
void AppendTraceBufferMacros_28(const std::string& graph) {
  if (!S().IgorGraph) return;
  for (int32_t b = 0; b < kBuffers; ++b) {
    const int32_t count = Index_TraceBuffer(b);
    int32_t first = 0, points = 0;
    if (!BufferWritten_7[b] || !Visible_TraceBuffer(count) ||
        !InDisplay_TraceBuffer(b, first, points))
      continue;
    const TraceRecord* t = Trace_TraceBuffer(b);
    if (!t) return;
    AddEmptyLine_ExpASCII();
    const std::string name = BufferWaveName(t);
    Line("X AppendToGraph/W=" + graph + " " + name);
    Line("X ModifyGraph offset( " + name + " ) = { leftx( $WaveName(\"" + graph +
         "\",0,1) ), 0}");
    SlotStyle(name, count, points);
  }
}

// DefineAxes_35: whether the trace opens a new graph and on which axis it goes. A trace whose
// unit is neither that of the left nor that of the right axis goes to the left axis of the
// graph without one of its own.
void DefineAxes_35(const TraceRecord* trace, int32_t position, bool& newGraph, bool& onLeft,
                   bool& onRight) {
  SweepAxes& a = Axes_5;
  const SettingsRecord& s = S();
  if (!State_StimBase.ExportFullSweeps || OneTracePerWave_4) {
    if (!s.OverlayTraces) {
      a.request = true;
      a.haveLeft = false;
    }
  } else if (!s.OverlayPages && (!s.OverlayTraces || position == 1)) {
    a.request = true;
    a.haveLeft = a.haveRight = false;
  }
  const std::string unit(Field(trace->YUnit));
  newGraph = false;
  if (!a.haveLeft) {
    a.left = unit;
    a.haveLeft = true;
    newGraph = a.request;
  } else if (!a.haveRight && unit != a.left) {
    a.right = unit;
    a.haveRight = true;
    newGraph = a.request;
  }
  onLeft = unit == a.left;
  onRight = a.haveRight && unit == a.right;
}

// ---- scale lines, markers and stimulus ----------------------------------------------------------

// The time of a wave's first sample, first the trace's point at which the wave begins, in the
// export's time base: written into a binary wave's own header and into its scale line. A trace
// on an axis of its own (a chirp's spectrum over frequency) starts at its X-start instead, as
// its columns in the ASCII and MATLAB exports do.
double WaveStart(void* series, void* sweep, TraceRecord* trace, int64_t first) {
  const double base = trace->OwnXAxis ? trace->XStart : TraceTime_ExpBase(series, sweep, trace);
  return base + trace->TimeOffset + trace->XInterval * double(first);
}

// PutWaveEnd_17: the time axis and the units of the wave, then its graph and layout lines. first
// is the trace's point at which the wave begins.
void PutWaveEnd_17(const std::string& wave, const std::string& graph, const std::string& title,
                   void* series, void* sweep, TraceRecord* trace, int64_t first, bool newGraph,
                   bool leftAxis, bool rightAxis) {
  const double timeBase = TraceTime_ExpBase(series, sweep, trace) + trace->TimeOffset;
  Start("X SetScale/P x," + Real(WaveStart(series, sweep, trace, first)) + ", " +
        Real(trace->XInterval) + ",");
  AddQuoted(Field(trace->XUnit), false);
  Add(", " + wave);
  Put();
  Start("X SetScale y,0,0,");
  AddQuoted(Field(trace->YUnit), false);
  Add(", " + wave);
  Put();
  if (!S().IgorGraph || Parametric(trace)) return;
  AppendDisplayCommand_16(wave, graph, title, series, trace, timeBase, newGraph, leftAxis,
                          rightAxis);
  if (newGraph && leftAxis) MoveToLayout_ExpIgor(graph.c_str(), true);
}

// AddMarkers_30: a tag on the wave for every marker of the data file that falls within the
// trace (marker trace number 0: every trace), at its time in the export's time base. points:
// the trace's points that the wave holds (first, count); a marker outside them is left to the
// wave of its own page.
void AddMarkers_30(const std::string& wave, void* series, void* sweep, const TraceRecord* trace,
                   int64_t first, int64_t count) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->MarkerTree || !t->MarkerRoot) return;
  const auto* sw = static_cast<SweepRecord*>(sweep);
  const double xi = trace->XInterval;
  const double end = sw->Time + xi * double(trace->DataPoints);
  const int32_t markers = GetEntries_MarkerProcs();
  for (int32_t i = 0; i < markers && WritingOK_ExpBase; ++i) {
    double time = 0;
    int32_t number = 0;
    MarkerKind kind{};
    char text[80] = {};
    if (!GetMarkerInfo_MarkerProcs(i, time, number, kind, text)) continue;
    if (number != 0 && number != trace->TraceNumber) continue;
    if (!(time >= sw->Time && time < end)) continue;
    if (count >= 0 && xi > 0) {
      const double point = (time - sw->Time) / xi;
      if (point < double(first) || point >= double(first + count)) continue;
    }
    double position = time - sw->Time;
    switch (S().ExportTime) {
      case 3: position = time - StartTime_ExpBase; break;
      case 2: position = time + sw->Timer - sw->Time; break;
      case 1: position = time - static_cast<SeriesRecord*>(series)->Time; break;
      default: break;
    }
    const std::string n = Integer(i + 1);
    Start("X Tag/C/N=" + wave + "_SwpM" + n + " " + wave + "," + Real(position) + ", ");
    AddQuoted(std::string(Field(text)) + "(" + n + ")", true);
    Put();
  }
}

// The two waves that describe a stimulus, named after the trace's wave.
std::string DurationWave(const std::string& name) { return Legal<32>(name + "_Dur"); }
std::string AmplitudeWave(const std::string& name) { return Legal<32>(name + "_Amp"); }

void Add2Reals_8(double x, double y) { Line(Real(x) + "   " + Real(y)); }

// AddPotential_13: the trace's stimulus as a polyline of (time, amplitude) points: each segment
// a level from its start to its end, a ramp a straight run from the point before to its end.
// The polyline starts at time 0 of the trace.
void AddPotential_13(const std::string& name, void* sweep, TraceRecord* trace) {
  void* stimulation = StimulationOf(sweep);
  void* channel = StimulusChannel(sweep, trace);
  if (!channel) return;
  const auto* sw = static_cast<SweepRecord*>(sweep);
  const std::string dur = DurationWave(name), amp = AmplitudeWave(name);
  Line("WAVES " + dur + " " + amp);
  Line("BEGIN");
  double t = -trace->XStart;
  double before = 0;  // the level before the segment
  bool first = true;
  for (int32_t k = 1; k <= Entries_Tree(channel); ++k) {
    void* segment = Get_Tree(channel, k);
    int32_t start = 0;
    double d = 0;
    SegmentLength_StimDecode(sw->SweepCount, stimulation, channel, trace->XInterval, k, start, d);
    const double a = SegmentAmplitude_OnlineFit(sw, trace, stimulation, segment);
    const bool ramp = static_cast<StimSegmentRecord*>(segment)->Class == SegmentClass::Ramp;
    if (d > 0) {
      if (first) {
        first = false;
        double level = a;
        if (t < 0) {
          // A ramp under way at time 0 has gone that part of its way there.
          if (ramp) level = before + (a - before) * std::min(-t / d, 1.0);
          t = 0;
        }
        Add2Reals_8(t, level);
      }
      if (!ramp) Add2Reals_8(t, a);
      Add2Reals_8(t + d, a);
    }
    t += d;
    before = a;
  }
  Line("END");
  Line("X SetScale x, 0,0,\"s\", " + dur);
  Start("X SetScale y, 0,0,");
  AddQuoted(Field(static_cast<StimChannelRecord*>(channel)->DacUnit), false);
  Add(", " + amp);
  Put();
}

// Whether the trace's stimulus waves are written by this export: a shown trace that is not
// half of a parametric pair, whose stimulus comes from a DA channel.
bool HasStimulusWaves(void* sweep, TraceRecord* trace) {
  const SettingsRecord& s = S();
  return s.ExportSweep && s.ExportStimulus && trace && IsVisible_Display(trace) &&
         !Parametric(trace) && !Excluded(trace) && StimulusChannel(sweep, trace);
}

// AddDisplayStimCommand_12: the graph of the trace's stimulus waves, opened by the first trace
// of a series (or of a sweep target), joined by the others.
bool AddDisplayStimCommand_12(void* group, void* series, void* sweep, TraceRecord* trace,
                              bool newGraph) {
  if (!S().IgorGraph) return WritingOK_ExpBase;
  const std::string name = MakeWaveName_11(group, series, sweep, trace, TraceLevel_Pulsed, false);
  const int32_t level = std::max(TargetLevel_ExpBase, SeriesLevel_Pulsed);
  const std::string title = MakeWaveTitle_10(group, series, sweep, trace, level, false) + "_Stim";
  const std::string dur = DurationWave(name), amp = AmplitudeWave(name);
  if (newGraph) {
    Start("X Display ");
    NextWindowPos_ExpIgor();
    Add(amp + " vs " + dur + " as ");
    AddQuoted(title, false);
    Put();
    const std::string graph = Legal<32>(name + "_Stim");
    Line("X DoWindow/C " + graph);
    Start("X TextBox/N=" + graph + "Label/F=0/A=LT/Y=0 ");
    AddQuoted(title, true);
    Put();
    MoveToLayout_ExpIgor(graph.c_str(), true);
  } else {
    Line("X AppendToGraph " + amp + " vs " + dur);
  }
  return WritingOK_ExpBase;
}

// ---- pages of a trace ---------------------------------------------------------------------------

bool Stopped() { return qm::ExportHooks.aborted(); }

// ExportOnePageOfTrace_31: the data block of the trace's page and, on its last page, the rest of
// its block. A wave over all pages goes on from the point where the page before ended.
bool ExportOnePageOfTrace_31(void* group, void* series, void* sweep, TraceRecord* trace,
                             bool firstPage, bool lastPage, bool newGraph, bool leftAxis,
                             bool rightAxis) {
  if (Excluded(trace)) return WritingOK_ExpBase;
  if (!S().ExportSweep) return true;
  const std::string wave = MakeWaveName_11(group, series, sweep, trace, TraceLevel_Pulsed, true);
  TraceWave& w = WaveOf(trace);
  if (firstPage) {
    w.start = w.next = -1;
    w.open = false;
  }
  const bool collecting = OneTracePerWave_4 && Mode_1 != Samples::Raw;
  float* data = nullptr;
  int32_t first = 0, count = 0;
  const bool held =
      GetDataOffsets_ExpASCII(series, sweep, trace, data, first, count) && count > 0;
  int64_t from = first, n = count;
  if (held && collecting && w.next >= 0) {
    // Pages meet at rounded times: a point two pages share is written once.
    const int64_t loaded = trace->FirstLoadedPoint;
    const int64_t end = loaded + first + count;
    if (w.next >= end) n = 0;
    else if (w.next > loaded + first) from = w.next - loaded, n = end - w.next;
  }
  bool ok = WritingOK_ExpBase;
  if (held && n > 0) {
    if (w.start < 0) w.start = trace->FirstLoadedPoint + from;
    switch (Mode_1) {
      case Samples::Raw:
        ok = WriteUsingGBLoad_20(wave, sweep, trace, from, OneTracePerWave_4 ? trace->DataPoints : n,
                                 OneTracePerWave_4);
        if (OneTracePerWave_4) w.start = 0;
        break;
      case Samples::Text:
        ok = WriteTraceAsASCII_18(wave, data, from, n, !(collecting && w.open),
                                  lastPage || !collecting);
        w.open = collecting && !lastPage;
        break;
      case Samples::Binary:
        ok = WriteBinaryWave_22(wave, trace, data, from, n, collecting && w.next >= 0,
                                WaveStart(series, sweep, trace, trace->FirstLoadedPoint + from));
        break;
    }
    w.next = trace->FirstLoadedPoint + from + n;
  } else if (Mode_1 == Samples::Text && lastPage && w.open) {
    Line("END");
    w.open = false;
  }
  if (!ok) return false;
  if (lastPage) {
    const int32_t level = GraphLevel();
    const std::string title = MakeWaveTitle_10(group, series, sweep, trace, level, true);
    const std::string graph = GraphName(group, series, sweep, trace, level);
    int64_t waveFirst = w.start >= 0 ? w.start : trace->FirstLoadedPoint + first;
    int64_t waveCount = w.start >= 0 ? w.next - w.start : 0;
    if (OneTracePerWave_4) {
      waveFirst = w.start >= 0 ? w.start : 0;
      waveCount = -1;  // the whole trace
    }
    PutWaveEnd_17(wave, graph, title, series, sweep, trace, waveFirst, newGraph, leftAxis,
                  rightAxis);
    // Each page of a full sweep in a wave of its own carries the tags of its own stretch.
    const bool pageWaves = State_StimBase.ExportFullSweeps && !OneTracePerWave_4;
    AddMarkers_30(wave, series, sweep, trace, waveFirst, pageWaves ? waveCount : -1);
    if (newGraph && leftAxis && S().IgorGraph && !Parametric(trace))
      AppendTraceBufferMacros_28(graph);
    if (S().ExportStimulus && !Parametric(trace) && !w.stimulus) {
      AddPotential_13(MakeWaveName_11(group, series, sweep, trace, TraceLevel_Pulsed, false),
                      sweep, trace);
      w.stimulus = true;
    }
  }
  // A text block that goes on over the next page takes no empty line inside it: Igor would
  // read it as a line of the wave.
  if (!(Mode_1 == Samples::Text && w.open)) AddEmptyLine_ExpASCII();
  return WritingOK_ExpBase;
}

// ExportAllPagesOfTrace_32: every page of the trace, shown one after the other. A trace target
// ends with the graph of its stimulus.
bool ExportAllPagesOfTrace_32(void* group, void* series, void* sweep, TraceRecord* trace,
                              bool newGraph, bool leftAxis, bool rightAxis) {
  const bool stimulusGraph = NewSeries_ExpBase;
  SetStartPage_ExpASCII();
  bool firstPage = true;
  WaveOf(trace).stimulus = false;
  while (Trace_Display(group, series, sweep, trace, true) && !Stopped()) {
    bool lastPage = true;
    if (OneTracePerWave_4 && Mode_1 != Samples::Raw)
      lastPage = !NextPageAvailable_ExpASCII(sweep, trace);
    if (!ExportOnePageOfTrace_31(group, series, sweep, trace, firstPage, lastPage, newGraph,
                                 leftAxis, rightAxis))
      return false;
    if ((OneTracePerWave_4 && Mode_1 == Samples::Raw) || !SetNextPage_ExpASCII(sweep, trace)) {
      // A sweep or series target draws the stimulus graphs of its traces after its sweeps.
      if (TargetLevel_ExpBase == TraceLevel_Pulsed && HasStimulusWaves(sweep, trace))
        return AddDisplayStimCommand_12(group, series, sweep, trace, stimulusGraph);
      return true;
    }
    if (OneTracePerWave_4)
      firstPage = false;
    else if (S().OverlayPages)
      NewSeries_ExpBase = false;
    else
      Erase_Display(true, true);
  }
  return false;
}

// DoExportTrace_33: a trace, or both halves of a parametric pair and their X-Y graph; later
// pairs of a sweep (notFirst) join the graph of its first pair.
bool DoExportTrace_33(void* group, void* series, void* sweep, TraceRecord* trace,
                      bool notFirst) {
  TraceRecord* x = nullptr;
  TraceRecord* y = trace;
  if (IsParametricYTrace_Display(trace)) {
    x = GetParametricXTrace_Display(sweep, trace);
  } else if (IsParametricXTrace_Display(trace)) {
    x = trace;
    y = GetParametricYTrace_Display(sweep, trace);
  }
  if (x && !ExportAllPagesOfTrace_32(group, series, sweep, x, true, true, false)) return false;
  if (y && !ExportAllPagesOfTrace_32(group, series, sweep, y, true, true, false)) return false;
  if (!x || !y || !S().IgorGraph || !S().ExportSweep) return true;
  const std::string xWave = MakeWaveName_11(group, series, sweep, x, TraceLevel_Pulsed, true);
  const std::string yWave = MakeWaveName_11(group, series, sweep, y, TraceLevel_Pulsed, true);
  const std::string title = MakeWaveTitle_10(group, series, sweep, trace, TraceLevel_Pulsed, true);
  const std::string graph =
      Legal<32>(MakeWaveName_11(group, series, sweep, trace, TraceLevel_Pulsed, true) + "g");
  if (!notFirst) {
    Start("X Display ");
    NextWindowPos_ExpIgor();
    Add("as ");
    AddQuoted(title, false);
    Put();
    Line("X DoWindow/C " + graph);
  }
  Start("X TextBox/N=" + graph + "Label/F=0/A=LT/Y=0 ");
  AddQuoted(yWave + " vs " + xWave, true);
  Put();
  Line("X AppendToGraph " + yWave + " vs " + xWave);
  SlotStyle(yWave, SlotOf(y), y->LoadedPoints);
  return WritingOK_ExpBase;
}

// ---- the walk -----------------------------------------------------------------------------------

// DoExportSweep_36: the shown traces of the sweep, page by page.
bool DoExportSweep_36(void* group, void* series, void* sweep, bool) {
  SetWaitOrWatchCursor_Mouse();
  if (SweepExcluded(sweep)) return WritingOK_ExpBase;
  SetStartPage_ExpASCII();
  Axes_5 = SweepAxes{};
  Axes_5.request = NewSeries_ExpBase || !S().OverlaySweeps;
  Waves_6.clear();
  const int32_t traces = Entries_Tree(sweep);
  auto traceAt = [&](int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); };

  if (OneTracePerWave_4 && Mode_1 == Samples::Text && traces > 1) {
    // Text blocks cannot interleave: each trace is written over all its pages before the next.
    if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
    std::vector<TraceRecord*> shown;
    for (int32_t i = 1; i <= traces; ++i)
      if (ShowTrace_ExpASCII(traceAt(i))) shown.push_back(traceAt(i));
    int32_t position = 0;
    bool notFirst = false;
    for (TraceRecord* trace : shown) {
      if (Stopped()) return false;
      if (IsParametricYTrace_Display(trace)) {
        if (!DoExportTrace_33(group, series, sweep, trace, notFirst)) return false;
        notFirst = true;
        continue;
      }
      bool newGraph = false, onLeft = false, onRight = false;
      DefineAxes_35(trace, ++position, newGraph, onLeft, onRight);
      if (!ExportAllPagesOfTrace_32(group, series, sweep, trace, newGraph, onLeft, onRight))
        return false;
      NewSeries_ExpBase = false;
    }
    return true;
  }

  // Parametric pairs take their own pages; among the pages of a full sweep they come after the
  // sweep's last page, so that they do not move the pages of the other traces.
  std::vector<TraceRecord*> pairs;
  bool firstPage = true, sweepPage1 = true, notFirst = false;
  for (;;) {
    if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
    bool lastPage = true;
    if (OneTracePerWave_4 && Mode_1 != Samples::Raw)
      lastPage = !NextPageAvailable_ExpASCII(sweep, nullptr);
    int32_t position = 0;
    for (int32_t i = 1; i <= traces; ++i) {
      if (Stopped()) return false;
      TraceRecord* trace = traceAt(i);
      if (!ShowTrace_ExpASCII(trace)) continue;
      if (IsParametricYTrace_Display(trace)) {
        if (State_StimBase.ExportFullSweeps) {
          if (sweepPage1) pairs.push_back(trace);
        } else {
          if (!DoExportTrace_33(group, series, sweep, trace, notFirst)) return false;
          notFirst = true;
        }
        continue;
      }
      bool newGraph = false, onLeft = false, onRight = false;
      ++position;
      if (lastPage) DefineAxes_35(trace, position, newGraph, onLeft, onRight);
      if (!ExportOnePageOfTrace_31(group, series, sweep, trace, firstPage, lastPage, newGraph,
                                   onLeft, onRight))
        return false;
      if (lastPage) NewSeries_ExpBase = false;
    }
    sweepPage1 = false;
    if ((OneTracePerWave_4 && Mode_1 == Samples::Raw) || !SetNextPage_ExpASCII(sweep, nullptr))
      break;
    if (OneTracePerWave_4) {
      firstPage = false;
    } else if (!S().OverlayPages) {
      NewSeries_ExpBase = true;
      Erase_Display(true, true);
    }
  }
  for (TraceRecord* trace : pairs) {
    if (!DoExportTrace_33(group, series, sweep, trace, notFirst)) return false;
    notFirst = true;
  }
  return true;
}

// ExportSweepStim_39: the stimulus graph lines of the sweep's traces.
bool ExportSweepStim_39(void* group, void* series, void* sweep, bool) {
  if (SweepExcluded(sweep)) return WritingOK_ExpBase;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (!HasStimulusWaves(sweep, trace)) continue;
    if (!AddDisplayStimCommand_12(group, series, sweep, trace, NewSeries_ExpBase)) return false;
    NewSeries_ExpBase = false;
  }
  return WritingOK_ExpBase;
}

// ExportSweep_40: a sweep target.
bool ExportSweep_40(void* group, void* series, void* sweep) {
  NewSeries_ExpBase = true;
  if (Excluded(series)) return true;
  if (!DoExportSweep_36(group, series, sweep, false)) return false;
  if (S().ExportStimulus && S().ExportSweep) {
    NewSeries_ExpBase = true;
    if (!ExportSweepStim_39(group, series, sweep, false)) return false;
  }
  if (S().ExportOnline == 1 && ParametricPlotToExport_OnlineExport() &&
      !Export_OnlineExport(series, 0))
    return false;
  return WritingOK_ExpBase;
}

// ExportTrace_34: a trace target.
bool ExportTrace_34(void* group, void* series, void* sweep, TraceRecord* trace) {
  NewSeries_ExpBase = true;
  Waves_6.clear();
  return DoExportTrace_33(group, series, sweep, trace, false);
}

bool DoExportSeries_43(void* group, void* series, bool flag) {
  NewSeries_ExpBase = true;
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  return InSeries_ForAll(group, series, DoExportSweep_36, flag);
}

bool ExportSeriesStim_41(void* group, void* series, bool flag) {
  NewSeries_ExpBase = true;
  if (!S().ExportStimulus || !S().ExportSweep) return true;
  return InSeries_ForAll(group, series, ExportSweepStim_39, flag);
}

bool ExportSeriesOnline_42(void* series) {
  if (!ExportOnline_OnlineExport(series, 1)) return true;
  return Export_OnlineExport(series, 1);
}

// ExportSeries_44: the sweeps, their stimulus graphs, the series' analysis graphs.
bool ExportSeries_44(void* group, void* series, bool flag) {
  return DoExportSeries_43(group, series, flag) && ExportSeriesStim_41(group, series, flag) &&
         ExportSeriesOnline_42(series);
}

bool ExportGroup_46(void* group, bool flag) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  return InGroup_ForAll(group, ExportSeries_44, flag);
}

bool ExportRoot_47(void* root) { return InRoot_ForAll(root, ExportGroup_46, false); }

// ExportTraceBuffers_29: a block per visible trace buffer, its samples those of its displayed
// stretch (all of them when every trace is one wave).
const float* BufferSamples(int32_t b, int32_t first, int32_t count) {
  const TraceRecord* t = Trace_TraceBuffer(b);
  if (!t || count <= 0) return nullptr;
  // Data_TraceBuffer counts from the left edge of the buffer's displayed window.
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[Index_TraceBuffer(b)];
  const double dx = t->XInterval;
  const double left = dx != 0 ? std::round(slot.XMin / dx) : 0;
  if (!std::isfinite(left) || std::fabs(left) > 1e9) return nullptr;
  double time = 0;
  const float* a = Data_TraceBuffer(b, int32_t(first - int64_t(left)), time);
  const float* z = Data_TraceBuffer(b, int32_t(first + count - 1 - int64_t(left)), time);
  return a && z && z - a == count - 1 ? a : nullptr;
}

bool ExportTraceBuffers_29() {
  bool result = true;
  for (int32_t b = 0; b < kBuffers; ++b) {
    BufferWritten_7[b] = false;
    if (!Visible_TraceBuffer(Index_TraceBuffer(b)) || !SetupDrawing_TraceBuffer(b)) continue;
    int32_t first = 0, count = 0;
    if (!InDisplay_TraceBuffer(b, first, count)) continue;
    TraceRecord* trace = Trace_TraceBuffer(b);
    if (!trace) return false;
    if (OneTracePerWave_4) {
      first = 0;
      count = Current_TraceBuffer[b].Points;
    }
    if (count <= 0) continue;
    const float* samples = BufferSamples(b, first, count);
    if (!samples) return false;
    const std::string name = BufferWaveName(trace);
    const double start = trace->TimeOffset + trace->XInterval * first;
    result = Mode_1 == Samples::Binary
                 ? WriteBinaryWave_22(name, trace, samples, 0, count, false, start)
                 : WriteTraceAsASCII_18(name, samples, 0, count, true, true);
    if (!result) continue;
    BufferWritten_7[b] = true;
    Start("X SetScale/P x," + Real(start) + ", " +
          Real(trace->XInterval) + ",");
    AddQuoted(Field(trace->XUnit), false);
    Add(", " + name);
    Put();
    Start("X SetScale y,0,0,");
    AddQuoted(Field(trace->YUnit), false);
    Add(", " + name);
    Put();
    AddEmptyLine_ExpASCII();
  }
  return result;
}

// ---- the run ------------------------------------------------------------------------------------

// The samples can be loaded from the data file itself only where Igor finds there what the
// oscilloscope shows: no trace stored interleaved, nothing subtracted, no digital filter.
bool RawDataAccess() {
  const SettingsRecord& s = S();
  if (s.IgorMode != 0 || s.SubRefSeries || s.SubTBuffers) return false;
  for (int32_t n = 1; n <= 32; ++n)
    if (s.DigBandwidth[n] > 0) return false;
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataRoot) return false;
  for (int32_t g = 1; g <= Entries_Tree(t->DataRoot); ++g) {
    void* group = Get_Tree(t->DataRoot, g);
    for (int32_t e = 1; e <= Entries_Tree(group); ++e) {
      void* series = Get_Tree(group, e);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        for (int32_t k = 1; k <= Entries_Tree(sweep); ++k) {
          auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, k));
          if (trace && IsInterleaved_DataFile(*trace)) return false;
        }
      }
    }
  }
  return true;
}

bool FolderExists(const std::string& path) {
  pf::PathInfo info;
  return pf::StatPath(qm::ToOSPath(qm::ResolvePath(path.c_str(), int(path.size()) - 1)), info) &&
         info.isFolder;
}

// The export file is given up: closed, and removed where no file stood under its name before
// (an earlier file of that name stays as it was).
void GiveUpFile(bool existed) {
  CloseFile_ExpBase(false);
  if (!existed) {
    const int16_t result = Result_IOBase;
    Delete_IOFiles(FileName_ExpBase, 255);
    Result_IOBase = result;
  }
}

// The file body begins every wave name, before the tree indices, and is cut to 16 characters so
// that the names stay within Igor's 31. Where the cut splits a number, or ends a run of numbers
// that goes on after it (a date), what is left of the run would read as part of the indices
// ("Username_2026_12" + "_1_1_1_1" looks like the first of December): the run is dropped whole.
void CutFileBody(char (&body)[32]) {
  constexpr size_t kBody = 16;
  const std::string whole(Field(body));
  if (whole.size() <= kBody) return;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t next = whole[kBody] == '_' ? kBody + 1 : kBody;
  const size_t end = whole.find('_', next);
  const std::string_view after = std::string_view(whole).substr(next, end - next);
  const bool runGoesOn = !after.empty() && std::all_of(after.begin(), after.end(), digit);
  std::string text = whole.substr(0, kBody);
  while (runGoesOn) {
    if (!text.empty() && text.back() == '_') text.pop_back();
    const size_t sep = text.rfind('_');
    if (sep == std::string::npos) break;
    const std::string_view part = std::string_view(text).substr(sep + 1);
    if (part.empty() || !std::all_of(part.begin(), part.end(), digit)) break;
    text.resize(sep);
  }
  Assign_Strings(body, text);
}

// CreateMacroFile_48: the names of the export, the file opened with its head, and the folder of
// the binary waves beside it.
bool CreateMacroFile_48() {
  CheckWaveName_IgorBinary(FileBody_ExpBase);
  CutFileBody(FileBody_ExpBase);
  FileBodyLength_ExpBase = Length_Strings(FileBody_ExpBase);
  Assign_Strings(IgorPath_ExpBase, std::string_view(Legal<32>(Body() + "_Path")));
  WavesFolder_2.clear();
  int32_t length = 0;
  const bool existed = Lookup_IOFiles(FileName_ExpBase, 255, length);
  if (!OpenFile_ExpBase(FileOpenMode(0))) {
    qm::ReportExportFailure("Opening IGOR file");
    return false;
  }
  Line("IGOR");
  if (!S().ExportSweep) return true;
  std::string folder;
  if (Mode_1 == Samples::Raw) {
    TreeHandle* t = State_StimBase.CurrTree;
    const std::string_view data = t ? Field(t->DataFilePath) : std::string_view();
    const size_t slash = data.rfind('/');
    if (slash != std::string_view::npos) folder = data.substr(0, slash + 1);
  } else if (Mode_1 == Samples::Binary) {
    // "<export file>_Waves" beside the export file; one that stands there already is written
    // into only where the export file may be replaced.
    char base[256] = {};
    Assign_Strings(base, FileName_ExpBase);
    StripExtension_IOBase(base);
    folder = std::string(Field(base)) + "_Waves";
    // A link (to a folder elsewhere) or anything but a folder under the name is refused with
    // its cause: the waves go into a folder of that name only.
    if (!qm::ExportPlaceAllowed(folder, true)) {
      GiveUpFile(existed);
      return false;
    }
    if (FolderExists(folder)) {
      if (!existed && !qm::MayReuseExportFolder(folder.c_str(), "waves")) {
        GiveUpFile(existed);
        return false;
      }
    } else if (!CreateDirectory_IOFiles(folder)) {
      ErrorMessage_ExpBase("Creating path", true, true);
      GiveUpFile(existed);
      return false;
    }
    folder += "/";
    if (folder.size() > 255 || !SetDirectory_IOFiles(folder)) {
      ErrorMessage_ExpBase("Setting path", true, true);
      GiveUpFile(existed);
      return false;
    }
    WavesFolder_2 = folder;
    // The folder may hold waves and other files of the user's: the export replaces or removes
    // there only the waves an earlier export of this name wrote.
    const std::string_view file = Field(FileName_ExpBase);
    qm::BeginExportFolder(folder, file.substr(file.rfind('/') + 1), ".ibw", {Body()});
  }
  if (!folder.empty()) {
    Work_ExpBase[0] = '\0';
    AppendGivenPath_IgorBinary(IgorPath_ExpBase, folder.c_str(), Work_ExpBase, WorkHigh_ExpBase,
                               S().IgorOS == 1);
    Put();
  }
  AddEmptyLine_ExpASCII();
  return true;
}

// Step 7 of the run: the number of graphs per layout page, asked for where dialogs are allowed.
bool GraphsPerPage() {
  int16_t& k = S().GraphsPerPage;
  if (k < 1 || k > 32) {
    if (!State_StimBase.ShowAlerts) {
      ErrorMessage_ExpBase(kGraphsPerPage, false, true);
      return false;
    }
    k = 10;
  }
  if (!State_StimBase.ShowAlerts) return true;
  for (;;) {
    if (!One_InputDialog("How many graphs per page?", "     Graphs per page", &k, kInputInteger))
      return false;
    if (k >= 1 && k <= 32) return true;
    OK_Alert(kGraphsPerPage);
  }
}

// The settings that the export changes for its run.
struct KeptSettings {
  bool overlayAll, overlaySweeps, overlayTraces, exportStimulus, fixedXWidth;
  double startTime, endTime;
  KeptSettings()
      : overlayAll(S().OverlayAll),
        overlaySweeps(S().OverlaySweeps),
        overlayTraces(S().OverlayTraces),
        exportStimulus(S().ExportStimulus),
        fixedXWidth(S().FixedXWidth),
        startTime(S().StartTime),
        endTime(S().EndTime) {}
  void Restore() const {
    SettingsRecord& s = S();
    s.OverlayAll = overlayAll;
    s.OverlaySweeps = overlaySweeps;
    s.OverlayTraces = overlayTraces;
    s.ExportStimulus = exportStimulus;
    s.FixedXWidth = fixedXWidth;
    s.StartTime = startTime;
    s.EndTime = endTime;
  }
};

}  // namespace

// ---- exported procedures --------------------------------------------------------------------------

void InitModule_ExpIgor() {
  Mode_1 = Samples::Binary;
  WavesFolder_2.clear();
  GraphIndex_3 = 0;
  OneTracePerWave_4 = false;
  Axes_5 = SweepAxes{};
  Waves_6.clear();
  for (bool& b : BufferWritten_7) b = false;
}

void DoExport_ExpIgor() {
  const CursorShape cursor = GetCursorShape_Mouse();
  const KeptSettings kept;
  char directory[256] = {};
  GetDirectory_IOFiles(directory, 255);
  WindowCounter_ExpBase = 0;
  GraphIndex_3 = 0;
  Mode_1 = RawDataAccess() ? Samples::Raw : S().IgorMode == 2 ? Samples::Text : Samples::Binary;
  UseGBLoad_ExpBase = Mode_1 == Samples::Raw;
  OneTracePerWave_4 = State_StimBase.ExportFullSweeps && S().IgorOneGraph;
  Waves_6.clear();
  for (bool& b : BufferWritten_7) b = false;
  TreeHandle* t = State_StimBase.CurrTree;
  auto end = [&] {
    SetDirectory_IOFiles(std::string_view(Field(directory)));
    CloseFile_ExpBase(false);
    qm::EndExportFolder(false);
    WavesFolder_2.clear();
    Waves_6.clear();
    SetCursorShape_Mouse(cursor);
  };
  if (S().ExportTarget != 1 || !t) return end();
  // The target as the dispatcher fixed it; the walks move the Replay selection.
  void* root = t->CurrRoot;
  void* group = t->CurrGroup;
  void* series = t->CurrSeries;
  void* sweep = t->CurrSweep;
  auto* trace = static_cast<TraceRecord*>(t->CurrTrace);
  if (!SelectFile_ExpASCII("IGOR file", ".itx") || !CreateMacroFile_48()) return end();
  // The head stands in the file also where the export ends before its walk.
  FlushFile_ExpBase();
  if (S().IgorLayout && !GraphsPerPage()) return end();

  if (State_StimBase.ExportFullSweeps && !OneTracePerWave_4) {
    SettingsRecord& s = S();
    s.OverlayTraces = true;
    s.OverlaySweeps = s.OverlayAll = false;
    UpdateOverlays_OsciDialog();
  }
  bool reload = false;
  if (OneTracePerWave_4 && (S().StartTime > 0 || S().EndTime < 1 || S().FixedXWidth)) {
    S().StartTime = 0;
    S().EndTime = 1;
    S().FixedXWidth = false;
    reload = true;
  }
  qm::ExportHooks.startRunning("exporting");
  MoveTreeLevel_TreeProcs();
  BlockAsyncUpdates_DialogUt(OldAsyncUpdates_ExpBase);
  UpdateAll_DialogUt();

  bool ok = true;
  if (S().ExportSweep && !ExportTraceBuffers_29()) {
    qm::ReportExportFailure("Problems exporting IGOR trace buffer files.");
    ok = false;
  }
  if (ok && WritingOK_ExpBase) {
    switch (TargetLevel_ExpBase) {
      case RootLevel_Pulsed: ok = ExportRoot_47(root); break;
      case GroupLevel_Pulsed: ok = ExportGroup_46(group, false); break;
      case SeriesLevel_Pulsed: ok = ExportSeries_44(group, series, false); break;
      case SweepLevel_Pulsed: ok = ExportSweep_40(group, series, sweep); break;
      case TraceLevel_Pulsed: ok = ExportTrace_34(group, series, sweep, trace); break;
      default: ok = false; break;
    }
    if (ok && TargetLevel_ExpBase <= SeriesLevel_Pulsed && ExportOnline_OnlineExport(nullptr, 2))
      ok = Export_OnlineExport(nullptr, 2);
  }
  ok = CloseFile_ExpBase(ok && WritingOK_ExpBase) && ok;
  if (ok)
    MoveLeft_TreeProcs(TargetLevel_ExpBase);
  else
    qm::ReportExportFailure("Problems generating IGOR data.");
  // The waves of an earlier export under this name would lie beside the ones the file loads.
  qm::EndExportFolder(ok);

  SetDirectory_IOFiles(std::string_view(Field(directory)));
  kept.Restore();
  UpdateOverlays_OsciDialog();
  if (reload) ReloadLast_OsciProcs();
  qm::ExportHooks.stopRunning();
  end();
}

void NextWindowPos_ExpIgor() {
  const int32_t n = std::max(WindowCounter_ExpBase, 0);
  const int32_t q = n / 20, r = n % 20;
  const int32_t left = 60 + 18 * (q + r), top = 46 + 18 * r;
  Add("/W=(" + Integer(left) + "," + Integer(top) + "," + Integer(left + 400) + "," +
      Integer(top + 200) + ") ");
  WindowCounter_ExpBase = n + 1;
}

void AppendMarkerAndColor_ExpIgor(const char* wave, uint8_t markerKind, RGBColor colour,
                                  int32_t markerSize, bool line, bool markers, int32_t points) {
  // Igor's markers for the oscilloscope's dot, plus, star, diamond, cross and square.
  static constexpr int kIgorMarker[6] = {8, 0, 2, 7, 1, 5};
  const std::string w(wave ? Field(wave, 32) : std::string_view());
  const std::string size = markerSize > 0 ? ",msize(" + w + ")=" + Integer(markerSize) : "";
  Start("X ModifyGraph ");
  if (points < 100 && (!line || markers)) {
    if (markerKind <= 5)
      Add("mode(" + w + ")=" + (line ? "4" : "3") + ", marker(" + w + ")=" +
          Integer(kIgorMarker[markerKind]) + size + ",");
    else
      Add("mode(" + w + ")=2" + size + ",");
  }
  Add("rgb(" + w + ")=(" + Integer(colour.red) + "," + Integer(colour.green) + "," +
      Integer(colour.blue) + ")");
  Put();
}

void MoveToLayout_ExpIgor(const char* graph, bool framed) {
  const int32_t k = S().GraphsPerPage;
  if (!S().IgorLayout || k < 1 || k > 32 || !graph) return;
  const std::string g(Field(graph, 32));
  const int32_t index = GraphIndex_3;
  const int32_t page = index / k + 1;
  const bool newPage = index % k == 0;
  const int32_t place = 680 / k;
  const int32_t top = (index % k) * place + 55, left = 80, width = 480, height = place - 4;
  const std::string layout = Legal<32>("Page" + Integer(page) + "_" + Body());
  if (newPage) {
    Start("X NewLayout as ");
    AddQuoted("Page" + Integer(page) + ": " + DataFileName(), false);
    Put();
    Line("X DoWindow/C " + layout);
  } else {
    Line("X DoWindow/F " + layout);
  }
  Line("X AppendLayoutObject graph " + g);
  if (framed) Line(std::string("X ModifyLayout ") + (newPage ? "units=2, " : "") + "frame=0, trans=1");
  Line("X ModifyLayout left(" + g + ")=" + Integer(left) + ", top(" + g + ")=" + Integer(top) +
       ", width(" + g + ")=" + Integer(width) + ", height(" + g + ")=" + Integer(height));
  if (newPage) {
    const std::string text = layout + "L";
    Start("X TextBox/N=" + text + "/F=0/A=MC ");
    AddQuoted("Page " + Integer(page) + ", " + DataFileName(), true);
    Put();
    Line("X ModifyLayout left(" + text + ")=" + Integer(left) + ", top(" + text + ")=737");
  }
  GraphIndex_3 = index + 1;
}

void AppendEscapedString_ExpIgor(std::string& line, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\0': return;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\l"; break;
      case '\r': line += "\\r"; break;
      case '"':
      case '\'':
      case '\\':
        line += '\\';
        line += c;
        break;
      default:
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) {
          const auto u = uint8_t(c);
          line += '\\';
          line += char('0' + (u >> 6));
          line += char('0' + ((u >> 3) & 7));
          line += char('0' + (u & 7));
        } else {
          line += c;
        }
        break;
    }
  }
}

void AppendEscapedString_ExpIgor(char* line, int high, const char* text, int textHigh) {
  if (!line || high < 0 || !text || textHigh < 0) return;
  std::string escaped;
  AppendEscapedString_ExpIgor(escaped, std::string_view(text, strnlen(text, size_t(textHigh) + 1)));
  Concat_Strings(line, high, escaped.c_str(), int(escaped.size()) - 1);
}
