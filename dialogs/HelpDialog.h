#pragma once
// Tool-tip help: in help mode a small window next to the mouse shows the title and text of the
// dialog item under it, read once from the help file. Each usable line of the file names an
// item in the reference syntax of macros, then its title and text, separated by ";".
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"
#include "ModDialog.h"

// Loads the help file (a path of up to 128 characters): TRUE when at least one tip was read.
bool LoadFile_HelpDialog(const char* path, int high);
template <std::size_t N> bool LoadFile_HelpDialog(const char (&path)[N]) {
  return LoadFile_HelpDialog(path, int(N) - 1);
}
// One pass of the main loop in help mode: shows, moves or hides the tip (key 0: no event).
void HandleHelp_HelpDialog(KeyCode key, uint8_t character, ModifierSet modifiers);
// Switches help mode; leaving it hides the tip and forgets the last position.
void Toggle_HelpDialog();
bool DoShow_HelpDialog();
bool FileLoaded_HelpDialog();

void InitModule_HelpDialog();
void Shutdown_HelpDialog();

namespace qm::help {

// The tip window (open once it was created).
DialogRecord* TipWindow();
// The number of tips read; a tip's size in pixels (tip 0: the size of name displays).
int32_t TipCount();
void TipSize(int32_t tip, int32_t& width, int32_t& height);
// The title and text of a tip as they stand in the file buffer (lines broken by CR).
const char* TipTitle(int32_t tip);
const char* TipText(int32_t tip);
// The tip font's name.
const char* FontName();

}  // namespace qm::help
