// amplifier/ZorvEEPROM.cpp
#include "ZorvEEPROM.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Bytes.h"
#include "GLP.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "RealTime.h"
#include "TermIO.h"
#include "VectorInt.h"
#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvAuto.h"
#include "ZorvPanel.h"
#include "ZorvScale.h"
#include "ZorvScaleFiles.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

namespace {

// Keeps the version, scale and C-fast records of an amplifier in its EEPROM. Reading goes through
// Fetch, which loads and checks the pages, after which the caller decodes the body and closes the
// codec; writing goes through Pack, then WritePages. Both directions share FileBuffer_ZorvAmpInit
// and the one codec state of Bytes, so a record must be fully decoded or written before the next
// is begun. Connect and Disconnect bracket each transfer, and the board in State_ZorvTypes selects
// the pages.
constexpr int32_t kLineSelector = 1;
constexpr uint8_t kOwnOrder = 1;  // this machine writes little-endian
constexpr uint8_t kEmptyScale = 255;
constexpr uint8_t kEmptyCFast = 173;
constexpr char kVersionId[] = "EEPROM_Vantor";

// The decoded form of the header, not its raw image: the stored header takes 32 bytes, of which
// WalkHeader uses the first 21, and the body starts at byte 32.
struct RecordHeader {
  char Id[16];
  uint32_t Checksum;
  uint8_t Order;
};

// One walk serves both directions; the mode given to InitProcs_Bytes beforehand decides whether
// the fields are read or written, so the offsets cannot differ between Pack and Fetch.
void WalkHeader(RecordHeader& h) {
  ProcessPoly8_Bytes(0, h.Id, 16);
  ProcessCard32_Bytes(16, h.Checksum);
  ProcessByte_Bytes(20, h.Order);
}

// The buffer needs high + 1 bytes, since longer text is cut to high characters plus the
// terminating zero. A null message drops the text.
void SetMessage(char* message, int high, const std::string& text) {
  if (message == nullptr || high < 0) return;
  std::snprintf(message, size_t(high) + 1, "%s", text.c_str());
}

void Connect() {
  SetZorvBoardLatch_ZorvPanel(State_ZorvTypes.Board);
  EEPROMDataPath_ZorvSet(true);
  EEPROMSelect_ZorvSet(false);
  Wait_OrluBoards(0.05);
}

void Disconnect() { EEPROMDataPath_ZorvSet(false); }

bool ReadPages(int32_t page, uint8_t* to, int32_t length, char* message, int high) {
  Connect();
  const AmplifierState& s = State_ZorvTypes;
  const bool ok = ReadPagesFromEEPROM_OrluEEPROM(page, to, length, EEPROMSelectProc_ZorvSet,
                                                 kLineSelector, s.EEPROMPort, s.CommandPort,
                                                 message, high);
  Disconnect();
  return ok;
}

bool WritePages(int32_t page, const uint8_t* from, int32_t length, char* message, int high) {
  Connect();
  const AmplifierState& s = State_ZorvTypes;
  const bool ok = WritePagesToEEPROM_OrluEEPROM(page, from, length, EEPROMSelectProc_ZorvSet,
                                                kLineSelector, s.EEPROMPort, s.CommandPort,
                                                message, high);
  Disconnect();
  return ok;
}

int32_t RackBoard() { return GetBoardToSet_ZorvPanel(State_ZorvTypes.Board); }

// The two reference settings have separate scale records, so switching VrefX2 switches the page:
// board 1 uses page 60 normally and 244 with the doubled reference. The C-fast record starts 16
// pages after the normal scale page, at 76 for board 1.
int32_t ScalePage() {
  const int32_t b = RackBoard();
  if (State_ZorvTypes.VrefX2 || ForceVrefX2_ZorvAmpBase) return 228 + 16 * b;
  return 56 * b + 4;
}

int32_t CFastPage() { return 56 * RackBoard() + 20; }

// The byte sum over the record with the checksum field counted as zero.
uint32_t Sum(uint8_t* record, int32_t size) {
  // This clears the field in the buffer itself, so the stored checksum must be decoded before the
  // call, and Pack has to write the header again after it.
  std::memset(record + 16, 0, 4);
  return uint32_t(Checksum8_VectorInt(record, size));
}

// Packs a record into the file buffer: header, body through walk, checksum.
template <typename Walk>
void Pack(const char* id, int32_t size, Walk walk) {
  uint8_t* rec = FileBuffer_ZorvAmpInit;
  // Zeroing first gives unused header and body bytes a fixed value, which the checksum then
  // covers.
  std::memset(rec, 0, size_t(size));
  RecordHeader h{};
  std::memcpy(h.Id, id, std::strlen(id));
  h.Order = kOwnOrder;
  // The header goes in before the sum is taken, because the identifier and order byte are part of
  // the summed bytes.
  InitProcs_Bytes(rec, 2, 32);
  WalkHeader(h);
  InitProcs_Bytes(rec + 32, 2, size - 32);
  walk();
  h.Checksum = Sum(rec, size);
  InitProcs_Bytes(rec, 2, 32);
  WalkHeader(h);
  InitProcs_Bytes(nullptr, 0, 0);
}

// Reads a record into the file buffer and checks its header; on success the codec is left
// on the body in the record's byte order. prefix: the text put before a transfer error.
bool Fetch(int32_t page, int32_t size, const char* id, uint8_t empty, const char* prefix,
           const char* what, char* message, int high) {
  uint8_t* rec = FileBuffer_ZorvAmpInit;
  char error[256] = "";
  if (!ReadPages(page, rec, size, error, 255)) {
    SetMessage(message, high, std::string(prefix) + error);
    return false;
  }
  const std::string failed = std::string("Reading ") + what + " from EEPROM failed: ";
  RecordHeader h{};
  // The first pass assumes this machine's order. That is enough to find the order byte, as a
  // single byte reads the same either way.
  InitProcs_Bytes(rec, 0, 32);
  WalkHeader(h);
  // An erased C-fast record reads all 255: it fails the identifier test below.
  if (h.Order == empty) {
    SetMessage(message, high, failed + "is empty");
    return false;
  }
  const bool swapped = h.Order != kOwnOrder;
  if (swapped) {
    // The whole header is decoded again because the checksum came out reversed: 0x00001234 would
    // have been read as 0x34120000.
    h = RecordHeader{};
    InitProcs_Bytes(rec, 1, 32);
    WalkHeader(h);
  }
  if (std::strncmp(h.Id, id, 16) != 0) {
    const bool scale = std::strcmp(id, "VantorScaleID") == 0;
    SetMessage(message, high, failed + (scale ? "not a scale record." : "not a CFast record."));
    return false;
  }
  // The sum adds single bytes, so it is the same for either byte order; only the stored value
  // needed swapping.
  if (Sum(rec, size) != h.Checksum) {
    SetMessage(message, high, failed + "CRC error");
    return false;
  }
  InitProcs_Bytes(rec + 32, swapped ? 1 : 0, size - 32);
  return true;
}

}  // namespace

void Body_ZorvEEPROM() {}

// Looks for the identified block on page 0 first, then falls back to the plain version string.
// EEPROMKind is set before each attempt and ends as 2, 1, or 0 when neither could be read;
// IsWriteTarget_ZorvEEPROM relies on it.
bool ReadVersion_ZorvEEPROM(char* version, int high, bool slow) {
  AmplifierState& s = State_ZorvTypes;
  s.EEPROMKind = 2;
  uint8_t block[256] = {};
  char error[256] = "";
  if (ReadPages(0, block, 256, error, 255) && std::memcmp(block, kVersionId, sizeof kVersionId - 1) == 0) {
    // At most 9 characters are copied, and the terminator is added only where it fits: with high =
    // 8 a 9-character version fills the buffer and has no terminating zero.
    const int n = std::min(9, high + 1);
    int i = 0;
    for (; i < n && block[16 + i] != 0; ++i) version[i] = char(block[16 + i]);
    if (i <= high) version[i] = 0;
    return true;
  }
  s.EEPROMKind = 1;
  Connect();
  const bool ok = ReadVersionString_OrluEEPROM(version, high, EEPROMSelectProc_ZorvSet,
                                               UseSelectProc_ZorvAmpBase, slow, kLineSelector,
                                               s.EEPROMPort, s.CommandPort);
  Disconnect();
  if (!ok) s.EEPROMKind = 0;
  return ok;
}

bool WriteVersion_ZorvEEPROM(const char* version, bool large) {
  AmplifierState& s = State_ZorvTypes;
  // Longer versions are cut to 9 characters, the most that ReadVersion_ZorvEEPROM takes back from
  // the block.
  const size_t n = std::min<size_t>(std::strlen(version), 9);
  if (large) {
    s.EEPROMKind = 2;
    uint8_t block[256] = {};
    std::memcpy(block, kVersionId, sizeof kVersionId - 1);
    std::memcpy(block + 16, version, n);
    char error[256] = "";
    if (!WritePages(0, block, 256, error, 255)) {
      WriteString_TermIO("Writing version to large EEPROM failed: ");
      WriteString_TermIO(error);
      WriteLn_TermIO();
      return false;
    }
    return true;
  }
  s.EEPROMKind = 1;
  // One byte more than the 9 written, zero-filled, so a shorter version is padded with zeros.
  char text[10] = {};
  std::memcpy(text, version, n);
  Connect();
  const bool ok = WriteStringToEEPROM_OrluEEPROM(text, 9, EEPROMSelectProc_ZorvSet,
                                                 UseSelectProc_ZorvAmpBase, true, kLineSelector,
                                                 s.EEPROMPort, s.CommandPort);
  Disconnect();
  return ok;
}

bool ReadScale_ZorvEEPROM(char* message, int high) {
  if (!Fetch(ScalePage(), ScaleRecordSize_ZorvEEPROM, "VantorScaleID", kEmptyScale, "Scale: ",
             "Scale", message, high))
    return false;
  ScaleRecord& scale = Scale_ZorvScale;
  // Reached only after Fetch accepted the record, so a failed read leaves the scale in use
  // untouched.
  scale = ScaleRecord{};
  ProcessScaleRecord_ZorvScaleFiles(scale, true, true);
  InitProcs_Bytes(nullptr, 0, 0);
  char* date = scale.CalibrationDate;
  // A date without dashes at positions 2 and 6, as in dd-mmm-yyyy, is treated as missing.
  if (date[0] != 0 && (date[2] != '-' || date[6] != '-')) date[0] = 0;
  // The check comes before the stamping below, so a missing date is judged as blank, not as
  // today's. On expiry the new scale is already in Scale_ZorvScale, but
  // ScaleFileLoaded_ZorvAmpInit is not set here.
  if (Enforce_GLP) {
    double days = 0;
    char copy[16];
    std::memcpy(copy, date, sizeof copy);
    if (!CheckExpiration_GLP(copy, days)) {
      SetMessage(message, high, "Calibration expired");
      return false;
    }
  }
  // A record without a date gets the present one and is written back, reusing the file buffer,
  // which is free once the body is decoded. A failed write is ignored, and the read still
  // succeeds.
  if (date[0] == 0) {
    ToAltDate_RealTime(GetTime_RealTime(), scale.CalibrationDate, false, false);
    char ignored[256];
    WriteScale_ZorvEEPROM(ignored, 255);
  }
  ScaleFileLoaded_ZorvAmpInit = true;
  return true;
}

// The page follows the present board and reference setting, so both must be those the scale
// belongs to. A transfer error reaches message without the prefix that Fetch adds.
bool WriteScale_ZorvEEPROM(char* message, int high) {
  Pack("VantorScaleID", ScaleRecordSize_ZorvEEPROM,
       [] { ProcessScaleRecord_ZorvScaleFiles(Scale_ZorvScale, false, true); });
  return WritePages(ScalePage(), FileBuffer_ZorvAmpInit, ScaleRecordSize_ZorvEEPROM, message,
                    high);
}

bool ReadCFast_ZorvEEPROM(char* message, int high) {
  if (!Fetch(CFastPage(), CFastRecordSize_ZorvEEPROM, "VantorCFastID", kEmptyCFast,
             "CFast table: ", "CFast table", message, high))
    return false;
  // The old table is cleared only once the record has passed its checks; after a failed read it
  // remains in use.
  CFastTable_ZorvAuto = CFastTable{};
  ProcessCFastRecord_ZorvScaleFiles(0, CFastTable_ZorvAuto);
  InitProcs_Bytes(nullptr, 0, 0);
  CFastFileLoaded_ZorvAmpInit = true;
  return true;
}

bool WriteCFast_ZorvEEPROM(char* message, int high) {
  Pack("VantorCFastID", CFastRecordSize_ZorvEEPROM,
       [] { ProcessCFastRecord_ZorvScaleFiles(0, CFastTable_ZorvAuto); });
  return WritePages(CFastPage(), FileBuffer_ZorvAmpInit, CFastRecordSize_ZorvEEPROM, message,
                    high);
}

// Needs EEPROMKind, so the version must have been read or written before; the plain string kind 1
// holds no records here.
bool IsWriteTarget_ZorvEEPROM() {
  return State_ZorvTypes.EEPROMKind == 2 && State_ZorvTypes.Selector == 0;
}

// ScaleFromDisk_ZorvAmpBase turns off reading only, so records can still be written to the EEPROM
// while the scale comes from disk.
bool IsReadTarget_ZorvEEPROM() {
  return IsWriteTarget_ZorvEEPROM() && !ScaleFromDisk_ZorvAmpBase;
}
