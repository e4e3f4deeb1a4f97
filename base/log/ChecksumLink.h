// base/log/ChecksumLink.h
// The checksums of stored blocks, lines and records: the unsigned sum of the bytes, of the
// little-endian 16-bit words, or of the little-endian 32-bit words of a block (a last odd
// piece adds as the shorter words it holds). The numerics' vector kernels compute the same
// sums faster and install them when their module body runs (Body_VectorInt); until then the
// plain loops below give them, so the files base and data write never depend on it.
#pragma once
#include <cstdint>

namespace qm {

using ChecksumProc = int32_t (*)(const void* address, int32_t length);

struct ChecksumHooks {
  ChecksumProc sum8;
  ChecksumProc sum16;
  ChecksumProc sum32;
};

extern ChecksumHooks Checksums;
// Puts the plain loops back (tests).
void ResetChecksums();

// The plain loops of sum16 and sum32. Both sums add up piece by piece, so a faster kernel
// sums the whole words it can and hands the rest of the block (from a word boundary) to these.
int32_t PlainSum16(const void* address, int32_t length);
int32_t PlainSum32(const void* address, int32_t length);

}  // namespace qm
