#pragma once
#include "ModWindow.h"

// stub: until TermWindow is built; where the notebook window would be (tests place it).
extern WindowParameters StubPlace_TermWindow;

// stub: until TermWindow is built; the notebook's window (nullptr while there is none).
extern qm::platform::Window* Window_TermWindow;

// The notebook window's rectangle, font and size.
void GetWindowParameters_TermWindow(WindowParameters& params);

#include "ANSIBase.h"
// The line editor's filter while the notebook window is set up: hands every event the line
// editor reads in its own loop to the framework's global event filter.
void FilterGlueProc_TermWindow(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
