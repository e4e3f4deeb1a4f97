/*
 * Encrypts and decrypts buffers in place with the Blowfish cipher, in independent blocks of 8
 * bytes. The initial tables are the fraction bits of pi, computed on first use with simple
 * multi-word arithmetic and then kept. CreateKey_BlowFish copies them, mixes in the key bytes and
 * runs the cipher over its own tables to replace every word. A key must be built this way before
 * it is passed to Encipher_BlowFish or Decipher_BlowFish, which only read it.
 */
#include "BlowFish.h"

#include <cstring>
#include <vector>

namespace {

// Fixed-point numbers with one integer word and kWords fraction words, most significant first.
constexpr int kTableWords = 1042;
constexpr int kWords = kTableWords + 4; // guard words absorb the truncation of the series

using Big = std::vector<uint32_t>;

// x := x / d; returns FALSE when x became zero.
bool DivSmall(Big& x, uint32_t d) {
  // Long division from the top word down. rem stays below d, so each quotient fits in 32 bits: 1.0
  // / 5 gives word 0 = 0 with remainder 1, then 2^32 / 5 = 858993459.
  uint64_t rem = 0;
  bool nonzero = false;
  for (auto& w : x) {
    uint64_t cur = (rem << 32) | w;
    w = uint32_t(cur / d);
    rem = cur % d;
    nonzero |= w != 0;
  }
  return nonzero;
}

// Runs from the last word to the first, so that carries move towards the integer word. Both
// numbers must have the same length.
void AddBig(Big& x, const Big& y) {
  uint64_t carry = 0;
  for (size_t i = x.size(); i-- > 0;) {
    uint64_t s = uint64_t(x[i]) + y[i] + carry;
    x[i] = uint32_t(s);
    carry = s >> 32;
  }
}

void SubBig(Big& x, const Big& y) {
  int64_t borrow = 0;
  for (size_t i = x.size(); i-- > 0;) {
    int64_t s = int64_t(x[i]) - y[i] - borrow;
    borrow = s < 0;
    x[i] = uint32_t(s);
  }
}

void MulSmall(Big& x, uint32_t m) {
  uint64_t carry = 0;
  for (size_t i = x.size(); i-- > 0;) {
    uint64_t p = uint64_t(x[i]) * m + carry;
    x[i] = uint32_t(p);
    carry = p >> 32;
  }
}

// arctan(1/k) by its series.
Big ArcTanInverse(uint32_t k) {
  Big sum(kWords + 1, 0), power(kWords + 1, 0), term(kWords + 1);
  power[0] = 1;
  DivSmall(power, k); // 1/k
  const uint32_t k2 = k * k;
  for (uint32_t n = 0;; ++n) {
    term = power;
    // A term that has become zero ends the series, as all later terms are smaller still.
    if (!DivSmall(term, 2 * n + 1)) break;
    if (n % 2 == 0)
      AddBig(sum, term);
    else
      SubBig(sum, term);
    if (!DivSmall(power, k2)) break;
  }
  return sum;
}

// Word 0 of pi is the integer 3 and is skipped. The next 18 words fill P and the following 4 * 256
// fill S, 1042 in all.
BlowFishKey ComputeInitialTables() {
  Big pi = ArcTanInverse(5);
  MulSmall(pi, 16);
  Big b = ArcTanInverse(239);
  MulSmall(b, 4);
  SubBig(pi, b); // pi = 16 arctan(1/5) - 4 arctan(1/239)
  BlowFishKey t;
  for (int i = 0; i < 18; ++i)
    t.P[i] = pi[1 + i];
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 256; ++i)
      t.S[s][i] = pi[1 + 18 + s * 256 + i];
  return t;
}

inline uint32_t F(const BlowFishKey& k, uint32_t x) {
  return ((k.S[0][x >> 24] + k.S[1][(x >> 16) & 0xFF]) ^ k.S[2][(x >> 8) & 0xFF]) +
         k.S[3][x & 0xFF];
}

void EncipherBlock(const BlowFishKey& k, uint32_t& l, uint32_t& r) {
  for (int i = 0; i < 16; ++i) {
    l ^= k.P[i];
    r ^= F(k, l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, so that the final two P words meet the right halves.
  std::swap(l, r);
  r ^= k.P[16];
  l ^= k.P[17];
}

// The same rounds with the P words taken from 17 down to 0; S is used unchanged, since F is never
// inverted.
void DecipherBlock(const BlowFishKey& k, uint32_t& l, uint32_t& r) {
  for (int i = 17; i > 1; --i) {
    l ^= k.P[i];
    r ^= F(k, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= k.P[1];
  l ^= k.P[0];
}

// Low byte first on every host, so 01 00 00 00 is 1. Store must use the same order.
inline uint32_t Load(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void Store(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

} // namespace

namespace qm {
const BlowFishKey& BlowFishInitialTables() {
  static const BlowFishKey tables = ComputeInitialTables();
  return tables;
}
} // namespace qm

int GetKeySize_BlowFish() {
  return int(sizeof(BlowFishKey));
}

bool CreateKey_BlowFish(BlowFishKey* key, const void* keyBytes, int high, int32_t length,
                        int form) {
  if (!key || !keyBytes || form < 0 || form > 2) return false;
  // high is the last index of the key bytes, so a length beyond high + 1 is cut to what is there.
  if (length > high + 1) length = high + 1;
  if (form == 0) --length;
  if (length < 1) return false;
  const auto* bytes = static_cast<const unsigned char*>(keyBytes);
  *key = qm::BlowFishInitialTables();
  int32_t pos = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word |= uint32_t(bytes[pos]) << (8 * b);
      ++pos;
      if (form == 2)
        pos %= length;
      else if (pos >= length - 1)
        pos = 0;
    }
    key->P[i] ^= word;
  }
  // Starts from a zero block and feeds each result into the next call. Each call already uses the
  // words replaced so far, so the order P, then S[0] to S[3], is part of the result.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherBlock(*key, l, r);
    key->P[i] = l;
    key->P[i + 1] = r;
  }
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 256; i += 2) {
      EncipherBlock(*key, l, r);
      key->S[s][i] = l;
      key->S[s][i + 1] = r;
    }
  return true;
}

bool Encipher_BlowFish(const BlowFishKey* key, void* buffer, int32_t count) {
  if (!key) return false;
  if (!buffer) return count <= 0;
  auto* p = static_cast<unsigned char*>(buffer);
  // Only whole blocks are processed: of 20 bytes the first 16 change and the last 4 stay as they
  // are.
  for (int32_t n = count / 8; n > 0; --n, p += 8) {
    uint32_t l = Load(p), r = Load(p + 4);
    EncipherBlock(*key, l, r);
    Store(p, l);
    Store(p + 4, r);
  }
  return true;
}

bool Decipher_BlowFish(const BlowFishKey* key, void* buffer, int32_t count) {
  if (!key) return false;
  if (!buffer) return count <= 0;
  auto* p = static_cast<unsigned char*>(buffer);
  // Covers the same whole blocks as Encipher_BlowFish, so the same count restores the buffer.
  for (int32_t n = count / 8; n > 0; --n, p += 8) {
    uint32_t l = Load(p), r = Load(p + 4);
    DecipherBlock(*key, l, r);
    Store(p, l);
    Store(p + 4, r);
  }
  return true;
}
