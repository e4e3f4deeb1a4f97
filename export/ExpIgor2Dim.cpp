// The two exports of scans as two-dimensional Igor binary waves (version 5): the scan lines of a
// series as one matrix per trace position, and the result grid of a group as one matrix per
// analysis result, each file written through the export file frame into one new folder beside
// the data file.
#include "ExpIgor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Display.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "FileCalls.h"
#include "ForAll.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "IgorBinary.h"
#include "Mouse.h"
#include "OnlineRun.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

constexpr char kMicrons[] = "\xB5m";  // µm in the program's character set
constexpr int32_t kResults = 16;      // notebook results of a sweep, at most
constexpr char kNoDimensions[] = "Error: no information on Matrix dimensions found.";

std::string Field(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// A label or result name as part of a file or folder name: it can name no other folder.
std::string PathSafe(std::string text) {
  for (char& c : text)
    if (c == '/' || c == '\0') c = '_';
  return text;
}

std::string Number(int32_t n) { return std::to_string(n); }

// The open data file's path without its extension, and its folder (ending in "/").
bool DataFileBase(std::string& base, std::string& folder) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFilePath[0]) return false;
  char path[256] = {};
  Assign_Strings(path, t->DataFilePath);
  StripExtension_IOBase(path);
  base = path;
  const size_t slash = base.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  return true;
}

// TRUE when name is one element of a path: no separator, not "." or "..".
bool OneElement(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The export's folder beside the data file: base + suffix + "/". FALSE (nothing made) when the
// name would leave the data file's folder; else the folder exists afterwards (an existing one
// is taken) or "Creating path" is reported with the file error.
bool MakeFolder(const std::string& base, const std::string& dataFolder, const std::string& suffix,
                std::string& folder) {
  const std::string name = base.substr(dataFolder.size()) + suffix;
  folder = dataFolder + name + "/";
  if (!OneElement(name) || folder.size() > 255) {
    ErrorMessage_ExpBase("Creating path: \"" + name + "\" is no folder name", false, true);
    return false;
  }
  // Only a folder of that name takes the waves: a link or anything else there is refused.
  if (!qm::ExportPlaceAllowed(folder, true)) return false;
  if (CreateDirectory_IOFiles(folder)) return true;
  const int16_t result = Result_IOBase;
  pf::PathInfo info;
  if (pf::StatPath(qm::ToOSPath(qm::ResolvePath(folder.c_str(), int(folder.size()) - 1)), info) &&
      info.isFolder) {
    Result_IOBase = 0;
    return true;
  }
  Result_IOBase = result;
  ErrorMessage_ExpBase("Creating path", true, true);
  return false;
}

// The wave file "Wave<k>_<name>.ibw" in the folder; FALSE when it would lie elsewhere.
bool WaveFile(const std::string& folder, int32_t k, const std::string& name, std::string& path) {
  const std::string file = "Wave" + Number(k) + "_" + PathSafe(name) + ".ibw";
  path = folder + file;
  return OneElement(file) && path.size() <= 255;
}

// One version 5 wave through the export file frame: the file, once complete, replaces an
// earlier one only with the user's consent or the export's permission. write puts the columns
// into IOHandle_ExpBase after the header.
template <class Columns>
bool WriteWaveFile(const std::string& path, int32_t columns, int32_t rows, WaveElementKind kind,
                   const char* waveName, const char* dataUnits, double rowStep,
                   double columnStep, Columns write) {
  Assign_Strings(FileName_ExpBase, std::string_view(path));
  if (!qm::MayReplaceExportFile(FileName_ExpBase)) return false;
  if (!OpenFile_ExpBase(0)) return false;
  WritingOK_ExpBase = true;
  bool ok = FlushFile_ExpBase() &&
            qm::WriteWaveMatrixHeader(IOHandle_ExpBase, columns, rows, kind, false, waveName,
                                      kMicrons, dataUnits, rowStep, columnStep) &&
            write();
  return CloseFile_ExpBase(ok) && ok;
}

// ---- the scan lines of a series -------------------------------------------------------------

struct ScanLines {
  int32_t rows = 0;
  std::vector<float> column;
  bool written = true;  // every column was written
};
ScanLines Scan_1;

// The oscilloscope's window for the duration of a scan export: a scan line is taken whole.
struct WholeTraceWindow {
  bool fixed;
  double xmin, xmax, page;
  WholeTraceWindow()
      : fixed(Settings_Setup.FixedXWidth),
        xmin(Settings_Setup.FixedXmin),
        xmax(Settings_Setup.FixedXmax),
        page(State_Display.PageNumber) {}
  ~WholeTraceWindow() {
    Settings_Setup.FixedXWidth = fixed;
    Settings_Setup.FixedXmin = xmin;
    Settings_Setup.FixedXmax = xmax;
    State_Display.PageNumber = page;
    State_Display.LastTraceValid = false;
  }
  static void Cover(const TraceRecord* t) {
    Settings_Setup.FixedXWidth = true;
    Settings_Setup.FixedXmin = t->TimeOffset;
    Settings_Setup.FixedXmax = t->TimeOffset + t->XInterval * std::max(t->DataPoints, 1);
    State_Display.PageNumber = 1.0;
  }
};

// DoExportScanLine_38: the trace at position RelevantTrace_ExpBase of the sweep becomes the
// column of the sweep's position; points the trace does not have read not-a-number.
bool DoExportScanLine_38(void* group, void* series, void* sweep, bool) {
  (void)group;
  SetStartPage_ExpASCII();
  auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, RelevantTrace_ExpBase));
  if (!t || !(t->XInterval > 0) || qm::ExportHooks.aborted()) return false;
  WholeTraceWindow::Cover(t);
  if (!LoadTrace_Display(series, sweep, t, true)) return false;
  const float* data = GetTraceData_Display(series, sweep, t, false);
  if (!data) return false;
  ScanLines& s = Scan_1;
  const int64_t held = t->FirstLoadedPoint;
  const int64_t end = std::min<int64_t>(held + t->LoadedPoints, t->DataPoints);
  for (int64_t k = 0; k < s.rows; ++k)
    s.column[size_t(k)] = k >= held && k < end ? data[k - held] : std::numeric_limits<float>::quiet_NaN();
  return qm::WriteWaveMatrixColumn(IOHandle_ExpBase, s.column.data(), GetEntry_Tree(sweep),
                                   s.rows, 4);
}

// The selection of the Replay window: its group, series, sweep and trace, all present.
bool Selection(TreeHandle*& t) {
  t = State_StimBase.CurrTree;
  if (!t) return false;
  if (t->SelectionTarget) GetRelatives_TreeTools(*t, t->SelectionTarget);
  return true;
}

bool Complete(const TreeHandle* t) {
  return t->CurrGroup && t->CurrSeries && t->CurrSweep && t->CurrTrace;
}

// An export (or a scan export) is running: this one is refused.
bool Busy() {
  if (!Exporting_ExpBase) return false;
  ErrorMessage_ExpBase("Cannot export while exporting... ", false, true);
  return true;
}

// ---- the result grid of a group ---------------------------------------------------------------

struct ResultGrid {
  double* values = nullptr;  // 16 matrices of w x h
  int64_t w = 0, h = 0;
};
ResultGrid Grid_2;

// The grid of a series' scan record and its group's extents; FALSE when no grid can be had.
bool GridSize(const GroupRecord* group, const SeriesRecord* series, int64_t& w, int64_t& h) {
  const double pointStep = series->Scan.XIncrement, lineStep = series->Scan.YIncrement;
  if (!(pointStep > 0) || !(lineStep > 0)) return false;
  const double a = std::round(group->MatrixWidth / pointStep) + 1;
  const double b = std::round(group->MatrixHeight / lineStep) + 1;
  if (!(a >= 1 && a < 1e9) || !(b >= 1 && b < 1e9)) return false;
  w = int64_t(a);
  h = int64_t(b);
  return true;
}

// ExportSweepMatrix_37: the sweep's notebook results at its series' grid point.
bool ExportSweepMatrix_37(void* group, void* series, void* sweep, bool) {
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return false;
  double values[kResults] = {};
  const int32_t n = std::min(GetNoteResults_OnlineRun(values), kResults);
  if (n <= 0) return false;
  auto* g = static_cast<GroupRecord*>(group);
  auto* s = static_cast<SeriesRecord*>(series);
  int64_t w = 0, h = 0;
  if (!(g->MatrixWidth > 0) || !GridSize(g, s, w, h)) {
    WriteLine_TermIO(kNoDimensions);
    return false;
  }
  const ResultGrid& grid = Grid_2;
  const int64_t x = s->Scan.MatrixXIndex, y = s->Scan.MatrixYIndex;
  // A series of another grid or outside this one cannot take its place in the matrices.
  if (w != grid.w || h != grid.h || x >= grid.w || y >= grid.h) {
    WriteLine_TermIO("Series " + Number(g->GroupCount) + "_" + Number(s->SeriesCount) +
                     ": grid point " + std::to_string(x) + "/" + std::to_string(y) +
                     " lies outside the " + std::to_string(grid.w) + " x " +
                     std::to_string(grid.h) + " matrix; skipped.");
    return true;
  }
  const int64_t size = grid.w * grid.h;
  for (int32_t r = 0; r < n; ++r) grid.values[r * size + y * grid.w + x] = values[r];
  return true;
}

// ExportSeriesMatrix_45.
bool ExportSeriesMatrix_45(void* group, void* series, bool flag) {
  return InSeries_ForAll(group, series, ExportSweepMatrix_37, flag);
}

}  // namespace

bool ExportSeries2Dim_ExpIgor() {
  TreeHandle* t = nullptr;
  if (!Selection(t)) return false;
  if (t->CurrLevel != SeriesLevel_Pulsed) {
    ErrorMessage_ExpBase("Please select the Series Level in the Data Tree.", false, true);
    return false;
  }
  const CursorShape cursor = GetCursorShape_Mouse();
  if (!Complete(t)) return false;
  auto* group = static_cast<GroupRecord*>(t->CurrGroup);
  auto* series = static_cast<SeriesRecord*>(t->CurrSeries);
  void* sweep = t->CurrSweep;
  const int32_t lines = Entries_Tree(series);
  double lineStep = series->Scan.YIncrement;
  if (!(lineStep > 0)) lineStep = 1.0;
  if (lines <= 3) {
    ErrorMessage_ExpBase("Not enough Scan Lines. At least 4 Scan Lines are required.", false,
                         true);
    return false;
  }
  std::string base, dataFolder;
  if (!DataFileBase(base, dataFolder) || Busy()) return false;
  Exporting_ExpBase = true;
  const WholeTraceWindow window;
  bool result = false;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    RelevantTrace_ExpBase = i;
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (trace->DataFormat != 2) {
      ErrorMessage_ExpBase("This is not a valid 3D Scan. If you think it is then please contact "
                           "the Quellmar support.",
                           false, true);
      result = false;
      break;
    }
    std::string folder, path;
    if (!MakeFolder(base, dataFolder,
                    "_" + PathSafe(Field(series->Label, sizeof series->Label)) + "_" +
                        Number(group->GroupCount) + "_" + Number(series->SeriesCount),
                    folder)) {
      result = false;
      break;
    }
    const std::string label = Field(trace->Label, sizeof trace->Label);
    if (!WaveFile(folder, i, label, path)) {
      WriteLine_TermIO("WARNING: Export to " + path + " failed!");
      result = false;
      break;
    }
    char name[32] = {};
    Assign_Strings(name, std::string_view(label));
    CheckWaveName_IgorBinary(name);
    char unit[9] = {};
    Assign_Strings(unit, std::string_view(Field(trace->YUnit, sizeof trace->YUnit)));
    Scan_1.rows = std::max(trace->DataPoints, 0);
    Scan_1.column.assign(size_t(Scan_1.rows), 0.0f);
    result = WriteWaveFile(path, lines, Scan_1.rows, RealWave_IgorBinary, name, unit,
                           1e6 * trace->XInterval, 1e6 * lineStep, [&] {
                             return InSeries_ForAll(group, series, DoExportScanLine_38, false);
                           });
    if (!result) break;
    WriteLine_TermIO("Igor Wave was written to " + path);
  }
  Scan_1 = ScanLines{};
  Exporting_ExpBase = false;
  SetCursorShape_Mouse(cursor);
  return result;
}

bool ExportMatrix2Dim_ExpIgor() {
  TreeHandle* t = nullptr;
  if (!Selection(t)) return false;
  if (t->CurrLevel != GroupLevel_Pulsed) {
    ErrorMessage_ExpBase("Please select the Group Level in the Data Tree.", false, true);
    return false;
  }
  if (!Complete(t)) return false;
  auto* group = static_cast<GroupRecord*>(t->CurrGroup);
  auto* series = static_cast<SeriesRecord*>(t->CurrSeries);
  int64_t w = 0, h = 0;
  BufferHandle heap = State_StimBase.ScratchHeap;
  int64_t heapBytes = 0, freeBytes = 0;
  int32_t segments = 0, freeCount = 0;
  if (heap) GetSize_Buffer(heap, heapBytes, segments, freeBytes, freeCount);
  // Matrices larger than the scratch heap come from a grid that is no grid.
  const bool sized = GridSize(group, series, w, h) && w * h <= INT32_MAX / 8;
  const int64_t bytes = sized ? int64_t(kResults) * w * h * 8 : 0;
  if (!sized || (heap && bytes > heapBytes)) {
    WriteLine_TermIO(kNoDimensions);
    return false;
  }
  std::string base, dataFolder, folder;
  if (!DataFileBase(base, dataFolder) || Busy()) return false;
  if (!MakeFolder(base, dataFolder,
                  "_" + PathSafe(Field(group->Label, sizeof group->Label)) + "_" +
                      Number(group->GroupCount),
                  folder))
    return false;
  if (!heap) return false;
  double* values = nullptr;
  Allocate_Buffer(heap, bytes, values);
  if (!values) return false;
  std::memset(values, 0, size_t(bytes));
  Grid_2 = ResultGrid{values, w, h};
  Exporting_ExpBase = true;
  // The walk evaluates every sweep of the group: the user's analysis (graphs, last results)
  // waits aside meanwhile, as for the other exports.
  SetGraphsAside_OnlineRun();
  const bool walked = InGroup_ForAll(group, ExportSeriesMatrix_45, false);
  if (walked) {
    const int32_t count = std::min(GetNoteResultCount_OnlineRun(), kResults);
    char descriptions[kResults][40] = {};
    GetNoteResultsDescr_OnlineRun(descriptions);
    for (int32_t r = 0; r < count; ++r) {
      const std::string name = Field(descriptions[r], 32);
      char waveName[32] = {};
      Assign_Strings(waveName, std::string_view(name));
      CheckWaveName_IgorBinary(waveName);
      char unit[9] = {};
      Assign_Strings(unit, std::string_view(Field(descriptions[r] + 32, 8)));
      std::string path;
      const double* matrix = values + int64_t(r) * w * h;
      const bool ok =
          WaveFile(folder, r + 1, name, path) &&
          WriteWaveFile(path, int32_t(h), int32_t(w), LRealWave_IgorBinary, waveName, unit,
                        1e6 * series->Scan.XIncrement, 1e6 * series->Scan.YIncrement, [&] {
                          return qm::WriteWaveMatrixColumn(IOHandle_ExpBase, matrix, 1,
                                                           int32_t(w * h), 8);
                        });
      WriteLine_TermIO(ok ? "Igor Wave was written to " + path
                          : "WARNING: Export to " + path + " failed!");
    }
  }
  PutGraphsBack_OnlineRun();
  Exporting_ExpBase = false;
  Grid_2 = ResultGrid{};
  Deallocate_Buffer(heap, bytes, values);
  return walked;
}
