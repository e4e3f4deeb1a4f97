// amplifier/ZorvScale.h
// The calibration of one amplifier board or probe position: per current-gain range its
// switches and trims, the factors between physical values and the board's DAC words, and the
// tables that pick a switch code and a DAC word for a requested value. Scale_ZorvScale is the
// one in force.
#pragma once
#include <cstdint>

struct RangeVars {
  uint16_t TRangeSwitches;         // bits 0 and 1
  uint16_t ProbeResistorSwitches;  // bits 0 and 1
  uint16_t ProbeOffsetDac;         // 12-bit
  uint16_t TFastDacs[2];
  uint16_t TSlowDacs[2];
  uint16_t HFCompSwitches;
  uint16_t HFCompDac;              // 12-bit
  uint16_t GainTrimDac;            // 12-bit
  double Gain;                     // V/A of the feedback
};

struct F2VarType {
  bool HighQ;
  double Part1Factor;
  double Part2Factor;
};

// An additive table of up to 32 entries: entry i covers values from Offsets[i] on.
struct AddLinType {
  uint16_t Count;  // highest valid entry
  uint16_t Index;  // entry of the last conversion, where the next one starts its search
  uint16_t Codes[32];
  double Upper;    // largest DAC word
  double Lower;    // step-down threshold
  double Offsets[32];
  uint16_t Dac;    // results of the last conversion
  uint16_t Code;
};

// A multiplicative table of up to 16 entries: entry i has Factors[i] per DAC unit.
struct MulLinType {
  uint16_t Count;
  uint16_t Index;
  uint16_t Codes[16];
  double Upper;
  double Lower;
  double Factors[16];
  uint16_t Dac;
  uint16_t Code;
};

struct ScaleRecord {
  char Remark[16];
  char CalibrationDate[16];  // dd-Mmm-yyyy, empty when unknown
  RangeVars Ranges[3];       // indexed by the state's Range
  double InjectionCaps[4];   // F
  double CSlowRanges[4];     // F, full scale of each C-slow range
  double CCStimScales[2];
  F2VarType Filter2Vars[2];
  double CFastTaus[16];      // s, ascending
  double CFastFactor;
  double CSlowFactor;
  double GSeriesFactor;
  double RsFactor;
  double RsFractionFactor;
  double GLeakFactor;
  double StimScaleFactor;
  double StimScaleOffset;
  double VpOffsetFactor;     // DAC units per volt
  double VpOffsetDacOffset;  // DAC word of 0 V
  double StimDacScale;
  uint16_t F2OffsetDacs[2];
  double SpareReal1;
  double SpareReal2;
  AddLinType CSlowTable;
  MulLinType GSeriesTable;
  AddLinType CFast1Table;
  AddLinType CFast2Table;
  MulLinType RsTable;
  MulLinType GLeakTable;
  MulLinType SpareTable;
  int16_t VCStimDacOffset;
  int16_t CCStimDacOffsets[4];
  int16_t MuxAdcOffset;
  char BoardVersion;
  uint8_t SpareByte;
  char SerialNumber[8];
  double SpareFactors[3];
  uint16_t CCOffsetDacs[4];
  double VpOffsets[3];       // V
  double SpareReals[4];
  uint8_t Filter2Kind;
  bool SpareFlag;
  double VmonX100Factor;
  double VmonX100Offset;
  int16_t RefGainTrimDac;
};

extern ScaleRecord Scale_ZorvScale;

void Body_ZorvScale();
// The built-in calibration; SpareTable keeps what it held.
void LoadDefaults_ZorvScale();
// Turn value x factor into an entry, a DAC word and a switch code of the table (its Index,
// Dac and Code), and return in value what that word really gives. A table whose Count or
// Index points past its entries is read as if they stopped at the last one.
void AddLinearize_ZorvScale(double& value, double factor, AddLinType& table);
void MulLinearize_ZorvScale(double& value, double factor, MulLinType& table);
