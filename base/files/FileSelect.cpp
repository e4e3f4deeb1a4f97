// base/files/FileSelect.cpp
#include "FileSelect.h"

#include <string>

#include "FileDialogs.h"
#include "IOBase.h"
#include "Strings.h"

// The text in path is the proposal on entry and the choice on return: its folder part opens the
// dialog, its name part is offered. When nothing is chosen, path keeps its text.
bool Select_FileSelect(char* path, int high, const char* pattern, int mode, const char* prompt) {
  // stub: until FileSelect is built
  (void)pattern;
  qm::platform::FileDialogOptions options;
  options.title = qm::MacRomanToUtf8(prompt ? prompt : "");
  std::string proposal = qm::MacRomanToUtf8(std::string(path, size_t(Length_Strings(path, high))));
  std::string folder, name;
  qm::platform::SplitFilePath(proposal, folder, name);
  options.startFolder = folder;
  options.defaultName = name;
  // Flag 8 does not disturb the choice: mode 10 gives 10 & 3 = 2, the save dialog.
  qm::platform::FileDialogResult r = (mode & 3) == 2 ? qm::platform::ChooseFileToSave(options)
                                                     : qm::platform::ChooseFileToOpen(options);
  if (!r.chosen) return false;
  std::string chosen = qm::Utf8ToMacRoman(r.folder + r.name);
  // A longer path is refused, not cut, since a cut one would name another file.
  if (int(chosen.size()) > high) return false;
  Assign_Strings(path, high, chosen.c_str(), int(chosen.size()));
  return true;
}
