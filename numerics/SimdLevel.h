#pragma once
// The widest vector instructions this processor runs, for the numerics kernels that are
// compiled several times (once per instruction set) and pick one at run time. The program is
// built for the baseline of its architecture, so without this the wide units of newer
// processors would stay idle.
//
// A kernel is written once as an always-inline template over GCC/Clang vector types and
// instantiated in functions marked QM_TARGET_AVX512 / QM_TARGET_AVX2 and one without a mark;
// on other architectures only the unmarked one exists and the vector types are lowered to
// whatever the target has.
#include <cstdint>

namespace qm::simd {

enum class Level { kBaseline, kAvx2, kAvx512 };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QM_SIMD_X86 1
#define QM_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define QM_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))
inline Level Detect() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl"))
    return Level::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Level::kAvx2;
  return Level::kBaseline;
}
#else
#define QM_SIMD_X86 0
#define QM_TARGET_AVX2
#define QM_TARGET_AVX512
inline Level Detect() { return Level::kBaseline; }
#endif

// The detected level, lowered to the cap when one is set.
Level Best();
// Caps the level the kernels use (tests run every path on one machine); kAvx512 lifts the cap.
void SetCap(Level cap);

}  // namespace qm::simd
