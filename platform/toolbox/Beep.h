#pragma once
// The system beep: a real one on a display; without a display it is written to the error
// output and counted.
#include <cstdint>

namespace qm::platform {

void Beep();
int32_t BeepCount();  // beeps since start (tests)

}  // namespace qm::platform
