// Feeds arbitrary bytes to the single-block header check (calibration and firmware files),
// with and without the checksum test, in both byte orders of the version field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GLP.h"
#include "SingleBlockFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> block(data, data + size);
  char date[16] = {};
  int32_t headerSize = 0, dataSize = 0;
  uint16_t kind = 0;
  bool swapped = false;
  for (bool check : {false, true}) {
    Check_GLP = check;
    CheckHeader_SingleBlockFile(block.data(), int32_t(block.size()), "ScaleFile", date, headerSize,
                                dataSize, kind, swapped);
    CheckHeader_SingleBlockFile(block.data(), int32_t(block.size()), "Tarvix-Firmware", date,
                                headerSize, dataSize, kind, swapped);
  }
  Check_GLP = false;
  return 0;
}
