#include "Photometry.h"

// stub: until Photometry is built
DialogRecord Dialog_Photometry = {};

#include <string>
#include "Alert.h"
#include "ExpBase.h"
#include "LongMath.h"
#include "OnlineFit.h"
#include "PhotometryHooks.h"
#include "Stim.h"
#include "Strings.h"
#include "Tree.h"

void GetName_Photometry(int32_t n, char* text, int high) {
  // stub: until Photometry is built
  std::string s = "Photo-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

#include "SetupFile.h"

// stub: until Photometry is built; the section's lines are kept as they were read.
bool ProcessSettings_Photometry(bool) {
  return qm::KeepSectionLines("Photometry", {}, "Photo_");
}

#include "Pulsed.h"

bool IsPhotoChannel_Photometry(void*) {
  // stub: until Photometry is built
  return false;
}

bool IsImagingTrace_Photometry(const TraceRecord& trace) {
  // stub: until Photometry is built
  return trace.SourceKind == 4 && trace.SourceNumber >= 31 && trace.SourceNumber <= 60;
}

// stub: until Photometry is built; no imaging application is linked yet.
void ImagingTargetSelected_Photometry(const TraceRecord*, double) {}

// stub: until Photometry is built; no imaging application gives wavelengths yet.
double ImagingTraceWavelength_Photometry(const TraceRecord&, int32_t, void*) {
  return NaN_LongMath;
}

// stub: until Photometry is built (only the exporters' questions are installed)
void InitModule_Photometry() {
  qm::ExportHooks.isImagingTrace = IsImagingTrace_Photometry;
  qm::ExportHooks.imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::OnlineFitHooks().isImagingTrace = IsImagingTrace_Photometry;
  qm::OnlineFitHooks().imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::InstallPhotometryHooks();
}

// stub: until Photometry is built
void Shutdown_Photometry() {}

// stub: until Photometry is built; without a configured device the value stays as it is.
double WavelengthToVolts_Photometry(double wavelength) { return wavelength; }

// stub: until Photometry is built; no device, no resting wavelength.
double GetResting_Photometry() { return 0; }

// stub: until Photometry is built; every channel is accepted.
bool ValidPhotoChannel_Photometry(void*, void*, bool, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  return true;
}

// stub: until Photometry is built; the channel becomes a computed trace of that kind, stored
// as 4-byte reals, unless another channel of the sequence already records the kind.
bool SetPhotoChannel_Photometry(void* stimulation, void* channel, int32_t kind, bool report) {
  auto* c = static_cast<StimChannelRecord*>(channel);
  if (c == nullptr || kind < 1) return false;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    const auto* other = static_cast<const StimChannelRecord*>(Get_Tree(stimulation, i));
    if (other != c && other->AdcMode == 4 && other->PhotometryKind == kind) {
      if (report) OK_Alert("This photometry trace is already used!");
      return false;
    }
  }
  c->AdcMode = 4;
  c->AdcChannel = 0;
  c->PhotometryKind = kind;
  c->CompressionMode = 1;
  c->LeakStoreMode = 0;
  return true;
}

// stub: until Photometry is built; without a device the sequence needs no adjustment.
bool AdjustStimulus_Photometry(void*, char*, int) { return true; }

// stub: until Photometry is built; no device, so the trace keeps its channel's fields.
void FillTraceFields_Photometry(void*, void*, TraceRecord*, void*, void*) {}
// stub: until Photometry is built; without a device the trace stays as recorded.
void ComputePhotoTraces_Photometry(void*, void*, void*, void*, TraceRecord*, int32_t&, bool) {}
// stub: until Photometry is built; no camera, no frames to count.
void ImagingSweepStart_Photometry() {}
// stub: until Photometry is built; no camera, nothing to wait for.
bool ImagingSweepAcquired_Photometry(bool) { return true; }
// stub: until Photometry is built; no camera, nothing to wait for.
bool ImagingSeriesAcquired_Photometry() { return true; }
// stub: until Photometry is built; no camera runs.
void ImagingStopAcquisition_Photometry() {}
// stub: until Photometry is built; no frames to copy.
bool ImagingProcessData_Photometry(bool) { return true; }
// stub: until Photometry is built; the imaging link is never on.
void ImagingTerminated_Photometry() {}
