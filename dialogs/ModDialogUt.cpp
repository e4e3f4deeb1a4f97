#include "ModDialogUt.h"
#include "MacEnv.h"
#include "ModDialogTools.h"

#include <string>

#include "Strings.h"

// stub: until ModDialogUt is built
void GetDialogPosition_ModDialogUt(DialogRecord* dialog, int16_t& left, int16_t& top,
                                   int16_t& width, int16_t& height) {
  if (dialog == nullptr || !dialog->Open) return;
  Rect r{dialog->WindowPlace.top, dialog->WindowPlace.left, dialog->WindowPlace.bottom,
         dialog->WindowPlace.right};
  ScaleCoords_ModDialogTools(r, 1.0 / ScreenFactor_MacEnv);
  left = r.left;
  top = r.top;
  width = int16_t(r.right - r.left);
  height = int16_t(r.bottom - r.top);
}

// stub: until ModDialogUt is built
bool KeyToString_ModDialogUt(KeyCode code, uint8_t character, ModifierSet modifiers, char* text,
                             int high) {
  if (text == nullptr || high < 0) return false;
  Clear_Strings(text, high);
  std::string s;
  const bool upperLetter = code == 2 && character >= 'A' && character <= 'Z';
  if ((modifiers & 2) && !upperLetter) s += "sh-";
  if (modifiers & 1) s += "com-";
  if (modifiers & 4) s += "cap-";
  if (modifiers & 8) s += "op-";
  if (modifiers & 16) s += "ctr-";
  static const char* const kNames[] = {
      "up", "down", "left", "right", "nu 0", "nu 1", "nu 2", "nu 3", "nu 4", "nu 5", "nu 6",
      "nu 7", "nu 8", "nu 9", "enter", "nu -", "nu +", "nu .", "clear", "nu =", "nu /", "nu *",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
      "F15", "home", "end", "p-up", "p-down", "help", "ins", "backspace", "delete"};
  if (code == 2) {
    if (character == 13) s += "return";
    else if (character == 27) s += "esc";
    else if (character == 32) s += "space";
    else if (character >= 1 && character <= 31) {
      if (!(modifiers & 16)) s += "ctr-";
      s += char(character + 64);
    } else if (character != 0) s += char(character);
  } else if (code >= 3 && code <= 47) {
    s += kNames[code - 3];
  } else {
    return false;
  }
  Assign_Strings(text, high, s.c_str(), int(s.size()));
  return true;
}

// stub: until ModDialogUt is built
void AddListItem_ModDialogUt(DialogRecord*, int32_t, const char*, int) {}
