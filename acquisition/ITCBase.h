// acquisition/ITCBase.h
#pragma once
#include <cstdint>

// Shares the FIFO length that caps a single board transfer.
extern int32_t FIFOLength_ITCBase;
