// data/datafile/DataFile.h
// The ".dat" file: its 256-byte header with the item table of a bundle, and the raw samples
// of every trace behind it. Storing appends a trace's samples at the write position of the
// open data file (or of the temporary file for computed traces of a read-only file) or
// rewrites them in place; loading reads any range back as REAL values, de-interleaving the
// layout of continuous acquisition.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Buffer.h"
#include "IOBase.h"

struct TraceRecord;
struct TreeHandle;

// One entry of the item table of a bundle (16 bytes in the file).
struct BundleItem {
  int32_t Start;      // byte offset of the item's contents in the ".dat" file
  int32_t Length;     // bytes
  char Extension[8];  // ".pul" ..., zero-filled
};

constexpr int32_t HeaderSize_DataFile = 256;
constexpr int32_t BundleItems_DataFile = 10;

// The header at offset 0: after reading it is always in native byte order.
struct DataFileHeader {
  char Signature[8];     // "DAT1" plain, "DAT2" bundle
  char Version[32];      // program version text of the writer
  double Time;           // creation time, ProgramTime
  int32_t Items;         // valid entries of BundleItems
  bool IsLittleEndian;   // byte order of the writer
  uint8_t Generation;    // 2 from this writer, 0 from older ones
  int32_t HeaderVersion; // 1000 from this writer, 0 from older ones
  uint32_t CRC;          // 0, or the checksum of the 256 bytes in GLP mode
  BundleItem BundleItems[BundleItems_DataFile];
};

// Header.
bool WriteHeader_DataFile(DataFileHeader& header, FileHandle& file, bool initialize,
                          bool keepTime);
bool ReadHeader_DataFile(DataFileHeader& header, FileHandle& file, bool forWriting, bool check);
uint8_t GetFileKind_DataFile(const char* signature, int high);
template <std::size_t N> uint8_t GetFileKind_DataFile(const char (&s)[N]) {
  return GetFileKind_DataFile(s, int(N) - 1);
}
// Where the samples of a data file begin (after its signature or header); -1 when the file
// cannot be read.
int32_t StartPosition_DataFile(FileHandle& file);
// Where the samples of the open set's data file begin; when the file cannot be read, the start
// its kind gives.
int32_t StartOfSamples_DataFile(TreeHandle& t);
void ListHeader_DataFile(const DataFileHeader& header);
void IOError_DataFile(const char* text, int high, bool showAlert);
template <std::size_t N> void IOError_DataFile(const char (&t)[N], bool showAlert) {
  IOError_DataFile(t, int(N) - 1, showAlert);
}
void Close_DataFile();

// Raw samples.
int32_t BytesPerPoint_DataFile(uint8_t format);
bool IsInterleaved_DataFile(const TraceRecord& trace);
// Notes in the trace's record the byte order its samples are stored in.
void SetByteOrder_DataFile(TraceRecord& trace, bool bigEndian);
bool SwapTrace_DataFile(const TraceRecord& trace);
FileHandle& GetCurrFileHandle_DataFile(const TraceRecord& trace);
bool ConvertFormat_DataFile(const TraceRecord& trace, uint8_t sourceFormat, uint8_t targetFormat,
                            const void* source, void* target, int32_t count, bool toReal);
// The REALs among count samples that the trace's stored format cannot hold: a no-number or a
// value beyond an integer format's range, which converting would store as 0 or as the range's
// end. Gives how many, the first one's index (-1: none) and the range the format holds
// (infinite for the real formats).
int32_t UnheldSamples_DataFile(const TraceRecord& trace, const float* samples, int32_t count,
                               int32_t& first, double& lowest, double& highest);
// INT16 samples to REAL as stored samples are read: float(double(v) * factor + offset).
void Int16ToReal_DataFile(const int16_t* samples, float* reals, int32_t count, double factor,
                          double offset);
// The same REALs as Int16ToReal_DataFile, and in the same pass the smallest and largest of the
// samples (left as they are when count <= 0).
void Int16ToRealRange_DataFile(const int16_t* samples, float* reals, int32_t count,
                               double factor, double offset, int16_t& low, int16_t& high);
// Whether REALs made from INT16 samples by Int16ToReal_DataFile with `factor` and `offset`, and
// not changed since, are stored in the trace's format as exactly those samples: the trace
// stores INT16 with the same factor, neither side has an offset, the factor's products stay
// normal single-precision numbers and rounding is to nearest. float(v * f) / f then lies
// within 2^-10 of v, so the stored sample is v; the caller may store the samples themselves.
bool StoresSamplesUnchanged_DataFile(const TraceRecord& trace, double factor, double offset);
// The same with the rounding mode's answer given: `nearest` as RoundsToNearest_DataFile says,
// for a caller that asks for many traces while the mode cannot change.
bool StoresSamplesUnchanged_DataFile(const TraceRecord& trace, double factor, double offset,
                                     bool nearest);
// Whether floating-point rounding (the C environment's and the vector unit's) is to nearest.
bool RoundsToNearest_DataFile();
// Sets the trace's Y range as GetTraceYrange_DataFile sets it over the REALs that
// Int16ToReal_DataFile makes of samples whose smallest is `low` and largest `high` (scaling
// keeps the samples' order, or reverses it for a negative factor). FALSE, with nothing
// changed, where only the REALs can give it (a lock-in trace leaves out its zeros).
bool SampleYrange_DataFile(TraceRecord& trace, int32_t low, int32_t high, double factor,
                           double offset);
bool StoreTrace_DataFile(TraceRecord* trace, bool replace, bool showAlerts, bool convert);
// Appends the traces' samples, converted, one after the other as StoreTrace_DataFile would one
// by one, with one write where they fit the scratch vector together. `stored` is the number of
// traces stored; when FALSE, traces[stored] is the one that failed, with the messages and the
// file as storing them one by one leaves them. `samples`, when given, holds for each trace
// either nullptr or its samples as the trace stores them (StoresSamplesUnchanged_DataFile),
// which are then copied instead of converted where the traces go in one write.
bool StoreAppended_DataFile(TraceRecord* const* traces, int32_t count, bool showAlerts,
                            int32_t& stored, const int16_t* const* samples = nullptr);
// Appended samples are forced to the disk here, once (with "FileFlush" 0 when the file is
// updated or closed), and always before the tree files that point at them are synced: a store
// of the trees syncs them first, and a sweep whose records were appended while it was held
// (qm::AppendSweepUnsynced_FileIO) has its samples synced by the sync worker from the time
// they are written (TakeSampleSyncs_DataFile) and its tree files after them, once the next
// sweep runs. FALSE (the result code kept) when that failed: the trees are then not written,
// or, when their records went already, stored whole by the next store.
bool SyncSamples_DataFile();
// The syncs of the samples written since their last sync, as requests for a caller that hands
// them to a sync worker ahead of the files that point at them; samples written from here on
// are left to the next sync. SamplesSynced_DataFile takes them back once they are done: FALSE
// (the result code kept, the samples counted as unsynced again) when one of them failed.
std::vector<qm::platform::SyncRequest> TakeSampleSyncs_DataFile();
bool SamplesSynced_DataFile(const std::vector<qm::platform::SyncRequest>& samples);
// The same in two steps, so that the trees can be written while the disk takes the samples:
// StartSyncSamples_DataFile starts forcing them to the disk; FinishSyncSamples_DataFile waits
// for that and then syncs `others` (the tree files about to point at the samples) side by
// side. FALSE when the samples did not reach the disk; `others` are not synced then. Each
// request tells how its file went.
void StartSyncSamples_DataFile();
bool FinishSyncSamples_DataFile(std::vector<qm::platform::SyncRequest>& others);
// Samples written into the data file by other means than StoreTrace_DataFile (chunk by chunk,
// or moved): they too reach the disk at the next SyncSamples_DataFile.
void SamplesWritten_DataFile();
bool LoadRawTrace_DataFile(void* sweep, TraceRecord* trace, BufferHandle heap, int32_t maxPoints,
                           int32_t firstPoint, bool allocate, bool showAlerts);
bool DoLoadRawTrace_50(FileHandle& file, void* sweep, TraceRecord* trace, BufferHandle heap,
                       int32_t maxPoints, int32_t firstPoint, bool allocate, bool showAlerts);
int32_t ResetCurrWritePos_DataFile();
void Truncate_DataFile();
bool SetZeroLength_DataFile(const char* path, int high);
void GetTraceYrange_DataFile(TraceRecord& trace, const float* samples, int32_t count);
void DeallocateTrace_DataFile(TraceRecord* trace);
void DeallocateSweep_DataFile(void* sweep);
void DeallocateSeries_DataFile(void* series);
void DeallocateRoot_DataFile(void* root);
void InitModule_DataFile();
void Shutdown_DataFile();

namespace qm {
// Where the samples listed in the open set's data tree end, and at least where its samples
// begin: what ResetCurrWritePos_DataFile starts from (0 without an open data file). It keeps its
// walk of the tree from call to call.
int64_t DataEnd();
// A trace's place in its file (start, points, layout, which file) was set anew. Unless the trace
// lies in the data tree's last sweep, the next DataEnd walks the whole tree again. Any record may
// be given, also a copy outside the tree.
void TracePlaced(const TraceRecord& trace);
// The open set's data file was opened, replaced, cut or given a header, or trace records were
// changed wholesale: where its samples begin and end is found afresh.
void DataFileChanged();
// The byte extent of a trace's samples in its file (offset of the byte after the last one).
// An interleaved trace's extent takes its last block whole: the room the layout gives it, which
// the next samples written stay behind.
int64_t TraceExtent(const TraceRecord& trace);
// Where the bytes of a trace's last listed sample end in its file: for an interleaved trace
// inside its last block, whose rest may never have been written (a sweep cut short, the next
// trace's block written behind the room). Whether a file holds the trace's samples is asked
// with this end, not with the extent.
int64_t TraceSamplesEnd(const TraceRecord& trace);
// The data checksum of `length` bytes of samples of `format` in this machine's order (16-bit
// words for int16, else 32-bit words); the checksums of pieces add up to the whole one's.
uint32_t SamplesChecksum(uint8_t format, const void* bytes, int32_t length);
// Where the logical byte position p of an interleaved trace lies in its file.
int64_t InterleavedFilePosition(const TraceRecord& trace, int64_t p);
// Whether the first `count` bytes of a data file hold a header this program reads: all 256
// bytes, the signature "DAT1" or "DAT2" and a header version of 0 or 1000 in either byte
// order. ReadHeader_DataFile keeps only the first four bytes of any other.
bool ReadableHeader(const uint8_t* image, int32_t count);
// The header's field walk over a 256-byte image (mode as InitProcs_Bytes).
void WalkHeader(DataFileHeader& header, uint8_t* image, int mode, int32_t items);

// Completes a switch of the set at `base` (path without extension) to its rebuilt copy that
// was stopped half-way, or drops a copy that never reached the switch; to be called before the
// set's files are read. FALSE (with a message) when the files could not be put in order.
bool FinishCopySwitch(const std::string& base);
// A store of several trees writes each, synced, under its ready name (the extension's last
// letter made "1": ".pgf" -> ".pg1"), the data tree last as ".pu1": from then on the store is
// complete on the disk, and each tree then takes its own name, the data tree last. A stop in
// between is finished by the next opening (FinishCopySwitch); ready files without ".pu1" are
// leftovers of a store that never finished, and go.
std::string ReadyTreePath(const std::string& base, const char* extension);
// Puts waiting trees in place when ".pu1" is there, else drops them; FALSE when a rename failed.
// Trees left by an earlier store are put in place only when they are the set's (ReadyTreesAgree);
// `madeNow`: the caller's own store has just written them. Also FALSE, with the cause in
// `unseen`, when whether ".pu1" is there could not be looked up: nothing is dropped then.
bool FinishReadyTrees(const std::string& base, bool madeNow = false,
                      std::string* unseen = nullptr);
// Deletes every ready tree file of the set, ".pu1" first.
void DropReadyTrees(const std::string& base);
// Called at each step of a switch to a rebuilt copy (tests stop the program there).
extern void (*CopySwitchHook)(int step);
// Forces the entries of the folder that holds `path` (a file of a set) to the disk.
bool SyncFolderOf(const std::string& path);

// Sets the factor a load converts the trace's stored samples with.
void PrepareLoadConversion(TraceRecord& trace);

// A trace's Y range gathered piece by piece, the pieces given in sample order: the same
// minimum, maximum and validity GetTraceYrange_DataFile finds over all samples at once.
class YrangeScan {
 public:
  // The trace's factor and format are taken as they are now (see PrepareLoadConversion).
  explicit YrangeScan(const TraceRecord& trace);
  void Add(const float* samples, int32_t count);
  // Samples as the trace stores them, in this machine's byte order; FALSE when they cannot
  // be converted (a load fails for them too).
  bool AddStored(const void* samples, int32_t count);
  // Sets YMin, YMax and ValidYrange when the samples held two different values.
  void Finish(TraceRecord& trace) const;

 private:
  const TraceRecord* trace_;
  bool skipZeros_;
  double factor_, offset_;
  // Integer samples scale monotonically: their extremes are scaled once at the end.
  bool rawExtremes_;
  int64_t rawMin_ = 0, rawMax_ = 0;
  bool rawSeen_ = false;
  bool any_ = false;  // a sample that counts was seen
  float minimum_ = 0, maximum_ = 0;
  std::vector<float> work_;
};
}  // namespace qm

// Loading with corrections. What display, analysis and parser see of a stored trace: the leak
// added back when "SubtractLeak" is off (traces recorded with leak subtraction are stored with
// it subtracted), then the zero offset, the reference series, the digital filter and the trace
// buffer as the settings ask. Only the samples in memory change, never the stored ones.
bool LoadTrace_DataFile(void* sweep, TraceRecord* trace, BufferHandle heap, int32_t count,
                        int32_t first, bool allocate, bool showAlerts);
// The address of the trace's samples: its own buffer when it has one, else the display slot's
// memory, loaded from the file (the trace record is left as it was).
bool LoadTempTrace_DataFile(void* sweep, TraceRecord* trace, int32_t slot, float*& samples,
                            int32_t maxPoints, int32_t firstPoint, bool showAlerts,
                            bool subtractZero);
bool ApplySettingsToTrace_DataFile(void* sweep, TraceRecord* trace);
// The trace's samples in memory, loaded with corrections, become what the file keeps of it:
// the trace buffer's and the reference series' subtraction, the zero offset and the leak put
// back in (LoadTrace_DataFile in reverse; a display filter stays in). FALSE when a trace a
// correction needs cannot be read (the samples are then partly changed).
bool TakeOffCorrections_DataFile(void* sweep, TraceRecord* trace);
void SubtractZeroData_DataFile(TraceRecord* trace);
// Filters the trace's loaded samples in place with the display filter of its slot; FALSE for a
// nil trace.
bool ApplyFilterToTrace_DataFile(TraceRecord* trace);
// Gaussian low-pass of count samples into target (may be samples) at the corner frequency
// relative to the sampling rate; FALSE, leaving target as it was, when the scratch vector
// cannot hold count + 2 x the filter's half width.
bool ApplyFilterToBuffer_DataFile(const float* samples, float* target, int32_t count,
                                  double relativeCorner);

// Maintenance of the stored samples: layout check, compaction, rebuilding into a sequential
// copy, byte-order conversion, copying and compressing single traces.
bool IsSequential_42(bool& native, bool& uniform, bool& interleaved, int64_t& highestEnd,
                     int64_t& packedEnd);
bool IsNative_DataFile();
bool NoCompactionNeeded_DataFile();
bool Compact_DataFile();
bool ConvertToPPC_DataFile();
bool ConvertToIntel_DataFile();
bool ConvertTraces_49(bool targetBigEndian, bool rebuild);
bool ByteSwapTraces_45(bool targetBigEndian);
// Copies the trace's samples to position in target (in the target's byte order). With
// findYrange, a trace without a valid Y range gets the range a later load of it would find,
// taken from the samples while they pass, so nobody has to read them back for it.
bool CopyTrace_DataFile(TraceRecord* trace, bool targetBigEndian, int64_t& position,
                        FileHandle& source, FileHandle& target, bool findYrange = false);
// Traces whose samples lie one after the other in the source, plain and in the target's byte
// order, are copied as a run: one read and one write for up to a megabyte of samples, with
// the same result as copying them one by one. True when `next` may join `run` (an empty run:
// when it may start one).
bool JoinsTraceRun_DataFile(const std::vector<TraceRecord*>& run, const TraceRecord& next,
                            bool targetBigEndian);
bool CopyTraceRun_DataFile(const std::vector<TraceRecord*>& run, bool targetBigEndian,
                           int64_t& position, FileHandle& source, FileHandle& target,
                           bool findYrange = false);
bool MoveTraces_46(FileHandle& target, bool targetBigEndian);
bool CreateCopy_DataFile(char (&oldName)[256], bool targetBigEndian);
bool Rebuild_47();
bool CompressTrace_DataFile(TraceRecord* trace, int32_t factor);
