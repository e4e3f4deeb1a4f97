#include "StimGen.h"

#include "Stim.h"

// Stand-ins while stimulus generation is written elsewhere: nothing is generated, so a sweep
// set-up stops at its stimulus.

// stub: until StimGen is built
int16_t* MainVavar_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
int16_t* LeakVavar_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
int16_t* AltLVavar_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
int16_t HoldDacUnits_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
int16_t LeakHoldDacUnits_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
double LastAmplitudes_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
double StimHolding_StimGen[Slots_StimGen] = {};
// stub: until StimGen is built
int32_t AfterStimPoints_StimGen = 8;
// stub: until StimGen is built
double ImmediateLimit_StimGen = 0;

// stub: until StimGen is built
bool Stimulus_StimGen(StimulationRecord*, int32_t, int32_t& totalPoints, int32_t& leakPoints,
                      int32_t, int32_t, bool) {
  totalPoints = leakPoints = 0;
  return false;
}
// stub: until StimGen is built
double PresentHolding_StimGen(StimulationRecord*, StimChannelRecord*, int32_t) { return 0; }
// stub: until StimGen is built
double ScaledDacValue_StimGen(double value, int32_t, bool) { return value; }
// stub: until StimGen is built
bool ValidSeq_StimGen(StimulationRecord*, int32_t) { return false; }
// stub: until StimGen is built
void Reset_StimGen() {}
// stub: until StimGen is built
void InvalidateSeq_StimGen() {}
// stub: until StimGen is built
float* GetHardLeakBuffer_StimGen() { return nullptr; }
// stub: until StimGen is built
int32_t GetChannelInfo_StimGen(StimulationRecord&, bool, double& shortest) {
  shortest = 0;
  return 1;
}
// stub: until StimGen is built
double NearestSampleInterval_StimGen(const StimulationRecord& s) { return s.SampleInterval; }
// stub: until StimGen is built
bool ImmediateMode_StimGen(double, bool) { return false; }
// stub: until StimGen is built
void InitModule_StimGen() {}
// stub: until StimGen is built
void Shutdown_StimGen() {}
