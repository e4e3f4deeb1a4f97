#include "ITC.h"

InterfaceState Status_ITC() {
  return 0;  // stub: until ITC is built
}

int32_t GetReadAvailable_ITC() {
  return 0;  // stub: until ITC is built
}

void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step) {
  // stub: until ITC is built
  if (destination == nullptr) return;
  const int32_t n = average < compression ? average : compression;
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += source[j * step];
    destination[i] = static_cast<int16_t>(sum / n);
    source += step * compression;
  }
}

void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache) {
  // stub: until ITC is built
  const int32_t repeat = compression < 2 ? 1 : compression;
  for (int32_t c = 0; c < channels; ++c)
    for (int32_t i = 0; i < points; ++i)
      for (int32_t r = 0; r < repeat; ++r)
        cache[(i * repeat + r) * channels + c] = buffers[c][offset + i];
}

void ReadFromAdcFIFO_ITC(int16_t*, int32_t) {
  // stub: until ITC is built
}

void WriteToDacFIFO_ITC(int16_t*, int32_t, int32_t, bool) {
  // stub: until ITC is built
}
