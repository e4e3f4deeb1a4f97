// Build/Common/Tarvix/Driver/TarvixUtility.h
// Strided sample copies between one slot's plain array and the interleaved frames of a ring.
#pragma once
#include <cstdint>

// target[k * target_increment] = source[k] for k = 0 .. count - 1.
void TarvixUtility_InterleavedWrite(int32_t count, const int16_t* source, int16_t* target,
                                    int32_t target_increment);
// target[k] = source[k * source_increment] for k = 0 .. count - 1.
void TarvixUtility_InterleavedRead(int32_t count, const int16_t* source, int16_t* target,
                                   int32_t source_increment);
