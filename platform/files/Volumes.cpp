// platform/files/Volumes.cpp
#include "Volumes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm::platform {
namespace {

struct VolumeSettings {
  bool loaded = false;
  std::string folder;
  bool mountTable = true;
};

// Reads the environment on the first use and again after ResetVolumeSettings, which only clears
// loaded. The setters come through here too, so the defaults are in place before a setter
// overwrites its one field.
VolumeSettings& Settings() {
  static VolumeSettings s;
  if (!s.loaded) {
    s.loaded = true;
    const char* env = std::getenv("QUELLMAR_VOLUMES");
    s.folder = env != nullptr ? env : "";
    s.mountTable = true;
  }
  return s;
}

// "\040" and the like stand for blanks and other bytes in mount points.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape counts only with three octal digits after the backslash; anything else is copied
    // as it stands.
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::all_of(s.begin() + long(i) + 1, s.begin() + long(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // For "\040" this gives 0 << 6 | 4 << 3 | 0 = 32, a blank.
      out.push_back(char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

void SetVolumeFolder(const std::string& folder) { Settings().folder = folder; }
const std::string& VolumeFolder() { return Settings().folder; }
void SetMountTableListed(bool listed) { Settings().mountTable = listed; }
void ResetVolumeSettings() { Settings().loaded = false; }

std::vector<std::string> ParseMountTable(const std::string& text) {
  std::vector<std::string> points;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, point;
    // The line is split before it is decoded: a blank inside a mount point is still "\040" here,
    // so it cannot end the field early. Lines with fewer than two fields are skipped.
    if (fields >> source >> point) points.push_back(Unescape(point));
  }
  return points;
}

std::vector<std::string> MountedVolumes() {
  std::vector<std::string> volumes{"/"};
  const VolumeSettings& s = Settings();
  if (s.mountTable) {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& p : ParseMountTable(text.str()))
      if (p != "/") volumes.push_back(p);
  }
  if (!s.folder.empty()) {
    std::vector<std::string> inFolder;
    std::error_code ec;
    // The error_code forms do not throw: a missing or unreadable folder ends the loop and adds
    // nothing.
    for (std::filesystem::directory_iterator it(s.folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code ec2;
      if (it->is_directory(ec2)) inFolder.push_back(it->path().string());
    }
    // The directory iterator gives no particular order.
    std::sort(inFolder.begin(), inFolder.end());
    volumes.insert(volumes.end(), inFolder.begin(), inFolder.end());
  }
  return volumes;
}

bool IsTarvixVolume(const std::string& mountPoint) {
  static const std::string kPrefix = "/Volumes/Orlu Tarvix";
  static const std::string kName = "Orlu Tarvix";
  if (mountPoint.compare(0, kPrefix.size(), kPrefix) == 0) return true;
  // Trailing slashes go first, so that "/media/Orlu Tarvix/" yields "Orlu Tarvix" and not an empty
  // last component.
  std::string p = mountPoint;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  return last.compare(0, kName.size(), kName) == 0;
}

}  // namespace qm::platform
