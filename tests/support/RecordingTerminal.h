/*
 * Puts a set of static functions in the editor's terminal table, so that drawing calls land in two
 * in-memory grids, one of characters and one of attributes, instead of on a device. A test fills
 * the buffer with SetLines, calls Show for a full redraw with an empty log, sends keys, then
 * compares through Mismatch, Row or Count. Keys given to Key go straight to the editor's command
 * handler, while the input queue is read only when the editor asks the table for an event. Rows
 * and columns are 1-based throughout, and the grid vectors are indexed with one subtracted.
 */
#pragma once
// A terminal that only records: the editor's display draws into a character grid through the
// same operations it sends to a real terminal (cursor placement, text, erasing, inserting and
// deleting rows within the scroll region, the message line), and every operation is logged, so
// a test can check both what the screen shows and how little was sent to get there. Key events
// are served from a queue. The editor's state starts fresh on a new text buffer "Edit.Test".
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "ANSITerm.h"
#include "Buffer.h"
#include "BufferText.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"

namespace qm::test {

// Only one instance may be alive at a time: the table's functions carry no object pointer and find
// their target through current(), and the editor state set here is global.
class RecordingTerminal {
 public:
  RecordingTerminal(int32_t rows, int32_t columns) : rows_(rows), columns_(columns) {
    current() = this;
    InitModule_Buffer();
    Initialize_Editor();
    record_ = TerminalRecord{};
    Console_EditState = &record_;
    Window_EditState = nullptr;
    WindowHeight_EditState = rows;
    WindowWidth_EditState = columns;
    buffer = Create_Buffer("Edit.Test", 3);
    EditBuffer_EditState = buffer;
    screen.assign(std::size_t(rows), std::string(std::size_t(columns), ' '));
    attributes.assign(std::size_t(rows), std::string(std::size_t(columns), '0'));
    bottom_ = rows;
    // The order of the entries must match the member order of TerminalOps, since they are assigned
    // by position.
    qm::editor::Terminal = qm::editor::TerminalOps{
        Cup,  Write, Sgr,       EraseToEnd, InsertLines, DeleteLines, Region,    Clear, StartMessage,
        EndMessage, ClearMessage, CursorShow, ScrollBars, Validate, NextEvent, ReadAgain, MouseCell,
        Resize, Active};
  }
  // The real terminal goes back into the table before current() is cleared, because the recording
  // functions dereference that pointer without a check.
  ~RecordingTerminal() {
    qm::editor::Terminal = qm::editor::RealTerminal();
    Console_EditState = nullptr;
    EditBuffer_EditState = nullptr;
    InitModule_Buffer();
    current() = nullptr;
  }
  // Copying is ruled out because current() and Console_EditState hold addresses inside this
  // particular object.
  RecordingTerminal(const RecordingTerminal&) = delete;
  RecordingTerminal& operator=(const RecordingTerminal&) = delete;

  // Replaces the buffer's whole text but draws nothing itself; call Show afterwards to start from
  // a matching screen.
  void SetLines(const std::vector<std::string>& lines) {
    Remove_BufferText(buffer, 1, RecordCount_BufferText(buffer));
    for (const std::string& l : lines) Append_BufferText(buffer, l.c_str(), int(l.size()));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= RecordCount_BufferText(buffer); ++i)
      out.push_back(qm::editor::GetLine(buffer, i));
    return out;
  }
  // Full redraw, then forget what was logged.
  void Show() {
    NewDisplay_EditDisplay();
    log.clear();
  }
  // What the screen should show for the buffer and the view; the message row is left out
  // while a message is on it. "" when the recorded screen matches.
  std::string Mismatch() const {
    // R is the last text column in view. With FirstColumn 5 and width 10 it is 15: a 20-character
    // line is cut to 15, its last character becomes '|', and dropping the first 5 leaves 10 cells.
    // A line of exactly 15 characters gets no mark.
    const int32_t R = FirstColumn_EditState + WindowWidth_EditState;
    const int32_t rows = MessageActive_EditState ? rows_ - 1 : rows_;
    for (int32_t r = 1; r <= rows; ++r) {
      std::string text = qm::editor::GetLine(buffer, FirstLine_EditState + r - 1);
      if (int32_t(text.size()) > R) {
        text.resize(std::size_t(R));
        text.back() = '|';
      }
      text = text.size() > std::size_t(FirstColumn_EditState)
                 ? text.substr(std::size_t(FirstColumn_EditState))
                 : std::string();
      text.resize(std::size_t(columns_), ' ');
      if (text != screen[std::size_t(r - 1)])
        return "row " + std::to_string(r) + ": want '" + text + "' have '" +
               screen[std::size_t(r - 1)] + "'";
    }
    return "";
  }
  std::string Row(int32_t r) const {
    std::string s = screen[std::size_t(r - 1)];
    // On an all-blank row the search returns npos, and adding 1 wraps to 0, so the whole string is
    // erased and "" is returned.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // Operations of one kind in the log ("IL", "DL", "EDc", "CUP", "W", ...).
  int Count(const std::string& op) const {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& e) {
      return e == op || e.rfind(op + " ", 0) == 0;
    }));
  }
  void Key(KeyCode k, uint8_t ch = 0, ModifierSet m = 0) {
    KeyCode kk = k;
    uint8_t cc = ch;
    ModifierSet mm = m;
    ProcessCommand_Editor(kk, cc, mm);
  }
  void Type(const std::string& text) {
    for (char c : text) Key(2, uint8_t(c));
  }

  TextBuffer buffer = nullptr;
  std::vector<std::string> screen, attributes, log;
  std::deque<EventTriple> input;           // served by the event source; empty: Return
  int32_t cursorRow = 1, cursorColumn = 1;
  int32_t mouseRow = 1, mouseColumn = 1;
  qm::platform::Window* activeWindow = nullptr;
  int readAgain = 0;

 private:
  static RecordingTerminal*& current() {
    static RecordingTerminal* t = nullptr;
    return t;
  }
  static RecordingTerminal& T() { return *current(); }
  // A start column past the right edge erases nothing, which is the case after a row has been
  // written to its full width.
  void Blank(int32_t r, int32_t from) {
    if (r < 1 || r > rows_) return;
    for (int32_t c = std::max(from, 1); c <= columns_; ++c) {
      screen[std::size_t(r - 1)][std::size_t(c - 1)] = ' ';
      attributes[std::size_t(r - 1)][std::size_t(c - 1)] = '0';
    }
  }
  // The log keeps the requested column, while the position used for drawing is limited to the last
  // one. cursorRow and cursorColumn change only here, so they hold the last explicit placement and
  // not where later text ended.
  static void Cup(TerminalRecord*, int32_t l, int32_t c) {
    T().log.push_back("CUP " + std::to_string(l) + "," + std::to_string(c));
    T().row_ = l;
    T().col_ = std::min(c, T().columns_);
    T().cursorRow = l, T().cursorColumn = T().col_;
  }
  // high is the index of the last character, so the length is high + 1 and -1 writes nothing. Text
  // does not wrap: characters outside the grid are dropped while the column keeps advancing.
  static void Write(TerminalRecord*, const char* text, int high) {
    std::string s(text, std::size_t(high + 1));
    T().log.push_back("W " + s);
    for (char ch : s) {
      if (T().col_ >= 1 && T().col_ <= T().columns_ && T().row_ >= 1 && T().row_ <= T().rows_) {
        T().screen[std::size_t(T().row_ - 1)][std::size_t(T().col_ - 1)] = ch;
        T().attributes[std::size_t(T().row_ - 1)][std::size_t(T().col_ - 1)] =
            char('0' + T().attr_);
      }
      ++T().col_;
    }
  }
  static void Sgr(TerminalRecord*, int32_t a) { T().attr_ = a; }
  static void EraseToEnd(TerminalRecord*) {
    T().log.push_back("ELe");
    T().Blank(T().row_, T().col_);
  }
  // Moves rows between the cursor row and the bottom of the region, one row per pass, and does
  // nothing if the cursor is outside the region. With region 2 to 5 and the cursor on row 3, one
  // insert moves rows 3 and 4 to 4 and 5, loses the old row 5 and blanks row 3; one delete moves
  // rows 4 and 5 up and blanks row 5.
  static void Shift(int32_t n, bool insert) {
    RecordingTerminal& t = T();
    if (t.row_ < t.top_ || t.row_ > t.bottom_) return;
    for (int32_t i = 0; i < n; ++i) {
      auto first = t.screen.begin() + (t.row_ - 1), last = t.screen.begin() + t.bottom_;
      auto afirst = t.attributes.begin() + (t.row_ - 1),
           alast = t.attributes.begin() + t.bottom_;
      if (insert) {
        // The rotation brings the region's last row to the cursor row, where Blank then wipes it.
        // Both grids must turn together or attributes would part from their characters.
        std::rotate(first, last - 1, last);
        std::rotate(afirst, alast - 1, alast);
        t.Blank(t.row_, 1);
      } else {
        std::rotate(first, first + 1, last);
        std::rotate(afirst, afirst + 1, alast);
        t.Blank(t.bottom_, 1);
      }
    }
  }
  static void InsertLines(TerminalRecord*, int32_t n) {
    T().log.push_back("IL " + std::to_string(n));
    Shift(n, true);
  }
  static void DeleteLines(TerminalRecord*, int32_t n) {
    T().log.push_back("DL " + std::to_string(n));
    Shift(n, false);
  }
  static void Region(TerminalRecord*, int32_t top, int32_t bottom) {
    T().log.push_back("STBM " + std::to_string(top) + "," + std::to_string(bottom));
    T().top_ = std::max(1, top);
    T().bottom_ = std::min(T().rows_, bottom);
  }
  static void Clear(TerminalRecord*) {
    T().log.push_back("EDc");
    for (int32_t r = 1; r <= T().rows_; ++r) T().Blank(r, 1);
  }
  // Drawing moves to the bottom row until EndMessage restores the position. Only one position is
  // saved, so a second start before the end would overwrite it.
  static void StartMessage(TerminalRecord*) {
    T().log.push_back("MSG");
    T().savedRow_ = T().row_, T().savedCol_ = T().col_;
    T().row_ = T().rows_, T().col_ = 1;
    T().Blank(T().rows_, 1);
    T().message = true;
  }
  // Leaves the message text on the grid; ClearMessage or later drawing removes it.
  static void EndMessage(TerminalRecord*) {
    T().attr_ = 0;
    T().row_ = T().savedRow_, T().col_ = T().savedCol_;
  }
  static void ClearMessage(TerminalRecord*) {
    T().log.push_back("CLRMSG");
    T().Blank(T().rows_, 1);
  }
  static void CursorShow(TerminalRecord*) {}
  static void ScrollBars(TerminalRecord*) {}
  static void Validate(GraphWindow) {}
  // Never blocks or reports failure.
  static bool NextEvent(TerminalRecord*, KeyCode& k, uint8_t& ch, ModifierSet& m) {
    if (T().input.empty()) {
      k = 2, ch = 13, m = 0;
    } else {
      k = T().input.front().key, ch = T().input.front().character,
      m = T().input.front().modifiers;
      T().input.pop_front();
    }
    return true;
  }
  // Only counts the request; no event is put back in the queue.
  static void ReadAgain(TerminalRecord*) { ++T().readAgain; }
  static void MouseCell(TerminalRecord*, int32_t& l, int32_t& c) {
    l = T().mouseRow, c = T().mouseColumn;
  }
  static void Resize(TerminalRecord*) {}
  static qm::platform::Window* Active() { return T().activeWindow; }

  int32_t rows_, columns_;
  // bottom_ becomes the full height in the constructor, so the scroll region starts as the whole
  // screen.
  int32_t row_ = 1, col_ = 1, attr_ = 0, top_ = 1, bottom_ = 0;
  int32_t savedRow_ = 1, savedCol_ = 1;
  TerminalRecord record_{};

 public:
  // Stays true once a message has started, even after ClearMessage, so a test must reset it to
  // detect another one.
  bool message = false;
};

}  // namespace qm::test
