// data/pulsed/SECMFiles.cpp
#include "SECMFiles.h"

#include <cstring>
#include <initializer_list>

#include "Bytes.h"

namespace {

bool In(int32_t m, std::initializer_list<int32_t> set) {
  for (int32_t v : set)
    if (v == m) return true;
  return false;
}

// These four modes switch Walk_5 to their own fields at bytes 6, 20, 24, 40, 48, 52 and 56.
bool ConstDistance(int32_t m) { return In(m, {7, 8, 15, 16}); }

// One walk for both directions; the mode-dependent fields follow the mode just read (or the
// record's mode when writing).
void Walk_5(ScanParams& s) {
  ProcessPoly8_Bytes(0, s.Tag, 4);
  ProcessByte_Bytes(5, s.ScanMode);
  ProcessByte_Bytes(7, s.OperationMode);
  ProcessBool_Bytes(4, s.ScanAlternate);
  ProcessByte_Bytes(6, s.ScanAxis);
  ProcessCard16_Bytes(72, s.MatrixXIndex);
  ProcessCard16_Bytes(74, s.MatrixYIndex);
  ProcessSToLReal_Bytes(8, s.XOrigin);
  ProcessSToLReal_Bytes(12, s.YOrigin);
  ProcessSToLReal_Bytes(16, s.ZOrigin);
  ProcessSToLReal_Bytes(60, s.XStart);
  ProcessSToLReal_Bytes(64, s.YStart);
  ProcessSToLReal_Bytes(68, s.ZStart);
  ProcessSToLReal_Bytes(28, s.ScanSpeed);
  ProcessSToLReal_Bytes(32, s.CDAmplitude);
  ProcessSToLReal_Bytes(36, s.CDFrequency);
  const int32_t m = s.ScanMode;
  // Byte 6 was already walked as ScanAxis. Reading gives both fields the same byte; writing lets
  // RegulationInput replace ScanAxis in these modes, so this line has to stay after the other.
  if (ConstDistance(m)) ProcessByte_Bytes(6, s.RegulationInput);
  if (In(m, {2, 3, 4, 5, 6, 13, 14, 17}))
    ProcessSToLReal_Bytes(20, s.XSlope);
  else if (ConstDistance(m))
    ProcessSToLReal_Bytes(20, s.CDDistance);
  if (In(m, {3, 4, 5, 6, 13, 14, 17}))
    ProcessSToLReal_Bytes(24, s.YSlope);
  else if (ConstDistance(m))
    ProcessSToLReal_Bytes(24, s.CDSlopeDistance);
  // Bytes 32 and 36 were walked above as CDAmplitude and CDFrequency; when writing mode 6, these
  // two later values are the ones that stay in the file.
  if (m == 6) {
    ProcessSToLReal_Bytes(32, s.HPGLScaling);
    ProcessSToLReal_Bytes(36, s.MinIncrement);
  }
  // One position, four meanings: byte 40 is LineWait in mode 3 and TrackingSetPoint in mode 17,
  // while mode 2 does not walk it at all.
  if (m == 1)
    ProcessSToLReal_Bytes(40, s.StopLevel);
  else if (In(m, {3, 4, 13}))
    ProcessSToLReal_Bytes(40, s.LineWait);
  else if (ConstDistance(m))
    ProcessSToLReal_Bytes(40, s.BreakAfterDelta);
  else if (m == 17)
    ProcessSToLReal_Bytes(40, s.TrackingSetPoint);
  if (In(m, {3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) ProcessSToLReal_Bytes(44, s.YIncrement);
  if (ConstDistance(m))
    ProcessSToLReal_Bytes(48, s.PullUpDistance);
  else if (m == 17)
    ProcessSToLReal_Bytes(48, s.TrackingSlope);
  if (ConstDistance(m))
    ProcessSToLReal_Bytes(52, s.PiezoStepSize);
  else if (m == 17)
    ProcessSToLReal_Bytes(52, s.TrackingGain);
  if (ConstDistance(m)) ProcessSToLReal_Bytes(56, s.MeasureInterval);
  if (In(m, {2, 3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) ProcessSToLReal_Bytes(76, s.XIncrement);
  if (In(m, {7, 8})) ProcessBool_Bytes(80, s.CollisionPrevention);
}

}  // namespace

void FileToScan_SECMFiles(const uint8_t* fileBytes, ScanParams& scan, bool swap) {
  // The codec's buffer parameter is not const, hence the cast. Its second argument is 0 for plain
  // reading, 1 for reading with swapped bytes and 2 for writing.
  InitProcs_Bytes(const_cast<uint8_t*>(fileBytes), swap ? 1 : 0, FileSize_SECMFiles);
  // The walk leaves fields of other modes unassigned; clearing makes them 0 instead of leftovers
  // from an earlier record.
  std::memset(&scan, 0, sizeof scan);
  Walk_5(scan);
}

void ScanToFile_SECMFiles(ScanParams& scan, uint8_t* fileBytes) {
  InitProcs_Bytes(fileBytes, 2, FileSize_SECMFiles);
  // Positions without a field in the current mode reach the file as 0.
  std::memset(fileBytes, 0, FileSize_SECMFiles);
  Walk_5(scan);
}

// Modes 9 and 12 have no name either and give "unknown". The results are string literals, so
// callers must not free them.
const char* ModeName_SECMFiles(int32_t mode) {
  switch (mode) {
    case 0: return "no scan";
    case 1: return "TipDown";
    case 2: return "2D-Scan";
    case 3: return "Depth-Scan";
    case 4: return "3D-Scan";
    case 5: return "Matrix";
    case 6: return "Template";
    case 7: return "Const-Dist. 3D";
    case 8: return "C.D. Matrix";
    case 10: return "SF-Spectra";
    case 11: return "PullUp";
    case 13: return "Fast 3D-Scan";
    case 14: return "Fast Matrix";
    case 15: return "Fast C.D. 3D-Scan";
    case 16: return "Fast C.D. Matrix";
    case 17: return "Z-Tracking 3D";
    default: return "unknown";
  }
}
