// records/ScanParams.h
// The scan record of a series (scanning electrochemical microscope) in its memory form. Pure
// data, so that the data tree's series record can hold it; its 96-byte file form is read and
// written by data/pulsed/SECMFiles.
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
