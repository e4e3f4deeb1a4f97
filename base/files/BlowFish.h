#pragma once
// The Blowfish block cipher: 64-bit blocks, sixteen Feistel steps, key-dependent P-array and
// S-boxes. Blocks are enciphered one by one (no chaining). A key word made of four key bytes
// and each half of a data block are read with their first byte least significant: bytes 0..3
// of a block are the left half, bytes 4..7 the right half.

#include <cstdint>

// Key record: P0..P17, then the four S-boxes of 256 words.
struct BlowFishKey {
  uint32_t P[18];
  uint32_t S[4][256];
};
static_assert(sizeof(BlowFishKey) == 4168, "a key record holds 1042 words");

int GetKeySize_BlowFish();
// form 0: the length counts a terminating byte that is not used; forms 0 and 1 cycle through
// the first length - 1 bytes, form 2 through all length bytes. FALSE for a nil record, another
// form, or a usable length below 1.
bool CreateKey_BlowFish(BlowFishKey* key, const void* keyBytes, int high, int32_t length, int form);
// In place, the first count div 8 blocks; a remainder of count mod 8 bytes stays as it is.
bool Encipher_BlowFish(const BlowFishKey* key, void* buffer, int32_t count);
bool Decipher_BlowFish(const BlowFishKey* key, void* buffer, int32_t count);

namespace qm {
// The initial P-array and S-boxes before a key is mixed in: the hexadecimal digits of the
// fraction of pi, computed once at first use.
const BlowFishKey& BlowFishInitialTables();
} // namespace qm
