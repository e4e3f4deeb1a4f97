/*
 * Do-nothing defaults keep both hooks callable before installation and after a reset.
 */
#include "ScanningLink.h"

namespace qm {
namespace {
bool NoFocusAxis() { return false; }
void NoScans(DialogRecord*, int32_t) {}
}  // namespace

ScanningHooks Scanning{NoFocusAxis, NoScans};

// Replaces both hooks together, discarding installed ones.
void ResetScanning() { Scanning = ScanningHooks{NoFocusAxis, NoScans}; }

}  // namespace qm
