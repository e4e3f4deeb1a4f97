#pragma once
// An estimate of the memory the buffer limits of the settings call for, written beside the
// real figures of the Buffer memory pool, and the alert every failed allocation of the
// acquisition and display buffers shows.
#include <cstddef>
#include <cstdint>

// The full usage table on the console.
void WriteUsage_MemoryUsage();
// The one-line allocation summary on the console.
void WriteAlloc_MemoryUsage();
// Computes the estimate once at start; writes nothing.
void CheckAtStart_MemoryUsage();
// The message, a blank line and the hint that memory seems short; a beep and an OK alert.
void ErrorAlert_MemoryUsage(const char* message, int high);
template <std::size_t N> void ErrorAlert_MemoryUsage(const char (&message)[N]) {
  ErrorAlert_MemoryUsage(message, int(N) - 1);
}

namespace qm {
// The estimate for the given limits, in bytes.
struct MemoryEstimate {
  int32_t StimFactor;   // bytes per stimulus point
  int32_t SampleFactor; // bytes per sample point
  double StimBytes;
  double SampleBytes;
  double MinimumBytes;  // what the program needs without any buffers
  double TotalBytes;
};
MemoryEstimate EstimateMemory(int32_t samplePoints, int32_t stimPoints, int32_t stimTraces);
} // namespace qm
