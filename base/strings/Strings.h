#pragma once
// Fixed-capacity strings: every text of the program lives in a char array owned by its
// caller. The text is the characters before the first NUL, or all N characters when the
// array holds no NUL. Each operation takes an array together with its highest index
// (high = N - 1); the template overloads pass that index for real arrays.
//
// Two capacity rules:
//  - Assign, Concat and Insert cut the text to N - 1 characters and always terminate it
//    (except Assign into a 4-character array, which fills all four for four-character codes).
//  - Substring, Extract, Capitalize, Replace and FromPascal may fill all N characters and
//    write a NUL only when the result is shorter than N.
// No operation allocates, reports an error or reads/writes outside the arrays it is given.
// Characters compare as unsigned bytes; upper-casing changes only a..z.

#include <cstddef>
#include <cstring>
#include <string_view>

template <std::size_t N> using FixedString = char[N];

// A length-prefixed text as the platform's file services use it: 256 bytes, byte 0 the
// length 0..255, then the characters.
constexpr int PascalStringSize_Strings = 256;

// Module body: the module has no state, so there is nothing to set up.
void Body_Strings();

int Length_Strings(const char* s, int high);
void Clear_Strings(char* target, int high);
void Assign_Strings(char* target, int high, const char* source, int sourceHigh);
void Concat_Strings(char* target, int high, const char* source, int sourceHigh);
int Search_Strings(const char* s, int high, const char* pattern, int patternHigh, int start);
int SearchCap_Strings(const char* s, int high, const char* pattern, int patternHigh, int start);
int Count_Strings(const char* s, int high, const char* pattern, int patternHigh);
// The text must not lie inside the target.
void Insert_Strings(char* target, int high, const char* text, int textHigh, int position);
// End positions are exclusive limits; they are clamped to the arrays' capacities, and a
// negative start counts as an empty text.
int Comp_Strings(const char* a, int highA, const char* b, int highB, int startA, int startB,
                 int endA, int endB, bool ignoreCase);
int Compare_Strings(const char* a, int highA, const char* b, int highB);
bool Equal_Strings(const char* a, int highA, const char* b, int highB);
bool EqualCap_Strings(const char* a, int highA, const char* b, int highB);
void DelString_Strings(char* target, int high, int position, int count);
void Substring_Strings(char* target, int high, const char* source, int sourceHigh, int position,
                       int count);
void Extract_Strings(char* target, int high, char* source, int sourceHigh, int position,
                     int count);
// Note the order: source first.
void Capitalize_Strings(const char* source, int sourceHigh, char* target, int high);
void Trim_Strings(char* target, int high, char c);
void TrimLeading_Strings(char* target, int high, char c);
void TrimTrailing_Strings(char* target, int high, char c);
void Replace_Strings(char* target, int high, const char* source, int sourceHigh, char oldChar,
                     char newChar);
// target holds PascalStringSize_Strings bytes; it may be the same memory as the source.
void ToPascal_Strings(const char* source, int sourceHigh, unsigned char* target);
// The source (PascalStringSize_Strings bytes) is copied first, so it may overlap the target.
void FromPascal_Strings(const unsigned char* source, char* target, int high);

// ---- overloads for arrays -------------------------------------------------------------------

#define QM_H(N) (static_cast<int>(N) - 1)

template <std::size_t N> int Length_Strings(const char (&s)[N]) { return Length_Strings(s, QM_H(N)); }
template <std::size_t N> void Clear_Strings(char (&t)[N]) { Clear_Strings(t, QM_H(N)); }

template <std::size_t N, std::size_t M> void Assign_Strings(char (&t)[N], const char (&s)[M]) {
  Assign_Strings(t, QM_H(N), s, QM_H(M));
}
template <std::size_t N> void Assign_Strings(char (&t)[N], const char* s, int sHigh) {
  Assign_Strings(t, QM_H(N), s, sHigh);
}
template <std::size_t M> void Assign_Strings(char* t, int high, const char (&s)[M]) {
  Assign_Strings(t, high, s, QM_H(M));
}

template <std::size_t N, std::size_t M> void Concat_Strings(char (&t)[N], const char (&s)[M]) {
  Concat_Strings(t, QM_H(N), s, QM_H(M));
}
template <std::size_t N> void Concat_Strings(char (&t)[N], const char* s, int sHigh) {
  Concat_Strings(t, QM_H(N), s, sHigh);
}
template <std::size_t M> void Concat_Strings(char* t, int high, const char (&s)[M]) {
  Concat_Strings(t, high, s, QM_H(M));
}

template <std::size_t N, std::size_t M>
int Search_Strings(const char (&s)[N], const char (&p)[M], int start) {
  return Search_Strings(s, QM_H(N), p, QM_H(M), start);
}
template <std::size_t M> int Search_Strings(const char* s, int high, const char (&p)[M], int start) {
  return Search_Strings(s, high, p, QM_H(M), start);
}
template <std::size_t N, std::size_t M>
int SearchCap_Strings(const char (&s)[N], const char (&p)[M], int start) {
  return SearchCap_Strings(s, QM_H(N), p, QM_H(M), start);
}
template <std::size_t M>
int SearchCap_Strings(const char* s, int high, const char (&p)[M], int start) {
  return SearchCap_Strings(s, high, p, QM_H(M), start);
}
template <std::size_t N, std::size_t M> int Count_Strings(const char (&s)[N], const char (&p)[M]) {
  return Count_Strings(s, QM_H(N), p, QM_H(M));
}

template <std::size_t N, std::size_t M>
void Insert_Strings(char (&t)[N], const char (&text)[M], int position) {
  Insert_Strings(t, QM_H(N), text, QM_H(M), position);
}
template <std::size_t N>
void Insert_Strings(char (&t)[N], const char* text, int textHigh, int position) {
  Insert_Strings(t, QM_H(N), text, textHigh, position);
}

template <std::size_t N, std::size_t M>
int Comp_Strings(const char (&a)[N], const char (&b)[M], int startA, int startB, int endA, int endB,
                 bool ignoreCase) {
  return Comp_Strings(a, QM_H(N), b, QM_H(M), startA, startB, endA, endB, ignoreCase);
}
template <std::size_t N, std::size_t M> int Compare_Strings(const char (&a)[N], const char (&b)[M]) {
  return Compare_Strings(a, QM_H(N), b, QM_H(M));
}
template <std::size_t N> int Compare_Strings(const char (&a)[N], const char* b, int highB) {
  return Compare_Strings(a, QM_H(N), b, highB);
}
template <std::size_t M> int Compare_Strings(const char* a, int highA, const char (&b)[M]) {
  return Compare_Strings(a, highA, b, QM_H(M));
}
template <std::size_t N, std::size_t M> bool Equal_Strings(const char (&a)[N], const char (&b)[M]) {
  return Equal_Strings(a, QM_H(N), b, QM_H(M));
}
template <std::size_t N> bool Equal_Strings(const char (&a)[N], const char* b, int highB) {
  return Equal_Strings(a, QM_H(N), b, highB);
}
template <std::size_t M> bool Equal_Strings(const char* a, int highA, const char (&b)[M]) {
  return Equal_Strings(a, highA, b, QM_H(M));
}
template <std::size_t N, std::size_t M>
bool EqualCap_Strings(const char (&a)[N], const char (&b)[M]) {
  return EqualCap_Strings(a, QM_H(N), b, QM_H(M));
}
template <std::size_t N> bool EqualCap_Strings(const char (&a)[N], const char* b, int highB) {
  return EqualCap_Strings(a, QM_H(N), b, highB);
}
template <std::size_t M> bool EqualCap_Strings(const char* a, int highA, const char (&b)[M]) {
  return EqualCap_Strings(a, highA, b, QM_H(M));
}

template <std::size_t N> void DelString_Strings(char (&t)[N], int position, int count) {
  DelString_Strings(t, QM_H(N), position, count);
}
template <std::size_t N, std::size_t M>
void Substring_Strings(char (&t)[N], const char (&s)[M], int position, int count) {
  Substring_Strings(t, QM_H(N), s, QM_H(M), position, count);
}
template <std::size_t N>
void Substring_Strings(char (&t)[N], const char* s, int sHigh, int position, int count) {
  Substring_Strings(t, QM_H(N), s, sHigh, position, count);
}
template <std::size_t N, std::size_t M>
void Extract_Strings(char (&t)[N], char (&s)[M], int position, int count) {
  Extract_Strings(t, QM_H(N), s, QM_H(M), position, count);
}
template <std::size_t M, std::size_t N>
void Capitalize_Strings(const char (&s)[M], char (&t)[N]) {
  Capitalize_Strings(s, QM_H(M), t, QM_H(N));
}
template <std::size_t N> void Capitalize_Strings(const char* s, int sHigh, char (&t)[N]) {
  Capitalize_Strings(s, sHigh, t, QM_H(N));
}
template <std::size_t N> void Trim_Strings(char (&t)[N], char c) { Trim_Strings(t, QM_H(N), c); }
template <std::size_t N> void TrimLeading_Strings(char (&t)[N], char c) {
  TrimLeading_Strings(t, QM_H(N), c);
}
template <std::size_t N> void TrimTrailing_Strings(char (&t)[N], char c) {
  TrimTrailing_Strings(t, QM_H(N), c);
}
template <std::size_t N, std::size_t M>
void Replace_Strings(char (&t)[N], const char (&s)[M], char oldChar, char newChar) {
  Replace_Strings(t, QM_H(N), s, QM_H(M), oldChar, newChar);
}
template <std::size_t M>
void ToPascal_Strings(const char (&s)[M], unsigned char (&t)[PascalStringSize_Strings]) {
  ToPascal_Strings(s, QM_H(M), t);
}
template <std::size_t N>
void FromPascal_Strings(const unsigned char (&s)[PascalStringSize_Strings], char (&t)[N]) {
  FromPascal_Strings(s, t, QM_H(N));
}

// ---- overloads for views ----------------------------------------------------------------------
// A literal, a std::string or any other view passes its own length, so nobody counts characters
// by hand. The procedures read exactly the view's characters (up to a NUL inside it).

namespace qm {
// The (array, highest index) form of a view; an empty view is the empty text.
inline const char* ViewText(std::string_view s) { return s.empty() ? "" : s.data(); }
inline int ViewHigh(std::string_view s) { return s.empty() ? 0 : static_cast<int>(s.size()) - 1; }

// Magics and record signatures: the literal's characters without its closing NUL.
template <std::size_t N> bool BytesAre(const void* bytes, const char (&literal)[N]) {
  return std::memcmp(bytes, literal, N - 1) == 0;
}
template <std::size_t N> void PutBytes(void* bytes, const char (&literal)[N]) {
  std::memcpy(bytes, literal, N - 1);
}
} // namespace qm

template <std::size_t N> void Assign_Strings(char (&t)[N], std::string_view s) {
  Assign_Strings(t, QM_H(N), qm::ViewText(s), qm::ViewHigh(s));
}
inline void Assign_Strings(char* t, int high, std::string_view s) {
  Assign_Strings(t, high, qm::ViewText(s), qm::ViewHigh(s));
}
template <std::size_t N> void Concat_Strings(char (&t)[N], std::string_view s) {
  Concat_Strings(t, QM_H(N), qm::ViewText(s), qm::ViewHigh(s));
}
inline void Concat_Strings(char* t, int high, std::string_view s) {
  Concat_Strings(t, high, qm::ViewText(s), qm::ViewHigh(s));
}
template <std::size_t N> void Insert_Strings(char (&t)[N], std::string_view text, int position) {
  Insert_Strings(t, QM_H(N), qm::ViewText(text), qm::ViewHigh(text), position);
}
template <std::size_t N> int Search_Strings(const char (&s)[N], std::string_view p, int start) {
  return Search_Strings(s, QM_H(N), qm::ViewText(p), qm::ViewHigh(p), start);
}
inline int Search_Strings(const char* s, int high, std::string_view p, int start) {
  return Search_Strings(s, high, qm::ViewText(p), qm::ViewHigh(p), start);
}
template <std::size_t N> int SearchCap_Strings(const char (&s)[N], std::string_view p, int start) {
  return SearchCap_Strings(s, QM_H(N), qm::ViewText(p), qm::ViewHigh(p), start);
}
inline int SearchCap_Strings(const char* s, int high, std::string_view p, int start) {
  return SearchCap_Strings(s, high, qm::ViewText(p), qm::ViewHigh(p), start);
}
template <std::size_t N> int Compare_Strings(const char (&a)[N], std::string_view b) {
  return Compare_Strings(a, QM_H(N), qm::ViewText(b), qm::ViewHigh(b));
}
inline int Compare_Strings(const char* a, int highA, std::string_view b) {
  return Compare_Strings(a, highA, qm::ViewText(b), qm::ViewHigh(b));
}
template <std::size_t N> bool Equal_Strings(const char (&a)[N], std::string_view b) {
  return Equal_Strings(a, QM_H(N), qm::ViewText(b), qm::ViewHigh(b));
}
inline bool Equal_Strings(const char* a, int highA, std::string_view b) {
  return Equal_Strings(a, highA, qm::ViewText(b), qm::ViewHigh(b));
}
template <std::size_t N> bool EqualCap_Strings(const char (&a)[N], std::string_view b) {
  return EqualCap_Strings(a, QM_H(N), qm::ViewText(b), qm::ViewHigh(b));
}
inline bool EqualCap_Strings(const char* a, int highA, std::string_view b) {
  return EqualCap_Strings(a, highA, qm::ViewText(b), qm::ViewHigh(b));
}

#undef QM_H
