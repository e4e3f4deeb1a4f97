// amplifier/ZorvScaleFiles.cpp
#include "ZorvScaleFiles.h"

#include <algorithm>
#include <cstring>

#include "Bytes.h"
#include "SingleBlockFile.h"
#include "ZorvAmpBase.h"
#include "ZorvError.h"

// Turns amplifier calibrations into the memory image of a file and back. Reading follows one path
// for both kinds: check the sizes, clear the destination, have the header checked, copy the body
// into a zero-padded buffer, point the record codec at it and walk the fields. Writing clears a
// shared work block, walks the same fields in the other direction and adds the header last. The
// codec keeps its image and direction between calls, so InitProcs_Bytes has to come before a walk.
// A failed read returns false with the reason in Error_ZorvError.
char ScaleSearch_ZorvScaleFiles[17] = "";
char CFastSearch_ZorvScaleFiles[17] = "";

static_assert(ScaleFileSize_ZorvScaleFiles ==
              HeaderSize_SingleBlockFile + ScaleBodySize_ZorvScaleFiles);
static_assert(CFastFileSize_ZorvScaleFiles ==
              HeaderSize_SingleBlockFile + CFastBodySize_ZorvScaleFiles);
static_assert(CFastBodySize_ZorvScaleFiles == 4 * CFastWords_ZorvScaleFiles);
// The table must have no padding: 2307 floats take 9228 bytes in memory as in the file, which lets
// FileToCFast_ZorvScaleFiles test the caller's size against the body size.
static_assert(sizeof(CFastTable) == 4 * CFastWords_ZorvScaleFiles);

namespace {

// RangeVars, 24 bytes.
void ProcessRange(int32_t at, RangeVars& r) {
  ProcessSet16_Bytes(at + 0, r.TRangeSwitches);
  ProcessSet16_Bytes(at + 2, r.ProbeResistorSwitches);
  ProcessWord16_Bytes(at + 4, r.ProbeOffsetDac);
  ProcessWord16_Bytes(at + 6, r.TFastDacs[0]);
  ProcessWord16_Bytes(at + 8, r.TFastDacs[1]);
  ProcessWord16_Bytes(at + 10, r.TSlowDacs[0]);
  ProcessWord16_Bytes(at + 12, r.TSlowDacs[1]);
  ProcessSet16_Bytes(at + 14, r.HFCompSwitches);
  ProcessWord16_Bytes(at + 16, r.HFCompDac);
  ProcessWord16_Bytes(at + 18, r.GainTrimDac);
  // Reals are doubles in memory but take four bytes in the image, so a value that is written and
  // read back has only single precision.
  ProcessSToLReal_Bytes(at + 20, r.Gain);
}

// F2VarType, 10 bytes; byte 1 is reserved and stays zero.
void ProcessF2(int32_t at, F2VarType& f) {
  ProcessBool_Bytes(at + 0, f.HighQ);
  ProcessSToLReal_Bytes(at + 2, f.Part1Factor);
  ProcessSToLReal_Bytes(at + 6, f.Part2Factor);
}

// AddLinType, 208 bytes.
void ProcessAdd(int32_t at, AddLinType& t) {
  ProcessCard16_Bytes(at + 0, t.Count);
  ProcessCard16_Bytes(at + 2, t.Index);
  // The image holds 32 codes whatever Count says, so the fields behind them keep fixed places: 4 +
  // 32 x 2 = 68, and the offsets end at 76 + 32 x 4 = 204.
  ProcessPoly16_Bytes(at + 4, t.Codes, 32);
  ProcessSToLReal_Bytes(at + 68, t.Upper);
  ProcessSToLReal_Bytes(at + 72, t.Lower);
  ProcessSToLReals_Bytes(at + 76, t.Offsets, 32);
  ProcessCard16_Bytes(at + 204, t.Dac);
  ProcessSet16_Bytes(at + 206, t.Code);
}

// MulLinType, 112 bytes.
void ProcessMul(int32_t at, MulLinType& t) {
  ProcessCard16_Bytes(at + 0, t.Count);
  ProcessCard16_Bytes(at + 2, t.Index);
  ProcessPoly16_Bytes(at + 4, t.Codes, 16);
  ProcessSToLReal_Bytes(at + 36, t.Upper);
  ProcessSToLReal_Bytes(at + 40, t.Lower);
  ProcessSToLReals_Bytes(at + 44, t.Factors, 16);
  ProcessCard16_Bytes(at + 108, t.Dac);
  ProcessSet16_Bytes(at + 110, t.Code);
}

// Translates a result of the header check into the program's error number; results without a case
// of their own end as 33.
uint8_t HeaderError(int32_t result) {
  switch (result) {
    case SizeError_SingleBlockFile: return 16;
    case NameError_SingleBlockFile: return 17;
    case ChecksumError_SingleBlockFile: return 30;
    case Expired_SingleBlockFile: return 31;
    default: return 33;
  }
}

// The body of a file as the reader sees it: the bytes the file holds, zero beyond them, so
// that the shorter bodies of older files read their missing fields as zero.
template <int32_t N>
struct Body {
  uint8_t Bytes[N] = {};
  Body(const uint8_t* from, int32_t count) {
    // The count is limited to N so that a longer body cannot overrun Bytes; the caller answers for
    // from really holding that many bytes.
    std::memcpy(Bytes, from, size_t(std::clamp(count, int32_t(0), N)));
  }
};

}  // namespace

void Body_ZorvScaleFiles() {}

// Each call names its absolute offset, so the same list serves reading and writing. The offsets
// are the stored format: moving one would misread existing files. Later elements of some arrays
// lie apart from the first ones, as with CCStimDacOffsets at 1324, 1326, 1356 and 1416, and such
// arrays cannot be moved in one call.
void ProcessScaleRecord_ZorvScaleFiles(ScaleRecord& s, bool reading, bool withDate) {
  ProcessRange(0, s.Ranges[0]);
  ProcessRange(24, s.Ranges[1]);
  ProcessRange(48, s.Ranges[2]);
  ProcessSToLReals_Bytes(72, s.InjectionCaps, 4);
  ProcessSToLReals_Bytes(88, s.CSlowRanges, 4);
  ProcessSToLReal_Bytes(104, s.CCStimScales[0]);
  ProcessSToLReal_Bytes(108, s.CCStimScales[1]);
  ProcessF2(112, s.Filter2Vars[0]);
  ProcessF2(122, s.Filter2Vars[1]);
  ProcessSToLReals_Bytes(132, s.CFastTaus, 16);
  ProcessSToLReal_Bytes(196, s.CFastFactor);
  ProcessSToLReal_Bytes(200, s.CSlowFactor);
  ProcessSToLReal_Bytes(204, s.GSeriesFactor);
  ProcessSToLReal_Bytes(208, s.RsFactor);
  ProcessSToLReal_Bytes(212, s.RsFractionFactor);
  ProcessSToLReal_Bytes(216, s.GLeakFactor);
  ProcessSToLReal_Bytes(220, s.StimScaleFactor);
  ProcessSToLReal_Bytes(224, s.StimScaleOffset);
  ProcessSToLReal_Bytes(228, s.VpOffsetFactor);
  ProcessSToLReal_Bytes(232, s.VpOffsetDacOffset);
  ProcessSToLReal_Bytes(236, s.StimDacScale);
  ProcessCard16_Bytes(240, s.F2OffsetDacs[0]);
  ProcessSToLReal_Bytes(242, s.SpareReal1);
  ProcessSToLReal_Bytes(246, s.SpareReal2);
  ProcessAdd(250, s.CSlowTable);
  ProcessMul(458, s.GSeriesTable);
  ProcessAdd(570, s.CFast1Table);
  ProcessAdd(778, s.CFast2Table);
  ProcessMul(986, s.RsTable);
  ProcessMul(1098, s.GLeakTable);
  ProcessMul(1210, s.SpareTable);
  // A body of 1322 bytes ends just before this field, so from here on its record reads as zero.
  ProcessInt16_Bytes(1322, s.VCStimDacOffset);
  ProcessInt16_Bytes(1324, s.CCStimDacOffsets[0]);
  ProcessInt16_Bytes(1326, s.CCStimDacOffsets[1]);
  ProcessInt16_Bytes(1328, s.MuxAdcOffset);
  ProcessChar_Bytes(1330, s.BoardVersion);
  ProcessByte_Bytes(1331, s.SpareByte);
  ProcessPoly8_Bytes(1332, s.SerialNumber, 6);
  ProcessSToLReals_Bytes(1338, s.SpareFactors, 3);
  ProcessWord16_Bytes(1350, s.CCOffsetDacs[0]);
  ProcessWord16_Bytes(1352, s.CCOffsetDacs[1]);
  ProcessWord16_Bytes(1354, s.CCOffsetDacs[2]);
  ProcessInt16_Bytes(1356, s.CCStimDacOffsets[2]);
  ProcessSToLReals_Bytes(1358, s.VpOffsets, 3);
  // A body of 1370 bytes ends here: it still has the serial number and VpOffsets, but no monitor
  // factor.
  ProcessSToLReal_Bytes(1370, s.VmonX100Factor);
  ProcessSToLReals_Bytes(1374, s.SpareReals, 4);
  ProcessByte_Bytes(1390, s.Filter2Kind);
  ProcessBool_Bytes(1391, s.SpareFlag);
  ProcessWord16_Bytes(1392, s.CCOffsetDacs[3]);
  ProcessSToLReal_Bytes(1394, s.VmonX100Offset);
  // The scale files pass withDate as false: on reading, the date has already come from the header
  // and must not be overwritten by these 16 bytes.
  if (withDate) ProcessPoly8_Bytes(1398, s.CalibrationDate, 16);
  ProcessCard16_Bytes(1414, s.F2OffsetDacs[1]);
  ProcessInt16_Bytes(1416, s.CCStimDacOffsets[3]);
  ProcessPoly8_Bytes(1418, s.Remark, 16);
  ProcessInt16_Bytes(1434, s.RefGainTrimDac);
  // The repairs below are for reading only; a write leaves the caller's record as it is.
  if (!reading) return;
  // Text fields read as stored may fill their whole width.
  s.SerialNumber[6] = 0;
  s.SerialNumber[7] = 0;
  s.Remark[15] = 0;
  s.CalibrationDate[15] = 0;
  // Exact comparison works here because 0 and 1.0 survive the four-byte form unchanged.
  if (s.VmonX100Factor == 0 || s.VmonX100Factor == 1.0) s.VmonX100Factor = 0.01;
  // Only a pair of zeros counts as missing; if one of the two is set, a zero in the other is kept.
  // 2048 is the middle of a 12-bit range.
  if (s.CCOffsetDacs[1] == 0 && s.CCOffsetDacs[2] == 0) {
    s.CCOffsetDacs[1] = 2048;
    s.CCOffsetDacs[2] = 2048;
  }
  // Tested apart from the pair above because this word lies at 1392: a 1370-byte body can hold the
  // other two and still lack this one.
  if (s.CCOffsetDacs[3] == 0) s.CCOffsetDacs[3] = 2048;
}

void ProcessCFastRecord_ZorvScaleFiles(int32_t offset, CFastTable& table) {
  // Each word is a single float moved as a 32-bit word, so a swapped read reverses it whole.
  ProcessPoly32_Bytes(offset, table.Words, CFastWords_ZorvScaleFiles);
}

bool FileToScale_ZorvScaleFiles(const void* buffer, int32_t length, ScaleRecord& scale,
                                uint32_t scaleSize, const char* connectedSerial,
                                char connectedBoardVersion, char* fileSerial, int fileSerialHigh,
                                char& fileBoardVersion) {
  // The outputs are cleared before the first check, so that a caller sees an empty serial number
  // and version 0 after an early failure. fileSerialHigh is the highest index of the caller's
  // array, not its size.
  if (fileSerial != nullptr && fileSerialHigh >= 0) fileSerial[0] = 0;
  fileBoardVersion = 0;
  if (scaleSize < sizeof(ScaleRecord)) {
    Error_ZorvError = 15;
    return false;
  }
  if (buffer == nullptr || length < HeaderSize_SingleBlockFile) {
    Error_ZorvError = 16;
    return false;
  }
  // From here on the old contents are gone even if the read fails later; a caller that wants to
  // keep them has to pass a scratch record.
  scale = ScaleRecord{};
  int32_t headerSize = 0, bodySize = 0;
  uint16_t kind = 0;
  bool swapped = false;
  const int32_t result = CheckHeader_SingleBlockFile(buffer, length, "Zorv-Scale",
                                                     scale.CalibrationDate, headerSize, bodySize,
                                                     kind, swapped);
  if (result != Valid_SingleBlockFile) {
    Error_ZorvError = HeaderError(result);
    return false;
  }
  // Just three body lengths are accepted: the present 2048 and the shorter 1370 and 1322, whose
  // missing end the Body buffer supplies as zeros.
  if (bodySize != ScaleBodySize_ZorvScaleFiles && bodySize != 1370 && bodySize != 1322) {
    Error_ZorvError = 16;
    return false;
  }
  // The header check has made sure that header and body lie within the file.
  Body<ScaleBodySize_ZorvScaleFiles> body(static_cast<const uint8_t*>(buffer) + headerSize,
                                          bodySize);
  InitProcs_Bytes(body.Bytes, swapped ? 1 : 0, ScaleBodySize_ZorvScaleFiles);
  // Version and serial number are picked out ahead of the full walk, so that a file of another
  // board is refused before its fields are taken over. The offsets must agree with those in
  // ProcessScaleRecord_ZorvScaleFiles.
  ProcessChar_Bytes(1330, fileBoardVersion);
  char serial[8] = {};
  // Six characters go into eight zeroed ones, so the text is terminated even when it fills its
  // field.
  ProcessPoly8_Bytes(1332, serial, 6);
  if (fileSerial != nullptr && fileSerialHigh >= 0) {
    // With fileSerialHigh = 3, three characters are copied and the terminator goes to index 3;
    // from 6 on, the whole number fits.
    std::memcpy(fileSerial, serial, size_t(std::min(fileSerialHigh, 6)));
    fileSerial[std::min(fileSerialHigh, 6)] = 0;
  }
  // Without a connected serial number there is nothing to compare, and a file of any board is
  // accepted. The board version decides only when the file has no serial number, as with a
  // 1322-byte body.
  if (connectedSerial != nullptr && connectedSerial[0] != 0) {
    if (serial[0] != 0) {
      if (std::strcmp(serial, connectedSerial) != 0) {
        Error_ZorvError = 9;
        return false;
      }
    } else if (fileBoardVersion != connectedBoardVersion) {
      Error_ZorvError = 10;
      return false;
    }
  }
  ProcessScaleRecord_ZorvScaleFiles(scale, true, false);
  InitProcs_Bytes(nullptr, 0, 0);
  // A factor of zero, as a 1322-byte body gives, becomes the neutral 1.0. This is done here and
  // not in the field walk, so other users of the walk get the stored value.
  for (double& f : scale.SpareFactors)
    if (f == 0) f = 1.0;
  return true;
}

// Also changes the caller's record: its serial number is replaced by that of the connected
// amplifier before the fields are written.
void ScaleToFile_ZorvScaleFiles(ScaleRecord& scale, uint8_t*& buffer, int32_t& length) {
  std::memset(scale.SerialNumber, 0, sizeof scale.SerialNumber);
  std::memcpy(scale.SerialNumber, SerialNumber_ZorvAmpBase,
              std::min(std::strlen(SerialNumber_ZorvAmpBase), size_t(7)));
  uint8_t* block = TempBuffer_SingleBlockFile;
  // Clearing first keeps remains of an earlier file out of the bytes the walk does not write: the
  // date field and the body from 1436 to 2047.
  std::memset(block, 0, ScaleFileSize_ZorvScaleFiles);
  InitProcs_Bytes(block + HeaderSize_SingleBlockFile, 2, ScaleBodySize_ZorvScaleFiles);
  ProcessScaleRecord_ZorvScaleFiles(scale, false, false);
  InitProcs_Bytes(nullptr, 0, 0);
  // The header comes last because its check covers a checksum, which needs the finished body.
  MakeHeader_SingleBlockFile("Zorv-Scale", block, ScaleBodySize_ZorvScaleFiles,
                             ScaleFileSize_ZorvScaleFiles, 0);
  // The caller gets a pointer into the shared work block and must not free it. Building another
  // file, of either kind, overwrites the contents.
  buffer = block;
  length = ScaleFileSize_ZorvScaleFiles;
}

bool FileToCFast_ZorvScaleFiles(const void* buffer, int32_t length, CFastTable& table,
                                uint32_t tableSize) {
  if (tableSize < uint32_t(CFastBodySize_ZorvScaleFiles)) {
    Error_ZorvError = 15;
    return false;
  }
  if (buffer == nullptr || length < HeaderSize_SingleBlockFile) {
    Error_ZorvError = 16;
    return false;
  }
  table = CFastTable{};
  char date[16] = "";
  int32_t headerSize = 0, bodySize = 0;
  uint16_t kind = 0;
  bool swapped = false;
  const int32_t result = CheckHeader_SingleBlockFile(buffer, length, "Zorv-CFast", date, headerSize,
                                                     bodySize, kind, swapped);
  if (result != Valid_SingleBlockFile) {
    Error_ZorvError = HeaderError(result);
    return false;
  }
  // Unlike a scale file, a C-fast file may have any body length up to the full one. A body of 3076
  // bytes fills the 769 words of the first block and leaves the other two blocks zero.
  if (bodySize > CFastBodySize_ZorvScaleFiles || bodySize < 0) {
    Error_ZorvError = 16;
    return false;
  }
  Body<CFastBodySize_ZorvScaleFiles> body(static_cast<const uint8_t*>(buffer) + headerSize,
                                          bodySize);
  InitProcs_Bytes(body.Bytes, swapped ? 1 : 0, CFastBodySize_ZorvScaleFiles);
  ProcessCFastRecord_ZorvScaleFiles(0, table);
  // Takes the codec off body, which ceases to exist when the function returns.
  InitProcs_Bytes(nullptr, 0, 0);
  return true;
}

// Works like ScaleToFile_ZorvScaleFiles and uses the same work block, but leaves the caller's
// table unstamped.
void CFastToFile_ZorvScaleFiles(CFastTable& table, uint8_t*& buffer, int32_t& length) {
  uint8_t* block = TempBuffer_SingleBlockFile;
  std::memset(block, 0, CFastFileSize_ZorvScaleFiles);
  InitProcs_Bytes(block + HeaderSize_SingleBlockFile, 2, CFastBodySize_ZorvScaleFiles);
  ProcessCFastRecord_ZorvScaleFiles(0, table);
  InitProcs_Bytes(nullptr, 0, 0);
  MakeHeader_SingleBlockFile("Zorv-CFast", block, CFastBodySize_ZorvScaleFiles,
                             CFastFileSize_ZorvScaleFiles, 0);
  buffer = block;
  length = CFastFileSize_ZorvScaleFiles;
}
