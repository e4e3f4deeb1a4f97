/*
 * Checks the formula parser: evaluating text to a number, error messages with their positions,
 * names supplied by the caller, and the list of named equations. Eval carries a formula through
 * StringToReal_Parser and collects value, error and position in one Outcome. Names such as x are
 * resolved by a hook, for which TestHook is the sample. Named equations live in a text buffer
 * behind the shared EquationsHandle_Parser; an @ record holds the formula and a # record its
 * parameters. Shutdown_Parser clears that handle after each test, so the next one starts without a
 * list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Buffer.h"
#include "BufferText.h"
#include "EncodeUt.h"
#include "LongMath.h"
#include "Parser.h"

namespace {

// x is a variable of 3, F(a) = 2a; TR[i] reads its bracketed index text; anything else fails.
bool TestHook(bool mode, const char* name, const char* text, int textHigh, int32_t& position,
              double argument, bool& isValue, double& value, char* errorText, int errorHigh,
              void*) {
  // The hook works in two modes. With mode true it resolves a name, either to a value or, with
  // isValue false, to a function; with mode false it computes that function for argument. Names
  // arrive in upper case, so x in a formula matches X here.
  if (mode) {
    if (std::strcmp(name, "X") == 0) {
      isValue = true;
      value = 3;
      return true;
    }
    if (std::strcmp(name, "F") == 0) {
      isValue = false;
      return true;
    }
    if (std::strcmp(name, "TR") == 0) {
      char arg[16];
      // Moves position from the name to the closing bracket, so the parser can go on after it. The
      // limit of 15 leaves room for the terminating NUL in arg.
      if (!ExtractArgumentsString_Parser(text, textHigh, position, arg, 15, errorText, errorHigh))
        return false;
      isValue = true;
      value = 100 + std::atof(arg);
      return true;
    }
    return EmptyExtensionProc_Parser(mode, name, text, textHigh, position, argument, isValue,
                                     value, errorText, errorHigh, nullptr);
  }
  value = 2 * argument;
  return true;
}

struct Outcome {
  bool ok;
  double value;
  std::string error;
  int32_t position;
};

Outcome Eval(const std::string& formula, ParserExtensionProc hook = EmptyExtensionProc_Parser) {
  // The zero fill and a copy limit of one less than the array keep the text NUL-terminated; a
  // longer formula is cut.
  char text[2048] = {};
  std::strncpy(text, formula.c_str(), sizeof text - 1);
  Outcome o{};
  char error[80];
  o.ok = StringToReal_Parser(text, o.value, error, o.position, hook, nullptr);
  o.error = error;
  return o;
}

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_LongMath();
    InitModule_EncodeUt();
    InitModule_Buffer();
    InitModule_Parser();
  }
  void TearDown() override {
    Shutdown_Parser();
    InitModule_Buffer();
  }
  void MakeList(std::initializer_list<const char*> lines) {
    // The list is built directly in the parser's own handle, one record per string, so record
    // numbers count from 1 in the order given.
    EquationsHandle_Parser = Create_Buffer("ParserEquations", 3);
    ASSERT_NE(EquationsHandle_Parser, nullptr);
    for (const char* l : lines) Append_BufferText(EquationsHandle_Parser, l, int(std::strlen(l)));
  }
  std::string Line(int n) {
    char buf[1024];
    Get_BufferText(EquationsHandle_Parser, n, buf);
    return buf;
  }
};

const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST_F(ParserTest, ValuesOfTheTable) {
  struct Case {
    const char* formula;
    double value;
  };
  // Signs bind tighter than powers: -2^2 is (-2)^2 = 4 and 3-2^2 is 3 + 4 = 7. Powers run left to
  // right, 2^3^2 = 8^2 = 64. % takes the remainder to the nearest multiple, 7 - 2*4 = -1. Bit
  // operators work on 32-bit unsigned integers, 2.5 rounding to 3, and 5 NOR 3 clears the bits of
  // 3 from 5, leaving 4. A function name without brackets takes the whole sum after it, and text
  // after a semicolon is ignored.
  const Case cases[] = {
      {"1+2*3", 7},        {"(1+2)*3", 9},        {"2^3^2", 64},       {"-2^2", 4},
      {"3-2^2", 7},        {"-(2+3)", -5},        {"2-(3)", -1},       {"7 % 4", -1},
      {"5 % 2", 1},        {"1/0", kInf},         {"5 & 3", 1},        {"5 OR 3", 7},
      {"5 XOR 3", 6},      {"5 NOR 3", 4},        {"-1 OR 0", 4294967295.0},
      {"2.5 & 3", 3},      {"2 < 3", 1},          {"3 = 3", 1},        {"NAN = NAN", 0},
      {"sin(0)", 0},       {"Sin(0)", 0},         {"SIN(0)", 0},       {"abs(-2)", 2},
      {"-sqrt(4)", -2},    {"2*(3+4)", 14},       {"sin(cos(0))", 0.8414709848078965},
      {"round(2.5)", 3},   {"round(-2.5)", -3},   {"deg(pi)", 180.00000000000006},
      {"1.5e3", 1500},     {"2k", 2000},          {"2 m", 0.002},      {"1;2", 1},
      {"", 0},             {"   ", 0},            {"[2+{1}]*2", 6},    {"4294967295 OR 0", 4294967295.0},
      {"2(3)", 5},         {"SIN 2 + 1", std::sin(3.0)},
      {"e", 2.718281828459045},                  {"3 > INF", 0},
  };
  for (const Case& c : cases) {
    Outcome o = Eval(c.formula);
    EXPECT_TRUE(o.ok) << c.formula << ": " << o.error;
    EXPECT_EQ(o.value, c.value) << c.formula;
    EXPECT_EQ(o.error, "") << c.formula;
  }
  for (const char* f : {"0/0", "5 % 0", "sqrt(-1)"}) {
    Outcome o = Eval(f);
    // An undefined result is not a parse failure: ok stays true and the value is NaN, which needs
    // isnan because NaN equals nothing.
    EXPECT_TRUE(o.ok) << f;
    EXPECT_TRUE(std::isnan(o.value)) << f;
  }
  EXPECT_EQ(Eval("ln(0)").value, -kInf);
}

TEST_F(ParserTest, FailuresOfTheTable) {
  struct Case {
    std::string formula;
    const char* error;
    int32_t position;  // -1: not checked
  };
  // Positions are zero-based character indices. 2*-3 fails at 2 because a sign may not follow an
  // operator, and 2+ fails at 2, just past its end.
  const Case cases[] = {
      {".5", "Illegal character", 0},
      {"2*-3", "Error parsing", 2},
      {"1 2", "Error parsing", 2},
      {"(1", "Error brackets", -1},
      {"1)", "Error brackets", 1},
      {"(1]", "Error bracket mismatch", 2},
      {"()", "Error empty bracket", 1},
      {"(1+)", "Error parsing", 3},
      // A formula cut short after an operator or a function name has no value.
      {"2+", "Error parsing", 2},
      {"(2+3)^", "Error parsing", 6},
      {"3*sqrt ", "Error parsing", 7},
      {"abc", "Unknown token", -1},
      {"5 AND 3", "Unknown token", -1},
      {std::string(25, 'a'), "String overflow", -1},
      {"1 # 2", "Illegal character", 2},
      {"2 ~ 1", "Illegal character", 2},
      {"a_b", "Unknown token", -1},  // "_" belongs to the name
  };
  for (const Case& c : cases) {
    Outcome o = Eval(c.formula);
    EXPECT_FALSE(o.ok) << c.formula;
    // Eval starts value at 0, so a NaN shows that the parser wrote it on failure.
    EXPECT_TRUE(std::isnan(o.value)) << c.formula;
    EXPECT_EQ(o.error, c.error) << c.formula;
    if (c.position >= 0) {
      EXPECT_EQ(o.position, c.position) << c.formula;
    }
  }
  Outcome ok24 = Eval(std::string(24, 'a'));  // 24 letters is a name; unknown, not overflow
  EXPECT_EQ(ok24.error, "Unknown token");
}

TEST_F(ParserTest, TokenLimit) {
  std::string sum99, sum100;
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) sum100 += "+";
    sum100 += std::to_string(i);
    if (i == 99) sum99 = sum100;
  }
  // 99 numbers with 98 plus signs, 197 tokens, still fit; the hundredth number is refused, with
  // position on its last digit.
  Outcome o = Eval(sum99);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.value, 99 * 100 / 2);
  o = Eval(sum100);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "Too many tokens");
  EXPECT_EQ(sum100.substr(o.position - 2, 3), "100");  // at the hundredth number
}

TEST_F(ParserTest, HookVariablesAndFunctions) {
  struct Case {
    const char* formula;
    double value;
  };
  // TR gives 100 plus its index, so tr[4]*2 is 104 * 2 = 208. As with plain numbers, -x^2 is
  // (-3)^2 = 9.
  for (Case c : {Case{"-x^2", 9}, Case{"f(3)+1", 7}, Case{"-f(3)", -6}, Case{"tr[4]*2", 208},
                 Case{"tr [ 3 ]", 103}}) {
    Outcome o = Eval(c.formula, TestHook);
    EXPECT_TRUE(o.ok) << c.formula << ": " << o.error;
    EXPECT_EQ(o.value, c.value) << c.formula;
  }
  Outcome o = Eval("2x", TestHook);
  EXPECT_EQ(o.error, "Error parsing");
  o = Eval("tr3", TestHook);
  EXPECT_EQ(o.error, "Unknown token");
  // This message comes from the hook's failed bracket extraction and is passed on to the caller.
  o = Eval("tr+3", TestHook);
  EXPECT_EQ(o.error, "Error brackets");
}

TEST_F(ParserTest, StoredEquations) {
  Outcome none = Eval("@name");
  EXPECT_EQ(none.error, "Equation not found");  // no list at all
  MakeList({"@name 2*3", "#name p=1"});
  EXPECT_EQ(Eval("@name").value, 6);
  EXPECT_EQ(Eval("@NAME").value, 6);
  // A stored equation must be the whole formula: it cannot be combined with +1.
  Outcome o = Eval("@name+1");
  EXPECT_EQ(o.error, "Equation not found");
  EXPECT_EQ(o.position, 0);
  EXPECT_EQ(Eval("@other").error, "Equation not found");
}

TEST_F(ParserTest, StoredNamesMatchWhole) {
  // @abc stands before @ab so that a prefix match would pick the wrong record.
  MakeList({"@abc 2*x", "@ab 3", "@ab;c 4"});
  EXPECT_EQ(Eval("@ab").value, 3);
  EXPECT_EQ(Eval("  @AB").value, 3);
  char text[1024];
  EXPECT_EQ(FindEquation_Parser("@abc", 4, text, 1023), 1);
  EXPECT_STREQ(text, "2*x");
  EXPECT_EQ(FindEquation_Parser("@a", 2, text, 1023), 0);
  EXPECT_EQ(ReplaceEquation_Parser("@ab", 3, "5", 1), 2);
  EXPECT_EQ(Line(1), "@abc 2*x");
  EXPECT_EQ(Line(2), "@ab 5");
}

TEST_F(ParserTest, RandomIsFreshAndInRange) {
  Outcome a = Eval("RANDOM"), b = Eval("random");
  EXPECT_TRUE(a.ok);
  EXPECT_GE(a.value, 0);
  EXPECT_LT(a.value, 1);
  EXPECT_NE(a.value, b.value);
  InitModule_Parser();  // reseeds: the same first number again
  EXPECT_EQ(Eval("RANDOM").value, a.value);
}

TEST_F(ParserTest, FullFixedStringIsReadOnlyWithinItsCapacity) {
  // No NUL inside the array: the number reader must stop at its end, and the scan reports that
  // the text ran out instead of reading the bytes that follow.
  struct {
    char text[3];
    char after[8];
  } mem = {{'1', '+', '2'}, {'3', '4', '5', '6', '7', 0, 0, 0}};
  double result = 0;
  char error[40];
  int32_t position = -1;
  // A reader running past the array would see 1+234567. Position 3 is the size of the array.
  EXPECT_FALSE(StringToReal_Parser(mem.text, result, error, position, EmptyExtensionProc_Parser,
                                   nullptr));
  EXPECT_STREQ(error, "String overflow");
  EXPECT_EQ(position, 3);
  char fits[4] = "1+2";
  EXPECT_TRUE(StringToReal_Parser(fits, result, error, position, EmptyExtensionProc_Parser,
                                  nullptr));
  EXPECT_EQ(result, 3);
  // The error text is cut to its capacity.
  char small[6];
  char bad[4] = "(1]";
  EXPECT_FALSE(StringToReal_Parser(bad, result, small, position, nullptr, nullptr));
  // Five characters and the NUL fill the six bytes.
  EXPECT_STREQ(small, "Error");
}

TEST_F(ParserTest, EquationListOperations) {
  MakeList({"@a 1+2", "#a x=1", "@t \t2"});
  char text[1024], params[256] = "untouched";
  EXPECT_EQ(FindEquation_Parser("@a", 2, text, 1023), 1);
  EXPECT_STREQ(text, "1+2");
  EXPECT_EQ(FindEquationAndParams_Parser("@A", 2, text, 1023, params, 255), 1);
  EXPECT_STREQ(params, "x=1");
  EXPECT_EQ(FindEquation_Parser("@t", 2, text, 1023), 3);
  EXPECT_STREQ(text, "2");
  EXPECT_EQ(FindEquationAndParams_Parser("@t", 2, text, 1023, params, 255), 3);
  // @t has no # record, so the x=1 left by the earlier call must be emptied.
  EXPECT_STREQ(params, "");

  EXPECT_EQ(ReplaceEquation_Parser("@b", 2, "9", 1), 0);
  EXPECT_EQ(RecordCount_BufferText(EquationsHandle_Parser), 3);
  AppendEquation_Parser("@b", 2, "9", 1);
  EXPECT_EQ(Line(4), "@b 9");

  // No #t exists yet, so one is inserted right after @t and @b moves from record 4 to 5. The
  // return value is the number of the parameter record.
  EXPECT_EQ(ReplaceEquationAndParams_Parser("@t", 2, "5", 1, "k=2", 3), 4);
  EXPECT_EQ(Line(3), "@t 5");
  EXPECT_EQ(Line(4), "#t k=2");
  EXPECT_EQ(Line(5), "@b 9");
  // #a exists and is overwritten in place, so no record moves.
  EXPECT_EQ(ReplaceEquationAndParams_Parser("@a", 2, "7", 1, "y=2", 3), 2);
  EXPECT_EQ(Line(2), "#a y=2");

  AppendEquationAndParams_Parser("@c", 2, "1", 1, "z", 1);
  EXPECT_EQ(Line(6), "@c 1");
  EXPECT_EQ(Line(7), "#c z");

  Shutdown_Parser();
  EXPECT_EQ(EquationsHandle_Parser, nullptr);
  EXPECT_EQ(FindEquation_Parser("@a", 2, text, 1023), 0);
  AppendEquation_Parser("@a", 2, "1", 1);  // harmless without a list
  EXPECT_EQ(ReplaceEquation_Parser("@a", 2, "1", 1), 0);
}

TEST_F(ParserTest, ExtractArguments) {
  struct Case {
    const char* text;
    int32_t namePos;
    bool ok;
    const char* result;  // argument, or the error
  };
  // namePos is the last letter of the name. Nested brackets of the opening kind are matched, so
  // f((1)) gives (1), while the [ in f([1) does not keep the argument from ending at the round
  // bracket.
  const Case cases[] = {
      {"tr[3]", 1, true, "3"},          {"tr [ 3 ]", 1, true, " 3 "},
      {"f((1))", 0, true, "(1)"},       {"f([1)", 0, true, "[1"},
      {"f()", 0, false, "Error empty bracket"},
      {"f3", 0, false, "Error brackets"}, {"f(1", 0, false, "Error brackets"},
  };
  for (const Case& c : cases) {
    char arg[32], error[40] = "";
    int32_t pos = c.namePos;
    bool ok = ExtractArgumentsString_Parser(c.text, int(std::strlen(c.text)), pos, arg, 31,
                                            error, 39);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_STREQ(ok ? arg : error, c.result) << c.text;
    if (ok) {
      EXPECT_NE(std::strchr(")]}", c.text[pos]), nullptr) << c.text;  // on the closing bracket
    }
  }
  char arg[4], error[40];
  int32_t pos = 0;
  // Five characters exceed the limit of 3, which leaves the fourth byte of arg for the NUL.
  EXPECT_FALSE(ExtractArgumentsString_Parser("f(12345)", 8, pos, arg, 3, error, 39));
  EXPECT_STREQ(error, "String overflow");
  pos = 1;
  EXPECT_TRUE(ExtractArgumentsString_Parser("tr[3]", 5, pos, arg, 3, error, 39));
  EXPECT_EQ(pos, 4);
}
