// base/files/FileSelect.h
// The platform's file dialog for one file: mode 1 open, 2 save; flag 8 makes the chosen
// folder the dialog's default folder.
#pragma once

bool Select_FileSelect(char* path, int high, const char* pattern, int mode, const char* prompt);
