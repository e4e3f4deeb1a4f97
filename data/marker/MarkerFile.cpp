// data/marker/MarkerFile.cpp
#include "MarkerFile.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "Bytes.h"
#include "TermIO.h"
#include "TreeTools.h"

// Turns the marker tree's records from their file bytes into memory form and back, one record per
// call. Both directions run the same field walk over one shared buffer, whose mode decides whether
// the fields are read or written, and then hand that buffer to the checksum routine.
// InitModule_MarkerFile has to run first, because it fills the size tables used here.
int32_t FileSizes_MarkerFile[2];
uint8_t LoadResult_MarkerFile;

namespace {

// One offset per level: the checksum takes the last four bytes of the 8-byte root and of the
// 104-byte marker.
constexpr int32_t kChecksumAt[2] = {4, 100};
alignas(16) uint8_t buffer_[104];
int32_t ramSizes_[2];
int32_t counters_[2];
// The checksum messages name the tree, as the other trees do.
const char kName[] = "Marker";

void Alert(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

void Walk_1(void* record, int32_t level) {
  if (level == 0) {
    ProcessInt32_Bytes(0, static_cast<MarkerRootRecord*>(record)->Version);
    return;
  }
  auto& m = *static_cast<MarkerRecord*>(record);
  ProcessLReal_Bytes(0, m.Time);
  ProcessPoly8_Bytes(8, m.Text, 80);
  ProcessInt32_Bytes(88, m.Number);
  ProcessByte_Bytes(92, m.Kind);
}

}  // namespace

void InitModule_MarkerFile() {
  InitModule_MarkerBase();
  FileSizes_MarkerFile[0] = 8;
  FileSizes_MarkerFile[1] = 104;
  ramSizes_[0] = RamSizes_MarkerBase[0];
  ramSizes_[1] = RamSizes_MarkerBase[1];
  counters_[0] = counters_[1] = 0;
  LoadResult_MarkerFile = 0;
}

bool FileToRam_MarkerFile(void* record, int32_t level, int32_t, bool swap) {
  if (level < 0 || level > 1 || !record) {
    LoadResult_MarkerFile = 3;
    Alert("Fatal error: Illegal MarkerBase.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_MarkerFile[level];
  // The raw file bytes arrive in the record itself, so its memory must hold the full file size:
  // 104 bytes for a marker, more than a MarkerRecord takes.
  std::memcpy(buffer_, record, size_t(size));
  std::memset(record, 0, size_t(ramSizes_[level]));
  InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
  LoadResult_MarkerFile = swap ? 2 : 1;
  if (level == 0) counters_[1] = 0;
  ++counters_[level];
  Walk_1(record, level);
  if (level == 0) {
    int32_t version = static_cast<MarkerRootRecord*>(record)->Version;
    if (version != 1) {
      std::string q = "This is an unknown \"mrk\"-file version (v" + std::to_string(version) +
                      ").\nLoad anyway?";
      if (!YesNo_Alert(q.c_str(), int(q.size()), false)) {
        LoadResult_MarkerFile = 3;
        Alert("User cancelled loading wrong version !");
        return false;
      }
    }
  } else {
    // A text from the file may fill all 80 bytes, so its end is forced here.
    static_cast<MarkerRecord*>(record)->Text[79] = 0;
  }
  if (qm::CodecFailed() ||
      !ProcessCRC_TreeTools(kName, counters_, level, kChecksumAt[level], size, buffer_, false)) {
    Alert("Loading Marker Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_MarkerFile(void* record, int32_t level, void*& address) {
  // The caller gets the shared buffer, not a copy: its bytes must be used before the next record
  // is loaded or stored.
  address = buffer_;
  if (level < 0 || level > 1 || !record) {
    Alert("Fatal error: Illegal MarkerBase.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_MarkerFile[level];
  // Bytes 93 to 99 of a marker belong to no field and go out as zeros.
  std::memset(buffer_, 0, size_t(size));
  InitProcs_Bytes(buffer_, 2, size);
  // This changes the record in memory too: a tree loaded under another version is stored as
  // version 1.
  if (level == 0) static_cast<MarkerRootRecord*>(record)->Version = 1;
  Walk_1(record, level);
  if (qm::CodecFailed()) return false;
  return ProcessCRC_TreeTools(kName, counters_, level, kChecksumAt[level], size, buffer_, true);
}

void RecordInit_MarkerFile(void*, int32_t) {}
