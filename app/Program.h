#pragma once
// The program definition: names, creator code, start procedure and the buffer pool's default
// sizes, and the body that pulls in the application's module bodies. The frame declares both
// entry points (ProgramEntry.h); this module defines them.
#include "ProgramEntry.h"
