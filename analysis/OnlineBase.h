#pragma once
#include <cstdint>
// Variables shared by the online analysis window and its procedures.

// TRUE while the online analysis offers the data file's assigned method pool; the protocol's
// Analysis event then has the mode "Assigned".
extern bool UseAssignedPool_OnlineBase;

// The analysis window's selected method and the scroll offset of its method list.
int16_t ActiveMethodIndex_OnlineBase();
int16_t MethodScrollOffset_OnlineBase();

// The analysis function shown in the Analysis window; nil when none is active.
extern void* OnlineFunction_OnlineBase;
