#pragma once
#include "ModWindow.h"

// The record of one program window (only the fields the window places need so far).
struct DialogRecord {
  bool Open;     // window exists and is linked into the dialog chain
  bool Drawable; // shown and not iconized
  bool Iconized;
  bool Shown;
  WindowParameters WindowPlace; // global rectangle, font and size of the normal window
};
