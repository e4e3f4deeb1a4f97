#pragma once
// Reading the next value from a running position inside a longer text, so that one line can
// hold several numbers. Each procedure returns TRUE when a value was read and leaves the
// position after what was read. Values on failure are those of the scanners (EncodeUt): 0,
// what was read, or the clamped extreme on overflow. Never reads past the first NUL or high.
#include <cstddef>
#include <cstdint>

void Body_EncodeNext();

bool Integer_EncodeNext(const char* text, int high, int32_t& position, int32_t& value);
bool Int32_EncodeNext(const char* text, int high, int32_t& position, int32_t& value);
bool Int16_EncodeNext(const char* text, int high, int32_t& position, int16_t& value);
bool Cardinal_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value);
bool Card32_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value);
bool Card16_EncodeNext(const char* text, int high, int32_t& position, uint16_t& value);
bool Set16_EncodeNext(const char* text, int high, int32_t& position, uint16_t& value);
bool Set32_EncodeNext(const char* text, int high, int32_t& position, uint32_t& value);
bool Real_EncodeNext(const char* text, int high, int32_t& position, double& value);
// With an optional SI prefix letter after the number.
bool Engineering_EncodeNext(const char* text, int high, int32_t& position, double& value);

#define QM_ENCODE_NEXT_ARRAY(Name, Type)                                                           \
  template <std::size_t N> bool Name(const char(&text)[N], int32_t& position, Type& value) {       \
    return Name(text, int(N) - 1, position, value);                                                \
  }
QM_ENCODE_NEXT_ARRAY(Integer_EncodeNext, int32_t)
QM_ENCODE_NEXT_ARRAY(Int32_EncodeNext, int32_t)
QM_ENCODE_NEXT_ARRAY(Int16_EncodeNext, int16_t)
QM_ENCODE_NEXT_ARRAY(Cardinal_EncodeNext, uint32_t)
QM_ENCODE_NEXT_ARRAY(Card32_EncodeNext, uint32_t)
QM_ENCODE_NEXT_ARRAY(Card16_EncodeNext, uint16_t)
QM_ENCODE_NEXT_ARRAY(Set16_EncodeNext, uint16_t)
QM_ENCODE_NEXT_ARRAY(Set32_EncodeNext, uint32_t)
QM_ENCODE_NEXT_ARRAY(Real_EncodeNext, double)
QM_ENCODE_NEXT_ARRAY(Engineering_EncodeNext, double)
#undef QM_ENCODE_NEXT_ARRAY
