#pragma once
// Layout files: a dialog whose Storable flag is set keeps the window position and the place,
// size, font, captions, number format and colours of its items in "<ID name>.dia", so that the
// user's arrangement survives a restart while kinds, bindings and procedures always come from
// the program.
//
// File layout (native byte order, flagged; a file of the other order is refused): a 512-byte
// header, then count + 1 item records (312 bytes as written), the template first. Lengths and
// positions are unscaled layout units; rectangles are stored left, top, right, bottom.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ModDialog.h"

inline constexpr int32_t kLayoutHeaderBytes = 512;
inline constexpr int32_t kLayoutItemBytes = 312;

// The folder of the layout files (empty: the program's folder); ends with a separator.
extern char DiaFilesPath_IODialog[256];

// Writes the dialog's layout; an empty file name means the default file name. The file is
// replaced only when every byte was written.
bool Store_IODialog(DialogRecord* dialog, const char* fileName, int high);
template <std::size_t N> bool Store_IODialog(DialogRecord* dialog, const char (&fileName)[N]) {
  return Store_IODialog(dialog, fileName, int(N) - 1);
}
// Applies a stored layout to a described dialog; an empty file name means the default file
// name. A missing file is no error (TRUE, the description stands). Nothing of the description
// changes unless the header is accepted and the template's record is read.
bool Load_IODialog(DialogRecord* dialog, const char* fileName, int high, bool reportErrors);
template <std::size_t N>
bool Load_IODialog(DialogRecord* dialog, const char (&fileName)[N], bool reportErrors) {
  return Load_IODialog(dialog, fileName, int(N) - 1, reportErrors);
}

namespace qm::dialog {

// The layout folder + the ID name without '\', '/' and ':', blanks made '_', + ".dia".
std::string LayoutFileName(const DialogRecord* dialog);

}  // namespace qm::dialog
