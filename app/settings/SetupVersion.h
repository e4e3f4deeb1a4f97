#pragma once
// The configuration file's version module: it has no procedures of its own.

void Body_SetupVersion();
