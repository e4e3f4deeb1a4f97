// Feeds arbitrary text to the number scanners: integers with multiplier letters, reals with and
// without unit prefixes, and bit sets, from every start position.
#include <cstddef>
#include <cstdint>
#include <string>

#include "EncodeUt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static bool once = [] {
    InitModule_EncodeUt();
    return true;
  }();
  (void)once;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int high = int(text.size()) - 1;
  for (int start = 0; start <= high && start < 64; ++start) {
    uint32_t magnitude = 0;
    bool positive = false, overflow = false;
    int position = start;
    NextNumber_EncodeUt(text.c_str(), high, magnitude, positive, overflow, position, 0xFFFFFFFFu,
                        true);
    int length = 0;
    double value = 0;
    position = start;
    NextReal_EncodeUt(text.c_str(), high, position, length, true, value);
    position = start;
    NextReal_EncodeUt(text.c_str(), high, position, length, false, value);
    uint16_t s16 = 0;
    uint32_t s32 = 0;
    position = start;
    NextSet16_EncodeUt(text.c_str(), high, s16, position);
    position = start;
    NextSet32_EncodeUt(text.c_str(), high, s32, position);
  }
  return 0;
}
