// platform/serial/SerialCustomRate.h
// Line rates in baud through the kernel's extended terminal attributes, which also take
// rates that have no constant of their own (3600, 7200, 128000, 256000). Kept apart from the
// ordinary terminal calls, whose header cannot be included together with these.
#pragma once

namespace qm::platform {

// Sets input and output rate of the terminal to baud; false with the error when refused.
bool SetSerialBaud(int fd, int baud, int& error);
// The output rate the terminal is set to, in baud.
bool GetSerialBaud(int fd, int& baud, int& error);

}  // namespace qm::platform
