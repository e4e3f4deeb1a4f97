#include "ZorvAmpInit.h"

bool ScaleFileLoaded_ZorvAmpInit = false;
bool CFastFileLoaded_ZorvAmpInit = false;
char ScaleFileName_ZorvAmpInit[256] = "";
char CFastFileName_ZorvAmpInit[256] = "";
uint8_t FileBuffer_ZorvAmpInit[FileBufferSize_ZorvAmpInit];
