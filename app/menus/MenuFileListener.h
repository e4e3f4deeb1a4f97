#pragma once
// The main menus follow the data file controller: what the File and Replay menus offer changes
// when a file set is opened, updated or closed.

namespace qm {
void RegisterMenuFileListener();
}  // namespace qm
