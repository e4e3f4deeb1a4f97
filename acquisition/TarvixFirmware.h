// acquisition/TarvixFirmware.h
// The controller firmware image the program carries for the Tarvix units: an EEPROM boot image
// of the units' USB controller (a header of 8 bytes, then load records of a 16-bit big-endian
// length, bit 15 marking the last, a 16-bit big-endian target address and the data), written
// from EEPROM address 0.
#pragma once
#include <cstdint>

constexpr int32_t ImageSize_TarvixFirmware = 6494;
constexpr int32_t ImageChecksum_TarvixFirmware = 653233;
constexpr int32_t ImageVersion_TarvixFirmware = 7;

void InitModule_TarvixFirmware();
// The image, its size, its byte sum and its version.
void Get_TarvixFirmware(uint8_t*& image, int32_t& size, int32_t& checksum, int32_t& version);

namespace qm {
// TRUE when data (size bytes) are a boot image: the load marker 0xC2, then records that end
// exactly at size with the last one marked.
bool IsTarvixBootImage(const uint8_t* data, int32_t size);
}  // namespace qm
