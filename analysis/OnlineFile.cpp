/*
 * Converts the records of an analysis tree (root, method and function) between their fixed file
 * layout and the structures used in memory, one record per call. FileToRam_OnlineFile decodes a
 * record in the buffer it arrived in; RamToFile_OnlineFile encodes one into image_ and hands out
 * its address. Both set the direction with InitProcs_Bytes, so one list of offsets serves reading
 * and writing, apart from a few function fields that need translation. Reading a root leaves
 * fileVersion_, maxTraces_ and root_ behind for the records below it, so the root has to come
 * first. A checksum step closes each successful conversion.
 */
#include "OnlineFile.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Bytes.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

int32_t FileSizes_OnlineFile[Levels_OnlineTree] = {
    RootFileSize_OnlineFile, MethodFileSize_OnlineFile, FunctionFileSize_OnlineFile};
uint8_t LoadResult_OnlineFile = 0;

namespace {

constexpr int32_t kGraphFileSize = 152;
constexpr int32_t kScalingFileSize = 40;
constexpr int32_t kEntryFileSize = 16;
constexpr int32_t kGraphsAt = 40;
constexpr int32_t kHeadersAt = 1872;
// FixedMin and FixedMax of both axes lie outside the graph blocks, in four arrays of 12 eight-byte
// values: 2256 + 96 = 2352, then 2448 and 2544.
constexpr int32_t kXFixedMinAt = 2256;
constexpr int32_t kXFixedMaxAt = 2352;
constexpr int32_t kYFixedMinAt = 2448;
constexpr int32_t kYFixedMaxAt = 2544;
constexpr int32_t kRootChecksum = 44;
constexpr int32_t kMethodChecksum = 1868;
constexpr int32_t kFunctionChecksum = 92;
constexpr int32_t kWrittenMaxTraces = 32;

static_assert(RootFileSize_OnlineFile == 64);
static_assert(MethodFileSize_OnlineFile == 2640);
static_assert(FunctionFileSize_OnlineFile == 168);
static_assert(kGraphFileSize == 152 && kScalingFileSize == 40 && kEntryFileSize == 16);
// The 12 stored graphs of 152 bytes run from byte 40 to 1864, and the checksum follows 4 bytes
// later at 1868. Another graph count or record size stops the build here instead of silently
// shifting the file layout.
static_assert(kGraphsAt + StoredGraphs_OnlineTree * kGraphFileSize + 4 == kMethodChecksum);
static_assert(kYFixedMaxAt + StoredGraphs_OnlineTree * 8 == MethodFileSize_OnlineFile);
static_assert(88 + Entries_OnlineTree * kEntryFileSize == kGraphFileSize);

// The conversion image, as large as the largest file record.
alignas(16) uint8_t image_[MethodFileSize_OnlineFile];
char treeName_[32] = "Online";  // names a record in checksum messages
int32_t counters_[Levels_OnlineTree];
int32_t maxTraces_ = 32;       // of the file being read
int32_t fileVersion_ = 0;      // of the file being read
// The root of the file being read: records are read in place, the root before its methods.
AnalysisRootRecord* root_ = nullptr;

void Alert_1(const std::string& text) { WriteAlertLine_TermIO(text.c_str(), int(text.size())); }

// The version question. Versions 9 and 10 are converted on reading; anything older, or newer
// than this program (whose records may hold fields it does not know), is loaded only when the
// user insists.
bool VersionCheck_14(int32_t version) {
  if (version >= 9 && version <= Version_OnlineFile) return true;
  const std::string q = "This is an unknown \"online\"-file version (v" + std::to_string(version) +
                        ").\nLoad anyway?";
  return YesNo_Alert(q.c_str(), int(q.size()), false);
}

void ProcessScalingRec_9(int32_t at, GraphScalingRecord& s) {
  ProcessLReal_Bytes(at + 0, s.Min);
  ProcessLReal_Bytes(at + 8, s.Max);
  ProcessLReal_Bytes(at + 16, s.GridFactor);
  ProcessInt16_Bytes(at + 24, s.AxisSetting);
  ProcessInt16_Bytes(at + 26, s.TicCount);
  ProcessByte_Bytes(at + 28, s.AxisState);
  ProcessByte_Bytes(at + 29, s.Position);
  ProcessByte_Bytes(at + 30, s.ScaleType);
  ProcessByte_Bytes(at + 31, s.ScaleMode);
  ProcessBool_Bytes(at + 32, s.NoUnit);
  ProcessBool_Bytes(at + 34, s.ZeroLine);
  ProcessBool_Bytes(at + 35, s.Grid);
  ProcessBool_Bytes(at + 36, s.NiceValues);
  ProcessBool_Bytes(at + 37, s.Labels);
  ProcessBool_Bytes(at + 38, s.Centered);
  ProcessBool_Bytes(at + 39, s.IncludeZero);
}

void ProcessEntryRec_10(int32_t at, GraphEntryRecord& e) {
  ProcessInt16_Bytes(at + 0, e.XFunction);
  ProcessInt16_Bytes(at + 2, e.YFunction);
  ProcessInt16_Bytes(at + 4, e.MarkerSize);
  ProcessCard16_Bytes(at + 6, e.Color.red);
  ProcessCard16_Bytes(at + 8, e.Color.green);
  ProcessCard16_Bytes(at + 10, e.Color.blue);
  ProcessByte_Bytes(at + 12, e.MarkerType);
  ProcessBool_Bytes(at + 13, e.EntryOn);
  ProcessBool_Bytes(at + 14, e.Connect);
  ProcessBool_Bytes(at + 15, e.TraceColor);
}

void ProcessGraphRec_11(int32_t at, AnalysisGraphRecord& g) {
  ProcessBool_Bytes(at + 0, g.Active);
  ProcessBool_Bytes(at + 1, g.Overlay);
  ProcessChar_Bytes(at + 2, g.Wrap);
  ProcessBool_Bytes(at + 3, g.OverlaySweeps);
  ProcessByte_Bytes(at + 4, g.Normalize);
  ProcessBool_Bytes(at + 5, g.Sort);
  ProcessScalingRec_9(at + 8, g.XScaling);
  ProcessScalingRec_9(at + 48, g.YScaling);
  for (int32_t e = 0; e < Entries_OnlineTree; ++e)
    ProcessEntryRec_10(at + 88 + kEntryFileSize * e, g.Entries[e]);
}

void ProcessRoot_13(AnalysisRootRecord& r, bool reading) {
  ProcessInt32_Bytes(0, r.Version);
  ProcessInt32_Bytes(4, r.Mark);
  ProcessPoly8_Bytes(8, r.VersionText, 32);
  uint8_t maxTraces = kWrittenMaxTraces;
  ProcessByte_Bytes(41, maxTraces);
  ProcessBool_Bytes(42, r.WindowsAssigned);
  ProcessPoly8_Bytes(48, r.GraphWindow, StoredGraphs_OnlineTree);
  if (reading) {
    // Kept for the methods read next. ProcessMethod_12 may write into this root, so the record
    // must stay at its address until they have been read.
    root_ = &r;
    fileVersion_ = r.Version;
    // A zero byte stands for 16 traces.
    maxTraces_ = maxTraces == 0 ? 16 : maxTraces;
    // The text may fill all 32 bytes in the file, so the last one is forced to end it.
    r.VersionText[31] = '\0';
  }
}

void ProcessMethod_12(AnalysisMethodRecord& m, bool reading) {
  ProcessInt32_Bytes(0, m.Mark);
  ProcessPoly8_Bytes(4, m.Name, 32);
  ProcessBool_Bytes(36, m.SharedXWindow1);
  ProcessBool_Bytes(37, m.SharedXWindow2);
  for (int32_t g = 0; g < StoredGraphs_OnlineTree; ++g) {
    AnalysisGraphRecord& graph = m.Graphs[g];
    ProcessGraphRec_11(kGraphsAt + kGraphFileSize * g, graph);
    ProcessPoly8_Bytes(kHeadersAt + 32 * g, graph.Header, 32);
    ProcessLReal_Bytes(kXFixedMinAt + 8 * g, graph.XScaling.FixedMin);
    ProcessLReal_Bytes(kXFixedMaxAt + 8 * g, graph.XScaling.FixedMax);
    ProcessLReal_Bytes(kYFixedMinAt + 8 * g, graph.YScaling.FixedMin);
    ProcessLReal_Bytes(kYFixedMaxAt + 8 * g, graph.YScaling.FixedMax);
  }
  if (reading && fileVersion_ <= 9 && root_) {
    // Up to version 9 a graph's Active byte held the window showing it (1 or 2).
    for (int32_t g = 0; g < StoredGraphs_OnlineTree; ++g) {
      uint8_t window = 0;
      ProcessByte_Bytes(kGraphsAt + kGraphFileSize * g, window);
      // The root's own assignment wins, and after it the first method that names a window: with
      // GraphWindow[3] at 0, a byte of 2 sets it to 2, and a later method's 1 changes nothing.
      if ((window == 1 || window == 2) && root_->GraphWindow[g] == 0) root_->GraphWindow[g] = window;
    }
  }
  if (reading) {
    m.Name[31] = '\0';
    for (int32_t g = 0; g < StoredGraphs_OnlineTree; ++g) m.Graphs[g].Header[31] = '\0';
    m.Expanded = 0;
  }
}

// The trace pair of a trace count: its kind and its index from 1 among the traces of the kind.
void TraceCountToEnumerator_5(int32_t traceCount, uint8_t& kind, int16_t& index) {
  // A trace is stored by kind and position rather than by its count, so it can be found again when
  // the configuration numbers its traces differently.
  if (traceCount >= 0 && traceCount < kTraceSlots_Setup) {
    kind = uint8_t(Settings_Setup.TcKind[traceCount]);
    index = int16_t(Settings_Setup.TcEnumerator[traceCount] + 1);
  } else {
    kind = 0;
    index = int16_t(traceCount);
  }
}

// The trace count of a stored pair; one that no trace of the configuration shows keeps its
// stored index (or 1) and is reported.
int16_t TcKindToTraceCount_6(AnalysisFunctionRecord& f, uint8_t kind, int16_t index,
                             const char* word) {
  // Stored indexes start at 1, those of the lookup at 0. A result of 0 counts as not found.
  const int32_t found = GetTraceIndex_DialogUt(kind, index - 1, index - 1);
  if (found > 0) return int16_t(found);
  // The file does not hold Name, so it has to be built before the message can quote it.
  FunctionName_OnlineFill(f);
  Alert_1(std::string(" ## Error loading function \"") + qm::dialog::Text(f.Name) + "\": " +
          word + "\" assignment failed. ## ");
  return index >= 1 && index <= 37 ? index : 1;
}

// The kinds excluded here get TraceCount 1 from ReadFunction_8 without a lookup, so a stored pair
// that fits no trace raises no message for them.
bool UsesFunctionTrace(uint8_t kind) {
  return !(kind <= 3 || kind == 24 || (kind >= 27 && kind <= 38) || kind == 51 || kind == 52 ||
           (kind >= 60 && kind <= 65) || kind == 73 || kind == 74);
}

// For these kinds a positive RightOperand is a trace count, so the file holds it as a pair: the
// index at byte 46 and the kind at byte 90.
bool HasSecondTrace(uint8_t kind) {
  return kind == 53 || kind == 66 || kind == 79 || kind == 103 || kind == 104;
}

int16_t RoundedOperand(double v) {
  // NaN and values beyond 16 bits are caught before the cast, whose result would otherwise be
  // undefined or wrong: NaN gives 0 and 40000.0 gives 32767.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r > 32767.0) return 32767;
  if (r < -32768.0) return -32768;
  return int16_t(r);
}

void Version2x73_to_Version2x74_7(AnalysisFunctionRecord& f) {
  const uint8_t k = f.Kind;
  if (k == 13 || k == 102 || k == 105) f.RightOperand = 0;
  // In older files these kinds hold the source in TargetValue: a 5 there moves to SourceValue and
  // TargetValue becomes 0. For the other kinds, whatever was read from byte 162 is dropped.
  if (k == 28 || k == 77 || k == 79 || k == 98 || k == 99) {
    f.SourceValue = f.TargetValue;
    f.TargetValue = 0;
  } else {
    f.SourceValue = 0;
  }
  if (qm::IsWholeTraceKind(k)) {
    f.LeftBound = 0.0;
    f.RightBound = 1.0;
    f.CursorMode = (k == 50 || k == 51) ? 0 : 1;
  }
}

// The fields stored at their own place in both directions; the trace pairs, the plain right
// operand and the name flag are the caller's.
void WalkFunction(AnalysisFunctionRecord& f) {
  ProcessInt32_Bytes(0, f.Mark);
  ProcessPoly8_Bytes(4, f.UserName, 32);
  ProcessPoly8_Bytes(36, f.ResultUnit, 8);
  ProcessInt16_Bytes(44, f.LeftOperand);
  ProcessLReal_Bytes(48, f.LeftBound);
  ProcessLReal_Bytes(56, f.RightBound);
  ProcessLReal_Bytes(64, f.Constant);
  ProcessInt32_Bytes(72, f.XSegmentOffset);
  ProcessInt32_Bytes(76, f.YSegmentOffset);
  ProcessByte_Bytes(82, f.Kind);
  ProcessBool_Bytes(83, f.ToNotebook);
  ProcessBool_Bytes(84, f.DoFit);
  ProcessInt16_Bytes(86, f.TargetValue);
  ProcessByte_Bytes(88, f.CursorMode);
  ProcessByte_Bytes(91, f.CursorSource);
  ProcessPoly8_Bytes(96, f.Equation, 64);
  ProcessByte_Bytes(160, f.Baseline);
  ProcessByte_Bytes(161, f.SearchDirection);
  ProcessInt16_Bytes(162, f.SourceValue);
  ProcessInt16_Bytes(164, f.CursorAnchor);
}

void ReadFunction_8(AnalysisFunctionRecord& f) {
  WalkFunction(f);
  int16_t at46 = 0, traceIndex = 0;
  uint8_t nameFlag = 0, traceKind = 0, secondKind = 0;
  ProcessInt16_Bytes(46, at46);
  ProcessInt16_Bytes(80, traceIndex);
  ProcessByte_Bytes(85, nameFlag);
  ProcessByte_Bytes(89, traceKind);
  ProcessByte_Bytes(90, secondKind);
  // After a failed read the values mean nothing and would only cause needless lookups and alerts.
  // FileToRam_OnlineFile tests the failure again and reports it.
  if (qm::CodecFailed()) return;
  f.UserName[31] = '\0';
  f.ResultUnit[7] = '\0';
  f.Equation[63] = '\0';

  f.RightOperand = at46;
  f.TraceCount = UsesFunctionTrace(f.Kind) ? TcKindToTraceCount_6(f, traceKind, traceIndex, "Trace")
                                           : int16_t(1);
  if (HasSecondTrace(f.Kind) && at46 > 0)
    f.RightOperand = TcKindToTraceCount_6(f, secondKind, at46, "RightOperand");
  // Trace numbers above the file's own maximum move up by the difference: with 16 in the file,
  // trace 20 becomes 20 + 32 - 16 = 36, while 16 and below stay.
  if (maxTraces_ != kWrittenMaxTraces && f.TraceCount > maxTraces_)
    f.TraceCount = int16_t(f.TraceCount + kWrittenMaxTraces - maxTraces_);
  if (nameFlag == 0) std::memset(f.UserName, 0, sizeof f.UserName);
  // These two kinds may carry their operand in Constant: 3.0 there becomes LeftOperand 3. Constant
  // is then cleared, so once the record has been saved, the next reading leaves LeftOperand alone.
  if ((f.Kind == 51 || f.Kind == 66) && f.Constant != 0.0) {
    f.LeftOperand = RoundedOperand(f.Constant);
    f.Constant = 0.0;
  } else if (f.Kind == 69) {
    // Kind 69 becomes 10 before the version step and the naming below, so both work on the new
    // kind.
    f.Kind = 10;
    f.CursorMode = 1;
    f.XSegmentOffset = 0;
    f.YSegmentOffset = 0;
  }
  if (fileVersion_ <= 10) Version2x73_to_Version2x74_7(f);
  FunctionName_OnlineFill(f);
}

// Writes what ReadFunction_8 expects. The name flag is set to 1, so UserName survives the next
// reading. A second trace of 0 or below is stored unchanged, which matches the test for a positive
// index there.
void WriteFunction_8(AnalysisFunctionRecord& f) {
  WalkFunction(f);
  uint8_t traceKind = 0, secondKind = 0, nameFlag = 1;
  int16_t traceIndex = 0, at46 = f.RightOperand;
  TraceCountToEnumerator_5(f.TraceCount, traceKind, traceIndex);
  if (HasSecondTrace(f.Kind) && f.RightOperand > 0)
    TraceCountToEnumerator_5(f.RightOperand, secondKind, at46);
  ProcessInt16_Bytes(46, at46);
  ProcessInt16_Bytes(80, traceIndex);
  ProcessByte_Bytes(85, nameFlag);
  ProcessByte_Bytes(89, traceKind);
  ProcessByte_Bytes(90, secondKind);
}

bool LegalLevel(int32_t level) { return level >= 0 && level < Levels_OnlineTree; }

}  // namespace

namespace qm {
bool IsWholeTraceKind(uint8_t kind) {
  return kind == 25 || (kind >= 39 && kind <= 51) || kind == 70 || kind == 78;
}
}  // namespace qm

void InitModule_OnlineFile() {
  FileSizes_OnlineFile[0] = RootFileSize_OnlineFile;
  FileSizes_OnlineFile[1] = MethodFileSize_OnlineFile;
  FileSizes_OnlineFile[2] = FunctionFileSize_OnlineFile;
  RamSizes_OnlineTree[0] = int32_t(sizeof(AnalysisRootRecord));
  RamSizes_OnlineTree[1] = int32_t(sizeof(AnalysisMethodRecord));
  RamSizes_OnlineTree[2] = int32_t(sizeof(AnalysisFunctionRecord));
  std::memset(treeName_, 0, sizeof treeName_);
  Assign_Strings(treeName_, "Online");
  for (int32_t& c : counters_) c = 0;
  maxTraces_ = kWrittenMaxTraces;
  fileVersion_ = 0;
  root_ = nullptr;
  LoadResult_OnlineFile = 0;
}

// The buffer holds the file form on entry and the memory form on return, so it must be as large as
// the bigger of the two.
bool FileToRam_OnlineFile(void* record, int32_t level, int32_t, bool swap) {
  if (!LegalLevel(level) || !record) {
    LoadResult_OnlineFile = 3;
    Alert_1("Fatal error: Illegal OnlineTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_OnlineFile[level];
  // The copy has to come before the clearing, which wipes the file bytes. Fields that the file
  // does not hold thereby start at zero.
  std::memcpy(image_, record, size_t(size));
  std::memset(record, 0, size_t(RamSizes_OnlineTree[level]));
  InitProcs_Bytes(image_, swap ? 1 : 0, size);
  LoadResult_OnlineFile = swap ? 2 : 1;
  // Deeper counters restart below each new parent: from a fresh start, a root, a method, two
  // functions and a second method leave the counters at 1, 2, 0.
  for (int32_t l = level + 1; l < Levels_OnlineTree; ++l) counters_[l] = 0;
  ++counters_[level];

  int32_t checksumAt = kFunctionChecksum;
  switch (level) {
    case 0: {
      int32_t version = 0;
      // The version is looked at before ProcessRoot_13 runs, so a refused root leaves
      // fileVersion_, maxTraces_ and root_ as they were.
      ProcessInt32_Bytes(0, version);
      if (!VersionCheck_14(version)) {
        LoadResult_OnlineFile = 3;
        Alert_1("User cancelled loading wrong version !");
        return false;
      }
      ProcessRoot_13(*static_cast<AnalysisRootRecord*>(record), true);
      checksumAt = kRootChecksum;
      break;
    }
    case 1: {
      auto& m = *static_cast<AnalysisMethodRecord*>(record);
      ProcessMethod_12(m, true);
      // Graphs beyond the stored 12 are not in the file; they get their initial properties here
      // instead of the zeros left by the clearing.
      for (int32_t g = StoredGraphs_OnlineTree; g < Graphs_OnlineTree; ++g)
        InitGraphProperties_OnlineGraphs(&m, g);
      checksumAt = kMethodChecksum;
      break;
    }
    default:
      ReadFunction_8(*static_cast<AnalysisFunctionRecord*>(record));
      break;
  }
  if (qm::CodecFailed() || !ProcessCRC_TreeTools(treeName_, int(sizeof treeName_) - 1, counters_,
                                                 level, checksumAt, size, image_, false)) {
    Alert_1("Loading Analysis Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_OnlineFile(void* record, int32_t level, void*& address) {
  // The image is shared by both directions, so the caller has to use these bytes before the next
  // record is converted.
  address = image_;
  if (!LegalLevel(level) || !record) {
    Alert_1("Fatal error: Illegal OnlineTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_OnlineFile[level];
  // Clearing keeps bytes of the previous record out of the gaps that no field covers.
  std::memset(image_, 0, size_t(size));
  InitProcs_Bytes(image_, 2, size);
  int32_t checksumAt = kFunctionChecksum;
  switch (level) {
    case 0: {
      auto& r = *static_cast<AnalysisRootRecord*>(record);
      // Saving also changes the root in memory: it takes on the current version number and text,
      // whatever version it was read from.
      r.Version = Version_OnlineFile;
      std::memset(r.VersionText, 0, sizeof r.VersionText);
      Assign_Strings(r.VersionText, 31, TextVersion_StimBase, int(sizeof TextVersion_StimBase) - 1);
      ProcessRoot_13(r, false);
      checksumAt = kRootChecksum;
      break;
    }
    case 1:
      ProcessMethod_12(*static_cast<AnalysisMethodRecord*>(record), false);
      checksumAt = kMethodChecksum;
      break;
    default:
      WriteFunction_8(*static_cast<AnalysisFunctionRecord*>(record));
      break;
  }
  if (qm::CodecFailed()) return false;
  // The checksum step comes last, when the fields are already in the image.
  return ProcessCRC_TreeTools(treeName_, int(sizeof treeName_) - 1, counters_, level, checksumAt,
                              size, image_, true);
}

void RecordInit_OnlineFile(void*, int32_t) {}
