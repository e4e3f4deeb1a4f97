// Maintenance of the raw samples of the open data file: the layout check, compaction into a
// sequential copy, byte-order conversion, and copying or compressing single traces.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Alert.h"
#include "Bytes.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "SetAgreement.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

constexpr int64_t kGapBytes = 10485760;
constexpr int64_t kMaxFileBytes = 2147483647;

// How a walk treats series and sweeps that are not to be stored.
enum class Walk { Check, Move };

template <typename Visit> bool WalkTraces(Walk mode, Visit visit) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return true;
  void* root = t->DataRoot;
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      void* series = Get_Tree(group, s);
      if (!GetStore_Tree(series)) {
        if (mode == Walk::Check) break;
        continue;
      }
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        if (mode == Walk::Move && !GetStore_Tree(sweep)) continue;
        for (int32_t r = 1; r <= Entries_Tree(sweep); ++r) {
          void* node = Get_Tree(sweep, r);
          auto* trace = static_cast<TraceRecord*>(node);
          if (!GetStore_Tree(node) || trace->InTempFile) continue;
          if (!visit(trace, r == 1)) return false;
        }
      }
    }
  }
  return true;
}

bool TargetIsStoredOrder(const TraceRecord& trace, bool targetBigEndian) {
  return ((trace.DataKind & 1) != 0) != targetBigEndian;
}

void SwapSamples(uint8_t* bytes, int64_t count, int32_t bpp) {
  for (int64_t i = 0; i < count; ++i) std::reverse(bytes + i * bpp, bytes + (i + 1) * bpp);
}

// A read refused before the file is reached, with its cause as the file result that the
// message shows.
bool Refused(int16_t cause) {
  Result_IOBase = cause;
  return false;
}

// Reads `length` logical bytes of the trace's samples from `from` on (counted from the trace's
// first byte), de-interleaving.

bool ReadRaw(FileHandle& file, const TraceRecord& trace, int64_t from, uint8_t* dest,
             int64_t length) {
  while (length > 0) {
    int64_t piece = length;
    int64_t filePos = trace.Data + from;
    if (IsInterleaved_DataFile(trace)) {
      // Layouts a load refuses as damaged are not copied either: the copy would be taken for
      // the trace's samples.
      const int32_t bpp = BytesPerPoint_DataFile(trace.DataFormat);
      if (trace.InterleaveSize <= 0 || trace.InterleaveSkip < trace.InterleaveSize ||
          (trace.InterleaveSize > bpp && trace.InterleaveSize % bpp != 0))
        return Refused(-50);
      filePos = qm::InterleavedFilePosition(trace, trace.Data + from);
      piece = std::min<int64_t>(piece, trace.InterleaveSize - from % trace.InterleaveSize);
    }
    if (filePos < 0) return Refused(-40);
    if (filePos + piece > kMaxFileBytes) return Refused(-39);
    int32_t n = int32_t(piece);
    if (!SetPosition_IOBytes(file, 0, int32_t(filePos)) || !Read_IOBytes(file, n, dest))
      return false;
    if (n != piece) return Refused(-39);
    dest += piece;
    from += piece;
    length -= piece;
  }
  return true;
}

bool WriteAt(FileHandle& file, int64_t position, const uint8_t* bytes, int64_t length,
             const char* seekText, const char* writeText) {
  if (position < 0 || position + length > kMaxFileBytes ||
      !SetPosition_IOBytes(file, 0, int32_t(position))) {
    IOError_Alert(seekText, int(std::strlen(seekText)));
    return false;
  }
  int32_t n = int32_t(length);
  if (!Write_IOBytes(file, n, bytes) || n != length) {
    IOError_Alert(writeText, int(std::strlen(writeText)));
    return false;
  }
  return true;
}

int64_t PieceBytes(int32_t bpp) {
  int64_t scratch = State_StimBase.ScratchSize > 0 ? State_StimBase.ScratchSize : 1 << 20;
  return std::max<int64_t>(bpp, scratch / bpp * bpp);
}

std::string BasePath() {
  TreeHandle* t = State_StimBase.CurrTree;
  std::string p = t ? std::string(t->DataFilePath, strnlen(t->DataFilePath, 256)) : "";
  size_t dot = p.rfind('.');
  size_t slash = p.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  return p;
}

bool DeletePath(const std::string& p) { return Delete_IOFiles(p.c_str(), int(p.size()) - 1); }
bool RenamePath(const std::string& a, const std::string& b) {
  return Rename_IOFiles(a.c_str(), int(a.size()) - 1, b.c_str(), int(b.size()) - 1);
}

// What a move changes in a trace record, kept so that a failed copy leaves the tree as it was.
struct SavedPlace {
  TraceRecord* trace;
  int32_t data;
  uint16_t kind;
  int32_t size, skip;
};
std::vector<SavedPlace> Saved_DataFile;

void PutPlacesBack() {
  for (const SavedPlace& s : Saved_DataFile) {
    s.trace->Data = s.data;
    s.trace->DataKind = s.kind;
    s.trace->InterleaveSize = s.size;
    s.trace->InterleaveSkip = s.skip;
    qm::TracePlaced(*s.trace);
  }
}

bool Exists(const std::string& p) {
  int32_t length = 0;
  return Lookup_IOFiles(p.c_str(), int(p.size()) - 1, length);
}

// What stands under a name, as far as it could be looked at: a failing disk answers neither
// yes nor no, and a file that could not be looked at may still be there. (A folder is no file.)
enum class Found { Yes, No, Unknown };
Found Look(const std::string& p, int32_t& length) {
  length = 0;
  if (Lookup_IOFiles(p.c_str(), int(p.size()) - 1, length)) return Found::Yes;
  const int16_t error = GetError_IOFiles();
  return error == -43 || error == 0 ? Found::No : Found::Unknown;
}

// A rename that takes the place of a file of the new name in one step. Its failure is the
// file calls' last error, so that the message that tells it names its cause.
bool ReplacePath(const std::string& from, const std::string& to) {
  namespace pf = qm::platform;
  if (pf::RenamePath(qm::ToOSPath(qm::ResolvePath(from.c_str(), int(from.size()) - 1)),
                     qm::ToOSPath(qm::ResolvePath(to.c_str(), int(to.size()) - 1)), true))
    return true;
  const int error = errno != 0 ? errno : EIO;
  Result_IOBase = qm::ResultFromErrno(error);
  errno = error;
  return false;
}

void SwitchStep(int step) {
  if (qm::CopySwitchHook) qm::CopySwitchHook(step);
}

// The copy of the samples (".da0") and the trees, with the data tree that lists their new
// places (".pu1"), replace the data file and its trees as one: the trees are written only once
// the copy is complete on the disk, the data tree last, so the presence of ".pu1" says that all
// are ready, and it takes its place last. A stop anywhere leaves the previous set whole, or a
// switch that the next opening completes (FinishCopySwitch); never samples read through
// another set's tree.
// Without `withTrees` the caller writes the trees itself, and the previous file is kept as
// ".old" for it.
bool CopyAndSwitch(char (&oldName)[256], bool targetBigEndian, bool withTrees);

}  // namespace

void (*qm::CopySwitchHook)(int step) = nullptr;

bool IsSequential_42(bool& native, bool& uniform, bool& interleaved, int64_t& highestEnd,
                     int64_t& packedEnd) {
  native = true;
  uniform = true;
  interleaved = false;
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return true;
  int64_t position = StartOfSamples_DataFile(*t);
  highestEnd = 0;
  packedEnd = 0;
  bool sequential = true;
  bool first = true;
  bool firstSwap = false;
  WalkTraces(Walk::Check, [&](TraceRecord* trace, bool firstOfSweep) {
    if (trace->DataPoints <= 0) return true;
    const bool swap = SwapTrace_DataFile(*trace);
    if (first) {
      first = false;
      firstSwap = swap;
      native = !swap;
    } else if (swap != firstSwap) {
      native = false;
      uniform = false;
    }
    const int64_t bytes = int64_t(trace->DataPoints) * BytesPerPoint_DataFile(trace->DataFormat);
    if (IsInterleaved_DataFile(*trace)) {
      interleaved = true;
      if (firstOfSweep && trace->Data < position) sequential = false;
      position = qm::TraceExtent(*trace);
    } else {
      if (trace->Data != position) sequential = false;
      position += bytes;
    }
    highestEnd = std::max(highestEnd, int64_t(trace->Data) + bytes);
    packedEnd = std::max(packedEnd, position);
    return true;
  });
  return sequential;
}

bool IsNative_DataFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || (t->FileKind != 2 && t->FileKind != 3)) return false;
  bool native, uniform, interleaved;
  int64_t high = 0, packed = 0;
  return IsSequential_42(native, uniform, interleaved, high, packed) && native && !interleaved;
}

bool NoCompactionNeeded_DataFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->Deleted) return true;
  bool native, uniform, interleaved;
  int64_t high = 0, packed = 0;
  if (IsSequential_42(native, uniform, interleaved, high, packed)) return true;
  if (high - packed < kGapBytes || high <= 0) return true;
  return double(packed) / double(high) > 0.9;
}

bool Compact_DataFile() {
  Beep_Alert();
  return ConvertTraces_49(!IsLittleEndian(), true);
}

bool ConvertToPPC_DataFile() { return ConvertTraces_49(true, false); }
bool ConvertToIntel_DataFile() { return ConvertTraces_49(false, false); }

bool ConvertTraces_49(bool targetBigEndian, bool rebuild) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return true;
  bool native = true, uniform = true, interleaved = false;
  int64_t high = 0, packed = 0;
  bool sequential = false;
  if (t->FileKind == 2 || t->FileKind == 3) {
    sequential = IsSequential_42(native, uniform, interleaved, high, packed);
    if (sequential && !interleaved) {
      const bool machineTarget = targetBigEndian != IsLittleEndian();
      if (uniform && (rebuild || native == machineTarget)) {
        WriteLine_TermIO(rebuild ? "  ## This data file does not need to be rebuild. ## "
                         : targetBigEndian ? "  ## This data file is already in PPC format. ## "
                                           : "  ## This data file is already in Intel format. ## ");
        return true;
      }
      bool ok = ByteSwapTraces_45(rebuild ? !IsLittleEndian() : targetBigEndian);
      if (ok)
        WriteLine_TermIO(
            rebuild ? "  ## This data file has successfully been made native. ## "
            : targetBigEndian ? "  ## This data file was successfully converted to PPC format. ## "
                              : "  ## This data file was successfully converted to Intel format. ## ");
      return ok;
    }
  } else {
    int32_t length = 0;
    if (GetLength_IOBytes(t->DataFile, length)) packed = length;
  }
  std::string question = "This data file ";
  if (t->FileKind < 2)
    question += "has an old format:";
  else if (sequential)
    question += "is interleaved:";
  else
    question += "is not sequential anymore:";
  WriteLine_TermIO(sequential && interleaved ? "  ## This data file is interleaved:            ## "
                                             : "  ## This data file is not sequential anymore: ## ");
  Beep_Alert();
  double free = 0;
  std::string folder = BasePath();
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  if (FreeSpace_IOFiles(free, folder.c_str(), int(folder.size()) - 1) &&
      free < double(packed + kGapBytes)) {
    WriteLine_TermIO("  ## Insufficient disk space to rebuild file.  ## ");
    if (rebuild) {
      // The compaction of a close is a step the close may skip: the set is stored and closed
      // all the same, its gaps kept. What was skipped is told, not a failure of the close.
      qm::WriteLeftOutLine("The data file was stored without compacting it: there is not "
                           "enough disk space to rebuild it.");
    } else {
      OK_Alert("There is not enough disk space to rebuild this data file!");
    }
    return true;
  }
  // Without alerts (batch runs) nobody can answer: the default button, "Rebuild", is taken.
  int answer = 3;
  if (State_StimBase.ShowAlerts)
    answer = Choice_Alert(question, "No Change", "", "Rebuild", 3);
  if (answer != 3) return true;
  WriteLine_TermIO("  ## The file is going to be rebuild...        ## ");
  bool ok = Rebuild_47();
  // A failed rebuild is a failure of the work asked for, told as one.
  if (ok)
    WriteLine_TermIO("  ## Rebuild was successful.                   ## ");
  else
    WriteAlertLine_TermIO("  ## Rebuild failed!                           ## ");
  return ok;
}

// The samples are written into a copy that replaces the file only when every trace was
// converted: a failure half-way never leaves a file of mixed byte orders behind.
bool ByteSwapTraces_45(bool targetBigEndian) {
  char oldName[256] = {};
  if (!CopyAndSwitch(oldName, targetBigEndian, true)) {
    OK_Alert("Make Native failed.");
    return false;
  }
  return true;
}

// The bytes of the trace a load from its first point reads and ranges once its samples are
// in the target's order; 0 where no range is to be found here: the range is valid already,
// the samples are not in this machine's order, the load would fail for the scratch vector's
// size, or it would check the samples' checksum first.
static int64_t LoadableBytes(const TraceRecord& trace, bool targetBigEndian) {
  if (trace.ValidYrange || targetBigEndian == IsLittleEndian()) return 0;
  int64_t count = std::max(trace.DataPoints, 0);
  if (State_StimBase.MaxSamplePoints > 0)
    count = std::min<int64_t>(count, State_StimBase.MaxSamplePoints);
  const int64_t bytes = count * BytesPerPoint_DataFile(trace.DataFormat);
  if (bytes > State_StimBase.ScratchSize || !State_StimBase.ScratchVector) return 0;
  if (State_StimBase.GLPMode && count == trace.DataPoints && trace.DataCRC != 0) return 0;
  return bytes;
}

namespace {

// The Y range a later load would find, taken from a trace's samples while they pass; only
// for a load that would succeed, so that the range is the same either way.
class PassingRange {
public:
  PassingRange(TraceRecord& trace, bool targetBigEndian, bool findYrange)
      : ranged_(findYrange ? LoadableBytes(trace, targetBigEndian) : 0) {
    if (ranged_ > 0) {
      qm::PrepareLoadConversion(trace);
      scan_.emplace(trace);
    }
  }
  // `piece` bytes of samples that start `done` bytes into the trace.
  void Add(const uint8_t* samples, int64_t done, int64_t piece, int32_t bpp) {
    if (!scan_ || done >= ranged_) return;
    if (!scan_->AddStored(samples, int32_t(std::min(piece, ranged_ - done) / bpp))) scan_.reset();
  }
  void Finish(TraceRecord& trace) {
    if (scan_) scan_->Finish(trace);
  }

private:
  int64_t ranged_;
  std::optional<qm::YrangeScan> scan_;
};

// A copied trace is plain and in the target's byte order.
void MarkCopied(TraceRecord& trace, bool targetBigEndian) {
  SetByteOrder_DataFile(trace, targetBigEndian);
  trace.InterleaveSize = 0;
  trace.InterleaveSkip = 0;
  qm::TracePlaced(trace);
}

int64_t SampleBytes(const TraceRecord& trace) {
  return int64_t(std::max(trace.DataPoints, 0)) * BytesPerPoint_DataFile(trace.DataFormat);
}

} // namespace

bool CopyTrace_DataFile(TraceRecord* trace, bool targetBigEndian, int64_t& position,
                        FileHandle& source, FileHandle& target, bool findYrange) {
  SetWaitOrWatchCursor_Mouse();
  if (!trace) return false;
  const int32_t bpp = BytesPerPoint_DataFile(trace->DataFormat);
  const int64_t bytes = SampleBytes(*trace);
  const bool samePlace = source.IsOpen && target.IsOpen && source.FileRef == target.FileRef &&
                         trace->Data == position;
  const bool swap = !TargetIsStoredOrder(*trace, targetBigEndian);
  if (samePlace && !swap) {
    position += bytes;
    return true;
  }
  if (samePlace && IsInterleaved_DataFile(*trace)) {
    OK_Alert("Copy trace: interleaved traces must be de-interleaved beforehand.");
    return false;
  }
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(std::max<int64_t>(bytes, bpp), PieceBytes(bpp))));
  PassingRange range(*trace, targetBigEndian, findYrange);
  int64_t done = 0;
  while (done < bytes) {
    int64_t piece = std::min<int64_t>(bytes - done, int64_t(buffer.size()));
    if (!ReadRaw(source, *trace, done, buffer.data(), piece)) {
      IOError_Alert("Read - Error reading data");
      return false;
    }
    if (swap) SwapSamples(buffer.data(), piece / bpp, bpp);
    range.Add(buffer.data(), done, piece, bpp);
    if (!WriteAt(target, position, buffer.data(), piece, "Copy - Error seeking write data",
                 "Copy - Error writing data"))
      return false;
    position += piece;
    done += piece;
  }
  MarkCopied(*trace, targetBigEndian);
  range.Finish(*trace);
  return true;
}

bool JoinsTraceRun_DataFile(const std::vector<TraceRecord*>& run, const TraceRecord& next,
                            bool targetBigEndian) {
  // Runs stay within a megabyte: one read and one write each, in a buffer that stays small.
  constexpr int64_t kRunBytes = int64_t(1) << 20;
  if (next.DataPoints <= 0 || IsInterleaved_DataFile(next) ||
      !TargetIsStoredOrder(next, targetBigEndian))
    return false;
  if (run.empty()) return true;
  const TraceRecord& last = *run.back();
  const int64_t end = int64_t(last.Data) + SampleBytes(last);
  return next.Data == end && end + SampleBytes(next) - run.front()->Data <= kRunBytes;
}

bool CopyTraceRun_DataFile(const std::vector<TraceRecord*>& run, bool targetBigEndian,
                           int64_t& position, FileHandle& source, FileHandle& target,
                           bool findYrange) {
  if (run.size() == 1 || (source.IsOpen && target.IsOpen && source.FileRef == target.FileRef)) {
    for (TraceRecord* trace : run)
      if (!CopyTrace_DataFile(trace, targetBigEndian, position, source, target, findYrange))
        return false;
    return true;
  }
  SetWaitOrWatchCursor_Mouse();
  int64_t total = 0;
  for (const TraceRecord* trace : run) total += SampleBytes(*trace);
  static std::vector<uint8_t> buffer;
  if (buffer.size() < size_t(total)) buffer.resize(size_t(total));
  if (!ReadRaw(source, *run.front(), 0, buffer.data(), total)) {
    IOError_Alert("Read - Error reading data");
    return false;
  }
  if (!WriteAt(target, position, buffer.data(), total, "Copy - Error seeking write data",
               "Copy - Error writing data"))
    return false;
  position += total;
  const uint8_t* samples = buffer.data();
  for (TraceRecord* trace : run) {
    const int64_t bytes = SampleBytes(*trace);
    PassingRange range(*trace, targetBigEndian, findYrange);
    range.Add(samples, 0, bytes, BytesPerPoint_DataFile(trace->DataFormat));
    MarkCopied(*trace, targetBigEndian);
    range.Finish(*trace);
    samples += bytes;
  }
  return true;
}

bool MoveTraces_46(FileHandle& target, bool targetBigEndian) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return true;
  int64_t position = StartPosition_DataFile(target);
  Saved_DataFile.clear();
  // Without the copy's start the samples would go over its header.
  if (position < 0) {
    IOError_Alert("Error reading temporary file");
    OK_Alert("Compacting Data File failed.");
    return false;
  }
  bool ok = WalkTraces(Walk::Move, [&](TraceRecord* trace, bool) {
    Saved_DataFile.push_back(
        {trace, trace->Data, trace->DataKind, trace->InterleaveSize, trace->InterleaveSkip});
    int64_t start = position;
    if (!CopyTrace_DataFile(trace, targetBigEndian, position, t->DataFile, target)) return false;
    trace->Data = int32_t(start);
    qm::TracePlaced(*trace);
    return true;
  });
  if (!ok) {
    PutPlacesBack();
    OK_Alert("Compacting Data File failed.");
    return false;
  }
  t->WritePosition = int32_t(position);
  return true;
}

bool CreateCopy_DataFile(char (&oldName)[256], bool targetBigEndian) {
  return CopyAndSwitch(oldName, targetBigEndian, false);
}

namespace {

bool CopyAndSwitch(char (&oldName)[256], bool targetBigEndian, bool withTrees) {
  oldName[0] = 0;
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return false;
  // The copy takes the data file's name: never over a file that took it meanwhile.
  if (!qm::KeepSetUnderOwnName_FileIO()) return false;
  const std::string base = BasePath();
  const std::string dat = base + ".dat", copy = base + ".da0", old = base + ".old";
  FileOpenMode flush = Settings_Setup.FileFlush != 0 ? 0x8000 : 0;
  DataFileHeader header{};
  // A header that cannot be read is not replaced by a fresh one: the copy would take the
  // file's place with a new creation time and the merge or conversion would look done.
  if (!ReadHeader_DataFile(header, t->DataFile, false, false)) {
    IOError_Alert("Error reading file header");
    return false;
  }
  const bool keepTime = header.Generation != 0;
  // The copy is made under a name of the program's work, and the data file set aside under
  // another: what stands there and is not a leftover of this set is kept first, never cut to
  // nothing or written over.
  if (!qm::DropWorkFile_FileIO(copy) || (!withTrees && !qm::DropWorkFile_FileIO(old)))
    return false;
  FileHandle target;
  if (!Open_IOBytes(copy.c_str(), int(copy.size()) - 1, nullptr,
                    FileOpenMode(ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase |
                                 TruncateMode_IOBase | flush),
                    target)) {
    IOError_Alert("Temporary file not created");
    return false;
  }
  auto dropCopy = [&]() {
    if (target.IsOpen && !Close_IOBytes(target)) IOError_Alert("Temporary file not closed");
    if (!DeletePath(copy)) {
      IOError_Alert("Temporary file not deleted");
      SetZeroLength_DataFile(copy.c_str(), int(copy.size()) - 1);
    }
    return false;
  };
  if (!WriteHeader_DataFile(header, target, true, keepTime)) {
    IOError_Alert("Cannot write to temporary file");
    return dropCopy();
  }
  const int32_t writeBefore = t->WritePosition;
  if (!MoveTraces_46(target, targetBigEndian)) return dropCopy();
  // The copy reaches the disk before it takes the data file's name.
  FlushFile_IOFiles(copy.c_str(), int(copy.size()) - 1);
  const std::string pul = base + ".pul", trees = base + ".pu1";
  if (withTrees) {
    SwitchStep(1);
    // Every tree of the set goes with the copy, the data tree last (".pu1"): a tree that
    // stayed behind could name records of the set before the switch by their places.
    if (!qm::platform::SyncFile(target.FileRef) || !qm::StoreTreesReady_FileIO()) {
      PutPlacesBack();
      t->WritePosition = writeBefore;
      qm::DropReadyTrees(base);
      return dropCopy();
    }
    SwitchStep(2);
  }
  auto closeAll = [&](const char* text) {
    IOError_Alert(text, int(std::strlen(text)));
    if (target.IsOpen) Close_IOBytes(target);
    CloseFiles_FileIO(false);
    return false;
  };
  // The file the set has open: the copy takes its name over it only, whatever took the name
  // since the copy began (the user's file, a partner's) is kept whole.
  qm::platform::PathInfo setsOwn;
  const bool seen = qm::platform::StatFile(t->DataFile.FileRef, setsOwn);
  if (!Close_IOBytes(t->DataFile)) return closeAll("Data file not closed");
  t->DataFile.IsOpen = false;
  if (!Close_IOBytes(target)) return closeAll("Temporary file not closed");
  if (withTrees) {
    const std::string osCopy = qm::OsPathOf(copy);
    const bool placed = seen ? qm::PlaceSetDataFile_FileIO(osCopy, dat, setsOwn) : ReplacePath(copy, dat);
    if (!placed) {
      if (seen) Result_IOBase = qm::ResultFromErrno(errno != 0 ? errno : EIO);
      // Only while the new tree is gone may the copy go: a tree without its copy would be
      // taken for a switch half done. (The message names the rename's cause.)
      const int16_t cause = Result_IOBase;
      if (DeletePath(trees)) {
        qm::DropReadyTrees(base);
        DeletePath(copy);
      }
      Result_IOBase = cause;
      return closeAll("Renaming temporary file");
    }
    SwitchStep(3);
    // Should this fail, the next opening completes the switch.
    if (!qm::FinishReadyTrees(base, true)) return closeAll("Renaming temporary tree file");
    SwitchStep(4);
  } else {
    if (!RenamePath(dat, old)) return closeAll("Renaming data file");
    if (!RenamePath(copy, dat)) {
      const int16_t cause = Result_IOBase;
      RenamePath(old, dat);
      Result_IOBase = cause;
      return closeAll("Renaming temporary file");
    }
  }
  if (!Open_IOBytes(dat.c_str(), int(dat.size()) - 1, nullptr,
                    FileOpenMode(0x27 | flush), t->DataFile)) {
    IOError_Alert("Temporary file not re-opened");
    // The switched set is whole on the disk; the previous file is no longer there.
    if (!withTrees) {
      DeletePath(dat);
      RenamePath(old, dat);
    }
    CloseFiles_FileIO(false);
    return false;
  }
  (void)qm::platform::LockFile(t->DataFile.FileRef);  // still written by this program only
  t->FileKind = 2;
  qm::DataFileChanged();
  if (!withTrees) Assign_Strings(oldName, old.c_str(), int(old.size()) - 1);
  return true;
}

}  // namespace

bool qm::SyncFolderOf(const std::string& path) {
  const std::string os = qm::ToOSPath(qm::ResolvePath(path.c_str(), int(path.size()) - 1));
  const size_t slash = os.rfind('/');
  return qm::platform::SyncFolder(slash == std::string::npos ? "." : os.substr(0, slash + 1));
}

std::string qm::ReadyTreePath(const std::string& base, const char* extension) {
  std::string ext(extension);
  if (!ext.empty()) ext.back() = '1';
  return base + ext;
}

namespace {

// The trees of a store waiting under their ready names beside the set: the others take their
// own names first and the data tree (".pu1") last, so that a stop in between still finds
// ".pu1" and the next opening finishes the rest. FALSE (with the failing name) when a rename
// failed.
// Each takes its name only over the set's own file or where the name is free: a file that came
// there (a partner's, the user's) is kept under a name of its own.
bool PlaceReadyTree(const std::string& ready, const std::string& name) {
  if (qm::PlaceSetFile_FileIO(qm::OsPathOf(ready), name)) return true;
  const int error = errno != 0 ? errno : EIO;
  Result_IOBase = qm::ResultFromErrno(error);
  errno = error;
  return false;
}

bool PutReadyTreesInPlace(const std::string& base, std::string& failed) {
  const qm::SetTreeFile& data = qm::kSetTreeFiles[qm::kPulsedRow];
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
    if (&row == &data) continue;
    // The rename itself tells whether the store wrote this tree: a look beforehand that fails
    // would leave a tree of the store behind while the data tree takes its name.
    const std::string ready = qm::ReadyTreePath(base, row.extension);
    if (!PlaceReadyTree(ready, base + row.extension) && errno != ENOENT) {
      failed = ready;
      return false;
    }
  }
  const std::string trees = qm::ReadyTreePath(base, data.extension);
  if (!PlaceReadyTree(trees, base + data.extension)) {
    failed = trees;
    return false;
  }
  return true;
}

}  // namespace

void qm::DropReadyTrees(const std::string& base) {
  // The data tree's first: without it the others are leftovers of a store that never finished.
  // Only what the set wrote goes; another's file under a ready name is kept aside.
  (void)DropWorkFile_FileIO(ReadyTreePath(base, kSetTreeFiles[kPulsedRow].extension));
  for (const SetTreeFile& row : kSetTreeFiles)
    (void)DropWorkFile_FileIO(ReadyTreePath(base, row.extension));
}

namespace {

// Ready trees that are not the set's (another set's of the same name, left by a crash) are
// never put in place: they keep their bytes under names of their own, and the user is told.
// FALSE (told) when they could not be given such names.
enum class Ready { Agree, KeptAside, Stuck };
Ready CheckReadyTrees(const std::string& base, bool copied) {
  std::string why, kept;
  const qm::ReadyTrees verdict = qm::ReadyTreesAgree(base, copied, why);
  if (verdict == qm::ReadyTrees::Agree) return Ready::Agree;
  const std::string ready = qm::ReadyTreePath(base, qm::kSetTreeFiles[qm::kPulsedRow].extension);
  const std::string name = ready.substr(ready.rfind('/') + 1);
  if (verdict == qm::ReadyTrees::Unread) {
    IOError_Alert("\"" + name + "\", left by an unfinished store, could not be read to check "
                  "that it is this set's; it is left as it is.");
    return Ready::Stuck;
  }
  if (!qm::KeepReadyTreesAside(base, copied, kept)) {
    IOError_Alert("\"" + name + "\" is no tree of this set (" + why +
                  ") and could not be given a name of its own.");
    return Ready::Stuck;
  }
  // What was done: the set is whole, and nothing of it or of the file was lost.
  qm::WriteNoticeLine("\"" + name + "\", left by an unfinished store, is not put in place: " +
                      why + ". It is kept as \"" + kept.substr(kept.rfind('/') + 1) +
                      "\"; the set's own files are left as they are.");
  return Ready::KeptAside;
}

}  // namespace

bool qm::FinishReadyTrees(const std::string& base, bool madeNow, std::string* unseen) {
  // The caller's own store has just given its data tree the ready name: it is there, whatever
  // a look at it now says.
  if (!madeNow) {
    int32_t treeBytes = 0;
    const std::string trees = ReadyTreePath(base, kSetTreeFiles[kPulsedRow].extension);
    switch (Look(trees, treeBytes)) {
      case Found::Unknown: {
        // A store waiting there may be the only copy of the set's trees: nothing is dropped
        // and nothing stored by name over it.
        char words[81] = {};
        Message_IOFiles(GetError_IOFiles(), words, 80);
        if (unseen)
          *unseen = "\"" + trees.substr(trees.rfind('/') + 1) + "\" could not be looked up (" +
                    std::string(words, strnlen(words, sizeof words)) + ")";
        return false;
      }
      case Found::No:
        DropReadyTrees(base);
        return true;
      case Found::Yes:
        if (treeBytes <= 0) {
          DropReadyTrees(base);
          return true;
        }
        break;
    }
    switch (CheckReadyTrees(base, false)) {
      case Ready::Stuck: return false;
      case Ready::KeptAside: return true;
      case Ready::Agree: break;
    }
  }
  std::string failed;
  if (!PutReadyTreesInPlace(base, failed)) return false;
  (void)SyncFolderOf(base + ".dat");
  return true;
}

bool qm::FinishCopySwitch(const std::string& base) {
  const std::string dat = base + ".dat", copy = base + ".da0", old = base + ".old";
  const std::string pul = base + ".pul", trees = base + ".pu1";
  // A switch writes its tree whole before it takes the name ".pu1"; an empty one is a leftover
  // that could not be deleted (see DeleteAllFilesOfSet_FileIO). So is an empty copy: a rebuilt
  // file holds a header at least.
  int32_t treeBytes = 0, copyBytes = 0;
  // Whether a copy and a tree wait decides what the tree describes (the copy's samples or the
  // data file's): a name that could not be looked at leaves the switch for a later opening.
  const auto unseen = [](const std::string& name) {
    IOError_Alert("\"" + name.substr(name.rfind('/') + 1) + "\", which an unfinished store or "
                  "rebuild of this data file may have left, could not be looked up; the file is "
                  "not opened, and is finished when it can be.");
    return false;
  };
  const Found copyFound = Look(copy, copyBytes);
  if (copyFound == Found::Unknown) return unseen(copy);
  const Found treeFound = Look(trees, treeBytes);
  if (treeFound == Found::Unknown) return unseen(trees);
  const bool copied = copyFound == Found::Yes && copyBytes > 0;
  const bool waiting = treeFound == Found::Yes;
  const Ready ready = treeBytes > 0 ? CheckReadyTrees(base, copied) : Ready::Agree;
  if (ready == Ready::Stuck) return false;
  if (waiting && treeBytes <= 0) {
    DropReadyTrees(base);
  } else if (ready == Ready::KeptAside) {
    // What stood beside the set went aside whole; the set's own files are as they were.
  } else if (treeBytes > 0) {
    if (copied && !ReplacePath(copy, dat)) {
      IOError_Alert("The rebuilt data file could not take the data file's name.");
      return false;
    }
    // The trees stored together with the data tree (or alone, a store of every tree) take
    // their names.
    std::string failed;
    if (!PutReadyTreesInPlace(base, failed)) {
      IOError_Alert("The tree file \"" + failed.substr(failed.rfind('/') + 1) +
                    "\" of an unfinished store could not take its name.");
      return false;
    }
    (void)qm::SyncFolderOf(dat);
    WriteLine_TermIO(copied
                         ? "  ## An unfinished rebuild of this data file was completed. ## "
                         : "  ## An unfinished store of this data file's trees was completed. ## ");
    return true;
  } else {
    // Trees written for a store that never reached ".pu1": the set's own are whole.
    DropReadyTrees(base);
  }
  // A copy stopped before the switch: the data file and its trees are as they were. A data
  // file that was set aside for a copy that never took its name comes back.
  if (!Exists(dat) && Exists(old) && !RenamePath(old, dat)) {
    IOError_Alert("The previous data file could not take its name back.");
    return false;
  }
  if (Exists(dat) && Exists(copy)) (void)qm::DropWorkFile_FileIO(copy);
  return true;
}

bool Rebuild_47() {
  char oldName[256] = {};
  return CopyAndSwitch(oldName, !IsLittleEndian(), true);
}

bool CompressTrace_DataFile(TraceRecord* trace, int32_t factor) {
  SetWaitOrWatchCursor_Mouse();
  if (factor < 2) return true;
  if (!trace) {
    WriteAlertLine_TermIO("Trace = NIL or file not opened.");
    return false;
  }
  FileHandle& file = GetCurrFileHandle_DataFile(*trace);
  if (!file.IsOpen) {
    WriteAlertLine_TermIO("Trace = NIL or file not opened.");
    return false;
  }
  // Interleaved samples are read de-interleaved and the compressed ones written plain, and
  // 32-bit integers are averaged as the other formats: refusing them stopped a walk over a
  // series part way, after its channel's compression factor had been multiplied.
  if (trace->DataFormat > 3) {
    WriteAlertLine_TermIO("Compress - unknown data-format.");
    return false;
  }
  TreeHandle* t = State_StimBase.CurrTree;
  if (!trace->InTempFile && !t) {
    WriteAlertLine_TermIO("Trace = NIL or file not opened.");
    return false;
  }
  // The compressed samples are appended, never written over the trace's own: until the tree
  // files are stored again, those on the disk list the trace as it was, and its samples must
  // still be there. The old samples go when the file is compacted.
  const int64_t start = trace->InTempFile ? GetWritePos_DataTempFile() : t->WritePosition;
  if (start < 0) {
    WriteAlertLine_TermIO("Trace = NIL or file not opened.");
    return false;
  }
  trace->DataCRC = 0;
  uint32_t crc = 0;  // of the compressed samples, in GLP mode
  const int32_t bpp = BytesPerPoint_DataFile(trace->DataFormat);
  const bool swap = SwapTrace_DataFile(*trace);
  int64_t bytes = int64_t(std::max(trace->DataPoints, 0)) * bpp;
  int64_t readPos = 0, writePos = start;
  int64_t pieceMax = std::max<int64_t>(PieceBytes(bpp) / (int64_t(factor) * bpp), 1) * factor * bpp;
  std::vector<uint8_t> buffer;
  while (bytes > 0) {
    int64_t piece = std::min(bytes, pieceMax);
    int64_t n = piece / bpp / factor * factor;
    if (n <= 0) break;
    buffer.resize(size_t(n * bpp));
    if (!ReadRaw(file, *trace, readPos, buffer.data(), n * bpp)) {
      IOError_Alert("Read - Error reading data");
      return false;
    }
    if (swap) SwapSamples(buffer.data(), n, bpp);
    int64_t out = n / factor;
    for (int64_t i = 0; i < out; ++i) {
      double sum = 0;
      for (int32_t k = 0; k < factor; ++k) {
        const uint8_t* p = buffer.data() + (i * factor + k) * bpp;
        if (trace->DataFormat == 0) {
          int16_t v;
          std::memcpy(&v, p, 2);
          sum += v;
        } else if (trace->DataFormat == 1) {
          int32_t v;
          std::memcpy(&v, p, 4);
          sum += v;
        } else if (trace->DataFormat == 2) {
          float v;
          std::memcpy(&v, p, 4);
          sum += v;
        } else {
          double v;
          std::memcpy(&v, p, 8);
          sum += v;
        }
      }
      double mean = sum / factor;
      uint8_t* q = buffer.data() + i * bpp;
      if (trace->DataFormat == 0) {
        int16_t v = int16_t(std::clamp(mean < 0 ? mean - 0.5 : mean + 0.5, -32768.0, 32767.0));
        std::memcpy(q, &v, 2);
      } else if (trace->DataFormat == 1) {
        int32_t v = int32_t(
            std::clamp(mean < 0 ? mean - 0.5 : mean + 0.5, -2147483648.0, 2147483647.0));
        std::memcpy(q, &v, 4);
      } else if (trace->DataFormat == 2) {
        float v = float(mean);
        std::memcpy(q, &v, 4);
      } else {
        std::memcpy(q, &mean, 8);
      }
    }
    if (!WriteAt(file, writePos, buffer.data(), out * bpp, "Compress - Error seeking write data",
                 "Compress - Error writing data"))
      return false;
    if (State_StimBase.GLPMode)
      crc += qm::SamplesChecksum(trace->DataFormat, buffer.data(), int32_t(out * bpp));
    readPos += piece;
    writePos += out * bpp;
    bytes -= piece;
  }
  trace->Data = int32_t(start);
  if (!trace->InTempFile) {
    t->WritePosition = int32_t(writePos);
    SamplesWritten_DataFile();
  }
  trace->DataCRC = crc;
  trace->DataPoints /= factor;
  trace->XInterval *= factor;
  trace->LoadedPoints = 0;
  SetByteOrder_DataFile(*trace, !IsLittleEndian());
  // The averaged samples lie plain in one piece, and their range is found again when loaded:
  // a record that said one block holding the whole trace would now read as interleaved, and
  // the range of the samples before would stay.
  trace->InterleaveSize = 0;
  trace->InterleaveSkip = 0;
  trace->ValidYrange = false;
  qm::TracePlaced(*trace);
  return true;
}
