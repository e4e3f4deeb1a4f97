#pragma once
// The choice of the amplifier probe.
#include <cstdint>

// The voltage of a segment in sweep n for the active probe (the stimulus decoder's segment
// voltage with the same arguments).
double SegmentAmplitude_ProbeSelector(int32_t n, void* stimulation, void* channel, void* segment,
                                      double holding, bool chainHolding);
// The present holding of the channel's DA output for the active probe.
double PresentHolding_ProbeSelector(void* stimulation, void* channel);
// Whether the DA source's holding is set from the sequence.
bool SetDASourceHolding_ProbeSelector(void* stimulation, void* channel);
// Whether the holding levels of the stimulation suit the probes.
bool ValidHolding_ProbeSelector(void* stimulation);

// Module initialisation, in the fixed start-up order.
void InitModule_ProbeSelector();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ProbeSelector();

// The pool's parameters may have changed (a pool was loaded or its parameter names edited).
void UpdateParams_ProbeSelector();
