// acquisition/ITCBase.h
// The constants and state of the AD/DA interface that the rest of the program reads: units per
// volt of every channel, voltage limits, channel counts, clock tick, FIFO length, the digital
// output word and the last error text. Written only by the AD/DA layer (ITC) unless said so.
#pragma once
#include <cstddef>
#include <cstdint>

// 0 ITC-16, 1 ITC-18, 2 ITC-1600 or Mendrel rack, 3 Tarvix, 4 no board.
using BoardType = uint8_t;
constexpr BoardType ITC16_ITCBase = 0;
constexpr BoardType ITC18_ITCBase = 1;
constexpr BoardType ITC1600_ITCBase = 2;
constexpr BoardType Tarvix_ITCBase = 3;
constexpr BoardType NoBoard_ITCBase = 4;

// Channel codes: DAC 0..7 analog, 8 digital output word, 9 amplifier port, 10..13 further
// ports; ADC 0..15 analog, 16 digital input word, 17 amplifier port input, 18..21 further ports.
constexpr int32_t DacCodes_ITCBase = 14;
constexpr int32_t AdcCodes_ITCBase = 22;

extern double AdcUnitsPerVolt_ITCBase[AdcCodes_ITCBase];
extern double DacUnitsPerVolt_ITCBase[DacCodes_ITCBase];
extern double MaxInVolts_ITCBase;
extern double MinInVolts_ITCBase;
extern double MaxOutVolts_ITCBase; // the conversion to DAC units clamps at these two
extern double MinOutVolts_ITCBase;
extern int32_t NumberDacChannels_ITCBase;
extern int32_t NumberAdcChannels_ITCBase;
extern int32_t NumberDigOutChannels_ITCBase;
extern int32_t NumberDigInChannels_ITCBase;
extern double SecPerTick_ITCBase;        // clock tick of the active kind, s
extern int32_t FIFOLength_ITCBase;       // usable FIFO length, samples
extern double MinSamplingTime_ITCBase;   // s
extern double MaxSamplingTime_ITCBase;   // s
extern int16_t DigitalOutState_ITCBase;  // last word written to the digital output
extern char ErrorText_ITCBase[256];      // last error message of the layer
extern bool WriteToTermIO_ITCBase;       // error messages also become console alert lines
extern bool SpinCursor_ITCBase;          // blocking acquisitions keep the wait cursor turning

void Body_ITCBase();
void InitModule_ITCBase();
// Assigns the display name of the kind; an unknown kind appends "???" to what `name` holds.
void ToInterfaceName_ITCBase(BoardType kind, char* name, int high);
template <std::size_t N> void ToInterfaceName_ITCBase(BoardType kind, char (&name)[N]) {
  ToInterfaceName_ITCBase(kind, name, int(N) - 1);
}
