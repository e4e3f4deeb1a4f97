#pragma once
// One recorded item action of a dialog: what the macro recorder writes and what playback and
// undo replay. The macro machinery (remote/MacrosTools) gives the fields their meaning; the
// record lives down here because every dialog keeps the last action of its own.
#include <cstdint>

#include "ANSIBase.h"

// The value of an item action: read as long real, real, 32- or 16-bit integer by the item's
// value type; as 16-bit words also the value or step, the list flags and the multi-check box
// number.
union MacroValue {
  double LReal;
  float Real;
  int32_t Int32;
  int16_t Int16;
  uint16_t Words[4];
  uint8_t Bytes[8];
};

struct MacroItem {
  char WindowName[80];      // the dialog's name as macros know it
  MacroValue Value;
  char Text[80];            // a string value, or a menu name
  int32_t MenuNumber;
  int16_t ItemNumber;       // -2 menu selection, -1 unprocessed key, 0 none or a close, 1.. an item
  ModifierSet Modifiers;
  KeyCode Key;
  uint8_t Character;
  bool AnyModifiers;
  bool KeyOnlyInFront;
  bool AssignCommandKey;
  bool ListSecondKey;
};
