#include "TermWindow.h"

// stub: until TermWindow is built; the notebook's place as a created window would hold it.
WindowParameters StubPlace_TermWindow = {};
// stub: until TermWindow is built
qm::platform::Window* Window_TermWindow = nullptr;

// stub: until TermWindow is built
void GetWindowParameters_TermWindow(WindowParameters& params) {
  params = StubPlace_TermWindow;
}

void FilterGlueProc_TermWindow(KeyCode&, uint8_t&, ModifierSet&) {
  // stub: until TermWindow is built (no global event filter yet: the event passes unchanged)
}
