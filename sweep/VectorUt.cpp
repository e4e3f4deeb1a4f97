/*
 * Converts sample arrays between INT16, INT32, REAL and LONGREAL, sets and extracts bits of 16-bit
 * words, reduces runs of samples to one value per group, and takes a trace's zero level from part
 * of a segment. The routines are plain loops over buffers the caller owns; null pointers and empty
 * counts end them early, and unsupported formats also write an alert line. Filtered compression
 * works in the scratch vector shared through State_StimBase, so whatever that held before is
 * overwritten. Compression of a long run can be split into pieces when the samples around each
 * piece are passed along for the filter.
 */
#include "VectorUt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "DataFile.h"
#include "Filter.h"
#include "LongMath.h"
#include "Pulsed.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "TermIO.h"
#include "VectorInt.h"
#include "VectorLongReal.h"
#include "VectorReal.h"


namespace {

bool bodyDone_VectorUt = false;

// Halves away from zero, as every time-to-count and real-to-integer conversion here.
int64_t Nearest(double x) { return static_cast<int64_t>(std::llround(x)); }

// At most 20 characters of the name are taken, so the whole message (8 + 20 + 27 characters) fits
// the 80-byte line.
void RamFormatError_1(const char* name) {
  char line[80] = "Error: \"";
  std::strncat(line, name, 20);
  std::strncat(line, "\" RAM-format not supported.", sizeof line - std::strlen(line) - 1);
  WriteAlertLine_TermIO(line);
}

// The scratch vector as REALs, or nil when it cannot hold `places` of them.
float* Scratch_2(int64_t places) {
  // ScratchSize counts bytes and a REAL takes 4. The 64-bit count keeps the product from
  // overflowing for long windows.
  if (!State_StimBase.ScratchVector || places * 4 > State_StimBase.ScratchSize) return nullptr;
  return static_cast<float*>(State_StimBase.ScratchVector);
}

// Truncation drops the fraction towards zero, so -2.7 becomes -2 where the rounding variants give
// -3. Going through int64 means results are not clamped to the target's range: 40000 is stored in
// an INT16 as -25536.
template <class S>
void ToInt16Trunc(const S* s, int16_t* t, int32_t n, double f, double o) {
  for (int32_t i = 0; i < n; ++i) t[i] = static_cast<int16_t>(static_cast<int64_t>(f * s[i] + o));
}
template <class S>
void ToInt16Round(const S* s, int16_t* t, int32_t n, double f, double o) {
  for (int32_t i = 0; i < n; ++i) t[i] = static_cast<int16_t>(Nearest(f * s[i] + o));
}
template <class S>
void ToInt32Trunc(const S* s, int32_t* t, int32_t n, double f, double o) {
  for (int32_t i = 0; i < n; ++i) t[i] = static_cast<int32_t>(static_cast<int64_t>(f * s[i] + o));
}
template <class S>
void ToInt32Round(const S* s, int32_t* t, int32_t n, double f, double o) {
  for (int32_t i = 0; i < n; ++i) t[i] = static_cast<int32_t>(Nearest(f * s[i] + o));
}

// One value per group of `factor` samples: the first sample (pick mode, or a factor of 1) or
// the mean of the first factor - skip samples, times scale plus offset, stored or added.
template <class S>
void GroupsOf_3(const S* src, float* target, int32_t groups, int32_t factor, int32_t skip,
                double scale, double offset, bool accumulate, bool pick) {
  if constexpr (std::is_same_v<S, int16_t>) {
    if (factor == 1 && !accumulate) {
      Int16ToReal_DataFile(src, target, groups, scale, offset);
      return;
    }
  }
  // Only the first sample of each group is read here, and skip has no effect. The index is formed
  // in 64 bits because group times factor is a product of two 32-bit values.
  if (pick || factor == 1) {
    for (int32_t g = 0; g < groups; ++g) {
      const double v = double(src[int64_t(g) * factor]) * scale + offset;
      target[g] = accumulate ? float(target[g] + v) : float(v);
    }
    return;
  }
  // Compress_VectorUt turns away skip >= factor, so n is at least 1 and the division is defined.
  // With factor 5 and skip 2, samples 2, 4, 6 are averaged and the last two ignored; scale 0.5 and
  // offset 1 then give 12 * (0.5 / 3) + 1 = 3.
  const int32_t n = factor - skip;
  const double k = scale / n;
  for (int32_t g = 0; g < groups; ++g) {
    const S* p = src + int64_t(g) * factor;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += p[i];
    const double v = sum * k + offset;
    target[g] = accumulate ? float(target[g] + v) : float(v);
  }
}

}  // namespace

void Body_VectorUt() {
  if (bodyDone_VectorUt) return;
  // Set before the calls, so a nested call returns at once instead of starting the bodies again.
  bodyDone_VectorUt = true;
  Body_VectorInt();
  Body_VectorLongReal();
  Body_VectorReal();
}

// Each result is source * factor + offset. Formats are checked before the count, so an unknown
// format fails even for an empty array, while a valid pair with nothing to convert succeeds.
// ramTarget is refused for the two integer targets and has no effect on the real ones.
bool ConvertFormat_VectorUt(uint8_t sourceFormat, uint8_t targetFormat, const void* source,
                            void* target, int32_t count, double factor, double offset,
                            bool ramTarget) {
  if (!source || !target) return false;
  if (sourceFormat > 3) {
    WriteAlertLine_TermIO("Error: unknown data-format of source.");
    return false;
  }
  if (targetFormat > 3) {
    WriteAlertLine_TermIO("Error: unknown data-format of target");
    return false;
  }
  if (count <= 0) return true;
  const auto* i16 = static_cast<const int16_t*>(source);
  const auto* i32 = static_cast<const int32_t*>(source);
  const auto* r32 = static_cast<const float*>(source);
  const auto* r64 = static_cast<const double*>(source);
  switch (targetFormat) {
    case Int16Format_VectorUt: {
      if (ramTarget) {
        RamFormatError_1("int16");
        return false;
      }
      auto* t = static_cast<int16_t*>(target);
      switch (sourceFormat) {
        case Int16Format_VectorUt: Scale_VectorInt(i16, t, count, factor, offset, false); break;
        // INT32 sources are truncated and LONGREAL sources rounded with halves away from zero: a
        // scaled 2.5 is stored as 2 from the former and 3 from the latter.
        case Int32Format_VectorUt: ToInt16Trunc(i32, t, count, factor, offset); break;
        case RealFormat_VectorUt: ScaleAndRound_VectorInt(r32, t, count, factor, offset, false); break;
        default: ToInt16Round(r64, t, count, factor, offset); break;
      }
      break;
    }
    case Int32Format_VectorUt: {
      if (ramTarget) {
        RamFormatError_1("int32");
        return false;
      }
      auto* t = static_cast<int32_t*>(target);
      switch (sourceFormat) {
        case Int16Format_VectorUt: ToInt32Trunc(i16, t, count, factor, offset); break;
        case Int32Format_VectorUt: ToInt32Trunc(i32, t, count, factor, offset); break;
        case RealFormat_VectorUt: ToInt32Round(r32, t, count, factor, offset); break;
        default: ToInt32Round(r64, t, count, factor, offset); break;
      }
      break;
    }
    case RealFormat_VectorUt: {
      auto* t = static_cast<float*>(target);
      switch (sourceFormat) {
        case Int16Format_VectorUt: Float_VectorInt(i16, t, count); break;
        case Int32Format_VectorUt: FromInt32_VectorReal(i32, t, count); break;
        case RealFormat_VectorUt: Copy_VectorReal(r32, t, count); break;
        default: LongToShort_VectorReal(r64, t, count); break;
      }
      // Scaling runs in place on samples already converted to REAL, so an INT32 beyond 24
      // significant bits loses its low bits before the factor applies: 16777217 is scaled as
      // 16777216. The LONGREAL branch holds every INT32 exactly.
      Scale_VectorReal(t, t, count, factor, offset);
      break;
    }
    default: {
      auto* t = static_cast<double*>(target);
      switch (sourceFormat) {
        case Int16Format_VectorUt: LFloat_VectorInt(i16, t, count); break;
        case Int32Format_VectorUt: FromInt32_VectorLongReal(i32, t, count); break;
        case RealFormat_VectorUt: ShortToLong_VectorReal(r32, t, count); break;
        default: Copy_VectorLongReal(r64, t, count); break;
      }
      Scale_VectorLongReal(t, t, count, factor, offset);
      break;
    }
  }
  return true;
}

// mask names the bits a word keeps, and value is then ORed in: word 0x1234 with mask 0x00F0 and
// value 0x0001 becomes 0x0031. The branches for 0 and 0xFFFF give the same results as the general
// formula.
void SetBits_VectorUt(int16_t* words, int32_t count, uint16_t mask, uint16_t value) {
  if (!words || count <= 0) return;
  for (int32_t i = 0; i < count; ++i) {
    const auto w = static_cast<uint16_t>(words[i]);
    uint16_t r;
    if (mask == 0) r = value;
    else if (mask == 0xFFFF) r = uint16_t(w | value);
    else r = uint16_t(value | (mask & w));
    words[i] = static_cast<int16_t>(r);
  }
}

void SetBit_VectorUt(int16_t* words, int32_t count, uint16_t mask, uint16_t value) {
  if (!words || count <= 0) return;
  // With value 0, a mask of 0xFFFF would change nothing, but a mask of 0 would clear all the
  // words. Here both leave the words alone, which is the difference from calling SetBits_VectorUt
  // directly.
  if (value == 0 && (mask == 0 || mask == 0xFFFF)) return;
  SetBits_VectorUt(words, count, mask, value);
}

// Replaces each word by 0 or 1. The shift is done on the unsigned word, so bit 15 of 0x8000 yields
// 1 and no sign bits are drawn in.
void ExtractBit_VectorUt(int16_t* words, int32_t count, int32_t bit) {
  if (!words || count <= 0 || bit < 0 || bit > 15) return;
  for (int32_t i = 0; i < count; ++i)
    words[i] = static_cast<int16_t>((static_cast<uint16_t>(words[i]) >> bit) & 1u);
}

// The elements keep their order; only the loop runs backwards. If both areas begin at the same
// address, writing element i covers bytes 4i to 4i+3, while the samples still to be read end at
// byte 2i-1, so none is overwritten before its turn.
void ReverseInt16ToReal_VectorUt(const int16_t* source, float* target, int32_t count) {
  if (!source || !target || count <= 0) return;
  for (int32_t i = count - 1; i >= 0; --i) target[i] = static_cast<float>(source[i]);
}

int32_t CompressFilterReach_VectorUt(int32_t factor) {
  if (factor <= 1) return 0;
  FilterParameters p{};
  // The cut-off has to stay the same as the one in Compress_VectorUt, or the reach would belong to
  // a different filter.
  double fc = 1.0 / factor;
  return std::max<int32_t>(0, SetGaussFilterParam_Filter(p, fc, 0, false));
}

void Compress_VectorUt(const void* source, float* target, int32_t points, int32_t factor,
                       int32_t skip, double scale, double offset, uint16_t mask,
                       uint8_t sourceFormat, bool accumulate, bool pick, bool filter,
                       int32_t before, int32_t after) {
  if (!source || !target || points <= 0 || factor <= 0 || skip >= factor) return;
  if (skip < 0) skip = 0;
  if (sourceFormat != Int16Format_VectorUt && sourceFormat != RealFormat_VectorUt) {
    WriteAlertLine_TermIO("Compress: illegal data format");
    return;
  }
  // An incomplete last group is dropped: 10 points with factor 4 give 2 values, and the last 2
  // points start no group.
  const int32_t groups = points / factor;
  // A non-zero mask treats samples as digital words. Bits cannot be averaged, so the first word of
  // each group is taken, and scale, offset, skip, pick and filter play no part. INT16 words are
  // read unsigned: -1 counts as 65535.
  if (mask != 0) {
    for (int32_t g = 0; g < groups; ++g) {
      const int64_t at = int64_t(g) * factor;
      uint32_t sample;
      float raw = 0;
      if (sourceFormat == Int16Format_VectorUt) {
        sample = static_cast<uint16_t>(static_cast<const int16_t*>(source)[at]);
        raw = float(sample);
      } else {
        raw = static_cast<const float*>(source)[at];
        sample = static_cast<uint16_t>(static_cast<int32_t>(raw));
      }
      // Accumulating ORs the masked bits into the word already in the target instead of adding: a
      // target of 1 with mask 4 and sample 6 becomes 5.
      if (accumulate) {
        const auto t = static_cast<uint16_t>(static_cast<int32_t>(target[g]));
        target[g] = float(uint16_t(t | (mask & sample)));
      } else if (mask == 0xFFFF) {
        target[g] = raw;
      } else {
        target[g] = float(mask & sample);
      }
    }
    return;
  }

  if (!(filter && factor > 1) && sourceFormat == Int16Format_VectorUt) {
    // Read the INT16 samples directly: the same values as a REAL copy, one pass fewer.
    GroupsOf_3(static_cast<const int16_t*>(source), target, groups, factor, skip, scale, offset,
               accumulate, pick);
    return;
  }
  // INT16 samples get this far only when the filter runs, and then src is redirected to the
  // filtered REALs before anything is read through it.
  const float* src = static_cast<const float*>(source);
  if (filter && factor > 1) {
    // The filter reads its neighbours: the samples given around the piece (of the same run of
    // stored samples) are filtered with it, so that a run filtered piece by piece is filtered
    // as when it is filtered whole.
    before = std::max(before, int32_t(0));
    after = std::max(after, int32_t(0));
    // The caller guarantees that before samples precede source and after samples follow its
    // points, since the whole window is read.
    const int32_t window = before + points + after;
    double fc = 1.0 / factor;
    const int32_t b = SetGaussFilter_Filter(fc, 0, false);
    // Layout: b places, the window's input, b more places, then the window's output. With window
    // 100 and b 6, input starts at 6, output at 112, and 212 places are needed.
    float* work = Scratch_2(2 * int64_t(window) + 2 * int64_t(b));
    if (!work) {
      WriteAlertLine_TermIO("Compress: scratch vector too small");
      return;
    }
    Set_VectorReal(work, 2 * b, 0);
    if (sourceFormat == Int16Format_VectorUt)
      Float_VectorInt(static_cast<const int16_t*>(source) - before, work + b, window);
    else
      Copy_VectorReal(static_cast<const float*>(source) - before, work + b, window);
    float* out = work + window + 2 * b;
    Real_Filter(work + b, out, window);
    // Skipping the leading neighbours puts the first group back on the piece's own first sample,
    // so the groups fall as they would without the filter.
    src = out + before;
  }
  GroupsOf_3(src, target, groups, factor, skip, scale, offset, accumulate, pick);
}

// from and to are fractions of the segment's length, and segments count from 1. On every early
// return ZeroData keeps its previous value.
void ComputeZeroData_VectorUt(SweepRecord* sweep, TraceRecord* trace, void* stimulation,
                              int32_t segment, double from, double to) {
  if (!sweep || !trace || !stimulation || segment <= 0) return;
  void* channel = GetTraceDASource_StimDecode(*trace, stimulation);
  if (!channel) return;
  int32_t first = 0, count = 0;
  SegmentPoints_StimDecode(sweep->SweepCount, stimulation, channel, trace->XInterval, segment,
                           first, count);
  // Bounds typed as whole percentages are not exact binary fractions: 20 points times
  // (0.58 - 0.18) come out just below 8, which counts as 8.
  auto whole = [](double points) { return qm::SampleIndex(points, qm::SampleRounding::Down); };
  // start must be taken before count is replaced by the length of the stretch. For a 20-point
  // segment from 0.18 to 0.58, start is first + 3 (3.6 rounded down) and count becomes 8.
  const int32_t start = first + whole(count * from);
  count = whole(count * (to - from));
  const int32_t have = trace->LoadedPoints;
  // A stretch running past the loaded samples is cut short: start 995 and count 8 with 1000 loaded
  // leave 5 points. A start at or beyond the loaded end gives a count of 0 or less, and the next
  // line returns.
  if (int64_t(start) + count > have) count = have - start;
  if (count <= 0 || start < 0 || !trace->DataBuffer) return;
  const double mean =
      Mean_VectorReal(static_cast<const float*>(trace->DataBuffer) + start, count, true);
  trace->ZeroData = mean;
}
