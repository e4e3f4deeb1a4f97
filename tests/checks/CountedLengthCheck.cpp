// Refuses a string literal that is passed together with a length typed in by hand, as in
// WriteString_TermIO("Done", 3): the count goes stale when the text is edited and then cuts
// or over-reads it. Such calls take the literal alone (the array or std::string_view overloads
// let the compiler count).
//
// A call is refused when an argument ends in a string literal and the next argument is a plain
// integer, and either
//  - some declaration of the called name in the scanned sources pairs a text parameter
//    (char pointer) with a following integer parameter named as a length or highest index
//    (…high, …len, …length, …size, perhaps followed by a digit or a capital: high1, highA),
//    whatever the integer's value, or
//  - no declaration of that name and argument count is in the scanned sources (the C library,
//    constructors) and the integer equals the literal's length or highest index.
//
// Usage: counted_length_check <source root> <folder>...
// Prints one "file:line: …" per finding and exits with 1 when there is any.
//        counted_length_check --cases <file>
// Checks the checker: the lines of the file marked "// refused" must be exactly the findings.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Kind { Ident, Number, String, Char, Punct };

struct Token {
  Kind kind;
  std::string text; // identifier, number, punctuation; for strings the decoded bytes
  int line;
};

bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Decodes the body of an ordinary (non-raw) literal, so that "\0\0" counts two bytes.
std::string DecodeEscapes(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    char c = body[++i];
    if (c >= '0' && c <= '7') {
      int n = 0;
      while (n < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
        ++i;
        ++n;
      }
      --i;
      out += '?';
    } else if (c == 'x') {
      while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])))
        ++i;
      out += '?';
    } else if (c == 'u' || c == 'U') {
      i += (c == 'u') ? 4 : 8;
      out += '?';
    } else {
      out += '?';
    }
  }
  return out;
}

class Lexer {
public:
  explicit Lexer(const std::string& src) : s_(src) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    bool lineStart = true;
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '\n') {
        ++line_;
        ++p_;
        lineStart = true;
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++p_;
        continue;
      }
      if (c == '/' && Peek(1) == '/') {
        while (p_ < s_.size() && s_[p_] != '\n')
          ++p_;
        continue;
      }
      if (c == '/' && Peek(1) == '*') {
        p_ += 2;
        while (p_ < s_.size() && !(s_[p_] == '*' && Peek(1) == '/')) {
          if (s_[p_] == '\n') ++line_;
          ++p_;
        }
        p_ += 2;
        continue;
      }
      if (c == '#' && lineStart) { // preprocessor lines (with continuations) are skipped
        while (p_ < s_.size() && s_[p_] != '\n') {
          if (s_[p_] == '\\' && Peek(1) == '\n') {
            ++line_;
            ++p_;
          }
          ++p_;
        }
        continue;
      }
      lineStart = false;
      const int line = line_;
      if (IsIdentStart(c)) {
        std::size_t b = p_;
        while (p_ < s_.size() && IsIdentChar(s_[p_]))
          ++p_;
        std::string word = s_.substr(b, p_ - b);
        if (p_ < s_.size() && (s_[p_] == '"' || s_[p_] == '\'') &&
            (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
             word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
          const bool raw = word.back() == 'R';
          if (s_[p_] == '"') {
            out.push_back({Kind::String, raw ? RawString() : QuotedString('"'), line});
          } else {
            out.push_back({Kind::Char, QuotedString('\''), line});
          }
          continue;
        }
        out.push_back({Kind::Ident, word, line});
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c)) ||
          (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
        std::size_t b = p_;
        while (p_ < s_.size()) {
          char d = s_[p_];
          if (IsIdentChar(d) || d == '.' || (d == '\'' && IsIdentChar(Peek(1)))) {
            ++p_;
          } else if ((d == '+' || d == '-') && p_ > b &&
                     std::string("eEpP").find(s_[p_ - 1]) != std::string::npos &&
                     !(s_[b] == '0' && p_ - b > 1 && (s_[b + 1] == 'x' || s_[b + 1] == 'X') &&
                       (s_[p_ - 1] == 'e' || s_[p_ - 1] == 'E'))) {
            ++p_;
          } else {
            break;
          }
        }
        out.push_back({Kind::Number, s_.substr(b, p_ - b), line});
        continue;
      }
      if (c == '"') {
        out.push_back({Kind::String, QuotedString('"'), line});
        continue;
      }
      if (c == '\'') {
        out.push_back({Kind::Char, QuotedString('\''), line});
        continue;
      }
      if (c == ':' && Peek(1) == ':') {
        out.push_back({Kind::Punct, "::", line});
        p_ += 2;
        continue;
      }
      out.push_back({Kind::Punct, std::string(1, c), line});
      ++p_;
    }
    return out;
  }

private:
  char Peek(std::size_t k) const { return p_ + k < s_.size() ? s_[p_ + k] : '\0'; }

  std::string QuotedString(char quote) {
    ++p_; // opening quote
    std::string body;
    while (p_ < s_.size() && s_[p_] != quote && s_[p_] != '\n') {
      if (s_[p_] == '\\' && p_ + 1 < s_.size()) {
        body += s_[p_++];
      }
      body += s_[p_++];
    }
    ++p_; // closing quote
    return DecodeEscapes(body);
  }

  std::string RawString() {
    ++p_; // opening quote
    std::string delim;
    while (p_ < s_.size() && s_[p_] != '(')
      delim += s_[p_++];
    ++p_;
    const std::string close = ")" + delim + "\"";
    std::size_t end = s_.find(close, p_);
    if (end == std::string::npos) end = s_.size();
    std::string body = s_.substr(p_, end - p_);
    line_ += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
    p_ = std::min(s_.size(), end + close.size());
    return body;
  }

  const std::string& s_;
  std::size_t p_ = 0;
  int line_ = 1;
};

using Range = std::pair<std::size_t, std::size_t>; // [first, last) token indices

// Splits the bracketed list that opens at toks[open] ("(") into its top-level arguments;
// returns the index of the closing bracket, or toks.size() when it is missing.
std::size_t SplitArgs(const std::vector<Token>& toks, std::size_t open, std::vector<Range>& args) {
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind != Kind::Punct) continue;
    const char c = t.text[0];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        if (i > start) args.push_back({start, i});
        return i;
      }
    } else if (c == ',' && depth == 1) {
      args.push_back({start, i});
      start = i + 1;
    }
  }
  return toks.size();
}

bool IsLengthName(std::string name) {
  // "high1", "highA": a number or a capital letter may tell several lengths apart.
  while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
    name.pop_back();
  if (name.size() > 1 && std::isupper(static_cast<unsigned char>(name.back())) &&
      std::islower(static_cast<unsigned char>(name[name.size() - 2])))
    name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* suffix : {"high", "len", "length", "size"}) {
    const std::string s(suffix);
    if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
      return true;
  }
  return false;
}

bool IsIntegerType(const std::string& w) {
  static const std::set<std::string> types = {
      "int",      "long",     "short",  "unsigned", "int16_t", "int32_t", "int64_t", "uint16_t",
      "uint32_t", "uint64_t", "size_t", "Int16",    "Int32",   "Card16",  "Card32",  "ptrdiff_t"};
  return types.count(w) != 0;
}

bool HasPunct(const std::vector<Token>& toks, Range r, char c) {
  for (std::size_t i = r.first; i < r.second; ++i)
    if (toks[i].kind == Kind::Punct && toks[i].text[0] == c) return true;
  return false;
}

bool HasIdent(const std::vector<Token>& toks, Range r, const char* w) {
  for (std::size_t i = r.first; i < r.second; ++i)
    if (toks[i].kind == Kind::Ident && toks[i].text == w) return true;
  return false;
}

// The declared name of a parameter: the last identifier before a default value.
std::string ParamName(const std::vector<Token>& toks, Range r) {
  std::string name;
  for (std::size_t i = r.first; i < r.second; ++i) {
    if (toks[i].kind == Kind::Punct && toks[i].text == "=") break;
    if (toks[i].kind == Kind::Ident) name = toks[i].text;
  }
  return name;
}

bool IsKeyword(const std::string& w) {
  static const std::set<std::string> words = {
      "sizeof",   "alignof",   "new",      "delete",      "return",           "throw",     "typeid",
      "decltype", "co_return", "co_await", "static_cast", "reinterpret_cast", "const_cast"};
  return words.count(w) != 0;
}

bool IsBuiltinType(const std::string& w) {
  return IsIntegerType(w) || w == "bool" || w == "char" || w == "float" || w == "double" ||
         w == "void" || (w.size() > 2 && w.compare(w.size() - 2, 2, "_t") == 0);
}

// TRUE when the tokens read as a declared parameter ("const char* name", "int high = 0",
// "double", "const char (&text)[N]") rather than an argument expression.
bool LooksLikeParameter(const std::vector<Token>& toks, Range r) {
  int idents = 0, angles = 0;
  std::string only;
  for (std::size_t i = r.first; i < r.second; ++i) {
    const Token& t = toks[i];
    if (t.kind == Kind::Punct && t.text == "=") break;
    if (t.kind == Kind::Ident) {
      if (IsKeyword(t.text)) return false;
      ++idents;
      only = t.text;
      continue;
    }
    if (t.kind == Kind::Number && i > r.first && toks[i - 1].kind == Kind::Punct &&
        (toks[i - 1].text == "[" || toks[i - 1].text == "<" || toks[i - 1].text == ","))
      continue;
    if (t.kind != Kind::Punct) return false;
    const char c = t.text[0];
    if (c == '<') ++angles;
    if (c == '>') --angles;
    // A bracket only as in "const char (&text)[N]".
    if (c == '(' && !(i + 1 < r.second && toks[i + 1].kind == Kind::Punct &&
                      (toks[i + 1].text == "&" || toks[i + 1].text == "*")))
      return false;
    if (std::string("*&:<>[]()").find(c) == std::string::npos) return false;
  }
  return angles == 0 && (idents >= 2 || (idents == 1 && IsBuiltinType(only)));
}

// Key: function name and argument count; value: argument positions of a text parameter that a
// length parameter follows. A name and count that some declaration has are present even when
// that declaration takes no length, so that its other numbers are not taken for lengths.
using Declared = std::map<std::pair<std::string, std::size_t>, std::set<std::size_t>>;

void CollectDeclarations(const std::vector<Token>& toks, Declared& declared) {
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    if (toks[i].kind != Kind::Ident || toks[i + 1].kind != Kind::Punct || toks[i + 1].text != "(")
      continue;
    std::vector<Range> params;
    SplitArgs(toks, i + 1, params);
    if (params.empty()) continue;
    std::size_t required = params.size();
    bool declaration = true;
    for (std::size_t k = 0; k < params.size(); ++k) {
      declaration = declaration && LooksLikeParameter(toks, params[k]);
      if (HasPunct(toks, params[k], '=') && required == params.size()) required = k;
    }
    if (!declaration) continue;
    std::set<std::size_t> lengths;
    for (std::size_t k = 0; k + 1 < params.size(); ++k) {
      const Range text = params[k];
      const Range len = params[k + 1];
      if (!HasIdent(toks, text, "char") || !HasPunct(toks, text, '*')) continue;
      // The length must be a declared integer parameter with a name.
      bool integer = false;
      for (std::size_t j = len.first; j < len.second; ++j)
        if (toks[j].kind == Kind::Ident && IsIntegerType(toks[j].text)) integer = true;
      const std::string name = ParamName(toks, len);
      if (!integer || name.empty() || IsIntegerType(name) || !IsLengthName(name)) continue;
      lengths.insert(k);
    }
    // Calls may leave out the defaulted parameters.
    for (std::size_t n = required; n <= params.size(); ++n)
      declared[{toks[i].text, n}].insert(lengths.begin(), lengths.end());
  }
}

struct Finding {
  std::string file;
  int line;
  std::string message;
};

bool ParseInteger(const std::vector<Token>& toks, Range r, long& value) {
  bool negative = false;
  std::size_t i = r.first;
  if (r.second - r.first == 2 && toks[i].kind == Kind::Punct && toks[i].text == "-") {
    negative = true;
    ++i;
  } else if (r.second - r.first != 1) {
    return false;
  }
  if (toks[i].kind != Kind::Number) return false;
  std::string digits;
  for (char c : toks[i].text)
    if (c != '\'') digits += c;
  while (!digits.empty() && std::strchr("uUlL", digits.back()) != nullptr)
    digits.pop_back();
  char* end = nullptr;
  value = std::strtol(digits.c_str(), &end, 0);
  if (digits.empty() || end != digits.c_str() + digits.size()) return false;
  if (negative) value = -value;
  return true;
}

std::string Shown(const std::string& s) {
  std::string out = "\"";
  for (char c : s)
    out += (static_cast<unsigned char>(c) < 32) ? '?' : c;
  return out + "\"";
}

void CheckCalls(const std::string& file, const std::vector<Token>& toks, const Declared& declared,
                std::vector<Finding>& findings) {
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    if (toks[i].kind != Kind::Ident || toks[i + 1].kind != Kind::Punct || toks[i + 1].text != "(")
      continue;
    std::vector<Range> args;
    SplitArgs(toks, i + 1, args);
    for (std::size_t k = 0; k + 1 < args.size(); ++k) {
      const Range a = args[k];
      if (toks[a.second - 1].kind != Kind::String) continue;
      long value = 0;
      if (!ParseInteger(toks, args[k + 1], value)) continue;
      // Adjacent literals form one text.
      std::size_t first = a.second - 1;
      while (first > a.first && toks[first - 1].kind == Kind::String)
        --first;
      std::string text;
      for (std::size_t j = first; j < a.second; ++j)
        text += toks[j].text;
      const long length = static_cast<long>(text.size());
      // A declared callee decides by its parameters; for others (the C library, constructors)
      // a number equal to the literal's length or highest index is taken for a count.
      auto it = declared.find({toks[i].text, args.size()});
      const bool refused =
          it != declared.end() ? it->second.count(k) != 0 : value == length || value == length - 1;
      if (!refused) continue;
      std::ostringstream m;
      m << "the literal " << Shown(text) << " (" << length << " characters) is passed to "
        << toks[i].text << " with the hand-counted length " << value
        << "; pass the literal alone so the compiler counts it";
      findings.push_back({file, toks[args[k + 1].first].line, m.str()});
    }
  }
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The checker's own cases: every line marked "// refused" and no other must be found.
int CheckCases(const fs::path& file) {
  const std::string src = ReadFile(file);
  if (src.empty()) {
    std::cout << file.string() << ": cannot read the cases\n";
    return 2;
  }
  const std::vector<Token> toks = Lexer(src).Run();
  Declared declared;
  CollectDeclarations(toks, declared);
  std::vector<Finding> findings;
  CheckCalls(file.filename().string(), toks, declared, findings);
  std::set<int> marked, found;
  std::istringstream lines(src);
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    if (line.find("// refused") != std::string::npos) marked.insert(n);
  }
  for (const auto& f : findings)
    found.insert(f.line);
  int wrong = 0;
  for (int line : marked)
    if (!found.count(line)) {
      std::cout << file.filename().string() << ":" << line << ": not refused, but should be\n";
      ++wrong;
    }
  for (const auto& f : findings)
    if (!marked.count(f.line)) {
      std::cout << f.file << ":" << f.line << ": refused, but should not be: " << f.message << "\n";
      ++wrong;
    }
  if (wrong == 0) std::cout << marked.size() << " refused lines found, nothing else\n";
  return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--cases") return CheckCases(argv[2]);
  if (argc < 3) {
    std::cerr << "usage: counted_length_check <source root> <folder>...\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (int a = 2; a < argc; ++a) {
    const fs::path dir = root / argv[a];
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension();
      if (ext == ".cpp" || ext == ".h") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  std::vector<std::pair<std::string, std::vector<Token>>> lexed;
  Declared declared;
  for (const auto& f : files) {
    const std::string src = ReadFile(f);
    lexed.emplace_back(fs::relative(f, root).generic_string(), Lexer(src).Run());
    CollectDeclarations(lexed.back().second, declared);
  }
  std::vector<Finding> findings;
  for (const auto& [name, toks] : lexed)
    CheckCalls(name, toks, declared, findings);
  for (const auto& f : findings)
    std::cout << f.file << ":" << f.line << ": " << f.message << "\n";
  if (!findings.empty()) {
    std::cout << findings.size() << " call(s) pass a string literal with a hand-counted length\n";
    return 1;
  }
  std::cout << "no string literal is passed with a hand-counted length (" << files.size()
            << " files)\n";
  return 0;
}
