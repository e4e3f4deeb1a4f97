// acquisition/ITC.h
#pragma once
#include <cstdint>

#include "ITCBase.h"

using InterfaceState = uint8_t;

InterfaceState Status_ITC();
int32_t GetReadAvailable_ITC();
void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step);
void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache);
void ReadFromAdcFIFO_ITC(int16_t* buffer, int32_t count);
void WriteToDacFIFO_ITC(int16_t* buffer, int32_t count, int32_t flag, bool last);
