// console/ANSIBase.h
// The last event reported to a polling terminal, as one key code, character and modifier set.
#pragma once
#include <cstdint>

// What happened: 0 no event, 1 consumed, 2 a character, 3..47 keys, '0'..'3' mouse,
// '4'..'>' window events, '=' a command key or menu choice already dispatched.
using KeyCode = uint8_t;
// Bit 0 command, 1 shift, 2 caps lock, 3 option, 4 control, 5 right shift, 6 right option,
// 7 right control.
using ModifierSet = uint8_t;

struct EventTriple {
  KeyCode key;
  uint8_t character;
  ModifierSet modifiers;
};

extern KeyCode LastKeyCode_ANSIBase;
extern uint8_t LastCharacter_ANSIBase;
extern ModifierSet LastModifiers_ANSIBase;

void Body_ANSIBase();
