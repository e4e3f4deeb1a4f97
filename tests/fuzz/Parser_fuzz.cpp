// Feeds arbitrary text to the formula parser: as a formula, as the argument list of a call and,
// line by line, as stored equations that the formula may name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    InitModule_Parser();
    return true;
  }();
  (void)once;
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  double result = 0;
  char error[128];
  int32_t position = 0;
  StringToReal_Parser(text.c_str(), int(text.size()) - 1, result, error, int(sizeof error) - 1,
                      position, EmptyExtensionProc_Parser, nullptr);
  char arguments[256];
  position = 0;
  ExtractArgumentsString_Parser(text.c_str(), int(text.size()) - 1, position, arguments,
                                int(sizeof arguments) - 1, error, int(sizeof error) - 1);
  // "name=formula" lines become stored equations, then the last line is evaluated again.
  size_t start = 0;
  int lines = 0;
  while (start < text.size() && lines < 16) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) {
      const std::string name = line.substr(0, eq), formula = line.substr(eq + 1);
      ReplaceEquation_Parser(name.c_str(), int(name.size()) - 1, formula.c_str(),
                             int(formula.size()) - 1);
      char found[256];
      FindEquation_Parser(name.c_str(), int(name.size()) - 1, found, int(sizeof found) - 1);
    }
    start = end + 1;
    ++lines;
  }
  StringToReal_Parser(text.c_str(), int(text.size()) - 1, result, error, int(sizeof error) - 1,
                      position, EmptyExtensionProc_Parser, nullptr);
  Shutdown_Parser();
  InitModule_Parser();
  return 0;
}
