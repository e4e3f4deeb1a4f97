// records/Digitizer.h
// The digitizer channel table: for each DA and AD channel of the acquisition interface its
// name, unit, scale factor and offset as the user configured them, the value each DA channel
// presently outputs, the lookup tables that turn DA values and AD voltages into other
// quantities, the current-gain table and the I/O control window's memory of what it last drew.
// One program-wide record, read and written directly by the configuration store, the amplifier
// facade, the input monitor, the stimulus generation and the I/O control window; the instance
// is defined by windows/Digitizer.cpp.
//
// Scaling: a DA channel's present value v is in the channel's unit and goes out as v × Factor
// volts (the DAC word adds Offset); an AD reading of V volts is the value V × Factor + Offset.
#pragma once
#include <cstdint>

// A last shown value that holds this is redrawn by the next refresh: every real reading
// compares unequal to it. Its bit pattern is FFEFFFFFFFFFFFF6.
inline constexpr double kNotYetShown_Digitizer = -1.797693134862314e308;

// One entry of a lookup table: an input voltage and the value it stands for.
struct LookupEntry {
  double Voltage;
  double Value;
};

// A step table from voltages to values. An input x gives the value of the first entry i
// (0 .. Last) whose voltage is below x, else the value of entry Last + 1; so the entries list
// ranges from the highest threshold down.
struct LookupTable {
  double Factor;           // the table's FACTOR (1e9 for gain tables read from a file)
  LookupEntry Entries[60];
  int32_t Last;            // the number of valid entries minus 2; -1 for a table never loaded
  bool Loaded;             // the readers use the table only while this is TRUE
};

// One DA or AD channel.
struct DigitizerChannel {
  char Name[32];          // "Dac-" or "Adc-" and the number by default; AD names name traces
  char Unit[8];
  double Factor;
  double Offset;
  double PresentValue;    // DA: the value presently output, in the channel's unit
  double LastShownValue;  // DA: the present value last drawn; AD: the voltage last drawn
  double HoldingValue;    // DA: holding level of a channel driven through the probe selector
  uint8_t DisplayDigits;
};

struct IODigitizer {
  DigitizerChannel Dac[8];
  DigitizerChannel Adc[16];
  LookupTable DacTables[8];     // used when the DA channel's scaling mode is the table
  LookupTable AdcTables[16];    // by AD channel
  LookupTable CurrentGainTable; // telegraph voltage to current gain (A/V)
  int16_t LastDigIn;            // the digital-input word last drawn, -1 not yet drawn
  int16_t LastDigOut;           // the digital-output word last drawn, -1 not yet drawn
};

extern IODigitizer IO_Digitizer;
