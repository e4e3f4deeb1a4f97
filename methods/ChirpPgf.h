#pragma once
// The chirp extension of the vavar-generator editor: the "Chirpwave Parameters" window edits
// the chirp parameters of the editor's current DA channel (mode, amplitude and its source,
// start and end frequency, minimum points per cycle, chirps to skip, pre-chirp), derives the
// spectroscopy frequencies from the sample interval, validates the channel against the chirp
// rules and, on Done, turns chirp AD channels without a spectroscopy source back into ordinary
// ones. Like every extension window of the editor it keeps a copy of what it edits: Cancel (and
// the editor's closing while the window is still open) puts the copy back.
#include <cstdint>

#include "ModDialog.h"

// TRUE while the extension window is open for a channel and Cancel still restores it; Done
// leaves it set for the editor's next activation to clear.
extern bool InPgfExtension_ChirpPgf;

// Opens the window for the editor's current channel (the editor's "ChirpWave" button).
void PgfExtension_ChirpPgf();
// Builds the window when it does not exist; FALSE when it cannot be made.
bool InitDialog_ChirpPgf();
// Cancel: gives the channel back the parameters it had when the window opened, hides it.
void DoCancel_ChirpPgf();
void InitModule_ChirpPgf();
void Shutdown_ChirpPgf();

namespace qm::chirppgf {
enum Item : int32_t {
  kDone = 1, kCancel, kCheck, kMode, kStartFreq, kStartFreqShow, kEndFreq, kEndFreqShow,
  kMinPoints, kAmpl, kAmplSource, kSkip, kPreChirp, kSegPoints, kStartFreqH, kEndFreqH,
  kMinPointsH, kAmplH, kSkipH, kSegPointsH
};
constexpr int32_t kItemCount = kSegPointsH;
DialogRecord& Dialog();
// The "Checking" switch and the point count of the channel's chirp segments.
bool Checking();
int32_t SegmentPoints();
}  // namespace qm::chirppgf
