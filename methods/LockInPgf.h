#pragma once
// The lock-in extensions of the vavar-generator editor: the "Sinewave Parameters" and
// "Squarewave Parameters" window edits the sine or square-wave parameters of the editor's
// current DA channel (mode, frequency, amplitudes and their sources, duration factor, base
// increment, the lock-in's cycles to skip and average, its second input and reversal
// potential), derives the actual frequency, the points per cycle and the total cycles from the
// sample interval, can adapt the sample interval so that a lock-in cycle holds a whole number
// of samples, and keeps the cycle counts within what the channel's segments allow.
//
// The editor's extension windows share one protocol: opening keeps a copy of the fields the
// window edits and sets the window's flag; Done hides the window and leaves the flag set for
// the editor's next activation to clear; Cancel (and the editor's closing while the flag is
// still set) puts the copy back, clears the flag and hides the window.
#include <cstdint>

#include "ModDialog.h"

// TRUE while the window is open for a channel and Cancel still restores it.
extern bool InPgfExtension_LockInPgf;

// Open the window for the sine or the square wave of the editor's current channel.
void SineExtension_LockInPgf();
void SquareExtension_LockInPgf();
// Cancel: gives the channel back the parameters it had when the window opened, hides it.
void DoCancel_LockInPgf();

void InitModule_LockInPgf();
// Builds the window when it does not exist; FALSE when it cannot be made.
bool InitDialog_LockInPgf();
void Shutdown_LockInPgf();

namespace qm::lockinpgf {
enum Item : int32_t {
  kDone = 1, kCancel, kCheck, kMode, kReqFreq, kCycle, kTotCycles, kPoints, kAmpl, kPosSource,
  kNegAmpl, kNegSource, kBaseIncr, kDurFactor, kSkip, kAverage, kVChannel, kRev, kSkipH,
  kAverageH, kRevH, kReqFreqH, kCycleH, kTotCyclesH, kPointsH, kAmplH, kNegAmplH, kBaseIncrH,
  kDurFactorH
};
constexpr int32_t kItemCount = kDurFactorH;
DialogRecord& Dialog();
// The window's own values: "Checking", the mode entry, the requested and actual frequency,
// the points per cycle and the total cycles.
bool Checking();
uint8_t Mode();
double RequestedFrequency();
double ActualFrequency();
int32_t Points();
int32_t TotalCycles();
}  // namespace qm::lockinpgf
