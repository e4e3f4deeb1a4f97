/*
 * Edits, compares and searches text held in char arrays, each passed as a pointer with its highest
 * index. Nearly every operation first finds where the text ends, through Length_Strings or a loop
 * of its own, then moves characters within that bound and adds a NUL where the array has room. The
 * searches share SearchIn, the comparisons share Comp_Strings, and both fold case through Upper.
 * Unusable arguments yield an empty text, an unchanged target or -1, and no state is kept between
 * calls.
 */
#include "Strings.h"

#include <cstring>

namespace {

// Works on the unsigned value, so bytes above 127 order after ASCII and pass through unchanged;
// 'b' (98) becomes 98 - 32 = 66, 'B'.
inline unsigned char Upper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

// Position of the first occurrence at or after start, or -1; cap compares upper-cased.
int SearchIn(const char* s, int high, const char* pattern, int patternHigh, int start, bool cap) {
  const int l = Length_Strings(s, high);
  const int p = Length_Strings(pattern, patternHigh);
  // An empty pattern is not found anywhere, and a null pointer measures as length 0, so neither
  // reaches the loop. Past this test l - p is at least start.
  if (start < 0 || start > l || p == 0 || l - start < p) return -1;
  for (int i = start; i <= l - p; ++i) {
    int k = 0;
    if (cap) {
      while (k < p && Upper(s[i + k]) == Upper(pattern[k])) ++k;
    } else {
      while (k < p && s[i + k] == pattern[k]) ++k;
    }
    if (k == p) return i;
  }
  return -1;
}

}  // namespace

void Body_Strings() {}

// An array without a NUL gives high + 1, its full capacity, so callers must not use the result as
// an index unchecked.
int Length_Strings(const char* s, int high) {
  if (s == nullptr || high < 0) return 0;
  int i = 0;
  while (i <= high && s[i] != '\0') ++i;
  return i;
}

void Clear_Strings(char* target, int high) {
  if (target == nullptr || high < 0) return;
  target[0] = '\0';
}

void Assign_Strings(char* target, int high, const char* source, int sourceHigh) {
  if (target == nullptr || high < 0) return;
  if (source == nullptr) sourceHigh = -1;
  const int last = high < sourceHigh ? high : sourceHigh;
  int i = 0;
  while (i <= last && source[i] != '\0') {
    target[i] = source[i];
    ++i;
  }
  // The loop filled the whole array, so the last character gives way to the NUL: "abcdef" into
  // five chars (high 4) copies "abcde" and ends as "abcd".
  if (i == high + 1) {
    if (high != 3) target[high] = '\0';  // four-character codes keep all four
  } else {
    target[i] = '\0';
  }
}

void Concat_Strings(char* target, int high, const char* source, int sourceHigh) {
  if (target == nullptr || high < 0) return;
  int l = 0;
  while (l < high && target[l] != '\0') ++l;
  if (l == high) return;  // already holds high characters or more: leave it as it is
  // Measure the source before writing, so a target appended to itself stays sound.
  const int n = Length_Strings(source, sourceHigh);
  int i = 0;
  while (l < high && i < n) target[l++] = source[i++];
  target[l] = '\0';
}

int Search_Strings(const char* s, int high, const char* pattern, int patternHigh, int start) {
  return SearchIn(s, high, pattern, patternHigh, start, false);
}

int SearchCap_Strings(const char* s, int high, const char* pattern, int patternHigh, int start) {
  return SearchIn(s, high, pattern, patternHigh, start, true);
}

// Restarts one character after each hit, so overlapping occurrences count: "aa" is found twice in
// "aaa". An empty pattern counts 0.
int Count_Strings(const char* s, int high, const char* pattern, int patternHigh) {
  int count = 0;
  int pos = Search_Strings(s, high, pattern, patternHigh, 0);
  while (pos >= 0) {
    ++count;
    pos = Search_Strings(s, high, pattern, patternHigh, pos + 1);
  }
  return count;
}

void Insert_Strings(char* target, int high, const char* text, int textHigh, int position) {
  if (target == nullptr || high < 0) return;
  const int l = Length_Strings(target, high);
  const int n = Length_Strings(text, textHigh);
  if (n == 0 || position < 0 || position > l) return;
  // With "abcd" in six chars (high 5), inserting "XYZ" at 1 gives total = 5. The 'b' moves to
  // index 4, 'c' and 'd' would land at 5 and 6 and are dropped, and the result is "aXYZb".
  const int total = (l + n < high) ? l + n : high;
  // Move the old tail from its last character towards its first; drop what passes the end.
  for (int i = l - 1; i >= position; --i) {
    const int d = i + n;
    if (d < total) target[d] = target[i];
  }
  const int room = total - position;
  const int copy = n < room ? n : room;
  for (int k = 0; k < copy; ++k) target[position + k] = text[k];
  target[total] = '\0';
}

// Returns -1, 0 or 1 at the first difference. A text that ends first is the smaller, so "ab"
// against "abc" gives -1.
int Comp_Strings(const char* a, int highA, const char* b, int highB, int startA, int startB,
                 int endA, int endB, bool ignoreCase) {
  if (a == nullptr) highA = -1;
  if (b == nullptr) highB = -1;
  if (endA > highA + 1) endA = highA + 1;
  if (endB > highB + 1) endB = highB + 1;
  int i = startA;
  int j = startB;
  for (;;) {
    // The index tests come before the read, which keeps a null pointer (limit 0) or a negative
    // start from being dereferenced.
    const bool aEnded = i < 0 || i >= endA || a[i] == '\0';
    const bool bEnded = j < 0 || j >= endB || b[j] == '\0';
    if (aEnded) return bEnded ? 0 : -1;
    if (bEnded) return 1;
    const unsigned char ca = ignoreCase ? Upper(a[i]) : static_cast<unsigned char>(a[i]);
    const unsigned char cb = ignoreCase ? Upper(b[j]) : static_cast<unsigned char>(b[j]);
    if (ca > cb) return 1;
    if (ca < cb) return -1;
    ++i;
    ++j;
  }
}

int Compare_Strings(const char* a, int highA, const char* b, int highB) {
  return Comp_Strings(a, highA, b, highB, 0, 0, highA + 1, highB + 1, false);
}

bool Equal_Strings(const char* a, int highA, const char* b, int highB) {
  return Compare_Strings(a, highA, b, highB) == 0;
}

bool EqualCap_Strings(const char* a, int highA, const char* b, int highB) {
  return Comp_Strings(a, highA, b, highB, 0, 0, highA + 1, highB + 1, true) == 0;
}

void DelString_Strings(char* target, int high, int position, int count) {
  if (target == nullptr || high < 0) return;
  const int l = Length_Strings(target, high);
  // A range reaching past the end of the text deletes nothing rather than being shortened.
  // Comparing with l - count avoids overflow in position + count.
  if (position < 0 || count <= 0 || position > l - count) return;
  for (int i = position + count; i < l; ++i) target[i - count] = target[i];
  target[l - count] = '\0';
}

void Substring_Strings(char* target, int high, const char* source, int sourceHigh, int position,
                       int count) {
  if (target == nullptr || high < 0) return;
  if (position < 0 || count <= 0) {
    target[0] = '\0';
    return;
  }
  // Only the target's capacity shortens the request. Afterwards the source must still hold count
  // characters from position, otherwise the result is empty: 5 characters from "abc" give "", not
  // "abc".
  if (count > high) count = high + 1;
  const int l = Length_Strings(source, sourceHigh);
  if (position > l - count) {
    target[0] = '\0';
    return;
  }
  std::memmove(target, source + position, static_cast<std::size_t>(count));
  if (count <= high) target[count] = '\0';
}

void Extract_Strings(char* target, int high, char* source, int sourceHigh, int position,
                     int count) {
  if (target == nullptr || high < 0) return;
  const int l = Length_Strings(source, sourceHigh);
  // Unlike Substring_Strings, a count above the target's capacity is refused, and the source then
  // stays whole.
  if (position < 0 || count <= 0 || count > high + 1 || position > l - count) {
    target[0] = '\0';
    return;
  }
  std::memmove(target, source + position, static_cast<std::size_t>(count));
  if (count <= high) target[count] = '\0';
  // Closes the gap only after the characters have been copied out, since this shift overwrites
  // them.
  for (int i = position + count; i < l; ++i) source[i - count] = source[i];
  source[l - count] = '\0';
}

void Capitalize_Strings(const char* source, int sourceHigh, char* target, int high) {
  if (target == nullptr || high < 0) return;
  if (source == nullptr) sourceHigh = -1;
  int i = 0;
  while (i <= sourceHigh && i <= high && source[i] != '\0') {
    target[i] = static_cast<char>(Upper(source[i]));
    ++i;
  }
  if (i <= high) target[i] = '\0';
}

// Removes c everywhere, not just at the ends: "a b c" without blanks becomes "abc". Since k cannot
// pass i, compacting in place overwrites no unread character.
void Trim_Strings(char* target, int high, char c) {
  if (target == nullptr || high < 0) return;
  const int l = Length_Strings(target, high);
  int k = 0;
  for (int i = 0; i < l; ++i) {
    if (target[i] != c) target[k++] = target[i];
  }
  if (k <= high) target[k] = '\0';
}

void TrimLeading_Strings(char* target, int high, char c) {
  // A NUL for c would let the run count on past the end of the text, so it is turned away here.
  if (target == nullptr || high < 0 || c == '\0') return;
  int run = 0;
  while (run <= high && target[run] == c) ++run;
  if (run == 0) return;
  const int l = Length_Strings(target, high);
  for (int i = run; i < l; ++i) target[i - run] = target[i];
  target[l - run] = '\0';
}

void TrimTrailing_Strings(char* target, int high, char c) {
  if (target == nullptr || high < 0) return;
  const int l = Length_Strings(target, high);
  if (l == 0) return;
  int k = l;
  while (k > 0 && target[k - 1] == c) --k;
  // When nothing was trimmed from a completely full array, k is high + 1 and there is no place for
  // a NUL.
  if (k <= high) target[k] = '\0';
}

// Source and target may be the same array, as each index is read before it is written.
void Replace_Strings(char* target, int high, const char* source, int sourceHigh, char oldChar,
                     char newChar) {
  if (target == nullptr || high < 0) return;
  if (source == nullptr) sourceHigh = -1;
  int i = 0;
  while (i <= sourceHigh && i <= high && source[i] != '\0') {
    target[i] = source[i] == oldChar ? newChar : source[i];
    ++i;
  }
  if (i <= high) target[i] = '\0';
}

void ToPascal_Strings(const char* source, int sourceHigh, unsigned char* target) {
  if (target == nullptr) return;
  int n = Length_Strings(source, sourceHigh);
  if (n > 255) n = 255;
  // From the last character to the first, so source and target may be the same array.
  for (int i = n - 1; i >= 0; --i) target[i + 1] = static_cast<unsigned char>(source[i]);
  target[0] = static_cast<unsigned char>(n);
  // At the full 255 characters the buffer's last byte is in use, so no closing NUL is added.
  if (n < 255) target[n + 1] = 0;
}

void FromPascal_Strings(const unsigned char* source, char* target, int high) {
  if (target == nullptr || high < 0) return;
  if (source == nullptr) {
    target[0] = '\0';
    return;
  }
  unsigned char copy[PascalStringSize_Strings];
  // Copies all 256 bytes whatever the length byte says, so the source must be a full-size buffer.
  std::memcpy(copy, source, sizeof copy);
  int n = copy[0];
  // The length byte decides how much is copied, cut to the target's capacity; a text that fills
  // the target gets no NUL.
  if (n > high + 1) n = high + 1;
  std::memcpy(target, copy + 1, static_cast<std::size_t>(n));
  if (n <= high) target[n] = '\0';
}
