// Build/Common/Tarvix/Driver/TarvixUtility.cpp
#include "TarvixUtility.h"

#include <cassert>

void TarvixUtility_InterleavedWrite(int32_t count, const int16_t* source, int16_t* target,
                                    int32_t target_increment) {
  assert(count > 0 && "count");
  assert(source != nullptr && "source");
  assert(target != nullptr && "target");
  assert(target_increment > 0 && "target_increment");
  // The index is widened before the multiplication, so a long copy with a large increment cannot
  // overflow 32 bits. With an increment of 3, source[2] lands in target[6] and the samples between
  // stay untouched.
  for (int32_t k = 0; k < count; ++k) target[int64_t(k) * target_increment] = source[k];
}

void TarvixUtility_InterleavedRead(int32_t count, const int16_t* source, int16_t* target,
                                   int32_t source_increment) {
  assert(count > 0 && "count");
  assert(source != nullptr && "source");
  assert(target != nullptr && "target");
  assert(source_increment > 0 && "source_increment");
  // Nothing wraps here, so a copy that crosses a ring's end has to be split by its caller.
  for (int32_t k = 0; k < count; ++k) target[k] = source[int64_t(k) * source_increment];
}
