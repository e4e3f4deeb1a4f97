#include "ProbeSelector.h"

#include "Stim.h"
#include "StimDecode.h"

// stub: until ProbeSelector is built
void InitModule_ProbeSelector() {}

// stub: until ProbeSelector is built
void Shutdown_ProbeSelector() {}

// stub: until ProbeSelector is built; one probe, the decoder's voltage.
double SegmentAmplitude_ProbeSelector(int32_t n, void* stimulation, void* channel, void* segment,
                                      double holding, bool chainHolding) {
  return SegmentTemplateVoltage_StimDecode(n, stimulation, channel, segment, holding,
                                           chainHolding);
}

// stub: until ProbeSelector is built; the digitizer table lies above the amplifier layer, so
// the stub answers the channel's own holding.
double PresentHolding_ProbeSelector(void*, void* channel) {
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  return c ? c->Holding : 0;
}

// stub: until ProbeSelector is built
bool SetDASourceHolding_ProbeSelector(void*, void*) { return false; }

// stub: until ProbeSelector is built
bool ValidHolding_ProbeSelector(void*) { return true; }

// stub: until ProbeSelector is built; no probe selector follows the pool's parameters yet.
void UpdateParams_ProbeSelector() {}
