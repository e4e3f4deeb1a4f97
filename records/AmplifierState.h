// records/AmplifierState.h
// The settings of one Zorv or Dunmar amplifier board as the panel works on them and as a data
// file's series and amplifier-state records keep them. Every physical value is in SI units
// (volts, amperes, farads, siemens, ohms, seconds, hertz). Pure data, so that the data trees
// can hold it without pulling in the amplifier's procedures (amplifier/ZorvTypes keeps the
// live copy).
#pragma once
#include <cstdint>

struct AmplifierState {
  char StateKind[8];        // format tag "Vantor_9", no terminating zero
  char CalibrationDate[16];
  double CurrentGain;       // V/A: output gain factor x the range gain of the calibration
  double ImonBandwidth;     // Hz, filter 1 and filter 2 together
  double F2Frequency;       // Hz
  double VmonBandwidth;     // Hz
  double VmonFrequency;     // Hz, filter 2 when it filters the voltage monitor
  double RsValue;           // ohm
  double RsFraction;
  double RsCorrection;
  double GLeak;             // S
  double CFast1;            // F
  double CFast2;            // F
  double CFastTau;          // s
  double CSlow;             // F
  double GSeries;           // S
  double CSlow2;            // F
  double RSeries2;          // ohm
  double StimDacScale;      // V/V
  double CCStimDacScale;
  double CCStimScale;       // A/V
  double VmonFactor;        // V/V
  double VmonOffset;        // V
  double VHold;             // V
  double LastVHold;         // V
  double VpOffset;          // V
  double VLiquidJunction;   // V
  double CCIHold;           // A
  double AutoCSlowAmplitude;  // V
  double CCTrackHold;       // V
  double AutoCSlowTimeout;  // s
  double SearchDelay;       // s
  double MembraneConductance;  // S
  double ReservedReal;
  double RsTau;             // s
  double StimFilterFrequency;  // Hz
  double F1Bandwidth;       // Hz
  double StimScale;         // V/V
  double DacToAdcDelay;     // s
  double InputFilterTau;    // s
  double OutputFilterTau;   // s
  char SerialNumber[8];
  int16_t ZorvBoards;
  int16_t AutoCSlowCycles;
  int16_t ImonAdc;
  int16_t VmonAdc;
  int16_t MuxAdc;
  int16_t TestDac;
  int16_t StimDac;
  int16_t StimDacOffset;    // DAC units
  int16_t MaxDigBitOut;
  uint8_t EEPROMKind;       // 0 none, 1 small, 2 large
  bool HasCFastHigh;
  bool CFastHigh;
  bool HasBathSense;
  bool BathSense;
  uint8_t Filter2Kind;
  uint8_t AmplKind;         // 2 Zorv, 3 Dunmar, 4 Dunmar_Plus, 5 Dunmar_USB
  bool IsZorvN;
  uint8_t ADBoard;
  char BoardVersion;        // 0: none
  uint8_t Board;
  uint8_t Mode;             // 0 test, 1 voltage clamp, 2 current clamp
  uint8_t Range;            // 0 low, 1 medium, 2 high gain
  uint8_t F2Response;
  bool RsOn;
  uint8_t CSlowRange;
  uint8_t CCRange;
  uint8_t CCGain;
  bool AutoStimOnTestDac;
  uint8_t ExtStimPath;      // 0 none, 1 test-DAC path 3, 2 stimulus scale
  uint8_t CCTrackTau;
  bool Clipping;
  bool CommonFlag;
  uint8_t VCCSlowRange;
  bool VrefX2;
  bool HasCCFast;
  bool HasCC01;
  bool HasCC1;
  bool HasTrueCC;
  bool HasInternalVmon;
  bool HasCC10;
  uint8_t Selector;
  uint8_t ReservedByte;
  uint8_t AutoCFastStatus;  // 0 not run, 1 done, 2 failed
  uint8_t AutoCSlowStatus;
  bool HasVmonX100;
  bool QTestDac;
  bool QMuxAdc;
  uint8_t Gain;             // 0..5: x1, 2, 4, 10, 20, 40
  uint8_t Filter1;
  bool StimFilter;
  bool RsSlow;
  bool CCCFast;
  bool CCSpeed;
  uint8_t F2Source;
  uint8_t TestRange;
  uint8_t TestDacPath;
  uint8_t Mux;
  bool MuxGain;
  bool VmonX100;
  bool SubtractCSlow2;
  bool IsQuadro;
  uint8_t BoardClass;
  bool HasF2Routing;
  bool HasExtStimRange;
  int16_t RefGainTrim;      // DAC units
  int16_t EEPROMPort;
  int16_t CommandPort;
  int16_t SelectorPort;
  bool RefGainTrimOn;
  bool RsCorrectionSeparate;
  bool FitCSlow2;
  bool BaseFieldsCopied;
  // The amplifier-state area of a data file's series or ".amp" record as it was read. The
  // program does not interpret it; it is written back unchanged so nothing stored is lost.
  uint8_t FileBytes[400];
};
