// records/DigitizerRecord.h
// The channel table of the AD/DA interface as the I/O controls keep it: names, units, scaling,
// present and holding values of the DA and AD channels and their gain lookup tables. Pure
// data, so that the acquisition, the amplifier and the stimulus generation read the table
// without pulling in the I/O controls' procedures (windows/IOControls defines IO_Digitizer).
#pragma once
#include <cstdint>

// One DA or AD entry of the I/O controls' channel table.
struct IOChannelEntry {
  char Name[32];
  char Unit[8];
  double Factor;
  double Offset;
  double Value; // present value
  double LastShownValue;
  double NextValue; // the real that follows the last shown value
  int16_t Digits;   // display digits
  double Holding;   // holding value of a DA channel
};

// A gain lookup table of one channel: (key, value) pairs in descending key order.
struct GainTable {
  double Factor;
  int32_t Count; // index of the last key that is compared, the number of entries minus 2
  bool Loaded;
  double Pairs[60][2];
};

struct IODigitizer {
  IOChannelEntry Dac[8];
  IOChannelEntry Adc[16];
  GainTable DacTables[8];
  GainTable AdcTables[16];
};

extern IODigitizer IO_Digitizer;
