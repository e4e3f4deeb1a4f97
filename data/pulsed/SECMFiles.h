// data/pulsed/SECMFiles.h
// The scan record of a series (scanning electrochemical microscope): its 96-byte file form,
// in which several positions are shared by fields of different scan modes, and its memory form.
#pragma once
#include <cstdint>

struct ScanParams {
  char Tag[4];  // "SCM" marks a scan series
  uint8_t ScanMode;
  uint8_t ScanAxis;
  bool ScanAlternate;
  uint8_t OperationMode;
  double XOrigin, YOrigin, ZOrigin;
  double XStart, YStart, ZStart;
  double XSlope, YSlope;
  double ScanSpeed;
  double StopLevel;
  double LineWait;
  double HPGLScaling;
  double MinIncrement;
  double CDAmplitude;
  double CDFrequency;
  double BreakAfterDelta;
  double YIncrement;
  double XIncrement;
  double PullUpDistance;
  double PiezoStepSize;
  double MeasureInterval;
  double CDDistance;
  double CDSlopeDistance;
  uint16_t MatrixXIndex;
  uint16_t MatrixYIndex;
  uint8_t RegulationInput;
  bool CollisionPrevention;
  double TrackingSetPoint;
  double TrackingSlope;
  double TrackingGain;
};

constexpr int32_t FileSize_SECMFiles = 96;

// Both set the record codec to the given 96 bytes; a caller in the middle of a field walk sets
// it back afterwards.
void FileToScan_SECMFiles(const uint8_t* fileBytes, ScanParams& scan, bool swap);
void ScanToFile_SECMFiles(ScanParams& scan, uint8_t* fileBytes);
// The name of a scan mode ("unknown" for values without one).
const char* ModeName_SECMFiles(int32_t mode);
