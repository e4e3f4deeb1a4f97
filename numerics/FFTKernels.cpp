#include "FFTKernels.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "FFTCore.h"
#include "SimdLevel.h"

// The wide vector types only live inside always-inline kernels of one file; the note that
// passing them by value changes the calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qm::fft {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

int32_t Log2(int32_t n) {
  int32_t k = 0;
  while ((int32_t(1) << k) < n) ++k;
  return k;
}

// exp(-2 pi i k / len), with k reduced first so the angle stays small and exact.
void Twiddle(int64_t k, int64_t len, double& c, double& s) {
  k %= len;
  const double a = -kTwoPi * double(k) / double(len);
  c = std::cos(a);
  s = std::sin(a);
}

// Tables of one size, one precision and one vector width; built once, never changed.
template <typename T>
struct Plan {
  int32_t n1 = 0, n2 = 0, lanes = 0;
  // Pass twiddles of the batch transforms of n1 and n2 points (see PassTable).
  std::vector<T> pass1, pass2;
  // W_n^(lane * k1) for k1 < n1, lanes side by side; W_n^(block * lanes * k1) per column block.
  std::vector<T> laneRe, laneIm, blockRe, blockIm;
};

// The twiddles of the passes of an m-point batch transform, in the order the passes use them:
// a radix-2 pass first when log2 m is odd (w^p, p < len/2), then radix-4 passes
// (w^p, w^2p, w^3p for p < len/4) down to a length of 4, whose twiddles are all 1. Each entry
// holds the real part, then the imaginary part.
template <typename T>
std::vector<T> PassTable(int32_t m) {
  std::vector<T> t;
  int32_t len = m;
  double c, s;
  if (Log2(m) % 2 == 1) {
    for (int32_t p = 0; p < len / 2; ++p) {
      Twiddle(p, len, c, s);
      t.push_back(T(c));
      t.push_back(T(s));
    }
    len /= 2;
  }
  for (; len > 4; len /= 4) {
    for (int32_t p = 0; p < len / 4; ++p)
      for (int32_t r = 1; r <= 3; ++r) {
        Twiddle(int64_t(p) * r, len, c, s);
        t.push_back(T(c));
        t.push_back(T(s));
      }
  }
  return t;
}

template <typename T>
std::unique_ptr<Plan<T>> MakePlan(int32_t n, int32_t lanes) {
  auto plan = std::make_unique<Plan<T>>();
  const int32_t k = Log2(n);
  plan->n1 = int32_t(1) << (k / 2);
  plan->n2 = n / plan->n1;
  plan->lanes = lanes;
  plan->pass1 = PassTable<T>(plan->n1);
  plan->pass2 = PassTable<T>(plan->n2);
  const int32_t n1 = plan->n1, blocks = plan->n2 / lanes;
  plan->laneRe.resize(size_t(n1) * lanes);
  plan->laneIm.resize(size_t(n1) * lanes);
  plan->blockRe.resize(size_t(blocks) * n1);
  plan->blockIm.resize(size_t(blocks) * n1);
  double c, s;
  for (int32_t k1 = 0; k1 < n1; ++k1) {
    for (int32_t l = 0; l < lanes; ++l) {
      Twiddle(int64_t(l) * k1, n, c, s);
      plan->laneRe[size_t(k1) * lanes + l] = T(c);
      plan->laneIm[size_t(k1) * lanes + l] = T(s);
    }
    for (int32_t b = 0; b < blocks; ++b) {
      Twiddle(int64_t(b) * lanes * k1, n, c, s);
      plan->blockRe[size_t(b) * n1 + k1] = T(c);
      plan->blockIm[size_t(b) * n1 + k1] = T(s);
    }
  }
  return plan;
}

// The plan of a size and width, built on first use; lookups after that take no lock.
template <typename T>
const Plan<T>& GetPlan(int32_t n, int32_t lanes) {
  static std::atomic<Plan<T>*> plans[3][31];
  static std::mutex building;
  const size_t bytes = size_t(lanes) * sizeof(T);
  const int32_t w = bytes >= 64 ? 2 : bytes >= 32 ? 1 : 0;
  std::atomic<Plan<T>*>& slot = plans[w][Log2(n)];
  if (Plan<T>* p = slot.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> lock(building);
  if (Plan<T>* p = slot.load(std::memory_order_relaxed)) return *p;
  Plan<T>* p = MakePlan<T>(n, lanes).release();
  slot.store(p, std::memory_order_release);
  return *p;
}

// Per-thread work space, 64-byte aligned, grown as needed; nil when memory is short.
struct Work {
  void* data = nullptr;
  size_t size = 0;
  ~Work() { std::free(data); }
  void* Get(size_t bytes) {
    if (bytes > size) {
      std::free(data);
      size = (bytes + 63) / 64 * 64;
      data = std::aligned_alloc(64, size);
      if (!data) size = 0;
    }
    return data;
  }
};

Work& ThreadWork() {
  thread_local Work work;
  return work;
}

// ---- kernels over GCC/Clang vector types; V holds L values of T ------------------------------

template <typename V, typename T>
[[gnu::always_inline]] inline V Load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V, typename T>
[[gnu::always_inline]] inline void Store(T* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// The radix-2 pass of a Stockham transform over vectors: x[q + s(p + r m)] -> y[q + s(2p + r)].
template <typename V, typename T>
[[gnu::always_inline]] inline void Radix2(const V* xr, const V* xi, V* yr, V* yi, int32_t m,
                                          int32_t s, const T* tw) {
  for (int32_t p = 0; p < m; ++p) {
    const T wr = tw[2 * p], wi = tw[2 * p + 1];
    for (int32_t q = 0; q < s; ++q) {
      const int32_t a = q + s * p, b = a + s * m;
      const V dr = xr[a] - xr[b], di = xi[a] - xi[b];
      const int32_t o = q + 2 * s * p;
      yr[o] = xr[a] + xr[b];
      yi[o] = xi[a] + xi[b];
      yr[o + s] = dr * wr - di * wi;
      yi[o + s] = dr * wi + di * wr;
    }
  }
}

// The radix-4 pass: x[q + s(p + r m)] -> y[q + s(4p + r)], output r times w^(p r).
// tw is nil for the last pass (m = 1), whose twiddles are all 1.
template <typename V, typename T>
[[gnu::always_inline]] inline void Radix4(const V* xr, const V* xi, V* yr, V* yi, int32_t m,
                                          int32_t s, const T* tw) {
  for (int32_t p = 0; p < m; ++p) {
    T w1r = 1, w1i = 0, w2r = 1, w2i = 0, w3r = 1, w3i = 0;
    if (tw) {
      w1r = tw[6 * p], w1i = tw[6 * p + 1];
      w2r = tw[6 * p + 2], w2i = tw[6 * p + 3];
      w3r = tw[6 * p + 4], w3i = tw[6 * p + 5];
    }
    for (int32_t q = 0; q < s; ++q) {
      const int32_t i0 = q + s * p, i1 = i0 + s * m, i2 = i1 + s * m, i3 = i2 + s * m;
      const V t0r = xr[i0] + xr[i2], t0i = xi[i0] + xi[i2];
      const V t1r = xr[i0] - xr[i2], t1i = xi[i0] - xi[i2];
      const V t2r = xr[i1] + xr[i3], t2i = xi[i1] + xi[i3];
      // (x1 - x3) times -i
      const V t3r = xi[i1] - xi[i3], t3i = xr[i3] - xr[i1];
      const int32_t o = q + 4 * s * p;
      yr[o] = t0r + t2r;
      yi[o] = t0i + t2i;
      const V u1r = t1r + t3r, u1i = t1i + t3i;
      const V u2r = t0r - t2r, u2i = t0i - t2i;
      const V u3r = t1r - t3r, u3i = t1i - t3i;
      if (tw) {
        yr[o + s] = u1r * w1r - u1i * w1i;
        yi[o + s] = u1r * w1i + u1i * w1r;
        yr[o + 2 * s] = u2r * w2r - u2i * w2i;
        yi[o + 2 * s] = u2r * w2i + u2i * w2r;
        yr[o + 3 * s] = u3r * w3r - u3i * w3i;
        yi[o + 3 * s] = u3r * w3i + u3i * w3r;
      } else {
        yr[o + s] = u1r;
        yi[o + s] = u1i;
        yr[o + 2 * s] = u2r;
        yi[o + 2 * s] = u2i;
        yr[o + 3 * s] = u3r;
        yi[o + 3 * s] = u3i;
      }
    }
  }
}

// L transforms of m points side by side, one per lane: x holds point k of every transform in
// x[k]. The passes alternate between x and y; returns TRUE when the result ended in y.
template <typename V, typename T>
[[gnu::always_inline]] inline bool Batch(V* xr, V* xi, V* yr, V* yi, int32_t m, const T* tw) {
  int32_t len = m, s = 1;
  bool inY = false;
  if (Log2(m) % 2 == 1) {
    Radix2<V, T>(xr, xi, yr, yi, len / 2, 1, tw);  // for m = 2 the one twiddle is 1
    inY = true;
    tw += len;
    s = 2;
    len /= 2;
  }
  for (; len >= 4; len /= 4, s *= 4, inY = !inY) {
    const T* t = len > 4 ? tw : nullptr;
    if (inY)
      Radix4<V, T>(yr, yi, xr, xi, len / 4, s, t);
    else
      Radix4<V, T>(xr, xi, yr, yi, len / 4, s, t);
    if (t) tw += 6 * (len / 4);
  }
  return inY;
}

// Transposes L x L values held as L vectors of L lanes.
template <typename V, typename T, int L>
[[gnu::always_inline]] inline void Transpose(V* v) {
  using I = std::conditional_t<sizeof(T) == 8, int64_t, int32_t>;
  typedef I M __attribute__((vector_size(sizeof(V))));
#pragma GCC unroll 16
  for (int h = L / 2; h >= 1; h /= 2) {
    M lo, hi;
    for (int j = 0; j < L; ++j) {
      lo[j] = (j & h) ? L + (j - h) : j;
      hi[j] = (j & h) ? L + j : j + h;
    }
#pragma GCC unroll 16
    for (int i = 0; i < L; ++i) {
      if (i & h) continue;
      const V a = v[i], b = v[i + h];
#if defined(__clang__)
      // clang has no two-vector shuffle with a run-time mask; the lane loop gives the same.
      V x, y;
      for (int j = 0; j < L; ++j) {
        x[j] = lo[j] < L ? a[lo[j]] : b[lo[j] - L];
        y[j] = hi[j] < L ? a[hi[j]] : b[hi[j] - L];
      }
      v[i] = x;
      v[i + h] = y;
#else
      v[i] = __builtin_shuffle(a, b, lo);
      v[i + h] = __builtin_shuffle(a, b, hi);
#endif
    }
  }
}

// The transform of plan's size through work space at base (see WorkBytes).
template <typename V, typename T>
[[gnu::always_inline]] inline void Run(const Plan<T>& plan, T* re, T* im, void* work) {
  constexpr int L = sizeof(V) / sizeof(T);
  const int32_t n1 = plan.n1, n2 = plan.n2, n = n1 * n2;
  const int32_t mMax = n1 > n2 ? n1 : n2;
  auto* base = static_cast<uint8_t*>(work);
  V* ar = reinterpret_cast<V*>(base);
  V* ai = ar + mMax;
  V* br = ai + mMax;
  V* bi = br + mMax;
  T* sr = reinterpret_cast<T*>(bi + mMax);
  T* si = sr + n;

  // Columns: n1 points each, L columns at a time; twiddled, stored transposed into s.
  for (int32_t cb = 0; cb < n2 / L; ++cb) {
    for (int32_t r = 0; r < n1; ++r) {
      ar[r] = Load<V>(re + size_t(r) * n2 + size_t(cb) * L);
      ai[r] = Load<V>(im + size_t(r) * n2 + size_t(cb) * L);
    }
    const bool inB = Batch<V, T>(ar, ai, br, bi, n1, plan.pass1.data());
    const V* xr = inB ? br : ar;
    const V* xi = inB ? bi : ai;
    const T* blr = plan.blockRe.data() + size_t(cb) * n1;
    const T* bli = plan.blockIm.data() + size_t(cb) * n1;
    for (int32_t k0 = 0; k0 < n1; k0 += L) {
      V tr[L], ti[L];
#pragma GCC unroll 16
      for (int j = 0; j < L; ++j) {
        const int32_t k1 = k0 + j;
        const V lr = Load<V>(plan.laneRe.data() + size_t(k1) * L);
        const V li = Load<V>(plan.laneIm.data() + size_t(k1) * L);
        const T cr = blr[k1], ci = bli[k1];
        const V wr = lr * cr - li * ci, wi = lr * ci + li * cr;
        tr[j] = xr[k1] * wr - xi[k1] * wi;
        ti[j] = xr[k1] * wi + xi[k1] * wr;
      }
      Transpose<V, T, L>(tr);
      Transpose<V, T, L>(ti);
#pragma GCC unroll 16
      for (int j = 0; j < L; ++j) {
        const size_t at = (size_t(cb) * L + j) * n1 + k0;
        Store(sr + at, tr[j]);
        Store(si + at, ti[j]);
      }
    }
  }
  // Rows: n2 points each, L rows at a time, read from s (row c holds column c of the matrix)
  // and written to their final places k1 + n1 k2.
  for (int32_t kb = 0; kb < n1 / L; ++kb) {
    for (int32_t c = 0; c < n2; ++c) {
      ar[c] = Load<V>(sr + size_t(c) * n1 + size_t(kb) * L);
      ai[c] = Load<V>(si + size_t(c) * n1 + size_t(kb) * L);
    }
    const bool inB = Batch<V, T>(ar, ai, br, bi, n2, plan.pass2.data());
    const V* xr = inB ? br : ar;
    const V* xi = inB ? bi : ai;
    for (int32_t k2 = 0; k2 < n2; ++k2) {
      Store(re + size_t(k2) * n1 + size_t(kb) * L, xr[k2]);
      Store(im + size_t(k2) * n1 + size_t(kb) * L, xi[k2]);
    }
  }
}

typedef double D8 __attribute__((vector_size(64)));
typedef double D4 __attribute__((vector_size(32)));
typedef double D2 __attribute__((vector_size(16)));
typedef float F16 __attribute__((vector_size(64)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));

template <typename T>
size_t WorkBytes(const Plan<T>& plan) {
  const size_t mMax = size_t(plan.n1 > plan.n2 ? plan.n1 : plan.n2);
  return 4 * mMax * size_t(plan.lanes) * sizeof(T) + 2 * size_t(plan.n1) * plan.n2 * sizeof(T);
}

#if QM_SIMD_X86
QM_TARGET_AVX512 void RunAvx512(const Plan<double>& p, double* re, double* im, void* w) {
  Run<D8, double>(p, re, im, w);
}
QM_TARGET_AVX512 void RunAvx512(const Plan<float>& p, float* re, float* im, void* w) {
  Run<F16, float>(p, re, im, w);
}
QM_TARGET_AVX2 void RunAvx2(const Plan<double>& p, double* re, double* im, void* w) {
  Run<D4, double>(p, re, im, w);
}
QM_TARGET_AVX2 void RunAvx2(const Plan<float>& p, float* re, float* im, void* w) {
  Run<F8, float>(p, re, im, w);
}
#endif
void RunBaseline(const Plan<double>& p, double* re, double* im, void* w) {
  Run<D2, double>(p, re, im, w);
}
void RunBaseline(const Plan<float>& p, float* re, float* im, void* w) {
  Run<F4, float>(p, re, im, w);
}

template <typename T>
void Dispatch(int32_t n, T* re, T* im) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  const simd::Level level = simd::Best();
  const int32_t lanes = (level == simd::Level::kAvx512   ? 64
                         : level == simd::Level::kAvx2 ? 32
                                                       : 16) /
                        int32_t(sizeof(T));
  if (n < lanes * lanes) {
    Transform<T>(n, re, im, -1.0);
    return;
  }
  // Without memory for the tables or the work space the plain transform does the job.
  const Plan<T>* plan = nullptr;
  try {
    plan = &GetPlan<T>(n, lanes);
  } catch (const std::bad_alloc&) {
  }
  void* work = plan ? ThreadWork().Get(WorkBytes(*plan)) : nullptr;
  if (!work) {
    Transform<T>(n, re, im, -1.0);
    return;
  }
  switch (level) {
#if QM_SIMD_X86
    case simd::Level::kAvx512: RunAvx512(*plan, re, im, work); break;
    case simd::Level::kAvx2: RunAvx2(*plan, re, im, work); break;
#endif
    default: RunBaseline(*plan, re, im, work); break;
  }
}

}  // namespace

void Forward(int32_t n, double* re, double* im) { Dispatch(n, re, im); }
void Forward(int32_t n, float* re, float* im) { Dispatch(n, re, im); }

}  // namespace qm::fft
