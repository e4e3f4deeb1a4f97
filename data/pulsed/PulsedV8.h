// data/pulsed/PulsedV8.h
// The records of the data tree of the earlier program generation (file version 8), read only
// to be converted into the current data tree and built only for the old-format export.
#pragma once
#include <cstdint>

constexpr int32_t Levels_PulsedV8 = 4;

// A series of the old data tree. Fields in file order with natural alignment.
// stub: until PulsedV8 is built: only the fields up to the recording mode are here; the
// rest of the record (comment, amplifier state, solutions, units, lock-in values) follows them.
struct V8SeriesRecord {
  double SeriesTime;         // 0
  double Bandwidth;          // 8
  // The holding of the series' stimulus channel, in the sign convention of the recording mode.
  double Holding;            // 16
  double CellPotential;      // 24
  double PipetteResistance;  // 32
  double SealResistance;     // 40
  double BackgroundNoise;    // 48, A
  double Temperature;        // 56
  double PipettePressure;    // 64
  double UserValue1;         // 72
  char UserName1[14];        // 80
  char UserUnit1[2];         // 94
  double UserValue2;         // 96
  char UserName2[14];        // 104
  char UserUnit2[2];         // 118
  uint8_t RecordingMode;     // 120
  uint8_t Byte121;           // 121
};

void Body_PulsedV8();
