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

#include "StimRecords.h"
#include "Tree.h"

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
