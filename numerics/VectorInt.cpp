// Floating-point exceptions are never inspected in this program; without trapping semantics the
// compiler may evaluate both arms of a select, which keeps the conversion loops vectorised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "VectorInt.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Bytes.h"
#include "ChecksumLink.h"
#include "SimdLevel.h"
#include "VectorKernels.h"

#if QM_SIMD_X86
#include <immintrin.h>
#endif

using qm::vec::Low16;
using qm::vec::Map1;
using qm::vec::Map2;
using qm::vec::Reduce1;
using qm::vec::Reduce2;
using qm::vec::RoundToInt32;
using qm::vec::ShiftAmount;
using qm::vec::TruncToInt32;

namespace {

// Converts, scales, combines and measures runs of 16-bit samples, and sums byte blocks for
// checksums. Arguments are tested first, then simple factors and shifts are routed to cheaper
// cases, and the remaining work goes to the Map and Reduce kernels as a lambda for one element.
// Searching, sorting, dividing and counting use plain loops instead. Intermediate values are held
// in 32 or 64 bits or in double, and Low16 cuts results back where the operation wraps. The flag
// below is the only state kept here; it lets Body_VectorInt install the checksum functions in
// qm::Checksums once.
bool bodyDone_VectorInt = false;

// Largest run whose 32-bit sum cannot overflow: 32766 * 32768 < 2^31.
constexpr int32_t kSumChunk = 32766;

// The caller must keep count at or below kSumChunk, because the sum is carried in a signed 32-bit
// integer and has no overflow check of its own.
int32_t SumChunk_1(const int16_t* data, int32_t count) {
  return Reduce1<int32_t>(data, count, [](int16_t x) { return int32_t(x); });
}

// The largest square, 32768 * 32768 = 2^30, still fits in int32_t, so each term is exact before it
// becomes a double. The running total also stays exact up to 2^53, which covers at least 2^23 =
// 8388608 samples at full scale; beyond that, rounding may depend on the order of the additions.
double SumSquares_2(const int16_t* data, int32_t count) {
  return Reduce1<double>(data, count, [](int16_t x) { return double(int32_t(x) * int32_t(x)); });
}

void Fill16_3(int16_t* destination, int32_t count, int16_t value) {
  qm::vec::Fill(destination, count, value);
}

// A whole group's sum; exact for any group size.
int64_t GroupSum_4(const int16_t* data, int32_t k) {
  return Reduce1<int64_t>(data, k, [](int16_t x) { return int64_t(x); });
}

} // namespace

void Body_VectorInt() {
  if (bodyDone_VectorInt) return;
  // The flag is set before Body_Bytes runs, so a call that comes back here during that
  // initialisation returns at once instead of recursing.
  bodyDone_VectorInt = true;
  Body_Bytes();
  // The stored blocks' checksums of base and data run on the vector kernels from now on.
  qm::Checksums = {.sum8 = Checksum8_VectorInt,
                   .sum16 = Checksum16_VectorInt,
                   .sum32 = Checksum32_VectorInt};
}

void Copy_VectorInt(const int16_t* source, int16_t* destination, int32_t count) {
  if (!source || !destination || count <= 0 || source == destination) return;
  // memmove rather than memcpy, because source and destination may overlap when a caller shifts
  // samples within one array.
  std::memmove(destination, source, size_t(count) * sizeof(int16_t));
}

void Set_VectorInt(int16_t* destination, int32_t count, int16_t value) {
  if (!destination || count <= 0) return;
  Fill16_3(destination, count, value);
}

void SetSkip_VectorInt(int16_t* destination, int32_t count, int32_t step, int16_t value) {
  if (!destination || count <= 0) return;
  // The 64-bit index makes j * step a 64-bit product: 100000 elements at step 30000 reach past
  // 2^31. With a negative step, destination must point at the highest element written, since the
  // writes go downwards from there.
  for (int64_t j = 0; j < count; ++j)
    destination[j * step] = value;
}

void CopySkip_VectorInt(const int16_t* source, int16_t* destination, int32_t count,
                        int32_t sourceStep, int32_t destinationStep) {
  if (!source || !destination || count <= 0) return;
  // Elements move one at a time in rising j, so with overlapping arrays a later read sees earlier
  // writes. A sourceStep of 0 repeats one sample, and a destinationStep of 0 leaves only the last
  // one. Steps of 2 and 1 pick one channel out of two interleaved ones.
  for (int64_t j = 0; j < count; ++j)
    destination[j * destinationStep] = source[j * sourceStep];
}

void Float_VectorInt(const int16_t* source, float* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  // The conversion is exact, since a float's 24-bit significand holds every 16-bit integer.
  Map1(source, destination, count, [](int16_t x) { return float(x); });
}

void LFloat_VectorInt(const int16_t* source, double* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  Map1(source, destination, count, [](int16_t x) { return double(x); });
}

void FloatAndScale_VectorInt(const int16_t* source, float* destination, int32_t count,
                             double factor, int16_t offset) {
  if (!source || !destination || count <= 0) return;
  if (factor == 0.0) {
    std::fill(destination, destination + count, 0.0f);
    return;
  }
  // A sample at either end of the converter range, or one whose sum with the offset would pass
  // full scale, becomes the scaled full-scale value.
  const int32_t low = offset > 0 ? -32767 : -32767 - offset;
  // The limits are moved by the offset so that the raw sample can be compared. With offset 10,
  // high is 32757 because 32757 + 10 = 32767, while low stays at -32767; a sample of 32760 then
  // gives 32767 * factor. With offset -10, low becomes -32757 and high stays at 32767. A sample of
  // -32768 gives -32767 * factor, so the two ends are symmetric.
  const int32_t high = offset > 0 ? 32767 - offset : 32767;
  const float lowValue = float(-32767.0 * factor);
  const float highValue = float(32767.0 * factor);
  // Widened so that the sum with a sample is formed in 32 bits; 32767 + 32767 would not fit in 16.
  const int32_t o = offset;
  Map1(source, destination, count, [=](int16_t x) {
    float v = float(factor * double(int32_t(x) + o));
    v = x <= low ? lowValue : v;
    v = x >= high ? highValue : v;
    return v;
  });
}

void Round_VectorInt(const float* source, int16_t* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  // There is no clipping here: 2.5 gives 3 and -2.5 gives -3, but 40000.0 keeps only its low 16
  // bits and becomes -25536.
  Map1(source, destination, count, [](float x) { return Low16(RoundToInt32(double(x))); });
}

void LRound_VectorInt(const double* source, int16_t* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  Map1(source, destination, count, [](double x) { return Low16(RoundToInt32(x)); });
}

void ScaleAndRound_VectorInt(const float* source, int16_t* destination, int32_t count,
                             double factor, double offset, bool clip) {
  if (!source || !destination || count <= 0) return;
  if (factor == 0.0) {
    // With a factor of 0 the source is not read, so a sample that is not a number has no influence
    // on the result.
    Fill16_3(destination, count, Low16(RoundToInt32(offset)));
  } else if (clip) {
    Map1(source, destination, count, [=](float x) {
      double y = factor * double(x) + offset;
      int32_t t = RoundToInt32(y);
      // The limits are tested on y and not on t, because a y beyond the 32-bit range has already
      // turned into -2147483648. For y = 3e9 a test on t would give -32768, while the test on y
      // gives 32767. If y is not a number both comparisons are false, and the low 16 bits of t,
      // which are 0, are stored.
      t = y <= -32768.0 ? -32768 : t;
      t = y >= 32767.0 ? 32767 : t;
      return Low16(t);
    });
  } else {
    Map1(source, destination, count,
         [=](float x) { return Low16(RoundToInt32(factor * double(x) + offset)); });
  }
}

namespace {

// Blocks of kRunBlock words compared by their bits with one word (so -0 and 0 and NaNs stay
// apart): the count of leading blocks, of at most `blocks`, whose words all equal it. A
// stimulus is mostly long steps, so this scan is what the conversion of a sweep spends its time
// on; the wide versions compare a block in a few instructions.
constexpr int32_t kRunBlock = 64;

// Differences are gathered over the whole block and tested once at its end, which leaves the inner
// loop free of branches. A block with one differing word ends the scan, and its index equals the
// number of matching blocks before it. The wide versions must return the same counts, because the
// caller uses them interchangeably.
int32_t SameBlocksBaseline(const float* p, int32_t blocks, uint32_t value) {
  for (int32_t b = 0; b < blocks; ++b, p += kRunBlock) {
    uint32_t diff = 0;
    for (int32_t k = 0; k < kRunBlock; ++k) {
      uint32_t bits;
      // Copying the bytes reads the float's bit pattern without breaking the aliasing rules.
      std::memcpy(&bits, p + k, sizeof bits);
      diff |= bits ^ value;
    }
    if (diff != 0) return b;
  }
  return blocks;
}

#if QM_SIMD_X86
// Four registers of 16 words make up one block of kRunBlock = 64, so the offsets 16, 32 and 48
// must change together with that constant. The unaligned loads let p start at any sample.
QM_TARGET_AVX512 int32_t SameBlocksAvx512(const float* p, int32_t blocks, uint32_t value) {
  const __m512i v = _mm512_set1_epi32(int32_t(value));
  for (int32_t b = 0; b < blocks; ++b, p += kRunBlock) {
    __m512i d = _mm512_xor_si512(_mm512_loadu_si512(p), v);
    d = _mm512_or_si512(d, _mm512_xor_si512(_mm512_loadu_si512(p + 16), v));
    d = _mm512_or_si512(d, _mm512_xor_si512(_mm512_loadu_si512(p + 32), v));
    d = _mm512_or_si512(d, _mm512_xor_si512(_mm512_loadu_si512(p + 48), v));
    // Testing d against itself sets a mask bit for each lane that is not zero, so a nonzero mask
    // means that some word differed.
    if (_mm512_test_epi32_mask(d, d) != 0) return b;
  }
  return blocks;
}

// The bits of eight samples that differ from v. (A helper, not a lambda: a lambda does not take
// its enclosing function's target with clang.)
[[gnu::always_inline]] QM_TARGET_AVX2 inline __m256i DiffersAvx2(const float* p, __m256i v) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), v);
}

// Eight registers of 8 words cover the 64 words of a block, so these offsets are tied to kRunBlock
// as well.
QM_TARGET_AVX2 int32_t SameBlocksAvx2(const float* p, int32_t blocks, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(int32_t(value));
  for (int32_t b = 0; b < blocks; ++b, p += kRunBlock) {
    __m256i d = _mm256_or_si256(DiffersAvx2(p, v), DiffersAvx2(p + 8, v));
    d = _mm256_or_si256(d, _mm256_or_si256(DiffersAvx2(p + 16, v), DiffersAvx2(p + 24, v)));
    d = _mm256_or_si256(d, _mm256_or_si256(DiffersAvx2(p + 32, v), DiffersAvx2(p + 40, v)));
    d = _mm256_or_si256(d, _mm256_or_si256(DiffersAvx2(p + 48, v), DiffersAvx2(p + 56, v)));
    // testz returns 1 only when every bit of d is 0, hence the negation to detect a difference.
    if (!_mm256_testz_si256(d, d)) return b;
  }
  return blocks;
}
#endif

using SameBlocksFn = int32_t (*)(const float*, int32_t, uint32_t);

// The wide scanners contain instructions that a processor without AVX-512 or AVX2 cannot run, so
// they must be chosen only by a matching level. Other levels, and builds without x86 support, get
// the baseline.
SameBlocksFn SameBlocksFor(qm::simd::Level level) {
#if QM_SIMD_X86
  if (level == qm::simd::Level::kAvx512) return SameBlocksAvx512;
  if (level == qm::simd::Level::kAvx2) return SameBlocksAvx2;
#endif
  (void)level;
  return SameBlocksBaseline;
}

}  // namespace

void ScaleAndRoundRuns_VectorInt(const float* source, int16_t* destination, int32_t count,
                                 double factor, double offset, bool clip) {
  if (!source || !destination || count <= 0) return;
  // Runs are found a block at a time by their bits, and the filled word is the one each sample
  // would have given.
  constexpr int32_t kRun = kRunBlock;
  // The choice is made once per call, not once per block.
  const SameBlocksFn sameBlocks = SameBlocksFor(qm::simd::Best());
  auto bitsAt = [&](int32_t at) {
    uint32_t b;
    std::memcpy(&b, source + at, sizeof b);
    return b;
  };
  // Samples from pending up to i have been scanned but not yet converted; everything before
  // pending is already written. Mixed blocks only move i, so neighbouring ones are later converted
  // in a single call.
  int32_t pending = 0, i = 0;
  while (count - i >= kRun) {
    const uint32_t value = bitsAt(i);
    if (sameBlocks(source + i, 1, value) == 0) {
      i += kRun;
      continue;
    }
    // The samples waiting ahead of the run are converted first. If the run starts right at pending
    // the count is 0 and the call does nothing.
    ScaleAndRound_VectorInt(source + pending, destination + pending, i - pending, factor, offset,
                            clip);
    int32_t end = i + kRun;
    // The run grows by whole blocks first and then by single samples. With 200 samples of which 64
    // to 199 are equal, the block at 64 matches, end goes from 128 to 192 by one more block, and
    // the sample loop brings it to 200. A run of 127 samples or more contains a whole block
    // wherever it starts; a shorter one may go unnoticed and is then converted sample by sample.
    end += kRun * sameBlocks(source + end, (count - end) / kRun, value);
    while (end < count && bitsAt(end) == value) ++end;
    int16_t word = 0;
    // One sample goes through the ordinary conversion, so clipping, rounding and the case of
    // factor 0 cannot drift apart from ScaleAndRound_VectorInt.
    ScaleAndRound_VectorInt(source + i, &word, 1, factor, offset, clip);
    qm::vec::Fill(destination + i, end - i, word);
    i = pending = end;
  }
  // Converts what follows the last run, including a tail shorter than a block; without any run
  // this is the whole array.
  ScaleAndRound_VectorInt(source + pending, destination + pending, count - pending, factor,
                          offset, clip);
}

void Scale_VectorInt(const int16_t* source, int16_t* destination, int32_t count, double factor,
                     double offset, bool clip) {
  if (!source || !destination || count <= 0) return;
  // This rounded offset serves the unclipped cases with factor 1 or -1 and the choice of the cases
  // below; the clipped and general cases add the offset unrounded and truncate the sum.
  const int16_t o = Low16(RoundToInt32(offset));
  if (factor == 0.0) {
    Fill16_3(destination, count, o);
  } else if (clip) {
    Map1(source, destination, count, [=](int16_t x) {
      double y = factor * double(x) + offset;
      // The result is cut toward zero, unlike in ScaleAndRound_VectorInt: factor 0.5 with offset 0
      // turns 5 into 2 and -5 into -2. The limits again look at y, since t is meaningless once y
      // leaves the 32-bit range.
      int32_t t = TruncToInt32(y);
      t = y <= -32768.0 ? -32768 : t;
      t = y >= 32767.0 ? 32767 : t;
      return Low16(t);
    });
  } else if (factor == 1.0) {
    // Integer arithmetic replaces the floating-point path here, and the sum wraps: 32767 with an
    // offset of 1 becomes -32768.
    Map1(source, destination, count, [=](int16_t x) { return Low16(int32_t(x) + o); });
  } else if (factor == -1.0) {
    Map1(source, destination, count, [=](int16_t x) { return Low16(int32_t(o) - x); });
  } else if (o == 0) {
    // An offset that rounds to 0 is dropped.
    Map1(source, destination, count,
         [=](int16_t x) { return Low16(TruncToInt32(factor * double(x))); });
  } else {
    Map1(source, destination, count,
         [=](int16_t x) { return Low16(TruncToInt32(factor * double(x) + offset)); });
  }
}

void Offset_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int16_t offset,
                      bool clip) {
  if (!source || !destination || count <= 0) return;
  const int32_t o = offset;
  if (o == 0) {
    Copy_VectorInt(source, destination, count);
  } else if (clip) {
    // The sum is formed in 32 bits before clamping, so 32767 + 32767 = 65534 is seen in full and
    // stored as 32767.
    Map1(source, destination, count,
         [=](int16_t x) { return int16_t(std::clamp(int32_t(x) + o, -32768, 32767)); });
  } else {
    Map1(source, destination, count, [=](int16_t x) { return Low16(int32_t(x) + o); });
  }
}

void Negate_VectorInt(const int16_t* source, int16_t* destination, int32_t count) {
  if (!source || !destination || count <= 0) return;
  // -32768 has no positive counterpart in 16 bits and comes out unchanged.
  Map1(source, destination, count, [](int16_t x) { return Low16(-int32_t(x)); });
}

void ScaleAndAdd_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                           int32_t count, double factor) {
  if (!first || !second || !destination || count <= 0) return;
  if (factor == 0.0) {
    Copy_VectorInt(second, destination, count);
  } else if (factor == 1.0) {
    Add_VectorInt(first, second, destination, count);
  } else if (factor == -1.0) {
    // The operands are swapped because factor -1 means second minus first.
    Subtract_VectorInt(second, first, destination, count);
  } else {
    // Only the scaled part is truncated, before the addition: factor 0.5 with a = -3 and b = 10
    // gives -1 + 10 = 9. The addition is unsigned because TruncToInt32 can return -2147483648, and
    // adding a negative b to that would overflow a signed integer.
    Map2(first, second, destination, count, [=](int16_t a, int16_t b) {
      return Low16(uint32_t(int32_t(b)) + uint32_t(TruncToInt32(factor * double(a))));
    });
  }
}

void Add_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                   int32_t count) {
  if (!first || !second || !destination || count <= 0) return;
  Map2(first, second, destination, count,
       [](int16_t a, int16_t b) { return Low16(int32_t(a) + b); });
}

void Subtract_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                        int32_t count) {
  if (!first || !second || !destination || count <= 0) return;
  Map2(first, second, destination, count,
       [](int16_t a, int16_t b) { return Low16(int32_t(a) - b); });
}

void Multiply_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                        int32_t count, int32_t shift) {
  if (!first || !second || !destination || count <= 0) return;
  // s holds only the distance; the direction is taken from the sign of shift itself.
  const int32_t s = ShiftAmount(shift);
  // The product of two samples always fits in 32 bits; the shift acts on its bit pattern.
  if (s == 0) {
    Map2(first, second, destination, count,
         [](int16_t a, int16_t b) { return Low16(int32_t(a) * b); });
  } else if (shift > 0) {
    // With a shift of 2, 300 * 300 = 90000 becomes 22500, whereas unshifted it would wrap to
    // 24464. Zeros entering from the left reach the stored 16 bits only for shifts above 16: a
    // product of -1 shifted by 17 gives 32767.
    Map2(first, second, destination, count,
         [=](int16_t a, int16_t b) { return Low16(uint32_t(int32_t(a) * b) >> s); });
  } else {
    Map2(first, second, destination, count,
         [=](int16_t a, int16_t b) { return Low16(uint32_t(int32_t(a) * b) << s); });
  }
}

void Divide_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                      int32_t count, int32_t shift) {
  if (!first || !second || !destination || count <= 0) return;
  const int32_t s = ShiftAmount(shift);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pattern = uint32_t(int32_t(first[i]));
    int64_t n = first[i];
    // The shift acts on the dividend before the division, and its direction is the opposite of
    // Multiply_VectorInt: above 0 it goes left. That keeps precision in the quotient: 100 shifted
    // by 4 is 1600, and 1600 / 3 gives 533. The unsigned pattern lets high bits drop out without
    // signed overflow.
    if (s != 0) n = int32_t(shift > 0 ? pattern << s : pattern >> s);
    const int64_t d = second[i];
    int32_t q;
    if (d == 0) {
      // A zero divisor saturates toward the dividend's sign instead of trapping.
      q = n > 0 ? 32767 : (n < 0 ? -32768 : 0);
    } else {
      q = int32_t(uint32_t(uint64_t(n / d))); // 64-bit division: -2^31 / -1 cannot overflow
    }
    // A quotient outside 16 bits wraps: -32768 / -1 is 32768 and is stored as -32768.
    destination[i] = Low16(q);
  }
}

void Shift_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t shift) {
  if (!source || !destination || count <= 0) return;
  const int32_t s = ShiftAmount(shift);
  if (s == 0) {
    Copy_VectorInt(source, destination, count);
  } else if (shift > 0) {
    // Going through uint16_t removes the sign extension, so only the 16 bits of the sample take
    // part. A distance of 16 or more leaves 0 in either direction.
    Map1(source, destination, count, [=](int16_t x) { return Low16(uint32_t(uint16_t(x)) << s); });
  } else {
    // Zeros enter from the left of the 16-bit pattern: -2 shifted right by 1 gives 32767.
    Map1(source, destination, count, [=](int16_t x) { return Low16(uint32_t(uint16_t(x)) >> s); });
  }
}

void And_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                   int32_t count) {
  if (!first || !second || !destination || count <= 0) return;
  Map2(first, second, destination, count, [](int16_t a, int16_t b) { return int16_t(a & b); });
}

void Or_VectorInt(const int16_t* first, const int16_t* second, int16_t* destination,
                  int32_t count) {
  if (!first || !second || !destination || count <= 0) return;
  Map2(first, second, destination, count, [](int16_t a, int16_t b) { return int16_t(a | b); });
}

void Mask_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int16_t andMask,
                    int16_t orMask, int16_t xorMask) {
  if (!source || !destination || count <= 0) return;
  // The masks apply in a fixed order, so a bit set by orMask can still be flipped by xorMask. With
  // masks 0x00FF, 0x0100 and 0x0001, the sample 0x1234 becomes 0x0034, 0x0134 and finally 0x0135.
  // Masks of -1, 0 and 0 leave a sample as it is.
  Map1(source, destination, count,
       [=](int16_t x) { return int16_t(((x & andMask) | orMask) ^ xorMask); });
}

void Compress_VectorInt(const int16_t* source, float* destination, int32_t count, int32_t k,
                        double factor, double offset) {
  if (!source || !destination || k <= 0 || count < k) return;
  // Dividing the factor once turns each group sum directly into a scaled mean: the samples 1, 2,
  // 3, 6 with k = 4 and factor 2 give 12 * 0.5 = 6.
  const double f = factor / k;
  const int32_t groups = count / k;
  for (int32_t g = 0; g < groups; ++g)
    destination[g] = float(double(GroupSum_4(source + int64_t(g) * k, k)) * f + offset);
}

void CompressAndAdd_VectorInt(const int16_t* source, float* destination, int32_t count, int32_t k,
                              double factor, double offset) {
  if (!source || !destination || count <= 0 || k <= 0) return;
  const double f = factor / k;
  const int32_t groups = count / k;
  for (int32_t g = 0; g < groups; ++g) {
    const double s = double(GroupSum_4(source + int64_t(g) * k, k));
    // The destination must hold valid values beforehand, since each group adds to what is there.
    // The offset is added on each call too, so two passes over the same destination add it twice.
    destination[g] = float((double(destination[g]) + s * f) + offset);
  }
}

void CompressInt_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t k) {
  if (!source || !destination || count <= 0 || k <= 0) return;
  if (k == 1) {
    Copy_VectorInt(source, destination, count);
    return;
  }
  // The mean is truncated toward zero: -3 and -4 give -7 / 2 = -3. It always fits in 16 bits, as a
  // mean cannot leave the range of its samples. Source and destination may be the same array,
  // because group g is written to index g, which later groups, starting at (g + 1) * k, no longer
  // read.
  const int32_t groups = count / k;
  for (int32_t g = 0; g < groups; ++g)
    destination[g] = Low16(int32_t(GroupSum_4(source + int64_t(g) * k, k) / k));
}

void AccumArray32_VectorInt(const int16_t* source, const int32_t* accumulator, int32_t* destination,
                            int32_t count) {
  if (!source || !accumulator || !destination || count <= 0) return;
  // Adding as unsigned makes the wrap past 2147483647 well defined; a signed addition would be
  // undefined there.
  Map2(source, accumulator, destination, count,
       [](int16_t x, int32_t a) { return int32_t(uint32_t(a) + uint32_t(int32_t(x))); });
}

void DivArray32_VectorInt(const int32_t* accumulator, int16_t* destination, int32_t count,
                          int32_t divisor) {
  if (!accumulator || !destination || count <= 0) return;
  if (divisor == 0) {
    Fill16_3(destination, count, 32767);
  } else if (divisor >= 32768 || divisor <= -32768) {
    Fill16_3(destination, count, 0);
  } else {
    // The 64-bit divisor forces a 64-bit division, so an accumulator of -2^31 with divisor -1 does
    // not trap.
    const int64_t d = divisor;
    for (int32_t i = 0; i < count; ++i)
      destination[i] = Low16(int32_t(accumulator[i] / d));
  }
}

double Sum_VectorInt(const int16_t* data, int32_t count) {
  if (!data || count <= 0) return 0.0;
  double total = 0.0;
  // Each chunk is summed exactly in integers and only the chunk totals are added as doubles. For
  // 100000 samples that is three chunks of 32766 and a last one of 1702. The total stays below
  // 2^53 for any int32_t count, so it is exact.
  for (int32_t i = 0; i < count; i += kSumChunk)
    total += double(SumChunk_1(data + i, std::min(kSumChunk, count - i)));
  return total;
}

double Mean_VectorInt(const int16_t* data, int32_t count) {
  if (!data || count <= 0) return 0.0;
  return Sum_VectorInt(data, count) / count;
}

double Variance_VectorInt(const int16_t* data, int32_t count, double& mean) {
  if (!data || count < 2) return 0.0;
  const double s = Sum_VectorInt(data, count);
  const double q = SumSquares_2(data, count);
  // mean is written only when there are at least two samples; otherwise the caller's value stays.
  mean = s / count;
  // Uses the sums directly instead of a second pass over the data: 1, 2, 3 give s = 6, q = 14 and
  // mean 2, so the variance is (14 - 6 * 2) / 2 = 1.
  return (q - s * mean) / (count - 1);
}

double ScalarProduct_VectorInt(const int16_t* first, const int16_t* second, int32_t count) {
  if (!first || !second || count <= 0) return 0.0;
  return Reduce2<double>(first, second, count,
                         [](int16_t a, int16_t b) { return double(int32_t(a) * b); });
}

void Limits_VectorInt(const int16_t* data, int32_t count, int32_t& minimum, int32_t& maximum,
                      int32_t& minimumIndex, int32_t& maximumIndex, bool allValues) {
  // The indices are reset even when there is no data, while minimum and maximum then keep the
  // caller's values.
  minimumIndex = 0;
  maximumIndex = 0;
  if (!data || count <= 0) return;
  minimum = data[0];
  maximum = data[0];
  int32_t i = 0;
  if (!allValues) {
    // The search must start from a nonzero sample, or a leading 0 would stand as minimum or
    // maximum although zeros are to be skipped. For 0, 5, -3, 0 it starts at index 1 and ends with
    // -3 at index 2 and 5 at index 1.
    while (i < count && data[i] == 0)
      ++i;
    if (i == count) return; // all zero: the first element and index 0 stand
    minimum = maximum = data[i];
    minimumIndex = maximumIndex = i;
  }
  int32_t mn = minimum, mx = maximum;
  for (; i < count; ++i) {
    const int32_t x = data[i];
    if (!allValues && x == 0) continue;
    // The strict comparisons keep the index of the first occurrence of an extreme. One sample
    // cannot pass both tests, because mn never exceeds mx, so the else loses nothing.
    if (x < mn) {
      mn = x;
      minimumIndex = i;
    } else if (x > mx) {
      mx = x;
      maximumIndex = i;
    }
  }
  minimum = mn;
  maximum = mx;
}

void Clip_VectorInt(const int16_t* source, int16_t* destination, int32_t count, int32_t lowLimit,
                    int16_t lowValue, int32_t& lowCount, int32_t highLimit, int16_t highValue,
                    int32_t& highCount) {
  if (!source || !destination || count <= 0) return;
  // With limits that meet or cross, everything becomes lowValue and neither counter changes.
  if (lowLimit >= highLimit) {
    Fill16_3(destination, count, lowValue);
    return;
  }
  uint32_t lows = 0, highs = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = source[i];
    // Both limits are inclusive, so a sample equal to a limit is replaced and counted. The limits
    // are 32 bits wide, so a value such as -40000 for lowLimit switches that side off.
    if (x <= lowLimit) {
      destination[i] = lowValue;
      ++lows;
    } else if (x >= highLimit) {
      destination[i] = highValue;
      ++highs;
    } else {
      destination[i] = int16_t(x);
    }
  }
  lowCount = int32_t(uint32_t(lowCount) + lows);
  highCount = int32_t(uint32_t(highCount) + highs);
}

int32_t Search_VectorInt(const int16_t* data, int32_t count, int32_t value) {
  if (!data) return -1;
  // Returns the first match. The comparison is made in 32 bits, so a value outside the 16-bit
  // range is never found, and a count of 0 or below falls through to -1.
  for (int32_t i = 0; i < count; ++i)
    if (data[i] == value) return i;
  return -1;
}

void Histogram_VectorInt(const int16_t* data, int32_t count, int32_t offset, int32_t binWidth,
                         float* bins, int32_t numberOfBins, int32_t& underflow, int32_t& overflow) {
  if (!data || !bins || count <= 0 || numberOfBins <= 0 || binWidth <= 0) return;
  // Unlike the counters of Clip_VectorInt, these two start from 0 on each valid call.
  underflow = 0;
  overflow = 0;
  // Counts live as 32-bit integers in the bins' own storage, then become singles in place.
  std::memset(bins, 0, size_t(numberOfBins) * sizeof(float));
  for (int32_t i = 0; i < count; ++i) {
    // The sum is formed in 64 bits so that a large offset cannot overflow. With offset 50, width
    // 10 and 5 bins, -1 gives 49 / 10 = bin 4, while 3 gives 53 / 10 = 5 and counts as overflow.
    const int64_t b = (int64_t(data[i]) + offset) / binWidth; // truncating: -w+1 .. -1 -> bin 0
    if (b < 0) {
      ++underflow;
    } else if (b >= numberOfBins) {
      ++overflow;
    } else {
      qm::vec::CountInBin<uint32_t>(bins, b);
    }
  }
  // This must wait until all samples are counted, because afterwards the storage holds floats and
  // no longer integer counts.
  qm::vec::CountsToValues<uint32_t>(bins, numberOfBins);
}

void InsertSort_VectorInt(int16_t* data, int32_t count) {
  if (!data || count <= 1) return;
  for (int32_t i = 1; i < count; ++i) {
    const int16_t v = data[i];
    int32_t j = i;
    // The part before i is already sorted, and larger elements move up one place until v fits.
    // Nearly sorted data takes close to one pass, while reversed data takes time proportional to
    // the square of count.
    while (j > 0 && data[j - 1] > v) {
      data[j] = data[j - 1];
      --j;
    }
    data[j] = v;
  }
}

int32_t Checksum8_VectorInt(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  // The unsigned accumulator wraps modulo 2^32, so splitting the sum among vector lanes cannot
  // change the result.
  return int32_t(Reduce1<uint32_t>(p, length, [](unsigned char b) { return uint32_t(b); }));
}

int32_t Checksum16_VectorInt(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  const int32_t words = length / 2;
  uint32_t sum = 0;
  int32_t i = 0;
  // The block copy reads words in the machine's own byte order, which matches the low-byte-first
  // format only on a little-endian machine. Elsewhere i stays 0 and PlainSum16 handles the whole
  // block.
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t acc[qm::vec::kBlock] = {};
    for (; words - i >= qm::vec::kBlock; i += qm::vec::kBlock) {
      uint16_t w[qm::vec::kBlock];
      // Copying into w allows any alignment of p. The index i counts words, so the byte position
      // is 2 * i.
      std::memcpy(w, p + 2 * int64_t(i), sizeof w);
      for (int32_t k = 0; k < qm::vec::kBlock; ++k)
        acc[k] += w[k];
    }
    for (uint32_t a : acc)
      sum += a;
  }
  // PlainSum16 receives the bytes not yet summed: the words short of a full block and, for an odd
  // length, the last byte.
  return int32_t(sum + uint32_t(qm::PlainSum16(p + 2 * int64_t(i), length - 2 * i)));
}

int32_t Checksum32_VectorInt(const void* address, int32_t length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const unsigned char*>(address);
  const int32_t words = length / 4;
  uint32_t sum = 0;
  int32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t acc[qm::vec::kBlock] = {};
    // Each lane adds every kBlock-th word and wraps on its own; since addition modulo 2^32 can be
    // regrouped freely, the lanes together equal the sum taken in order.
    for (; words - i >= qm::vec::kBlock; i += qm::vec::kBlock) {
      uint32_t w[qm::vec::kBlock];
      std::memcpy(w, p + 4 * int64_t(i), sizeof w);
      for (int32_t k = 0; k < qm::vec::kBlock; ++k)
        acc[k] += w[k];
    }
    for (uint32_t a : acc)
      sum += a;
  }
  // The remainder passed on is the words short of a full block plus up to three bytes when length
  // is not a multiple of 4.
  return int32_t(sum + uint32_t(qm::PlainSum32(p + 4 * int64_t(i), length - 4 * i)));
}
