// methods/ChirpDialog.h
// The "Spectroscopy Configuration" window: edits the chirp spectroscopy settings
// (ChirpSettings_Chirp) and recomputes the chirp results of the marked targets of the open data
// file below the replay target. It exists only while the spectroscopy option is on; building it
// also builds the chirp parameters window of the vavar-generator editor.
#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_Chirp;

// Clears the dialog record.
void InitModule_ChirpDialog();
// Builds the window (shown when "SpectroscopyOn" and "ChirpShow" are on); FALSE after an alert
// when it cannot be made.
bool Initialize_ChirpDialog();
// Opens the window, or tells why it cannot be opened.
void Configure_ChirpDialog();
void Hide_ChirpDialog();
void Shutdown_ChirpDialog();

namespace qm::chirpdialog {
// Item numbers.
enum Item : int32_t {
  kWindowSwitch = 1, kCompute, kParent, kParentH, kMode, kModeH, kInputSource, kInputSourceH,
  kRefCorrection, kRefUseMeasured, kRefUseResistor, kRefResistor, kLogCompression,
  kLogCompFactor, kLogCompFactorH, kRefCorrectionH, kYRangeAdmitY, kYRangePhase, kYRangeRealY,
  kYRangeImagY, kYRangeRealZ, kYRangeImagZ, kYRangeImpZ, kYRangeAdmitYH, kYRangePhaseH,
  kYRangeRealYH, kYRangeImagYH, kYRangeRealZH, kYRangeImagZH, kYRangeImpZH, kYRangeBack,
  kCreateAdmitY, kCreatePhase, kCreateRealY, kCreateImagY, kCreateRealZ, kCreateImagZ,
  kCreateImpZ, kCreateAvg, kOfflineH
};
constexpr int32_t kItemCount = kOfflineH;
}  // namespace qm::chirpdialog
