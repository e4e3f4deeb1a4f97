// data/ampl/AmplTreeFile.cpp
#include "AmplTreeFile.h"

#include <cstring>

#include "AmplifierLink.h"
#include "AmplTree.h"
#include "Bytes.h"
#include "PulsedFile.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "TreeTools.h"

int32_t FileSizes_AmplTreeFile[3];
uint8_t LoadResult_AmplTreeFile;

namespace {

// The checksum fills the last four bytes of each file record: 80 - 4 = 76, 16 - 4 = 12, 560 - 4 =
// 556.
constexpr int32_t kChecksumAt[3] = {76, 12, 556};
// Shared by loading and storing and sized for the largest record. RamToFile_AmplTreeFile hands out
// its address, so the bytes must be used before the next record is converted.
alignas(16) uint8_t buffer_[560];
int32_t ramSizes_[3];
int32_t counters_[3];
const char kName[] = "Amplifier";

void Alert(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

// The amplifier state is converted by its owner after this walk.
void Walk_1(void* record, int32_t level) {
  // One walk serves both directions: the mode given to InitProcs_Bytes beforehand decides whether
  // fields are read or written. The numbers are file offsets, which need not follow the order of
  // the struct's fields.
  switch (level) {
    case 0: {
      auto& r = *static_cast<AmplRootRecord*>(record);
      ProcessInt32_Bytes(0, r.Version);
      ProcessInt32_Bytes(4, r.Flags);
      ProcessPoly8_Bytes(8, r.VersionName, 32);
      ProcessPoly8_Bytes(40, r.AmplifierName, 32);
      ProcessByte_Bytes(72, r.ActiveAmplifier);
      ProcessByte_Bytes(73, r.ADBoard);
      ProcessByte_Bytes(74, r.ProgramKind);
      break;
    }
    case 1: {
      auto& s = *static_cast<AmplSeriesRecord*>(record);
      ProcessInt32_Bytes(0, s.Flags);
      ProcessInt32_Bytes(4, s.Key);
      break;
    }
    // Both callers refuse levels outside 0 to 2, so this is level 2.
    default: {
      auto& s = *static_cast<AmplStateRecord*>(record);
      ProcessInt32_Bytes(0, s.Flags);
      ProcessInt32_Bytes(4, s.Key);
      ProcessChar_Bytes(8, s.AmplChar);
      qm::TraceExtensions.processLockInParams(s.LockIn, 16);
      // The bytes from 112 up to here are the amplifier state: 112 + 400 = 512.
      ProcessInt32_Bytes(512, s.Value1);
      ProcessInt32_Bytes(516, s.Value2);
      break;
    }
  }
}

}  // namespace

void InitModule_AmplTreeFile() {
  // Must come first, since the RAM sizes are copied from its table below.
  InitModule_AmplTree();
  FileSizes_AmplTreeFile[0] = 80;
  FileSizes_AmplTreeFile[1] = 16;
  FileSizes_AmplTreeFile[2] = 560;
  for (int32_t l = 0; l < 3; ++l) {
    ramSizes_[l] = RamSizes_AmplTree[l];
    counters_[l] = 0;
  }
  LoadResult_AmplTreeFile = 0;
}

bool FileToRam_AmplTreeFile(void* record, int32_t level, int32_t, bool swap) {
  if (level < 0 || level > 2 || !record) {
    LoadResult_AmplTreeFile = 3;
    Alert("Fatal error: Illegal AmplTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_AmplTreeFile[level];
  // The record arrives holding the file's bytes and leaves holding the RAM form, so they are moved
  // out before it is cleared.
  std::memcpy(buffer_, record, size_t(size));
  std::memset(record, 0, size_t(ramSizes_[level]));
  InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
  LoadResult_AmplTreeFile = swap ? 2 : 1;
  // A new parent restarts the counts below it: a series at level 1 zeroes the state count and
  // raises its own.
  for (int32_t l = level + 1; l < 3; ++l) counters_[l] = 0;
  ++counters_[level];
  if (level == 0) {
    // The version is checked before the walk, so a refused root leaves the record cleared.
    int32_t version = 0;
    ProcessInt32_Bytes(0, version);
    if (!VersionAccepted_PulsedFile(version, "amp", 8)) {
      LoadResult_AmplTreeFile = 3;
      Alert("User cancelled loading wrong version !");
      return false;
    }
  }
  Walk_1(record, level);
  bool ok = !qm::CodecFailed();
  if (ok && level == 2)
    qm::AmplifierData.fileToState(buffer_ + 112, static_cast<AmplStateRecord*>(record)->State,
                                  swap);
  if (!ok ||
      !ProcessCRC_TreeTools(kName, counters_, level, kChecksumAt[level], size, buffer_, false)) {
    Alert("Loading Amplifier Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_AmplTreeFile(void* record, int32_t level, void*& address) {
  address = buffer_;
  if (level < 0 || level > 2 || !record) {
    Alert("Fatal error: Illegal Amplifier.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_AmplTreeFile[level];
  // Bytes that no field covers become zero instead of keeping what the previous record left there.
  std::memset(buffer_, 0, size_t(size));
  InitProcs_Bytes(buffer_, 2, size);
  // This changes the record in memory too, not just its file image.
  if (level == 0) static_cast<AmplRootRecord*>(record)->Version = 1000;
  Walk_1(record, level);
  if (qm::CodecFailed()) return false;
  // The state has to be in the buffer before the checksum is made over it.
  if (level == 2)
    qm::AmplifierData.stateToFile(static_cast<AmplStateRecord*>(record)->State, buffer_ + 112);
  return ProcessCRC_TreeTools(kName, counters_, level, kChecksumAt[level], size, buffer_, true);
}

void RecordInit_AmplTreeFile(void*, int32_t) {}
