// stimulus/Stim.h
// The stimulus records (records/StimRecords.h) and the module that gives their memory sizes.
#pragma once
#include "StimRecords.h"

void InitModule_Stim();
