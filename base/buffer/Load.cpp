// base/buffer/Load.cpp
#include "Load.h"

#include <string>

bool BlockToText_Load(const void* data, int64_t size, TextBuffer text, int32_t maxLength,
                      bool cutAtBlank) {
  if (data == nullptr || text == nullptr || GetOrganization_Buffer(text) != 3) return false;
  int64_t limit = (cutAtBlank ? maxLength / 2 : maxLength) - 1;
  if (limit < 1) limit = 1;  // a line holds at least one character
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string line;
  line.reserve(std::size_t(limit));
  auto flush = [&](const std::string& s) {
    AppendChars_BufferText(text, s.data(), int32_t(s.size()));
  };
  bool afterCR = false;
  for (int64_t i = 0; i < size; ++i) {
    const unsigned char b = bytes[i];
    if (b == 10 && afterCR) {  // CR LF is one line end
      afterCR = false;
      continue;
    }
    afterCR = b == 13;
    if (b == 13 || b == 10) {
      flush(line);
      line.clear();
      continue;
    }
    if (b == 0) continue;
    line.push_back(char(b));
    if (int64_t(line.size()) < limit) continue;
    std::size_t cut = std::string::npos;
    if (cutAtBlank) {
      for (std::size_t j = line.size(); j-- > 2;) {
        if (line[j] == ' ' || line[j] == '\\') {
          cut = j;
          break;
        }
      }
    }
    if (cut == std::string::npos) {
      flush(line);
      line.clear();
    } else {
      flush(line.substr(0, cut + 1));
      line.erase(0, cut + 1);
    }
  }
  if (!line.empty()) flush(line);
  return true;
}
