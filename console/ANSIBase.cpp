// console/ANSIBase.cpp
#include "ANSIBase.h"

#include "Buffer.h"
#include "OrluTypes.h"

// Holds the last reported event for the terminal code and makes its imports initialise only once.
KeyCode LastKeyCode_ANSIBase = 0;
uint8_t LastCharacter_ANSIBase = 0;
ModifierSet LastModifiers_ANSIBase = 0;

void Body_ANSIBase() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_Buffer();
  Body_OrluTypes();
}
