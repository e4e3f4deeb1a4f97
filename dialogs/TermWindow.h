#pragma once
#include "ModWindow.h"

// stub: until TermWindow is built; where the notebook window would be (tests place it).
extern WindowParameters StubPlace_TermWindow;

// The notebook window's rectangle, font and size.
void GetWindowParameters_TermWindow(WindowParameters& params);
