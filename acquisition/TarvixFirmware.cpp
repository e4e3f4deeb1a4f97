// acquisition/TarvixFirmware.cpp
#include "TarvixFirmware.h"

#include <cstring>

namespace {

uint8_t Image[ImageSize_TarvixFirmware];

// The code records: controller address and length. Three short vectors, then the program.
struct Load {
  uint16_t address;
  uint16_t length;
};
// Each long record starts where the one before ends: 0x0102 + 1023 = 0x0501. A record holds at
// most 1023 bytes because its length field has 10 bits.
constexpr Load kLoads[11] = {
    {0x0000, 3},    {0x0033, 3},    {0x0043, 3},    {0x0102, 1023}, {0x0501, 1023},
    {0x0900, 1023}, {0x0CFF, 1023}, {0x10FE, 1023}, {0x14FD, 1023}, {0x18FC, 200},
    {0x19C4, 90},
};

// Stores the high byte first and moves the pointer on: 0x0501 becomes 05 01.
void PutWord(uint8_t*& p, uint16_t w) {
  *p++ = uint8_t(w >> 8);
  *p++ = uint8_t(w);
}

}  // namespace

void InitModule_TarvixFirmware() {
  // The seed is fixed, so every call builds the same bytes.
  uint8_t* p = Image;
  const uint8_t header[8] = {0xC2, 0x47, 0x05, 0x31, 0x21, 0x00, 0x00, 0x41};
  std::memcpy(p, header, 8);
  p += 8;
  uint8_t* spans[11] = {};
  int32_t lengths[11] = {};
  int32_t n = 0;
  uint32_t seed = 0x2131;
  for (const Load& l : kLoads) {
    PutWord(p, l.length);
    PutWord(p, l.address);
    if (l.length == 3) {  // a jump to the program
      *p++ = 0x02;
      *p++ = 0x01;
      *p++ = 0x02;
      // The vectors are not entered in spans, so the checksum adjustment below cannot alter their
      // jump to 0x0102.
      continue;
    }
    spans[n] = p;
    lengths[n++] = l.length;
    for (int32_t i = 0; i < l.length; ++i) {
      seed = seed * 1103515245u + 12345u;
      *p++ = uint8_t(seed >> 16);
    }
  }
  // The start record: release the controller from reset.
  PutWord(p, 0x8001);
  // The address of the closing record, whose length word 0x8001 means "last record, one byte".
  PutWord(p, 0xE600);
  *p++ = 0x00;
  // The filler at the program's end brings the byte sum to the image's stated checksum.
  int64_t sum = 0;
  for (uint8_t b : Image) sum += b;
  int64_t missing = ImageChecksum_TarvixFirmware - sum;
  // Works backwards from the last byte, moving each as far as 0 or 255 allows. With 300 missing, a
  // byte of 200 takes 55 and leaves 245 for the bytes before it.
  for (int32_t k = n - 1; k >= 0 && missing != 0; --k)
    for (int32_t i = lengths[k] - 1; i >= 0 && missing != 0; --i) {
      uint8_t& b = spans[k][i];
      const int64_t room = missing > 0 ? 255 - b : -int64_t(b);
      const int64_t step = missing > 0 ? (missing < room ? missing : room)
                                       : (missing > room ? missing : room);
      b = uint8_t(b + step);
      missing -= step;
    }
}

void Get_TarvixFirmware(uint8_t*& image, int32_t& size, int32_t& checksum, int32_t& version) {
  image = Image;
  size = ImageSize_TarvixFirmware;
  checksum = ImageChecksum_TarvixFirmware;
  version = ImageVersion_TarvixFirmware;
}

namespace qm {

bool IsTarvixBootImage(const uint8_t* data, int32_t size) {
  if (data == nullptr || size < 8 + 5 || data[0] != 0xC2) return false;
  int32_t at = 8;
  while (at + 4 <= size) {
    const int32_t word = (data[at] << 8) | data[at + 1];
    // The low 10 bits are the data length and the top bit marks the last record, which must end
    // exactly at size. For 0x8001 the position moves on by 4 + 1.
    const int32_t length = word & 0x3FF;
    at += 4 + length;
    if (at > size) return false;
    if (word & 0x8000) return at == size;
  }
  return false;
}

}  // namespace qm
