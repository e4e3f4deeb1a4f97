// acquisition/ITCBase.cpp
#include "ITCBase.h"

#include "Strings.h"

double AdcUnitsPerVolt_ITCBase[AdcCodes_ITCBase];
double DacUnitsPerVolt_ITCBase[DacCodes_ITCBase];
double MaxInVolts_ITCBase;
double MinInVolts_ITCBase;
double MaxOutVolts_ITCBase;
double MinOutVolts_ITCBase;
int32_t NumberDacChannels_ITCBase;
int32_t NumberAdcChannels_ITCBase;
int32_t NumberDigOutChannels_ITCBase;
int32_t NumberDigInChannels_ITCBase;
double SecPerTick_ITCBase;
int32_t FIFOLength_ITCBase;
double MinSamplingTime_ITCBase;
double MaxSamplingTime_ITCBase;
int16_t DigitalOutState_ITCBase;
char ErrorText_ITCBase[256];
bool WriteToTermIO_ITCBase;
bool SpinCursor_ITCBase;

void Body_ITCBase() {
  static bool done = false;
  if (done) return;
  done = true;
}

void InitModule_ITCBase() {
  for (double& u : AdcUnitsPerVolt_ITCBase) u = 3200.0;
  for (double& u : DacUnitsPerVolt_ITCBase) u = 3200.0;
  MaxInVolts_ITCBase = 32767.0 / 3200.0;
  MinInVolts_ITCBase = -32768.0 / 3200.0;
  MaxOutVolts_ITCBase = 32767.0 / 3200.0;
  MinOutVolts_ITCBase = -32768.0 / 3200.0;
  NumberDacChannels_ITCBase = 4;
  NumberAdcChannels_ITCBase = 8;
  NumberDigOutChannels_ITCBase = 1;
  NumberDigInChannels_ITCBase = 1;
  SecPerTick_ITCBase = 1e-6;
  FIFOLength_ITCBase = 16384;
  MinSamplingTime_ITCBase = 5e-6;
  MaxSamplingTime_ITCBase = 0.05;
  DigitalOutState_ITCBase = 0;
  ErrorText_ITCBase[0] = 0;
  WriteToTermIO_ITCBase = true;
  SpinCursor_ITCBase = false;
}

void ToInterfaceName_ITCBase(BoardType kind, char* name, int high) {
  switch (kind) {
  case ITC16_ITCBase: Assign_Strings(name, high, "ITC-16"); break;
  case ITC18_ITCBase: Assign_Strings(name, high, "ITC-18"); break;
  case ITC1600_ITCBase: Assign_Strings(name, high, "Mendrel"); break;
  case Tarvix_ITCBase: Assign_Strings(name, high, "Tarvix"); break;
  case NoBoard_ITCBase: Assign_Strings(name, high, "No AD-Board"); break;
  default: Concat_Strings(name, high, "???"); break;
  }
}
