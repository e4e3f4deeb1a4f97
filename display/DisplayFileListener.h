#pragma once
// Registers this part of the program as a listener of the data file controller (FileIO).

namespace qm {
void RegisterDisplayFileListener();
}  // namespace qm
