// Piecewise equations and the list of stored equation names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Buffer.h"
#include "BufferText.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "Parser.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "TermIO.h"

namespace {

// Feeds piecewise equations such as "x {0} -x" through splitting and evaluation, then checks the
// pieces, the chosen result, the error and the rejoined text left in eq. Formulas have even piece
// numbers and bounds odd ones. Run evaluates only what was split successfully, so false can come
// from either step and ErrorText gives the reason. eq and args are shared by the calls within a
// test, while ParseString works on state of its own.
class PiecewiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Parser();
    qm::console_record::Clear();
    eq = std::make_unique<PiecewiseEquation>();
    InitExtensionArgs_ParserProcs(args);
    args.RangeMode = true;
  }
  void TearDown() override { Shutdown_Parser(); }

  bool Run(const char* text, double x, bool all = false, int32_t max = 1023) {
    args.RangeX = x;
    return Split_ParserDialog(*eq, text, int(std::strlen(text))) &&
           Evaluate_ParserDialog(*eq, ParserExtension_ParserProcs, args, max, all);
  }
  std::unique_ptr<PiecewiseEquation> eq;
  ParserExtensionArgs args{};
};

TEST_F(PiecewiseTest, ChoosesThePieceByTheFirstBoundAtLeastX) {
  ASSERT_TRUE(Run("2*x", 4));
  EXPECT_EQ(eq->TotalResult, 8);
  ASSERT_TRUE(Run("x {0} -x", -3));
  EXPECT_EQ(eq->TotalResult, -3);
  ASSERT_TRUE(Run("x {0} -x", 5));
  EXPECT_EQ(eq->TotalResult, -5);
  // The bound 0 still selects the first piece for x = -3, but with all set the other formula is
  // evaluated too: -(-3) gives 3 in Results[2].
  ASSERT_TRUE(Run("x {0} -x", -3, true));
  EXPECT_EQ(eq->Results[0], -3);
  EXPECT_EQ(eq->Results[2], 3);
  EXPECT_EQ(eq->TotalResult, -3);
  ASSERT_TRUE(Run("1 {0} 2", 7));  // no bound after the last formula: "otherwise"
  EXPECT_EQ(eq->TotalResult, 2);
  EXPECT_FALSE(Run("1 {x} 2", 0));
  EXPECT_STREQ(eq->ErrorText, "X not allowed in range expression");
  EXPECT_EQ(eq->ErrorPiece, 1);
}

TEST_F(PiecewiseTest, RefusedForms) {
  struct Case {
    const char* text;
    const char* error;
    int32_t piece;
  };
  // The piece is the index at fault: in "1 {} 2 {3} 4" the empty bound is piece 1, and the error
  // is put on the formula after it, piece 2. Too many ranges belongs to no single piece and gives
  // -1.
  for (const Case& c : std::vector<Case>{
           {"1 {} 2 {3} 4", "An empty range string precedes equation string", 2},
           {"{3} 4", "A range string must have a valid equation string", 1},
           {"1 {1} 2 {2} 3 {3} 4 {4} 5 {5}", "## Error in Parser: too many ranges! ## ", -1},
           {"1 {1} 2 {2} 3 {} 4", "An empty range string precedes equation string", 6}}) {
    EXPECT_FALSE(Run(c.text, 0)) << c.text;
    EXPECT_STREQ(eq->ErrorText, c.error) << c.text;
    EXPECT_EQ(eq->ErrorPiece, c.piece) << c.text;
  }
  // Four pairs and an unclosed fifth bound: accepted, the bound kept as piece 9.
  ASSERT_TRUE(Run("1 {1} 2 {2} 3 {3} 4 {4} 5 {9", 9));
  EXPECT_STREQ(eq->Pieces[9], "9");
  EXPECT_EQ(eq->TotalResult, 5);
}

TEST_F(PiecewiseTest, CombinesWithTheCommentAndItsName) {
  ASSERT_TRUE(Run("x {1} y ;@myeq", 0));
  // The blank before the semicolon is dropped, and the comment follows unchanged.
  EXPECT_STREQ(eq->Combined, "x {1} y;@myeq");
  char name[81] = {};
  ASSERT_TRUE(CommentName_ParserDialog(*eq, name, 80));
  EXPECT_STREQ(name, "myeq");
  ASSERT_TRUE(Run("1;no name", 0));
  EXPECT_FALSE(CommentName_ParserDialog(*eq, name, 80));
  // The pieces count against the maximum, the comment does not.
  const std::string fits(63, '1');
  ASSERT_TRUE(Run((fits + ";a long comment").c_str(), 0, false, 63));
  EXPECT_FALSE(Run((fits + "1").c_str(), 0, false, 63));
  EXPECT_STREQ(eq->ErrorText, "Input string too long");
  EXPECT_EQ(eq->ErrorPosition, 63);
}

TEST_F(PiecewiseTest, ParseStringKeepsItsOwnState) {
  char text[64] = "x {0}   -x ";
  char error[128] = {};
  double result = 0;
  ASSERT_TRUE(Run("7", 0));
  // Run has just set RangeX to 0. With 2, x lies above the bound 0, so -x gives -2.
  args.RangeX = 2;
  ASSERT_TRUE(ParseString_ParserDialog(text, 63, error, 127, result,
                                       ParserExtension_ParserProcs, args));
  EXPECT_EQ(result, -2);
  EXPECT_STREQ(text, "x {0} -x");
  EXPECT_STREQ(eq->Pieces[0], "7");
  // Emptied first, so that the count of 1 below covers just the alert for too many ranges.
  qm::ConsoleAlertLines().clear();
  char many[64] = "1{1}2{2}3{3}4{4}5{5}";
  EXPECT_FALSE(ParseString_ParserDialog(many, 63, error, 127, result,
                                        ParserExtension_ParserProcs, args));
  EXPECT_STREQ(error, "## Error in Parser: too many ranges! ## ");
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
  char bad[64] = "1 {} 2 {3} 4";
  EXPECT_FALSE(ParseString_ParserDialog(bad, 63, error, 127, result,
                                        ParserExtension_ParserProcs, args));
  EXPECT_STREQ(error, "An empty range string precedes equation string");
  // A refused text is left as the caller wrote it; an accepted one is rewritten with its spacing
  // tidied.
  EXPECT_STREQ(bad, "1 {} 2 {3} 4");
}

}  // namespace
