// base/fileselect/FileSelect.h
// One call for every module that lets the user pick a file to open, name a file to save or
// choose a folder. The caller's path variable is the only memory of the last folder used.
#pragma once
#include <cstddef>
#include <cstdint>

// Flags of Select_FileSelect (a set of 16 bits).
constexpr uint16_t OpenFlag_FileSelect = 1;    // choose an existing file
constexpr uint16_t SaveFlag_FileSelect = 2;    // choose a folder and type a name (when bit 1 is clear)
constexpr uint16_t FolderFlag_FileSelect = 4;  // neither 1 nor 2: choose a folder
constexpr uint16_t SetDirFlag_FileSelect = 8;  // the chosen folder becomes the default directory
// With SaveFlag: the caller asks itself before it replaces an existing file, so the file dialog
// does not ask as well.
constexpr uint16_t OwnReplaceQuestionFlag_FileSelect = 16;

// What one dialog kind was given and what it gave back (all texts Mac Roman).
struct SelectCallbackData {
  char name[256];     // in: the name part of the caller's path; out: the chosen name
  char folder[256];   // ends in "/"; in: the caller's folder; out: the chosen folder's full path
  char pattern[256];
  char prompt[256];
  int16_t error;      // the first nonzero result met while taking the reply; 0 when none
  bool done;          // a selection has been taken
};

extern SelectCallbackData gOpenCallbackData_9;
extern SelectCallbackData gSaveCallbackData_10;
extern SelectCallbackData gChooCallbackData_11;
// TRUE when the current pattern shows every file ("*" or "*.*").
extern bool DisplayAllSearch_18;

// path: in, a folder up to its last "/" and a default name; out on success only, the chosen
// folder followed by the chosen name (empty for the folder dialog), cut to the capacity.
bool Select_FileSelect(char* path, int high, const char* pattern, int patternHigh, uint16_t flags,
                       const char* prompt, int promptHigh);
void Initialize_FileSelect();
void Shutdown_FileSelect();

template <std::size_t N, std::size_t P, std::size_t Q>
bool Select_FileSelect(char (&path)[N], const char (&pattern)[P], uint16_t flags,
                       const char (&prompt)[Q]) {
  return Select_FileSelect(path, int(N) - 1, pattern, int(P) - 1, flags, prompt, int(Q) - 1);
}

namespace qm {
// Test accessors: the name match of the file list and the free-space line of the dialogs.
bool MatchFileName(const char* name, int nameHigh, const char* pattern, int patternHigh);
void FreeSpaceText(double bytes, char* text, int high);
}  // namespace qm
