#include "Zorvn.h"

#include "ITCBase.h"
#include "Pulsed.h"

// stub: until Zorvn is built; the external amplifier applies no stimulus scale.
bool AmplStimFactor_Zorvn(int32_t, double&, double&) { return false; }

// stub: until Zorvn is built
double GetCCMultiplier_Zorvn(int32_t) { return 1.0; }

// stub: until Zorvn is built
bool FillAmplState_Zorvn(void*, int32_t, int32_t) { return true; }

// stub: until Zorvn is built
int32_t AddAmplSeries_Zorvn(void*, bool) { return 0; }

// stub: until Zorvn is built; the trace's own scaling.
void FixupAdcFactor_Zorvn(TraceRecord* trace, int32_t adc, double& factor, double& offset,
                          bool slow) {
  factor = trace->DataFactor;
  offset = 0;
  if (slow && adc >= 0 && adc < AdcCodes_ITCBase && AdcUnitsPerVolt_ITCBase[adc] != 0)
    factor *= AdcUnitsPerVolt_ITCBase[adc];
}

// stub: until Zorvn is built
void UpdateAfterAq_Zorvn() {}
