/*
 * Evaluates a formula text to a number and keeps named equations in a text buffer.
 * StringToReal_Parser replaces a formula that begins with "@" by its stored equation, then
 * Evaluate scans the text from left to right into a list of tokens, each an operand with the
 * operator in front of it and a function waiting for it. A closing bracket or the end of the text
 * makes Collapse reduce one level of that list to a single value. Names that are not built in go
 * to the caller's hook. The lookup and edit functions share the buffer in EquationsHandle_Parser,
 * where a line holds a name, a blank and the text.
 */
#include "Parser.h"

#include <cmath>
#include <cstring>

#include "BufferText.h"
#include "EncodeNext.h"
#include "LongMath.h"
#include "Random.h"
#include "Strings.h"

// While this is null, lookups and replacements return 0 and the append functions do nothing.
BufferHandle EquationsHandle_Parser = nullptr;

namespace {

constexpr int kMaxTokens = 100;
constexpr int kNameHigh = 25;
constexpr int kEquationHigh = 1023;

// Codes 1 to 13 are operators and those from 14 on functions, so Evaluate tells them apart by code
// >= kExp. kNone can share 1 with kAdd because a token keeps operator and function in separate
// fields. Collapse treats the codes from kExp up to just before kHookFunction as built in, so a
// new function belongs between them.
enum : uint8_t {
  kAdd = 1, kSub, kMul, kDiv, kRem, kAnd, kNor, kOr, kXor, kPow, kGreater, kLess, kEqual,
  kNone = 1,
  kExp = 14, kLn, kLog, kSqrt, kFloor, kCeil, kRound, kTrunc, kSin, kCos, kTan, kAsin, kAcos,
  kAtan, kDeg, kRad, kAbs, kHookFunction
};

// One evaluation's whole working state, on the caller's stack.
// The token list is not cleared: every token is initialised when it is taken into use.
struct Scan {
  Scan(const char* t, int h, int32_t& pos, char* e, int eh, ParserExtensionProc hk, void* ctx)
      : text(t), high(h), position(pos), errorText(e), errorHigh(eh), hook(hk), context(ctx) {}
  const char* text;
  int high;
  // A reference to the caller's variable, so after a failure the caller sees where the scan
  // stopped.
  int32_t& position;
  char* errorText;
  int errorHigh;
  ParserExtensionProc hook;
  void* context;
  FormulaToken tokens[kMaxTokens];
  char brackets[kMaxTokens];
};

// The constant false lets a caller set the message and leave in one statement.
bool Fail(Scan& s, const char* message) {
  Assign_Strings(s.errorText, s.errorHigh, message, int(std::strlen(message)));
  return false;
}

// By default a token is a plain addition without a function, which suits an operand with no
// operator written before it.
void InitToken(Scan& s, FormulaToken& t, int32_t depth) {
  t.Value = 0.0;
  t.Hook = s.hook;
  t.Context = s.context;
  t.Depth = depth;
  t.Priority = 2;
  t.Name[0] = '\0';
  t.Operator = kAdd;
  t.Function = kNone;
  t.HasValue = false;
}

// Subtraction is the addition of a negated operand: the minus binds to the operand.
void SignRule(FormulaToken& t) {
  // 7-2*3 is held as 7, -2 and *3, giving 7 + (-6) = 1. Setting the operator to kAdd keeps a
  // second call, such as the one in the last Collapse, from negating the value again.
  if (t.Operator == kSub) {
    t.Value = -t.Value;
    t.Operator = kAdd;
  }
}

// The 32 bits of an operand taken to the nearest integer (halves away from zero), read as an
// unsigned word. Values outside the 32-bit range keep their low 32 bits; non-numbers give 0.
uint32_t Word(double x) {
  const double r = std::round(x);
  // The bound lies below 2^63, so the cast that follows is defined, and the negated comparison
  // catches NaN as well. -1 becomes 4294967295, so -1 & 255 gives 255.
  if (!(std::fabs(r) < 9.2e18)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}

bool Operate(uint8_t op, double a, double b, double& out) {
  switch (op) {
    case kAdd: out = a + b; break;
    case kSub: out = a - b; break;
    case kMul: out = a * b; break;
    case kDiv: out = a / b; break;  // infinities and NaN, never a trap
    // The quotient is rounded to the nearest integer, not cut off: 7 % 4 gives -1 and not 3,
    // because 1.75 rounds to 2.
    case kRem: out = std::remainder(a, b); break;
    case kAnd: out = double(Word(a) & Word(b)); break;
    // Whatever the name suggests, this clears in a the bits that are set in b: 7 NOR 2 gives 5.
    case kNor: out = double(Word(a) & ~Word(b)); break;
    case kOr: out = double(Word(a) | Word(b)); break;
    case kXor: out = double(Word(a) ^ Word(b)); break;
    case kPow: out = power_LongMath(a, b); break;
    case kGreater: out = a > b ? 1.0 : 0.0; break;
    case kLess: out = a < b ? 1.0 : 0.0; break;
    case kEqual: out = a == b ? 1.0 : 0.0; break;
    default: return false;
  }
  return true;
}

// An argument outside a function's domain gives NaN or an infinity and no error, as SQRT(-1) or
// LN(0) do. Angles are in radians.
double ApplyFunction(uint8_t f, double x) {
  switch (f) {
    case kExp: return std::exp(x);
    case kLn: return std::log(x);
    case kLog: return std::log10(x);
    case kSqrt: return std::sqrt(x);
    case kFloor: return std::floor(x);
    case kCeil: return std::ceil(x);
    case kRound: return std::round(x);
    case kTrunc: return std::trunc(x);
    case kSin: return std::sin(x);
    case kCos: return std::cos(x);
    case kTan: return std::tan(x);
    case kAsin: return std::asin(x);
    case kAcos: return std::acos(x);
    case kAtan: return std::atan(x);
    case kDeg: return RadToDeg_LongMath(x);
    case kRad: return DegToRad_LongMath(x);
    case kAbs: return std::fabs(x);
    default: return x;
  }
}

// Collapses the bracket level that ends with token g; g becomes the finished token's index.
bool Collapse(Scan& s, int32_t& g) {
  // In 2*(3+4) the list is 2, an empty token with the *, then 3 and +4. The closing bracket
  // reduces the last two to 7 and puts it into the empty token; the call at the end of the text
  // then computes 2*7 = 14.
  FormulaToken* t = s.tokens;
  int32_t start = g;
  while (start > 0 && t[start - 1].Depth >= t[g].Depth) --start;
  // Pass p carries out the operators of priority p and above from left to right, so 2^3^2 is taken
  // as (2^3)^2. The first token of the level is only a left operand, its minus being already in
  // its value. After a merge c stays where it is, since the next token has moved into that place.
  for (int32_t p = 4; p >= 0; --p) {
    int32_t c = start + 1;
    while (c <= g) {
      if (t[c].Priority < p) {
        ++c;
        continue;
      }
      double v;
      if (!Operate(t[c].Operator, t[c - 1].Value, t[c].Value, v))
        return Fail(s, "Illegal operation");
      t[c - 1].Value = v;
      t[c - 1].HasValue = true;
      for (int32_t k = c; k < g; ++k) t[k] = t[k + 1];
      --g;
    }
  }
  // The token before the level is the one that was waiting at the opening bracket; it carries the
  // operator and the function written in front of it.
  if (start > 0) {
    g = start - 1;
    t[g].Value = t[start].Value;
  } else {
    g = 0;
  }
  FormulaToken& f = t[g];
  if (f.Function >= kExp && f.Function < kHookFunction) {
    f.Value = ApplyFunction(f.Function, f.Value);
  } else if (f.Function == kHookFunction) {
    static const char kEmpty[1] = {'\0'};
    // This is the hook's second call for a name it accepted during the scan, marked by false as
    // first argument: it now applies its function to the finished operand. The value goes in as
    // the argument and also receives the result.
    int32_t pos = 0;
    bool isValue = false;
    if (f.Hook == nullptr ||
        !f.Hook(false, f.Name, kEmpty, 0, pos, f.Value, isValue, f.Value, s.errorText,
                s.errorHigh, f.Context)) {
      if (f.Hook == nullptr) Fail(s, "Unknown token");
      return false;
    }
  }
  f.HasValue = true;
  // Cleared so that the function is not applied twice: in SIN(3)+2 the last Collapse ends on this
  // same token again.
  f.Function = kNone;
  // The sign comes after the function, so -SQRT(9) gives -3 and not the root of -9.
  SignRule(f);
  return true;
}

// Digits are not in the list, so X2 is read as one name.
bool IsNameEnd(unsigned char c) {
  switch (c) {
    case 0: case '\t': case ' ': case '%': case '&': case '(': case ')': case '*': case '+':
    case '-': case '/': case '<': case '=': case '>': case '[': case ']': case '^': case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Reads a name into `name`, upper case; position is left on its last character.
bool ReadName(Scan& s, char* name) {
  int len = 0;
  for (;;) {
    // Stops at 24 characters, which keeps a place for the NUL.
    if (len >= kNameHigh - 1) return Fail(s, "String overflow");
    char c = s.text[s.position];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    name[len++] = c;
    name[len] = '\0';
    // Only the next character shows that a name has ended, so a name that reaches the last index
    // fails.
    if (s.position + 1 > s.high) return Fail(s, "String overflow");
    if (IsNameEnd(static_cast<unsigned char>(s.text[s.position + 1]))) return true;
    ++s.position;
  }
}

struct Builtin {
  const char* name;
  uint8_t code;
};
constexpr Builtin kFunctions[] = {
    {"EXP", kExp},     {"LN", kLn},        {"LOG", kLog},       {"SQRT", kSqrt},
    {"FLOOR", kFloor}, {"CEIL", kCeil},    {"ROUND", kRound},   {"TRUNC", kTrunc},
    {"SIN", kSin},     {"COS", kCos},      {"TAN", kTan},       {"ASIN", kAsin},
    {"ARCSIN", kAsin}, {"ACOS", kAcos},    {"ARCCOS", kAcos},   {"ATAN", kAtan},
    {"ARCTAN", kAtan}, {"DEG", kDeg},      {"RAD", kRad},       {"ABS", kAbs}};

// tok[cur] is the token under construction. After a finished operand operandAllowed is off, and
// after an operator or a function name operatorAllowed is off. At the start and after an opening
// bracket both are on, which admits a leading sign: 3*(-2) is accepted where 3*-2 is not.
bool Evaluate(Scan& s, double& result) {
  FormulaToken* tok = s.tokens;
  int32_t cur = 0;
  int32_t depth = 0;
  bool operandAllowed = true;
  bool operatorAllowed = true;
  InitToken(s, tok[0], 0);

  for (;;) {
    // The formula has to end with a NUL or a semicolon at or before index high; running past that
    // is an error, not an end.
    if (s.position > s.high) return Fail(s, "String overflow");
    uint8_t code = 1;
    int32_t priority = 2;
    bool operatorSeen = false, numberSeen = false, newToken = false;
    // Read as unsigned, so that bytes from 128 on fail the range test below instead of turning
    // negative.
    const unsigned char ch = static_cast<unsigned char>(s.text[s.position]);
    if (ch > 125) return Fail(s, "Illegal character");
    if (ch == 0 || ch == ';') break;
    // Powers bind at priority 4, * / % at 3, + and - at 2, comparisons at 1 and the bit operators
    // at 0. So 5>3&2>1 is (5>3)&(2>1) = 1.
    switch (ch) {
      case ' ': case '\t':
        break;
      case '(': case '[': case '{':
        s.brackets[depth] = char(ch);  // the token limit stops deeper nesting first
        ++depth;
        newToken = true;
        operatorAllowed = operandAllowed = true;
        break;
      case ')': case ']': case '}': {
        if (depth < 1) return Fail(s, "Error brackets");
        if (!operatorAllowed) return Fail(s, "Error parsing");
        const char open = s.brackets[depth - 1];
        if ((ch == ')' && open != '(') || (ch == ']' && open != '[') ||
            (ch == '}' && open != '{'))
          return Fail(s, "Error bracket mismatch");
        // The token at cur is the blank one set up after the last operand, so the bracket's
        // content ends at cur - 1. If that one has no value, it is the token that waited at the
        // opening bracket and nothing was inside.
        if (cur < 1 || !tok[cur - 1].HasValue) return Fail(s, "Error empty bracket");
        --cur;
        if (!Collapse(s, cur)) return false;
        --depth;
        newToken = true;
        operatorAllowed = true;
        operandAllowed = false;
        break;
      }
      case '+': operatorSeen = true; code = kAdd; priority = 2; break;
      case '-': operatorSeen = true; code = kSub; priority = 2; break;
      case '*': operatorSeen = true; code = kMul; priority = 3; break;
      case '/': operatorSeen = true; code = kDiv; priority = 3; break;
      case '%': operatorSeen = true; code = kRem; priority = 3; break;
      case '&': operatorSeen = true; code = kAnd; priority = 0; break;
      case '^': operatorSeen = true; code = kPow; priority = 4; break;
      case '>': operatorSeen = true; code = kGreater; priority = 1; break;
      case '<': operatorSeen = true; code = kLess; priority = 1; break;
      case '=': operatorSeen = true; code = kEqual; priority = 1; break;
      default:
        // A number has to begin with a digit: 0.5 is read, while .5 ends as an illegal character.
        if (ch >= '0' && ch <= '9') {
          numberSeen = true;
        } else if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
          FormulaToken& t = tok[cur];
          if (!ReadName(s, t.Name)) return false;
          bool isConstant = false;
          double constant = 0.0;
          // Whole upper-case names are compared, and the built-in ones come before the hook, so a
          // hook cannot redefine them.
          for (const Builtin& b : kFunctions)
            if (std::strcmp(t.Name, b.name) == 0) code = b.code;
          if (code >= kExp) {
            // a built-in function
          } else if (std::strcmp(t.Name, "E") == 0) {
            isConstant = true;
            constant = 2.718281828459045;
          } else if (std::strcmp(t.Name, "PI") == 0) {
            isConstant = true;
            constant = 3.141592653589793;
          } else if (std::strcmp(t.Name, "INF") == 0) {
            isConstant = true;
            constant = Inf_LongMath;
          } else if (std::strcmp(t.Name, "NAN") == 0) {
            isConstant = true;
            constant = NaN_LongMath;
          } else if (std::strcmp(t.Name, "RANDOM") == 0) {
            isConstant = true;  // drawn below, only once the operand is known to be allowed
          } else if (std::strcmp(t.Name, "NOR") == 0) {
            operatorSeen = true; code = kNor; priority = 0;
          } else if (std::strcmp(t.Name, "OR") == 0) {
            operatorSeen = true; code = kOr; priority = 0;
          } else if (std::strcmp(t.Name, "XOR") == 0) {
            operatorSeen = true; code = kXor; priority = 0;
          } else {
            bool isValue = false;
            if (s.hook == nullptr) return Fail(s, "Unknown token");
            // The hook's first call, marked by true, gets the text and the position and may read
            // on past the name, for instance with ExtractArgumentsString_Parser. With isValue set
            // the operand is complete; otherwise the name is a function, and Collapse calls the
            // hook again once the operand is known.
            if (!s.hook(true, t.Name, s.text, s.high, s.position, NaN_LongMath, isValue, t.Value,
                        s.errorText, s.errorHigh, s.context))
              return false;
            if (isValue) {
              if (!operandAllowed) return Fail(s, "Error parsing");
              t.HasValue = true;
              SignRule(t);
              newToken = true;
              operatorAllowed = true;
              operandAllowed = false;
            } else {
              code = kHookFunction;
            }
          }
          if (isConstant) {
            if (!operandAllowed) return Fail(s, "Error parsing");
            if (std::strcmp(t.Name, "RANDOM") == 0) constant = Random_Random();
            t.Value = constant;
            t.HasValue = true;
            SignRule(t);
            newToken = true;
            operatorAllowed = true;
            operandAllowed = false;
          }
          if (code >= kExp) {
            if (!operandAllowed) return Fail(s, "Error parsing");
            // No new token is started here, so the bracket that follows hands its value back to
            // this token, where the function is waiting.
            t.Function = code;
            operatorAllowed = false;
            operandAllowed = true;
          }
        } else {
          return Fail(s, "Illegal character");
        }
        break;
    }
    if (operatorSeen) {
      if (!operatorAllowed) return Fail(s, "Error parsing");
      tok[cur].Operator = code;
      tok[cur].Priority = priority;
      operatorAllowed = false;
      operandAllowed = true;
    }
    if (numberSeen) {
      if (!operandAllowed) return Fail(s, "Error parsing");
      // The reader is bounded by the text's real capacity: a fixed string that fills its
      // capacity has no NUL to stop at.
      int32_t index = s.position;
      if (!Engineering_EncodeNext(s.text, s.high, index, tok[cur].Value))
        return Fail(s, "Error encoding");
      tok[cur].HasValue = true;
      SignRule(tok[cur]);
      newToken = true;
      operatorAllowed = true;
      operandAllowed = false;
      // The end of the loop advances by one, so the position has to rest on the number's last
      // character, as ReadName leaves it for names.
      s.position = index - 1;
    }
    if (newToken) {
      ++cur;
      // A blank token always follows the last operand, so at most 99 can be held at once. Closing
      // a bracket gives the tokens inside it back.
      if (cur > kMaxTokens - 1) return Fail(s, "Too many tokens");
      InitToken(s, tok[cur], depth);
    }
    ++s.position;
  }

  if (depth > 0) return Fail(s, "Error brackets");
  // An operator or a function name at the end waits for an operand that never comes: the
  // formula was cut short ("y*"), and its value would be another formula's.
  if (!operatorAllowed) return Fail(s, "Error parsing");
  --cur;  // the last token holds no operand
  // A blank formula has no operand: cur is -1 here and the result is the 0.0 that InitToken
  // stored.
  if (cur >= 0) {
    if (!Collapse(s, cur)) return false;
  } else {
    tok[0].HasValue = true;
    tok[0].Function = kNone;
    SignRule(tok[0]);
  }
  result = tok[0].Value;
  return true;
}

}  // namespace

// Finds the first letter of the name that holds a failure position. In "2FOO" with position 3 it
// goes back to 0 and then forward over the digit to 1. On a number, an operator or a bracket the
// position comes back unchanged.
int32_t qm::FormulaErrorStart(const char* text, int textHigh, int32_t position) {
  const auto letter = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  if (text == nullptr || position < 0 || position > textHigh ||
      IsNameEnd(static_cast<unsigned char>(text[position])))
    return position;
  int32_t start = position;
  while (start > 0 && !IsNameEnd(static_cast<unsigned char>(text[start - 1]))) --start;
  // A name begins with a letter; digits in front of it are a number's.
  while (start < position && !letter(static_cast<unsigned char>(text[start]))) ++start;
  return letter(static_cast<unsigned char>(text[start])) ? start : position;
}

bool StringToReal_Parser(const char* text, int textHigh, double& result, char* errorText,
                         int errorHigh, int32_t& position, ParserExtensionProc hook,
                         void* context) {
  // The result stays NaN unless the whole evaluation succeeds. A null text is treated as an empty
  // one and so succeeds with 0.
  result = NaN_LongMath;
  if (errorText != nullptr && errorHigh >= 0) errorText[0] = '\0';
  position = 0;
  static const char kEmpty[1] = {'\0'};
  if (text == nullptr || textHigh < 0) {
    text = kEmpty;
    textHigh = 0;
  }
  char scratchError[2];
  // Fail and the hooks write their message regardless, so a caller that wants none still needs a
  // buffer behind the pointer.
  if (errorText == nullptr || errorHigh < 0) {
    errorText = scratchError;
    errorHigh = 1;
  }
  Scan s(text, textHigh, position, errorText, errorHigh, hook, context);
  while (s.position <= s.high && s.text[s.position] == ' ') ++s.position;
  char equation[kEquationHigh + 1];
  // The "@" is part of the name that is compared, so the stored line begins with it too. Only one
  // level is replaced: an "@" inside the stored equation is an illegal character to Evaluate.
  if (s.position <= s.high && s.text[s.position] == '@') {
    // The whole formula names the equation.
    if (FindEquation_Parser(text, textHigh, equation, kEquationHigh) < 1)
      return Fail(s, "Equation not found");
    s.text = equation;
    s.high = kEquationHigh;
    // From here on the position counts within the stored equation and no longer within the
    // caller's text.
    s.position = 0;
  }
  double value = 0.0;
  if (!Evaluate(s, value)) return false;
  result = value;
  return true;
}

// A hook that refuses every name, for formulas limited to the built-in ones.
bool EmptyExtensionProc_Parser(bool, const char*, const char*, int, int32_t&, double,
                               bool& isValue, double&, char* errorText, int errorHigh, void*) {
  isValue = false;
  Assign_Strings(errorText, errorHigh, "Unknown token");
  return false;
}

// The position comes in on the last character of the function's name and on success goes out on
// the closing bracket, so that Evaluate continues behind it. For "F((1+2)*3)" it moves from 0 to 9
// and the argument is "(1+2)*3". Only brackets of the opening kind are counted; the others are
// copied like ordinary characters.
bool ExtractArgumentsString_Parser(const char* text, int textHigh, int32_t& position,
                                   char* argument, int argumentHigh, char* errorText,
                                   int errorHigh) {
  auto fail = [&](const char* message) {
    Assign_Strings(errorText, errorHigh, message, int(std::strlen(message)));
    if (argument != nullptr && argumentHigh >= 0) argument[0] = '\0';
    return false;
  };
  int32_t pos = position + 1;
  while (pos <= textHigh && text[pos] == ' ') ++pos;
  position = pos;
  const char open = pos <= textHigh ? text[pos] : '\0';
  char close;
  switch (open) {
    case '(': close = ')'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    default: return fail("Error brackets");
  }
  int32_t n = 0;
  int32_t nesting = 0;
  for (;;) {
    ++pos;
    position = pos;
    if (pos > textHigh) return fail("String overflow");
    const char c = text[pos];
    if (c == '\0') return fail("Error brackets");
    if (c == close) {
      if (nesting == 0) break;
      --nesting;
    } else if (c == open) {
      ++nesting;
    }
    argument[n++] = c;
    // Testing after the character is stored keeps a place for the NUL: an argumentHigh of 10
    // accepts 9 characters.
    if (n >= argumentHigh) return fail("String overflow");
  }
  argument[n] = '\0';
  if (n == 0) return fail("Error empty bracket");
  return true;
}

namespace {
// Fewer characters end an equation's name than a name inside a formula: "@a+b" is a single name
// here.
bool EndsName(char c) { return c == '\0' || c == ' ' || c == '\t' || c == ';'; }
}  // namespace

// Returns the line, counted from 1, or 0 when there is no match; of several lines with the same
// name the first is used. The caller's text doubles as the work space for each line compared, so
// after a miss it may hold an unrelated line.
int32_t FindEquation_Parser(const char* name, int nameHigh, char* text, int textHigh) {
  if (EquationsHandle_Parser == nullptr) return 0;
  const int32_t lines = RecordCount_BufferText(EquationsHandle_Parser);
  // Names match whole: "@ab" is the line named "ab", never the one named "abc".
  int start = 0;
  while (start <= nameHigh && name[start] == ' ') ++start;
  int nameLength = 0;
  while (start + nameLength <= nameHigh && !EndsName(name[start + nameLength])) ++nameLength;
  if (nameLength == 0) return 0;
  for (int32_t n = 1; n <= lines; ++n) {
    Get_BufferText(EquationsHandle_Parser, n, text, textHigh);
    // When the name is longer than textHigh there is no character behind it in the buffer to test,
    // so the first half of the last condition has to come first.
    if (Length_Strings(text, textHigh) >= nameLength &&
        EqualCap_Strings(text, nameLength - 1, name + start, nameLength - 1) &&
        (nameLength > textHigh || EndsName(text[nameLength]))) {
      // Removes the name and the blanks or tabs after it, so that the caller receives the bare
      // equation.
      DelString_Strings(text, textHigh, 0, nameLength);
      TrimLeading_Strings(text, textHigh, ' ');
      TrimLeading_Strings(text, textHigh, '\t');
      return n;
    }
  }
  return 0;
}

namespace {
// The parameter line's name: the equation's name with "#" for its first character.
void ParamsName(const char* name, int nameHigh, char (&out)[kEquationHigh + 1]) {
  // The parameters of "@ab" are thus kept under "#ab".
  Assign_Strings(out, name, nameHigh);
  out[0] = '#';
  // With an empty name the "#" has overwritten the terminating NUL, so a new one is needed.
  if (Length_Strings(name, nameHigh) == 0) out[1] = '\0';
}

// name, one blank, text; cut at 1023 characters.
void BuildLine(const char* name, int nameHigh, const char* text, int textHigh,
               char (&line)[kEquationHigh + 1]) {
  Assign_Strings(line, name, nameHigh);
  Concat_Strings(line, " ");
  Concat_Strings(line, text, textHigh);
}
}  // namespace

// A missing parameter line is no failure: the equation's line is still returned. The parameters
// are then cleared because the search used them as work space.
int32_t FindEquationAndParams_Parser(const char* name, int nameHigh, char* text, int textHigh,
                                     char* params, int paramsHigh) {
  const int32_t line = FindEquation_Parser(name, nameHigh, text, textHigh);
  if (line == 0) return 0;
  char paramsName[kEquationHigh + 1];
  ParamsName(name, nameHigh, paramsName);
  if (FindEquation_Parser(paramsName, kEquationHigh, params, paramsHigh) == 0)
    Clear_Strings(params, paramsHigh);
  return line;
}

// Only replaces: an unknown name returns 0 and adds nothing, which leaves the choice of appending
// to the caller.
int32_t ReplaceEquation_Parser(const char* name, int nameHigh, const char* text, int textHigh) {
  char found[256];  // only the start of each line is compared
  const int32_t n = FindEquation_Parser(name, nameHigh, found, 255);
  if (n == 0) return 0;
  char line[kEquationHigh + 1];
  BuildLine(name, nameHigh, text, textHigh, line);
  if (!Replace_BufferText(EquationsHandle_Parser, n, line)) return 0;
  return n;
}

// Returns the line of the parameters, not that of the equation. The equation is written first, so
// a 0 from one of the later steps means that its new text is already in the buffer.
int32_t ReplaceEquationAndParams_Parser(const char* name, int nameHigh, const char* text,
                                        int textHigh, const char* params, int paramsHigh) {
  const int32_t n = ReplaceEquation_Parser(name, nameHigh, text, textHigh);
  if (n == 0) return 0;
  char paramsName[kEquationHigh + 1];
  ParamsName(name, nameHigh, paramsName);
  char found[256];
  int32_t p = FindEquation_Parser(paramsName, kEquationHigh, found, 255);
  if (p == 0) {
    if (!Insert_BufferText(EquationsHandle_Parser, n + 1, 1)) return 0;
    p = n + 1;
  }
  char line[kEquationHigh + 1];
  BuildLine(paramsName, kEquationHigh, params, paramsHigh, line);
  if (!Replace_BufferText(EquationsHandle_Parser, p, line)) return 0;
  return p;
}

// Does not look for an existing line of that name. Since FindEquation_Parser stops at the first
// match, an earlier duplicate would hide the new one.
void AppendEquation_Parser(const char* name, int nameHigh, const char* text, int textHigh) {
  if (EquationsHandle_Parser == nullptr) return;
  char line[kEquationHigh + 1];
  BuildLine(name, nameHigh, text, textHigh, line);
  Append_BufferText(EquationsHandle_Parser, line);
}

// The equation goes in before its parameters, the same order that ReplaceEquationAndParams_Parser
// makes when it inserts a line.
void AppendEquationAndParams_Parser(const char* name, int nameHigh, const char* text,
                                    int textHigh, const char* params, int paramsHigh) {
  if (EquationsHandle_Parser == nullptr) return;
  AppendEquation_Parser(name, nameHigh, text, textHigh);
  char paramsName[kEquationHigh + 1];
  ParamsName(name, nameHigh, paramsName);
  char line[kEquationHigh + 1];
  BuildLine(paramsName, kEquationHigh, params, paramsHigh, line);
  Append_BufferText(EquationsHandle_Parser, line);
}

// Drops the handle without deleting a buffer it may hold, so this belongs before the equations are
// loaded.
void InitModule_Parser() {
  EquationsHandle_Parser = nullptr;
  Init_Random(-2, 0);
}

// The module deletes the buffer here, so whoever stored the handle must not delete it as well.
void Shutdown_Parser() {
  if (EquationsHandle_Parser != nullptr) Delete_Buffer(EquationsHandle_Parser);
}
