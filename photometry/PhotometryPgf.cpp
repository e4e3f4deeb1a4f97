#include "PhotometryPgf.h"
#include "PhotometryHooks.h"

// stub: until PhotometryPgf is built
void InitModule_PhotometryPgf() { qm::InstallPhotometryPgfHooks(); }

// stub: until PhotometryPgf is built
void Shutdown_PhotometryPgf() {}

bool InPgfExtension_PhotometryPgf = false;

// stub: until PhotometryPgf is built
void Show_PhotometryPgf() {}

// stub: until PhotometryPgf is built
void DoCancel_PhotometryPgf() { InPgfExtension_PhotometryPgf = false; }

#include "Alert.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "TermIO.h"
#include "Tree.h"

int32_t StartSegments_PhotometryPgf() {
  return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar ? 1 : 0;
}

bool EnoughSegments_PhotometryPgf(void* channel) {
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (c == nullptr) return false;
  int32_t needed = c->SegmentsPerCycle;
  if (Settings_Setup.ImagingKind != 0 && needed < 2) needed = 2;
  return Entries_Tree(channel) >= needed;
}

bool GetCycleLength_PhotometryPgf(void* stimulation, void* channel, bool alert, double& length) {
  length = 0;
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  const auto* s = static_cast<const StimulationRecord*>(stimulation);
  if (c == nullptr || s == nullptr) return false;
  const int32_t first = StartSegments_PhotometryPgf() + 1;
  const int32_t last = StartSegments_PhotometryPgf() + c->SegmentsPerCycle;
  for (int32_t i = first; i <= last; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, i));
    if (g == nullptr) {
      if (alert) OK_Alert("Photometry stimulus: too few segments.");
      return false;
    }
    if (g->DeltaTIncrement != 0 && alert) {
      g->DeltaTIncrement = 0;
      WriteAlertLine_TermIO("Photometry stimulus: no segment duration increment allowed!");
    }
    if (g->ScanRate != 0 && alert) {
      g->ScanRate = 0;
      WriteAlertLine_TermIO("Photometry stimulus: scan rate not allowed!");
    }
    const double d = SegmentDuration_StimDecode(1, stimulation, channel, g);
    // The light source settles during the dead time: the first two wavelengths need a sample
    // after it.
    if (Settings_Setup.PhotoKind != 0 && i <= 2 &&
        d <= GetDeadTime_Photometry() + s->SampleInterval) {
      if (alert) OK_Alert("Photometry stimulus: segment must be longer than dead time!");
      return false;
    }
    length += d;
  }
  return true;
}

// stub: until PhotometryPgf is built; the sequence runs as it is.
bool AdjustStimulus_PhotometryPgf(void*, char* message, int high) {
  if (message != nullptr && high >= 0) message[0] = 0;
  return true;
}

double GetTimePosition_PhotometryPgf(void* daSource, int32_t segment) {
  if (daSource == nullptr || segment < 1 || segment > Entries_Tree(daSource)) return 0;
  double start = 0;
  for (int32_t k = 1; k < segment; ++k)
    start += static_cast<const StimSegmentRecord*>(Get_Tree(daSource, k))->Duration;
  return start + 0.5 * static_cast<const StimSegmentRecord*>(Get_Tree(daSource, segment))->Duration;
}

// stub: until PhotometryPgf is built; one frame per cycle.
int32_t GetFramesPerCycle_PhotometryPgf(void*, void*) { return 1; }
// stub: until PhotometryPgf is built; one cycle per sweep.
int32_t GetCyclesPerSweep_PhotometryPgf(void*) { return 1; }
// stub: until PhotometryPgf is built; no imaging wavelengths are set.
double GetImagingWavelength_PhotometryPgf(void*, int32_t) { return 0; }
// stub: until PhotometryPgf is built; there is no editor to make yet.
bool InitDialog_PhotometryPgf() { return true; }
