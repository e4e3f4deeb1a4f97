#pragma once
// Console output: every module writes its reports, listings and values through these writers.
// Writers build a line from several writes and end it with WriteLn_TermIO; each ended line
// becomes a line of the console's text buffer "List" (List_Shell, at most 20000 lines, the
// oldest line dropped first). A line holds at most 255 characters: a longer text goes on on
// the next line.
//
// The text is also echoed at once to the terminal that shows "List" (ListConsole_EditState),
// on its bottom line, or in the notebook's window on the row after the last line while the
// notebook is shorter than the window; without one the writers fill the buffer only.
//
// Strings are taken as (array, highest index); the array overloads pass the index, and the
// pointer overloads take NUL-terminated text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Strings.h"

// TRUE when something was written since the last Flush_TermIO (the notebook redraws then).
extern bool Written_TermIO;

void InitModule_TermIO();

void WriteString_TermIO(const char* text, int high);
void Write_TermIO(char c);
void WriteLn_TermIO();
void WriteLine_TermIO(const char* text, int high);
// Numbers right-aligned in the width (0: minimal width); a field that does not fit is stars.
void WriteInt_TermIO(int32_t value, int32_t width);
void WriteCard_TermIO(uint32_t value, int32_t width);
void WriteAddress_TermIO(const void* address, int32_t width);
// The width is raised to the number of hexadecimal digits the value needs.
void WriteHex_TermIO(uint32_t value, int32_t width);
// Exponent form with digits + 7 characters, right-aligned in the width; width stars when the
// width is smaller than that.
void WriteReal_TermIO(double x, int32_t width, int32_t digits);
void WriteRealFixed_TermIO(double x, int32_t width, int32_t decimals);
void WriteEngineering_TermIO(double x, int32_t width, int32_t digits);
void WriteSet16_TermIO(uint16_t set, int32_t width);
void WriteSet32_TermIO(uint32_t set, int32_t width);
void WriteTime_TermIO(double time);   // "hh:mm:ss.mmm" of a ProgramTime
void WriteDate_TermIO(double time);   // "yyyy/mm/dd hh:mm:ss.mmm"
void WriteBoolean_TermIO(bool value); // " TRUE" or "FALSE"
// The report of a non-fatal error: the message on a line of its own, highlighted, and a beep.
void WriteAlertLine_TermIO(const char* line, int high);
void SetHighlight_TermIO(bool on);
// Stores an unfinished line; the next text starts a new line.
void Flush_TermIO();
// Stores the unfinished line (also when empty) and a separator line, and clears the screen.
void ClearScreen_TermIO();
void ForceUpdate_TermIO();

template <std::size_t N> void WriteString_TermIO(const char (&text)[N]) {
  WriteString_TermIO(text, int(N) - 1);
}
template <std::size_t N> void WriteLine_TermIO(const char (&text)[N]) {
  WriteLine_TermIO(text, int(N) - 1);
}
template <std::size_t N> void WriteAlertLine_TermIO(const char (&line)[N]) {
  WriteAlertLine_TermIO(line, int(N) - 1);
}

namespace qm {
// Highest index passed for NUL-terminated text given by a pointer.
constexpr int kPointerTextHigh = 1 << 30;
template <class P>
concept TextPointer = std::is_same_v<P, const char*> || std::is_same_v<P, char*>;
} // namespace qm

// Pointers only: arrays take the overloads above, which never read past their capacity.
template <qm::TextPointer P> void WriteString_TermIO(P text) {
  WriteString_TermIO(text, qm::kPointerTextHigh);
}
template <qm::TextPointer P> void WriteLine_TermIO(P text) {
  WriteLine_TermIO(text, qm::kPointerTextHigh);
}
template <qm::TextPointer P> void WriteAlertLine_TermIO(P line) {
  WriteAlertLine_TermIO(line, qm::kPointerTextHigh);
}

// Views (std::string, parts of a text) pass their own length.
inline void WriteString_TermIO(std::string_view text) {
  WriteString_TermIO(qm::ViewText(text), qm::ViewHigh(text));
}
inline void WriteLine_TermIO(std::string_view text) {
  WriteLine_TermIO(qm::ViewText(text), qm::ViewHigh(text));
}
inline void WriteAlertLine_TermIO(std::string_view line) {
  WriteAlertLine_TermIO(qm::ViewText(line), qm::ViewHigh(line));
}

namespace qm {
// TRUE while the writers store a line of theirs into "List" (the owner of "List" tells them from
// the lines a user edits).
bool ConsoleStoring();

// Alert lines (highlighted, with a beep, as WriteAlertLine_TermIO writes them) that tell what
// the work did rather than why it failed: a notice of what was done, and what the work did
// without (a column it left out, say). The alert record (qm::AlertRecord) keeps which.
void WriteNoticeLine(std::string_view line);
void WriteLeftOutLine(std::string_view line);
} // namespace qm

// Test accessors over the console's store.
namespace qm {
// The messages written by WriteAlertLine_TermIO (and the notice lines) since InitModule_TermIO,
// in order (the store holds their text; this record says which of its lines were shown
// highlighted).
std::vector<std::string>& ConsoleAlertLines();
} // namespace qm

namespace qm::console_record {
// Lines of "List" in order (a fresh copy on every call).
const std::vector<std::string>& Lines();
// The unfinished line.
const std::string& Pending();
// The stored lines, each followed by "\n", then the unfinished line.
std::string Text();
// Makes sure the buffer "List" exists (as the shell makes it: "/Shell/List", 20000 lines),
// empties it and resets the writer (InitModule_TermIO).
void Clear();
} // namespace qm::console_record
