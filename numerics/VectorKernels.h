#pragma once
// Loop skeletons and scalar conversions shared by the vector modules (VectorInt, VectorReal,
// VectorLongReal); nothing outside those modules includes this header.
//
// Element-wise work runs over fixed blocks staged through small local arrays. The compute loop
// then has a known trip count and cannot alias the caller's arrays, which lets the compiler
// vectorise it at -O2 without run-time alias checks; an in-place call stays correct because a
// whole block is read before any of it is written. Reductions keep several partial sums so the
// additions do not form one long dependency chain (the order of additions is therefore not the
// plain left-to-right one; integer sums are unaffected).
#include <cstdint>
#include <cstring>

namespace qm::vec {

constexpr int32_t kBlock = 32;

// d[i] := v for i = 0 .. n-1, a block of copies at a time (a plain fill of unknown length stays
// scalar).
template <class T> inline void Fill(T* d, int32_t n, T v) {
  T block[kBlock];
  for (T& b : block) b = v;
  int32_t i = 0;
  for (; n - i >= kBlock; i += kBlock) std::memcpy(d + i, block, sizeof block);
  for (; i < n; ++i) d[i] = v;
}

// d[i] := f(s[i]) for i = 0 .. n-1.
template <class In, class Out, class F> inline void Map1(const In* s, Out* d, int32_t n, F f) {
  int32_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    In a[kBlock];
    Out r[kBlock];
    std::memcpy(a, s + i, sizeof a);
    for (int32_t k = 0; k < kBlock; ++k)
      r[k] = f(a[k]);
    std::memcpy(d + i, r, sizeof r);
  }
  for (; i < n; ++i)
    d[i] = f(s[i]);
}

// d[i] := f(s[i], t[i]) for i = 0 .. n-1.
template <class In1, class In2, class Out, class F>
inline void Map2(const In1* s, const In2* t, Out* d, int32_t n, F f) {
  int32_t i = 0;
  for (; n - i >= kBlock; i += kBlock) {
    In1 a[kBlock];
    In2 b[kBlock];
    Out r[kBlock];
    std::memcpy(a, s + i, sizeof a);
    std::memcpy(b, t + i, sizeof b);
    for (int32_t k = 0; k < kBlock; ++k)
      r[k] = f(a[k], b[k]);
    std::memcpy(d + i, r, sizeof r);
  }
  for (; i < n; ++i)
    d[i] = f(s[i], t[i]);
}

// Sum of f(s[i]) in Acc, kept in eight partial sums. Separate scalars (not an array) stay in
// registers, and the compiler packs them into vector accumulators.
template <class Acc, class In, class F> inline Acc Reduce1(const In* s, int32_t n, F f) {
  Acc a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
  int32_t i = 0;
  for (; n - i >= 8; i += 8) {
    a0 += f(s[i]);
    a1 += f(s[i + 1]);
    a2 += f(s[i + 2]);
    a3 += f(s[i + 3]);
    a4 += f(s[i + 4]);
    a5 += f(s[i + 5]);
    a6 += f(s[i + 6]);
    a7 += f(s[i + 7]);
  }
  Acc total = ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
  for (; i < n; ++i)
    total += f(s[i]);
  return total;
}

// Sum of f(s[i], t[i]) in Acc, kept in eight partial sums as in Reduce1.
template <class Acc, class In1, class In2, class F>
inline Acc Reduce2(const In1* s, const In2* t, int32_t n, F f) {
  Acc a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
  int32_t i = 0;
  for (; n - i >= 8; i += 8) {
    a0 += f(s[i], t[i]);
    a1 += f(s[i + 1], t[i + 1]);
    a2 += f(s[i + 2], t[i + 2]);
    a3 += f(s[i + 3], t[i + 3]);
    a4 += f(s[i + 4], t[i + 4]);
    a5 += f(s[i + 5], t[i + 5]);
    a6 += f(s[i + 6], t[i + 6]);
    a7 += f(s[i + 7], t[i + 7]);
  }
  Acc total = ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7));
  for (; i < n; ++i)
    total += f(s[i], t[i]);
  return total;
}

// The low 16 bits of a 32-bit value as a signed sample (two's complement wrap).
inline int16_t Low16(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}
inline int16_t Low16(uint32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// Truncation toward zero; a non-number or a value outside the 32-bit range gives -2147483648.
// Written as a select feeding one conversion so the loops that use it stay branch-free.
inline int32_t TruncToInt32(double x) {
  bool valid = (x > -2147483649.0) & (x < 2147483648.0);
  return static_cast<int32_t>(valid ? x : -2147483648.0);
}

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3); a non-number or a result
// outside the 32-bit range gives -2147483648. Exact for every double: the fraction is taken
// against the truncated value, so no "+ 0.5" rounding error can creep in.
inline int32_t RoundToInt32(double x) {
  bool valid = (x > -2147483648.5) & (x < 2147483647.5);
  double c = valid ? x : -2147483648.0;
  double t = static_cast<double>(static_cast<int32_t>(c));
  double fraction = c - t;
  t += fraction >= 0.5 ? 1.0 : 0.0;
  t -= fraction <= -0.5 ? 1.0 : 0.0;
  return static_cast<int32_t>(t);
}

// Finite: neither infinite nor a NaN (branch-free, so usable inside vectorised loops).
inline bool IsFinite(double x) {
  return (x - x) == 0.0;
}

// Shift counts act modulo 32 on their magnitude.
inline int32_t ShiftAmount(int32_t shift) {
  int64_t m = shift < 0 ? -static_cast<int64_t>(shift) : shift;
  return static_cast<int32_t>(m & 31);
}

// Histograms count in the bins' own storage: each bin holds an unsigned integer of the bin
// type's width while counting, and CountsToValues turns the counts into values in place.
template <class Count, class T> inline void CountInBin(T* bins, int64_t bin) {
  Count c;
  std::memcpy(&c, bins + bin, sizeof c);
  ++c;
  std::memcpy(bins + bin, &c, sizeof c);
}
template <class Count, class T> inline void CountsToValues(T* bins, int32_t numberOfBins) {
  for (int32_t b = 0; b < numberOfBins; ++b) {
    Count c;
    std::memcpy(&c, bins + b, sizeof c);
    bins[b] = T(c);
  }
}

} // namespace qm::vec
