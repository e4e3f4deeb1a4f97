/*
 * Checks the console writers: text gathers in a pending line, and ending that line stores it in
 * the console buffer. qm::console_record shows both sides, with Pending for the unfinished text
 * and Lines for the stored lines. The fixture clears this record and counts beeps, so each of its
 * tests starts from an empty console. The last two tests stand outside the fixture: one follows
 * the echo onto a terminal's screen, the other builds the console buffer through Shell.
 */
#include "TermIO.h"

#include "Buffer.h"
#include "BufferText.h"
#include "EncodeUt.h"
#include "Shell.h"
#include "SysPlatform.h"
#include "TerminalTestWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The beep handler is a plain function and cannot capture anything, so its count has to live
// outside the fixture.
int beeps = 0;
void CountBeep(int) {
  ++beeps;
}

class TermIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_EncodeUt(); // the SI prefix letters
    qm::console_record::Clear();
    beeps = 0;
    qm::platform::SetBeepHandler(CountBeep);
  }
  // Without this the counter would stay installed for tests that follow.
  void TearDown() override { qm::platform::SetBeepHandler(nullptr); }
  static std::vector<std::string> Lines() { return qm::console_record::Lines(); }
};

TEST_F(TermIOTest, SeveralWritesMakeOneStoredLine) {
  WriteString_TermIO("a");
  WriteInt_TermIO(5, 3);
  EXPECT_TRUE(Lines().empty()); // nothing is stored before the line ends
  EXPECT_EQ(qm::console_record::Pending(), "a  5");
  WriteLn_TermIO();
  // Ending a line with nothing pending still stores an empty line, which is where Flush_TermIO
  // differs.
  WriteLn_TermIO();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a  5", ""}));
  EXPECT_TRUE(Written_TermIO);
}

TEST_F(TermIOTest, NumberWriters) {
  struct Case {
    void (*write)();
    std::string text;
  };
  // Too small a width is treated in two ways: WriteHex_TermIO widens the field, so 0x1234 in 2
  // places prints all four digits, while WriteReal_TermIO fills it with asterisks, as for 1234.5
  // in 10 places. The sets print their highest bit first, so 5 in 4 places is 0101.
  const Case cases[] = {
      {[] { WriteBoolean_TermIO(true); }, " TRUE"},
      {[] { WriteBoolean_TermIO(false); }, "FALSE"},
      {[] { WriteHex_TermIO(0x1234, 2); }, "1234"}, // the width is raised to the digits needed
      {[] { WriteHex_TermIO(0xF, 3); }, "  F"},
      {[] { WriteCard_TermIO(4000000000u, 11); }, " 4000000000"},
      {[] { WriteReal_TermIO(1234.5, 10, 5); }, "**********"},
      {[] { WriteReal_TermIO(1234.5, 15, 5); }, "    1.23450E+03"}, // 3 blanks, 12 characters
      {[] { WriteRealFixed_TermIO(2.5, 6, 2); }, "  2.50"},
      {[] { WriteEngineering_TermIO(0.00125, 9, 7); }, "   1.250m"},
      {[] { WriteSet16_TermIO(5, 4); }, "0101"},
      {[] { WriteSet32_TermIO(1u << 31, 32); }, "1" + std::string(31, '0')},
      {[] { Write_TermIO('x'); }, "x"},
      {[] { WriteAddress_TermIO(reinterpret_cast<void*>(uintptr_t(70000)), 7); }, "  70000"},
  };
  for (const Case& c : cases) {
    // Each writer leaves its text pending, so without the clear the cases would run together on
    // one line.
    qm::console_record::Clear();
    c.write();
    EXPECT_EQ(qm::console_record::Pending(), c.text);
  }
}

TEST_F(TermIOTest, DateAndTime) {
  WriteTime_TermIO(3600.0 * 13 + 62.25); // 1 January 1990 13:01:02.250
  WriteString_TermIO("|");
  // Times are seconds since the start of 1 January 1990, so one day plus 1.5 seconds falls on 2
  // January. WriteTime_TermIO leaves the day out; WriteDate_TermIO writes both day and time.
  WriteDate_TermIO(86400.0 + 1.5);
  EXPECT_EQ(qm::console_record::Pending(), "13:01:02.250|1990/01/02 00:00:01.500");
}

TEST_F(TermIOTest, AlertLineStandsAloneAndBeeps) {
  WriteString_TermIO("half");
  // The pending "half" is ended first and becomes a line of its own, so the alert's text is not
  // joined to it.
  WriteAlertLine_TermIO("Disk full");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"half", "Disk full"}));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(qm::ConsoleAlertLines(), std::vector<std::string>{"Disk full"});
  // Text written afterwards starts a new line.
  WriteLine_TermIO("next");
  EXPECT_EQ(Lines().back(), "next");
}

// A line break inside a written text (the alerts' multi-line messages) starts a new line; it
// never reaches a stored line, where it would be drawn as a box.
TEST_F(TermIOTest, LineBreaksInsideATextStartNewLines) {
  struct Case {
    void (*write)();
    std::vector<std::string> lines;
  };
  // Both \r and \n end a line, and two in a row leave an empty line between them. A break at the
  // end of a text adds no extra line: "end\r" followed by "next" gives two lines, not three.
  const Case cases[] = {
      {[] { WriteAlertLine_TermIO("File is in use: \"a\".\rIt can be opened read-only."); },
       {"File is in use: \"a\".", "It can be opened read-only."}},
      {[] { WriteLine_TermIO("one\ntwo\r\rthree"); }, {"one", "two", "", "three"}},
      {[] { WriteString_TermIO("end\r"); WriteLine_TermIO("next"); }, {"end", "next"}},
  };
  for (const Case& c : cases) {
    qm::console_record::Clear();
    c.write();
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(qm::console_record::Pending(), "");
  }
}

TEST_F(TermIOTest, FlushStoresOnlyUnfinishedText) {
  // With nothing pending a flush stores nothing, not even an empty line.
  Flush_TermIO();
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(Written_TermIO);
  WriteString_TermIO("part");
  EXPECT_TRUE(Written_TermIO);
  Flush_TermIO();
  EXPECT_EQ(Lines(), std::vector<std::string>{"part"});
  EXPECT_FALSE(Written_TermIO);
}

TEST_F(TermIOTest, ClearScreenStoresLineAndSeparator) {
  // The current line is ended first, even when it is empty, and the separator follows. The second
  // call finds "x" pending, so it stores "x" and no empty line.
  ClearScreen_TermIO();
  const std::string separator = " (* " + std::string(60, '-') + " *) ";
  ASSERT_EQ(separator.size(), 68u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", separator}));
  WriteString_TermIO("x");
  ClearScreen_TermIO();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"", separator, "x", separator}));
}

// A line holds 255 characters: a longer text, written at once or in pieces, goes on on the
// next line with every character kept.
TEST_F(TermIOTest, LongLinesGoOnOnTheNextLineAndOldLinesDropped) {
  const std::string longText(300, 'z');
  WriteLine_TermIO(longText.c_str());
  WriteString_TermIO(std::string(200, 'a'));
  WriteString_TermIO(std::string(100, 'b'));
  WriteLn_TermIO();
  EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(255, 'z'), std::string(45, 'z'),
                                                std::string(200, 'a') + std::string(55, 'b'),
                                                std::string(45, 'b')}));

  qm::console_record::Clear();
  // The buffer keeps 20000 lines. Writing 0 to 20004 makes 20005, so the five oldest, 0 to 4, drop
  // out and "5" comes first.
  for (int i = 0; i < 20005; ++i) {
    WriteInt_TermIO(i, 0);
    WriteLn_TermIO();
  }
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines.front(), "5");
  EXPECT_EQ(lines.back(), "20004");
}

TEST_F(TermIOTest, FixedStringsStopAtTheirCapacity) {
  const char full[4] = {'a', 'b', 'c', 'd'}; // no terminator
  WriteString_TermIO(full);
  char open[8] = "pq";
  // An array passed directly is bounded by its size. Going through a pointer loses that size, so
  // this text has to end at its terminator.
  char* pointer = open;
  WriteString_TermIO(pointer);
  EXPECT_EQ(qm::console_record::Pending(), "abcdpq");
}

TEST_F(TermIOTest, WithoutConsoleBufferNothingIsStored) {
  // The pool is reset under the console, as the end of the run does: writes go nowhere.
  InitModule_Buffer();
  WriteLine_TermIO("lost");
  WriteAlertLine_TermIO("also lost");
  ClearScreen_TermIO();
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(beeps, 1);
  // Clearing gives the console a buffer again; lines written while there was none do not come
  // back.
  qm::console_record::Clear();
  WriteLine_TermIO("kept");
  EXPECT_EQ(Lines(), std::vector<std::string>{"kept"});
}

// The console echoes to the terminal that shows "List", always writing on its bottom line.
TEST(TermIOEcho, WritesOnTheListTerminalsBottomLine) {
  qm::test::TerminalTestWindow w(300, 150);
  TerminalRecord* t = w.terminal;
  ASSERT_NE(t, nullptr);
  qm::console_record::Clear();
  qm::platform::SetBeepHandler(CountBeep);
  ListConsole_EditState = t;
  Console_EditState = t;
  const int32_t n = t->bottomMargin;
  ASSERT_GE(n, 4);
  // Builds the expected screen with rows counted from the bottom: -1 is the bottom row, index n -
  // 1, and -2 the one above it. Rows not named must be blank.
  auto rows = [n](std::vector<std::pair<int32_t, std::string>> at) {
    std::vector<std::string> r(std::size_t(n), "");
    for (auto& [line, text] : at) r[std::size_t(n + line)] = text;
    return r;
  };
  WriteLine_TermIO("first");
  WriteString_TermIO("sec");
  WriteString_TermIO("ond");
  EXPECT_EQ(w.FirstDifference(rows({{-2, "first"}, {-1, "second"}})), "");
  // The end of a line does not scroll by itself; the scroll waits for the next write. These two
  // calls therefore move "second" up by one row, not two.
  WriteLn_TermIO();
  WriteLn_TermIO();  // an empty line moves the screen at once
  EXPECT_EQ(w.FirstDifference(rows({{-3, "first"}, {-2, "second"}})), "");

  WriteAlertLine_TermIO("bad");
  // The alert's highlighting must not carry over to text written later.
  EXPECT_EQ(t->attribute, 0);
  const RGBColor hi = HiliteColor_Graphics;
  const int32_t top = t->textTop + (n - 1) * t->lineHeight;
  // The probe is the last pixel column of the third cell, the "d" of "bad", one pixel below the
  // top of the bottom row.
  EXPECT_EQ(w.Port().pixel(t->textLeft + 3 * t->charWidth - 1, top + 1),
            (qm::platform::Color16{hi.red, hi.green, hi.blue}));

  // The screen goes blank; the separator appears in the stored lines and not on the terminal.
  ClearScreen_TermIO();
  EXPECT_EQ(w.FirstDifference({}), "");
  EXPECT_EQ(qm::console_record::Lines().back(), " (* ------------------------------------------------------------ *) ");
  qm::platform::SetBeepHandler(nullptr);
}

TEST(Shell, MakesTheConsoleBuffer) {
  Body_Shell();
  // The pool is reset before Initialize_Shell makes its buffer in it; a reset afterwards would
  // take the buffer away again.
  InitModule_Buffer();
  Initialize_Shell();
  ASSERT_NE(List_Shell, nullptr);
  EXPECT_EQ(GetMaxRecords_BufferText(List_Shell), 20000);
  EXPECT_EQ(Lookup_Buffer("/Shell/List"), List_Shell);
  EXPECT_STREQ(ListTitle_Shell, "List");
  InitModule_TermIO();
  WriteLine_TermIO("hello");
  // The console starts with one empty line.
  EXPECT_EQ(qm::console_record::Lines(), (std::vector<std::string>{"", "hello"}));
  // The console is closed before the pool that holds its buffer is reset.
  qm::CloseConsole();
  InitModule_Buffer();
}

} // namespace
