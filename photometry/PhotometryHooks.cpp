/*
 * Fills the hook tables through which trace, channel, sweep and protocol editor code call
 * photometry and imaging, so those layers need no direct link to them. One installer covers the
 * general procedures and the other the parameters window; both just store pointers, and nothing
 * runs until a hook is called.
 */
#include "PhotometryHooks.h"

#include "ChannelExtensions.h"
#include "Photometry.h"
#include "ProtDialog.h"
#include "PhotometryPgf.h"
#include "SweepExtensions.h"
#include "TraceExtensions.h"

namespace qm {

// Must run before a lower layer relies on one of these hooks. A repeated call stores the same
// pointers again.
void InstallPhotometryHooks() {
  TraceExtensionHooks& t = TraceExtensions;
  t.isImagingTrace = IsImagingTrace_Photometry;
  t.isPhotoChannel = IsPhotoChannel_Photometry;
  t.photometryName = GetName_Photometry;
  t.imagingTargetSelected = ImagingTargetSelected_Photometry;
  ChannelExtensionHooks& c = ChannelExtensions;
  c.validPhotoChannel = ValidPhotoChannel_Photometry;
  c.validStimChannel = ValidStimChannel_Photometry;
  c.photoResting = GetResting_Photometry;
  c.photoUnit = GetUnit_Photometry;
  c.setPhotoChannel = SetPhotoChannel_Photometry;
  SweepExtensionHooks& s = SweepExtensions;
  s.wavelengthToVolts = WavelengthToVolts_Photometry;
  s.adjustStimulus = AdjustStimulus_Photometry;
  s.fillPhotoTrace = FillTraceFields_Photometry;
  s.computePhotoTraces = ComputePhotoTraces_Photometry;
  s.computePhotoPoints = ComputePhotoPoints_Photometry;
  s.imagingSweepStart = ImagingSweepStart_Photometry;
  s.imagingSweepAcquired = ImagingSweepAcquired_Photometry;
  s.imagingSeriesAcquired = ImagingSeriesAcquired_Photometry;
  s.imagingStopAcquisition = ImagingStopAcquisition_Photometry;
  s.imagingProcessData = ImagingProcessData_Photometry;
  s.imagingProcessChunk = ImagingProcessChunk_Photometry;
  PhotometryPaneHooks& p = PhotometryPane;
  p.hasResting = HasResting_Photometry;
  p.hasShutter = HasShutter_Photometry;
  p.hasSpeed = HasSpeed_Photometry;
  p.unit = GetUnit_Photometry;
}

void InstallPhotometryPgfHooks() {
  ChannelExtensionHooks& c = ChannelExtensions;
  c.openPhotometryWindow = Show_PhotometryPgf;
  c.cancelPhotometryWindow = DoCancel_PhotometryPgf;
  // The hooks are functions while the window's state is a plain flag, so two small lambdas read
  // and clear it.
  c.inPhotometryWindow = [] { return InPgfExtension_PhotometryPgf; };
  c.leftPhotometryWindow = [] { InPgfExtension_PhotometryPgf = false; };
}

}  // namespace qm
