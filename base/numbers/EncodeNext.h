#pragma once
// Reading the next value from a running position inside a longer text. Only what the numerics
// use exists so far.
#include <cstddef>
#include <cstdint>

// A real with an optional SI prefix letter from position on; position is left after what was
// read. Never reads past the first NUL or past high.
bool Engineering_EncodeNext(const char* text, int high, int32_t& position, double& value);
template <std::size_t N>
bool Engineering_EncodeNext(const char (&text)[N], int32_t& position, double& value) {
  return Engineering_EncodeNext(text, int(N) - 1, position, value);
}
