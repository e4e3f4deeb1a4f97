/*
 * Adds up a block as bytes, 16-bit words or 32-bit words in plain loops, and keeps a replaceable
 * table of procedures that starts out with these loops. A length of zero or less gives 0.
 */
#include "ChecksumLink.h"

namespace qm {

namespace {

// Built from single bytes, so p needs no alignment and the host's byte order does not matter.
uint32_t LoadLE16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

int32_t Bytes(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  // Unsigned, so the sum of a long block wraps modulo 2^32 instead of overflowing a signed
  // integer.
  uint32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += p[i];
  return int32_t(sum);
}

}  // namespace

int32_t PlainSum16(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  uint32_t sum = 0;
  for (int32_t i = 0; i < length / 2; ++i) sum += LoadLE16(p + 2 * int64_t(i));
  if (length & 1) sum += p[length - 1];
  return int32_t(sum);
}

int32_t PlainSum32(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  const int32_t words = length / 4;
  uint32_t sum = 0;
  for (int32_t i = 0; i < words; ++i)
    sum += LoadLE16(p + 4 * int64_t(i)) | (LoadLE16(p + 4 * int64_t(i) + 2) << 16);
  const unsigned char* rest = p + 4 * int64_t(words);
  switch (length & 3) {
  case 1:
    sum += rest[0];
    break;
  case 2:
    sum += LoadLE16(rest);
    break;
  case 3:
    // The third byte adds as a number of its own: a rest of 01 02 03 gives 0x0201 + 3 = 516, as
    // PlainSum16 would.
    sum += LoadLE16(rest) + rest[2];
    break;
  default:
    break;
  }
  return int32_t(sum);
}

namespace {

constexpr ChecksumHooks kDefaults{.sum8 = Bytes, .sum16 = PlainSum16, .sum32 = PlainSum32};

}  // namespace

ChecksumHooks Checksums = kDefaults;

void ResetChecksums() { Checksums = kDefaults; }

}  // namespace qm
