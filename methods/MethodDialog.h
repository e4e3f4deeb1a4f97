#pragma once
// The "Acquisition Method" window: for the series selected in the data tree it shows the
// protocol method event (square-wave voltammetry, open circuit potential, cyclic voltammetry,
// impedance) that acquired it, read back from the data file's method list, with its parameters
// in the method panes (read-only), the series' name and target numbers, the sequence's name and
// the event's line wrapped into the window. The event can be copied into the current protocol,
// into the analysis (its analysis method rebuilt and selected) or, with Edit > Copy, as
// protocol lines onto the clipboard.
#include <cstdint>

#include "ModDialog.h"
#include "ProtASCII.h"
#include "ProtTree.h"

extern DialogRecord Dialog_MethodDialog;

// Items of the window.
namespace method_dialog {
constexpr int32_t kCopyToProtocol = 1, kCopyToAnalysis = 2, kTargetID = 3, kSeriesName = 4,
                  kSeriesNameH = 5, kMethodName = 6, kMethodNameH = 7, kMethodText = 8,
                  kMethodTextH = 9, kSwvPane = 10, kOcpPane = 50, kCvPane = 53, kEisPane = 84,
                  kThalesPane = 103, kLastPaneItem = 118, kNoMethod = 119, kWindowSwitch = 120,
                  kBackPane = 121, kItems = 121;
}  // namespace method_dialog

// The event shown (kind 0 when none), its line as stored in the method list, and the line with
// the breaks the window shows (a break after the last comma within the first 81, then every
// 80 characters; the whole line is kept, breaks included). The line is a whole protocol line.
extern ProtocolEventRecord TheEvent_MethodDialog;
extern char MethodText_MethodDialog[kProtocolLineChars + 2];
extern char WrappedMethodText_MethodDialog[2 * kProtocolLineChars + 2];
// The values of the panes' derived fields for the shown event.
struct MethodDerivedValues {
  double SqTotLength;   // s
  double SqWaveFreq;    // Hz
  double SqPotIncr;     // V
  char CvTotLength[32];
  uint8_t EisFreqPerDec;  // the entry of the frequencies-per-decade list
  char EisTotLength[81];
};
extern MethodDerivedValues Derived_MethodDialog;

// Wraps a method line for the window: a carriage return after the last comma found within
// columns 80 back to 1 when a character lands in column 80 (the blanks after that comma are
// dropped), else after that character; the first line thus holds at most 81 characters,
// every later one at most 80.
void WrapText_MethodDialog(const char* line, char* wrapped, int high);

// Module initialisation, in the fixed start-up order.
void InitModule_MethodDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_MethodDialog();

// The Replay menu's "Show Protocol Method": shows the selected series' method with alerts for
// what is missing, and brings the window to the front.
void Show_MethodDialog();
// Builds the window (hidden); TRUE when it exists.
bool Initialize_MethodDialog();
// The window switch's "Protocol Methods": shows without alerts and brings the window forward.
void ToFront_MethodDialog();
// Follows the data tree's selection while the window can be drawn (no alerts, not brought
// forward).
void Update_MethodDialog();
