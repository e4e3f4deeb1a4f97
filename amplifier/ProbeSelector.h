#pragma once
// The choice of the amplifier probe.
#include <cstdint>

// The voltage of a segment in sweep n for the active probe (the stimulus decoder's segment
// voltage with the same arguments).
double SegmentAmplitude_ProbeSelector(int32_t n, void* stimulation, void* channel, void* segment,
                                      double holding, bool chainHolding);
// The present holding of the channel's DA output: the DA entry's value in the channel table.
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

// The answers of a single probe.
void UpdateActiveAmplifier_ProbeSelector();
void SetNextPosition_ProbeSelector();
void GetDialogPos_ProbeSelector();
void SetSelector_ProbeSelector(int32_t value);
void SetPosition_ProbeSelector(int32_t value);
void ForAllDo_ProbeSelector(int32_t value);
void AddWindowSelection_ProbeSelector(int32_t value);
bool Initialize_ProbeSelector();
// All five outs 0 and TRUE: the first probe is the one active.
bool SetFirstActiveProbe_ProbeSelector(void* stimulation, int32_t& a, int32_t& b, int32_t& c,
                                       int32_t& d, int32_t& e, void* ref);
uint8_t GetAmplIndex_ProbeSelector(void* state, int32_t index);  // index + 1 as a byte
void GetAmplStateIndices_ProbeSelector(void* state, int32_t index, int32_t& board,
                                       int32_t& position);
int32_t GetMaxAmplifiers_ProbeSelector(void* state, int32_t n);
int32_t GetTraceID_ProbeSelector(void* stimulation, void* record, int32_t trace);
int32_t GetTraceIDLeak_ProbeSelector(void* stimulation, void* record, int32_t trace);
int32_t StateToAmplIndex_ProbeSelector(void* state, bool flag);
bool ProcessSolutionIndex_ProbeSelector(const void* marker, char* message, int high);
bool ProcessSolutionValue_ProbeSelector(const void* marker, char* message, int high);
bool ProbeIsActive_ProbeSelector(int32_t a, int32_t b, int32_t c);
void FixupHolding_ProbeSelector(void* trace, void* stimulation, void* channel);
void SetTraceSolution_ProbeSelector(void* trace);
void SetTraceLabel_ProbeSelector(void* a, void* b, int32_t c, int32_t d);
void SetSweepLabel_ProbeSelector(void* stimulation, void* sweep, bool flag, int32_t index);
bool ExpandStim_ProbeSelector(void* stimulation, bool flag);
void CollapseStimSeq_ProbeSelector(void* stimulation, bool a, bool b);
bool DisableChannels_ProbeSelector(void* stimulation, void* record, bool flag);
// No further probe: first FALSE, second TRUE.
void EndOfSeries_ProbeSelector(void* series, bool& first, bool& second);
void Resume_ProbeSelector(void* sweep, bool& flag);
