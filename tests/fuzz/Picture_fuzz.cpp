// Feeds arbitrary bytes to the picture file reader (512 header bytes and a version-2 picture),
// then replays whatever was read: its opcodes and its rendering as SVG.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppRuntime.h"
#include "Picture.h"

namespace pf = qm::platform;

// Rendering text loads the system's font libraries, which keep caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/qm-picturefuzz-" + std::to_string(getpid()) + ".pct";
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pf::EnsureRuntime();
    return true;
  }();
  (void)once;
  if (size > (1u << 20)) return 0;
  // The first input byte chooses a file with or without its 512 header bytes, so the picture
  // itself is reached either way.
  std::vector<uint8_t> file;
  if (size > 0 && (data[0] & 1)) file.assign(512, 0);
  file.insert(file.end(), data, data + size);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  std::string error;
  std::unique_ptr<pf::Picture> picture = pf::ReadPictureFile(path, error);
  if (picture) {
    pf::Rect frame{};
    std::vector<pf::PictOp> ops;
    pf::ParsePicture(picture->bytes().data(), picture->bytes().size(), frame, ops, error);
    // Rendering allocates the frame: keep it to sizes a screen could show.
    const pf::Rect& r = picture->frame();
    if (int64_t(r.right) - r.left <= 4096 && int64_t(r.bottom) - r.top <= 4096)
      (void)pf::PictureToSvg(*picture);
  }
  return 0;
}
