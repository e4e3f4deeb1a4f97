#pragma once
#include <cstddef>
#include <cstdint>

// Turns ":" and "\" separators into "/" (a leading "::" becomes "../"); returns the length.
int ReplaceSeparator_IOFiles(char* path, int high);
// The default folder as an absolute path ending with "/".
bool GetDirectory_IOFiles(char* path, int high);
// Sets the default folder (relative to the current one); FALSE, folder unchanged, when it
// does not exist. An empty text means the application's folder.
bool SetDirectory_IOFiles(const char* path, int high);
// TRUE when a file exists at the path (relative to the default folder), with its length.
bool Lookup_IOFiles(const char* path, int high, int32_t& length);
