#include "LineEditor.h"

#include "EditDisplay.h"
#include "Strings.h"

int32_t DisplayLength_LineEditor = 79;
KeyCode LastKeyCode_LineEditor = 1;
uint8_t LastKeyChar_LineEditor = 0;
ModifierSet LastModifiers_LineEditor = 0;

void ReadEditorString_LineEditor(char* text, int high) {
  // stub: until LineEditor is built (typing replaces the selected text, Delete rubs out)
  bool selected = true;
  for (;;) {
    KeyCode k = 0;
    uint8_t ch = 0;
    ModifierSet m = 0;
    InputKey_EditDisplay(k, ch, m);
    if (k == 0 || k == 1) continue;
    LastKeyCode_LineEditor = k;
    LastKeyChar_LineEditor = ch;
    LastModifiers_LineEditor = m;
    if (k == 2 && ch >= 32) {
      if (selected) Clear_Strings(text, high);
      selected = false;
      const char one[2] = {char(ch), '\0'};
      Concat_Strings(text, high, one, 1);
      continue;
    }
    if (k == 46) {
      const int n = Length_Strings(text, high);
      if (selected) {
        Clear_Strings(text, high);
      } else if (n > 0) {
        text[n - 1] = '\0';
      }
      selected = false;
      continue;
    }
    return;
  }
}
