// base/buffer/BufferText.cpp
#include "BufferText.h"

#include "Strings.h"

#include <cstring>

namespace {

// Keeps numbered lines of text in a buffer, with a pointer table, a parallel table of marks and
// the texts themselves all allocated from that buffer. Calls reach the shared TextHeader through
// Header, which only looks, or EnsureHeader, which makes it when missing. Lines enter by insert or
// append, with GrowTable enlarging both tables when slots run out, and leave through
// Remove_BufferText, which DropFirst also uses to keep the line limit. Index i of both tables
// belongs to line i + 1, so whatever moves lines must shift both alike. Hooks run inside the call
// that changes the text.
struct LineMarks {
  int64_t serial;  // see Serial_BufferText
  uint64_t tag;    // see Tag_BufferText
};

// Both tables have capacity slots, of which the first count are in use; what lies behind them is
// not meaningful. count stays within both capacity and max.
struct TextHeader {
  char** table;      // one pointer per line, nil for an empty line
  LineMarks* marks;  // beside the table: each line's serial and tag
  int64_t capacity;
  int32_t count;
  int32_t max;
  bool modified;
  int64_t dropped;  // lines taken from the front to keep the line limit, ever
  int64_t edits;    // every other change to lines already there, ever
  int64_t serial;   // the last serial given
  LinesLeave_BufferText leave;
  LinesChanged_BufferText changed;
  LineReplacing_BufferText replacing;
};

constexpr int64_t kTableStep = 256;

bool IsText(TextBuffer t) { return t != nullptr && t->organization == 3; }

// Gives nil for a wrong organisation as well as for a text without a header yet, so readers need
// one check to treat both as having no lines.
TextHeader* Header(TextBuffer t) {
  return IsText(t) ? static_cast<TextHeader*>(t->header) : nullptr;
}

TextHeader* EnsureHeader(TextBuffer t) {
  if (!IsText(t)) return nullptr;
  if (t->header != nullptr) return Header(t);
  TextHeader* h = nullptr;
  Allocate_Buffer(t, sizeof(TextHeader), h);
  if (h == nullptr) return nullptr;
  h->table = nullptr;
  h->marks = nullptr;
  h->capacity = 0;
  h->count = 0;
  h->max = MaxLines_BufferText;
  h->modified = false;
  h->dropped = 0;
  h->edits = 0;
  h->serial = 0;
  h->leave = nullptr;
  h->changed = nullptr;
  h->replacing = nullptr;
  // The header is attached only after every field is set; a failed allocation returns earlier and
  // leaves the buffer without one, so a later call can try again.
  SetHeader_Buffer(t, h, int32_t(sizeof(TextHeader)));
  return h;
}

int64_t LineLength(const char* line) { return line == nullptr ? 0 : int64_t(std::strlen(line)); }

void FreeLine(TextBuffer t, char*& line) {
  // The block's size is not stored but worked out again from the terminator. A stored line must
  // therefore never be shortened in place or hold a zero byte inside, or the size given back would
  // differ from the size allocated.
  if (line != nullptr) Deallocate_Buffer(t, LineLength(line) + 1, line);
  line = nullptr;
}

// A block holding the text and a zero; nil for an empty text. FALSE when memory runs out.
bool MakeLine(TextBuffer t, const char* chars, int64_t length, char*& line) {
  line = nullptr;
  if (length <= 0) return true;
  Allocate_Buffer(t, length + 1, line);
  if (line == nullptr) return false;
  std::memcpy(line, chars, std::size_t(length));
  line[length] = 0;
  return true;
}

// Replaces the table by one of the given capacity with `gap` nil slots at `position` (their
// serials and tags are given by the caller).
bool GrowTable(TextBuffer t, TextHeader* h, int64_t capacity, int32_t position, int32_t gap) {
  char** table = nullptr;
  LineMarks* marks = nullptr;
  Allocate_Buffer(t, capacity * int64_t(sizeof(char*)), table);
  if (table == nullptr) return false;
  Allocate_Buffer(t, capacity * int64_t(sizeof(LineMarks)), marks);
  // Both new tables must exist before the old ones are touched; on failure the first is given back
  // and the header still describes the old pair.
  if (marks == nullptr) {
    Deallocate_Buffer(t, capacity * int64_t(sizeof(char*)), table);
    return false;
  }
  if (position > 0) {
    std::memcpy(table, h->table, sizeof(char*) * std::size_t(position));
    std::memcpy(marks, h->marks, sizeof(LineMarks) * std::size_t(position));
  }
  for (int32_t i = 0; i < gap; ++i) table[position + i] = nullptr;
  // Lines behind the gap land gap slots further on. With 10 lines, position 4 and gap 3, slots 4
  // to 9 go to 7 to 12. An append passes position = count and gap 0, so nothing is copied here.
  if (h->count > position) {
    std::memcpy(table + position + gap, h->table + position,
                sizeof(char*) * std::size_t(h->count - position));
    std::memcpy(marks + position + gap, h->marks + position,
                sizeof(LineMarks) * std::size_t(h->count - position));
  }
  if (h->table != nullptr) Deallocate_Buffer(t, h->capacity * int64_t(sizeof(char*)), h->table);
  if (h->marks != nullptr)
    Deallocate_Buffer(t, h->capacity * int64_t(sizeof(LineMarks)), h->marks);
  h->table = table;
  h->marks = marks;
  h->capacity = capacity;
  h->modified = true;
  return true;
}

}  // namespace

// Takes the oldest lines out to keep the line limit: the lines behind them are not changed,
// only counted from further up (see Dropped_BufferText).
void DropFirst(TextBuffer t, TextHeader* h, int32_t count) {
  // Remove_BufferText counts an edit, which is put back because a drop is recorded in dropped
  // instead. count must not exceed the lines present: Remove_BufferText would cut it, but dropped
  // grows by the full number.
  const int64_t edits = h->edits;
  Remove_BufferText(t, 1, count);
  h->edits = edits;
  h->dropped += count;
}

int64_t Dropped_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  return h == nullptr ? 0 : h->dropped;
}

int64_t Edits_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  return h == nullptr ? 0 : h->edits;
}

int64_t Serial_BufferText(TextBuffer t, int32_t n) {
  TextHeader* h = Header(t);
  return h == nullptr || n < 1 || n > h->count ? 0 : h->marks[n - 1].serial;
}

uint64_t Tag_BufferText(TextBuffer t, int32_t n) {
  TextHeader* h = Header(t);
  return h == nullptr || n < 1 || n > h->count ? 0 : h->marks[n - 1].tag;
}

void SetTag_BufferText(TextBuffer t, int32_t n, uint64_t tag) {
  TextHeader* h = Header(t);
  if (h != nullptr && n >= 1 && n <= h->count) h->marks[n - 1].tag = tag;
}

int64_t LastSerial_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  return h == nullptr ? 0 : h->serial;
}

void SetLeaveHook_BufferText(TextBuffer t, LinesLeave_BufferText leave) {
  if (TextHeader* h = EnsureHeader(t)) h->leave = leave;
}

void SetChangeHook_BufferText(TextBuffer t, LinesChanged_BufferText changed) {
  if (TextHeader* h = EnsureHeader(t)) h->changed = changed;
}

void SetReplacingHook_BufferText(TextBuffer t, LineReplacing_BufferText replacing) {
  if (TextHeader* h = EnsureHeader(t)) h->replacing = replacing;
}

int32_t RecordCount_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  return h == nullptr ? 0 : h->count;
}

bool Insert_BufferText(TextBuffer t, int32_t n, int32_t count) {
  if (n < 1) return false;
  if (count <= 0) return true;
  TextHeader* h = EnsureHeader(t);
  if (h == nullptr || n > int64_t(h->count) + 1) return false;
  const int32_t k = count;
  if (int64_t(h->count) + k > h->max) {
    if (k >= n - 1) return false;
    DropFirst(t, h, k);  // the oldest lines make room
    n -= k;
  }
  if (n <= h->count) ++h->edits;  // lines behind it move
  const int32_t position = n - 1;
  if (int64_t(h->count) + k > h->capacity) {
    // Rounds the new lines up to whole steps: k = 300 gives (300 + 255) / 256 * 256 = 512 more
    // slots. As count never exceeds capacity, adding at least k slots is always enough.
    const int64_t grow = (int64_t(k) + kTableStep - 1) / kTableStep * kTableStep;
    if (!GrowTable(t, h, h->capacity + grow, position, k)) return false;
  } else {
    std::memmove(h->table + position + k, h->table + position,
                 sizeof(char*) * std::size_t(h->count - position));
    std::memmove(h->marks + position + k, h->marks + position,
                 sizeof(LineMarks) * std::size_t(h->count - position));
    // After the move these slots still hold pointers now owned by the lines further down. Left
    // there, the same block would be freed twice.
    for (int32_t i = 0; i < k; ++i) h->table[position + i] = nullptr;
  }
  for (int32_t i = 0; i < k; ++i) h->marks[position + i] = {++h->serial, 0};
  h->count += k;
  // Runs after count is raised, so the hook can read the new lines; n is already corrected for
  // lines dropped above.
  if (h->changed != nullptr) h->changed(t, n, k);
  return true;
}

void Remove_BufferText(TextBuffer t, int32_t n, int32_t count) {
  TextHeader* h = Header(t);
  if (h == nullptr || n < 1 || count < 1 || n > h->count) return;
  // A range past the end is cut to the last line: with 10 lines, n = 8 and count = 5 removes 3.
  // The leave hook gets the cut count, so it sees only existing lines.
  if (count > h->count - n + 1) count = h->count - n + 1;
  if (h->leave != nullptr) h->leave(t, n, count);
  const int32_t position = n - 1;
  for (int32_t i = 0; i < count; ++i) FreeLine(t, h->table[position + i]);
  std::memmove(h->table + position, h->table + position + count,
               sizeof(char*) * std::size_t(h->count - position - count));
  std::memmove(h->marks + position, h->marks + position + count,
               sizeof(LineMarks) * std::size_t(h->count - position - count));
  h->count -= count;
  h->modified = true;
  ++h->edits;
}

void Get_BufferText(TextBuffer t, int32_t n, char* line, int high) {
  if (line == nullptr || high < 0) return;
  line[0] = 0;
  TextHeader* h = Header(t);
  if (h == nullptr || n < 1 || n > h->count || h->table[n - 1] == nullptr) return;
  const char* s = h->table[n - 1];
  const int64_t length = LineLength(s);
  // At most high + 1 characters fit. With high = 9, a line of 9 gets its zero at index 9, while a
  // line of 10 or more fills all ten places.
  const int64_t copy = length < int64_t(high) + 1 ? length : int64_t(high) + 1;
  std::memcpy(line, s, std::size_t(copy));
  if (length <= high) line[length] = 0;
}

int32_t RecordLength_BufferText(TextBuffer t, int32_t n) {
  TextHeader* h = Header(t);
  if (h == nullptr || n < 1 || n > h->count) return 0;
  return int32_t(LineLength(h->table[n - 1]));
}

bool Replace_BufferText(TextBuffer t, int32_t n, const char* line, int high) {
  TextHeader* h = Header(t);
  if (h == nullptr || n < 1 || n > h->count) return false;
  const int length = line == nullptr || high < 0 ? 0 : Length_Strings(line, high);
  // The same text again changes nothing: the line keeps its serial.
  const char* old = h->table[n - 1];
  if (LineLength(old) == length && (length == 0 || std::memcmp(old, line, std::size_t(length)) == 0)) {
    h->modified = true;
    return true;
  }
  char* copy;
  // The copy is made before the hook runs and the old line is freed, so running out of memory
  // leaves the old line in place and the hook uncalled.
  if (!MakeLine(t, line, length, copy)) return false;
  if (h->replacing != nullptr) h->replacing(t, n);
  FreeLine(t, h->table[n - 1]);
  h->table[n - 1] = copy;
  h->modified = true;
  // Only the serial is renewed; the tag stays. Serials therefore need not ascend with line numbers
  // once a line has been replaced.
  h->marks[n - 1].serial = ++h->serial;
  ++h->edits;
  if (h->changed != nullptr) h->changed(t, n, 1);
  return true;
}

bool AppendChars_BufferText(TextBuffer t, const char* chars, int32_t count) {
  TextHeader* h = EnsureHeader(t);
  if (h == nullptr) return false;
  // Everything that can fail comes first, so a failed append changes nothing: in particular
  // line 1 is dropped (at the line limit) only once the new line is sure to fit.
  const int64_t length = chars == nullptr || count <= 0 ? 0 : int64_t(strnlen(chars, std::size_t(count)));
  const bool dropFirst = h->count >= h->max;
  // At the limit the new line takes the slot that the drop frees, so count slots suffice and the
  // table need not grow.
  const int64_t needed = dropFirst ? h->count : int64_t(h->count) + 1;
  char* line;
  if (!MakeLine(t, chars, length, line)) return false;
  // Only one slot is missing at most, so a single step is enough. The new line is not in the table
  // yet and must be freed by hand on failure.
  if (needed > h->capacity && !GrowTable(t, h, h->capacity + kTableStep, h->count, 0)) {
    FreeLine(t, line);
    return false;
  }
  if (dropFirst) DropFirst(t, h, 1);
  // count is read again here because the drop has lowered it.
  h->marks[h->count] = {++h->serial, 0};
  h->table[h->count++] = line;
  if (h->changed != nullptr) h->changed(t, h->count, 1);
  return true;
}

bool Append_BufferText(TextBuffer t, const char* line, int high) {
  const int length = line == nullptr || high < 0 ? 0 : Length_Strings(line, high);
  return AppendChars_BufferText(t, line, length);
}

void SetMaxRecords_BufferText(TextBuffer t, int32_t max) {
  TextHeader* h = EnsureHeader(t);
  if (h == nullptr) return;
  // Limits below 2 or above the maximum mean the maximum itself, so 0 can be passed to lift a
  // limit.
  if (max < 2 || max > MaxLines_BufferText) max = MaxLines_BufferText;
  if (h->count > max) DropFirst(t, h, h->count - max);
  h->max = max;
}

int32_t GetMaxRecords_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  // Gives 0 while no header exists, although the header would start with MaxLines_BufferText.
  return h == nullptr ? 0 : h->max;
}

void SetModified_BufferText(TextBuffer t, bool flag) {
  // Does not create a header, so setting the flag on a text that has none has no effect.
  if (TextHeader* h = Header(t)) h->modified = flag;
}

bool GetModified_BufferText(TextBuffer t) {
  TextHeader* h = Header(t);
  return h != nullptr && h->modified;
}
