#include "MacrosTools.h"

#include "ModDialog.h"

// stub: until MacrosTools is built
void InitModule_MacrosTools() { RecordingActive_ModDialog = false; }

// stub: until MacrosTools is built
bool DoExecute_MacrosTools(const char*, int, int32_t) { return true; }

// stub: until MacrosTools is built
void SetRecordMode_MacrosTools(bool, bool) { RecordingActive_ModDialog = false; }
