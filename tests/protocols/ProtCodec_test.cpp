// The event line codec: the frame of every line, the string reader, newer-generation lines,
// IF and ELSIF conditions and the flow-control kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "ProtBase.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "Setup.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

// The frame of a file line with a zero delay, for keywords up to 31 characters.
std::string Frame(const std::string& keyword, const std::string& delay = " 0.000s") {
  // Pads the keyword with blanks to 32 columns before a blank and the bracketed delay. "Beep" gets
  // 28 blanks, so its bracket stands at index 33. A keyword longer than 32 characters would make
  // the subtraction wrap around, which is why the helper is limited to short ones.
  return keyword + std::string(32 - keyword.size(), ' ') + " (" + delay + ")";
}

// Fixture for round trips through the codec. Read turns a text line into a new event of the shared
// protocol, Write turns an event back into text, and Params cuts the frame off that text. The
// events belong to the protocol tree, so a test can hold several of their pointers at once and
// compare a first event with the one read back from its own line.
class ProtCodecTest : public ::testing::Test {
protected:
  // The modules are reset before the protocol is allocated, so no test sees the protocol of the
  // one before. The name "P" is set because the reader puts it into its console messages, which
  // the tests compare word for word.
  void SetUp() override {
    qm::test::ResetProtocolModules();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "P");
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    InitModule_Buffer();
  }

  // Reads the line into a new event at the end of the protocol.
  ProtocolEventRecord* Read(const std::string& text, int16_t& level, bool* ok = nullptr,
                            int32_t lineNumber = 1, int32_t headerLine = 0,
                            bool newer = false) {
    // The event has to exist before the line is encoded, because the encoder fills a record that
    // already sits in the tree. It therefore stays in the protocol even when the line is refused.
    auto* event =
        static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
    EXPECT_NE(event, nullptr);
    // The text is copied into a member and not into a local because the encoder may rewrite the
    // line it is given. The test of newer-generation lines looks at line_ afterwards to see that
    // rewriting.
    Assign_Strings(line_, text.c_str(), int(text.size()));
    int32_t start = 0;
    // The encoder is told where the first non-blank character stands. The loop also ends on a line
    // of blanks alone, since the terminator is not a blank.
    while (line_[start] == ' ')
      ++start;
    // The 255 is the highest index of line_, not its size. The level goes in and out: the encoder
    // takes the running block level from it and leaves the level for the next line in it.
    const bool result = EncodeEvent_ProtEncode(ProtocolTree_ProtBase, Protocol_ProtBase, event,
                                               start, lineNumber, headerLine, newer, level,
                                               line_, 255);
    if (ok != nullptr) *ok = result;
    return event;
  }
  ProtocolEventRecord* Read(const std::string& text) {
    // Each call of this short form starts at level 0 and drops the resulting level, so an IF read
    // this way opens no block for the next Read.
    int16_t level = 0;
    return Read(text, level);
  }
  // The number matters in the list form alone; the file form has no place for it. The event is not
  // const because writing can change it: times below 1 ms are set to 0 in the record.
  static std::string Write(ProtocolEventRecord* event, int32_t level = 0, bool fileForm = true,
                           int32_t number = 0) {
    char line[256] = "";
    EXPECT_TRUE(DecodeEvent_ProtDecode(event, number, level, line, 255, fileForm));
    return line;
  }
  // The parameter text of a file line whose delay is zero.
  static std::string Params(ProtocolEventRecord* event) {
    // Works by looking for the literal text of a zero delay, which is 9 characters long, hence the
    // offset behind it. "IF ... ( 0.000s): TRUE" gives ": TRUE". With any other delay the text
    // isn't found: the expectation fails and the whole line is returned, which shows up in the
    // comparison that follows.
    const std::string line = Write(event);
    const size_t frame = line.find("( 0.000s)");
    EXPECT_NE(frame, std::string::npos) << line;
    return frame == std::string::npos ? line : line.substr(frame + 9);
  }
  static std::vector<std::string> Console() { return qm::console_record::Lines(); }

  char line_[256] = "";
};

// ---- frame ---------------------------------------------------------------------------------

TEST_F(ProtCodecTest, WriterFrameIndentsMarksAndFormatsTheDelay) {
  struct Case {
    ProtocolEventKind kind;
    int32_t level;
    bool off;
    double delay;
    bool fileForm;
    int32_t number;
    std::string expected;
  };
  // The file form indents by three blanks a level, so a Beep at level 2 starts after six, and a
  // "#" follows the indentation when the event is off. ELSE and END_REPEAT stand one level further
  // out, marks and annotations at the left edge. The list form puts a number at least three wide,
  // a colon and two blanks before the indentation; "#" replaces the number, and an annotation
  // leaves that column blank.
  const std::vector<Case> cases = {
      {K::Beep, 2, false, 0.0004, true, 0, "      " + Frame("Beep")},
      {K::Beep, 1, true, 0.25, true, 0, "   #" + Frame("Beep", " 250.0ms")},
      {K::Else, 2, false, 0.0, true, 0, "   " + Frame("ELSE")},
      {K::EndRepeat, 2, false, 1.0, true, 0, "   END_REPEAT"},
      {K::GotoMark, 3, false, 0.0, true, 0, Frame("GOTO_MARK") + ": UNDEFINED"},
      {K::Annotation, 2, true, 0.0, true, 0, ";note"},
      {K::Beep, 1, false, 2.0, false, 7, "  7:     Beep"},
      {K::Beep, 0, true, 0.0, false, 7, "  #:  Beep"},
      {K::Beep, 0, false, 0.0, false, 1234, "1234:  Beep"},
      {K::Annotation, 1, true, 0.0, false, 3, "    ;note"},
  };
  for (const Case& c : cases) {
    // Reading an "Empty" line is just a way to get a record in the tree. The defaults of the
    // wanted kind then replace its contents, so no parameter text has to be parsed for a test of
    // the writer.
    ProtocolEventRecord* e = Read("Empty (0s)");
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(e, c.kind, int16_t(c.level)));
    e->SwitchedOff = c.off;
    e->Delay = c.delay;
    if (c.kind == K::Annotation) Assign_Strings(e->Params.Text.Text, "note");
    EXPECT_EQ(Write(e, c.level, c.fileForm, c.number), c.expected);
  }
  // Times below 1 ms are written as 0 and stored as 0.
  ProtocolEventRecord* e = Read("Beep (0.0004s)");
  // The reader keeps the 0.4 ms as it stands; it is the writer that sets the delay to zero. Write
  // is therefore called for its effect on the event, and its text is ignored.
  EXPECT_DOUBLE_EQ(e->Delay, 0.0004);
  Write(e);
  EXPECT_EQ(e->Delay, 0.0);
}

TEST_F(ProtCodecTest, ReaderFrameTakesKeywordsInAnyCaseAndRefusesLinesWithoutDelay) {
  struct Case {
    std::string line;
    bool ok;
    ProtocolEventKind kind;
    std::string keyword;
    bool off;
    double delay;
  };
  // "sweepmark" is taken as another spelling of SweepLabel, and the "#" may touch the keyword or
  // not. A delay that can't be read, as in "(soon)", counts as 0 and does not refuse the line,
  // while a missing one does, except for END_REPEAT, which has none. "Beep(0s)" is refused because
  // a blank must separate the keyword from the bracket.
  const std::vector<Case> cases = {
      {"  Beep      (1.5s)", true, K::Beep, "Beep", false, 1.5},
      {"beep (  2ms)", true, K::Beep, "Beep", false, 0.002},
      {"#Beep   ( 0.000s)", true, K::Beep, "Beep", true, 0.0},
      {"# Beep (1s)", true, K::Beep, "Beep", true, 1.0},
      {"SWEEP (0s)", true, K::Sweep, "Sweep", false, 0.0},
      {"sweepmark (0s)", true, K::SweepLabel, "SweepLabel", false, 0.0},
      {"Invalid (0s)", true, K::Invalid, "Invalid", false, 0.0},
      {"Beep (soon)", true, K::Beep, "Beep", false, 0.0},
      {"END_REPEAT", true, K::EndRepeat, "END_REPEAT", false, 0.0},
      {"Beep", false, K::Beep, "Beep", false, 0.0},
      {"Beep(0s)", false, K::Beep, "Beep", false, 0.0},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the expected result, so a reader that left it alone would
    // fail the case.
    bool ok = !c.ok;
    ProtocolEventRecord* e = nullptr;
    int16_t level = 1;
    e = Read(c.line, level, &ok);
    EXPECT_EQ(ok, c.ok) << c.line;
    EXPECT_EQ(e->Kind, c.kind) << c.line;
    EXPECT_STREQ(e->KindName, c.keyword.c_str()) << c.line;
    // A refused line has still got its kind and keyword, which are checked above. Its switch and
    // delay were not reached in a defined way, so they aren't compared.
    if (!c.ok) continue;
    EXPECT_EQ(e->SwitchedOff, c.off) << c.line;
    EXPECT_DOUBLE_EQ(e->Delay, c.delay) << c.line;
  }
  bool ok = true;
  int16_t level = 0;
  // An opening quote in place of a keyword makes the string reader run to the end of the line. The
  // message names the protocol but no event, since no kind is known yet.
  Read("\"Beep", level, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Console().back(), "Protocol \"P\", line[1]:  missing end quotes.");
}

TEST_F(ProtCodecTest, AnnotationTakesTheRestOfTheLineAndNeverRuns) {
  int16_t level = 2;
  // The leading blanks of the line are skipped, but those after the semicolon belong to the text
  // and must come back unchanged. The event itself gets level 0 although the running level is 2,
  // and that running level must survive, or an annotation inside a block would close it.
  ProtocolEventRecord* e = Read("   ;  a comment, with (brackets)", level);
  EXPECT_EQ(e->Kind, K::Annotation);
  EXPECT_TRUE(e->SwitchedOff);
  EXPECT_EQ(e->Level, 0);
  EXPECT_EQ(level, 2);
  EXPECT_STREQ(e->Params.Text.Text, "  a comment, with (brackets)");
  EXPECT_EQ(Write(e, 2), ";  a comment, with (brackets)");

  EXPECT_STREQ(Read(";")->Params.Text.Text, "");
  // A text of 85 characters keeps its first 80, the field then has no terminator.
  e = Read(";" + std::string(80, 'x') + "12345");
  // Exactly 80 characters are taken, because a comparison up to a terminator would read on past
  // the end of the filled field.
  EXPECT_EQ(std::string(e->Params.Text.Text, 80), std::string(80, 'x'));
  EXPECT_EQ(Write(e), ";" + std::string(80, 'x'));
}

TEST_F(ProtCodecTest, UnknownWordIsKeptAsInvalidAndCountedFromTheHeader) {
  int16_t level = 0;
  bool ok = false;
  ProtocolEventRecord* e = Read("Frobnicate (1s): 1, 2", level, &ok, 7, 3);
  EXPECT_TRUE(ok);
  EXPECT_EQ(e->Kind, K::Invalid);
  EXPECT_EQ(Console().back(), "Protocol \"P->Invalid\", line[4]:  invalid event.");
  EXPECT_EQ(Write(e), Frame("Invalid", " 1.000s"));
}

TEST_F(ProtCodecTest, StringReaderStrictAndLenient) {
  struct Case {
    std::string line;
    bool lenient;
    bool ok;
    std::string value;
    std::string rest;     // the line from the position after the read
    std::string message;  // the console line, empty for none
  };
  // The value buffer below holds 31 characters and a terminator, so these two lengths lie on both
  // sides of the limit.
  const std::string s31(31, 'a'), s32(32, 'a');
  // Unquoted text ends at a comma in the strict mode and runs to the end of the line in the
  // lenient one. In the quoted rows that succeed, the last quote of the line closes the text and
  // the ones before it stay part of the value. Text that is too long is cut to 31 characters and
  // refused; the quoted form reports this, the bare form says nothing. The position after a
  // success is behind the comma and the blank that follows.
  const std::vector<Case> cases = {
      {"\"" + s31 + "\" next", false, true, s31, "next", ""},
      {"\"" + s32 + "\"", false, false, s31, "", "Protocol line[5]:  string too long."},
      {s31 + ", next", false, true, s31, "next", ""},
      {s32, false, false, s31, "", ""},
      {": word, rest", false, true, "word", "rest", ""},
      {"\"say \"hi\" there\", next", false, true, "say \"hi\" there", "next", ""},
      {"\"it\"s\"", false, true, "it\"s", "", ""},
      {"\"open", false, false, "open", "", "Protocol line[5]:  missing end quotes."},
      {"\"a \"b\" c\" ", true, true, "a \"b\" c", "", ""},
      {"plain text, to the end", true, true, "plain text, to the end", "", ""},
  };
  for (const Case& c : cases) {
    // The record is emptied for each case, so an expected empty message really means that this
    // read printed nothing.
    qm::console_record::Clear();
    char value[32] = "";
    int32_t pos = 0;
    // Without a protocol and an event the message has no names to give and begins with "Protocol
    // line[5]"; the 5 is the line number passed here.
    EXPECT_EQ(GetString_ProtEncode(nullptr, nullptr, pos, value, 31, c.line.c_str(),
                                   int(c.line.size()), 5, c.lenient),
              c.ok)
        << c.line;
    // The value is compared for refused lines too, because they leave what was read so far: "open"
    // for the missing end quote, the first 31 characters for the long text. The position is
    // defined by a success alone.
    EXPECT_EQ(value, c.value) << c.line;
    if (c.ok) {
      EXPECT_EQ(c.line.substr(size_t(pos)), c.rest) << c.line;
    }
    const std::vector<std::string> console = Console();
    EXPECT_EQ(console.empty() ? "" : console.back(), c.message) << c.line;
  }
}

TEST_F(ProtCodecTest, NewerGenerationLinesGetTheFrameOfThisGeneration) {
  int16_t level = 0;
  bool ok = false;
  // Such a line has no delay. The encoder inserts a zero one into line_ itself, with the keyword
  // padded to 18 columns, and then reads the line in the ordinary way. "Wait" gets 14 blanks and
  // "END_REPEAT" 8, so both brackets stand in the same column.
  ProtocolEventRecord* e = Read("Wait: rel 2s", level, &ok, 1, 0, true);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(line_, "Wait              (0.000s): rel 2s");
  EXPECT_EQ(e->Params.Wait.WaitMode, 1);
  EXPECT_DOUBLE_EQ(e->Params.Wait.WaitTime, 2.0);
  EXPECT_EQ(e->Delay, 0.0);
  // An indented keyword that fills the field still keeps a blank before its delay.
  e = Read("            TraceBuffer: 1", level, &ok, 1, 0, true);
  EXPECT_TRUE(ok);
  EXPECT_EQ(e->Kind, K::TraceBuffer);
  e = Read("END_REPEAT", level, &ok, 1, 0, true);
  EXPECT_STREQ(line_, "END_REPEAT        (0.000s):");
}

// ---- conditions ----------------------------------------------------------------------------

TEST_F(ProtCodecTest, ConditionsReadAndWriteBack) {
  struct Case {
    std::string text;     // after the frame
    uint8_t left, leftIndex, op, right, rightIndex;
    double value, tolerance;
    std::string written;  // the parameter text written back
  };
  // The operators are numbered > 0, < 1, ABS > 2, ABS < 3, = 4, <> 5, MOD 6 and invalid 7; a right
  // source of 5 is a plain number. Analysis and Value count from 1 in the text and from 0 in the
  // record, so "Value-4" is stored as 3, while AD and Dig keep their number and "Online-0" is the
  // older count from 0. HIGH and LOW become "= 1" and "= 0", and a bare "7" means AD-7.
  const std::vector<Case> cases = {
      {"AD-1 > 0.5", 0, 1, 0, 5, 0, 0.5, 0, ": AD-1 >  500.00m"},
      {"ABS( AD-1 ) > 0.5", 0, 1, 2, 5, 0, 0.5, 0, ": ABS( AD-1 ) >  500.00m"},
      {"abs(ad-3) < 2", 0, 3, 3, 5, 0, 2, 0, ": ABS( AD-3 ) <  2.0000"},
      {"SweepCount MOD 2", 8, 0, 6, 5, 0, 2, 0, ": SweepCount MOD  2.0000"},
      {"AD-1 = AD-2", 0, 1, 4, 0, 2, 0, 0, ": AD-1 = AD-2"},
      {"AD-1 = 1 +/- 0.1", 0, 1, 4, 5, 0, 1, 0.1, ": AD-1 =  1.0000 +/- 100.00m"},
      {"Analysis-3 INVALID", 3, 2, 7, 5, 0, 0, 0, ": Analysis-3 invalid"},
      {"Online-0 > 1", 3, 0, 0, 5, 0, 1, 0, ": Analysis-1 >  1.0000"},
      {"DIG-2 HIGH", 1, 2, 4, 5, 0, 1, 0, ": Dig-2 =  1.0000"},
      {"Dig-2 low", 1, 2, 4, 5, 0, 0, 0, ": Dig-2 =  0.0000"},
      {"User_10 < 3", 2, 10, 1, 5, 0, 3, 0, ": User_10 <  3.0000"},
      {"Timer > Time", 2, 11, 0, 2, 12, 0, 0, ": Timer > Time"},
      {"Value-4 <> 2", 4, 3, 5, 5, 0, 2, 0, ": Value-4 <>  2.0000"},
      {"7 > 1", 0, 7, 0, 5, 0, 1, 0, ": AD-7 >  1.0000"},
      {"RepeatCount = Value-1", 7, 0, 4, 4, 0, 0, 0, ": RepeatCount = Value-1"},
      {"LastSweep", 9, 0, 0, 5, 0, 0, 0, ": LastSweep"},
      {"SelectionFailed", 11, 0, 0, 5, 0, 0, 0, ": SelectionFailed"},
      {"FALSE", 18, 0, 0, 5, 0, 0, 0, ": FALSE"},
  };
  for (const Case& c : cases) {
    ProtocolEventRecord* e = Read("IF (0s): " + c.text);
    const IfParams& p = e->Params.If;
    EXPECT_EQ(p.IfLeftSource, c.left) << c.text;
    EXPECT_EQ(p.IfLeftChannel, c.leftIndex) << c.text;
    EXPECT_EQ(p.IfOperator, c.op) << c.text;
    EXPECT_EQ(p.IfRightSource, c.right) << c.text;
    EXPECT_EQ(p.IfRightChannel, c.rightIndex) << c.text;
    EXPECT_DOUBLE_EQ(p.IfValue, c.value) << c.text;
    EXPECT_DOUBLE_EQ(p.IfTolerance, c.tolerance) << c.text;
    const std::string written = Params(e);
    EXPECT_EQ(written, c.written) << c.text;
    // The line written back must give the same bytes, not just the same meaning. This also holds
    // the reader to filling the fields that a condition doesn't use in one fixed way. It relies on
    // p, a reference into the first event, staying valid while another event is added.
    ProtocolEventRecord* again = Read(Write(e));
    EXPECT_EQ(std::memcmp(&again->Params.If, &p, sizeof p), 0) << written;
  }
}

TEST_F(ProtCodecTest, ConditionTextsKeysAndDialogs) {
  struct Case {
    std::string text;
    uint8_t left, op;
    std::string ifText;
    ProtocolKey key;
    std::string written;
  };
  // Text sources reuse the operator numbers: 0 is "contains" and 1 "contains not". An icon keeps
  // its name in IfText but is compared as a number. A key is a code with a character: F1 is code
  // 25 without one, a typed "a" is code 2 with the character, and two zeros stand for no key.
  const std::vector<Case> cases = {
      {"SeriesName contains not \"IV 2\"", 15, 1, "IV 2", {0, 0},
       ": SeriesName contains not \"IV 2\""},
      {"BatchComm contains \"done\"", 13, 0, "done", {0, 0}, ": BatchComm contains \"done\""},
      {"Icon \"Run\" = 1", 6, 4, "Run", {0, 0}, ": Icon \"Run\" =  1.0000"},
      {"Key = F1", 5, 0, "", {25, 0}, ": Key = F1"},
      {"key = \"a\"", 5, 0, "", {2, 'a'}, ": Key = \"a\""},
      {"Key = none", 5, 0, "", {0, 0}, ": Key = none"},
  };
  for (const Case& c : cases) {
    ProtocolEventRecord* e = Read("ELSIF (0s): " + c.text);
    const IfParams& p = e->Params.If;
    EXPECT_EQ(p.IfLeftSource, c.left) << c.text;
    EXPECT_EQ(p.IfOperator, c.op) << c.text;
    EXPECT_STREQ(p.IfText, c.ifText.c_str()) << c.text;
    EXPECT_EQ(p.IfKey.KeyCode, c.key.KeyCode) << c.text;
    EXPECT_EQ(p.IfKey.Char, c.key.Char) << c.text;
    EXPECT_EQ(Params(e), c.written) << c.text;
    ProtocolEventRecord* again = Read(Write(e));
    EXPECT_EQ(std::memcmp(&again->Params.If, &p, sizeof p), 0) << c.text;
  }

  // Quotes of the dialog texts are written as apostrophes, so the line reads back as three
  // texts.
  ProtocolEventRecord* e = Read("IF (0s): TRUE");
  IfParams& p = e->Params.If;
  p.IfLeftSource = 12;
  Assign_Strings(p.IfText, "Stop \"now\"?");
  Assign_Strings(p.BreakButton, "Yes");
  Assign_Strings(p.ContinueButton, "No");
  EXPECT_EQ(Params(e), ": Break \"Stop 'now'?\" \"Yes\" \"No\"");
  const IfParams& back = Read(Write(e))->Params.If;
  EXPECT_EQ(back.IfLeftSource, 12);
  EXPECT_STREQ(back.IfText, "Stop 'now'?");
  EXPECT_STREQ(back.BreakButton, "Yes");
  EXPECT_STREQ(back.ContinueButton, "No");
  // Three texts make six quotes, which the reader splits without a warning. The check comes before
  // the faulty line below, so that its warning is the sole one counted there.
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // Any other number of quotes: the whole text is the title, with a warning.
  const IfParams& odd = Read("IF (0s): Break \"a\"b\"")->Params.If;
  EXPECT_STREQ(odd.IfText, "a\"b");
  EXPECT_STREQ(odd.BreakButton, "Break");
  EXPECT_STREQ(odd.ContinueButton, "Continue");
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0],
            "Protocol Event Warning: Title text must not contain double quotes.");
}

TEST_F(ProtCodecTest, ToleranceOnlyForEqualityWithANumberOrSource) {
  ProtocolEventRecord* e = Read("IF (0s): AD-1 = 1");
  IfParams& p = e->Params.If;
  // The tolerance is set directly in the record and stays at 0.1 through the next changes, so the
  // lines show when the writer leaves a stored tolerance out: with ">" and with a digital input on
  // the right side. Set to 0 at the end, it is left out of a comparison with a number as well.
  p.IfTolerance = 0.1;
  EXPECT_EQ(Params(e), ": AD-1 =  1.0000 +/- 100.00m");
  p.IfOperator = 0;
  EXPECT_EQ(Params(e), ": AD-1 >  1.0000");
  p.IfOperator = 5;
  p.IfRightSource = 1;
  p.IfRightChannel = 3;
  EXPECT_EQ(Params(e), ": AD-1 <> Dig-3");
  p.IfRightSource = 5;
  p.IfTolerance = 0.0;
  EXPECT_EQ(Params(e), ": AD-1 <>  1.0000");
}

TEST_F(ProtCodecTest, UserValuesByNumberInFilesAndByNameInTheList) {
  // The value names belong to the global settings, which other tests read too, so they are saved
  // whole and put back at the end.
  const SettingsRecord saved = Settings_Setup;
  Assign_Strings(Settings_Setup.ValueName[3], "Gain");
  ProtocolEventRecord* e = Read("IF (0s): Value-4 > 1");
  // ValueName[3] names Value-4. The file form writes the number and so reads the same whatever
  // names are set, while the list form shows the name and leaves the delay out.
  EXPECT_EQ(Params(e), ": Value-4 >  1.0000");
  EXPECT_EQ(Write(e, 0, false, 1), "  1:  IF: Gain >  1.0000");
  Settings_Setup = saved;
}

// ---- flow control --------------------------------------------------------------------------

TEST_F(ProtCodecTest, BlockKindsKeepTheRunningLevel) {
  struct Step {
    std::string line;
    int16_t eventLevel;
    int16_t after;
    std::string message;  // console line, empty for none
  };
  // An opening line is stored at the level outside it, and an end line at the level inside the
  // block it closes. ELSIF and ELSE leave the running level alone. An END_IF while the REPEAT is
  // the innermost block is reported and closes nothing, so the level stays 2 until END_REPEAT
  // takes it to 1. At level 0 a stray end does not push the level below zero.
  const std::vector<Step> steps = {
      {"IF (0s): TRUE", 0, 1, ""},
      {"REPEAT (0s): 2 x 0s", 1, 2, ""},
      {"Beep (0s)", 2, 2, ""},
      {"END_IF", 2, 2, "Protocol \"P->END_IF\", line[1]:  EndIf without If."},
      {"END_REPEAT", 2, 1, ""},
      {"ELSIF (0s): FALSE", 1, 1, ""},
      {"ELSE (0s)", 1, 1, ""},
      {"END_IF", 1, 0, ""},
      {"ELSE (0s)", 0, 0, "Protocol \"P->ELSE\", line[1]:  Else without If."},
      {"END_REPEAT", 0, 0, "Protocol \"P->END_REPEAT\", line[1]:  EndRepeat without Repeat."},
      {"Empty (0s)", 0, 0, "Protocol \"P->Empty\", line[1]:  empty event."},
  };
  // One level runs through all steps, so each step depends on the ones before it and their order
  // can't be changed.
  int16_t level = 0;
  for (const Step& s : steps) {
    qm::console_record::Clear();
    bool ok = false;
    ProtocolEventRecord* e = Read(s.line, level, &ok);
    // A block that doesn't match is reported on the console, but the line itself still counts as
    // read.
    EXPECT_TRUE(ok) << s.line;
    EXPECT_EQ(e->Level, s.eventLevel) << s.line;
    EXPECT_EQ(level, s.after) << s.line;
    const std::vector<std::string> console = Console();
    EXPECT_EQ(console.empty() ? "" : console.back(), s.message) << s.line;
  }
}

TEST_F(ProtCodecTest, RepeatTextsAndOwner) {
  struct Case {
    uint8_t mode;
    int32_t count;
    double period, increment;
    std::string owner;
    std::string written;
  };
  // Mode 0 writes a count, mode 1 "inf" and mode 2 "sweeps". An increment of 0 is left out, and a
  // negative one puts its sign where the blank would be. 1500 s is written as 1.500ks. In the last
  // row both times are below 1 ms, so the period is written as 0.000s and the increment
  // disappears.
  const std::vector<Case> cases = {
      {0, 5, 1.0, 0.0, "", ": 5 x 1.000s"},
      {0, 5, 1.0, 0.5, "", ": 5 x 1.000s, inc. 500.0ms"},
      {0, 3, 2.0, -0.25, "", ": 3 x 2.000s, inc.-250.0ms"},
      {1, 0, 1500.0, 0.0, "", ": inf 1.500ks"},
      {2, 0, 0.0004, 0.0002, "", ": sweeps 0.000s"},
  };
  for (const Case& c : cases) {
    ProtocolEventRecord* e = Read("REPEAT (0s): 1 x 0s");
    RepeatParams& r = e->Params.Repeat;
    r.RepeatMode = c.mode;
    r.RepeatCount = c.count;
    r.RepeatPeriod = c.period;
    r.RepeatPeriodInc = c.increment;
    EXPECT_EQ(Params(e), c.written);
    const RepeatParams& back = Read(Write(e))->Params.Repeat;
    EXPECT_EQ(back.RepeatMode, c.mode) << c.written;
    // Without a count in the line the count is the one a new loop offers.
    EXPECT_EQ(back.RepeatCount, c.mode == 0 ? c.count : 1) << c.written;
    // The comparison is with the record after writing, not with the case: for 0.0004 s the writer
    // has set the record to 0, and 0 is what the line gives back.
    EXPECT_DOUBLE_EQ(back.RepeatPeriod, r.RepeatPeriod) << c.written;
    EXPECT_DOUBLE_EQ(back.RepeatPeriodInc, r.RepeatPeriodInc) << c.written;
  }
  // A loop owned by a method is written by its owner alone and reads back as one pass.
  ProtocolEventRecord* e = Read("REPEAT (0s): 4 x 2s, inc. 1s");
  Assign_Strings(e->Params.Repeat.Owner, "EIS");
  // The count of 4 and the period of 2 s are not in the line, only the owner is. Reading it
  // therefore ends with a count of 1, mode 0 and no period.
  EXPECT_EQ(Params(e), ": Owner=EIS");
  const RepeatParams& owned = Read(Write(e))->Params.Repeat;
  EXPECT_STREQ(owned.Owner, "EIS");
  EXPECT_EQ(owned.RepeatCount, 1);
  EXPECT_EQ(owned.RepeatMode, 0);
  EXPECT_EQ(owned.RepeatPeriod, 0.0);
}

TEST_F(ProtCodecTest, WaitKindsAndTheDelayJoiningTheTime) {
  struct Case {
    std::string line;
    uint8_t mode;
    double time;
    ProtocolKey key;
    bool any;
    std::string alert;
    std::string written;
  };
  // In the first row the delay of 1 s is added to the wait of 2 s, which gives 3 s and leaves the
  // delay at 0. An unknown key name, as in "nothing", becomes no key. The function keys run on
  // from F1 at 25, so F12 is 36. An alert keeps its inner quotes, unlike the title of an IF
  // dialog.
  const std::vector<Case> cases = {
      {"Wait (1s): rel 2s", 1, 3.0, {0, 0}, false, "", ": rel  3.000s"},
      {"Wait (0s): abs 1.5s", 0, 1.5, {0, 0}, false, "", ": abs  1.500s"},
      {"Wait (0s): Icon", 2, 0, {0, 0}, false, "", ": Icon"},
      {"Wait (0s): AnyKey", 3, 0, {0, 0}, true, "", ": AnyKey"},
      {"Wait (0s): Key = F12", 3, 0, {36, 0}, false, "", ": Key = F12"},
      {"Wait (0s): Key = \"x\"", 3, 0, {2, 'x'}, false, "", ": Key = \"x\""},
      {"Wait (0s): Key = nothing", 3, 0, {0, 0}, false, "", ": Key = none"},
      {"Wait (0s): Alert= \"Change \"A\" now\"", 4, 0, {0, 0}, false, "Change \"A\" now",
       ": Alert= \"Change \"A\" now\""},
  };
  for (const Case& c : cases) {
    ProtocolEventRecord* e = Read(c.line);
    const WaitParams& w = e->Params.Wait;
    EXPECT_EQ(w.WaitMode, c.mode) << c.line;
    EXPECT_DOUBLE_EQ(w.WaitTime, c.time) << c.line;
    EXPECT_EQ(w.WaitKey.KeyCode, c.key.KeyCode) << c.line;
    EXPECT_EQ(w.WaitKey.Char, c.key.Char) << c.line;
    EXPECT_EQ(w.AnyKey != 0, c.any) << c.line;
    EXPECT_STREQ(w.AlertText, c.alert.c_str()) << c.line;
    EXPECT_EQ(e->Delay, 0.0) << c.line;
    EXPECT_EQ(Params(e), c.written) << c.line;
    // The second reading must not add to the time again. It doesn't, because the delay that moved
    // into the wait is written as zero.
    ProtocolEventRecord* again = Read(Write(e));
    EXPECT_EQ(std::memcmp(&again->Params.Wait, &w, sizeof w), 0) << c.line;
  }
}

TEST_F(ProtCodecTest, BreakGotoAndChainTexts) {
  struct Case {
    ProtocolEventKind kind;
    uint8_t target;
    std::string text;
    bool flag;
    std::string written;
  };
  // An empty name is written as UNDEFINED without quotes, and a mark that is really called
  // UNDEFINED with them. The quotes alone keep the two apart when the line is read back. The flag
  // of a Chain is the word "return" after the name.
  const std::vector<Case> cases = {
      {K::Break, 0, "", false, ": protocol"},
      {K::Break, 1, "", false, ": repeat"},
      {K::Break, 2, "", false, ": if"},
      {K::Goto, 0, "", false, ": UNDEFINED"},
      {K::Goto, 0, "loop start", false, ": \"loop start\""},
      {K::GotoMark, 0, "UNDEFINED", false, ": \"UNDEFINED\""},
      {K::Chain, 0, "", false, ": UNDEFINED"},
      {K::Chain, 0, "IV curve", true, ": \"IV curve\", return"},
      {K::Chain, 0, "Ramp", false, ": \"Ramp\""},
  };
  for (const Case& c : cases) {
    ProtocolEventRecord* e = Read("Empty (0s)");
    ASSERT_TRUE(FillDefaultEvent_ProtProcs(e, c.kind, 0));
    if (c.kind == K::Break) {
      e->Params.Break.BreakTarget = c.target;
    } else {
      Assign_Strings(e->Params.Text.Text, c.text.c_str(), int(c.text.size()));
      e->Params.Text.Flag1 = c.flag;
    }
    EXPECT_EQ(Params(e), c.written);
    ProtocolEventRecord* again = Read(Write(e));
    EXPECT_EQ(again->Kind, c.kind) << c.written;
    // All parameter bytes of the event are compared, not just those of its kind, so the defaults
    // and the reader have to leave the unused rest alike.
    EXPECT_EQ(std::memcmp(&again->Params, &e->Params, sizeof e->Params), 0) << c.written;
  }
  ProtocolEventRecord* e = Read("BREAK (0s): repeat");
  // Targets run from 0 to 2. A number beyond them is written as "illegal", a word the reader
  // doesn't know, and it comes back as 0, the whole protocol.
  e->Params.Break.BreakTarget = 7;
  EXPECT_EQ(Params(e), ": illegal");
  EXPECT_EQ(Read(Write(e))->Params.Break.BreakTarget, 0);
}

}  // namespace
