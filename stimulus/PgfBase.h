// stimulus/PgfBase.h
// State of the vavar-generator pool that the stimulus modules share.
#pragma once

// The root record (StimRootRecord) of the loaded pool; nil when no pool is loaded, in which
// case stored segment values stand instead of the pool's parameters.
extern void* PgfPoolRoot_PgfBase;

void InitModule_PgfBase();
