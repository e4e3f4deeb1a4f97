// amplifier/ZorvScaleFiles.h
// The calibration of an amplifier board in its stored form: scale files ("Zorv-Scale", one
// ScaleRecord) and C-fast files ("Zorv-CFast", one CFastTable), each a single-block file of
// a 282-byte header and one body, and the one field walk of the serialised ScaleRecord that
// the EEPROM records use as well. Nothing here touches a file: callers hand over and take
// back the whole file as a block of memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ZorvScale.h"

// The lookup table of the automatic C-fast compensation: three blocks of 769 single floats.
// Word 0 of a block is the sample interval (s) of its measurement; words 1..256 amplitude 1,
// 257..512 amplitude 2 and 513..768 the time constant, each 16 rows (C-fast tau step) of 16.
constexpr int32_t CFastWords_ZorvScaleFiles = 2307;
struct CFastTable {
  float Words[CFastWords_ZorvScaleFiles];
};

constexpr int32_t ScaleBodySize_ZorvScaleFiles = 2048;
constexpr int32_t ScaleFileSize_ZorvScaleFiles = 2330;
constexpr int32_t CFastBodySize_ZorvScaleFiles = 9228;
constexpr int32_t CFastFileSize_ZorvScaleFiles = 9510;
// Bytes of the serialised ScaleRecord with its date and what follows it.
constexpr int32_t ScaleRecordBytes_ZorvScaleFiles = 1436;

// Name patterns the file dialogs offer; the amplifier start-up sets them.
extern char ScaleSearch_ZorvScaleFiles[17];
extern char CFastSearch_ZorvScaleFiles[17];

void Body_ZorvScaleFiles();

// Moves every field of the record through the record codec, whose image and direction the
// caller has set with InitProcs_Bytes; withDate adds CalibrationDate. After a read the
// known gaps of older records are repaired (monitor factor, CC offset DACs).
void ProcessScaleRecord_ZorvScaleFiles(ScaleRecord& scale, bool reading, bool withDate);
void ProcessCFastRecord_ZorvScaleFiles(int32_t offset, CFastTable& table);

// Reads a scale file of length bytes. FALSE with Error_ZorvError set: 9 serial number
// conflict, 10 board version conflict, 15 record too small, 16 wrong length, 17 wrong name,
// 30 checksum, 31 expired, 33 other header faults.
bool FileToScale_ZorvScaleFiles(const void* buffer, int32_t length, ScaleRecord& scale,
                                uint32_t scaleSize, const char* connectedSerial,
                                char connectedBoardVersion, char* fileSerial, int fileSerialHigh,
                                char& fileBoardVersion);
// Builds a scale file in the single-block work block, stamped with the connected
// amplifier's serial number and today's date.
void ScaleToFile_ZorvScaleFiles(ScaleRecord& scale, uint8_t*& buffer, int32_t& length);
bool FileToCFast_ZorvScaleFiles(const void* buffer, int32_t length, CFastTable& table,
                                uint32_t tableSize);
void CFastToFile_ZorvScaleFiles(CFastTable& table, uint8_t*& buffer, int32_t& length);
