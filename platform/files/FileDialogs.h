#pragma once
// The file dialogs: choose a file to open, name a file to save, choose a folder. On a display
// they are Qt's own (non-native) file dialogs; in tests and batch runs the answer comes from
// the scripted responder. Paths are the operating system's (UTF-8); the result is the parent
// folder (ending in "/") and the name.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::platform {

// Asked for every entry the open dialog would list; TRUE shows it.
using FileEntryFilter = bool (*)(const std::string& fullPath, bool isFolder, void* context);

struct FileDialogOptions {
  std::string title;          // the window title (the caller's prompt); empty: the dialog's own
  std::string clientName;     // the program's name, shown beside the title
  std::string startFolder;    // an existing folder to start in; empty or missing: the dialog's choice
  std::string defaultName;    // save dialog: the name offered
  std::string message;        // save and folder dialogs: a line of information (free space)
  FileEntryFilter filter = nullptr;
  void* filterContext = nullptr;
  // Save dialog: asks on its own before an existing file is chosen. Callers that ask the
  // question themselves switch it off, so that a user is asked once.
  bool asksBeforeReplacing = true;
};

inline constexpr int16_t kFileDialogCancelled = -128;
inline constexpr int16_t kFileDialogPathTooLong = -2110;
inline constexpr int16_t kFileDialogNotAFolder = -120;

struct FileDialogResult {
  bool chosen = false;        // FALSE: cancelled or failed
  int16_t error = 0;          // 0, or why nothing could be taken (cancel gives 0 as well)
  std::string folder;         // the parent folder of the chosen file, or the chosen folder; ends in "/"
  std::string name;           // the chosen or typed file name; empty for the folder dialog
};

FileDialogResult ChooseFileToOpen(const FileDialogOptions& options);
FileDialogResult ChooseFileToSave(const FileDialogOptions& options);
FileDialogResult ChooseFolder(const FileDialogOptions& options);

// The question a save dialog asks on its own before an existing file is taken; a scripted run
// records it (answered "Yes") where a live dialog would ask it.
std::string ReplaceQuestion(const std::string& name);

// What the live (toolkit) dialog was set up with the last time one ran, read back from it:
// whether it asks before replacing, and the file the toolkit keeps its own settings in (it
// remembers folders and sizes there). For tests, with RejectLiveFileDialogs.
// The columns of its list of files as it closed: each column's title, the width it was
// given and the width its widest text (title or entry) needs.
struct FileListColumn {
  std::string title;
  int32_t width = 0;
  int32_t needed = 0;
};
struct LiveFileDialogSetup {
  bool ran = false;
  bool asksBeforeReplacing = false;
  std::string toolkitSettingsFile;
  std::vector<FileListColumn> columns;
};
LiveFileDialogSetup LastLiveFileDialog();
// Tests without anyone at the screen: the live dialog runs (also headless) and is cancelled
// as soon as it has listed its folder.
void RejectLiveFileDialogs(bool on);

// Splits a full path into folder (with its "/") and name. A path ending in "/" has no name.
void SplitFilePath(const std::string& path, std::string& folder, std::string& name);

}  // namespace qm::platform
