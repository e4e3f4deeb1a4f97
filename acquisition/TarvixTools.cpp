// acquisition/TarvixTools.cpp
#include "TarvixTools.h"

#include "Alert.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "GLP.h"
#include "ITC.h"
#include "SingleBlockFile.h"
#include "TarvixFirmware.h"
#include "OrluBoards.h"
#include "Strings.h"
#include "Tarvix.h"
#include "TarvixInterface.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TextFile.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

// Keeps the device record stored in a Tarvix unit, joins and splits units, loads firmware and
// measures calibration, all around one shared working record, T.Record. A read fetches and checks
// the EEPROM record before it replaces T.Record and passes the scales to the back end; a write
// stamps, checksums, stores and reads back T.Record. Code that changes a unit therefore reads it
// first, edits T.Record and writes it to the same unit. Most failures return false with a text in
// ErrorMessage_TarvixTools, which a later failure may overwrite. The state is module-wide, so
// callers must keep calls from overlapping.
char ErrorMessage_TarvixTools[128] = "";

namespace {

// A failed validation or verification. The back end's own -8 ("device not available") keeps
// its text, so the tools' compare failures need a code of their own.
constexpr int32_t kCompareFailed = -1008;
// EEPROM transfers move in blocks of this many bytes, so buffers passed to the write and read
// loops must extend to a multiple of 64.
constexpr int32_t kBlock = 64;
constexpr int32_t kAttempts = 6;
// Reset value for every input and output scale. CheckPair also derives its upper limit from it, so
// changing this number moves both.
constexpr double kDefaultScale = 0.0003125;

// State shared by the functions below. Record belongs to whichever unit was read or initialised
// last, and nothing in it names the unit number used for that read, so callers must keep track of
// it.
struct ToolsState {
  DeviceInformation Record{};
  // Name of the check that failed last. It has to be set before kCompareFailed is turned into
  // text, because the status code itself doesn't say which check it was.
  char CompareError[80] = "";
  bool Debug = false;
  int32_t DebugCounter = 0;
  uint8_t UploadState = 0;
  // One measurement's raw readings, 20000 bytes, kept here rather than on the stack and
  // overwritten by the next measurement.
  int16_t Samples[10000] = {};
};
ToolsState T;

// Limits the text to 127 characters, which leaves room for the terminator in the 128-byte buffer.
void SetMessage(const std::string& m) {
  Assign_Strings(ErrorMessage_TarvixTools, 127, m.c_str(), int(m.size()));
}

void AppendMessage(const char* text) {
  SetMessage(std::string(ErrorMessage_TarvixTools) + text);
}

// Pair each call with a kCompareFailed status: GetErrorText_37 puts this name between the
// parentheses of its message.
void SetCompareError(const char* name) { Assign_Strings(T.CompareError, 79, name, 79); }

// The message rule: compare failures name their check, every other status is the back end's.
void GetErrorText_37(int32_t status) {
  if (status == kCompareFailed)
    SetMessage(std::string("Compare failed (") + T.CompareError + ").");
  else
    GetErrorText_TarvixInterface(status, ErrorMessage_TarvixTools, 127);
}

void FileMessage() { Message_IOFiles(GetError_IOFiles(), ErrorMessage_TarvixTools, 127); }

// The text form has 15 characters, so the 16-byte buffer is filled exactly, terminator included.
std::string SerialText(const DeviceInformation& r) {
  char text[16] = "";
  qm::SerialDescriptorToText(r.unit_serial_number, text);
  return text;
}

// Only digits and capitals go into a file name taken from a unit, so no name read from a
// device can leave the folder it is meant for.
std::string FileSerial(const std::string& serial) {
  // The first six characters are the unit's own number; the version and type digits behind them
  // are left out, so the file name stays the same after a firmware update. For example, "ab12-3"
  // becomes "__12_3", since small letters are replaced too.
  std::string s = serial.substr(0, 6);
  for (char& c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) c = '_';
  return s;
}

// Passes all 5 output and 9 input pairs, so the back end converts with the same values as the
// record. The record must be that of the given unit, as nothing here compares the two.
void HandCalibrationToBackEnd(const DeviceInformation& r, int32_t unit) {
  for (int32_t i = 0; i < 5; ++i)
    SetDacScale_TarvixInterface(unit, i, r.output_calibration_scale[i],
                                r.output_calibration_offset[i]);
  for (int32_t i = 0; i < 9; ++i)
    SetAdcScale_TarvixInterface(unit, i, r.input_calibration_scale[i],
                                r.input_calibration_offset[i]);
}

// Copies the three version numbers into the serial number, where they take positions 6-7, 8-9 and
// 10-13, counted from 0. Call it after any change to revision, firmware or production, otherwise
// the serial and the fields disagree. It also clears pipeline_length, so a value meant to stay has
// to be set afterwards.
void SetVersionDigits(DeviceInformation& r) {
  qm::PutSerialDigits(r.unit_serial_number, 6, 2, r.revision);
  qm::PutSerialDigits(r.unit_serial_number, 8, 2, r.firmware);
  qm::PutSerialDigits(r.unit_serial_number, 10, 4, r.production);
  r.pipeline_length = 0;
}

// The last of the 15 positions depends on the unit count and index together, so both fields must
// hold their new values before this call.
void SetTypeDigit(DeviceInformation& r) {
  const char digit = qm::SerialTypeDigit(r.unit_count, r.unit_index);
  qm::PutSerialDigits(r.unit_serial_number, 14, 1, digit - '0');
}

// Replaces the whole serial number, version and type digits included. Callers that want those to
// match the record's fields must set them again afterwards.
void SetSerial(DeviceInformation& r, const char* serial, int high) {
  std::string s(serial, size_t(Length_Strings(serial, high)));
  if (s.size() > 15) s.resize(15);
  // Short input is filled with zeros on the right: "ABC123" becomes "ABC123000000000".
  s.resize(15, '0');
  qm::TextToSerialDescriptor(s.c_str(), r.unit_serial_number);
}

// Clears the field before copying, so nothing of a longer old text stays behind the new one. At
// most size - 1 characters are copied, which keeps the terminator: a 4-byte field takes "v03" and
// its zero byte.
void CopyText(char* field, int size, const std::string& text) {
  std::memset(field, 0, size_t(size));
  std::memcpy(field, text.c_str(), std::min<size_t>(text.size(), size_t(size - 1)));
}

// One keyed text-file pass over the record; FALSE when the pass failed or lacks its CRC line.
bool ProcessDeviceInfoAsASCII_36(FileHandle& file, DeviceInformation& r, bool writing,
                                 bool withIdentity, int32_t& missing) {
  InitVariables_TextFile(file, writing);
  // Keys of the indexed values count from 0, like the loops below.
  IndexBase_TextFile = 0;
  // A saved file holds the identity fields in every case; on loading they are taken only on
  // request, so a calibration can be loaded without changing the unit's identity.
  if (writing || withIdentity) {
    char serial[128] = "";
    if (writing) Assign_Strings(serial, 127, SerialText(r).c_str(), 15);
    // An unchanged not-found count after the next call shows that the key was present. Without
    // this test a file lacking the serial would overwrite the record's number with the zero
    // padding of SetSerial.
    const int32_t notFound = ID_NotFound_TextFile;
    ProcessString_TextFile("unit_serial_number", serial);
    if (!writing && ID_NotFound_TextFile == notFound && ErrorNumber_TextFile == 0)
      SetSerial(r, serial, 127);
    ProcessString_TextFile("device_serial_number", r.device_serial_number);
    ProcessString_TextFile("description", r.description);
    ProcessInt32_TextFile("model", r.model);
    ProcessInt32_TextFile("unit_count", r.unit_count);
    ProcessInt32_TextFile("unit_index", r.unit_index);
    ProcessInt32_TextFile("input_fifo_size", r.input_fifo_size);
    ProcessInt32_TextFile("output_fifo_size", r.output_fifo_size);
    ProcessInt32_TextFile("sequence_counter_delay", r.sequence_counter_delay);
    ProcessInt32_TextFile("pipeline_length", r.pipeline_length);
    ProcessInt32_TextFile("revision", r.revision);
    ProcessInt32_TextFile("firmware", r.firmware);
    ProcessInt32_TextFile("production", r.production);
    ProcessString_TextFile("EEPROM_version", r.EEPROM_version);
    // Written for information only; on loading, the record keeps the date it has.
    if (writing) ProcessString_TextFile("write_date", r.write_date);
  }
  for (int32_t i = 0; i < 9; ++i) {
    ProcessIndexedLongReal_TextFile("input_calibration_scale", r.input_calibration_scale[i], i);
    ProcessIndexedLongReal_TextFile("input_calibration_offset", r.input_calibration_offset[i], i);
  }
  for (int32_t i = 0; i < 5; ++i) {
    ProcessIndexedLongReal_TextFile("output_calibration_scale", r.output_calibration_scale[i], i);
    ProcessIndexedLongReal_TextFile("output_calibration_offset", r.output_calibration_offset[i],
                                    i);
  }
  // Taken before the CRC step, so that the count covers just the record's own keys and not the CRC
  // line.
  missing = ID_NotFound_TextFile;
  uint32_t stored = 0, computed = 0;
  const bool found = ProcessCRC_TextFile(stored, computed);
  if (ErrorNumber_TextFile != 0) return false;
  // The comparison applies to files being read. A stored value of 0 is accepted without
  // comparison, while a different non-zero value sets the text-file error, from which the caller
  // takes its message.
  if (!writing && found && stored != 0 && stored != computed) {
    ErrorNumber_TextFile = -1;
    Assign_Strings(ErrorDescr_TextFile, "CRC error.");
    return false;
  }
  return found;
}

// Writes a numbered text copy of a record while debugging is on, for example
// "TarvixCalib_ABC123_007.txt", followed by the operation and any error text. If the file can't be
// opened the copy is dropped silently, so debugging can't make the real operation fail.
void WriteDebugDeviceInformation_56(const char* operation, const DeviceInformation& r,
                                    const char* extra) {
  if (!T.Debug) return;
  char number[8];
  std::snprintf(number, sizeof number, "%03d", int(T.DebugCounter));
  const std::string name = "TarvixCalib_" + FileSerial(SerialText(r)) + "_" + number + ".txt";
  // The number wraps from 999 to 0, which keeps it at three digits. It advances before the file is
  // opened, so a copy that can't be opened still uses up its number.
  T.DebugCounter = (T.DebugCounter + 1) % 1000;
  FileHandle file;
  if (!Open_IOBytes(name.c_str(), int(name.size()), nullptr,
                    ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, file))
    return;
  // The text-file pass serves reading and writing and therefore needs a record it may change; the
  // copy keeps the caller's one constant.
  DeviceInformation copy = r;
  int32_t missing = 0;
  ProcessDeviceInfoAsASCII_36(file, copy, true, true, missing);
  std::string function = operation;
  if (extra != nullptr && extra[0] != '\0') function += std::string(": ") + extra;
  char text[256];
  Assign_Strings(text, 255, function.c_str(), int(function.size()));
  if (ErrorNumber_TextFile == 0) ProcessString_TextFile("Function", text);
  Close_IOBytes(file);
}

// Makes one attempt: unlock, write all blocks, read all blocks back, lock. The size is covered in
// whole blocks, so 130 bytes lead to three transfers, 192 bytes in all, and data must be readable
// up to there. The result says whether the contents match; written says whether at least one block
// was stored, even if a later step failed.
int32_t DoWriteToEEPROM_50(int32_t unit, const uint8_t* data, int32_t address, int32_t size,
                           bool& written) {
  written = false;
  int32_t status = Tarvix_ServiceUnlock(Driver_TarvixInterface, DeviceIndex_TarvixInterface,
                                        unit, true);
  // A refused unlock returns here with written still false, which stops the caller from trying
  // again.
  if (status != 0) return status;
  for (int32_t off = 0; off < size && status == 0; off += kBlock) {
    status = Tarvix_ServiceWriteEEPROM(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit,
                                       address + off, kBlock, data + off);
    if (status == 0) written = true;
  }
  // The comparison starts after the last block is written, and is skipped if a write failed. The
  // first differing block ends it.
  for (int32_t off = 0; off < size && status == 0; off += kBlock) {
    uint8_t back[kBlock] = {};
    status = Tarvix_ServiceReadEEPROM(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit,
                                      address + off, kBlock, back);
    if (status == 0 && std::memcmp(back, data + off, kBlock) != 0) {
      status = kCompareFailed;
      SetCompareError("EEPROM_compare");
    }
  }
  // Runs after failures as well, so the unit isn't left unlocked. Its own result isn't kept, and
  // status still describes the write or the comparison.
  Tarvix_ServiceUnlock(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit, false);
  return status;
}

}  // namespace

namespace qm {

DeviceInformation& WorkingRecord_TarvixTools() { return T.Record; }

void StatusMessage_TarvixTools(int32_t status) { GetErrorText_37(status); }

void SetDebugCopies_TarvixTools(bool on, int32_t counter) {
  T.Debug = on;
  T.DebugCounter = counter % 1000;
}

// Repeats the complete write up to six times when an attempt failed after storing something. On
// return, written describes the last attempt, and callers use it to tell an untouched unit from
// one that may hold partial data.
int32_t WriteToEEPROM_TarvixTools(int32_t unit, const uint8_t* data, int32_t address,
                                  int32_t size, bool& written) {
  int32_t status = 0;
  // A write that stored nothing is not retried: the unit refused it as a whole.
  for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
    status = DoWriteToEEPROM_50(unit, data, address, size, written);
    if (status == 0 || !written) break;
  }
  return status;
}

// Brings one unit's record into T.Record. The operation name is used only in the debug copy, so
// that copies from different steps can be told apart.
bool ReadDeviceInformation_TarvixTools(const char* operation, int32_t unit) {
  uint8_t bytes[kDeviceInformationBytes] = {};
  // Each read fills 64 bytes, so kDeviceInformationBytes must be a multiple of kBlock, or the last
  // read would run past the buffer.
  for (int32_t off = 0; off < kDeviceInformationBytes; off += kBlock) {
    const int32_t status =
        Tarvix_ServiceReadEEPROM(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit,
                                 kDeviceInformationAddress + off, kBlock, bytes + off);
    if (status != 0) {
      GetErrorText_37(status);
      return false;
    }
  }
  DeviceInformation r{};
  DecodeDeviceInformation(bytes, kDeviceInformationBytes, r);
  // The check returns the name of the first rule broken, or null when the record passes. A refused
  // record still gets a debug copy, with the error text added.
  if (const char* failed = CheckDeviceInformation(r)) {
    SetCompareError(failed);
    GetErrorText_37(kCompareFailed);
    WriteDebugDeviceInformation_56(operation, r, ErrorMessage_TarvixTools);
    return false;
  }
  WriteDebugDeviceInformation_56(operation, r, "");
  // Replaced only at this point: a failed read or check leaves the former record and the back
  // end's scaling as they were.
  T.Record = r;
  HandCalibrationToBackEnd(T.Record, unit);
  return true;
}

// Stores T.Record in the given unit. The version text, the write date, the checksum and, for unit
// index 0, the device serial number are set in T.Record itself, so it has changed even if the
// EEPROM write then fails.
bool WriteDeviceInformation_TarvixTools(const char* operation, int32_t unit) {
  DeviceInformation& r = T.Record;
  CopyText(r.EEPROM_version, 4, "v03");
  // The first unit's serial number also names the whole device. A unit with another index keeps
  // the number it was given, which is how JoinUnits_60 stores the master's number in the slave.
  if (r.unit_index == 0) CopyText(r.device_serial_number, 32, SerialText(r));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32] = "";
  FormatWriteDate(local, date);
  CopyText(r.write_date, 32, date);
  // Has to come after the last change to a field and before the encoding; any later edit would
  // make the stored record fail its check on the next read.
  r.EEPROM_CRC = DeviceInformationChecksum(r);
  WriteDebugDeviceInformation_56(operation, r, "");
  uint8_t bytes[kDeviceInformationBytes] = {};
  EncodeDeviceInformation(r, bytes);
  bool written = false;
  const int32_t status =
      WriteToEEPROM_TarvixTools(unit, bytes, kDeviceInformationAddress, kDeviceInformationBytes,
                                written);
  if (status != 0) {
    GetErrorText_37(status);
    return false;
  }
  return true;
}

}  // namespace qm

void InitModule_TarvixTools() {
  ErrorMessage_TarvixTools[0] = '\0';
  T.CompareError[0] = '\0';
  // The presence of this file switches the debug copies on at start; SetDebugCopies_TarvixTools
  // can change that later.
  T.Debug = Exists_TellTaleFile("TarvixEEPROMDebug.On");
  T.DebugCounter = 0;
  T.UploadState = 0;
  // Gives T.Record defined defaults before any unit is read. It also passes the default scales to
  // the back end for units 0 and 1.
  InitDeviceInformation_TarvixTools(0, 1, "");
  InitModule_TarvixFirmware();
}

// Builds a fresh default record in T.Record without touching any EEPROM; a later write call is
// needed to store it.
void InitDeviceAndOrluInformation_TarvixTools(int32_t unitIndex, int32_t unitCount,
                                              int32_t revision, int32_t firmware,
                                              int32_t production, const char* serial, int high) {
  DeviceInformation& r = T.Record;
  r = DeviceInformation{};
  CopyText(r.description, 32, "ORLU Tarvix");
  r.model = 1;
  r.unit_index = unitIndex;
  r.unit_count = unitCount;
  r.input_fifo_size = 262136;
  r.output_fifo_size = 262136;
  r.sequence_counter_delay = 2;
  CopyText(r.EEPROM_version, 4, "v03");
  r.revision = revision;
  r.firmware = firmware;
  r.production = production;
  InitCalibInformation_TarvixTools();
  // The serial goes in first because it overwrites all 15 positions. The type and version digits
  // are then set over it, and the device number is copied last, when the serial is final.
  SetUnitSerialNumber_TarvixTools(serial, high);
  SetTypeDigit(r);
  SetVersionDigits(r);
  if (r.unit_index == 0) CopyText(r.device_serial_number, 32, SerialText(r));
  // Both units get the same default scales, so neither keeps values from a record read earlier.
  HandCalibrationToBackEnd(r, 0);
  HandCalibrationToBackEnd(r, 1);
}

void InitDeviceInformation_TarvixTools(int32_t unitIndex, int32_t unitCount, const char* serial,
                                       int high) {
  InitDeviceAndOrluInformation_TarvixTools(unitIndex, unitCount, 0, 0, 0, serial, high);
}

// Resets the working record's scales and offsets only. The back end goes on with its old values
// until they are handed over, as InitDeviceAndOrluInformation_TarvixTools does after this call.
void InitCalibInformation_TarvixTools() {
  DeviceInformation& r = T.Record;
  for (int32_t i = 0; i < 9; ++i) {
    r.input_calibration_scale[i] = kDefaultScale;
    r.input_calibration_offset[i] = 0;
  }
  for (int32_t i = 0; i < 5; ++i) {
    r.output_calibration_scale[i] = kDefaultScale;
    r.output_calibration_offset[i] = 0;
  }
}

// Returns the number held in the working record, which may differ from that of the connected unit
// if the record was edited or initialised.
void GetUnitSerialNumber_TarvixTools(char* serial, int high) {
  const std::string s = SerialText(T.Record);
  Assign_Strings(serial, high, s.c_str(), int(s.size()));
}

void SetUnitSerialNumber_TarvixTools(const char* serial, int high) {
  SetSerial(T.Record, serial, high);
}

bool ReadDeviceInformation_TarvixTools(int32_t unit) {
  return qm::ReadDeviceInformation_TarvixTools("ReadDeviceInformation", unit);
}

bool WriteDeviceInformation_TarvixTools(int32_t unit) {
  return qm::WriteDeviceInformation_TarvixTools("WriteDeviceInformation", unit);
}

// Saves T.Record as a keyed text file. If name holds only a folder, a file name is made up from
// the serial number that the back end reports, not from the one in the record.
bool SaveCalibInfoAsASCII_TarvixTools(const char* name, int high, bool overwrite) {
  char folder[256] = "", file[256] = "";
  ExtractPathAndName_IOBase(name, high, folder, 255, file, 255);
  std::string path;
  if (file[0] == '\0') {
    char serial[81] = "";
    GetUnitSerialNumber_TarvixInterface(1, serial, 80);
    path = std::string(folder) + "TarvixCalib_" + FileSerial(serial) + ".txt";
  } else {
    path.assign(name, size_t(Length_Strings(name, high)));
  }
  int32_t length = 0;
  // With overwrite off, an existing file counts as success and is left as it is, so true doesn't
  // prove that the current record was saved.
  if (!overwrite && Lookup_IOFiles(path.c_str(), int(path.size()), length)) return true;
  // The new file replaces the old one only when it was written completely.
  FileHandle handle;
  if (!qm::OpenTextFileStore(path.c_str(), int(path.size()), handle)) {
    FileMessage();
    return false;
  }
  int32_t missing = 0;
  const bool ok = ProcessDeviceInfoAsASCII_36(handle, T.Record, true, true, missing);
  // Clears any older text, since AppendMessage below adds to what is already there.
  if (!ok) ErrorMessage_TarvixTools[0] = '\0';
  const bool committed = qm::CommitTextFileStore(path.c_str(), int(path.size()), handle);
  if (!ok) {
    AppendMessage(ErrorDescr_TextFile);
    return false;
  }
  if (!committed) {
    FileMessage();
    return false;
  }
  return true;
}

// Loads a saved file into T.Record, without storing it in a unit or passing the scales to the back
// end. The result is true only if the file has its CRC line, no key was missing and the record
// passes its check.
bool LoadCalibInfoAsASCII_TarvixTools(const char* name, int high, bool withIdentity,
                                      int32_t& missing) {
  missing = 0;
  FileHandle handle;
  if (!Open_IOBytes(name, high, nullptr, ReadMode_IOBase, handle)) {
    FileMessage();
    return false;
  }
  int32_t notFound = 0;
  // The pass works directly on T.Record, so fields read before an error are already replaced when
  // this returns false.
  const bool ok = ProcessDeviceInfoAsASCII_36(handle, T.Record, false, withIdentity, notFound);
  Close_IOBytes(handle);
  missing = notFound;
  if (!ok) {
    AppendMessage(ErrorDescr_TextFile);
    return false;
  }
  // No message is set for missing keys; the caller learns of them from the count in missing.
  if (missing != 0) return false;
  // The file holds no record checksum: the loaded fields are checked as a record without one.
  DeviceInformation copy = T.Record;
  // Cleared in a copy, so the checksum held in T.Record isn't lost.
  copy.EEPROM_CRC = 0;
  if (const char* failed = qm::CheckDeviceInformation(copy)) {
    SetCompareError(failed);
    GetErrorText_37(kCompareFailed);
    return false;
  }
  return true;
}

void SerialNumbersToNotebook_TarvixTools() {
  WriteLn_TermIO();
  // Legend for the serial number: six characters of unit number, two of revision, two of firmware,
  // four of production and one type digit. Both labels below have the same width, so the two
  // numbers start in the same column.
  WriteLine_TermIO("                      nnnnnnrrffddddt");
  const std::string unit = "unit serial number:   " + SerialText(T.Record);
  WriteLine_TermIO(unit.c_str(), int(unit.size()));
  const std::string device =
      std::string("device serial number: ") +
      std::string(T.Record.device_serial_number,
                  strnlen(T.Record.device_serial_number, sizeof T.Record.device_serial_number));
  WriteLine_TermIO(device.c_str(), int(device.size()));
}

namespace {
// Prints three scale and offset pairs per line: nine inputs take three lines, five outputs take
// one of three and one of two. Continuation lines are indented by the width of the 15-character
// labels that the caller prints first.
void WritePairs(const double* scales, const double* offsets, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0 && i % 3 == 0) {
      WriteLn_TermIO();
      WriteString_TermIO("               ");
    }
    WriteEngineering_TermIO(scales[i], 9, 7);
    WriteEngineering_TermIO(offsets[i], 8, 7);
  }
  WriteLn_TermIO();
}
void WriteInt(const char* label, int32_t v) {
  WriteString_TermIO(label, int(std::strlen(label)));
  WriteInt_TermIO(v, 0);
}
}  // namespace

void DeviceInformationToNotebook_TarvixTools() {
  const DeviceInformation& r = T.Record;
  SerialNumbersToNotebook_TarvixTools();
  WriteInt("index: ", r.unit_index);
  WriteInt(", count: ", r.unit_count);
  WriteInt(", model: ", r.model);
  WriteInt(", counter_delay: ", r.sequence_counter_delay);
  WriteInt(", pipeline_length: ", r.pipeline_length);
  WriteLn_TermIO();
  // Text fields are read with a length limit here and below, so one that fills its array without a
  // terminator doesn't lead past its end.
  const std::string date = r.write_date[0] == '\0'
                               ? std::string("n.a.")
                               : std::string(r.write_date, strnlen(r.write_date, 32));
  const std::string dateLine = "write_date: " + date;
  WriteLine_TermIO(dateLine.c_str(), int(dateLine.size()));
  WriteInt("input_fifo_size:  ", r.input_fifo_size);
  WriteLn_TermIO();
  WriteInt("output_fifo_size: ", r.output_fifo_size);
  WriteLn_TermIO();
  const std::string version =
      "EEPROM_version: \"" + std::string(r.EEPROM_version, strnlen(r.EEPROM_version, 4)) + "\"";
  WriteString_TermIO(version.c_str(), int(version.size()));
  WriteInt(", revision: ", r.revision);
  WriteInt(", firmware: ", r.firmware);
  WriteInt(", production: ", r.production);
  WriteLn_TermIO();
  WriteString_TermIO("input scaling: ");
  WritePairs(r.input_calibration_scale, r.input_calibration_offset, 9);
  WriteString_TermIO("output scaling:");
  WritePairs(r.output_calibration_scale, r.output_calibration_offset, 5);
}

// ---- units, join and split ----

bool UnitConnected_TarvixTools(int32_t unit) {
  int32_t count = 0;
  TarvixStatus s =
      Tarvix_ServiceGetUnitCount(Driver_TarvixInterface, DeviceIndex_TarvixInterface, &count);
  if (s != 0) {
    GetErrorText_37(s);
    return false;
  }
  // Unit numbers count from 0 here but from 1 in the messages. A unit beyond the count ends at the
  // same "not ready" message as one with status 19.
  if (unit < count) {
    int32_t unitStatus = 0;
    s = Tarvix_ServiceGetUnitStatus(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit,
                                    &unitStatus);
    if (s != 0) {
      GetErrorText_37(s);
      return false;
    }
    if (unitStatus == 0) return true;
    if (unitStatus != 19) {
      SetMessage("Unit status error " + std::to_string(unitStatus) + " on unit " +
                 std::to_string(unit + 1) + ".");
      return false;
    }
  }
  SetMessage("Unit " + std::to_string(unit + 1) + " is not ready.");
  return false;
}

bool DriverRefresh_TarvixTools() {
  const int32_t status = DriverRefresh_TarvixInterface();
  if (status != 0) {
    GetErrorText_37(status);
    return false;
  }
  return true;
}

// Asks the driver, which must be open, but needs no open device. The count is 0 after a failure,
// so use the result to tell an error from an empty bus.
bool GetDeviceCount_TarvixTools(int32_t& count) {
  count = 0;
  const TarvixStatus status = Tarvix_DriverGetDeviceCount(Driver_TarvixInterface, &count);
  if (status != 0) {
    GetErrorText_37(status);
    return false;
  }
  return true;
}

// Counts the units of the open device. Without one the answer is 0, and no error text is set.
int32_t GetUnitCount_TarvixTools() {
  int32_t count = 0;
  if (Device_TarvixInterface != nullptr) Tarvix_DeviceGetUnitCount(Device_TarvixInterface, &count);
  return count;
}

// The driver has to be open before a device can be, so the second step is skipped if the first
// failed. Whatever is already open is left alone.
bool OpenIfNotOpen_TarvixTools() {
  int32_t status = 0;
  if (!DriverIsOpen_TarvixInterface()) status = OpenDriver_TarvixInterface();
  if (status == 0 && !DeviceIsOpen_TarvixInterface()) status = Open_TarvixInterface(0, 0);
  if (status != 0) {
    GetErrorText_37(status);
    return false;
  }
  return true;
}

namespace {

std::string LF() { return LF_Alert; }

// Returns false so that a caller can set its message and leave in one statement.
bool Fail(const char* message) {
  SetMessage(message);
  return false;
}

// Turns two single-unit devices into one two-unit device. The master is identified while it is
// alone on the bus; then the slave is switched on, found by its different number and written, and
// the master is written last. Cancelling at the prompt returns true with cancelled set, so callers
// must look at both.
bool JoinUnits_60(bool& cancelled) {
  cancelled = false;
  // The devices are counted before one is opened, so that an empty bus gets the join's own
  // message rather than the open's.
  int32_t devices = 0;
  if (!DriverIsOpen_TarvixInterface()) {
    const int32_t status = OpenDriver_TarvixInterface();
    if (status == -7) return Fail("Error: no devices to join!");  // the driver found none
    if (status != 0) {
      GetErrorText_37(status);
      return false;
    }
  }
  if (!GetDeviceCount_TarvixTools(devices)) return false;
  if (devices == 0) return Fail("Error: no devices to join!");
  // With two devices present nothing would tell which is to be the master, so exactly one is
  // accepted at this stage.
  if (devices >= 2) return Fail("Error: Remove all devices but the Master device!");
  if (!OpenIfNotOpen_TarvixTools()) return false;
  const int32_t units = GetUnitCount_TarvixTools();
  if (units == 0) return Fail("Error: no unit found in this device!");
  if (units >= 2) return Fail("Error: this device has more than one unit. Split it first!");

  if (!qm::ReadDeviceInformation_TarvixTools("JoinUnits-Read-1", 0)) return false;
  char masterDevice[81] = "";
  GetUnitSerialNumber_TarvixInterface(0, masterDevice, 80);
  // Refers to T.Record, so each later read replaces what r shows. That is why index, count and
  // type digit are set again after every read that leads to a write.
  DeviceInformation& r = T.Record;
  r.unit_index = 0;
  r.unit_count = 2;
  SetTypeDigit(r);
  const std::string masterSerial = SerialText(r);
  // The fields above were changed just to work out the master's future serial number. This read
  // brings back the unit's real record, as nothing has been written yet.
  if (!qm::ReadDeviceInformation_TarvixTools("JoinUnits-Read-2", 0)) return false;

  for (;;) {
    const std::string ask = "Master unit identified and on-line." + LF() + LF() +
                            "Now, power ON the slave unit" + LF() +
                            "and leave the master unit powered on:";
    if (Choice_Alert(ask, "Cancel", "", "Continue", 3) != 3) {
      cancelled = true;
      return true;
    }
    bool two = false;
    // Looks for the second device up to five times, with a wait before each look. If it doesn't
    // appear, the prompt is shown again; no device or more than two ends the join.
    for (int32_t attempt = 0; attempt < 5 && !two; ++attempt) {
      Wait_OrluBoards(1.0);
      if (!DriverRefresh_TarvixTools() || !GetDeviceCount_TarvixTools(devices)) return false;
      if (devices == 0) return Fail("Error: no devices to join!");
      if (devices > 2) return Fail("Error: More than 2 devices found!");
      two = devices == 2;
    }
    if (two) break;
  }

  // The slave is the device that does not carry the master's number.
  bool found = false;
  for (int32_t index = 0; index < 2 && !found; ++index) {
    const int32_t status = Open_TarvixInterface(index, 0);
    if (status != 0) {
      GetErrorText_37(status);
      return false;
    }
    char serial[81] = "";
    GetUnitSerialNumber_TarvixInterface(0, serial, 80);
    found = !EqualDeviceNumbers_TarvixInterface(serial, 80, masterDevice, 80);
  }
  if (!found) return Fail("Error: no slave device found!");
  const int32_t slaveUnits = GetUnitCount_TarvixTools();
  if (slaveUnits == 0) return Fail("Error: no unit found in the slave device!");
  if (slaveUnits > 1) return Fail("Error: slave device has more than one unit. Split it first!");

  if (!qm::ReadDeviceInformation_TarvixTools("JoinUnits-Read-3", 0)) return false;
  r.unit_index = 1;
  r.unit_count = 2;
  SetTypeDigit(r);
  CopyText(r.device_serial_number, 32, masterSerial);
  // The slave is written before the master, so if this fails the master's stored record is still
  // unchanged.
  if (!qm::WriteDeviceInformation_TarvixTools("JoinUnits-Write-1", 0)) return false;

  // Sets the master's number before the next open; the record read after that open is the one that
  // gets index 0.
  SetDeviceSerialNumber_TarvixInterface(masterDevice, 80);
  const int32_t status = Open_TarvixInterface(0, 2);
  if (status != 0) {
    GetErrorText_37(status);
    return false;
  }
  if (!qm::ReadDeviceInformation_TarvixTools("JoinUnits-Read-4", 0)) return false;
  r.unit_index = 0;
  r.unit_count = 2;
  SetTypeDigit(r);
  CopyText(r.device_serial_number, 32, masterSerial);
  if (!qm::WriteDeviceInformation_TarvixTools("JoinUnits-Write-2", 0)) return false;
  Close_TarvixInterface();
  return true;
}

// Makes units 0 and 1 independent again by giving each record index 0 and count 1. For index 0 the
// write also replaces the device number with the unit's own serial, which removes the master's
// number from a former slave.
bool SplitUnits_59() {
  if (!DriverIsOpen_TarvixInterface()) {
    const int32_t status = OpenDriver_TarvixInterface();
    if (status != 0) {
      GetErrorText_37(status);
      return false;
    }
  }
  bool ok = true;
  for (int32_t unit = 0; unit < 2; ++unit) {
    // A unit that isn't connected is passed over and doesn't count as a failure.
    if (!UnitConnected_TarvixTools(unit)) continue;
    bool done = qm::ReadDeviceInformation_TarvixTools("SplitUnits-Read", unit);
    if (done) {
      DeviceInformation& r = T.Record;
      r.unit_index = 0;
      r.unit_count = 1;
      SetTypeDigit(r);
      done = qm::WriteDeviceInformation_TarvixTools("SplitUnits-Write", unit);
    }
    // The message is printed at once because work on the other unit may overwrite it. A failure
    // with unit 0 doesn't keep unit 1 from being split.
    if (!done) {
      WriteAlertLine_TermIO(ErrorMessage_TarvixTools, 127);
      ok = false;
    }
  }
  if (!DriverRefresh_TarvixTools()) ok = false;
  return ok;
}

}  // namespace

// Wraps the join in its prompts, which quiet suppresses, though the request to power on the slave
// still appears. Stopping at the first prompt returns false and cancelling later returns true;
// cancelled is set in both cases, so test it before the result.
bool DoJoinUnits_TarvixTools(bool& cancelled, bool quiet) {
  cancelled = false;
  if (!quiet) {
    const std::string text = "Connect both units to the USB input of the computer." + LF() +
                             "Power ON the unit which will be the master unit." + LF() +
                             "Power OFF the unit which will be the slave unit.";
    if (Choice_Alert(text, "Abort", "", "OK", 3) != 3) {
      cancelled = true;
      return false;
    }
  }
  const bool ok = JoinUnits_60(cancelled);
  if (!quiet) {
    if (!ok) {
      OK_Alert(ErrorMessage_TarvixTools, 127);
    } else if (!cancelled) {
      const std::string text = "Now, power both units off, then both on again." + LF() + LF() +
                               "Make sure the \"Master Sync\" of the master unit " +
                               "is connected to the \"Slave Sync\" of the slave " +
                               "unit with an Ethernet cable.";
      Choice_Alert(text, "", "", "OK", 3);
    }
  }
  return ok;
}

// The aborted pointer may be null if the caller doesn't need to tell an abort from a failure; both
// return false.
bool DoSplitUnits_TarvixTools(bool quiet, bool* aborted) {
  if (aborted != nullptr) *aborted = false;
  if (!quiet) {
    const std::string text = std::string("Connect any unit to be split to the USB input of ") +
                             "the computer, and power all ON." + LF();
    if (Choice_Alert(text, "Abort", "", "OK", 3) != 3) {
      if (aborted != nullptr) *aborted = true;
      return false;
    }
  }
  const bool ok = SplitUnits_59();
  if (!quiet) {
    if (ok) {
      const std::string text = "Now, power all units off." + LF() + LF() +
                               "Make sure that any cable in the \"Master Sync\" " +
                               "as well as the \"Slave Sync\" connectors are removed.";
      Choice_Alert(text, "", "", "OK", 3);
    } else {
      OK_Alert(ErrorMessage_TarvixTools, 127);
    }
  }
  return ok;
}

// ---- firmware ----

namespace {

// Result of comparing the built-in firmware with the connected units. In its default state it asks
// for no update, which is also what a skipped check leaves behind.
struct FirmwareCheck {
  std::string message;
  uint8_t* image = nullptr;
  // For lowest, 0 means that no unit has been looked at yet; otherwise it is the smallest firmware
  // number found, used in an error message.
  int32_t size = 0, checksum = 0, version = 0, lowest = 0;
  bool needsUpdate = false, oldLayout = false;
};

// Comparing four characters includes the terminator, so only exactly "v01" matches and not a
// longer text that begins with it.
bool IsV01(const DeviceInformation& r) { return std::strncmp(r.EEPROM_version, "v01", 4) == 0; }

// Reads every unit's record and notes whether its firmware is older than the built-in one or its
// layout is v01. T.Record holds the last unit read afterwards. A read error ends the check with
// its message, but findings from earlier units stay set.
void CheckFirmware_64(FirmwareCheck& c) {
  c = FirmwareCheck{};
  if (GetBoardType_ITC() != Tarvix_ITCBase || Status_ITC() == 0 ||
      Exists_TellTaleFile("TarvixAutoFirmware.Off"))
    return;
  Get_TarvixFirmware(c.image, c.size, c.checksum, c.version);
  for (int32_t unit = 0;; ++unit) {
    if (!ReadDeviceInformation_TarvixTools(unit)) {
      c.message = ErrorMessage_TarvixTools;
      return;
    }
    const DeviceInformation& r = T.Record;
    if (c.lowest == 0 || r.firmware < c.lowest) c.lowest = r.firmware;
    if (r.firmware < c.version) c.needsUpdate = true;
    if (IsV01(r)) c.oldLayout = true;
    // The count comes from the record just read: with 2, units 0 and 1 are visited; with 0 or 1
    // the loop stops after the first.
    if (unit + 1 >= r.unit_count) return;
  }
}

// The work area: the wanted size rounded up to whole blocks and zeroed; nullptr when too big.
uint8_t* GetWorkSpace_63(int32_t size, int32_t& rounded) {
  // For example, 100 bytes give (100 + 63) / 64 = 2 blocks, so 128 bytes are zeroed. The area is
  // one shared buffer, and a further request wipes what the previous one held.
  rounded = (size + kBlock - 1) / kBlock * kBlock;
  if (size < 0 || rounded > TempBufferSize_SingleBlockFile) return nullptr;
  std::memset(TempBuffer_SingleBlockFile, 0, size_t(rounded));
  return TempBuffer_SingleBlockFile;
}

// Changes the working record only; the caller still has to write it to the unit.
void ConvertV01(DeviceInformation& r) {
  CopyText(r.EEPROM_version, 4, "v03");
  r.input_fifo_size = 262136;
  r.output_fifo_size = 262136;
}

// Writes an image (its buffer zero-filled to whole blocks) into one unit whose record is read
// and validated first.
bool DoUploadFirmware_61(const uint8_t* image, int32_t size, int32_t version, int32_t unit) {
  if (!DriverIsOpen_TarvixInterface()) {
    const int32_t status = OpenDriver_TarvixInterface();
    if (status != 0) {
      GetErrorText_37(status);
      return false;
    }
  }
  // Besides validating the unit, this loads the record that is written back at the end with the
  // new version. If it can't be read, the image isn't touched.
  if (!ReadDeviceInformation_TarvixTools(unit)) return false;
  bool written = false;
  const int32_t status = qm::WriteToEEPROM_TarvixTools(unit, image, 0, size, written);
  if (status != 0) {
    // A half-written image must not boot: the unit then starts without firmware of its own.
    if (written) {
      const uint8_t zeros[kBlock] = {};
      bool ignored = false;
      qm::WriteToEEPROM_TarvixTools(unit, zeros, 0, kBlock, ignored);
    }
    GetErrorText_37(status);
    return false;
  }
  DeviceInformation& r = T.Record;
  // The version is entered only after the image was stored and compared, so a failed upload
  // doesn't leave a record claiming the new firmware. The serial digits must follow, since they
  // repeat the version.
  r.firmware = version;
  SetVersionDigits(r);
  if (IsV01(r)) ConvertV01(r);
  return qm::WriteDeviceInformation_TarvixTools("UploadFirmware", unit);
}

// A negative unit number means the whole device: unit 0 first, then unit 1 if unit 0's record
// counts at least two. A failure with unit 0 ends the upload before unit 1 is changed.
bool UploadFirmware_62(const uint8_t* image, int32_t size, int32_t version, int32_t unit) {
  if (unit >= 0) return DoUploadFirmware_61(image, size, version, unit);
  if (!DoUploadFirmware_61(image, size, version, 0)) return false;
  if (T.Record.unit_count >= 2) return DoUploadFirmware_61(image, size, version, 1);
  return true;
}

// Writes the built-in image to each unit whose record shows an older version. The image is copied
// to the work area first, because the upload needs zeros up to the end of its last block.
bool DoUpdateFirmware_65(const FirmwareCheck& c, std::string& message, bool& powerCycle) {
  int32_t rounded = 0;
  uint8_t* work = GetWorkSpace_63(c.size, rounded);
  if (work == nullptr) {
    message = "Tarvix update: allocation error.";
    return false;
  }
  std::memcpy(work, c.image, size_t(c.size));
  int64_t sum = 0;
  // The checksum is the plain sum of the bytes, so 1, 2 and 255 give 258. It is tested before any
  // unit is written.
  for (int32_t i = 0; i < c.size; ++i) sum += work[i];
  if (sum != c.checksum) {
    message = "Tarvix firmware version v" + std::to_string(c.lowest) + " < current version v" +
              std::to_string(c.version) + ": CRC of stored firmware incorrect!";
    return false;
  }
  // Set before the uploads, so the request to power the units off and on also stands when one of
  // them fails.
  powerCycle = true;
  bool failed = false;
  for (int32_t unit = 0; unit == 0 || unit < T.Record.unit_count; ++unit) {
    if (!ReadDeviceInformation_TarvixTools(unit)) continue;
    if (T.Record.firmware >= c.version) continue;
    if (UploadFirmware_62(work, c.size, c.version, unit)) {
      if (!failed) message = "Tarvix Firmware has been updated.";
    } else {
      // The first failure's text is kept: neither another failure nor a success with the next unit
      // replaces it.
      if (!failed) message = ErrorMessage_TarvixTools;
      failed = true;
    }
  }
  return !failed;
}

// Brings v01 records to v03 with the new FIFO sizes and leaves the firmware image alone. Units
// with another layout are skipped, and powerCycle is set only once a unit needs the change.
bool DoUpdateFifoSize_66(std::string& message, bool& powerCycle) {
  bool failed = false;
  for (int32_t unit = 0; unit == 0 || unit < T.Record.unit_count; ++unit) {
    if (!ReadDeviceInformation_TarvixTools(unit) || !IsV01(T.Record)) continue;
    ConvertV01(T.Record);
    powerCycle = true;
    if (qm::WriteDeviceInformation_TarvixTools("UpdateFifoSize", unit)) {
      if (!failed) message = "Tarvix EEPROM has been updated.";
    } else {
      if (!failed) message = ErrorMessage_TarvixTools;
      failed = true;
    }
  }
  return !failed;
}

// Reads a whole file into a buffer that must hold expected bytes. The length is compared with that
// number before reading, so a file that has grown since it was looked up can't overrun the buffer.
bool LoadFile_TarvixTools(const char* name, int high, int32_t expected, uint8_t* buffer) {
  FileHandle file;
  if (!Open_IOBytes(name, high, nullptr, ReadMode_IOBase, file)) {
    FileMessage();
    return false;
  }
  int32_t length = 0;
  bool ok = false;
  if (!GetLength_IOBytes(file, length)) {
    SetMessage("Error getting file length.");
  } else if (length != expected) {
    SetMessage("Error: BytesToRead <> FileSize.");
  } else {
    int32_t count = length;
    if (!Read_IOBytes(file, count, buffer)) SetMessage("Error reading file.");
    else if (count != length) SetMessage("Error reading all bytes.");
    else ok = true;
  }
  Close_IOBytes(file);
  return ok;
}

}  // namespace

// Reads the units to find the answer, so T.Record is replaced on the way. An error text found
// during the check isn't passed on here.
bool FirmwareNeedsUpdating_TarvixTools() {
  FirmwareCheck c;
  CheckFirmware_64(c);
  return c.needsUpdate || c.oldLayout;
}

// Returns true when no update was needed, even if message carries a read error, and false once an
// update was attempted, successful or not. The outcome is told by message.
bool UpdateFirmware_TarvixTools(char* message, int high, bool& powerCycle) {
  powerCycle = false;
  FirmwareCheck c;
  CheckFirmware_64(c);
  std::string text = c.message;
  bool result = true;
  if (c.needsUpdate || c.oldLayout) {
    bool done = false;
    if (c.needsUpdate) done = DoUpdateFirmware_65(c, text, powerCycle);
    // A successful firmware update already converts the v01 records it writes, so the separate
    // conversion runs only if there was no such update or it failed.
    if (c.oldLayout && !done) DoUpdateFifoSize_66(text, powerCycle);
    // Both are closed after any attempt, so the caller has to initialise them again before further
    // use.
    Shutdown_ITC();
    Close_TarvixInterface();
    result = false;
  }
  Assign_Strings(message, high, text.c_str(), int(text.size()));
  return result;
}

// Checks a firmware file completely before the first byte goes to a unit. As in UploadFirmware_62,
// a negative unit number addresses the whole device.
bool WriteFirmware_TarvixTools(const char* name, int high, int32_t unit) {
  int32_t length = 0;
  if (!Lookup_IOFiles(name, high, length)) {
    FileMessage();
    return false;
  }
  int32_t rounded = 0;
  uint8_t* work = GetWorkSpace_63(length, rounded);
  if (work == nullptr) return Fail("Temp. Buffer too small.");
  if (!LoadFile_TarvixTools(name, high, length, work)) return false;

  // The header test runs with its checksum test on and the expiry test off, this once.
  const bool check = Check_GLP, enforce = Enforce_GLP;
  const double expiry = CalibExpiry_GLP;
  // These settings are global and affect other users of the header test. Don't add a return
  // between here and the lines that restore them.
  Check_GLP = true;
  Enforce_GLP = false;
  CalibExpiry_GLP = 0;
  char date[16] = "";
  int32_t headerSize = 0, dataSize = 0;
  uint16_t kind = 0;
  bool swapped = false;
  const int32_t result = CheckHeader_SingleBlockFile(work, length, "Tarvix-Firmware", date,
                                                     headerSize, dataSize, kind, swapped);
  Check_GLP = check;
  Enforce_GLP = enforce;
  CalibExpiry_GLP = expiry;

  // Firmware is only written from a file whose whole-file checksum was verified: an old
  // header without one is refused, as are data that are no boot image.
  uint16_t version = 0;
  // Copied byte by byte, because the field need not be aligned for a 16-bit read. With swapped set
  // the two bytes change places: 0x0102 becomes 0x0201.
  std::memcpy(&version, work + 18, 2);
  if (swapped) version = uint16_t((version >> 8) | (version << 8));
  if (result == NameError_SingleBlockFile) return Fail("Not a firmware file.");
  if (result == ChecksumError_SingleBlockFile && version >= Version_SingleBlockFile)
    return Fail("CRC error in firmware header.");
  // The sum is formed in 64 bits, so two large sizes from a header can't overflow and slip past
  // the comparison with the file's length.
  if (result != Valid_SingleBlockFile || version < Version_SingleBlockFile ||
      headerSize < 0 || dataSize < 0 || int64_t(headerSize) + dataSize > length)
    return Fail("Error in firmware header.");
  const uint8_t* data = work + headerSize;
  if (!qm::IsTarvixBootImage(data, dataSize)) return Fail("Not a firmware file.");
  // The image moves in whole blocks: it goes to the start of the work area, whose zeroed
  // tail completes the last block.
  std::memmove(work, data, size_t(dataSize));
  // Clears what is left of the file behind the moved image. With a 1000-byte file, a 100-byte
  // header and 900 bytes of data, bytes 900 to 1023 become zero, and the upload sends 960 of them.
  std::memset(work + dataSize, 0, size_t(rounded - dataSize));
  // The header's kind value is used as the firmware version that goes into the unit's record.
  return UploadFirmware_62(work, dataSize, kind, unit);
}

// ---- calibration measurements ----

namespace {

// Used both as the voltage set on the output and as the numerator of the factors, so the two can't
// drift apart.
constexpr double kReference = 6.852;  // volts
constexpr int32_t kSamples = 10000;

// Channel numbers outside the unit's (or a unit other than 0 and 1) would address another
// unit's calibration or memory outside the record: they are clamped into range.
int32_t Unit(int32_t unit) { return unit == 1 ? 1 : 0; }

// Returns the mean of one measurement in volts. The wait before sampling gives an output that the
// caller has just changed time to settle.
double Sample_73(int32_t unit, int32_t adc) {
  int32_t layer = 0, index = 0;
  qm::MapAdc_TarvixTools(unit, adc, layer, index);
  Wait_OrluBoards(0.5);
  double interval = 0.0001;
  std::memset(T.Samples, 0, sizeof T.Samples);
  Sample_ITC(layer, interval, T.Samples, kSamples - 1, kSamples);
  // The first two and the last two samples are left out: the converter settles at the edges.
  double sum = 0;
  // Sums samples 2 to 9997, which makes 9996 values, the same number as the divisor kSamples - 4.
  for (int32_t i = 2; i < kSamples - 2; ++i) sum += T.Samples[i];
  return AdcRealUnitsToVolts_ITC(layer, sum / (kSamples - 4));
}

// Passes all nine input pairs, not just the changed one, so T.Record must hold the record of this
// unit.
void InputsToBackEnd(int32_t unit) {
  const DeviceInformation& r = T.Record;
  for (int32_t i = 0; i < 9; ++i)
    SetAdcScale_TarvixInterface(unit, i, r.input_calibration_scale[i],
                                r.input_calibration_offset[i]);
}

void OutputsToBackEnd(int32_t unit) {
  const DeviceInformation& r = T.Record;
  for (int32_t i = 0; i < 5; ++i)
    SetDacScale_TarvixInterface(unit, i, r.output_calibration_scale[i],
                                r.output_calibration_offset[i]);
}

void CheckPair(double& scale, double& offset) {
  if (scale > 2 * kDefaultScale) scale = kDefaultScale;
  if (offset > 0.1 || offset < -0.1) offset = 0;
}

void CheckAdcScaling_70(int32_t unit, int32_t adc) {
  int32_t layer = 0, index = 0;
  qm::MapAdc_TarvixTools(unit, adc, layer, index);
  CheckPair(T.Record.input_calibration_scale[index], T.Record.input_calibration_offset[index]);
  InputsToBackEnd(unit);
}

void CheckDacScaling_69(int32_t unit, int32_t dac) {
  int32_t layer = 0, index = 0;
  qm::MapDac_TarvixTools(unit, dac, layer, index);
  CheckPair(T.Record.output_calibration_scale[index], T.Record.output_calibration_offset[index]);
  OutputsToBackEnd(unit);
}

// The correction is applied on top of the present pair, since the readings it came from were taken
// with that pair. The result is in T.Record and the back end, and reaches the EEPROM only when the
// record is written.
void CorrectAdcScaling_72(int32_t unit, int32_t adc, double factor, double offset) {
  int32_t layer = 0, index = 0;
  qm::MapAdc_TarvixTools(unit, adc, layer, index);
  T.Record.input_calibration_scale[index] *= factor;
  T.Record.input_calibration_offset[index] += offset;
  InputsToBackEnd(unit);
}

void CorrectDacScaling_71(int32_t unit, int32_t dac, double factor, double offset) {
  int32_t layer = 0, index = 0;
  qm::MapDac_TarvixTools(unit, dac, layer, index);
  T.Record.output_calibration_scale[index] *= factor;
  T.Record.output_calibration_offset[index] += offset;
  OutputsToBackEnd(unit);
}

// Two equal readings leave nothing to divide by: that pass changes nothing and says so.
bool Divisor(double d, double& factor, double& offset) {
  if (d != 0) return true;
  // Neutral values: in CalibDA_TarvixTools, which multiplies the factors and adds the offsets of
  // two passes, a skipped pass then changes nothing.
  factor = 1;
  offset = 0;
  WriteAlertLine_TermIO("Tarvix calibration: equal readings, calibration left unchanged.");
  return false;
}

// One calibration pass for an output, measured through an input at 0 and at kReference. Readings
// of 0.1 and 6.1 give the factor 6.852 / 6 = 1.142. The input acts as the meter, so an error in
// its own calibration goes into the output's values.
void DoCalibDA_74(int32_t unit, int32_t dac, int32_t adc, double& factor, double& offset) {
  CheckDacScaling_69(unit, dac);
  SetDac_TarvixTools(unit, dac, 0);
  offset = Sample_73(unit, adc);
  SetDac_TarvixTools(unit, dac, kReference);
  const double high = Sample_73(unit, adc);
  if (!Divisor(high - offset, factor, offset)) return;
  factor = kReference / (high - offset);
  CorrectDacScaling_71(unit, dac, factor, offset);
}

}  // namespace

namespace qm {

// Turns a unit and channel into two numbers: layer, used for ITC calls, and index, the place in
// the record's arrays. Unit 1, channel 3 gives layer 11 and index 3. Channel 18 is a special case
// with index 8; others are limited to 0 to 7, so 12 is treated as 7.
void MapAdc_TarvixTools(int32_t unit, int32_t adc, int32_t& layer, int32_t& index) {
  unit = Unit(unit);
  if (adc == 18) {
    layer = unit == 0 ? 18 : 21;
    index = 8;
  } else {
    index = adc < 0 ? 0 : adc > 7 ? 7 : adc;
    layer = index + 8 * unit;
  }
}

// Same scheme with four regular outputs per unit: unit 1, channel 2 gives layer 6 and index 2.
// Channel 10 is the special case, with index 4 and layer 10 or 13.
void MapDac_TarvixTools(int32_t unit, int32_t dac, int32_t& layer, int32_t& index) {
  unit = Unit(unit);
  if (dac == 10) {
    layer = unit == 0 ? 10 : 13;
    index = 4;
  } else {
    index = dac < 0 ? 0 : dac > 3 ? 3 : dac;
    layer = index + 4 * unit;
  }
}

}  // namespace qm

void SetDac_TarvixTools(int32_t unit, int32_t dac, double volts) {
  int32_t layer = 0, index = 0;
  qm::MapDac_TarvixTools(unit, dac, layer, index);
  SetDacReal_ITC(layer, volts);
}

// First half of a calibration against known input voltages. The caller keeps this reading and
// passes it to ReadADHigh_TarvixTools after applying the higher voltage.
void ReadADLow_TarvixTools(int32_t unit, int32_t adc, double& volts) {
  volts = Sample_73(unit, adc);
}

void ReadADHigh_TarvixTools(int32_t unit, int32_t adc, double lowTarget, double highTarget,
                            double lowReading, double& highReading, double& factor,
                            double& offset) {
  CheckAdcScaling_70(unit, adc);
  highReading = Sample_73(unit, adc);
  if (!Divisor(highReading - lowReading, factor, offset)) return;
  // The factor is the wanted span over the measured one: targets 0 and 10 with readings 0.1 and
  // 8.1 give 10 / 8 = 1.25.
  factor = (highTarget - lowTarget) / (highReading - lowReading);
  offset = lowTarget * factor - lowReading;
  CorrectAdcScaling_72(Unit(unit), adc, factor, offset);
}

// Runs two passes, the second measuring with the values corrected by the first, which picks up
// what error is left. The results are the combined correction: factors of 1.02 and 1.001 are
// returned as 1.02102.
void CalibDA_TarvixTools(int32_t unit, int32_t dac, int32_t adc, double& factor,
                         double& offset) {
  double f1 = 1, o1 = 0, f2 = 1, o2 = 0;
  DoCalibDA_74(unit, dac, adc, f1, o1);
  DoCalibDA_74(unit, dac, adc, f2, o2);
  factor = f1 * f2;
  offset = o1 + o2;
}

// Calibrates an input with an output as the voltage source, so that output should be calibrated
// before. The stored pair is checked for plausibility before the first reading is taken.
void CalibAD_TarvixTools(int32_t unit, int32_t dac, int32_t adc, double& factor,
                         double& offset) {
  CheckAdcScaling_70(unit, adc);
  SetDac_TarvixTools(unit, dac, 0);
  const double zero = Sample_73(unit, adc);
  SetDac_TarvixTools(unit, dac, kReference);
  const double high = Sample_73(unit, adc);
  if (!Divisor(high, factor, offset)) return;
  factor = kReference / high;
  offset = -zero;
  CorrectAdcScaling_72(Unit(unit), adc, factor, offset);
}

// Here the call just sets its message and fails, whatever the arguments are, which is why the
// parameters have no names.
bool InitializeEEPROM_TarvixTools(int32_t, int32_t, int32_t, int32_t) {
  return Fail("Function requires \"Windows\".");
}

bool FPGA_Upload_Prepare_TarvixTools(int32_t, int32_t) {
  return Fail("Function requires \"Windows\".");
}

void FPGA_Upload_Start_TarvixTools() {}

bool FPGA_Upload_Running_TarvixTools() { return T.UploadState > 1; }

bool FPGA_Upload_Done_TarvixTools() { return T.UploadState > 2; }

bool FPGA_Upload_Shutdown_TarvixTools() {
  if (T.UploadState > 0) T.UploadState = 0;
  return false;
}

void FPGA_Upload_Abort_TarvixTools() { T.UploadState = 0; }
