/*
 * Reads, measures and changes the current buffer's text for the editor's commands. Lines pass
 * through GetLine and PutLine as strings, and columns, which count from 1, become string offsets
 * by subtracting 1. The movement and insertion functions start from the cursor and return the new
 * position through their reference parameters, leaving the cursor to the caller.
 * BufferRead_EditUtility and FindString_EditUtility instead hand the new position to the display
 * module.
 */
#include "EditUtility.h"

#include <algorithm>

#include "BufferText.h"
#include "EditDisplay.h"
#include "EditState.h"

namespace qm::editor {

// A nil buffer or a line number out of range gives an empty string, so callers can read at a
// cursor standing after the last line. The array has one place more than the longest line, for the
// closing zero.
std::string GetLine(BufferHandle buffer, int32_t n) {
  char line[kMaxLine + 1];
  line[0] = '\0';
  if (buffer != nullptr && n >= 1 && n <= RecordCount_BufferText(buffer))
    Get_BufferText(buffer, n, line, kMaxLine);
  return std::string(line, std::find(line, line + kMaxLine + 1, '\0'));
}

// Longer text is cut without a message. Callers that would rather refuse must test with LineFits
// or FitsAtCursor first.
bool PutLine(BufferHandle buffer, int32_t n, const std::string& text) {
  const std::string cut = text.substr(0, kMaxLine);
  return Replace_BufferText(buffer, n, cut.c_str(), int(cut.size()));
}

bool LineFits(int64_t length) {
  if (length <= kMaxLine) return true;
  Message_EditDisplay("Not done: a line holds at most 255 characters");
  return false;
}

// Tells whether the source can be inserted at the cursor without making a line too long. The
// parameter removed counts characters after the cursor that will be gone by then. With 200
// characters and the cursor at column 101, a single line of 60 would make 260 and is refused,
// while two lines of 60 make 160 each and fit.
bool FitsAtCursor(BufferHandle source, int32_t removed) {
  const int32_t n = RecordCount_BufferText(source);
  if (n <= 0) return true;
  const std::string line = GetLine(EditBuffer_EditState, CursorLine_EditState);
  const int64_t head = std::min<int64_t>(std::max<int32_t>(1, CursorColumn_EditState) - 1,
                                         int64_t(line.size()));
  const int64_t tail = std::max<int64_t>(0, int64_t(line.size()) - head - std::max(removed, 0));
  const auto length = [&](int32_t i) { return int64_t(RecordLength_BufferText(source, i)); };
  if (n == 1) return LineFits(head + length(1) + tail);
  // The first source line joins the text before the cursor and the last one the text after it; the
  // lines between stand alone.
  int64_t longest = std::max(head + length(1), length(n) + tail);
  for (int32_t i = 2; i < n; ++i) longest = std::max(longest, length(i));
  return LineFits(longest);
}

int32_t LineCount() { return RecordCount_BufferText(EditBuffer_EditState); }

int32_t LineLength(int32_t n) { return int32_t(GetLine(EditBuffer_EditState, n).size()); }

// The parameter high is the index of the last character, not a length, so -1 means empty text. A
// zero character ends the text earlier.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  int n = 0;
  while (n <= high && s[n] != '\0') ++n;
  return std::string(s, std::size_t(n));
}

}  // namespace qm::editor

using qm::editor::GetLine;
using qm::editor::LineCount;
using qm::editor::PutLine;

void GetSelectRange_EditUtility(int32_t& sl, int32_t& sc, int32_t& el, int32_t& ec) {
  const int32_t cl = CursorLine_EditState, cc = CursorColumn_EditState;
  const int32_t al = SelectLine_EditState, ac = SelectColumn_EditState;
  // Puts the anchor and the cursor in text order. When both are at the same place, start and end
  // come out equal.
  if (cl < al || (cl == al && cc < ac)) {
    sl = cl, sc = cc, el = al, ec = ac;
  } else {
    sl = al, sc = ac, el = cl, ec = cc;
  }
}

// Appends the range to the target, one record for each line; the start must not come after the
// end. A range that ends at column 1 adds an empty last record, which stands for the line break:
// from column 3 of "abcd" to column 1 of the next line gives "cd" and "".
void BufferWrite_EditUtility(BufferHandle target, int32_t sl, int32_t sc, int32_t el,
                             int32_t ec) {
  if (target == nullptr || EditBuffer_EditState == nullptr) return;
  for (int32_t i = sl; i <= el; ++i) {
    std::string line = GetLine(EditBuffer_EditState, i);
    // The end is cut first, so a one-line range gives the characters sc .. ec - 1.
    if (i == el && ec >= 1 && std::size_t(ec - 1) < line.size()) line.resize(std::size_t(ec - 1));
    if (i == sl && sc > 1) line.erase(0, std::min<std::size_t>(std::size_t(sc - 1), line.size()));
    Append_BufferText(target, line.c_str(), int(line.size()));
  }
}

void BufferRead_EditUtility(BufferHandle source) {
  BufferHandle buf = EditBuffer_EditState;
  const int32_t n = RecordCount_BufferText(source);
  // Text that would make a line too long is refused as a whole, before anything is changed.
  if (buf == nullptr || n <= 0 || !qm::editor::FitsAtCursor(source, 0)) return;
  const int32_t L = CursorLine_EditState;
  const int32_t C = std::max<int32_t>(1, CursorColumn_EditState);
  const int32_t count = RecordCount_BufferText(buf);
  if (n == 1) {
    std::string line = GetLine(buf, L);
    const std::string src = GetLine(source, 1);
    const std::size_t at = std::min<std::size_t>(std::size_t(C - 1), line.size());
    line.insert(at, src);
    line.resize(std::min<std::size_t>(line.size(), qm::editor::kMaxLine));
    // A cursor after the last line has no record to replace, so the line is appended.
    if (L > count) {
      Append_BufferText(buf, line.c_str(), int(line.size()));
    } else {
      PutLine(buf, L, line);
    }
    // The cursor never goes beyond the end of what the line could keep.
    const int32_t end = std::min<int32_t>(int32_t(at + src.size()) + 1, int32_t(line.size()) + 1);
    Insert_EditDisplay(L, end);
    return;
  }
  std::string old;
  // After the last line all n lines must be made; otherwise the cursor's line already serves as
  // the first and n - 1 are enough.
  if (L > count) {
    if (!Insert_BufferText(buf, L, n)) return;
  } else {
    old = GetLine(buf, L);
    if (!Insert_BufferText(buf, L + 1, n - 1)) return;
  }
  const std::size_t at = std::min<std::size_t>(std::size_t(C - 1), old.size());
  // The cursor's line is split around the new text. Reading "1", "2", "3" into "abXY" at column 3
  // gives "ab1", "2", "3XY", with the end position at column 2 of the third line.
  const std::string head = old.substr(0, at), tail = old.substr(at);
  PutLine(buf, L, head + GetLine(source, 1));
  for (int32_t i = 2; i < n; ++i) PutLine(buf, L + i - 1, GetLine(source, i));
  const std::string last = GetLine(source, n);
  PutLine(buf, L + n - 1, last + tail);
  const int32_t end = std::min<int32_t>(int32_t(last.size()), qm::editor::kMaxLine) + 1;
  Insert_EditDisplay(L + n - 1, end);
}

// Searches line by line from the cursor in the current direction, so a match cannot span a line
// break. The search stops at the end or start of the buffer without wrapping round, and the cursor
// stays put if nothing is found.
bool FindString_EditUtility(const char* p, int high) {
  const std::string pattern = qm::editor::Text(p, high);
  BufferHandle buf = EditBuffer_EditState;
  if (pattern.empty() || buf == nullptr) return false;
  const int32_t L = CursorLine_EditState, C = std::max<int32_t>(1, CursorColumn_EditState);
  const int32_t count = RecordCount_BufferText(buf);
  if (Forward_EditState) {
    for (int32_t m = std::max<int32_t>(L, 1); m <= count; ++m) {
      const std::string line = GetLine(buf, m);
      const std::size_t from = m == L ? std::size_t(C) : 0;  // skips a match at the cursor
      if (from > line.size()) continue;
      const std::size_t k = line.find(pattern, from);
      if (k != std::string::npos) {
        MoveCursor_EditDisplay(m, int32_t(k) + 1);
        return true;
      }
    }
    return false;
  }
  for (int32_t m = std::min(L, count); m >= 1; --m) {
    std::string line = GetLine(buf, m);
    // On the cursor's line just the text before the cursor counts, so a match must end before it.
    // With the cursor at column 5, the first four characters are searched.
    if (m == L) line.resize(std::min<std::size_t>(line.size(), std::size_t(C - 1)));
    std::size_t k = line.find(pattern);
    if (k == std::string::npos) continue;
    // Steps on to the last match in the line, the nearest one going backward. Moving one character
    // at a time also finds overlapping matches: "aa" in "aaa" is found at column 2.
    for (std::size_t next = line.find(pattern, k + 1); next != std::string::npos;
         next = line.find(pattern, k + 1))
      k = next;
    MoveCursor_EditDisplay(m, int32_t(k) + 1);
    return true;
  }
  return false;
}

bool AtString_EditUtility(const char* p, int high) {
  const std::string pattern = qm::editor::Text(p, high);
  if (pattern.empty()) return false;
  const std::string line = GetLine(EditBuffer_EditState, CursorLine_EditState);
  const std::size_t at = std::size_t(std::max<int32_t>(1, CursorColumn_EditState) - 1);
  // The position is tested first because compare throws when it lies beyond the end of the string.
  return at <= line.size() && line.compare(at, pattern.size(), pattern) == 0 &&
         at + pattern.size() <= line.size();
}

int32_t CharsForward_EditUtility(int32_t n, int32_t& line, int32_t& column) {
  const int32_t count = LineCount();
  int32_t m = CursorLine_EditState;
  if (m > count || m < 1) {  // nothing follows a cursor after the last line
    line = std::max<int32_t>(1, m);
    column = m > count ? 1 : CursorColumn_EditState;
    return column;
  }
  // Here a is the offset from the start of line m, and each line is as wide as its length plus one
  // for the break. From column 3 of a 3-character line, two steps give a = 4 and a width of 4, so
  // the result is column 1 of the next line.
  int64_t a = int64_t(n) + CursorColumn_EditState - 1;
  for (;;) {
    const int64_t w = qm::editor::LineLength(m) + 1;
    if (a < w) {
      line = m, column = int32_t(a + 1);
      break;
    }
    if (m >= count) {
      // On the last line the move stops at the line's end, whatever is left of the count.
      line = m, column = int32_t(w);
      break;
    }
    ++m;
    a -= w;
  }
  return column;
}

void CharsBackward_EditUtility(int32_t n, int32_t& line, int32_t& column) {
  int64_t left = n;
  int64_t b = CursorColumn_EditState;
  int32_t m = CursorLine_EditState;
  // Leaving a line through its start costs as many steps as the column number. Three steps from
  // column 2 use two to reach the end of a 5-character line above, at column 6, and one more to
  // reach column 5.
  while (left >= b) {
    if (m <= 1) {
      line = 1, column = 1;
      return;
    }
    --m;
    left -= b;
    b = qm::editor::LineLength(m) + 1;
  }
  line = m, column = int32_t(b - left);
}

// A word is a run of characters other than spaces with the spaces after it, and crossing a line
// break uses up one count as well. The result lastWord is the column where the last step began:
// one word from column 1 of "ab cd" gives column 4 and lastWord 1.
void WordsForward_EditUtility(int32_t n, int32_t& line, int32_t& column, int32_t& lastWord) {
  const int32_t count = LineCount();
  int32_t m = CursorLine_EditState, c = CursorColumn_EditState;
  lastWord = c;
  for (;;) {
    const std::string text = GetLine(EditBuffer_EditState, m);
    const int32_t len = int32_t(text.size());
    while (n > 0 && c <= len) {
      lastWord = c;
      while (c <= len && text[std::size_t(c - 1)] != ' ') ++c;
      while (c <= len && text[std::size_t(c - 1)] == ' ') ++c;
      --n;
    }
    if (n <= 0) break;
    if (m >= count) {
      c = len + 1;
      break;
    }
    ++m;
    c = 1;
    lastWord = 1;
    --n;
    if (n <= 0) break;
  }
  line = m, column = c;
}

void WordsBackward_EditUtility(int32_t n, int32_t& line, int32_t& column, int32_t& lastWord) {
  int32_t m = CursorLine_EditState;
  std::string text = GetLine(EditBuffer_EditState, m);
  // Here p is the number of characters before the cursor, limited to the line in case the column
  // lies beyond its end.
  int32_t p = std::clamp<int32_t>(CursorColumn_EditState - 1, 0, int32_t(text.size()));
  int32_t last = p;
  for (;;) {
    // Spaces before the cursor are skipped first, then the word, so each step ends at a word's
    // first character. Two steps back from column 6 of "ab cd" give column 1 and lastWord 4.
    while (p > 0 && n > 0) {
      last = p;
      while (p > 0 && text[std::size_t(p - 1)] == ' ') --p;
      while (p > 0 && text[std::size_t(p - 1)] != ' ') --p;
      --n;
    }
    if (n <= 0) break;
    if (m <= 1) {
      p = 0;
      break;
    }
    --m;
    text = GetLine(EditBuffer_EditState, m);
    p = int32_t(text.size());
    last = p;
    // Going to the end of the line above counts as one step.
    --n;
    if (n <= 0) break;
  }
  line = m, column = p + 1, lastWord = last + 1;
}

void InsertString_EditUtility(int32_t count, const char* t, int high, int32_t& line,
                              int32_t& column) {
  const std::string text = qm::editor::Text(t, high);
  BufferHandle buf = EditBuffer_EditState;
  const int32_t L = CursorLine_EditState, C = std::max<int32_t>(1, CursorColumn_EditState);
  std::string old = GetLine(buf, L);
  const int64_t room = std::max<int64_t>(0, qm::editor::kMaxLine - int64_t(old.size()));
  const int64_t len = int64_t(text.size());
  int64_t n = std::max<int32_t>(0, count);
  if (len > 0 && n * len > room) {
    (void)qm::editor::LineFits(int64_t(old.size()) + n * len);
    // Just as many whole copies go in as the line has room for. With 250 characters and "ab"
    // wanted four times, there is room for 5, so two copies are inserted.
    n = room / len;
  }
  line = L, column = int32_t(C + n * len);
  if (n * len == 0 || buf == nullptr) return;
  std::string insert;
  for (int64_t i = 0; i < n; ++i) insert += text;
  old.insert(std::min<std::size_t>(std::size_t(C - 1), old.size()), insert);
  if (C == 1 && L > RecordCount_BufferText(buf)) {
    Append_BufferText(buf, old.c_str(), int(old.size()));
  } else {
    PutLine(buf, L, old);
  }
}

void InsertLine_EditUtility(int32_t count, const char* t, int high, int32_t& line,
                            int32_t& column) {
  const std::string text = qm::editor::Text(t, high);
  BufferHandle buf = EditBuffer_EditState;
  const int32_t L = CursorLine_EditState, C = std::max<int32_t>(1, CursorColumn_EditState);
  line = L, column = C;
  if (buf == nullptr) return;
  int32_t i = L;
  // Within a line, the text is added to the part before the cursor and the rest moves to a new
  // line, which uses up one of the count. Two empty insertions at column 3 of "abcd" give "ab", ""
  // and "cd", with the result at the start of "cd".
  if (C > 1) {
    const std::string old = GetLine(buf, L);
    const std::size_t at = std::min<std::size_t>(std::size_t(C - 1), old.size());
    if (!Insert_BufferText(buf, L + 1, 1)) return;
    PutLine(buf, L, old.substr(0, at) + text);
    PutLine(buf, L + 1, old.substr(at));
    i = L + 1;
    --count;
  }
  if (count > 0) {
    if (!Insert_BufferText(buf, i, count)) {
      line = i, column = 1;
      return;
    }
    // The remaining lines go in above line i, so the result afterwards is the start of the line
    // they pushed down.
    for (int32_t k = 0; k < count; ++k) PutLine(buf, i + k, text);
    i += count;
  }
  line = i, column = 1;
}
