#pragma once
#include "ModWindow.h"

// The notebook window's rectangle, font and size.
void GetWindowParameters_TermWindow(WindowParameters& params);
