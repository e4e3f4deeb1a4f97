/*
 * Sets a file-local flag once the module's body has run; repeated calls change nothing more.
 */
#include "SetupVersion.h"

namespace {
bool bodyDone_SetupVersion = false;
}

void Body_SetupVersion() { bodyDone_SetupVersion = true; }
