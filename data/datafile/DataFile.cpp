// data/datafile/DataFile.cpp
#include "DataFile.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "Alert.h"
#include "AmplifierLink.h"
#include "Bytes.h"
#include "ChecksumLink.h"
#include "DataTempFile.h"
#include "Decode.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SimdLevel.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "Tree.h"
#include "TreeTools.h"

#if QM_SIMD_X86
#include <immintrin.h>
#endif

namespace {

uint8_t* DeinterleaveBuffer_DataFile = nullptr;
int32_t DeinterleaveSize_DataFile = 0;
// Samples were appended since the data file (and its temporary file) last reached the disk.
bool UnsyncedSamples_DataFile = false;
// The samples' sync started and not yet waited for.
std::unique_ptr<qm::platform::PendingSyncs> SamplesSync_DataFile;
constexpr int32_t kMaxFileBytes = 2147483647;
constexpr int32_t kHeaderVersion = 1000;

FileHandle& ClosedHandle() {
  static FileHandle closed;
  closed = FileHandle{};
  return closed;
}

bool SameSignature(const char* signature, int high, const char* text) {
  int n = Length_Strings(signature, high);
  return n == int(std::strlen(text)) && std::memcmp(signature, text, size_t(n)) == 0;
}

void Report(const std::string& text, bool showAlert) {
  if (showAlert)
    OK_Alert(text.c_str(), int(text.size()));
  else
    WriteAlertLine_TermIO(text.c_str(), int(text.size()));
}

uint32_t SamplesChecksum(uint8_t format, const void* bytes, int32_t length) {
  return qm::SamplesChecksum(format, bytes, length);
}

// The extent of the bytes of one block of an interleaved trace: samples per block, at least 1.
int64_t SamplesPerBlock(const TraceRecord& t) {
  int64_t bpp = BytesPerPoint_DataFile(t.DataFormat);
  return std::max<int64_t>(1, t.InterleaveSize / bpp);
}

// An interleaved layout that cannot be read sensibly (a damaged record).
bool BadInterleave(const TraceRecord& t, int32_t bpp) {
  if (t.InterleaveSize <= 0) return false;
  if (t.InterleaveSkip < t.InterleaveSize) return true;
  return t.InterleaveSize > bpp && t.InterleaveSize % bpp != 0;
}

bool EnsureDeinterleaveBuffer() {
  if (DeinterleaveBuffer_DataFile) return true;
  int64_t size = 4 * int64_t(std::max<int32_t>(State_StimBase.MaxSamplePoints, 1024));
  if (size > kMaxFileBytes) size = kMaxFileBytes;
  DeinterleaveBuffer_DataFile = new (std::nothrow) uint8_t[size_t(size)];
  if (!DeinterleaveBuffer_DataFile) {
    DeinterleaveSize_DataFile = 0;
    return false;
  }
  DeinterleaveSize_DataFile = int32_t(size);
  return true;
}

// Reads count samples of the trace from the logical byte position start into dest.
bool ReadAndDeinterleave_43(FileHandle& file, const TraceRecord& trace, int64_t start,
                            uint8_t* dest, int32_t count, int32_t bpp, bool alerts,
                            int64_t& bytesRead) {
  bytesRead = 0;
  // A refusal before the file is reached names its cause in the file result the message shows
  // (it would read "no error" otherwise): samples beyond the largest file lie past its end.
  // A file call that failed has set its own result; 0 stands for none.
  auto seekError = [&](int16_t cause = 0) {
    if (cause != 0 || Result_IOBase == 0) Result_IOBase = cause != 0 ? cause : -39;
    if (alerts) IOError_Alert("Read - Error seeking data");
    return false;
  };
  auto readError = [&](int16_t cause = 0) {
    if (cause != 0 || Result_IOBase == 0) Result_IOBase = cause != 0 ? cause : -39;
    if (alerts) IOError_Alert("Read - Error reading data");
    return false;
  };
  if (start < 0) return seekError(-40);
  if (start > kMaxFileBytes) return seekError(-39);
  if (!IsInterleaved_DataFile(trace)) {
    int64_t want = int64_t(count) * bpp;
    if (want > kMaxFileBytes) return readError(-39);
    if (!SetPosition_IOBytes(file, 0, int32_t(start))) return seekError();
    int32_t n = int32_t(want);
    if (!Read_IOBytes(file, n, dest) || n != want) return readError();
    bytesRead = n;
    return true;
  }
  if (BadInterleave(trace, bpp)) return readError(-50);
  const int64_t size = trace.InterleaveSize;
  const int64_t skip = trace.InterleaveSkip;
  const int64_t rel = start - trace.Data;
  if (rel < 0) return seekError(-40);
  if (size > bpp) {
    int64_t within = rel % size;
    int64_t filePos = trace.Data + (rel / size) * skip + within;
    int64_t inBlock = size - within;
    int64_t step = skip - within;
    int64_t remaining = count;
    while (remaining > 0) {
      if (filePos > kMaxFileBytes) return seekError(-39);
      if (!SetPosition_IOBytes(file, 0, int32_t(filePos))) return seekError();
      int32_t n = int32_t(std::min(remaining * bpp, inBlock));
      int32_t want = n;
      if (!Read_IOBytes(file, n, dest) || n != want) return readError();
      dest += n;
      bytesRead += n;
      filePos += step;
      remaining -= n / bpp;
      inBlock = size;
      step = skip;
    }
    return true;
  }
  // One sample per block: gather through the de-interleave buffer.
  if (!EnsureDeinterleaveBuffer()) {
    OK_Alert("Load Trace: De-interleave buffer could not be allocated.");
    return false;
  }
  int64_t filePos = qm::InterleavedFilePosition(trace, start);
  int64_t remaining = count;
  while (remaining > 0) {
    if (filePos > kMaxFileBytes) return seekError(-39);
    if (!SetPosition_IOBytes(file, 0, int32_t(filePos))) return seekError();
    int32_t n = int32_t(std::min<int64_t>(bpp + skip * (remaining - 1), DeinterleaveSize_DataFile));
    Read_IOBytes(file, n, DeinterleaveBuffer_DataFile);  // a short read at the end is fine
    int64_t k = (int64_t(n) + skip - bpp) / skip;
    if (k <= 0) {
      if (alerts) OK_Alert("Error: loading beyond Trace end");
      return false;
    }
    k = std::min(k, remaining);
    for (int64_t i = 0; i < k; ++i) std::memcpy(dest + i * bpp, DeinterleaveBuffer_DataFile + i * skip, size_t(bpp));
    dest += k * bpp;
    bytesRead += k * bpp;
    filePos += k * skip;
    remaining -= k;
  }
  return true;
}

bool ReadSwapAndCheck_44(FileHandle& file, const TraceRecord& trace, int64_t start,
                         uint8_t* dest, int32_t count, int32_t bpp, bool swap, bool alerts) {
  if (count < 1) return true;
  int64_t got = 0;
  if (!ReadAndDeinterleave_43(file, trace, start, dest, count, bpp, alerts, got)) return false;
  if (swap) SwapArray_Bytes(bpp, dest, dest, count);
  if (State_StimBase.GLPMode && count == trace.DataPoints && trace.DataCRC != 0 &&
      SamplesChecksum(trace.DataFormat, dest, int32_t(got)) != trace.DataCRC) {
    Beep_Alert();
    OK_Alert("CRC Error reading data");
    return false;
  }
  return true;
}

// ---- where the stored samples end ------------------------------------------------------------
//
// After every stored sweep the write position is set to the end of all listed samples. A walk of
// the whole data tree for it would take longer with every sweep of a series, so the walk is kept
// from one call to the next and only continued: while the data tree grows only at its end (its
// shape stamp stays), no store flag changes and no trace before the end is placed anew
// (qm::TracePlaced), everything walked before still gives what it gave. The tree's last sweep,
// whose traces acquisition is still filling in, is walked again on every call. Anything else
// (a removal, a merge, a load, a compaction, another file) starts the walk afresh.

constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::min();

// How far the walk came among the children of one node: those before the last one are done
// (`closed`: the largest end among them, up to the first one that is not stored, `stopped`:
// such a one was met, and the walk of this level ends there); the last one is walked again.
struct WalkedChildren {
  int32_t last = 0;  // the number of children walked; 0: none yet
  int64_t closed = kNoEnd;
  bool stopped = false;
};

struct KeptDataEnd {
  bool valid = false;
  const TreeHandle* handle = nullptr;
  TreePtr tree = nullptr;
  void* root = nullptr;
  uint64_t shape = 0;
  uint64_t flags = 0;
  WalkedChildren groups;  // of the root
  WalkedChildren series;  // of the last group
  WalkedChildren sweeps;  // of the last series of the last group
};
KeptDataEnd KeptEnd_DataFile;

// Where the open set's samples begin, kept for the open data file. Besides the changes it is
// told of, anything that reshapes the set's data tree (opening and closing build new trees)
// has the signature read again.
struct KeptStart {
  bool valid = false;
  const TreeHandle* handle = nullptr;
  int16_t fileRef = -1;
  TreePtr tree = nullptr;
  uint64_t shape = 0;
  int32_t start = 0;
};
KeptStart KeptStart_DataFile;

int64_t SweepEnd(void* sweep) {
  int64_t end = kNoEnd;
  for (int32_t r = 1, n = Entries_Tree(sweep); r <= n; ++r) {
    void* node = Get_Tree(sweep, r);
    auto* trace = static_cast<TraceRecord*>(node);
    if (GetStore_Tree(node) && trace->DataPoints > 0 && !trace->InTempFile)
      end = std::max(end, qm::TraceExtent(*trace));
  }
  return end;
}

// The end over a series' sweeps up to the first one not stored, continuing the walk `at`.
int64_t WalkSeries(void* series, WalkedChildren& at) {
  const int32_t n = Entries_Tree(series);
  if (n < at.last) at = WalkedChildren{};  // cannot be while the shape stamp holds
  for (int32_t w = std::max(at.last, 1); w < n && !at.stopped; ++w) {
    void* sweep = Get_Tree(series, w);
    if (GetStore_Tree(sweep))
      at.closed = std::max(at.closed, SweepEnd(sweep));
    else
      at.stopped = true;
  }
  at.last = n;
  if (n == 0 || at.stopped) return at.closed;
  void* sweep = Get_Tree(series, n);
  return GetStore_Tree(sweep) ? std::max(at.closed, SweepEnd(sweep)) : at.closed;
}

// The end over a group's series up to the first one not stored; `lastSeries` continues the walk
// of the group's last series.
int64_t WalkGroup(void* group, WalkedChildren& at, WalkedChildren& lastSeries) {
  const int32_t n = Entries_Tree(group);
  if (n < at.last) at = lastSeries = WalkedChildren{};
  for (int32_t s = std::max(at.last, 1); s < n && !at.stopped; ++s) {
    void* series = Get_Tree(group, s);
    if (!GetStore_Tree(series)) {
      at.stopped = true;
      break;
    }
    WalkedChildren fresh;
    at.closed = std::max(at.closed, WalkSeries(series, s == at.last ? lastSeries : fresh));
  }
  if (n != at.last) lastSeries = WalkedChildren{};
  at.last = n;
  if (n == 0 || at.stopped) return at.closed;
  void* series = Get_Tree(group, n);
  return GetStore_Tree(series) ? std::max(at.closed, WalkSeries(series, lastSeries)) : at.closed;
}

int64_t WalkRoot(void* root, KeptDataEnd& k) {
  const int32_t n = Entries_Tree(root);
  if (n < k.groups.last) k.groups = k.series = k.sweeps = WalkedChildren{};
  for (int32_t g = std::max(k.groups.last, 1); g < n; ++g) {
    WalkedChildren freshSeries, freshSweeps;
    const bool kept = g == k.groups.last;
    k.groups.closed = std::max(k.groups.closed, WalkGroup(Get_Tree(root, g),
                                                          kept ? k.series : freshSeries,
                                                          kept ? k.sweeps : freshSweeps));
  }
  if (n != k.groups.last) k.series = k.sweeps = WalkedChildren{};
  k.groups.last = n;
  if (n == 0) return k.groups.closed;
  return std::max(k.groups.closed, WalkGroup(Get_Tree(root, n), k.series, k.sweeps));
}

// The largest end of the listed samples in the open set's data tree; kNoEnd when none.
int64_t ListedEnd(TreeHandle& t) {
  KeptDataEnd& k = KeptEnd_DataFile;
  // Only a tree whose root is the one its handle names can be followed by its stamp.
  if (!t.DataTree || GetRoot_Tree(t.DataTree) != t.DataRoot) {
    k = KeptDataEnd{};
    KeptDataEnd once;
    return WalkRoot(t.DataRoot, once);
  }
  if (!k.valid || k.handle != &t || k.tree != t.DataTree || k.root != t.DataRoot ||
      k.shape != qm::ShapeStamp(t.DataTree) || k.flags != qm::StoreFlagStamp()) {
    k = KeptDataEnd{};
    k.valid = true;
    k.handle = &t;
    k.tree = t.DataTree;
    k.root = t.DataRoot;
    k.shape = qm::ShapeStamp(t.DataTree);
    k.flags = qm::StoreFlagStamp();
  }
  return WalkRoot(t.DataRoot, k);
}

int64_t EndPosition_40() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return 0;
  return std::max<int64_t>(StartOfSamples_DataFile(*t), ListedEnd(*t));
}

// Where the samples begin when the data file's signature cannot be read again: the kind found
// when the file was opened tells, so that nothing is ever written over the header.
int32_t StartOfKind(const TreeHandle& t) {
  return t.FileKind == 2 || t.FileKind == 3 ? 256 : t.FileKind == 1 ? 4 : 0;
}

void ForgetSamplesStart() { KeptStart_DataFile.valid = false; }

}  // namespace

namespace qm {

void WalkHeader(DataFileHeader& h, uint8_t* image, int mode, int32_t) {
  InitProcs_Bytes(image, mode, HeaderSize_DataFile);
  ProcessPoly8_Bytes(0, h.Signature, 8);
  ProcessPoly8_Bytes(8, h.Version, 32);
  ProcessLReal_Bytes(40, h.Time);
  ProcessInt32_Bytes(48, h.Items);
  ProcessBool_Bytes(52, h.IsLittleEndian);
  ProcessByte_Bytes(53, h.Generation);
  if (mode != 1) ProcessInt32_Bytes(56, h.HeaderVersion);  // not converted from the other order
  ProcessCard32_Bytes(60, h.CRC);
  int32_t n = mode == 1 ? std::clamp(h.Items, 0, BundleItems_DataFile) : BundleItems_DataFile;
  for (int32_t i = 0; i < n; ++i) {
    int32_t at = 64 + 16 * i;
    ProcessInt32_Bytes(at, h.BundleItems[i].Start);
    ProcessInt32_Bytes(at + 4, h.BundleItems[i].Length);
    ProcessPoly8_Bytes(at + 8, h.BundleItems[i].Extension, 8);
  }
}

int64_t InterleavedFilePosition(const TraceRecord& t, int64_t p) {
  if (t.InterleaveSize <= 0) return p;
  // A block holds whole samples, one at least also where its size says less (such a trace is
  // read one sample per block).
  const int64_t block = SamplesPerBlock(t) * BytesPerPoint_DataFile(t.DataFormat);
  int64_t rel = p - t.Data;
  return t.Data + (rel / block) * t.InterleaveSkip + rel % block;
}

int64_t DataEnd() { return EndPosition_40(); }

uint32_t SamplesChecksum(uint8_t format, const void* bytes, int32_t length) {
  return format == 0 ? uint32_t(qm::Checksums.sum16(bytes, length))
                     : uint32_t(qm::Checksums.sum32(bytes, length));
}

void TracePlaced(const TraceRecord& trace) {
  KeptDataEnd& k = KeptEnd_DataFile;
  if (!k.valid) return;
  // A trace of the tree's last sweep is walked by the next call anyway. Only the tree's own
  // nodes are looked at: the record may be a copy outside any tree.
  TreeHandle* t = State_StimBase.CurrTree;
  if (t && t == k.handle && t->DataTree == k.tree && t->DataRoot == k.root &&
      GetRoot_Tree(t->DataTree) == k.root && ShapeStamp(t->DataTree) == k.shape) {
    void* sweep = k.root;
    for (int32_t level = 1; level <= 3 && sweep; ++level)
      sweep = Get_Tree(sweep, Entries_Tree(sweep));
    for (int32_t r = 1; sweep && r <= Entries_Tree(sweep); ++r)
      if (Get_Tree(sweep, r) == &trace) return;
  }
  k.valid = false;
}

void DataFileChanged() {
  KeptEnd_DataFile.valid = false;
  ForgetSamplesStart();
}

int64_t TraceExtent(const TraceRecord& t) {
  int64_t bpp = BytesPerPoint_DataFile(t.DataFormat);
  if (!IsInterleaved_DataFile(t) || t.DataPoints <= 0) return t.Data + int64_t(t.DataPoints) * bpp;
  return t.Data + (int64_t(t.DataPoints - 1) / SamplesPerBlock(t)) * t.InterleaveSkip +
         std::max<int64_t>(t.InterleaveSize, bpp);
}

int64_t TraceSamplesEnd(const TraceRecord& t) {
  const int64_t bpp = BytesPerPoint_DataFile(t.DataFormat);
  if (!IsInterleaved_DataFile(t) || t.DataPoints <= 0) return t.Data + int64_t(t.DataPoints) * bpp;
  const int64_t last = int64_t(t.DataPoints) - 1;
  const int64_t perBlock = SamplesPerBlock(t);
  return t.Data + (last / perBlock) * t.InterleaveSkip + (last % perBlock + 1) * bpp;
}

}  // namespace qm

// ---- header ------------------------------------------------------------------------------

bool WriteHeader_DataFile(DataFileHeader& header, FileHandle& file, bool initialize,
                          bool keepTime) {
  if (initialize) {
    double time = header.Time;
    header = DataFileHeader{};
    Assign_Strings(header.Version, 31, TextVersion_StimBase, 39);
    Assign_Strings(header.Signature, "DAT1");
    header.HeaderVersion = kHeaderVersion;
    header.Items = 0;
    header.Time = keepTime ? time : GetTime_RealTime();
  }
  header.Generation = 2;
  header.IsLittleEndian = IsLittleEndian();
  header.CRC = 0;
  uint8_t image[HeaderSize_DataFile] = {};
  qm::WalkHeader(header, image, 2, 0);
  if (State_StimBase.GLPMode) {
    header.CRC = uint32_t(qm::Checksums.sum32(image, HeaderSize_DataFile));
    InitProcs_Bytes(image, 2, HeaderSize_DataFile);
    ProcessCard32_Bytes(60, header.CRC);
  }
  // The signature of whatever file this is may change: the open set's is read again.
  ForgetSamplesStart();
  if (!SetPosition_IOBytes(file, 0, 0)) return false;
  int32_t count = HeaderSize_DataFile;
  return Write_IOBytes(file, count, image) && count == HeaderSize_DataFile;
}

bool ReadHeader_DataFile(DataFileHeader& header, FileHandle& file, bool forWriting, bool check) {
  header = DataFileHeader{};
  if (!SetPosition_IOBytes(file, 0, 0)) {
    IOError_DataFile("Seek error (#0)", false);
    return false;
  }
  uint8_t image[HeaderSize_DataFile] = {};
  int32_t count = HeaderSize_DataFile;
  if (!Read_IOBytes(file, count, image) || count != HeaderSize_DataFile) {
    // A file without a header may be shorter than one: the raw data of an old program's
    // sweeps, a few points long. Only what begins as a header (or holds nothing) is damaged.
    const size_t begun = size_t(std::clamp(count, 0, 4));
    const bool headerStart = count <= 0 || std::memcmp(image, "DAT1", begun) == 0 ||
                             std::memcmp(image, "DAT2", begun) == 0;
    if (count < 0 || headerStart) {
      IOError_DataFile("Error reading file header", false);
      return false;
    }
    std::memcpy(header.Signature, image, begun);
    return true;
  }
  if (!qm::ReadableHeader(image, count)) {
    std::memcpy(header.Signature, image, 4);  // the caller decides by the first four bytes
    return true;
  }
  const bool swapped = (image[52] != 0) != IsLittleEndian();
  qm::WalkHeader(header, image, swapped ? 1 : 0, 0);
  if (swapped) header.HeaderVersion = 0;
  if (check) {
    if (header.Items > BundleItems_DataFile) {
      WriteAlertLine_TermIO("File has more sub-files than the present version!");
      if (forWriting) {
        OK_Alert("File has more sub-files than the present version! It cannot be opened for writing!");
        return false;
      }
    }
    if (State_StimBase.GLPMode && header.CRC != 0) {
      uint8_t copy[HeaderSize_DataFile];
      std::memcpy(copy, image, sizeof copy);
      std::memset(copy + 60, 0, 4);
      if (swapped) SwapByte4Array_Bytes(copy, copy, HeaderSize_DataFile / 4);
      uint32_t sum = uint32_t(qm::Checksums.sum32(copy, HeaderSize_DataFile));
      const uint32_t stored = header.CRC;
      header.CRC = 0;
      if (sum != stored) {
        if (qm::Login.isReadOnly()) {
          OK_Alert("CRC error in file header.");
          return false;
        }
        if (Choice_Alert("CRC error in file header. Load it anyway?", "", "No", "Yes", 0) != 3)
          return false;
      }
    } else if (forWriting && header.CRC != 0) {
      Beep_Alert();
      OK_Alert("Files with GLP protection cannot be modified by programs without GLP support.");
      return false;
    }
  }
  if (header.Generation == 0 && SameSignature(header.Signature, 7, "DAT2") && header.Items == 7) {
    int32_t length = 0;
    if (GetLength_IOBytes(file, length) &&
        int64_t(length) == int64_t(header.BundleItems[0].Start) + header.BundleItems[0].Length)
      Assign_Strings(header.Signature, "DAT1");
  }
  return true;
}

bool qm::ReadableHeader(const uint8_t* image, int32_t count) {
  if (image == nullptr || count < HeaderSize_DataFile) return false;
  int32_t storedVersion = 0;
  std::memcpy(&storedVersion, image + 56, 4);
  const bool knownVersion = storedVersion == 0 || storedVersion == kHeaderVersion ||
                            storedVersion == SwappedInt32_Bytes(kHeaderVersion);
  return knownVersion && (SameSignature(reinterpret_cast<const char*>(image), 7, "DAT2") ||
                          SameSignature(reinterpret_cast<const char*>(image), 7, "DAT1"));
}

uint8_t GetFileKind_DataFile(const char* signature, int high) {
  if (SameSignature(signature, high, "DAT2")) return 3;
  if (SameSignature(signature, high, "DAT1")) return 2;
  if (SameSignature(signature, high, "DATA")) return 1;
  return 0;
}

int32_t StartOfSamples_DataFile(TreeHandle& t) {
  // A signature read once stands until the header is written or the file is closed, replaced
  // or opened again. A file without one (samples from its first byte) is read every time: its
  // first samples could still spell a signature.
  KeptStart& k = KeptStart_DataFile;
  if (k.valid && k.handle == &t && t.DataFile.IsOpen && k.fileRef == t.DataFile.FileRef &&
      k.tree == t.DataTree && k.shape == qm::ShapeStamp(t.DataTree))
    return k.start;
  const int32_t start = StartPosition_DataFile(t.DataFile);
  if ((start == 4 || start == HeaderSize_DataFile) && t.DataTree) {
    k = {true, &t, t.DataFile.FileRef, t.DataTree, qm::ShapeStamp(t.DataTree), start};
    return start;
  }
  k.valid = false;
  return start >= 0 ? start : StartOfKind(t);
}

int32_t StartPosition_DataFile(FileHandle& file) {
  if (!SetPosition_IOBytes(file, 0, 0)) return -1;
  char magic[4] = {};
  int32_t count = 4;
  if (!Read_IOBytes(file, count, magic)) return -1;
  if (count != 4) return 0;
  if (qm::BytesAre(magic, "DAT2") || qm::BytesAre(magic, "DAT1")) return 256;
  if (qm::BytesAre(magic, "DATA")) return 4;
  return 0;
}

void ListHeader_DataFile(const DataFileHeader& header) {
  char text[64] = {};
  WriteString_TermIO("bundle file - signature: ");
  Assign_Strings(text, header.Signature, 7);
  WriteLine_TermIO(text, 63);
  WriteString_TermIO("            - version:   ");
  Assign_Strings(text, header.Version, 31);
  WriteLine_TermIO(text, 63);
  WriteString_TermIO("            - created:   ");
  WriteDate_TermIO(header.Time);
  WriteLn_TermIO();
  WriteString_TermIO("            - items:     ");
  WriteInt_TermIO(header.Items, 0);
  WriteString_TermIO(", little=");
  WriteBoolean_TermIO(header.IsLittleEndian);
  WriteLn_TermIO();
}

void IOError_DataFile(const char* text, int high, bool showAlert) {
  char message[81] = {};
  std::string s(text, size_t(Length_Strings(text, high)));
  Message_IOFiles(GetError_IOFiles(), message);
  s += ": ";
  s += message;
  if (s.size() > 79) s.resize(79);
  Report(s, showAlert);
}

void Close_DataFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return;
  if (t->DataFile.IsOpen && !Close_IOBytes(t->DataFile)) IOError_Alert("Error closing data file");
  t->DataFile.IsOpen = false;
  qm::DataFileChanged();
  t->WritePosition = 0;
  t->NativeOrder = true;
  t->Deleted = false;
  t->DisplayFlags[0] = t->DisplayFlags[1] = false;
}

// ---- raw samples ---------------------------------------------------------------------------

int32_t BytesPerPoint_DataFile(uint8_t format) {
  switch (format) {
    case 1:
    case 2: return 4;
    case 3: return 8;
    default: return 2;
  }
}

bool IsInterleaved_DataFile(const TraceRecord& t) {
  if (t.InterleaveSize <= 0) return false;
  int64_t total = int64_t(t.DataPoints) * BytesPerPoint_DataFile(t.DataFormat);
  return t.InterleaveSize != total || t.InterleaveSize != t.InterleaveSkip;
}

void SetByteOrder_DataFile(TraceRecord& trace, bool bigEndian) {
  if (bigEndian)
    trace.DataKind &= uint16_t(~1u);
  else
    trace.DataKind |= 1;
}

bool SwapTrace_DataFile(const TraceRecord& t) {
  return ((t.DataKind & 1) != 0) != IsLittleEndian();
}

FileHandle& GetCurrFileHandle_DataFile(const TraceRecord& trace) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return ClosedHandle();
  return trace.InTempFile ? t->TempFile : t->DataFile;
}

namespace {
template <typename T> T Rounded(double v) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(v);
}
// The value of one stored sample; ranges found from raw extremes scale with this same step.
inline float StoredToReal(double v, double f, double o) { return float(v * f + o); }
// Stored samples to REAL, L lanes of doubles at a time, U vectors side by side. Each lane
// computes exactly the scalar StoredToReal (a rounded product, then the sum, then the single
// rounding to float: this file is compiled without fused multiply-adds), so every vector width
// gives the same bits. Returns the samples done; the caller converts the rest one by one.
template <typename T, typename VD, int U>
[[gnu::always_inline]] inline int32_t ToRealVectors(const uint8_t* s, float* dst, int32_t n,
                                                    double f, double o) {
  constexpr int L = sizeof(VD) / sizeof(double);
  typedef T VT __attribute__((vector_size(L * sizeof(T))));
  typedef float VF __attribute__((vector_size(L * sizeof(float))));
  VD vf, vo;
  for (int k = 0; k < L; ++k) {
    vf[k] = f;
    vo[k] = o;
  }
  int32_t i = 0;
  for (; n - i >= L * U; i += L * U) {
    VF r[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      VT v;
      std::memcpy(&v, s + size_t(i + u * L) * sizeof(T), sizeof v);
      VD x = __builtin_convertvector(v, VD);
      x = x * vf;
      x = x + vo;
      r[u] = __builtin_convertvector(x, VF);
    }
    std::memcpy(dst + i, r, sizeof r);
  }
  return i;
}

typedef double V8D __attribute__((vector_size(64)));
typedef double V4D __attribute__((vector_size(32)));
typedef double V2D __attribute__((vector_size(16)));

#if QM_SIMD_X86
template <typename T>
QM_TARGET_AVX512 int32_t ToRealAvx512(const uint8_t* s, float* d, int32_t n, double f, double o) {
  return ToRealVectors<T, V8D, 4>(s, d, n, f, o);
}
template <typename T>
QM_TARGET_AVX2 int32_t ToRealAvx2(const uint8_t* s, float* d, int32_t n, double f, double o) {
  return ToRealVectors<T, V4D, 4>(s, d, n, f, o);
}
#endif
template <typename T>
int32_t ToRealBaseline(const uint8_t* s, float* d, int32_t n, double f, double o) {
  return ToRealVectors<T, V2D, 4>(s, d, n, f, o);
}

template <typename T> void FromRealScalar(const float* src, uint8_t* d, int32_t from, int32_t n,
                                          double f, double o, bool integral) {
  for (int32_t i = from; i < n; ++i) {
    double x = (double(src[i]) - o) / f;
    T v = integral ? Rounded<T>(x) : T(x);
    std::memcpy(d + size_t(i) * sizeof(T), &v, sizeof(T));
  }
}

// REAL to stored samples, the vector form of FromRealScalar with the same bits: the quotient
// (not a product with the reciprocal), NaN to 0, then for integer formats the value held to the
// format's range and rounded in the current rounding mode. Holding before rounding gives what
// rounding before holding gives, the bounds being integers; below 2^52 adding and taking away
// 2^52 (with the value's sign) rounds exactly as nearbyint does.
template <typename T, typename VD, int U>
[[gnu::always_inline]] inline int32_t FromRealVectors(const float* src, uint8_t* d, int32_t n,
                                                      double f, double o) {
  constexpr int L = sizeof(VD) / sizeof(double);
  constexpr bool kIntegral = std::is_integral_v<T>;
  typedef float VF __attribute__((vector_size(L * sizeof(float))));
  typedef int64_t VM __attribute__((vector_size(L * sizeof(double))));
  typedef int32_t VI __attribute__((vector_size(L * sizeof(int32_t))));
  typedef T VT __attribute__((vector_size(L * sizeof(T))));
  VD vf, vo, zero, low, high, magic;
  for (int k = 0; k < L; ++k) {
    vf[k] = f;
    vo[k] = o;
    zero[k] = 0;
    low[k] = double(std::numeric_limits<T>::min());
    high[k] = double(std::numeric_limits<T>::max());
    magic[k] = 4503599627370496.0;  // 2^52
  }
  int32_t i = 0;
  for (; n - i >= L * U; i += L * U) {
    VT r[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      VF v;
      std::memcpy(&v, src + i + u * L, sizeof v);
      VD x = __builtin_convertvector(v, VD);
      x = x - vo;
      x = x / vf;
      if constexpr (kIntegral) {
        x = x == x ? x : zero;
        x = x <= low ? low : x;
        x = x >= high ? high : x;
        const VM negative = x < zero;
        VD up = x + magic;
        up = up - magic;
        VD down = x - magic;
        down = down + magic;
        x = negative ? down : up;
        r[u] = __builtin_convertvector(__builtin_convertvector(x, VI), VT);
      } else {
        r[u] = __builtin_convertvector(x, VT);
      }
    }
    std::memcpy(d + size_t(i) * sizeof(T), r, sizeof r);
  }
  return i;
}

#if QM_SIMD_X86
template <typename T>
QM_TARGET_AVX512 int32_t FromRealAvx512(const float* s, uint8_t* d, int32_t n, double f,
                                        double o) {
  return FromRealVectors<T, V8D, 4>(s, d, n, f, o);
}
template <typename T>
QM_TARGET_AVX2 int32_t FromRealAvx2(const float* s, uint8_t* d, int32_t n, double f, double o) {
  return FromRealVectors<T, V4D, 4>(s, d, n, f, o);
}
#endif
template <typename T>
int32_t FromRealBaseline(const float* s, uint8_t* d, int32_t n, double f, double o) {
  return FromRealVectors<T, V2D, 4>(s, d, n, f, o);
}

#if QM_SIMD_X86
// Stored INT16 samples eight at a time on the AVX-512 unit, with the bits of FromRealScalar. The
// quotient is replaced by a product with the reciprocal where that cannot change the result:
// the two differ by a few units in the last place of a value held to the INT16 range, far less
// than 2^-16, so they round to the same integer unless the value lies that close to a half; such
// a vector is done with the quotient. Rounding to an integer in the current rounding mode is
// what nearbyint does.
// NaN to 0, then held to [low, high].
[[gnu::always_inline]] QM_TARGET_AVX512 inline __m512d Held(__m512d x, __m512d low, __m512d high) {
  x = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(x, x, _CMP_ORD_Q), x);
  return _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, x, low), high);
}
// Eight samples with the bits of FromRealScalar, as the comment above says.
[[gnu::always_inline]] QM_TARGET_AVX512 inline void Int16Eight(const float* s, uint8_t* d,
                                                              bool reciprocal, __m512d vf,
                                                              __m512d vr, __m512d vo) {
  const __m512d low = _mm512_set1_pd(-32768.0), high = _mm512_set1_pd(32767.0);
  const __m512d near = _mm512_set1_pd(0.5 - 1.0 / 65536);
  constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
  const __m512d x = _mm512_sub_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(s)), vo);
  __m512d y;
  bool exact = !reciprocal;
  if (reciprocal) {
    const __m512d q = Held(_mm512_mul_pd(x, vr), low, high);
    y = _mm512_maskz_roundscale_pd(0xFF, q, kRound);
    const __m512d gap = _mm512_abs_pd(_mm512_sub_pd(q, y));
    exact = _mm512_cmp_pd_mask(gap, near, _CMP_GE_OQ) != 0;
  }
  if (exact) y = _mm512_maskz_roundscale_pd(0xFF, Held(_mm512_div_pd(x, vf), low, high), kRound);
  const __m256i w = _mm512_maskz_cvtpd_epi32(0xFF, y);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_cvtepi32_epi16(w));
}

// How far (in stored units) the single-precision value (s - float(o)) * float(1/f) can lie from
// the quotient (s - o) / f where the quotient is within the INT16 range or near it, with every
// step rounded to nearest: two roundings of a value below 40,001 units, the error of float(1/f)
// and the part of the offset float(o) loses. Beyond that range both are held to the same bound.
// Infinite when single precision cannot hold the factor or the offset.
double SingleError(double f, double o, float rf, float of) {
  const double r = 1.0 / f;
  if (!std::isfinite(r) || !std::isnormal(rf) || !std::isfinite(of)) return INFINITY;
  constexpr double u = 1.0 / 16777216;  // 2^-24
  const double er = std::fabs(double(rf) * f - 1) + 1e-15;
  const double offsetPart = (std::fabs(double(of) - o) + 1e-300) * std::fabs(r) * 1.0001;
  return 40001.0 * (2.0001 * u + er) + offsetPart + 1e-30;
}

QM_TARGET_AVX512 int32_t FromRealInt16Avx512(const float* s, uint8_t* d, int32_t n, double f,
                                             double o) {
  const double r = 1.0 / f;
  const bool reciprocal = std::isnormal(f) && std::isnormal(r);
  const __m512d vf = _mm512_set1_pd(f), vr = _mm512_set1_pd(r), vo = _mm512_set1_pd(o);
  int32_t i = 0;
  // Sixteen at a time in single precision where that rounds as the quotient: the value lies
  // farther from a half than single precision can err (SingleError), and is a number. Others
  // are done in double precision as above. Only with rounding to nearest and denormals kept
  // (neither flushed nor read as zero), the state the bound is worked out for.
  const float rf = float(r), of = float(o);
  const double error = reciprocal ? SingleError(f, o, rf, of) : INFINITY;
  constexpr unsigned kRoundingAndDenormals = 0x6000u | 0x8000u | 0x0040u;
  if (error < 1.0 / 64 && (_mm_getcsr() & kRoundingAndDenormals) == 0) {
    const __m512 vrf = _mm512_set1_ps(rf), vof = _mm512_set1_ps(of);
    const __m512 low = _mm512_set1_ps(-32768.0f), high = _mm512_set1_ps(32767.0f);
    const __m512 near = _mm512_set1_ps(float(0.5 - error - 1.0 / 65536));
    constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
    for (; n - i >= 16; i += 16) {
      const __m512 q = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(s + i), vof), vrf);
      const __m512 c = _mm512_maskz_min_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, q, low), high);
      const __m512 y = _mm512_maskz_roundscale_ps(0xFFFF, c, kRound);
      const __m512 gap =
          _mm512_maskz_max_ps(0xFFFF, _mm512_sub_ps(c, y), _mm512_sub_ps(y, c));
      if ((_mm512_cmp_ps_mask(gap, near, _CMP_NLT_UQ) | _mm512_cmp_ps_mask(q, q, _CMP_UNORD_Q)) !=
          0) {
        Int16Eight(s + i, d + size_t(i) * 2, reciprocal, vf, vr, vo);
        Int16Eight(s + i + 8, d + size_t(i + 8) * 2, reciprocal, vf, vr, vo);
        continue;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + size_t(i) * 2),
                          _mm512_maskz_cvtepi32_epi16(0xFFFF, _mm512_maskz_cvtps_epi32(0xFFFF, y)));
    }
  }
  for (; n - i >= 8; i += 8) Int16Eight(s + i, d + size_t(i) * 2, reciprocal, vf, vr, vo);
  return i;
}
#endif

template <typename T> void FromReal(const float* src, void* dst, int32_t n, double f, double o,
                                    bool integral) {
  auto* d = static_cast<uint8_t*>(dst);
  int32_t i = 0;
  if (integral == std::is_integral_v<T>) {
    switch (qm::simd::Best()) {
#if QM_SIMD_X86
      case qm::simd::Level::kAvx512:
        if constexpr (std::is_same_v<T, int16_t>) i = FromRealInt16Avx512(src, d, n, f, o);
        else i = FromRealAvx512<T>(src, d, n, f, o);
        break;
      case qm::simd::Level::kAvx2: i = FromRealAvx2<T>(src, d, n, f, o); break;
#endif
      default: i = FromRealBaseline<T>(src, d, n, f, o); break;
    }
  }
  FromRealScalar<T>(src, d, i, n, f, o, integral);
}

// Stored INT16 samples to REAL with the bits of StoredToReal, eight or four at a time: widening
// the integers through the generic vectors goes lane by lane, these do it in registers. The
// count of samples done; the caller does the rest.
#if QM_SIMD_X86
QM_TARGET_AVX512 int32_t Int16ToRealAvx512(const int16_t* s, float* d, int32_t n, double scale,
                                      double offset) {
  const __m512d vs = _mm512_set1_pd(scale), vo = _mm512_set1_pd(offset);
  int32_t i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m512d x = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi16_epi32(v));
    x = _mm512_add_pd(_mm512_mul_pd(x, vs), vo);
    _mm256_storeu_ps(d + i, _mm512_maskz_cvtpd_ps(0xFF, x));
  }
  return i;
}
QM_TARGET_AVX2 int32_t Int16ToRealAvx2(const int16_t* s, float* d, int32_t n, double scale,
                                  double offset) {
  const __m256d vs = _mm256_set1_pd(scale), vo = _mm256_set1_pd(offset);
  int32_t i = 0;
  for (; n - i >= 4; i += 4) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    __m256d x = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v));
    x = _mm256_add_pd(_mm256_mul_pd(x, vs), vo);
    _mm_storeu_ps(d + i, _mm256_cvtpd_ps(x));
  }
  return i;
}
#endif

template <typename T> void ToReal(const void* src, float* dst, int32_t n, double f, double o) {
  const auto* s = static_cast<const uint8_t*>(src);
  int32_t i = 0;
  switch (qm::simd::Best()) {
#if QM_SIMD_X86
    case qm::simd::Level::kAvx512:
      if constexpr (std::is_same_v<T, int16_t>)
        i = Int16ToRealAvx512(reinterpret_cast<const int16_t*>(s), dst, n, f, o);
      else
        i = ToRealAvx512<T>(s, dst, n, f, o);
      break;
    case qm::simd::Level::kAvx2:
      if constexpr (std::is_same_v<T, int16_t>)
        i = Int16ToRealAvx2(reinterpret_cast<const int16_t*>(s), dst, n, f, o);
      else
        i = ToRealAvx2<T>(s, dst, n, f, o);
      break;
#endif
    default: i = ToRealBaseline<T>(s, dst, n, f, o); break;
  }
  for (; i < n; ++i) {
    T v;
    std::memcpy(&v, s + size_t(i) * sizeof(T), sizeof(T));
    dst[i] = StoredToReal(double(v), f, o);
  }
}
}  // namespace

void Int16ToReal_DataFile(const int16_t* samples, float* reals, int32_t count, double factor,
                          double offset) {
  ToReal<int16_t>(samples, reals, count, factor, offset);
}

namespace {
#if QM_SIMD_X86
// Int16ToRealAvx512 with the smallest and largest sample kept alongside in `low` and `high`
// (which start as samples of the run), the last few samples done one by one with the same
// formula. Does all n. A sweep's samples arrive a main-loop pass at a time (a few hundred per
// trace), so the lanes' extremes are folded by shuffles rather than one by one.
[[gnu::always_inline]] QM_TARGET_AVX512 inline void ToRealEight(__m128i v, float* d, __m512d vs,
                                                               __m512d vo) {
  __m512d x = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi16_epi32(v));
  x = _mm512_add_pd(_mm512_mul_pd(x, vs), vo);
  _mm256_storeu_ps(d, _mm512_maskz_cvtpd_ps(0xFF, x));
}

QM_TARGET_AVX512 void Int16ToRealRangeAvx512(const int16_t* s, float* d, int32_t n,
                                             double scale, double offset, int16_t& low,
                                             int16_t& high) {
  const __m512d vs = _mm512_set1_pd(scale), vo = _mm512_set1_pd(offset);
  __m256i lo = _mm256_set1_epi16(low), hi = _mm256_set1_epi16(high);
  int32_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    lo = _mm256_min_epi16(lo, v);
    hi = _mm256_max_epi16(hi, v);
    ToRealEight(_mm256_castsi256_si128(v), d + i, vs, vo);
    ToRealEight(_mm256_extracti128_si256(v, 1), d + i + 8, vs, vo);
  }
  __m128i lo8 = _mm_min_epi16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  __m128i hi8 = _mm_max_epi16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  if (n - i >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    lo8 = _mm_min_epi16(lo8, v);
    hi8 = _mm_max_epi16(hi8, v);
    ToRealEight(v, d + i, vs, vo);
    i += 8;
  }
  lo8 = _mm_min_epi16(lo8, _mm_shuffle_epi32(lo8, 0x4E));
  hi8 = _mm_max_epi16(hi8, _mm_shuffle_epi32(hi8, 0x4E));
  lo8 = _mm_min_epi16(lo8, _mm_shuffle_epi32(lo8, 0xB1));
  hi8 = _mm_max_epi16(hi8, _mm_shuffle_epi32(hi8, 0xB1));
  lo8 = _mm_min_epi16(lo8, _mm_srli_epi32(lo8, 16));
  hi8 = _mm_max_epi16(hi8, _mm_srli_epi32(hi8, 16));
  low = int16_t(_mm_cvtsi128_si32(lo8));
  high = int16_t(_mm_cvtsi128_si32(hi8));
  for (; i < n; ++i) {
    low = std::min(low, s[i]);
    high = std::max(high, s[i]);
    d[i] = StoredToReal(double(s[i]), scale, offset);
  }
}
#endif
}  // namespace

void Int16ToRealRange_DataFile(const int16_t* samples, float* reals, int32_t count,
                               double factor, double offset, int16_t& low, int16_t& high) {
  if (count <= 0) return;
  int16_t lo = samples[0], hi = samples[0];
  int32_t i = 0;
#if QM_SIMD_X86
  if (qm::simd::Best() == qm::simd::Level::kAvx512) {
    Int16ToRealRangeAvx512(samples, reals, count, factor, offset, lo, hi);
    i = count;
  }
#endif
  if (i < count) {
    ToReal<int16_t>(samples + i, reals + i, count - i, factor, offset);
    for (int32_t k = i; k < count; ++k) {
      lo = std::min(lo, samples[k]);
      hi = std::max(hi, samples[k]);
    }
  }
  low = lo;
  high = hi;
}

bool RoundsToNearest_DataFile() {
  if (std::fegetround() != FE_TONEAREST) return false;
#if QM_SIMD_X86
  if ((_mm_getcsr() & 0x6000u) != 0) return false;
#endif
  return true;
}

bool StoresSamplesUnchanged_DataFile(const TraceRecord& trace, double factor, double offset,
                                     bool nearest) {
  if (trace.DataFormat != 0) return false;
  const double stored = trace.WorkFactor != 0 ? trace.WorkFactor : trace.DataFactor;
  if (stored != factor || offset != 0 || trace.RawOffset != 0) return false;
  // Every product v * f (0 < |v| <= 32768) a normal single-precision number.
  const double size = std::fabs(factor);
  if (!(size >= 0x1p-100 && size <= 0x1p100)) return false;
  // Rounding in another direction could move float(v * f) / f to the next integer.
  return nearest;
}

bool StoresSamplesUnchanged_DataFile(const TraceRecord& trace, double factor, double offset) {
  return StoresSamplesUnchanged_DataFile(trace, factor, offset, RoundsToNearest_DataFile());
}

namespace {
// The Y range of samples whose smallest and largest stored values are `low` and `high`: scaling
// keeps the order of the samples (reverses it for a negative factor), and the samples differ in
// value exactly when the smallest and largest do.
void RangeFromStoredExtremes(TraceRecord& trace, double low, double high, double factor,
                             double offset) {
  float a = StoredToReal(low, factor, offset);
  float b = StoredToReal(high, factor, offset);
  if (factor < 0) std::swap(a, b);
  if (a < b) {
    trace.YMin = a;
    trace.YMax = b;
    trace.ValidYrange = true;
  }
}
}  // namespace

bool SampleYrange_DataFile(TraceRecord& trace, int32_t low, int32_t high, double factor,
                           double offset) {
  if (qm::TraceExtensions.isLockInTrace(trace) || !std::isfinite(factor) || !std::isfinite(offset))
    return false;
  if (!trace.ValidYrange) RangeFromStoredExtremes(trace, low, high, factor, offset);
  return true;
}

bool ConvertFormat_DataFile(const TraceRecord& trace, uint8_t sourceFormat, uint8_t targetFormat,
                            const void* source, void* target, int32_t count, bool toReal) {
  if (!source || !target || count < 0) return false;
  const double factor = trace.WorkFactor != 0 ? trace.WorkFactor : trace.DataFactor;
  if (factor == 0 || !std::isfinite(factor)) return false;
  const uint8_t format = toReal ? sourceFormat : targetFormat;
  const double offset = (trace.DataFormat <= 1) ? trace.RawOffset : 0.0;
  if (toReal) {
    auto* out = static_cast<float*>(target);
    switch (format) {
      case 0: ToReal<int16_t>(source, out, count, factor, offset); break;
      case 1: ToReal<int32_t>(source, out, count, factor, offset); break;
      case 2: ToReal<float>(source, out, count, factor, offset); break;
      case 3: ToReal<double>(source, out, count, factor, offset); break;
      default: return false;
    }
    return true;
  }
  const auto* in = static_cast<const float*>(source);
  switch (format) {
    case 0: FromReal<int16_t>(in, target, count, factor, offset, true); break;
    case 1: FromReal<int32_t>(in, target, count, factor, offset, true); break;
    case 2: FromReal<float>(in, target, count, factor, offset, false); break;
    case 3: FromReal<double>(in, target, count, factor, offset, false); break;
    default: return false;
  }
  return true;
}

namespace {
template <typename T>
int32_t UnheldIn(const float* samples, int32_t count, double factor, double offset,
                 int32_t& first, double& lowest, double& highest) {
  const double low = double(std::numeric_limits<T>::min());
  const double high = double(std::numeric_limits<T>::max());
  lowest = low * factor + offset;
  highest = high * factor + offset;
  if (lowest > highest) std::swap(lowest, highest);
  int32_t unheld = 0;
  for (int32_t i = 0; i < count; ++i) {
    // As the conversion rounds it: within the range, or a no-number that would be 0.
    const double x = std::nearbyint((double(samples[i]) - offset) / factor);
    if (x >= low && x <= high) continue;
    if (unheld++ == 0) first = i;
  }
  return unheld;
}
}  // namespace

int32_t UnheldSamples_DataFile(const TraceRecord& trace, const float* samples, int32_t count,
                               int32_t& first, double& lowest, double& highest) {
  first = -1;
  lowest = -std::numeric_limits<double>::infinity();
  highest = std::numeric_limits<double>::infinity();
  if (!samples || count <= 0 || trace.DataFormat > 1) return 0;
  const double factor = trace.WorkFactor != 0 ? trace.WorkFactor : trace.DataFactor;
  if (factor == 0 || !std::isfinite(factor)) return 0;
  if (trace.DataFormat == 0)
    return UnheldIn<int16_t>(samples, count, factor, trace.RawOffset, first, lowest, highest);
  return UnheldIn<int32_t>(samples, count, factor, trace.RawOffset, first, lowest, highest);
}

namespace {
void TooLongWarning(int64_t position) {
  char text[96] = " ### Warning - file is getting too long: ";
  int64_t kb = position / 1024;
  if (kb <= 2048) {
    Integer_Decode(int32_t(kb), text, 0);
    Concat_Strings(text, " kbytes! ### ");
  } else {
    Integer_Decode(int32_t(kb / 1024), text, 0);
    Concat_Strings(text, " MB! ### ");
  }
  WriteLine_TermIO(text, 95);
}

// The record of a trace whose samples were just written plain, `bytes` of them from `samples`.
void MarkWritten(TraceRecord& trace, const void* samples, int32_t bytes) {
  trace.InterleaveSize = 0;
  trace.InterleaveSkip = 0;
  trace.DataCRC = State_StimBase.GLPMode ? SamplesChecksum(trace.DataFormat, samples, bytes) : 0;
}

// An appended trace starts at `position`, which moves on past its samples.
void MarkAppended(TraceRecord& trace, int64_t& position, int64_t bytes) {
  trace.Data = int32_t(position);
  position += bytes;
  if (Settings_Setup.MaxFileBytes > 0 && position > Settings_Setup.MaxFileBytes)
    TooLongWarning(position);
}
}  // namespace

bool StoreTrace_DataFile(TraceRecord* trace, bool replace, bool showAlerts, bool convert) {
  if (!trace || !trace->DataBuffer || trace->LoadedPoints <= 0) return false;
  TreeHandle* tree = State_StimBase.CurrTree;
  FileHandle& file = GetCurrFileHandle_DataFile(*trace);
  if (!tree || !file.IsOpen) {
    WriteAlertLine_TermIO("Trace: file not opened.");
    return false;
  }
  int64_t position;
  if (replace) {
    position = trace->Data;
    if (position < 0) {
      OK_Alert("Illegal Data File Offset!");
      return false;
    }
  } else if (trace->InTempFile) {
    position = GetWritePos_DataTempFile();
    if (position < 0) {
      IOError_DataFile("Error appending trace", showAlerts);
      return false;
    }
  } else {
    position = tree->WritePosition;
  }
  SetByteOrder_DataFile(*trace, !IsLittleEndian());
  const int32_t bpp = BytesPerPoint_DataFile(trace->DataFormat);
  const int64_t bytes = int64_t(trace->LoadedPoints) * bpp;
  if (position > kMaxFileBytes - bytes) {
    char text[80] = "File length is limited to ";
    Fixed_Decode(1.999999999068677, text, 5, 1);
    Concat_Strings(text, "byte of data !");
    OK_Alert(text, 79);
    return false;
  }
  if (bytes > State_StimBase.ScratchSize || !State_StimBase.ScratchVector) {
    WriteAlertLine_TermIO("Error: Trace too long for scratch vector.");
    return false;
  }
  void* scratch = State_StimBase.ScratchVector;
  if (convert) {
    if (!ConvertFormat_DataFile(*trace, 4, trace->DataFormat, trace->DataBuffer, scratch,
                                trace->LoadedPoints, false))
      return false;
  }
  if (replace && IsInterleaved_DataFile(*trace)) {
    OK_Alert("Replace trace: interleaved traces must be de-interleaved beforehand.");
    return false;
  }
  if (replace) {
    if (!SetPosition_IOBytes(file, 0, int32_t(position))) {
      IOError_DataFile("Seek error (#1)", showAlerts);
      return false;
    }
  } else {
    // An append never overwrites stored samples: the file must end at the write position or
    // before it (then it is extended up to it). A plain file is measured by seeking to its
    // end, which in the usual case (it ends at the write position) also places the write: one
    // call per trace instead of a length query and a seek.
    int64_t length = 0;
    if (file.Key) {
      int32_t l = 0;
      if (!GetLength_IOBytes(file, l)) {
        IOError_DataFile("Error appending trace", showAlerts);
        return false;
      }
      length = l;
    } else {
      const int64_t end = qm::platform::SeekFile(file.FileRef, 0, qm::platform::SeekFrom::End);
      if (end < 0) {
        Result_IOBase = qm::ResultFromErrno(errno);
        IOError_DataFile("Error appending trace", showAlerts);
        return false;
      }
      length = end;
    }
    if (position < length) {
      Report("Illegal write position", showAlerts);
      return false;
    }
    if (position > length && !SetLength_IOBytes(file, int32_t(position))) {
      IOError_DataFile("Error setting write position", showAlerts);
      return false;
    }
    if ((file.Key || position != length) && !SetPosition_IOBytes(file, 0, int32_t(position))) {
      IOError_DataFile("Seek error (#2)", showAlerts);
      return false;
    }
  }
  int32_t count = int32_t(bytes);
  int16_t code = 0;
  if (!Write_IOBytes(file, count, scratch) || count != bytes) {
    code = GetError_IOFiles();
    if (code == 0) code = -34;
  } else if (Settings_Setup.FileFlush > 0 && replace) {
    // Samples written over stored ones are pointed at already: they go to the disk at once,
    // and samples that may not be there are not stored.
    if (!qm::platform::SyncFile(file.FileRef, true)) code = qm::ResultFromErrno(errno);
  } else {
    // Appended samples (and, with "FileFlush" 0, replaced ones) reach the disk once, before
    // the tree records that point at them are written (SyncSamples_DataFile), not one trace
    // at a time.
    UnsyncedSamples_DataFile = true;
  }
  if (code != 0) {
    if (!replace) {
      // Cut off what reached the file, so the next append starts at the same place; the
      // earlier traces are untouched by a failed append.
      SetLength_IOBytes(file, int32_t(position));
    }
    Result_IOBase = code;
    IOError_DataFile("write error", showAlerts);
    return false;
  }
  MarkWritten(*trace, scratch, count);
  // Samples written over the stored ones: the range found for those no longer holds, and the
  // next load finds it again.
  if (replace) trace->ValidYrange = false;
  if (!replace) {
    MarkAppended(*trace, position, bytes);
    if (!trace->InTempFile) {
      tree->WritePosition = int32_t(position);
      qm::platform::StartWriteBack(file.FileRef, trace->Data, bytes);
    }
  }
  if (trace->Data < 4) ForgetSamplesStart();  // written over where a signature would be
  qm::TracePlaced(*trace);
  return true;
}

namespace {
// The traces that StoreGathered can append with one write: plain appends to the open data file
// (not the temporary file, not a file inside a bundle), converted into the scratch vector side
// by side, the file staying within its length limit. Returns how many of them, from the first.
int32_t GatherAppends(TraceRecord* const* traces, int32_t count, int64_t& bytes) {
  TreeHandle* tree = State_StimBase.CurrTree;
  bytes = 0;
  if (!tree || !tree->DataFile.IsOpen || tree->DataFile.Key || !State_StimBase.ScratchVector)
    return 0;
  const int64_t start = tree->WritePosition;
  int32_t n = 0;
  for (; n < count; ++n) {
    const TraceRecord* t = traces[n];
    if (!t || !t->DataBuffer || t->LoadedPoints <= 0 || t->InTempFile) break;
    const int64_t b = int64_t(t->LoadedPoints) * BytesPerPoint_DataFile(t->DataFormat);
    if (bytes + b > State_StimBase.ScratchSize || start + bytes > kMaxFileBytes - b) break;
    bytes += b;
  }
  return n;
}

// Appends `count` gathered traces with one write. FALSE with nothing changed (the file cut back
// to where the appends began) when a step failed: the caller then stores the traces one by one,
// which meets the failure at the trace and with the messages storing them one by one gives.
bool StoreGathered(TraceRecord* const* traces, int32_t count, int64_t bytes,
                   const int16_t* const* samples) {
  TreeHandle* tree = State_StimBase.CurrTree;
  FileHandle& file = tree->DataFile;
  const int64_t start = tree->WritePosition;
  auto* scratch = static_cast<uint8_t*>(State_StimBase.ScratchVector);
  // Samples the board delivered as they are stored go to the file straight from where they
  // lie; anything else is converted into the scratch vector side by side first.
  bool direct = samples && count <= qm::platform::kMaxWritePieces;
  for (int32_t i = 0; direct && i < count; ++i)
    direct = samples[i] && traces[i]->DataFormat == 0;
  qm::platform::WritePiece pieces[qm::platform::kMaxWritePieces];
  int64_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TraceRecord* t = traces[i];
    const int64_t b = int64_t(t->LoadedPoints) * BytesPerPoint_DataFile(t->DataFormat);
    if (direct) {
      pieces[i] = {samples[i], size_t(b)};
    } else if (samples && samples[i] && t->DataFormat == 0) {
      std::memcpy(scratch + at, samples[i], size_t(b));
    } else if (!ConvertFormat_DataFile(*t, 4, t->DataFormat, t->DataBuffer, scratch + at,
                                       t->LoadedPoints, false)) {
      return false;
    }
    at += b;
  }
  // An append never overwrites stored samples; the file ends at the write position (the seek
  // to its end also places a write from the scratch vector there).
  const int64_t end = qm::platform::SeekFile(file.FileRef, 0, qm::platform::SeekFrom::End);
  if (end != start) return false;
  bool ok;
  if (direct) {
    ssize_t n = -1;
    do {
      n = qm::platform::WritePiecesAt(file.FileRef, pieces, count, start);
    } while (n < 0 && errno == EINTR);
    ok = n == bytes;
  } else {
    int32_t done = int32_t(bytes);
    ok = Write_IOBytes(file, done, scratch) && done == bytes;
  }
  if (!ok) {
    SetLength_IOBytes(file, int32_t(start));
    return false;
  }
  // Appended samples reach the disk once, before the tree records that point at them.
  UnsyncedSamples_DataFile = true;
  int64_t position = start;
  at = 0;
  for (int32_t i = 0; i < count; ++i) {
    TraceRecord* t = traces[i];
    const int32_t b = t->LoadedPoints * BytesPerPoint_DataFile(t->DataFormat);
    SetByteOrder_DataFile(*t, !IsLittleEndian());
    MarkWritten(*t, direct ? static_cast<const void*>(samples[i]) : scratch + at, b);
    MarkAppended(*t, position, b);
    qm::TracePlaced(*t);
    at += b;
  }
  if (start < 4) ForgetSamplesStart();
  tree->WritePosition = int32_t(position);
  qm::platform::StartWriteBack(file.FileRef, start, position - start);
  return true;
}
}  // namespace

bool StoreAppended_DataFile(TraceRecord* const* traces, int32_t count, bool showAlerts,
                            int32_t& stored, const int16_t* const* samples) {
  stored = 0;
  while (stored < count) {
    int64_t bytes = 0;
    const int32_t n = GatherAppends(traces + stored, count - stored, bytes);
    if (n > 1 && StoreGathered(traces + stored, n, bytes, samples ? samples + stored : nullptr)) {
      stored += n;
      continue;
    }
    // One alone, or what could not be gathered: stored as StoreTrace_DataFile does.
    if (!StoreTrace_DataFile(traces[stored], false, showAlerts, true)) return false;
    ++stored;
  }
  return true;
}

bool DoLoadRawTrace_50(FileHandle& file, void*, TraceRecord* trace, BufferHandle heap,
                       int32_t maxPoints, int32_t firstPoint, bool allocate, bool showAlerts) {
  if (!file.IsOpen) {
    WriteAlertLine_TermIO("Trace: file not opened.");
    return false;
  }
  if (!trace) {
    WriteAlertLine_TermIO("Trace is NIL.");
    return false;
  }
  int64_t count = maxPoints;
  if (State_StimBase.MaxSamplePoints > 0) count = std::min<int64_t>(count, State_StimBase.MaxSamplePoints);
  if (!allocate) heap = nullptr;
  int64_t available = int64_t(trace->DataPoints) - firstPoint;
  if (firstPoint < 0) available = 0;
  if (count > available) {
    if (available <= 0) {
      if (showAlerts) IOError_Alert("Error: loading beyond Trace end");
      return false;
    }
    count = available;
  }
  if (count <= 0) return false;
  const int32_t bpp = BytesPerPoint_DataFile(trace->DataFormat);
  if (count * bpp > State_StimBase.ScratchSize || !State_StimBase.ScratchVector) {
    WriteAlertLine_TermIO("Error: Trace too long for scratch vector.");
    return false;
  }
  auto* scratch = static_cast<uint8_t*>(State_StimBase.ScratchVector);
  if (!ReadSwapAndCheck_44(file, *trace, int64_t(trace->Data) + int64_t(firstPoint) * bpp,
                           scratch, int32_t(count), bpp, SwapTrace_DataFile(*trace), showAlerts))
    return false;
  const int64_t need = count * 4;
  if (trace->DataBuffer && trace->BufferBytes < need) {
    if (!heap) {
      WriteAlertLine_TermIO("Error: allocated trace buffer insufficient.");
      return false;
    }
    DeallocateTrace_DataFile(trace);
    trace->DataBuffer = nullptr;
  }
  if (!trace->DataBuffer) {
    if (!heap) {
      WriteAlertLine_TermIO("Error: no trace buffer allocated.");
      return false;
    }
    void* block = nullptr;
    Allocate_Buffer(heap, need, block);
    if (!block) {
      WriteAlertLine_TermIO("Error: Trace buffer allocation failed.");
      return false;
    }
    trace->DataBuffer = block;
    trace->DataHeap = heap;
    trace->BufferBytes = int32_t(need);
  }
  trace->LoadedPoints = int32_t(count);
  trace->FirstLoadedPoint = firstPoint;
  qm::AmplifierData.dataFactor(*trace);
  if (!ConvertFormat_DataFile(*trace, trace->DataFormat, 4, scratch, trace->DataBuffer,
                              int32_t(count), true)) {
    DeallocateTrace_DataFile(trace);
    // Only a damaged trace record gets here: say so rather than show nothing.
    WriteAlertLine_TermIO(trace->DataFormat > 3 ? "Error: Trace has an unknown data format."
                                                : "Error: Trace has no valid data factor.");
    return false;
  }
  GetTraceYrange_DataFile(*trace, static_cast<const float*>(trace->DataBuffer), int32_t(count));
  return true;
}

bool LoadRawTrace_DataFile(void* sweep, TraceRecord* trace, BufferHandle heap, int32_t maxPoints,
                           int32_t firstPoint, bool allocate, bool showAlerts) {
  if (!trace) {
    WriteAlertLine_TermIO("Trace is NIL.");
    return false;
  }
  return DoLoadRawTrace_50(GetCurrFileHandle_DataFile(*trace), sweep, trace, heap, maxPoints,
                           firstPoint, allocate, showAlerts);
}

int32_t ResetCurrWritePos_DataFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  int64_t end = EndPosition_40();
  if (t) end = std::max(end, t->UnlistedDataEnd);
  int32_t position = int32_t(std::min<int64_t>(end, kMaxFileBytes));
  if (t) t->WritePosition = position;
  return position;
}

void Truncate_DataFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return;
  t->WritePosition = ResetCurrWritePos_DataFile();
  // A file that already ends there is not cut: cutting it to its own length changes no byte,
  // yet counts as a change that the next sync of the volume would force to the disk again.
  int32_t length = -1;
  const bool ends = GetLength_IOBytes(t->DataFile, length) && length == t->WritePosition;
  if (t->Writable && !ends && !SetLength_IOBytes(t->DataFile, t->WritePosition))
    IOError_Alert("Error truncating file");
  ForgetSamplesStart();
}

bool SetZeroLength_DataFile(const char* path, int high) {
  FileHandle file;
  if (!Open_IOBytes(path, high, nullptr, WriteMode_IOBase, file)) return false;
  SetLength_IOBytes(file, 0);
  qm::DataFileChanged();
  return Close_IOBytes(file);
}

void GetTraceYrange_DataFile(TraceRecord& trace, const float* samples, int32_t count) {
  if (trace.ValidYrange || !samples || count <= 0) return;
  qm::YrangeScan scan(trace);
  scan.Add(samples, count);
  scan.Finish(trace);
}

namespace qm {

void PrepareLoadConversion(TraceRecord& trace) { qm::AmplifierData.dataFactor(trace); }

YrangeScan::YrangeScan(const TraceRecord& trace)
    : trace_(&trace),
      skipZeros_(qm::TraceExtensions.isLockInTrace(trace)),
      factor_(trace.WorkFactor != 0 ? trace.WorkFactor : trace.DataFactor),
      offset_(trace.DataFormat <= 1 ? trace.RawOffset : 0.0),
      // A lock-in trace leaves out the samples whose value is zero, which needs each value.
      rawExtremes_(!skipZeros_ && trace.DataFormat <= 1 && factor_ != 0 && std::isfinite(factor_) &&
                   std::isfinite(offset_)) {}

namespace {
template <typename T>
void Extremes(const void* samples, int32_t count, int64_t& low, int64_t& high, bool& seen) {
  if (count <= 0) return;
  const auto* s = static_cast<const uint8_t*>(samples);
  // Copied block by block into typed samples, which the compiler can compare many at a time.
  constexpr int32_t kBlock = 1024;
  T block[kBlock];
  std::memcpy(&block[0], s, sizeof(T));
  T lo = block[0], hi = block[0];
  int32_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    std::memcpy(block, s + size_t(at) * sizeof(T), sizeof block);
    for (int32_t i = 0; i < kBlock; ++i) {  // whole blocks: no remainder to handle one by one
      lo = std::min(lo, block[i]);
      hi = std::max(hi, block[i]);
    }
  }
  for (; at < count; ++at) {
    T v;
    std::memcpy(&v, s + size_t(at) * sizeof(T), sizeof(T));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  low = seen ? std::min<int64_t>(low, lo) : lo;
  high = seen ? std::max<int64_t>(high, hi) : hi;
  seen = true;
}
}  // namespace

bool YrangeScan::AddStored(const void* samples, int32_t count) {
  if (rawExtremes_) {
    if (trace_->DataFormat == 0)
      Extremes<int16_t>(samples, count, rawMin_, rawMax_, rawSeen_);
    else
      Extremes<int32_t>(samples, count, rawMin_, rawMax_, rawSeen_);
    return true;
  }
  work_.resize(size_t(std::max(count, 0)));
  if (!ConvertFormat_DataFile(*trace_, trace_->DataFormat, 4, samples, work_.data(), count, true))
    return false;
  Add(work_.data(), count);
  return true;
}

namespace {
// Per lane k the smallest and largest of the samples at k, k + 16, ... in whole blocks of 16,
// and whether any of them is a number; the count of samples done.
constexpr int32_t kExtremeLanes = 16;
[[gnu::always_inline]] inline int32_t ExtremeLanes(const float* samples, int32_t count,
                                                   float* los, float* his, int32_t* numbers) {
  float lo[kExtremeLanes], hi[kExtremeLanes];
  int32_t number[kExtremeLanes];
  for (int32_t k = 0; k < kExtremeLanes; ++k) lo[k] = HUGE_VALF, hi[k] = -HUGE_VALF, number[k] = 0;
  int32_t i = 0;
  for (; count - i >= kExtremeLanes; i += kExtremeLanes) {
    float block[kExtremeLanes];
    std::memcpy(block, samples + i, sizeof block);
    for (int32_t k = 0; k < kExtremeLanes; ++k) {
      const float v = block[k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
      number[k] |= int32_t(v == v);
    }
  }
  std::memcpy(los, lo, sizeof lo);
  std::memcpy(his, hi, sizeof hi);
  std::memcpy(numbers, number, sizeof number);
  return i;
}
#if QM_SIMD_X86
QM_TARGET_AVX512 int32_t ExtremesAvx512(const float* s, int32_t n, float* lo, float* hi,
                                        int32_t* numbers) {
  return ExtremeLanes(s, n, lo, hi, numbers);
}
QM_TARGET_AVX2 int32_t ExtremesAvx2(const float* s, int32_t n, float* lo, float* hi,
                                    int32_t* numbers) {
  return ExtremeLanes(s, n, lo, hi, numbers);
}
#endif
}  // namespace

void YrangeScan::Add(const float* samples, int32_t count) {
  if (count <= 0) return;
  float lo = HUGE_VALF, hi = -HUGE_VALF;
  bool any = false;
  if (skipZeros_) {
    for (int32_t i = 0; i < count; ++i) {
      const float v = samples[i];
      if (std::isnan(v) || v == 0) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      any = true;
    }
  } else {
    // Sixteen lanes over fixed blocks, compared on the widest vector unit; a NaN compares
    // false and so never replaces an extreme.
    float los[kExtremeLanes], his[kExtremeLanes];
    int32_t numbers[kExtremeLanes];
    int32_t i = 0;
    switch (qm::simd::Best()) {
#if QM_SIMD_X86
      case qm::simd::Level::kAvx512: i = ExtremesAvx512(samples, count, los, his, numbers); break;
      case qm::simd::Level::kAvx2: i = ExtremesAvx2(samples, count, los, his, numbers); break;
#endif
      default: i = ExtremeLanes(samples, count, los, his, numbers); break;
    }
    for (; i < count; ++i) {
      const float v = samples[i];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
      any = any || v == v;
    }
    for (int32_t k = 0; k < kExtremeLanes; ++k) {
      lo = los[k] < lo ? los[k] : lo;
      hi = his[k] > hi ? his[k] : hi;
      any = any || numbers[k] != 0;
    }
  }
  if (!any) return;
  minimum_ = any_ ? std::min(minimum_, lo) : lo;
  maximum_ = any_ ? std::max(maximum_, hi) : hi;
  any_ = true;
}

void YrangeScan::Finish(TraceRecord& trace) const {
  if (rawSeen_) {
    RangeFromStoredExtremes(trace, double(rawMin_), double(rawMax_), factor_, offset_);
    return;
  }
  // Two different values: the smallest lies below the largest.
  if (any_ && minimum_ < maximum_) {
    trace.YMin = minimum_;
    trace.YMax = maximum_;
    trace.ValidYrange = true;
  }
}

}  // namespace qm

void DeallocateTrace_DataFile(TraceRecord* trace) {
  if (!trace) return;
  if (trace->DataHeap && trace->DataBuffer && trace->BufferBytes > 0)
    Deallocate_Buffer(trace->DataHeap, trace->BufferBytes, trace->DataBuffer);
  trace->DataBuffer = nullptr;
  trace->DataHeap = nullptr;
  trace->FirstLoadedPoint = 0;
  trace->BufferBytes = 0;
}

void DeallocateSweep_DataFile(void* sweep) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    DeallocateTrace_DataFile(static_cast<TraceRecord*>(Get_Tree(sweep, i)));
}

void DeallocateSeries_DataFile(void* series) {
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) DeallocateSweep_DataFile(Get_Tree(series, i));
}

void DeallocateRoot_DataFile(void* root) {
  for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) DeallocateSeries_DataFile(Get_Tree(group, s));
  }
}

// Whatever "FileFlush" says about when the trees are written, the samples they point at are
// synced before them: with "FileFlush" 0 that is once, when the file is updated or closed.
void SamplesWritten_DataFile() { UnsyncedSamples_DataFile = true; }

namespace {

// The open samples files, when samples were written to them since their last sync.
std::vector<qm::platform::SyncRequest> UnsyncedSampleFiles() {
  std::vector<qm::platform::SyncRequest> samples;
  if (TreeHandle* t = State_StimBase.CurrTree; t && UnsyncedSamples_DataFile)
    for (FileHandle* file : {&t->DataFile, &t->TempFile})
      if (file->IsOpen) samples.push_back({file->FileRef, true});
  return samples;
}

}  // namespace

std::vector<qm::platform::SyncRequest> TakeSampleSyncs_DataFile() {
  std::vector<qm::platform::SyncRequest> samples = UnsyncedSampleFiles();
  SamplesSync_DataFile.reset();
  // Samples written from here on are left to the next sync.
  if (!samples.empty()) UnsyncedSamples_DataFile = false;
  return samples;
}

bool SamplesSynced_DataFile(const std::vector<qm::platform::SyncRequest>& samples) {
  for (const qm::platform::SyncRequest& r : samples) {
    if (r.ok) continue;
    Result_IOBase = qm::ResultFromErrno(r.error);
    UnsyncedSamples_DataFile = true;
    return false;
  }
  return true;
}

bool SyncSamples_DataFile() {
  // Waited for at once, so synced in this thread: a thread started for it (once per sweep
  // while a series stores each sweep) costs more than the sync on a busy machine.
  std::vector<qm::platform::SyncRequest> samples = TakeSampleSyncs_DataFile();
  if (samples.empty()) return true;
  qm::platform::SyncFiles(samples);
  return SamplesSynced_DataFile(samples);
}

void StartSyncSamples_DataFile() {
  std::vector<qm::platform::SyncRequest> samples = TakeSampleSyncs_DataFile();
  if (samples.empty()) return;
  SamplesSync_DataFile = std::make_unique<qm::platform::PendingSyncs>(std::move(samples));
}

bool FinishSyncSamples_DataFile(std::vector<qm::platform::SyncRequest>& others) {
  if (SamplesSync_DataFile) {
    const std::unique_ptr<qm::platform::PendingSyncs> pending = std::move(SamplesSync_DataFile);
    if (!SamplesSynced_DataFile(pending->Wait())) {
      for (qm::platform::SyncRequest& o : others) o.ok = false;
      return false;
    }
  }
  if (!others.empty()) qm::platform::SyncFiles(others);
  return true;
}

void InitModule_DataFile() {
  // Every replace that puts a file under a name of the open set goes through the set's
  // placement, whichever layer writes it (the notebook, the method list, the trees).
  qm::ReplacePlacement.place = qm::PlaceReplacedSetFile_FileIO;
  // The notebook's Save of the set's notebook file stores it as the set stores it.
  qm::notebook::SetNotebook.store = qm::StoreSetNotebook_FileIO;
  qm::DataFileChanged();
  SamplesSync_DataFile.reset();
  UnsyncedSamples_DataFile = false;
  delete[] DeinterleaveBuffer_DataFile;
  DeinterleaveBuffer_DataFile = nullptr;
  DeinterleaveSize_DataFile = 0;
}

void Shutdown_DataFile() { InitModule_DataFile(); }
