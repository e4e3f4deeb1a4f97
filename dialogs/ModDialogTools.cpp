#include "ModDialogTools.h"
#include <cmath>

// stub: until ModDialogTools is built
int32_t TopOrigin_ModDialogTools() {
  return MenuBarHeight_ModWindow() + 22;
}

// stub: until ModDialogTools is built
void ScaleCoords_ModDialogTools(Rect& rect, double factor) {
  if (factor >= 0.999 && factor <= 1.001) return;
  const int32_t origin = TopOrigin_ModDialogTools();
  const double width = rect.right - rect.left;
  const double height = rect.bottom - rect.top;
  const long left = std::lround(rect.left * factor);
  const long top = std::lround((rect.top - origin) * factor);
  rect.left = int16_t(left);
  rect.top = int16_t(top + origin);
  rect.right = int16_t(left + std::lround(width * factor));
  rect.bottom = int16_t(top + origin + std::lround(height * factor));
}

#include "LineEditor.h"

void FilterGlueProc_24(KeyCode& key, uint8_t& character, ModifierSet&) {
  // stub: until ModDialogTools is built (password masking only; no dialog state yet)
  if (!qm::lineedit::PasswordEdit) return;
  if (key == 2) {
    if (character >= 32) {
      character = '*';
    } else if (character != 8 && character != 9 && character != 13 && character != 27) {
      key = 1;
    }
  } else if ((key >= 3 && key <= 45) || key == 47 || key >= 63) {
    key = 1;
  }
}
