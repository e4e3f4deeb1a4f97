// protocols/ScanningLink.h
// The scanning microscope extension (app/SECMProcs) as the protocol editor reaches it: whether
// the extension has a focus axis (the scanning pane's focus row) and the scan names it adds to
// a list. The extension installs its answers when it initialises (InitAllModules_SECMProcs);
// until then there is no focus axis and no scan is named.
#pragma once
#include <cstdint>

struct DialogRecord;

namespace qm {

struct ScanningHooks {
  bool (*hasFocusAxis)();
  // Appends the extension's scan names to the list item of the dialog.
  void (*addScanList)(DialogRecord* dialog, int32_t item);
};
extern ScanningHooks Scanning;
void ResetScanning();

}  // namespace qm
