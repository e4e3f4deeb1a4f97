#include "TraceMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Buffer.h"
#include "Display.h"
#include "EncodeNext.h"
#include "EncodeUt.h"
#include "FormulaLink.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "Tree.h"
#include "VectorReal.h"

TraceDataProc OperandToTraceAdr_6 = nullptr;  // set by InitModule_TraceMath and every computation
ParserLevel ParserStack_7[100];
int32_t ParserIndex_8 = 0;
TempArea TempStack_9[100];
int32_t TempIndex_10 = 0;

namespace {

bool bodyDone = false;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr int WorkHigh = 127;          // the work text holds 128 characters
constexpr int MaxExpanded = 125;       // characters including a final inserted ")"

// Heap areas of temp entries 2..99, kept between evaluations; a fallback to the C++ heap is
// used only when no scratch heap was set up (tools and tests).
std::vector<float> fallbackAreas[100];

// The running sum of each integral of a computed trace at the end of the last chunk, in the
// order the integrals stand in its expression: a continuation chunk goes on from there. The
// point written before the chunk is no such sum once the integral is scaled, offset or taken
// inside brackets.
std::map<int32_t, std::vector<double>> runningSums;

// One evaluation's fixed inputs.
struct Evaluation {
  const char* text;   // the work text
  int length;
  int32_t target;
  void* context;
  bool first;
  char* message;
  int high;
  int32_t offset = 0;  // first point of the block being computed, in the traces' own counting
  std::size_t integrals = 0;  // integrals read so far in this evaluation
  // The target's first point computed now: 0 for a whole sweep, the piece's first point while a
  // sweep is computed piece by piece. The resolver gives every trace from its first point on.
  int32_t origin = 0;
  const TraceRecord* targetTrace = nullptr;  // its times (x start and interval); nil: unknown
};

// Where the target's points lie in time, for reading operands at those times.
struct Times {
  double start = 0, interval = 0;
};
Times TimesOf(const TraceRecord* t) { return t ? Times{t->XStart, t->XInterval} : Times{}; }

// Whether an operand's points lie at the target's point times.
bool SameTimes(const Times& a, const Times& b) {
  if (!(a.interval > 0) || !(b.interval > 0)) return true;  // nothing to go by
  const double tolerance = 1e-9 * std::max(a.interval, b.interval);
  return std::fabs(a.interval - b.interval) <= tolerance &&
         std::fabs(a.start - b.start) <= 0.5 * std::min(a.interval, b.interval);
}

// An operand read at the target's point times (the operand's point whose time span holds the
// target point's time), from the target's point 0 on: points [from, to) of it are filled.
std::vector<float> AtTargetTimes_[37];
float* ResampledOperand(int32_t n, const Times& target, const Times& operand, const float* data,
                        int32_t points, int32_t from, int32_t to, int32_t& count) {
  std::vector<float>& out = AtTargetTimes_[n >= 0 && n < 37 ? n : 0];
  auto index = [&](int64_t i) {
    const double t = target.start + double(i) * target.interval - operand.start;
    return int64_t(std::floor(t / operand.interval + 1e-9));
  };
  // The target's points that have an operand point: the operand's point index grows with i.
  int64_t last = points <= 0 ? 0
                             : std::max<int64_t>(0, int64_t(std::floor(
                                   (double(points) * operand.interval + operand.start -
                                    target.start) / target.interval)) + 1);
  while (last > 0 && index(last - 1) >= points) --last;
  while (points > 0 && index(last) < points && last < INT32_MAX) ++last;
  last = std::min<int64_t>(last, to);
  count = int32_t(last);
  if (out.size() < size_t(std::max<int64_t>(last, 1))) out.resize(size_t(std::max<int64_t>(last, 1)));
  for (int64_t i = std::max<int32_t>(from, 0); i < last; ++i) {
    const int64_t j = index(i);
    out[size_t(i)] = j < 0 ? NaN : data[j];
  }
  return out.data();
}

// Plain arithmetic is computed block by block so that the level areas stay in the cache; an
// expression that reaches across points (shift, mean, integral, derivative) runs in one block.
constexpr int32_t BlockPoints = 8192;

void Fail(Evaluation& e, std::string_view text) { Assign_Strings(e.message, e.high, text); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

int TextLength(const char* s, int high) {
  int n = 0;
  while (n <= high && s[n] != 0) ++n;
  return n;
}

const std::string_view quote = "\"";

// Commas separate arguments here, so they never count as a decimal mark.
bool ReadEngineering(const char* text, int high, int32_t& position, double& value) {
  const bool comma = AllowComma_EncodeUt(false);
  const bool ok = Engineering_EncodeNext(text, high, position, value);
  AllowComma_EncodeUt(comma);
  return ok;
}

// ---- priority expansion -----------------------------------------------------------------------

struct Expansion {
  const char* in;
  int length;
  int position;
  char out[WorkHigh + 1];
  int n;
  bool overflow;
};

void Put(Expansion& x, char c) {
  if (x.n >= MaxExpanded) {
    x.overflow = true;
    return;
  }
  x.out[x.n++] = c;
}

bool EndsOperand(const Expansion& x) {
  int i = x.n - 1;
  while (i >= 0 && x.out[i] == ' ') --i;
  if (i < 0) return false;
  const char c = x.out[i];
  if ((c >= '0' && c <= '9') || c == ')' || c == '.') return true;
  // A number may end in its prefix letter (2M); a letter after a name (S, M) is no operand.
  const char before = i > 0 ? x.out[i - 1] : ' ';
  return c >= 'A' && c <= 'Z' && ((before >= '0' && before <= '9') || before == '.');
}

// One bracket level; TRUE when the end of the expression was met inside it.
bool HandlePriorityInSubstring_36(Expansion& x) {
  bool open = false;     // an inserted bracket is open in this level
  int placeholder = -1;  // the blank after the last sign, may become "("
  while (!x.overflow) {
    if (x.position >= x.length || x.in[x.position] == ';') {
      if (open) Put(x, ')');
      return true;
    }
    const char c = Upper(x.in[x.position++]);
    switch (c) {
      case '(':
        // A bracket directly after an operand is an implied product and binds like one.
        if (!open && placeholder > 1 && EndsOperand(x)) {
          x.out[placeholder] = '(';
          open = true;
        }
        Put(x, '(');
        if (HandlePriorityInSubstring_36(x)) return true;
        break;
      case ')':
        Put(x, ')');
        if (open) Put(x, ')');
        return false;
      case '+':
      case '-':
        if (open) Put(x, ')');
        open = false;
        // Every sign leaves a placeholder, so that each later product gets its own bracket.
        Put(x, c);
        placeholder = x.n;
        Put(x, ' ');
        if (x.position < x.length && x.in[x.position] == ' ') ++x.position;
        break;
      case '*':
      case '/':
        if (!open && placeholder > 1) {
          x.out[placeholder] = '(';
          open = true;
        }
        Put(x, c);
        break;
      default:
        Put(x, c);
    }
  }
  return true;
}

bool HandleOperationPriority_37(const char* expression, int length, char* work) {
  Expansion x{};
  x.in = expression;
  x.length = length;
  while (!x.overflow && !HandlePriorityInSubstring_36(x)) {
    // A ")" without its "(" ends a level early; the rest still belongs to the expression and
    // the evaluation reports the stray bracket.
  }
  if (x.overflow) return false;
  std::copy(x.out, x.out + x.n, work);
  work[x.n] = 0;
  return true;
}

// ---- areas and operands -----------------------------------------------------------------------

bool EnsureArea(int32_t index, int32_t points) {
  TempArea& a = TempStack_9[index];
  if (a.Address && a.Capacity >= points) return true;
  const int32_t capacity = std::max(points, State_StimBase.MaxSamplePoints);
  BufferHandle heap = State_StimBase.ScratchHeap;
  const bool fromFallback = a.Address && a.Address == fallbackAreas[index].data();
  if (fromFallback) {
    fallbackAreas[index] = {};
    a.Address = nullptr;
    a.Capacity = 0;
  }
  if (heap) {
    if (a.Address) {
      void* old = a.Address;
      Deallocate_Buffer(heap, int64_t(a.Capacity) * 4, old);
      a.Address = nullptr;
      a.Capacity = 0;
    }
    void* block = nullptr;
    Allocate_Buffer(heap, int64_t(capacity) * 4, block);
    if (!block) return false;
    a.Address = static_cast<float*>(block);
  } else {
    try {
      fallbackAreas[index].assign(std::size_t(capacity), 0.0f);
    } catch (const std::bad_alloc&) {
      return false;
    }
    a.Address = fallbackAreas[index].data();
  }
  a.Capacity = capacity;
  return true;
}

ParserLevel& Current() { return ParserStack_7[ParserIndex_8]; }

void StartLevel(ParserLevel& l) {
  l.Value = 0;
  l.Operand1 = NoOperand_TraceMath;
  l.Operand2 = NoOperand_TraceMath;
  l.Shift1 = 0;
  l.Shift2 = 0;
  l.Status = 0;
  l.Operation = '+';
  l.Empty = true;
}

// A trace operand (or trace buffer) from its first point on, read at the target's point times;
// dx: the spacing of the points given. Trace buffers are taken as they stand.
bool TraceOperand(Evaluation& e, int32_t operand, TraceRecord*& trace, float*& data,
                  int32_t& points, double& dx) {
  points = 0;
  if (!OperandToTraceAdr_6(operand, e.context, trace, data, points, e.message, e.high))
    return false;
  dx = trace ? trace->XInterval : 0;
  const Times target = TimesOf(e.targetTrace), own = TimesOf(trace);
  if (operand > 32 || !data || !trace || !e.targetTrace || SameTimes(target, own)) return true;
  // A trace of another spacing (the target compressed, the operand not, or the other way
  // round) is read at the target's own point times, not point for point.
  // Filled as far as the operand reaches: a shift reads beyond the level's points.
  const int32_t first = e.origin + e.offset;
  data = ResampledOperand(operand, target, own, data, points, std::max(0, first - 1), INT32_MAX,
                          points);
  dx = target.interval;
  return true;
}

// Samples and count of an operand, the count cut to the current level's size.
bool OperandToAdr_14(Evaluation& e, int32_t operand, float*& data, int32_t& count) {
  const int32_t size = Current().Size;
  data = nullptr;
  if (operand <= 0) {
    const ParserLevel& l = ParserStack_7[-operand];
    data = l.Data;
    count = std::min(l.Size, size);
    return true;
  }
  count = size;
  if (!e.context) return true;
  TraceRecord* trace = nullptr;
  int32_t points = 0;
  double dx = 0;
  if (!TraceOperand(e, operand, trace, data, points, dx)) return false;
  const int32_t first = e.origin + e.offset;
  if (data) data += first;
  count = std::clamp(points - first, 0, size);
  return true;
}

// Point-by-point kernels whose pointers the compiler may take as not overlapping, so that it
// vectorises them; a result written over one of its sources uses the in-place form.
template <class Op>
void UnaryKernel(float* __restrict dst, const float* __restrict src, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) dst[i] = op(src[i]);
}
template <class Op> void UnaryInPlace(float* __restrict dst, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) dst[i] = op(dst[i]);
}
template <class Op>
void BinaryKernel(float* __restrict dst, const float* __restrict a, const float* __restrict b,
                  int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) dst[i] = op(a[i], b[i]);
}
template <class Op>
void BinaryInPlaceA(float* __restrict dst, const float* __restrict b, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) dst[i] = op(dst[i], b[i]);
}
template <class Op>
void BinaryInPlaceB(float* __restrict dst, const float* __restrict a, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) dst[i] = op(a[i], dst[i]);
}
bool Overlap(const float* x, const float* y, int32_t n) { return x < y + n && y < x + n; }

// Which source point feeds result point i for a shift k (reads k points later).
template <class Op>
void ShiftedUnary(float* dst, const float* src, int32_t n, int32_t k, Op op) {
  if (k == 0) {
    if (dst == src) UnaryInPlace(dst, n, op);
    else if (!Overlap(dst, src, n)) UnaryKernel(dst, src, n, op);
    else for (int32_t i = 0; i < n; ++i) dst[i] = op(src[i]);
  } else if (k >= n || -k >= n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = NaN;
  } else if (k > 0) {
    for (int32_t i = 0; i < n - k; ++i) dst[i] = op(src[i + k]);
    for (int32_t i = n - k; i < n; ++i) dst[i] = NaN;
  } else {
    const int32_t m = -k;
    for (int32_t i = n - 1; i >= m; --i) dst[i] = op(src[i - m]);
    for (int32_t i = 0; i < m; ++i) dst[i] = NaN;
  }
}

// The unshifted operations as single passes of the vector routines; FALSE where a routine
// would not keep the element rule (a factor of 0 would turn NaN points into 0).
bool UnaryVector(float* dst, const float* src, int32_t n, double v, bool valueLeft, char op) {
  switch (op) {
    case '*':
      if (v == 0) return false;
      Scale_VectorReal(src, dst, n, v, 0);
      return true;
    case '+': Offset_VectorReal(src, dst, n, v); return true;
    case '-':
      if (valueLeft) Scale_VectorReal(src, dst, n, -1, v);
      else Offset_VectorReal(src, dst, n, -v);
      return true;
    case '/':
      if (valueLeft) {
        Inverse_VectorReal(src, dst, n, v);
        return true;
      }
      if (v == 0 || !std::isfinite(1.0 / v) || 1.0 / v == 0) return false;
      Scale_VectorReal(src, dst, n, 1.0 / v, 0);
      return true;
    default: return false;
  }
}

// Points of the level's area beyond what the operands supply (a trace shorter than the target)
// have no source; without this they would keep what an earlier evaluation left there.
void NoSourceBeyond(int32_t n) {
  const ParserLevel& l = Current();
  if (l.Data) std::fill(l.Data + std::max(n, 0), l.Data + std::max(l.Size, 0), NaN);
}

// Value-with-operand: the operand (with its pending shift) and a scalar into the level's area.
bool OperandwithValue_16(Evaluation& e, int32_t operand, int32_t& shift, double value,
                         bool valueLeft, char operation) {
  float* src = nullptr;
  int32_t n = 0;
  if (!OperandToAdr_14(e, operand, src, n)) return false;
  const int32_t k = shift;
  shift = 0;
  if (!e.context) return true;
  float* dst = Current().Data;
  if (!src || !dst) return true;
  NoSourceBeyond(n);
  if (k == 0 && UnaryVector(dst, src, n, value, valueLeft, operation)) return true;
  const float v = float(value);
  switch (operation) {
    case '*': ShiftedUnary(dst, src, n, k, [v](float a) { return a * v; }); break;
    case '+': ShiftedUnary(dst, src, n, k, [v](float a) { return a + v; }); break;
    case '-':
      if (valueLeft) ShiftedUnary(dst, src, n, k, [v](float a) { return v - a; });
      else ShiftedUnary(dst, src, n, k, [v](float a) { return a - v; });
      break;
    case '/':
      if (valueLeft) {
        ShiftedUnary(dst, src, n, k, [v](float a) { return v / a; });
      } else {
        const float r = float(1.0 / value);
        ShiftedUnary(dst, src, n, k, [r](float a) { return a * r; });
      }
      break;
    default: Fail(e, "Math. Error: illegal operation symbol."); return false;
  }
  return true;
}

bool VectorOp(float* dst, const float* a, const float* b, int32_t n, char symbol) {
  switch (symbol) {
    case '*': Multiply_VectorReal(a, b, dst, n); return true;
    case '+': Add_VectorReal(a, b, dst, n); return true;
    case '-': Subtract_VectorReal(a, b, dst, n); return true;
    case '/': Divide_VectorReal(a, b, dst, n); return true;
    default: return false;
  }
}

template <class Op>
void Binary(float* dst, const float* a, int32_t ka, const float* b, int32_t kb, int32_t n,
            char symbol, Op op) {
  if (ka == 0 && kb == 0 && VectorOp(dst, a, b, n, symbol)) return;
  if (ka == 0 && kb == 0) {
    const bool onA = dst == a, onB = dst == b;
    if (onA && !onB && !Overlap(dst, b, n)) BinaryInPlaceA(dst, b, n, op);
    else if (onB && !onA && !Overlap(dst, a, n)) BinaryInPlaceB(dst, a, n, op);
    else if (!Overlap(dst, a, n) && !Overlap(dst, b, n)) BinaryKernel(dst, a, b, n, op);
    else for (int32_t i = 0; i < n; ++i) dst[i] = op(a[i], b[i]);
    return;
  }
  // Result point i pairs a's point i + ka with b's point i + kb. Sources that are the result
  // area itself are read from a copy so that no point is overwritten before it is used.
  std::vector<float> copyA, copyB;
  if (a == dst) a = (copyA.assign(a, a + n), copyA.data());
  if (b == dst) b = (copyB.assign(b, b + n), copyB.data());
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ia = int64_t(i) + ka, ib = int64_t(i) + kb;
    dst[i] = (ia < 0 || ia >= n || ib < 0 || ib >= n) ? NaN : op(a[ia], b[ib]);
  }
}

bool Operand1withOperand2_15(Evaluation& e) {
  ParserLevel& l = Current();
  float *a = nullptr, *b = nullptr;
  int32_t na = 0, nb = 0;
  if (!OperandToAdr_14(e, l.Operand1, a, na) || !OperandToAdr_14(e, l.Operand2, b, nb))
    return false;
  const int32_t ka = l.Shift1, kb = l.Shift2;
  l.Shift1 = 0;
  l.Shift2 = 0;
  if (!e.context || !a || !b || !l.Data) return true;
  const int32_t n = std::min(na, nb);
  NoSourceBeyond(n);
  switch (l.Operation) {
    case '*': Binary(l.Data, a, ka, b, kb, n, '*', [](float x, float y) { return x * y; }); break;
    case '+': Binary(l.Data, a, ka, b, kb, n, '+', [](float x, float y) { return x + y; }); break;
    case '-': Binary(l.Data, a, ka, b, kb, n, '-', [](float x, float y) { return x - y; }); break;
    case '/': Binary(l.Data, a, ka, b, kb, n, '/', [](float x, float y) { return x / y; }); break;
    default: Fail(e, "Math. Error: illegal operation symbol."); return false;
  }
  return true;
}

// Copies an operand with its shift into the current level's area.
bool CopyToTarget_24(Evaluation& e, int32_t operand, int32_t shift) {
  float* src = nullptr;
  int32_t n = 0;
  if (!OperandToAdr_14(e, operand, src, n)) return false;
  float* dst = Current().Data;
  if (!e.context || !src || !dst) return true;
  if (src == dst && shift == 0) return true;
  NoSourceBeyond(n);
  if (shift == 0) {
    Copy_VectorReal(src, dst, n);
    return true;
  }
  ShiftedUnary(dst, src, n, shift, [](float a) { return a; });
  return true;
}

bool ProcessNewTrace_17(Evaluation& e, int32_t operand, int32_t shift) {
  ParserLevel& l = Current();
  if (l.Status == 1) return Fail(e, "Math. Error: missing operation symbol."), false;
  if (l.Status == 0) {
    l.Operand1 = operand;
    l.Shift1 = shift;
  } else {
    l.Operand2 = operand;
    l.Shift2 = shift;
    if (l.Operand1 == NoOperand_TraceMath) {
      if (!OperandwithValue_16(e, l.Operand2, l.Shift2, l.Value, true, l.Operation)) return false;
    } else if (!Operand1withOperand2_15(e)) {
      return false;
    }
    l.Operand1 = -ParserIndex_8;
    l.Shift1 = 0;
  }
  l.Status = 1;
  l.Empty = false;
  return true;
}

bool ProcessNewValue_19(Evaluation& e, double x) {
  ParserLevel& l = Current();
  if (l.Status == 1) return Fail(e, "Math. Error: missing operation symbol."), false;
  if (l.Status == 0) {
    l.Value = x;
  } else if (l.Operand1 == NoOperand_TraceMath) {
    switch (l.Operation) {
      case '*': l.Value *= x; break;
      case '+': l.Value += x; break;
      case '-': l.Value -= x; break;
      case '/': l.Value /= x; break;
      default: Fail(e, "Math. Error: illegal operation symbol."); return false;
    }
  } else {
    if (!OperandwithValue_16(e, l.Operand1, l.Shift1, x, false, l.Operation)) return false;
    l.Operand1 = -ParserIndex_8;
  }
  l.Status = 1;
  l.Empty = false;
  return true;
}

// ---- steps of the reader ----------------------------------------------------------------------

bool HandleBracketOpen_26(Evaluation& e) {
  if (ParserIndex_8 >= 99) return Fail(e, "Math. Error: too many nested operations."), false;
  ParserLevel& l = Current();
  if (l.Status > 2) return Fail(e, "Math. Error: illegal operation status."), false;
  if (l.Status == 1) {
    l.Status = 2;
    l.Operation = '*';
  }
  const int32_t size = l.Size;
  ParserLevel& inner = ParserStack_7[++ParserIndex_8];
  StartLevel(inner);
  inner.Size = size;
  inner.Data = nullptr;
  if (!e.context) return true;  // a check writes nothing, so needs no areas
  TempArea* a = &TempStack_9[TempIndex_10];
  if (a->Capacity - a->Used < size) {
    if (TempIndex_10 >= 98) return Fail(e, "Math. Error: memory allocation failed."), false;
    ++TempIndex_10;
    a = &TempStack_9[TempIndex_10];
    a->Used = 0;
    if (TempIndex_10 >= 2 && !EnsureArea(TempIndex_10, size))
      return Fail(e, "Math. Error: memory allocation failed."), false;
    if (a->Capacity < size) {  // the scratch vector is too short: take the next entry
      ++TempIndex_10;
      a = &TempStack_9[TempIndex_10];
      a->Used = 0;
      if (!EnsureArea(TempIndex_10, size))
        return Fail(e, "Math. Error: memory allocation failed."), false;
    }
  }
  inner.Data = a->Address + a->Used;
  a->Used += size;
  return true;
}

bool HandleBracketClose_27(Evaluation& e) {
  if (ParserIndex_8 <= 0) return Fail(e, "Math. Error: too many closing brackets."), false;
  const ParserLevel inner = Current();
  if (inner.Empty) return Fail(e, "Math. Error: there is no text inbetween brackets."), false;
  if (inner.Status == 2)
    return Fail(e, "Math. Error: closing bracket not allowed after operation symbol."), false;
  const int32_t innerIndex = ParserIndex_8--;
  ParserLevel& outer = Current();
  if (!outer.Empty) {
    if (inner.Operand1 == NoOperand_TraceMath) return ProcessNewValue_19(e, inner.Value);
    return ProcessNewTrace_17(e, inner.Operand1, inner.Shift1);
  }
  if (inner.Operand1 == NoOperand_TraceMath || inner.Operand1 > 0) {
    outer.Value = inner.Value;
    outer.Operand1 = inner.Operand1;
    outer.Operand2 = inner.Operand2;
    outer.Shift1 = inner.Shift1;
    outer.Shift2 = inner.Shift2;
    outer.Operation = inner.Operation;
  } else {
    if (!CopyToTarget_24(e, -innerIndex, inner.Shift1)) return false;
    outer.Operand1 = -ParserIndex_8;
    outer.Shift1 = 0;
  }
  outer.Status = 1;
  outer.Empty = false;
  return true;
}

bool HandleOperator_28(Evaluation& e, char c) {
  ParserLevel& l = Current();
  if (l.Status != 1) return Fail(e, "Math. Error: operation symbol misplaced."), false;
  l.Status = 2;
  l.Operation = c;
  return true;
}

// Integer with optional blanks and sign; the position moves behind it (and trailing blanks).
bool ExtractIndex_23(const Evaluation& e, int& p, int32_t& value) {
  while (p < e.length && e.text[p] == ' ') ++p;
  bool negative = false;
  if (p < e.length && (e.text[p] == '-' || e.text[p] == '+')) {
    negative = e.text[p] == '-';
    ++p;
    while (p < e.length && e.text[p] == ' ') ++p;
  }
  int64_t v = 0;
  const int start = p;
  while (p < e.length && e.text[p] >= '0' && e.text[p] <= '9') {
    v = v * 10 + (e.text[p] - '0');
    if (v > 2147483647) return false;
    ++p;
  }
  if (p == start) return false;
  while (p < e.length && e.text[p] == ' ') ++p;
  value = int32_t(negative ? -v : v);
  return true;
}

// Digits directly after a letter; none reads as 0.
int32_t LetterIndex(const Evaluation& e, int& p) {
  int64_t v = 0;
  while (p + 1 < e.length && e.text[p + 1] >= '0' && e.text[p + 1] <= '9') {
    v = std::min<int64_t>(v * 10 + (e.text[p + 1] - '0'), 1000000);
    ++p;
  }
  return int32_t(v);
}

bool ExtractValue_22(Evaluation& e, int& p) {
  int32_t position = p;
  double value = 0;
  if (!ReadEngineering(e.text, e.length - 1, position, value))
    return Fail(e, "Math. Error: syntax error in factor."), false;
  p = position - 1;
  return ProcessNewValue_19(e, value);
}

bool CheckTraceIndex(Evaluation& e, int32_t n) {
  if (n < 1 || n > 36) return Fail(e, "Math. Error: illegal trace index."), false;
  if (n == e.target) return Fail(e, "Math. Error: target trace cannot be used as operand."), false;
  return true;
}

bool HandleTrace_33(Evaluation& e, int& p) {
  const int32_t n = LetterIndex(e, p);
  return CheckTraceIndex(e, n) && ProcessNewTrace_17(e, n, 0);
}

bool HandleTraceBuffer_29(Evaluation& e, int& p) {
  const int32_t n = LetterIndex(e, p);
  if (n < 1 || n > 4) return Fail(e, "Math. Error: illegal buffer index."), false;
  return ProcessNewTrace_17(e, 32 + n, 0);
}

std::string Quoted(std::string_view head, char c, std::string_view tail) {
  std::string s(head);
  s += quote;
  s += c;
  s += quote;
  s += tail;
  return s;
}

bool HandleShift_32(Evaluation& e, int& p) {
  int q = p + 1;
  int32_t n = 0, k = 0;
  if (q >= e.length || e.text[q] != '(')
    return Fail(e, Quoted("Math. Error: opening ", '(', " missing.")), false;
  ++q;
  if (!ExtractIndex_23(e, q, n)) return Fail(e, "Math. Error: syntax error in trace index."), false;
  if (q >= e.length || e.text[q] != ',') return Fail(e, "Math. Error: 1. comma missing."), false;
  ++q;
  if (!ExtractIndex_23(e, q, k)) return Fail(e, "Math. Error: syntax error in shift points."), false;
  if (q >= e.length || e.text[q] != ')')
    return Fail(e, Quoted("Math. Error: closing ", ')', " missing.")), false;
  p = q;
  return CheckTraceIndex(e, n) && ProcessNewTrace_17(e, n, k);
}

// The trace of count n in the context from its first point on, on its own times, with its
// samples cut to the level's size (a mean's window is counted in the operand's own points).
bool FindOperandTrace(Evaluation& e, int32_t n, TraceRecord*& trace, float*& data,
                      int32_t& count) {
  int32_t points = 0;
  if (!OperandToTraceAdr_6(n, e.context, trace, data, points, e.message, e.high) || !trace) {
    Fail(e, "Math. Error: trace index points to no trace.");
    return false;
  }
  count = std::min(points, Current().Size);
  return true;
}

// The same at the target's point times and from the target's first point computed now; dx: the
// spacing of the points given.
bool FindOperandAtTargetTimes(Evaluation& e, int32_t n, TraceRecord*& trace, float*& data,
                              int32_t& count, double& dx) {
  int32_t points = 0;
  if (!TraceOperand(e, n, trace, data, points, dx) || !trace) {
    Fail(e, "Math. Error: trace index points to no trace.");
    return false;
  }
  if (data) data += e.origin;
  count = std::clamp(points - e.origin, 0, Current().Size);
  return true;
}

bool HandleMean_31(Evaluation& e, int& p) {
  int q = p + 1;
  int32_t n = 0;
  if (q >= e.length || e.text[q] != '(')
    return Fail(e, Quoted("Math. Error: opening ", '(', " missing.")), false;
  ++q;
  if (!ExtractIndex_23(e, q, n)) return Fail(e, "Math. Error: syntax error in trace index."), false;
  if (q >= e.length || e.text[q] != ',') return Fail(e, "Math. Error: 1. comma missing."), false;
  ++q;
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  int32_t count = 0;
  if (e.context && !FindOperandTrace(e, n, trace, data, count)) return false;
  double offset = 0, length = 0;
  int32_t position = q;
  if (!ReadEngineering(e.text, e.length - 1, position, offset))
    return Fail(e, "Math. Error: error converting offset."), false;
  q = position;
  while (q < e.length && e.text[q] == ' ') ++q;
  if (q >= e.length || e.text[q] != ',') return Fail(e, "Math. Error: 2. comma missing."), false;
  position = q + 1;
  if (!ReadEngineering(e.text, e.length - 1, position, length))
    return Fail(e, "Math. Error: error converting Length."), false;
  q = position;
  while (q < e.length && e.text[q] == ' ') ++q;
  if (q >= e.length || e.text[q] != ')')
    return Fail(e, Quoted("Math. Error: closing ", ')', " missing.")), false;
  p = q;
  double mean = 0;
  if (e.context) {
    const double dx = trace->XInterval;
    const double first = std::round(offset / dx), points = std::round(length / dx);
    if (!data || !(first >= 0) || !(points >= 1) || first + points > count)
      return Fail(e, "Math. Error: illegal mean parameters."), false;
    double sum = 0;
    int64_t valid = 0;
    for (int64_t i = int64_t(first); i < int64_t(first + points); ++i)
      if (!std::isnan(data[i])) {
        sum += data[i];
        ++valid;
      }
    mean = valid > 0 ? sum / double(valid) : std::numeric_limits<double>::quiet_NaN();
  }
  return ProcessNewValue_19(e, mean);
}

bool HandleValue_34(Evaluation& e, int& p) {
  const int32_t n = LetterIndex(e, p);
  if (n < 1 || n > 32) return Fail(e, "Math. Error: illegal value index."), false;
  return ProcessNewValue_19(e, Settings_Setup.Value[n - 1]);
}

bool HandleZero_35(Evaluation& e, int& p) {
  const int32_t n = LetterIndex(e, p);
  if (n < 1 || n > 36) return Fail(e, "Math. Error: illegal zero index."), false;
  double zero = 0;
  if (e.context) {
    TraceRecord* trace = nullptr;
    float* data = nullptr;
    int32_t count = 0;
    if (!FindOperandTrace(e, n, trace, data, count)) return false;
    zero = trace->ZeroData;
  }
  return ProcessNewValue_19(e, zero);
}

bool HandleTraceActions_30(Evaluation& e, int& p, char letter) {
  const int32_t n = LetterIndex(e, p);
  if (!CheckTraceIndex(e, n)) return false;
  ParserLevel& l = Current();
  if (l.Status != 0) {
    if (letter == 'D') return Fail(e, "Math. Error: differantial only as first operation."), false;
    return Fail(e, "Math. Error: integration only as first operation."), false;
  }
  if (e.context) {
    TraceRecord* trace = nullptr;
    float* src = nullptr;
    int32_t count = 0;
    double dx = 0;
    if (!FindOperandAtTargetTimes(e, n, trace, src, count, dx)) return false;
    const std::size_t which = letter == 'D' ? 0 : ++e.integrals;
    float* dst = l.Data;
    if (!src || !dst || count < 1) return true;  // nothing to integrate: the level stays
    // A continuation chunk starts from the source point just before its window and from the
    // integral's running sum at the end of the last chunk.
    std::vector<double>& sums = runningSums[e.target];
    if (e.first && which == 1) sums.clear();
    int32_t i = 0;
    double accumulator = 0;
    double previous = 0;
    if (e.first) {
      dst[0] = 0;
      previous = src[0];
      i = 1;
    } else {
      previous = src[-1];
      if (which >= 1 && which <= sums.size()) accumulator = sums[which - 1];
      else if (ParserIndex_8 == 0) accumulator = dst[-1];
    }
    NoSourceBeyond(count);
    for (; i < count; ++i) {
      const double s = src[i];
      if (letter == 'D') {
        dst[i] = float((s - previous) / dx);
      } else {
        const double inc = (previous + s) * dx / 2;
        if (letter == 'I' || (letter == 'A' && inc > 0)) accumulator += inc;
        else if (letter == 'C' && inc < 0) accumulator -= inc;
        dst[i] = float(accumulator);
      }
      previous = s;
    }
    if (which >= 1) {
      if (sums.size() < which) sums.resize(which);
      sums[which - 1] = accumulator;
    }
  }
  l.Operand1 = -ParserIndex_8;
  l.Shift1 = 0;
  l.Status = 1;
  l.Empty = false;
  return true;
}

bool HandleEnd_25(Evaluation& e) {
  if (ParserIndex_8 != 0) return Fail(e, "Math. Error: closing bracket is missing."), false;
  ParserLevel& l = Current();
  if (l.Status == 2) return Fail(e, "Math. Error: synthax error."), false;
  if (l.Empty || !e.context) return true;
  if (l.Operand1 == NoOperand_TraceMath) {
    if (l.Data) Set_VectorReal(l.Data, l.Size, l.Value);
    return true;
  }
  if (l.Operand1 == 0) return true;  // already in the target
  return CopyToTarget_24(e, l.Operand1, l.Shift1);
}

bool ComputeBlock(Evaluation& e, float* target, int32_t points);

bool DoCompute_39(Evaluation& e) {
  if (!e.context) return ComputeBlock(e, nullptr, 16);
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  int32_t points = 0;
  if (!OperandToTraceAdr_6(e.target, e.context, trace, data, points, e.message, e.high))
    return false;
  e.targetTrace = trace;
  if (data) data += e.origin;
  points = std::max(0, points - e.origin);
  bool acrossPoints = false;
  for (int i = 0; i < e.length; ++i)
    acrossPoints = acrossPoints || std::string_view("SMIACD").find(e.text[i]) != std::string_view::npos;
  if (acrossPoints || points <= BlockPoints || !data) return ComputeBlock(e, data, points);
  for (int32_t start = 0; start < points; start += BlockPoints) {
    e.offset = start;
    if (!ComputeBlock(e, data + start, std::min(BlockPoints, points - start))) return false;
  }
  return true;
}

bool ComputeBlock(Evaluation& e, float* target, int32_t points) {
  TempIndex_10 = 0;
  TempStack_9[0] = {target, points, points};
  TempArea& t0 = TempStack_9[0];
  TempStack_9[1] = {static_cast<float*>(State_StimBase.ScratchVector),
                    State_StimBase.ScratchVector ? State_StimBase.ScratchSize / 4 : 0, 0};
  ParserIndex_8 = 0;
  ParserLevel& l0 = ParserStack_7[0];
  StartLevel(l0);
  l0.Data = t0.Address;
  l0.Size = t0.Capacity;
  for (int p = 0;; ++p) {
    if (p >= e.length) return HandleEnd_25(e);
    const char c = e.text[p];
    bool ok = true;
    switch (c) {
      case ' ': break;
      case '(': ok = HandleBracketOpen_26(e); break;
      case ')': ok = HandleBracketClose_27(e); break;
      case '+': case '-': case '*': case '/': ok = HandleOperator_28(e, c); break;
      case ';': return HandleEnd_25(e);
      case 'T': ok = HandleTrace_33(e, p); break;
      case 'B': ok = HandleTraceBuffer_29(e, p); break;
      case 'S': ok = HandleShift_32(e, p); break;
      case 'M': ok = HandleMean_31(e, p); break;
      case 'V': ok = HandleValue_34(e, p); break;
      case 'Z': ok = HandleZero_35(e, p); break;
      case 'I': case 'A': case 'C': case 'D': ok = HandleTraceActions_30(e, p, c); break;
      default:
        if (c >= '0' && c <= '9') ok = ExtractValue_22(e, p);
        else return Fail(e, "Math. Error: illegal character."), false;
    }
    if (!ok) return false;
  }
}

// The traces an equation names, read at the target's point times, from their first point on.
struct EquationPiece {
  TraceDataProc resolver = nullptr;
  Times target;
  int32_t origin = 0, points = 0;
};
EquationPiece Equation_;

bool EquationOperand(int32_t traceCount, void* context, TraceRecord*& trace, float*& data,
                     int32_t& points, char* message, int high) {
  const EquationPiece& q = Equation_;
  int32_t all = 0;
  if (!q.resolver || !q.resolver(traceCount, context, trace, data, all, message, high))
    return false;
  if (data && trace && traceCount <= 32 && !SameTimes(q.target, TimesOf(trace)))
    data = ResampledOperand(traceCount, q.target, TimesOf(trace), data, all, q.origin,
                            q.origin + q.points, all);
  if (points == 0 || points > all) points = all;
  return true;
}

bool HandleEquation_38(const char* expression, int length, void* context, int32_t target,
                       int32_t origin, char* message, int high) {
  char equation[128] = {};
  int n = 0;
  for (int p = 1;; ++p) {
    if (p >= length || p > 126) {
      Assign_Strings(message, high, "Math. Error: matching double quote (" + std::string(quote) +
                                        ") not found.");
      return false;
    }
    const char c = expression[p];
    if (c == '"') break;
    if (c == ';') {
      Assign_Strings(message, high, "Math. Error: matching double quote (" + std::string(quote) +
                                        ") not found before semicolon.");
      return false;
    }
    equation[n++] = c;
  }
  float* samples = nullptr;
  int32_t points = 1;
  double xStart = 0, xInterval = 1;
  TraceDataProc operands = qm::Formulas.traceData;
  if (context) {
    TraceRecord* trace = nullptr;
    points = 0;
    if (!OperandToTraceAdr_6(target, context, trace, samples, points, message, high)) return false;
    // The piece's points from its first one on: x and the point index count on from there,
    // and the traces it names are read at the same points.
    if (samples) samples += origin;
    points = std::max(0, points - origin);
    xStart = trace ? trace->XStart + double(origin) * trace->XInterval : 0;
    xInterval = trace ? trace->XInterval : 1;
    Equation_ = {OperandToTraceAdr_6, TimesOf(trace), origin, points};
    operands = EquationOperand;
  }
  qm::Formulas.traceEquation(context, xStart, xInterval, points, origin, samples, equation,
                             int(sizeof equation) - 1, operands, message, high);
  Equation_ = {};
  return TextLength(message, high) == 0;
}

}  // namespace

void Body_TraceMath() {
  if (bodyDone) return;
  bodyDone = true;
  InitModule_TraceMath();
}

void InitModule_TraceMath() {
  OperandToTraceAdr_6 = qm::Formulas.traceData;
  runningSums.clear();
  for (auto& l : ParserStack_7) l = {};
  ParserIndex_8 = 0;
  // The heap areas stay allocated; only the bookkeeping is reset.
  for (int i = 0; i < 100; ++i) {
    if (i >= 2 && TempStack_9[i].Address) {
      TempStack_9[i].Used = 0;
      continue;
    }
    TempStack_9[i] = {};
  }
  TempIndex_10 = 0;
}

bool Compute_TraceMath(const char* expression, int expressionHigh, TraceDataProc proc,
                       int32_t target, void* context, bool first, char* message, int high) {
  return ComputePiece_TraceMath(expression, expressionHigh, proc, target, context, first, 0,
                                message, high);
}

bool ComputePiece_TraceMath(const char* expression, int expressionHigh, TraceDataProc proc,
                            int32_t target, void* context, bool first, int32_t firstPoint,
                            char* message, int high) {
  Assign_Strings(message, high, "");
  firstPoint = std::max(firstPoint, int32_t(0));
  OperandToTraceAdr_6 = proc ? proc : qm::Formulas.traceData;
  bool result = false;
  const int length = TextLength(expression, expressionHigh);
  if (target < 1) {
    Assign_Strings(message, high, "Math. Error: target trace must be >= 1.");
  } else if (length > 0 && expression[0] == '"') {
    result = HandleEquation_38(expression, length, context, target, firstPoint, message, high);
  } else {
    char work[WorkHigh + 1] = {};
    if (!HandleOperationPriority_37(expression, length, work)) {
      Assign_Strings(message, high, "Math. Error: string expansion overflow.");
    } else {
      Evaluation e{work, TextLength(work, WorkHigh), target, context, first, message, high};
      e.origin = firstPoint;
      result = DoCompute_39(e);
    }
  }
  OperandToTraceAdr_6 = qm::Formulas.traceData;
  return result;
}

// ---- keyword options --------------------------------------------------------------------------

namespace {

// Case-insensitive position of keyword in the text from start, or -1.
int FindKeyword(const char* text, int length, std::string_view keyword, int start = 0) {
  const int k = int(keyword.size());
  for (int i = std::max(start, 0); i + k <= length; ++i) {
    int j = 0;
    while (j < k && Upper(text[i + j]) == keyword[std::size_t(j)]) ++j;
    if (j == k) return i;
  }
  return -1;
}

bool Contains(const char* text, int textHigh, std::string_view keyword) {
  return FindKeyword(text, TextLength(text, textHigh), keyword) >= 0;
}

// An integer with optional blanks around it and a sign; the position moves behind it.
bool ReadInteger(const char* text, int length, int& p, int32_t& value) {
  Evaluation e{text, length, 0, nullptr, false, nullptr, 0};
  return ExtractIndex_23(e, p, value);
}

bool ReadReal(const char* text, int length, int& p, double& value) {
  while (p < length && text[p] == ' ') ++p;
  int32_t position = p;
  if (!ReadEngineering(text, length - 1, position, value)) return false;
  p = position;
  while (p < length && text[p] == ' ') ++p;
  return true;
}

// A number option keyword=value. FALSE without a message when absent; FALSE with the message
// when the value cannot be read or is not followed by a comma or the end.
bool FindNumber_20(const char* text, int textHigh, std::string_view keyword, bool real,
                   double& value, char* message, int high) {
  Assign_Strings(message, high, "");
  const int length = TextLength(text, textHigh);
  if (length == 0) return false;
  const int at = FindKeyword(text, length, keyword);
  if (at < 0) return false;
  int p = at + int(keyword.size());
  bool ok = false;
  if (real) {
    ok = ReadReal(text, length, p, value);
  } else {
    int32_t n = 0;
    ok = ReadInteger(text, length, p, n);
    value = n;
  }
  if (!ok) {
    Assign_Strings(message, high,
                   "Math. Error: syntax error in value of " + std::string(keyword) + ".");
    return false;
  }
  if (p >= length || text[p] == ',') return true;
  char found = text[p];
  if (real) {  // the reader may have passed a comma and the blanks after it
    int q = p - 1;
    while (q > at && text[q] == ' ') --q;
    if (text[q] == ',') return true;
    found = text[q];
  }
  Assign_Strings(message, high, Quoted("Math. Error: illegal terminator (", found, ") of ") +
                                    std::string(keyword) + " (legal: comma or string end).");
  return false;
}

// NAME="..." into name; TRUE with an empty name when absent.
bool FindString_21(const char* text, int textHigh, std::string& name, char* message, int high) {
  name.clear();
  const int length = TextLength(text, textHigh);
  const int at = FindKeyword(text, length, "NAME");
  if (at < 0) return true;
  int p = at + 4;
  std::string_view failure;
  if (p >= length || text[p] != '=') {
    failure = " (not followed by \"=\").";
  } else if (++p >= length || text[p] != '"') {
    failure = " (no start quote).";
  } else {
    const int start = ++p;
    while (p < length && text[p] != '"') ++p;
    if (p >= length) failure = " (no end quote).";
    else name.assign(text + start, std::size_t(p - start));
  }
  if (failure.empty()) return true;
  Assign_Strings(message, high, "Math. Error: syntax error in NAME" + std::string(failure));
  return false;
}

std::string ClosingMissing() { return Quoted("Math. Error: ", ')', " missing."); }

}  // namespace

bool GetName_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                       int high) {
  Assign_Strings(message, high, "");
  std::string name;
  if (!FindString_21(text, textHigh, name, message, high)) return false;
  if (trace && !name.empty()) Assign_Strings(trace->Label, name);
  return true;
}

bool GetYRange_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                         int high) {
  double value = 0;
  if (!FindNumber_20(text, textHigh, "YRANGE=", true, value, message, high))
    return TextLength(message, high) == 0;
  if (trace && value != 0) trace->YRange = value;  // NaN compares unequal to 0 and is taken
  return true;
}

bool CopyYRange_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                          int high) {
  Assign_Strings(message, high, "");
  const int length = TextLength(text, textHigh);
  const int at = FindKeyword(text, length, "YRANGE(");
  if (at < 0) return true;
  int p = at + 7;
  int32_t n = 0;
  double factor = 0;
  std::string failure;
  if (!ReadInteger(text, length, p, n)) failure = "Math. Error: converting Y-range source failed.";
  else if (p >= length || text[p++] != ',') failure = "Math. Error: comma missing.";
  else if (!ReadReal(text, length, p, factor))
    failure = "Math. Error: converting Y-range factor failed.";
  else if (p >= length || text[p] != ')') failure = ClosingMissing();
  if (failure.empty()) {
    if (trace) {
      TraceRecord* source = nullptr;
      void* sweep = GetParent_Tree(trace);
      if (!sweep || !TraceCountToTrace_Display(sweep, n, source) || !source)
        failure = "Math. Error: trace count points to no trace.";
      else trace->YRange = source->YRange * factor;
    } else if (n < 1 || n > 32) {
      failure = "Math. Error: illegal trace count.";
    }
  }
  if (failure.empty()) return true;
  Assign_Strings(message, high, failure);
  return false;
}

int32_t GetTraceID_TraceMath(const char* text, int textHigh, char* message, int high) {
  double value = 0;
  return FindNumber_20(text, textHigh, "TCOUNT=", false, value, message, high) ? int32_t(value)
                                                                               : 0;
}

bool GetTraceKind_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                            int high) {
  Assign_Strings(message, high, "");
  const int length = TextLength(text, textHigh);
  const int at = FindKeyword(text, length, "TCKIND(");
  if (at < 0) return true;
  int p = at + 7;
  int32_t kind = 0, enumeration = 0;
  std::string failure;
  if (!ReadInteger(text, length, p, kind)) failure = "Math. Error: converting trace kind failed.";
  else if (p >= length || text[p++] != ',') failure = "Math. Error: comma missing.";
  else if (!ReadInteger(text, length, p, enumeration))
    failure = "Math. Error: converting trace enumeration failed.";
  else if (p >= length || text[p] != ')') failure = ClosingMissing();
  if (!failure.empty()) {
    Assign_Strings(message, high, failure);
    return false;
  }
  if (trace) {
    trace->Kind = TcKind(kind);
    trace->Enumerator = enumeration;
  }
  return true;
}

namespace {
void FindXStart_40(TraceRecord* trace, const char* text, int textHigh) {
  const int length = TextLength(text, textHigh);
  const int at = FindKeyword(text, length, "XSTART=");
  if (at < 0 || at + 7 >= length || !trace) return;
  const char c = Upper(text[at + 7]);
  if (c == 'T') trace->OwnXAxis = true;
  else if (c == 'F') trace->OwnXAxis = false;
}
}  // namespace

bool IsParametric_TraceMath(TraceRecord* trace, const char* text, int textHigh, char* message,
                            int high) {
  FindXStart_40(trace, text, textHigh);
  double value = 0;
  if (!FindNumber_20(text, textHigh, "XTRACE=", false, value, message, high))
    return TextLength(message, high) == 0;
  if (trace) {
    trace->XTrace = int32_t(value);
    trace->Ordinary = 0;  // plotted against its X trace, not against time
  }
  return true;
}

int32_t ReachOutsideChunk_TraceMath(const char* text, int textHigh) {
  const int length = TextLength(text, textHigh);
  if (length == 0 || text[0] == '"') return 0;
  int32_t reach = 0;
  for (int i = 0; i < length && text[i] != ';'; ++i) {
    const char c = Upper(text[i]);
    const char next = i + 1 < length ? text[i + 1] : 0;
    if ((c == 'M' && next == '(') || (c == 'B' && next >= '0' && next <= '9')) return 2;
    if (c == 'S' && next == '(') reach = 1;
  }
  return reach;
}

uint64_t TracesRead_TraceMath(const char* text, int textHigh) {
  const int length = TextLength(text, textHigh);
  uint64_t read = 0;
  auto add = [&](int32_t n) {
    if (n >= 1 && n <= 32) read |= uint64_t(1) << n;
  };
  auto number = [&](int p) {
    int32_t n = 0;
    bool any = false;
    while (p < length && text[p] == ' ') ++p;
    for (; p < length && text[p] >= '0' && text[p] <= '9' && n < 1000; ++p, any = true)
      n = n * 10 + (text[p] - '0');
    return any ? n : -1;
  };
  if (length > 0 && text[0] == '"') {
    // An equation names its traces TR[n].
    for (int i = 1; i + 2 < length && text[i] != '"'; ++i)
      if (Upper(text[i]) == 'T' && Upper(text[i + 1]) == 'R' && text[i + 2] == '[')
        add(number(i + 3));
    return read;
  }
  for (int i = 0; i < length && text[i] != ';'; ++i) {
    const char c = Upper(text[i]);
    const char next = i + 1 < length ? text[i + 1] : 0;
    // A number's digits are no trace count (a letter follows no digit in an expression).
    if (i > 0 && ((text[i - 1] >= '0' && text[i - 1] <= '9') || text[i - 1] == '.')) continue;
    if ((c == 'S' || c == 'M') && next == '(') add(number(i + 2));
    else if (std::string_view("TIACDZ").find(c) != std::string_view::npos && next >= '0' &&
             next <= '9')
      add(number(i + 1));
  }
  return read;
}

std::vector<size_t> ComputeOrder_TraceMath(
    const std::vector<std::pair<int32_t, const char*>>& traces, int textHigh) {
  const size_t n = traces.size();
  std::vector<size_t> byCount(n), order;
  for (size_t i = 0; i < n; ++i) byCount[i] = i;
  std::stable_sort(byCount.begin(), byCount.end(),
                   [&](size_t a, size_t b) { return traces[a].first < traces[b].first; });
  // The trace counts of the computed traces, and what each reads of them.
  uint64_t computed = 0;
  std::vector<uint64_t> reads(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (traces[i].second && traces[i].second[0] != 0 && traces[i].first >= 1 &&
        traces[i].first <= 32)
      computed |= uint64_t(1) << traces[i].first;
  for (size_t i = 0; i < n; ++i)
    if (traces[i].second && traces[i].second[0] != 0) {
      reads[i] = TracesRead_TraceMath(traces[i].second, textHigh) & computed;
      if (traces[i].first >= 1 && traces[i].first <= 32)
        reads[i] &= ~(uint64_t(1) << traces[i].first);
    }
  std::vector<bool> placed(n, false);
  uint64_t done = 0;
  while (order.size() < n) {
    size_t pick = n;
    for (size_t i : byCount)
      if (!placed[i] && (reads[i] & ~done) == 0) {
        pick = i;
        break;
      }
    // Traces that read each other keep their trace-count order.
    if (pick == n)
      for (size_t i : byCount)
        if (!placed[i]) {
          pick = i;
          break;
        }
    placed[pick] = true;
    order.push_back(pick);
    if (traces[pick].first >= 1 && traces[pick].first <= 32)
      done |= uint64_t(1) << traces[pick].first;
  }
  return order;
}

std::string ReadingRing_TraceMath(const std::vector<std::pair<int32_t, const char*>>& traces,
                                  int textHigh) {
  // What each computed trace count reads of the computed traces.
  std::vector<uint64_t> reads(33, 0);
  uint64_t computed = 0;
  for (const auto& [count, text] : traces)
    if (text != nullptr && text[0] != 0 && count >= 1 && count <= 32)
      computed |= uint64_t(1) << count;
  for (const auto& [count, text] : traces)
    if (text != nullptr && text[0] != 0 && count >= 1 && count <= 32)
      reads[size_t(count)] = TracesRead_TraceMath(text, textHigh) & computed;
  // A depth-first walk; a trace met again on the path closes a ring.
  std::vector<int> state(33, 0);  // 0 not seen, 1 on the path, 2 done
  std::vector<int32_t> path;
  std::string ring;
  auto walk = [&](auto&& self, int32_t n) -> bool {
    state[size_t(n)] = 1;
    path.push_back(n);
    for (int32_t m = 1; m <= 32; ++m) {
      if ((reads[size_t(n)] & (uint64_t(1) << m)) == 0) continue;
      if (state[size_t(m)] == 1) {
        // "trace a reads trace b, which reads trace c, ...", closing on the first again.
        const auto from = std::find(path.begin(), path.end(), m);
        ring = "trace " + std::to_string(*from);
        for (auto it = from + 1; it != path.end(); ++it)
          ring += (it == from + 1 ? " reads trace " : ", which reads trace ") + std::to_string(*it);
        ring += (path.end() - from == 1 ? " reads trace " : ", which reads trace ") +
                std::to_string(m);
        return true;
      }
      if (state[size_t(m)] == 0 && self(self, m)) return true;
    }
    path.pop_back();
    state[size_t(n)] = 2;
    return false;
  };
  for (int32_t n = 1; n <= 32; ++n)
    if ((computed & (uint64_t(1) << n)) != 0 && state[size_t(n)] == 0 && walk(walk, n)) break;
  return ring;
}

int32_t PointsAtTimes_TraceMath(const TraceRecord& target, const TraceRecord& operand,
                                int32_t operandPoints) {
  const Times t = TimesOf(&target), o = TimesOf(&operand);
  if (SameTimes(t, o)) return std::max(operandPoints, int32_t(0));
  if (operandPoints <= 0) return 0;
  auto index = [&](int64_t i) {
    return int64_t(std::floor((t.start + double(i) * t.interval - o.start) / o.interval + 1e-9));
  };
  int64_t i = int64_t(std::floor((double(operandPoints) * o.interval + o.start - t.start) /
                                 t.interval)) + 1;
  i = std::max<int64_t>(i, 0);
  while (i > 0 && index(i - 1) >= operandPoints) --i;
  while (index(i) < operandPoints && i < INT32_MAX) ++i;
  return int32_t(std::min<int64_t>(i, INT32_MAX));
}

void GetNoCont_TraceMath(TraceRecord* trace, const char* text, int textHigh) {
  if (trace && Contains(text, textHigh, "NOCONT")) trace->NoCont = true;
}

bool GetFlush_TraceMath(const char* text, int textHigh) {
  return Contains(text, textHigh, "FLUSH");
}

bool AllowLockIn_TraceMath(TraceRecord*, const char* text, int textHigh) {
  return !Contains(text, textHigh, "NOLOCKIN");
}

namespace {
StimChannelRecord* ChannelOf(StimulationRecord* stimulation, int32_t i) {
  return static_cast<StimChannelRecord*>(Get_Tree(stimulation, i));
}
}  // namespace

bool AllowContinuous_TraceMath(StimulationRecord* stimulation) {
  if (!stimulation || Settings_Setup.BatchCommKind == 0 || !State_StimBase.BatchActive)
    return true;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    const StimChannelRecord* c = ChannelOf(stimulation, i);
    if (c && c->AdcMode != 0 && Contains(c->BuildInstruction, int(sizeof c->BuildInstruction) - 1, "SLAVE")) return false;
  }
  return true;
}

bool SwitchMode_TraceMath(StimulationRecord* stimulation, int32_t& switchChannel,
                          int32_t& switchSegment, char* message, int high) {
  switchChannel = 0;
  switchSegment = 0;
  bool found = false, wordOutput = false;
  for (int32_t i = 1; stimulation && i <= Entries_Tree(stimulation); ++i) {
    const StimChannelRecord* c = ChannelOf(stimulation, i);
    if (!c) continue;
    if (c->DacMode == 2) wordOutput = true;
    const char* text = c->BuildInstruction;
    const int length = TextLength(text, int(sizeof c->BuildInstruction) - 1);
    if (length == 0) continue;
    bool currentClamp = false;
    int at = FindKeyword(text, length, "VC-SWITCH=");
    if (at < 0) {
      at = FindKeyword(text, length, "CC-SWITCH=");
      currentClamp = at >= 0;
    }
    if (at < 0) continue;
    if (found) {
      Assign_Strings(message, high,
                     "Mode switch error: only one channel can have switch instruction.");
      return false;
    }
    int p = at + 10;
    int32_t segment = 0;
    if (!ReadInteger(text, length, p, segment)) {
      Assign_Strings(message, high, "Mode switch error: cannot decode switch segment.");
      return false;
    }
    found = true;
    switchChannel = c->LinkChannel;
    switchSegment = currentClamp ? -segment : segment;
  }
  if (!found || wordOutput) return true;
  Assign_Strings(message, high,
                 "Mode switch error: switch instruction requires \"Dig-out (word)\".");
  return false;
}
