/*
 * Checks how online analysis functions are named, shown in their dialog, listed on the console,
 * copied to the clipboard and drawn. Records built by Function are named directly or put into the
 * method with Add, and the code under test then reads them together with global settings such as
 * the program kind and the active function pointer. Those globals therefore have to be set before
 * the call that reads them, and tests that look at window items call Open first. The listing tests
 * compare recorded console lines with exact text, including one chain of operands whose full
 * expansion would be far too large to hold.
 */
#include "OnlineFill.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer.h"
#include "BufferText.h"
#include "AnalysisWindowFixture.h"
#include "DialogTestRig.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "Clipboard.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::online;

namespace {

using qm::test::Function;
using OnlineFillTest = qm::test::AnalysisWindowFixture;

// Takes the record by value, so the name is written into a copy and the caller's record keeps its
// old Name.
std::string NameOf(AnalysisFunctionRecord f) {
  FunctionName_OnlineFill(f);
  return f.Name;
}

TEST_F(OnlineFillTest, NamesFollowKindOperandsEquationAndProgramKind) {
  EXPECT_EQ(NameOf(Function(31, 2, 3)), "a2*b3");
  EXPECT_EQ(NameOf(Function(65, 12, 1)), "a12_in_b1");
  // A user name takes precedence: the same operands gave "a2*b3" above.
  AnalysisFunctionRecord ratio = Function(31, 2, 3);
  Assign_Strings(ratio.UserName, "Ratio");
  EXPECT_EQ(NameOf(ratio), "Ratio");
  // The one-operand kinds 33 and 36 print the third argument under the letter a; the 5 passed as
  // left operand does not appear in the name.
  EXPECT_EQ(NameOf(Function(33, 5, 2)), "abs(a2)");
  EXPECT_EQ(NameOf(Function(36, 5, 2)), "1/a2");

  AnalysisFunctionRecord equation = Function(27);
  EXPECT_EQ(NameOf(equation), "Math-Eq");
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  Assign_Strings(equation.Equation, forty.c_str(), int(forty.size()));
  // An equation of 40 characters is cut to its first 30 behind the opening quote, and the closing
  // quote is lost. The short "x*2" below keeps both quotes.
  EXPECT_EQ(NameOf(equation), "\"" + forty.substr(0, 30));
  Assign_Strings(equation.Equation, "x*2");
  EXPECT_EQ(NameOf(equation), "\"x*2\"");

  // A kind without a unit of its own leaves the unit as it was.
  AnalysisFunctionRecord changed = Function(4);
  EXPECT_STREQ(changed.ResultUnit, "V");
  changed.Kind = 7;
  FunctionName_OnlineFill(changed);
  EXPECT_STREQ(changed.ResultUnit, "V");
  EXPECT_STREQ(changed.Name, "Extr");
  EXPECT_STREQ(Function(18).ResultUnit, "\xBD");
  EXPECT_STREQ(Function(61).ResultUnit, "cm");
  EXPECT_EQ(NameOf(Function(69)), "");
  EXPECT_EQ(NameOf(Function(116)), "");

  struct Case {
    ProgramKind program;
    uint8_t kind;
    const char* name;
  };
  // The same kind can carry different names depending on the global program kind: 66 is "Reversal"
  // under 1 but "Zero_Crossing" under 2 and 3, and 17 is "spare" under 2 but "C-slow" under 0. The
  // global must be set before each naming call.
  for (const Case c : {Case{1, 66, "Reversal"}, Case{3, 66, "Zero_Crossing"},
                       Case{2, 66, "Zero_Crossing"}, Case{2, 17, "spare"}, Case{0, 17, "C-slow"},
                       Case{2, 55, "OCP"}, Case{2, 56, "Elect.Area"}, Case{2, 63, "Solution"},
                       Case{2, 72, "SolVal"}}) {
    ProgramKind_StimBase = c.program;
    EXPECT_EQ(NameOf(Function(c.kind)), c.name) << int(c.program) << " " << int(c.kind);
  }
  ProgramKind_StimBase = 2;
  EXPECT_STREQ(Function(56).ResultUnit, "cm2");
  // The buffer is zeroed and the length passed is one less than its size, which leaves the last
  // byte as terminator.
  char type[80] = {};
  qm::KindTypeText(56, type, 79);
  EXPECT_STREQ(type, "Electrode Area");
  ProgramKind_StimBase = 0;
  // The type text of kind 108 is taken from the settings, not from a fixed table.
  Assign_Strings(Settings_Setup.UserParam3.Name, "Bath");
  qm::KindTypeText(108, type, 79);
  EXPECT_STREQ(type, "Bath");
}

TEST_F(OnlineFillTest, TheWindowHasItsItemsAndLists) {
  // Four shown values give lists of five entries, because the first entry stands for the constant
  // itself. ValueName[2] is thus entry 4.
  Settings_Setup.ShownListValues = 4;
  Assign_Strings(Settings_Setup.ValueName[2], "Vm");
  Open();
  EXPECT_EQ(Width(), 429);
  EXPECT_EQ(Height(), 504);
  int32_t defined = 0;
  // Item numbers run from 1 to 146 with six gaps, which leaves 140 defined. The loop below names
  // the gaps, so a new item that fills one must change both checks.
  for (int32_t i = 1; i <= 146; ++i) defined += Defined(i) ? 1 : 0;
  EXPECT_EQ(defined, 140);
  for (int32_t i : {43, 122, 128, 134, 139, 146}) EXPECT_FALSE(Defined(i)) << i;
  EXPECT_STREQ(Item(kGraphWin1)->IDName, "GraphWin1");
  // The two item rows count differently: EMore starts at 0, so base plus 3 is EMore3, while ENr
  // starts at 1, so base plus 3 is ENr4.
  EXPECT_STREQ(Item(kEMore0 + 3)->IDName, "EMore3");
  EXPECT_STREQ(Item(kENr1 + 3)->IDName, "ENr4");
  EXPECT_EQ(Item(kCursorSource)->MacroFlag, 0);
  EXPECT_EQ(Item(kFName)->MacroFlag, 1);

  EXPECT_EQ(Entries(kOnlineControl), 3);
  EXPECT_EQ(Entry(kOnlineControl, 3), "No Analysis");
  EXPECT_EQ(Entries(kSourceVal), 5);
  EXPECT_EQ(Entry(kSourceVal, 4), "Get Vm");
  EXPECT_EQ(Entries(kTargetVal), 5);
  EXPECT_EQ(Entry(kTargetVal, 4), "Store in Vm");
  EXPECT_EQ(Entries(kEnX0), 18);
  EXPECT_EQ(Entry(kEnY0 + 3, 18), "Select by index...");
  EXPECT_EQ(Entries(kCursorSource), 19);
  EXPECT_EQ(Entries(kYTrace), 2 + 1 + 4);  // two traces, a separator, four buffers
  EXPECT_EQ(Entry(kXTraceAmpl, 1), "Compute Theoretical Amplitude");

  // The limits follow the setting only once SetMatrixLimits_OnlineFill runs again, here after the
  // window is already open.
  Settings_Setup.OnlineResults = 16;
  SetMatrixLimits_OnlineFill();
  EXPECT_EQ(Item(kLeftOp)->Minimum, 1);
  EXPECT_EQ(Item(kLeftOp)->Maximum, 16);
}

TEST_F(OnlineFillTest, SeveralChannelsLeaveOutTracesGraphSlotThreeAndPositions) {
  // Both settings are made before Open, which decides from them which items exist, how high the
  // window is and what the control list offers.
  Settings_Setup.MultiChannels = 2;
  UseAssignedPool_OnlineBase = true;
  Open();
  EXPECT_EQ(Height(), 460);
  for (int32_t i : {kYTraceH, kYTrace, kXTraceH, kXTraceAmpl, kXTraceScale, kGraphBegin,
                    kGraphPageLeft, kGraphPageRight, kGraphEnd, kGr3, kGr3Active, kSharedX,
                    kGraphWinBack, kGraphWin1, kGraphWin2, kGraphsLabel, kGraphWin1H,
                    kGraphWin2H})
    EXPECT_FALSE(Defined(i)) << i;
  EXPECT_TRUE(Defined(kGr2Active));
  EXPECT_EQ(Entries(kOnlineControl), 4);  // the assigned pool offered
  EXPECT_EQ(Entry(kOnlineControl, 3), "Auto Stim Control: Assigned");
}

TEST_F(OnlineFillTest, TheActiveFunctionShowsTheItemsOfItsKind) {
  Open();
  // Add returns a pointer to the stored record, so later changes through it are seen by the next
  // activation.
  AnalysisFunctionRecord* constant = Add(Function(28));
  // A source value of 3 takes the number from a listed value, so the field for typing a constant
  // is hidden. Setting it back to 0 below brings the field back.
  constant->SourceValue = 3;
  OnlineFunction_OnlineBase = constant;
  ActivateFunctionKind_OnlineFill(false);
  EXPECT_FALSE(Item(kConstant)->Visible);
  EXPECT_TRUE(Item(kSourceVal)->Visible);
  EXPECT_EQ(Entry(kSourceVal, 1), "Use Constant Value");
  EXPECT_STREQ(Item(kType)->Text, "Constant");
  EXPECT_TRUE(Item(kResultUnit)->Visible);
  EXPECT_FALSE(Item(kYTrace)->Visible);
  constant->SourceValue = 0;
  ActivateFunctionKind_OnlineFill(false);
  EXPECT_TRUE(Item(kConstant)->Visible);
  EXPECT_EQ(Item(kConstant)->NumberFormat, kEngineeringFormat);

  AnalysisFunctionRecord* mean = Add(Function(10));
  // With this cursor source the bounds stay visible but cannot be edited.
  mean->CursorSource = 2;
  OnlineFunction_OnlineBase = mean;
  ActivateFunctionKind_OnlineFill(false);
  // The index is not set by the test; it follows from the pointer, the mean being the second
  // function added.
  EXPECT_EQ(ActiveFunctionIndex_OnlineBase, 2);
  EXPECT_TRUE(Item(kLBound)->Visible);
  EXPECT_FALSE(Item(kLBound)->Enabled);
  EXPECT_FALSE(Item(kRBound)->Enabled);
  EXPECT_FALSE(Item(kCursorAnker)->Visible);
  EXPECT_TRUE(Item(kCursorSource)->Visible);
  EXPECT_TRUE(Item(kYTrace)->Visible);

  // The threshold kinds show their constant as a percentage.
  AnalysisFunctionRecord* rise = Add(Function(89));
  OnlineFunction_OnlineBase = rise;
  ActivateFunctionKind_OnlineFill(false);
  EXPECT_EQ(Item(kConstant)->Scale, 100);
  EXPECT_STREQ(Item(kOperationH)->Text, "Threshold");

  // Averaged points and histogram bins are brought into range.
  struct Case {
    uint8_t kind;
    int16_t given, shown;
    const char* label;
  };
  // The corrected number is written back into the record, not just displayed. For kind 77 an even
  // 8 becomes 9, 0 rises to 3 and 400 drops to 251; for kind 51 0 becomes 128 and 5000 becomes
  // 1024. Kind 10 has no such field, so its 8 is left alone and the item stays hidden.
  for (const Case c : {Case{77, 8, 9, "Average Points"}, Case{77, 0, 3, "Average Points"},
                       Case{77, 400, 251, "Average Points"}, Case{51, 0, 128, "Histogram Bins"},
                       Case{51, 5000, 1024, "Histogram Bins"}, Case{10, 8, 8, nullptr}}) {
    AnalysisFunctionRecord* f = Add(Function(c.kind, c.given));
    OnlineFunction_OnlineBase = f;
    ActivateFunctionKind_OnlineFill(false);
    EXPECT_EQ(f->LeftOperand, c.shown) << int(c.kind) << " " << c.given;
    if (c.label) {
      EXPECT_STREQ(Item(kAvgPointsH)->Text, c.label);
    }
    EXPECT_EQ(Item(kAvgPoints)->Visible, c.label != nullptr);
  }

  // The retired kind leaves the type text as it was.
  AnalysisFunctionRecord* retired = Add(Function(69));
  OnlineFunction_OnlineBase = retired;
  const std::string before = Item(kType)->Text;
  ActivateFunctionKind_OnlineFill(false);
  EXPECT_EQ(std::string(Item(kType)->Text), before);
  EXPECT_STREQ(retired->Name, "");
}

class OnlineListingTest : public OnlineFillTest {
 protected:
  // Clears the record first so that only this listing is returned. Empty lines are dropped, so
  // entry i belongs to function i + 1 as long as each function prints one non-empty line.
  std::vector<std::string> Listed() {
    qm::console_record::Clear();
    ListFunction_OnlineFill();
    std::vector<std::string> lines;
    for (const std::string& l : qm::console_record::Lines())
      if (!l.empty()) lines.push_back(l);
    return lines;
  }
};

TEST_F(OnlineListingTest, FunctionsAreListedWithTheirOperandsExpanded) {
  AnalysisFunctionRecord max = Function(8);
  max.TraceCount = 1;
  Add(max);                                        // 1
  Add(Function(9));                                // 2
  Add(Function(29, 1, 2));                         // 3
  Add(Function(33, 0, 3));                         // 4
  AnalysisFunctionRecord onBuffer = Function(10);
  onBuffer.TraceCount = 34;
  Add(onBuffer);                                   // 5
  AnalysisFunctionRecord constant = Function(28);
  constant.Constant = 0.5;
  Add(constant);                                   // 6
  // Add stores a copy, so the same variable can be changed and added again: function 6 keeps its
  // 0.5 and function 7 uses the named value.
  constant.SourceValue = 3;
  Assign_Strings(Settings_Setup.ValueName[2], "Vm");
  Add(constant);                                   // 7
  AnalysisFunctionRecord rise = Function(89);
  rise.Constant = 0.2;
  Add(rise);                                       // 8
  // An operand must have a lower number than the function using it. Function 9 naming itself gets
  // the error text in place of its left operand, while the right operand is still expanded.
  Add(Function(30, 9, 2));                         // 9: its own number
  AnalysisFunctionRecord equation = Function(27);
  Assign_Strings(equation.Equation, "x*2");
  Add(equation);                                   // 10
  Add(Function(31, 10, 1));                        // 11
  Add(Function(100, 12));                          // 12

  const std::vector<std::string> lines = Listed();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "  1: Max_1");
  EXPECT_EQ(lines[2], "  3: a1+b2 = Max_1 + Min_1");
  // An operand that is itself a calculation is expanded in square brackets, whereas a plain one
  // such as Max_1 appears by name alone.
  EXPECT_EQ(lines[3], "  4: abs(a3) = abs(  [ a1+b2 = Max_1 + Min_1 ] )");
  EXPECT_EQ(lines[4], "  5: Mean_B2");
  EXPECT_EQ(lines[5], "  6: Constant =  500.00m");
  EXPECT_EQ(lines[6], "  7: Constant = Vm");
  EXPECT_EQ(lines[7], "  8: rise_time :  20.0 % ->  80.0 %");
  EXPECT_EQ(lines[8], "  9: a9-b2 =  ERROR: left argument > function index!  - Min_1");
  EXPECT_EQ(lines[9], " 10: \"x*2\" \"x*2\"");
  EXPECT_EQ(lines[10], " 11: a10*b1 =  [ \"x*2\" ] \"x*2\" * Max_1");
  EXPECT_EQ(lines[11], " 12: 3D_X(  ERROR: left argument > function index!  )");
}

TEST_F(OnlineListingTest, AFunctionOfKind8OnTrace2ListsAsMax2) {
  // Four functions of kind 0 take the first places, so the maximum is number 5 and its line has
  // index 4.
  for (int i = 0; i < 4; ++i) Add(Function(0));
  AnalysisFunctionRecord max = Function(8);
  max.TraceCount = 2;
  Add(max);
  EXPECT_EQ(Listed()[4], "  5: Max_2");
  // Without an active method nothing is listed.
  OnlineMethod_OnlineBase = nullptr;
  EXPECT_TRUE(Listed().empty());
}

// Limits the address space of this process to what it uses now and 256 MiB more, so that a
// listing that grows without end fails on its own memory instead of the machine's. Not under the
// sanitizers, which reserve far more address space than they use.
void LimitAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // When the size could not be read, no limit is set and the test runs unrestricted.
  if (pages <= 0) return;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 28);
  // The hard limit is lowered along with the soft one, which an ordinary process cannot undo. Call
  // this only in a child process that is about to end.
  const rlimit r{limit, limit};
  setrlimit(RLIMIT_AS, &r);
#endif
}

// Forty functions, each adding the one before to itself: the text doubles at every level, so
// a full expansion would never end. The lines are what a full expansion would give, cut at 256
// characters; worked out here from each function's first 300 characters.
TEST_F(OnlineListingTest, AChainOfDoublingOperandsIsListedCutAtTheLineLength) {
  constexpr int16_t kCount = 40;
  Add(Function(8));
  // Function n holds Max_1 2^(n-1) times: 2 for function 2, 4 for function 3 and 2^39 for function
  // 40.
  for (int16_t n = 2; n <= kCount; ++n) Add(Function(29, int16_t(n - 1), int16_t(n - 1)));
  auto cut = [](std::string s, std::size_t length) {
    if (s.size() > length) s.resize(length);
    return s;
  };
  std::vector<std::string> text(kCount + 1);
  text[1] = "Max_1";
  std::vector<std::string> expected;
  for (int n = 1; n <= kCount; ++n) {
    if (n > 1) {
      const std::string p = std::to_string(n - 1);
      const std::string operand = n - 1 == 1 ? text[1] : " [ " + text[n - 1] + " ]";
      // Cutting at 300 loses nothing that is compared: the start of a text depends only on the
      // start of its operand, and a line needs at most 251 characters after its five-character
      // number prefix. Function 2 gives "a1+b1 = Max_1 + Max_1".
      text[n] = cut("a" + p + "+b" + p + " = " + operand + " + " + operand, 300);
    }
    std::string number = std::to_string(n);
    // Pads the number to three places, "1" to "  1" and "40" to " 40". The subtraction is
    // unsigned, so the count must stay below 1000.
    number.insert(0, 3 - number.size(), ' ');
    expected.push_back(cut(number + ": " + text[n], 256));
  }
  // Makes sure the chain really reaches the line limit; a shorter one would not test the cut.
  ASSERT_EQ(expected.back().size(), 256u);

  // The listing runs in a child process, so the memory limit and a possible crash stay out of the
  // other tests. The child exits with 0 only if the line count and each line match, and prints the
  // first line that differs.
  EXPECT_EXIT(
      {
        LimitAddressSpace();
        const std::vector<std::string> lines = Listed();
        bool same = lines.size() == expected.size();
        for (std::size_t i = 0; same && i < lines.size(); ++i) {
          // A console line holds 255 characters.
          if (lines[i] != cut(expected[i], 255)) {
            std::fprintf(stderr, "line %zu: %s\n", i + 1, lines[i].c_str());
            same = false;
          }
        }
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OnlineListingTest, TheClipboardGetsTheLinesAndOneEmptyLine) {
  Open();
  // Strips trailing zero bytes only, so the carriage return after the last line still counts in
  // the comparison.
  auto clipboard = [] {
    std::vector<uint8_t> data;
    qm::platform::GetClipboardFlavor(qm::platform::kFlavorText, data);
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  };
  EXPECT_FALSE(ToClipboard_OnlineFill());
  EXPECT_EQ(clipboard(), "");
  Add(Function(8));
  Add(Function(9));
  // The result is false with an empty list and with two functions alike, so it does not tell
  // whether text was copied.
  EXPECT_FALSE(ToClipboard_OnlineFill());
  EXPECT_EQ(clipboard(), "  1: Max_1\r  2: Min_1\r");
}

}  // namespace

namespace {

// The window drawn with an active function; QM_ANALYSIS_PNG names a file to look at it.
TEST_F(OnlineFillTest, TheWindowDrawsItsItems) {
  Open();
  OnlineFunction_OnlineBase = Add(Function(10));
  qm::online::BindItems();
  ActivateFunctionKind_OnlineFill(true);
  Update_ModDialog(&Dialog_OnlineDialog);
  // Without the variable the test only requires that drawing runs through; with it, saving the
  // picture must succeed too.
  if (const char* out = std::getenv("QM_ANALYSIS_PNG")) {
    EXPECT_TRUE(Dialog_OnlineDialog.GraphWin->window->savePng(out));
  }
}

}  // namespace
