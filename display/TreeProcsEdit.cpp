// The replay operations that change stored data in place: deleting targets with the selection
// put back on the nearest survivor, importing and exporting a single trace, and recomputing
// zero offsets.
#include "TreeProcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Alert.h"
#include "ChannelExtensions.h"
#include "ControlLink.h"
#include "DataFile.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Display.h"
#include "Encode.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "InputDialog.h"
#include "Mouse.h"
#include "OpenSet.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "ReplayLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "TraceExtensions.h"
#include "Tree.h"
#include "TreeProcsLocal.h"
#include "TreeTools.h"
#include "VectorUt.h"

using qm::replay::FileOpen;
using qm::replay::MarkedOnly;
using qm::replay::T;

namespace {

// ---- anchors ----------------------------------------------------------------------------------

int32_t NumberAt(void* node, int32_t level) {
  // Anchors compare these stored numbers, not positions: removing an entry shifts the positions of
  // those after it, while its neighbours are still recognised by their numbers. The root has no
  // number and yields 0.
  switch (level) {
    case GroupLevel_Pulsed: return static_cast<GroupRecord*>(node)->GroupCount;
    case SeriesLevel_Pulsed: return static_cast<SeriesRecord*>(node)->SeriesCount;
    case SweepLevel_Pulsed: return static_cast<SweepRecord*>(node)->SweepCount;
    case TraceLevel_Pulsed: return static_cast<TraceRecord*>(node)->TraceNumber;
    default: return 0;
  }
}

int32_t AnchorNumber(const ReplayAnchor& a, int32_t level) {
  switch (level) {
    case GroupLevel_Pulsed: return a.GroupNumber;
    case SeriesLevel_Pulsed: return a.SeriesNumber;
    case SweepLevel_Pulsed: return a.SweepNumber;
    default: return a.TraceID;
  }
}

// Notes a node as the numbers on its path, so that it can be looked up again after nodes have been
// removed and pointers to them are no longer usable. Only a null node gives false; its level of -1
// makes FindAnchor return null as well.
bool MakeAnchor(void* node, ReplayAnchor& a) {
  a = {};
  if (!node) {
    a.Level = -1;
    return false;
  }
  a.Level = GetLevel_Tree(node);
  // Outside group to trace there are no numbers to note. The anchor still counts as made, with all
  // its numbers 0.
  if (a.Level < GroupLevel_Pulsed || a.Level > TraceLevel_Pulsed) {
    a.Level = a.Level == RootLevel_Pulsed ? RootLevel_Pulsed : 0;
    return true;
  }
  // Climbs from the node to its group and fills one number per level. Levels below the node keep
  // the 0 from the reset above.
  for (void* n = node; n && GetLevel_Tree(n) >= GroupLevel_Pulsed; n = GetParent_Tree(n)) {
    const int32_t level = GetLevel_Tree(n);
    const int32_t number = NumberAt(n, level);
    switch (level) {
      case GroupLevel_Pulsed: a.GroupNumber = number; break;
      case SeriesLevel_Pulsed: a.SeriesNumber = number; break;
      case SweepLevel_Pulsed: a.SweepNumber = number; break;
      default: a.TraceID = number; break;
    }
  }
  // Trace numbers are not taken to be ascending, so the number of the following trace is noted as
  // well. It marks the place where a removed trace stood; 0 means that the trace was the last of
  // its sweep. Entries count from 1.
  if (a.Level == TraceLevel_Pulsed) {
    void* sweep = GetParent_Tree(node);
    const int32_t i = GetEntry_Tree(node);
    a.NextTraceID = i < Entries_Tree(sweep) ? NumberAt(Get_Tree(sweep, i + 1), TraceLevel_Pulsed) : 0;
  }
  return true;
}

// Tells whether a node is the very one the anchor was made from: same level and same number on
// each level up to the group. FindAnchor may return a neighbour instead, so its result needs this
// test before it is treated as the original.
bool AtAnchor(void* node, const ReplayAnchor& a) {
  if (!node || GetLevel_Tree(node) != a.Level) return false;
  if (a.Level == RootLevel_Pulsed) return true;
  for (void* n = node; n && GetLevel_Tree(n) >= GroupLevel_Pulsed; n = GetParent_Tree(n))
    if (NumberAt(n, GetLevel_Tree(n)) != AnchorNumber(a, GetLevel_Tree(n))) return false;
  return true;
}

// Goes down from the root one level at a time, following the anchor's numbers while they match. At
// the first missing number it takes a neighbour and then descends to the anchor's level, so the
// result has that level whenever one can be reached. Null comes back for a level of -1 or when a
// parent on the way has no entries.
void* FindAnchor(const ReplayAnchor& a) {
  TreeHandle& t = *T();
  void* node = t.CurrRoot ? t.CurrRoot : t.DataRoot;
  if (a.Level < 0) return nullptr;
  bool exact = true, nothingBefore = false;
  int32_t depth = 0;
  for (int32_t level = GroupLevel_Pulsed; level <= a.Level && exact; ++level) {
    const int32_t n = Entries_Tree(node);
    const int32_t wanted = AnchorNumber(a, level);
    int32_t i = 1;
    void* match = nullptr;
    for (; i <= n; ++i) {
      void* child = Get_Tree(node, i);
      const int32_t number = NumberAt(child, level);
      if (number == wanted) {
        match = child;
        break;
      }
      // Groups, series and sweeps are searched as ascending numbers, so a larger one ends the
      // search. With series 1, 2 and 4 and 3 wanted, the loop stops at entry 3, and entry 2 is the
      // one before the gap. A trace search stops at the noted next trace, or runs to the end when
      // there was none.
      if (level < TraceLevel_Pulsed ? number > wanted
                                    : (a.NextTraceID != 0 && number == a.NextTraceID))
        break;
    }
    if (match) {
      node = match;
      depth = level;
      continue;
    }
    // One miss ends the exact search: the numbers noted for deeper levels belong to the missing
    // node's children and mean nothing under a neighbour.
    exact = false;
    void* candidate = i > 1 ? Get_Tree(node, i - 1) : LastSister_Tree(Get_Tree(node, 1));
    if (candidate) {
      node = candidate;
      depth = level;
    } else {
      // Neither node nor depth moves here, so the descent below starts at the parent and takes its
      // first child. If series 1 is gone and 2 and 3 remain, series 2 is chosen.
      nothingBefore = true;
    }
  }
  if (!exact) {
    // Coming from a node before the gap, the last child is the nearest one; with nothing before
    // the gap, it is the first. If group 2 is missing and a sweep was wanted, this ends at the
    // last sweep of the last series of group 1.
    for (; depth < a.Level; ++depth) {
      const int32_t n = Entries_Tree(node);
      if (n == 0) return nullptr;
      node = Get_Tree(node, nothingBefore ? 1 : n);
    }
  }
  return node;
}

// ---- import readers -----------------------------------------------------------------------------

void Say(const std::string& text, bool interactive) {
  if (interactive)
    OK_Alert(text);
  else
    WriteAlertLine_TermIO(text);
}

// A trace of the sweep or stream being recorded is refused with the cause, as the Replay
// window refuses to show or select it.
bool RefusedWhileRecording(TraceRecord* trace, std::string_view what) {
  const std::string refusal = RecordingRefusal_StimRun(trace, what);
  if (refusal.empty()) return false;
  WriteAlertLine_TermIO("## " + refusal + " ## ");
  OK_Alert(refusal);
  return true;
}

// A file error with the system's text after the message.
void SayIOError(const char* text, bool interactive) {
  // The second argument is the index of the last character, not the length: 17 for the 18
  // characters of "Error opening file".
  IOError_DataFile(text, int(std::strlen(text)) - 1, interactive);
}

// A failure has already been reported when this returns false, so callers just return.
bool OpenForReading(const char* name, FileHandle& file, bool interactive) {
  if (Open_IOBytes(std::string_view(name), nullptr, ReadMode_IOBase | SharedMode_IOBase, file))
    return true;
  SayIOError("Error opening file", interactive);
  return false;
}

// Writes the values over the trace's stored samples, converted to its format.
bool StoreImported(TraceRecord* trace, float* values) {
  // The values must hold DataPoints samples. The trace is made to look fully loaded from point 0
  // with them while its Y range is computed and it is stored. Updates are blocked meanwhile, as
  // anything drawing the trace would see the borrowed buffer.
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  void* const buffer = trace->DataBuffer;
  const int32_t loaded = trace->LoadedPoints;
  const int32_t firstLoaded = trace->FirstLoadedPoint;
  trace->DataBuffer = values;
  trace->LoadedPoints = trace->DataPoints;
  trace->FirstLoadedPoint = 0;
  trace->ValidYrange = false;
  GetTraceYrange_DataFile(*trace, values, trace->DataPoints);
  const bool ok = StoreTrace_DataFile(trace, true, true, true);
  // The trace's own buffer fields are put back whether or not the store succeeded. Otherwise the
  // trace would go on pointing into the shared temporary buffer, which the next user overwrites.
  trace->DataBuffer = buffer;
  trace->LoadedPoints = loaded;
  trace->FirstLoadedPoint = firstLoaded;
  // Samples loaded before the import are out of date now, so they are dropped and have to be read
  // again.
  FlushTrace_Display(trace->TraceCount);
  RestoreAsyncUpdates_DialogUt(saved);
  return ok;
}

// The import buffer: the shared temporary sample array, as long as the maximum sweep.
float* ImportBuffer(TraceRecord* trace) {
  float* buffer = nullptr;
  int32_t bytes = 0;
  bool same = false;
  if (!Get_TempBuffer(trace, trace->TraceCount, buffer, bytes, same)) return nullptr;
  // Null also when the buffer is too short for the whole trace. The product is taken in 64 bits:
  // 600,000,000 points need 2,400,000,000 bytes, more than an int32_t can hold.
  if (int64_t(bytes) < int64_t(trace->DataPoints) * 4) return nullptr;
  return buffer;
}

// Returns the folder with its slash, so a name can be appended directly: "/data/cell.dat" gives
// "/data/". It is empty without a tree set, for a hidden file or for a path without a slash, and
// the proposal is then the bare name.
std::string FolderOfDataFile() {
  TreeHandle* t = T();
  if (!t) return "";
  std::string path(t->DataFilePath, strnlen(t->DataFilePath, sizeof t->DataFilePath));
  if (IsHidden_FileIO(t->DataFilePath, false)) return "";
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The last chosen names are kept between calls and offered again. The import formats share one
// name and the export formats the other; an empty name asks for a fresh proposal.
char ImportName_29[256] = {};
char ExportName_30[256] = {};

// Proposes the folder of the data file and base when the name is empty; TRUE when a file was chosen.
bool ChooseFile(char (&name)[256], const char* base, const char* prompt, const char* extension,
                FileSelectMode mode) {
  if (name[0] == '\0') {
    std::string proposed = FolderOfDataFile() + base;
    Assign_Strings(name, std::string_view(proposed));
  }
  // A new file is refused as an export's before replacing an existing one is asked.
  return SelectFile_FileIO(name, prompt, extension, mode, false,
                           mode == 0 ? &qm::kExportWriter : nullptr);
}

// ---- zero offset --------------------------------------------------------------------------------

double ZeroLeftBound_4 = 0.1;
// Both bounds are fractions of the segment's length, shown in the dialog as percent. With 0.1 and
// 0.9, a segment of 100 ms is used from 10 to 90 ms, which leaves out the transients at its ends.
double ZeroRightBound_5 = 0.9;
// 0 means that each channel's own zero segment is used; any other value overrides it.
int16_t ZeroSegment_6 = 0;
int16_t ZeroTrace_7 = 1;
// An offset was computed by the recomputation under way.
bool ZeroComputed_ = false;

// Computes the offset of one trace if it is the target trace, visible and, in marked-only mode,
// marked. The caller must have displayed the trace first, because the calculation uses loaded
// samples, and these must begin at point 0.
void RecomputeZero(void* sweep, TraceRecord* trace) {
  if (MarkedOnly() && !GetMark_Tree(trace)) return;
  if (!IsVisible_Display(trace) || trace->TraceCount != ZeroTrace_7 || trace->FirstLoadedPoint != 0)
    return;
  TreeHandle& t = *T();
  auto* sw = static_cast<SweepRecord*>(sweep);
  void* stim = Get_Tree(t.StimRoot, sw->StimCount);
  if (!stim) return;
  void* channel = nullptr;
  // Lock-in and chirp traces find their stimulus channel by a lookup of their own; other traces
  // use the channel of their AD source. Without a channel there is no segment to measure, and the
  // old offset stays.
  if (qm::TraceExtensions.isLockInTrace(*trace) || qm::TraceExtensions.isChirpTrace(*trace))
    channel = qm::ChannelExtensions.lockInSelfChannel(*trace, stim);
  else
    channel = GetTraceADSource_StimDecode(*trace, stim);
  if (!channel) return;
  auto* c = static_cast<StimChannelRecord*>(channel);
  // The dialog's segment wins over the channel's. With 3 entered and 1 in the channel, segment 3
  // is measured and then written to the channel, so a later run with 0 entered uses 3 too. The
  // channel belongs to the stimulus, so the change reaches other sweeps that refer to it.
  const int32_t segment = ZeroSegment_6 != 0 ? ZeroSegment_6 : c->ZeroSegment;
  if (segment > 0) {
    ComputeZeroData_VectorUt(sw, trace, stim, segment, ZeroLeftBound_4, ZeroRightBound_5);
    c->ZeroSegment = segment;
  } else {
    // No segment in either place means no offset: an earlier value is cleared. This counts as
    // computed too, so the cleared value gets stored.
    trace->ZeroData = 0.0;
  }
  ZeroComputed_ = true;
}

// The result tells the callers' loops whether to go on, not whether anything was computed. A
// skipped sweep gives true, and a sweep that cannot be displayed ends the run only if the user
// aborted.
bool ZeroInSweep(void* group, void* series, void* sweep) {
  SetWaitCursor_Mouse();
  if (MarkedOnly() && !State_StimBase.MarkedTargetsOnly && !GetMark_Tree(sweep)) return true;
  // Displaying the sweep loads its traces, which RecomputeZero depends on, so this has to come
  // before the loop.
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return !qm::ControlWindow.aborted();
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    RecomputeZero(sweep, static_cast<TraceRecord*>(Get_Tree(sweep, i)));
  return !qm::ControlWindow.aborted();
}

// False stops the loop over the group's series as well, either after an abort in a sweep or when
// the run state has reached 3 by the end.
bool ZeroInSeries(void* group, void* series) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  for (int32_t i = 1; i <= Entries_Tree(series); ++i)
    if (!ZeroInSweep(group, series, Get_Tree(series, i))) return false;
  return State_StimBase.RunState < 3;
}

bool ZeroInGroup(void* group) {
  MoveSelection_TreeProcs(GetParent_Tree(group), group, GroupLevel_Pulsed);
  for (int32_t i = 1; i <= Entries_Tree(group); ++i)
    if (!ZeroInSeries(group, Get_Tree(group, i))) return false;
  return true;
}

// The bounds dialog's entries; the first refusal, or empty when they are sound.
std::string ZeroEntryError(int16_t trace, int16_t left, int16_t right) {
  // Both ranges are checked before the order. 50 and 50 pass the ranges but are refused by the
  // last test, since the stretch between them would be empty.
  if (trace < 1) return "Index of Target Trace must be >= 1 !";
  if (trace > 32) return "Index of Target Trace must be <= 32 !";
  if (left < 0) return "Left bound must be >= 0 % !";
  if (left > 99) return "Left bound must be <= 99 % !";
  if (right < 1) return "Right bound must be >= 1 % !";
  if (right > 100) return "Right bound must be <= 100 % !";
  if (left >= right) return "Left bound must be < right bound!";
  return "";
}

}  // namespace

void qm::replay::KeepEdit() {
  TellEditNotStored_FileIO();
  (void)StoreTrees_StoreEdits();
}

void qm::replay::InitEdits() {
  ZeroLeftBound_4 = 0.1;
  ZeroRightBound_5 = 0.9;
  ZeroSegment_6 = 0;
  ZeroTrace_7 = 1;
  // Clearing the first character is enough, as an empty name is recognised by that character
  // alone.
  ImportName_29[0] = ExportName_30[0] = '\0';
}

// ---- deleting -----------------------------------------------------------------------------------

void DeleteTarget_TreeProcs() {
  // Deletes without asking; DeleteIt_TreeProcs does the checks and the question first. The
  // selection is turned into anchors before the removal and looked up again afterwards, because
  // the removed nodes' pointers must not be used any more.
  TreeHandle* tp = T();
  if (!tp) return;
  TreeHandle& t = *tp;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  ReplayAnchor before{}, start{}, current{};
  const bool hasBefore = MakeAnchor(LastSister_Tree(t.SelectionTarget), before);
  // Both ends of the selection must exist before anything is removed. Each early return has to
  // restore the updates blocked above, or they would stay blocked.
  if (!MakeAnchor(t.SelectionAnchor, start)) {
    WriteAlertLine_TermIO("Delete: LastStart = NIL.");
    RestoreAsyncUpdates_DialogUt(saved);
    return;
  }
  if (!MakeAnchor(t.SelectionTarget, current)) {
    WriteAlertLine_TermIO("Delete: LastSelection = NIL.");
    RestoreAsyncUpdates_DialogUt(saved);
    return;
  }
  // The target is gone from the set once removed, also when its trees then cannot be stored.
  if (Remove_FileIO(t.SelectionTarget, false, true)) qm::RecordWorkDone();
  void* survivor = FindAnchor(current);
  // In marked-only mode the target itself can outlive the deletion, when just marked nodes below
  // it went. It then stays selected, and the marks of its children are cleared.
  if (MarkedOnly() && AtAnchor(survivor, current)) {
    t.SelectionAnchor = FindAnchor(start);
    t.SelectionTarget = survivor;
    UnmarkAllChildren_TreeTools(t, survivor, false);
  } else {
    t.SelectionAnchor = FindAnchor(start);
    // The node before the target is preferred: after deleting sweep 3 of 5, sweep 2 is selected.
    // With nothing before it, the nearest survivor found from the target's own numbers is taken.
    t.SelectionTarget = hasBefore ? FindAnchor(before) : survivor;
  }
  // Nothing left on the level under the surviving ancestors (the last series of the only group
  // went): the root, so that the window keeps a node to move from.
  if (!t.SelectionTarget) t.SelectionTarget = t.DataRoot;
  if (!t.SelectionAnchor) t.SelectionAnchor = t.SelectionTarget;
  t.Deleted = true;
  // The current root, group, series, sweep and trace may still name removed nodes. They are
  // refilled from the new selection before the windows below are updated from them.
  if (t.SelectionTarget) GetRelatives_TreeTools(t, t.SelectionTarget);
  UpdateTreeWindow_TreeProcs();
  UpdateParameters_TreeProcs();
  Erase_Display(true, true);
  // The display is empty now; its statistics line must not keep naming the deleted target.
  UpdateStatistics_OsciDialog(nullptr, nullptr, nullptr, nullptr, 0);
  RestoreAsyncUpdates_DialogUt(saved);
}

// Checks that the selection may be deleted, asks the user where stored data is concerned, and
// leaves the work to DeleteTarget_TreeProcs.
void DeleteIt_TreeProcs() {
  if (!FileOpen()) {
    OK_Alert("No open data file!");
    return;
  }
  TreeHandle& t = *T();
  const StateRecord& st = State_StimBase;
  if (st.RunningTask || st.AcquiringSeries || st.ExecutingProtocol) {
    WriteAlertLine_TermIO("Cannot delete while performing another task such as acquiring! ");
    return;
  }
  SetWaitCursor_Mouse();
  // The question below names the current level, so the relatives must match the selection first.
  if (t.SelectionTarget) GetRelatives_TreeTools(t, t.SelectionTarget);
  const bool allInTemp = MarkedOnly() ? AllMarkedTargetsAreInTempfile_TreeTools(t)
                                      : AllTargetsAreInTempfile_TreeTools(t);
  // Targets that lie wholly in the temporary file are deleted without a question, and the
  // read-only and GLP checks do not apply to them. One target outside it is enough to require all
  // of these.
  if (!allInTemp) {
    if (!t.Writable) {
      OK_Alert("Cannot delete: Data file is opend for read-only!");
      SetArrowCursor_Mouse();
      return;
    }
    if (st.GLPMode) {
      OK_Alert("Cannot delete: Data file cannot be modified!");
      SetArrowCursor_Mouse();
      return;
    }
    static const char* const kWhat[] = {"complete file?", "Group?", "Series?", "Sweep?", "Trace?"};
    std::string question = "Really delete ";
    question += MarkedOnly() ? "marked Target and Children? "
                             : kWhat[std::clamp<int32_t>(t.CurrLevel, 0, 4)];
    question += LF_Alert;
    if (t.CurrLevel != RootLevel_Pulsed) question += "Data in file will be modified.";
    if (question.size() > 79) question.resize(79);
    if (!YesNo_Alert(question, false)) {
      SetArrowCursor_Mouse();
      return;
    }
  }
  DeleteTarget_TreeProcs();
  SetArrowCursor_Mouse();
}

// ---- trace import and export ------------------------------------------------------------------

qm::TraceFileRead qm::ReadAsciiTrace(FileHandle& file, float* out, int32_t count, int32_t& line) {
  // Reads one number per line until count values are stored; further text is ignored. A line may
  // end with CR, LF, CR LF or a zero byte, and one of more than 225 characters is a conversion
  // error. On such an error, line is the number of the failing line, counted from 1.
  constexpr int32_t kLongest = 225;
  line = 0;
  int32_t stored = 0;
  std::string current;
  bool tooLong = false;
  char chunk[4096];
  bool atEnd = false;
  bool lastWasCR = false;
  auto finishLine = [&]() -> bool {
    ++line;
    double value = 0;
    // A result of 0 or more from the conversion is treated as a failure. The length is again
    // passed as the index of the last character.
    if (tooLong || Engineering_Encode(current.c_str(), int(current.size()) - 1, value) >= 0)
      return false;
    out[stored++] = float(value);
    current.clear();
    return true;
  };
  while (stored < count && !atEnd) {
    int32_t n = sizeof chunk;
    if (!Read_IOBytes(file, n, chunk)) {
      // Result -39 is taken as the end of the file, not as an error: the bytes delivered with it
      // are still parsed below, so a last partial chunk is not lost.
      if (Result_IOBase != -39 && n <= 0) return TraceFileRead::ReadError;
      if (Result_IOBase != -39 && Result_IOBase != 0) return TraceFileRead::ReadError;
      atEnd = true;
    }
    // A read that succeeds without delivering anything also ends the loop, which would otherwise
    // never finish.
    if (n <= 0) atEnd = true;
    for (int32_t i = 0; i < n && stored < count; ++i) {
      const char c = chunk[i];
      if (c == 10 && lastWasCR) {  // the LF of a CR LF line end
        lastWasCR = false;
        continue;
      }
      lastWasCR = c == 13;
      if (c == 0 || c == 10 || c == 13) {
        if (!finishLine()) return TraceFileRead::Conversion;
        tooLong = false;
      } else if (int32_t(current.size()) < kLongest) {
        current += c;
      } else {
        tooLong = true;
      }
    }
  }
  // A last line without a line end still counts.
  if (stored < count && (!current.empty() || tooLong)) {
    if (!finishLine()) return TraceFileRead::Conversion;
  }
  return stored < count ? TraceFileRead::TooFew : TraceFileRead::Ok;
}

// Takes the file as bare 4-byte floats in memory order, without header or conversion. Bytes beyond
// count values are ignored.
qm::TraceFileRead qm::ReadBinaryTrace(FileHandle& file, float* out, int32_t count) {
  const int64_t bytes = int64_t(count) * 4;
  // The read takes a 32-bit length. 536,870,912 values would need 2,147,483,648 bytes, one more
  // than fits, and are refused before the cast.
  if (bytes > INT32_MAX) return TraceFileRead::ReadError;
  int32_t n = int32_t(bytes);
  if (!Read_IOBytes(file, n, out) && Result_IOBase != -39) return TraceFileRead::ReadError;
  return n < bytes ? TraceFileRead::TooFew : TraceFileRead::Ok;
}

bool ImportTraceFromASCIIFile_TreeProcs(const char* name, TraceRecord* trace, bool interactive) {
  // The file is read into the temporary buffer, and the trace is touched only once all its points
  // are there. A short or malformed file therefore leaves the stored samples as they were.
  float* buffer = trace ? ImportBuffer(trace) : nullptr;
  if (!buffer) return false;
  FileHandle file{};
  if (!OpenForReading(name, file, interactive)) return false;
  int32_t line = 0;
  const qm::TraceFileRead r = qm::ReadAsciiTrace(file, buffer, trace->DataPoints, line);
  // Reported before the file is closed, while the failed read is still the latest file operation:
  // the message includes the system's text for it.
  if (r == qm::TraceFileRead::ReadError) SayIOError("Error reading file", interactive);
  Close_IOBytes(file);
  switch (r) {
    case qm::TraceFileRead::Conversion:
      Say("Conversion error in line " + std::to_string(line), interactive);
      return false;
    case qm::TraceFileRead::TooFew: Say("File has fewer points than Trace", interactive); return false;
    case qm::TraceFileRead::ReadError: return false;
    case qm::TraceFileRead::Ok: break;
  }
  return StoreImported(trace, buffer);
}

bool ImportTraceFromBinaryFile_TreeProcs(const char* name, TraceRecord* trace, bool interactive) {
  float* buffer = trace ? ImportBuffer(trace) : nullptr;
  if (!buffer) return false;
  FileHandle file{};
  if (!OpenForReading(name, file, interactive)) return false;
  const qm::TraceFileRead r = qm::ReadBinaryTrace(file, buffer, trace->DataPoints);
  if (r == qm::TraceFileRead::ReadError) SayIOError("Error reading file", interactive);
  Close_IOBytes(file);
  if (r == qm::TraceFileRead::TooFew) Say("File has fewer points than Trace", interactive);
  if (r != qm::TraceFileRead::Ok) return false;
  return StoreImported(trace, buffer);
}

bool ImportTraceFromWave_TreeProcs(const char* name, TraceRecord* trace, bool interactive) {
  float* buffer = trace ? ImportBuffer(trace) : nullptr;
  if (!buffer) return false;
  FileHandle file{};
  if (!OpenForReading(name, file, interactive)) return false;
  int32_t read = 0;
  const int32_t r = qm::ReadRealWave(file, buffer, trace->DataPoints, read);
  // Codes from -1 to -4 describe the wave's format and are handled after closing. Values below -4
  // and above 0 are file errors; the negative ones are reported here and the positive ones in the
  // switch.
  if (r != 0 && r < -4) SayIOError("Error reading wave", interactive);
  Close_IOBytes(file);
  switch (r) {
    case 0: break;
    case -4: OK_Alert("Parameter error reading IGOR-wave"); return false;
    case -3: Say("This IGOR-wave is not of type 4-byte real (float)", interactive); return false;
    case -2: OK_Alert("This IGOR-wave has an unknown data format"); return false;
    case -1: OK_Alert("This IGOR-wave has an unknown format"); return false;
    default:
      if (r > 0) SayIOError("Error reading wave", interactive);
      return false;
  }
  // The reader reports how many points it delivered. Fewer than the trace has would leave old
  // buffer contents in the rest, so nothing is stored.
  if (read < trace->DataPoints) {
    Say("Wave has fewer points than Trace", interactive);
    return false;
  }
  return StoreImported(trace, buffer);
}

void ImportTrace_TreeProcs(int32_t kind) {
  if (!FileOpen()) {
    OK_Alert("No open data file!");
    return;
  }
  TreeHandle& t = *T();
  if (!t.Writable) {
    OK_Alert("File is read-only!");
    return;
  }
  // The level and trace checks below use the current nodes, which must first be brought in line
  // with the selection.
  if (t.SelectionTarget) GetRelatives_TreeTools(t, t.SelectionTarget);
  auto* trace = static_cast<TraceRecord*>(t.CurrTrace);
  if (t.CurrLevel != TraceLevel_Pulsed || !trace) {
    OK_Alert("The selection in the Replay window is not a Trace!");
    return;
  }
  // The trace of the sweep being recorded is not in the file yet: the import would write over
  // what the recording stores there.
  if (RefusedWhileRecording(trace, "import")) return;
  if (trace->DataPoints > State_StimBase.MaxSamplePoints) {
    OK_Alert("Number of data cannot be > Max. Sample Points!");
    return;
  }
  bool chosen = false;
  switch (kind) {
    case 1:
      // Mode 1 chooses an existing file to read; the exports use 0 for a file to write. A
      // cancelled dialog skips the import.
      chosen = ChooseFile(ImportName_29, "trace", "ASCII-Trace file", ".asc", 1);
      if (chosen) ImportTraceFromASCIIFile_TreeProcs(ImportName_29, trace, true);
      break;
    case 2:
      chosen = ChooseFile(ImportName_29, "trace", "binary Trace file", ".bin", 1);
      if (chosen) ImportTraceFromBinaryFile_TreeProcs(ImportName_29, trace, true);
      break;
    case 3:
      chosen = ChooseFile(ImportName_29, "trace", "IGOR-wave", ".ibw", 1);
      if (chosen) ImportTraceFromWave_TreeProcs(ImportName_29, trace, true);
      break;
    default: WriteAlertLine_TermIO("unknown import format"); return;
  }
  if (Settings_Setup.FileFlush != 0) ReplaceTrace_FileIO(trace);
  Erase_Display(true, true);
  LastTrace_Display();
}

namespace {

// Tells the user why the trace's file was not written: an alert line and an alert.
void Report(const std::string& report) {
  if (report.empty()) return;
  WriteAlertLine_TermIO(report);
  OK_Alert(report);
}

// Writes the chosen file as the export frame writes its files: only a plain file of its own
// name, never one of the open data set's files (refused with the cause), replaced only once it
// is complete, so that a failed export leaves an earlier file as it was and none where none
// stood.
void WriteTraceFile(const char* name, const std::function<bool(FileHandle&)>& write) {
  std::string report;
  if (!qm::ReplaceExportFile(std::string_view(name, strnlen(name, 256)), "Error writing file",
                             write, report))
    Report(report);
}

// Writes one number per line, in the line end style set for files. The text is built inside the
// callback, so nothing is formatted if the file is refused.
void ExportAscii(const float* values, int32_t count) {
  if (!ChooseFile(ExportName_30, "trace", "ASCII Trace file", ".asc", 0)) return;
  char lineEnd[4] = {};
  int lineEndLength = 0;
  LineEndMode_To_LineEndChars_IOBase(lineEnd, 3, lineEndLength);
  WriteTraceFile(ExportName_30, [&](FileHandle& file) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
      char number[32] = {};
      Scientific_Decode(values[i], number, 14);
      text += number;
      text.append(lineEnd, size_t(lineEndLength));
      // Text is collected and written in blocks of about 64 KB instead of once per number. The
      // test for the last index writes the remainder. A write that delivers fewer bytes than asked
      // for fails the whole export.
      if (text.size() >= 65536 || i == count - 1) {
        int32_t n = int32_t(text.size());
        if (!Write_IOBytes(file, n, text.data()) || n != int32_t(text.size())) return false;
        text.clear();
      }
    }
    return true;
  });
}

void ExportBinary(const float* values, int32_t count, double factor, bool isTemplate) {
  if (!ChooseFile(ExportName_30, "trace", isTemplate ? "Template file" : "binary Trace file",
                  isTemplate ? ".tpl" : ".bin", 0))
    return;
  const void* data = values;
  if (factor != 1.0) {
    StateRecord& st = State_StimBase;
    // Scaling goes into the scratch vector because values points at the trace's loaded samples,
    // which must not change. With a factor of 1 they are written directly and no scratch space is
    // needed.
    if (!st.ScratchVector || int64_t(count) * 4 > st.ScratchSize) {
      WriteAlertLine_TermIO("Error: Trace too long for scratch vector.");
      return;
    }
    if (!ConvertFormat_VectorUt(2, 2, values, st.ScratchVector, count, factor, 0.0, true)) return;
    data = st.ScratchVector;
  }
  WriteTraceFile(ExportName_30, [&](FileHandle& file) {
    int32_t n = count * 4;
    return Write_IOBytes(file, n, data) && n == count * 4;
  });
}

// first: the trace's point at which the exported samples begin. The wave starts at that point's
// X, as the oscilloscope's axis shows it: the time of the page's first point, or on an axis of
// the trace's own (a spectrum over frequency) its X-start plus the steps to the point.
void ExportWave(const float* values, int32_t count, const TraceRecord& trace, int64_t first) {
  // The dialog works on a copy, so cancelling it leaves the remembered export name alone.
  char name[256] = {};
  Assign_Strings(name, std::string_view(ExportName_30));
  if (name[0] == '\0') {
    std::string proposed = FolderOfDataFile() + "wave";
    Assign_Strings(name, std::string_view(proposed));
  }
  if (!SelectFile_FileIO(name, "IGOR-wave", ".ibw", 0, false, &qm::kExportWriter)) return;
  Assign_Strings(ExportName_30, std::string_view(name));
  std::string path(name, strnlen(name, sizeof name));
  // The part after the last slash becomes the wave's own name inside the file: "/data/cell.ibw"
  // gives "cell.ibw". Without a slash the whole name is used.
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  char wave[32] = {};
  Assign_Strings(wave, std::string_view(base));
  // With a time offset of 0.01, an interval of 0.001 and first at 50, the wave starts at 0.06. On
  // an own axis with XStart 10, interval 2, first 5 and no time offset, it starts at 20.
  const double x0 =
      (trace.OwnXAxis ? trace.XStart : 0.0) + trace.TimeOffset + trace.XInterval * double(first);
  std::string report;
  if (!qm::WriteRealWave(values, count, trace.XInterval, x0, trace.XUnit, trace.YUnit, wave,
                         int(sizeof wave) - 1, name, report))
    Report(report);
}

}  // namespace

// Exports the samples of the displayed page, not necessarily the whole trace. The data set is not
// changed, so it may be open read-only.
void ExportTrace_TreeProcs(int32_t kind) {
  if (!FileOpen()) {
    OK_Alert("No open data file!");
    return;
  }
  TreeHandle& t = *T();
  if (t.SelectionTarget) GetRelatives_TreeTools(t, t.SelectionTarget);
  auto* trace = static_cast<TraceRecord*>(t.CurrTrace);
  if (t.CurrLevel != TraceLevel_Pulsed || !trace) {
    OK_Alert("The selection in the Replay window is not a Trace!");
    return;
  }
  // The trace of the sweep being recorded is not in the file yet, and its samples in memory
  // are the recording's.
  if (RefusedWhileRecording(trace, "export")) return;
  float* data = nullptr;
  int32_t first = 0, count = 0;
  if (!qm::ReplayLinks.pageSamples(t.CurrSeries, t.CurrSweep, trace, data, first, count) ||
      count <= 0) {
    OK_Alert("There are no data to export");
    return;
  }
  // first counts from the start of the loaded samples, not of the trace. The wave export adds
  // FirstLoadedPoint for its X start: 1000 loaded from and 200 into the buffer make point 1200.
  const float* values = data + first;
  switch (kind) {
    case 1: ExportAscii(values, count); break;
    case 2: ExportBinary(values, count, 1.0, false); break;
    case 3:
      ExportWave(values, count, *trace, int64_t(trace->FirstLoadedPoint) + first);
      break;
    case 4: {
      // An amplifier's current monitor is stored in A; templates take it in nA.
      const bool currentMonitor = (trace->DataKind & (1u << 3)) != 0;
      // The factor of 1e9 turns 2e-9 A into 2 nA. It applies only to current monitor traces and to
      // program kinds up to the analysis kind; other templates are written unscaled.
      const double factor =
          ProgramKind_StimBase <= AnalysisKind_StimBase && currentMonitor ? 1.0 / 1e-9 : 1.0;
      ExportBinary(values, count, factor, true);
      break;
    }
    default: WriteAlertLine_TermIO("unknown export format"); break;
  }
}

// ---- zero offset --------------------------------------------------------------------------------

void ZeroOffset_TreeProcs() {
  // The recomputation switches the leak and zero subtraction off while it reads the traces
  // again: a series recording meanwhile would be processed without them.
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot compute while acquiring! ");
    return;
  }
  if (!TargetHasMarks_TreeProcs()) return;
  // The dialog edits copies, so a cancel leaves the remembered settings alone. Rounding matters:
  // 0.29 * 100 comes out just below 29 in floating point, and plain truncation would show 28.
  int16_t trace = ZeroTrace_7;
  int16_t left = int16_t(std::lround(ZeroLeftBound_4 * 100));
  int16_t right = int16_t(std::lround(ZeroRightBound_5 * 100));
  int16_t segment = ZeroSegment_6;
  // Repeats until the entries are accepted or the dialog is cancelled. After a refusal the user's
  // entries are still there to correct.
  for (;;) {
    if (!Four_InputDialog("Recompute zero offset of visible traces:", "target trace (1..32)",
                          &trace, kInputInteger, "left bound [%] (0..99)", &left, kInputInteger,
                          "right bound [%] (1..100)", &right, kInputInteger,
                          "segment (0 = use zero seg.)", &segment, kInputInteger))
      return;
    const std::string error = ZeroEntryError(trace, left, right);
    if (error.empty()) break;
    OK_Alert(error);
  }
  ZeroLeftBound_4 = left * 0.01;
  ZeroRightBound_5 = right * 0.01;
  ZeroSegment_6 = segment;
  ZeroTrace_7 = trace;

  TreeHandle& t = *T();
  SettingsRecord& s = Settings_Setup;
  // These settings are global and are switched off only for the run. They are put back after the
  // switch below, so no return may be added in between.
  const bool leak = s.SubtractLeak, zero = s.SubtractZero;
  s.SubtractLeak = s.SubtractZero = false;
  // Nor may the display filter the samples or take a reference series or a trace buffer off
  // them: the offset belongs to the recorded values.
  const bool reference = s.SubRefSeries, buffers = s.SubTBuffers;
  s.SubRefSeries = s.SubTBuffers = false;
  double bandwidth[kTraceSlots_Setup];
  std::copy(std::begin(s.DigBandwidth), std::end(s.DigBandwidth), bandwidth);
  std::fill(std::begin(s.DigBandwidth), std::end(s.DigBandwidth), 0.0);
  // Samples on show were loaded with the old offset (and the leak) taken off: every trace is
  // read again, so the offset is the mean of what was recorded.
  FlushTraces_Display();
  GetRelatives_TreeTools(t, t.SelectionTarget);
  // The target is held in locals because the loops below move the selection, and the current nodes
  // with it.
  const int32_t level = t.CurrLevel;
  void* root = t.CurrRoot;
  void* group = t.CurrGroup;
  void* series = t.CurrSeries;
  void* sweep = t.CurrSweep;
  auto* tr = static_cast<TraceRecord*>(t.CurrTrace);
  const CursorShape cursor = GetCursorShape_Mouse();
  qm::StartRunning("computing");
  // Cleared for each run and set by the first trace dealt with. After an abort, offsets already
  // computed are kept and stored; if no trace qualified, nothing is stored.
  ZeroComputed_ = false;
  MoveTreeLevel_TreeProcs();
  switch (level) {
    case RootLevel_Pulsed:
      // An abort inside a group ends this loop, and control still reaches the restoring code
      // below.
      for (int32_t i = 1; i <= Entries_Tree(root); ++i)
        if (!ZeroInGroup(Get_Tree(root, i))) break;
      break;
    case GroupLevel_Pulsed: (void)ZeroInGroup(group); break;
    case SeriesLevel_Pulsed: (void)ZeroInSeries(group, series); break;
    case SweepLevel_Pulsed: (void)ZeroInSweep(group, series, sweep); break;
    default:
      // A single trace is displayed first, as the sweeps are, so that its samples are loaded when
      // the offset is computed.
      if (tr && Trace_Display(group, series, sweep, tr, true)) RecomputeZero(sweep, tr);
      break;
  }
  s.SubtractLeak = leak;
  s.SubtractZero = zero;
  s.SubRefSeries = reference;
  s.SubTBuffers = buffers;
  std::copy(std::begin(bandwidth), std::end(bandwidth), std::begin(s.DigBandwidth));
  // What is on screen was drawn with the subtractions and filters off, so it is wiped once the
  // user's settings are back.
  Wipe_Display();
  // Takes the selection back to the level it had before the run moved it.
  MoveLeft_TreeProcs(level);
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(cursor);
  // The new offsets are stored with the set's trees; a read-only set shows them, unstored.
  if (ZeroComputed_) qm::replay::KeepEdit();
}
