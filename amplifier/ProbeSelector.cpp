/*
 * Answers the probe questions of a single-probe amplifier, for which there is nothing to choose.
 * Two functions do real work: the segment amplitude is passed on to the stimulus decoder with its
 * arguments unchanged, and the present holding is read from the digitizer's DAC table. The
 * remaining hooks do nothing, return a constant, hand an argument back or shift an index by one.
 * The code keeps no state of its own, so the hooks may be called in any order.
 */
#include "ProbeSelector.h"

#include "Digitizer.h"
#include "StimDecode.h"
#include "StimRecords.h"

// One probe on the external amplifier: the probe hooks give the answers of a single probe.
void InitModule_ProbeSelector() {}

void Shutdown_ProbeSelector() {}

double SegmentAmplitude_ProbeSelector(int32_t n, void* stimulation, void* channel, void* segment,
                                      double holding, bool chainHolding) {
  return SegmentTemplateVoltage_StimDecode(n, stimulation, channel, segment, holding,
                                           chainHolding);
}

double PresentHolding_ProbeSelector(void*, void* channel) {
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  // DAC entries 0 to 7 are accepted. A null channel or a DacChannel outside that range, such as
  // -1, gives a holding of 0 and the table is not touched.
  if (c == nullptr || c->DacChannel < 0 || c->DacChannel > 7) return 0;
  return IO_Digitizer.Dac[c->DacChannel].PresentValue;
}

bool SetDASourceHolding_ProbeSelector(void*, void*) { return false; }
bool ValidHolding_ProbeSelector(void*) { return true; }
void UpdateParams_ProbeSelector() {}
void UpdateActiveAmplifier_ProbeSelector() {}
void SetNextPosition_ProbeSelector() {}
void GetDialogPos_ProbeSelector() {}
void SetSelector_ProbeSelector(int32_t) {}
void SetPosition_ProbeSelector(int32_t) {}
void ForAllDo_ProbeSelector(int32_t) {}
void AddWindowSelection_ProbeSelector(int32_t) {}
bool Initialize_ProbeSelector() { return true; }

bool SetFirstActiveProbe_ProbeSelector(void*, int32_t& a, int32_t& b, int32_t& c, int32_t& d,
                                       int32_t& e, void*) {
  a = b = c = d = e = 0;
  return true;
}
uint8_t GetAmplIndex_ProbeSelector(void*, int32_t index) { return uint8_t(index + 1); }
// The reverse of GetAmplIndex_ProbeSelector: board 0 has amplifier index 1, and index 1 leads back
// to board 0. Indices therefore start at 1, as 0 would give board -1.
void GetAmplStateIndices_ProbeSelector(void*, int32_t index, int32_t& board, int32_t& position) {
  board = index - 1;
  position = 0;
}
int32_t GetMaxAmplifiers_ProbeSelector(void*, int32_t n) { return n; }
int32_t GetTraceID_ProbeSelector(void*, void*, int32_t trace) { return trace; }
int32_t GetTraceIDLeak_ProbeSelector(void*, void*, int32_t trace) { return trace; }
int32_t StateToAmplIndex_ProbeSelector(void*, bool) { return 1; }

bool ProcessSolutionIndex_ProbeSelector(const void*, char*, int) { return true; }
bool ProcessSolutionValue_ProbeSelector(const void*, char*, int) { return true; }
bool ProbeIsActive_ProbeSelector(int32_t, int32_t, int32_t) { return true; }
void FixupHolding_ProbeSelector(void*, void*, void*) {}
void SetTraceSolution_ProbeSelector(void*) {}
void SetTraceLabel_ProbeSelector(void*, void*, int32_t, int32_t) {}
void SetSweepLabel_ProbeSelector(void*, void*, bool, int32_t) {}
bool ExpandStim_ProbeSelector(void*, bool) { return true; }
void CollapseStimSeq_ProbeSelector(void*, bool, bool) {}
bool DisableChannels_ProbeSelector(void*, void*, bool) { return false; }
void EndOfSeries_ProbeSelector(void*, bool& first, bool& second) {
  first = false;
  second = true;
}
void Resume_ProbeSelector(void*, bool& flag) { flag = false; }
