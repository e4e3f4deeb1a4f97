#pragma once
// Starting another application, optionally with a document to open. The program is started
// with an argument vector (program path, then the document), never through a shell, so no
// character of either path has a special meaning.
#include <string>

namespace qm::platform {

// TRUE when the program at `programPath` was started. `documentPath` empty: no document.
// `inBackground` asks that it not be brought to the front; the window system decides, and
// this platform never raises it on its own either way.
bool LaunchApplication(const std::string& programPath, const std::string& documentPath, bool inBackground);

}  // namespace qm::platform
