// base/buffer/BufferText.h
// Text buffers: numbered lines (from 1) kept in a buffer of organisation 3.
//
// The header, the line table and every line live in the buffer's own heap; an empty line has
// no block. The header is made by the first insert, append or maximum setting. When the line
// count reaches the maximum, appending drops line 1 first, so the buffer keeps the newest
// lines (the console keeps its last 20000 lines this way).
#pragma once
#include "Buffer.h"

#include <cstddef>
#include <cstdint>

using TextBuffer = BufferHandle;

constexpr int32_t MaxLines_BufferText = 500000000;

int32_t RecordCount_BufferText(TextBuffer text);
// How many lines the line limit has taken from the front, and how many other changes the
// lines already there have seen (removed, replaced, moved by an insert), since the buffer was
// made: where both are as they were, the lines then there are still there, `dropped` places
// further up, and only lines were appended behind them.
int64_t Dropped_BufferText(TextBuffer text);
int64_t Edits_BufferText(TextBuffer text);
// Each line carries a serial, given when the line is made (appended or inserted) and given
// anew when it is replaced by another text: larger than every serial the buffer gave before. A
// line whose serial is above the last one seen then was added or changed since. 0 for no such
// line.
int64_t Serial_BufferText(TextBuffer text, int32_t n);
int64_t LastSerial_BufferText(TextBuffer text);
// Each line also carries a tag of its owner's, 0 for a new line, kept when the line is
// replaced and moved with it. 0 for no such line.
uint64_t Tag_BufferText(TextBuffer text, int32_t n);
void SetTag_BufferText(TextBuffer text, int32_t n, uint64_t tag);
// Called with lines first..first+count-1 just before they leave the buffer (removed, or
// dropped at the line limit), while they can still be read. One per buffer; nullptr: none.
using LinesLeave_BufferText = void (*)(TextBuffer text, int32_t first, int32_t count);
void SetLeaveHook_BufferText(TextBuffer text, LinesLeave_BufferText leave);
// Called with lines first..first+count-1 just after they were made (appended or inserted) or
// replaced by another text. One per buffer; nullptr: none.
using LinesChanged_BufferText = void (*)(TextBuffer text, int32_t first, int32_t count);
void SetChangeHook_BufferText(TextBuffer text, LinesChanged_BufferText changed);
// Called with line n just before another text replaces it, while its text can still be read
// (not for the same text again). One per buffer; nullptr: none.
using LineReplacing_BufferText = void (*)(TextBuffer text, int32_t n);
void SetReplacingHook_BufferText(TextBuffer text, LineReplacing_BufferText replacing);
// Inserts count empty lines before line n (n = count + 1 appends).
bool Insert_BufferText(TextBuffer text, int32_t n, int32_t count);
void Remove_BufferText(TextBuffer text, int32_t n, int32_t count);
// Copies line n; a line longer than the string fills it without terminator.
void Get_BufferText(TextBuffer text, int32_t n, char* line, int high);
int32_t RecordLength_BufferText(TextBuffer text, int32_t n);
bool Replace_BufferText(TextBuffer text, int32_t n, const char* line, int high);
// Appends a last line of count characters (the text ends at a zero byte among them). FALSE
// when memory runs out; the buffer is then as it was before the call.
bool AppendChars_BufferText(TextBuffer text, const char* chars, int32_t count);
bool Append_BufferText(TextBuffer text, const char* line, int high);
void SetMaxRecords_BufferText(TextBuffer text, int32_t max);
int32_t GetMaxRecords_BufferText(TextBuffer text);
void SetModified_BufferText(TextBuffer text, bool flag);
bool GetModified_BufferText(TextBuffer text);

template <std::size_t N> void Get_BufferText(TextBuffer t, int32_t n, char (&line)[N]) {
  Get_BufferText(t, n, line, int(N) - 1);
}
template <std::size_t N> bool Replace_BufferText(TextBuffer t, int32_t n, const char (&line)[N]) {
  return Replace_BufferText(t, n, line, int(N) - 1);
}
template <std::size_t N> bool Append_BufferText(TextBuffer t, const char (&line)[N]) {
  return Append_BufferText(t, line, int(N) - 1);
}
