#include "TextFile.h"

#include <cmath>
#include <limits>

#include "ChecksumLink.h"
#include "ConsoleLink.h"
#include "Decode.h"
#include "EncodeNext.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Strings.h"
#include "SysPlatform.h"

#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

FileHandle* FileHandlePtr_TextFile = nullptr;
bool ToDisk_TextFile = false;
char Line_TextFile[10240];
int32_t ErrorNumber_TextFile = 0;
char ErrorDescr_TextFile[128];
int32_t ID_NotFound_TextFile = 0;
int32_t IndexBase_TextFile = 0;

namespace {

constexpr int kLineHigh = 10239; // a line holds at most 10239 characters
constexpr int kKeyHigh = 127;    // combined keys are cut to 127 characters
constexpr int32_t kBytesPerLine = 32;

bool bodyDone = false;

// A key of a call: the text before its first NUL (or the whole array), cut to 127 characters.
struct Key {
  char text[kKeyHigh + 1];
  int high() const { return kKeyHigh; }
  std::string_view view() const { return std::string_view(text); }
};

Key MakeKey(const char* key, int high) {
  Key k{};
  if (key != nullptr && high >= 0) Assign_Strings(k.text, kKeyHigh, key, high);
  return k;
}
template <std::size_t N> Key MakeKey(const char (&key)[N]) { return MakeKey(key, int(N) - 1); }

// The key followed directly by a number (indexed keys and the lines of long arrays).
Key NumberedKey(const char* key, int high, int32_t number) {
  Key k = MakeKey(key, high);
  Integer_Decode(number, k.text, kKeyHigh, 0);
  return k;
}

bool Stopped() {
  return ErrorNumber_TextFile != 0 || FileHandlePtr_TextFile == nullptr;
}

void FileError(int32_t code) {
  ErrorNumber_TextFile = code != 0 ? code : -1;
  Message_IOFiles(code, ErrorDescr_TextFile);
}

void ErrorText(const Key& key, const char* reason) {
  ErrorNumber_TextFile = -1;
  Assign_Strings(ErrorDescr_TextFile, "\"");
  Concat_Strings(ErrorDescr_TextFile, 127, key.text, key.high());
  Concat_Strings(ErrorDescr_TextFile, "\"");
  Concat_Strings(ErrorDescr_TextFile, 127, reason, Length_Strings(reason, 255));
}

// Reads the next line into Line_TextFile; FALSE at the end of the file (atEnd) or on an error.
bool ReadNextLine(bool& atEnd) {
  atEnd = false;
  int32_t count = kLineHigh;
  if (!ReadLine_IOBytes(*FileHandlePtr_TextFile, count, Line_TextFile)) {
    Line_TextFile[0] = 0;
    if (Result_IOBase == -39) {
      atEnd = true;
    } else {
      FileError(Result_IOBase);
    }
    return false;
  }
  if (count < 0) count = 0;
  if (count > kLineHigh) count = kLineHigh;
  Line_TextFile[count] = 0;
  return true;
}

std::string_view LineView() {
  return std::string_view(Line_TextFile);
}

// The line holds the key as its first token.
bool KeyStartsLine(std::string_view line, std::string_view key) {
  if (key.empty()) return false;
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  for (size_t i = 0; i < at; ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  const size_t end = at + key.size();
  return end == line.size() || line[end] == ' ' || line[end] == '\t';
}

// Where the value begins in Line_TextFile, which holds the key's line.
bool ValueStart(const Key& key, int32_t& index) {
  const std::string_view line = LineView();
  size_t i = line.find(key.view()) + key.view().size();
  while (i < line.size() && line[i] != ' ' && line[i] != '\t')
    ++i; // rest of the token
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  if (i >= line.size()) {
    ErrorText(key, ": number not found.");
    return false;
  }
  index = int32_t(i);
  return true;
}

// The lines of the file being read, read once per pass: a missing key then costs a look-up,
// not a reading of the whole file. Each line keeps the file position behind it, so that a
// found line leaves the file where reading it would have, for the readers that go on line by
// line. The search order is the one of reading: from the line after the last one found, round
// to the start.
struct LineIndex {
  bool built = false;
  bool usable = false;
  std::vector<std::string> lines;
  std::vector<int32_t> ends;                                   // position behind each line
  std::unordered_map<std::string, std::vector<int32_t>> first; // first token -> its lines
  int32_t cursor = 0;                                          // the next line to search
};
LineIndex Index_TextFile;

std::string_view FirstToken(std::string_view line) {
  size_t a = 0;
  while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
  size_t b = a;
  while (b < line.size() && line[b] != ' ' && line[b] != '\t') ++b;
  return line.substr(a, b - a);
}

void BuildIndex() {
  LineIndex& x = Index_TextFile;
  x = LineIndex{};
  x.built = true;
  FileHandle& file = *FileHandlePtr_TextFile;
  int32_t start = 0;
  if (!GetPosition_IOBytes(file, start) || !SetPosition_IOBytes(file, 0, 0)) return;
  for (;;) {
    bool atEnd = false;
    if (!ReadNextLine(atEnd)) {
      if (!atEnd) {  // a read error: searching goes on in the file as it always did
        ErrorNumber_TextFile = 0;
        ErrorDescr_TextFile[0] = 0;
        SetPosition_IOBytes(file, 0, start);
        return;
      }
      break;
    }
    int32_t end = 0;
    if (!GetPosition_IOBytes(file, end)) {
      SetPosition_IOBytes(file, 0, start);
      return;
    }
    const int32_t i = int32_t(x.lines.size());
    x.lines.emplace_back(LineView());
    x.ends.push_back(end);
    x.first[std::string(FirstToken(x.lines.back()))].push_back(i);
  }
  if (!SetPosition_IOBytes(file, 0, start)) return;
  // Searching starts at the line that begins at the current position.
  x.cursor = int32_t(x.lines.size());
  for (int32_t i = 0; i < int32_t(x.ends.size()); ++i)
    if ((i == 0 ? 0 : x.ends[size_t(i) - 1]) >= start) {
      x.cursor = i;
      break;
    }
  x.usable = true;
}

// Finds the key's line in the index: -1 when it is missing.
int32_t IndexedLine(std::string_view key) {
  LineIndex& x = Index_TextFile;
  const bool plain = key.find_first_of(" \t") == std::string_view::npos;
  if (plain) {
    auto it = x.first.find(std::string(key));
    if (it == x.first.end()) return -1;
    for (int32_t i : it->second)
      if (i >= x.cursor && KeyStartsLine(x.lines[size_t(i)], key)) return i;
    for (int32_t i : it->second)
      if (i < x.cursor && KeyStartsLine(x.lines[size_t(i)], key)) return i;
    return -1;
  }
  const int32_t n = int32_t(x.lines.size());
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = (x.cursor + k) % n;
    if (KeyStartsLine(x.lines[size_t(i)], key)) return i;
  }
  return -1;
}

// Set while a key that files may lack is looked for: its absence is no news.
bool OptionalKey_TextFile = false;

bool NotFound(const Key& key, bool countMissing) {
  if (OptionalKey_TextFile) return false;
  if (countMissing) ++ID_NotFound_TextFile;
  Assign_Strings(ErrorDescr_TextFile, "\"");
  Concat_Strings(ErrorDescr_TextFile, 127, key.text, key.high());
  Concat_Strings(ErrorDescr_TextFile, "\" not found.");
  qm::WriteConsoleLine(ErrorDescr_TextFile);
  return false;
}

// Finds the key's line; found is FALSE for a missing key (no error) and on errors.
bool Find(const Key& key, int32_t& index, bool countMissing) {
  index = 0;
  if (Stopped()) return false;
  if (!ToDisk_TextFile && !Index_TextFile.built) BuildIndex();
  if (!ToDisk_TextFile && Index_TextFile.usable) {
    LineIndex& x = Index_TextFile;
    const int32_t i = IndexedLine(key.view());
    if (i < 0) {
      // As a search through the whole file would: it ends at the end of the file.
      x.cursor = int32_t(x.lines.size());
      if (!x.ends.empty()) SetPosition_IOBytes(*FileHandlePtr_TextFile, 0, x.ends.back());
      Line_TextFile[0] = 0;
      return NotFound(key, countMissing);
    }
    Assign_Strings(Line_TextFile, kLineHigh, x.lines[size_t(i)].c_str(),
                   int(x.lines[size_t(i)].size()) - 1);
    x.cursor = i + 1;
    if (!SetPosition_IOBytes(*FileHandlePtr_TextFile, 0, x.ends[size_t(i)])) {
      FileError(Result_IOBase);
      return false;
    }
    return ValueStart(key, index);
  }
  bool wrapped = false;
  for (;;) {
    bool atEnd = false;
    if (!ReadNextLine(atEnd)) {
      if (!atEnd) return false;
      if (!wrapped) {
        wrapped = true;
        if (!SetPosition_IOBytes(*FileHandlePtr_TextFile, 0, 0)) {
          FileError(Result_IOBase);
          return false;
        }
        continue;
      }
      return NotFound(key, countMissing);
    }
    if (!KeyStartsLine(LineView(), key.view())) continue;
    return ValueStart(key, index);
  }
}

void WriteValue(const Key& key, std::string_view value) {
  if (Stopped()) return;
  Assign_Strings(Line_TextFile, kLineHigh, key.text, key.high());
  Concat_Strings(Line_TextFile, " ");
  Concat_Strings(Line_TextFile, kLineHigh, value.data(), int(value.size()) - 1);
  WriteLine_TextFile();
}

std::string Decimal(int64_t value) {
  return std::to_string(value);
}

// ---- one typed value, with its key already built ----------------------------------------------

void Bool(const Key& key, bool& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) {
    WriteValue(key, value ? " TRUE" : " FALSE");
    return;
  }
  int32_t i;
  if (!Find(key, i, true)) return;
  const char c = Line_TextFile[i];
  if (c == 'T' || c == 't')
    value = true;
  else if (c == 'F' || c == 'f')
    value = false;
  else
    ErrorText(key, ": encoding error.");
}

// Reads a number with one of the EncodeNext scanners; the encoding error when it fails.
template <class T>
void ReadNumber(const Key& key, T& value, bool (*scan)(const char*, int, int32_t&, T&)) {
  int32_t i;
  if (!Find(key, i, true)) return;
  T v = value;
  if (scan(Line_TextFile, kLineHigh, i, v))
    value = v;
  else
    ErrorText(key, ": encoding error.");
}

// Signed numbers through the integer scanner, which alone refuses the most negative value
// (-32768, -2147483648); this module writes those values (the set {15} is -32768), so they
// must read back.
template <class T> bool ScanSigned(const char* text, int high, int32_t& position, T& value) {
  constexpr uint32_t maximum = uint32_t(std::numeric_limits<T>::max());
  uint32_t magnitude = 0;
  bool positive = true, overflow = false;
  int p = position;
  const bool ok =
      NextNumber_EncodeUt(text, high, magnitude, positive, overflow, p, maximum + 1, true);
  position = p;
  if (!ok || (positive && magnitude > maximum)) return false;
  value = positive ? T(magnitude) : T(-int64_t(magnitude));
  return true;
}

bool Card32(const Key& key, uint32_t& value, bool countMissing = true) {
  if (Stopped()) return false;
  if (ToDisk_TextFile) {
    WriteValue(key, Decimal(value));
    return !Stopped();
  }
  int32_t i;
  if (!Find(key, i, countMissing)) return false;
  uint32_t v = value;
  if (!Card32_EncodeNext(Line_TextFile, kLineHigh, i, v)) {
    ErrorText(key, ": encoding error.");
    return false;
  }
  value = v;
  return true;
}

void Card16(const Key& key, uint16_t& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) return WriteValue(key, Decimal(value));
  ReadNumber(key, value, Card16_EncodeNext);
}

void Int(const Key& key, int32_t& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) return WriteValue(key, Decimal(value));
  ReadNumber(key, value, ScanSigned<int32_t>);
}

void Int16(const Key& key, int16_t& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) return WriteValue(key, Decimal(value));
  ReadNumber(key, value, ScanSigned<int16_t>);
}

// The set's 16 bits as a signed 16-bit number ({15} is -32768).
void Set16(const Key& key, uint16_t& value) {
  int16_t bits = int16_t(value);
  Int16(key, bits);
  value = uint16_t(bits);
}

// One byte read as a number: written signed, but files may hold it unsigned, so -128..255 are
// taken; a number beyond them is an encoding error rather than a silently wrapped value.
void ByteNumber(const Key& key, uint8_t& value) {
  int32_t v = value;
  ReadNumber(key, v, ScanSigned<int32_t>);
  if (v < -128 || v > 255) return ErrorText(key, ": encoding error.");
  value = uint8_t(v);
}

void Byte(const Key& key, uint8_t& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) return WriteValue(key, Decimal(int8_t(value)));
  ByteNumber(key, value);
}

// A real through the number reader, which takes "-INF" as the positive infinity; the sign
// written before an infinity counts here, so a negative one reads back as it was written.
bool ScanReal(const char* text, int high, int32_t& position, double& value) {
  int32_t start = position;
  if (!Real_EncodeNext(text, high, position, value)) return false;
  while (start < position && text[start] == ' ') ++start;
  if (std::isinf(value) && text[start] == '-') value = -std::fabs(value);
  return true;
}

void LongReal(const Key& key, double& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile) {
    char text[32] = "";
    Scientific_Decode(ReadableReal_TextFile(value), text, 16);
    // The number text has no sign for an infinity: the negative one would read back positive.
    if (std::isinf(value) && value < 0) Assign_Strings(text, "-INF");
    return WriteValue(key, text);
  }
  ReadNumber(key, value, ScanReal);
}

void String(const Key& key, char* value, int valueHigh) {
  if (Stopped() || value == nullptr || valueHigh < 0) return;
  if (ToDisk_TextFile) {
    std::string text = "\"";
    text.append(value, size_t(Length_Strings(value, valueHigh)));
    text += '"';
    return WriteValue(key, text);
  }
  int32_t i;
  if (!Find(key, i, true)) return;
  if (Line_TextFile[i] != '"') return ErrorText(key, ": starting quotes not found.");
  ++i;
  int n = 0;
  while (n < valueHigh && Line_TextFile[i + n] != 0) {
    value[n] = Line_TextFile[i + n];
    ++n;
  }
  // The closing quote is the line's last character; a text that fills the field and ends in a
  // quote of its own keeps that quote.
  if (n > 0 && value[n - 1] == '"' && Line_TextFile[i + n] == 0) --n;
  value[n] = 0;
}

void Color(const Key& key, RGBColor& value) {
  if (Stopped()) return;
  if (ToDisk_TextFile)
    return WriteValue(key, Decimal(value.red) + ", " + Decimal(value.green) + ", " +
                               Decimal(value.blue));
  int32_t i;
  if (!Find(key, i, true)) return;
  uint16_t* parts[3] = {&value.red, &value.green, &value.blue};
  uint16_t read[3] = {value.red, value.green, value.blue};
  for (int c = 0; c < 3; ++c) {
    uint32_t v = 0;
    if (!Cardinal_EncodeNext(Line_TextFile, kLineHigh, i, v))
      return ErrorText(key, ": encoding error.");
    read[c] = uint16_t(v);
    if (i < kLineHigh && Line_TextFile[i] != 0) ++i; // the comma
  }
  for (int c = 0; c < 3; ++c)
    *parts[c] = read[c];
}

// Lines of up to 32 bytes: the plain key for up to 32 bytes, else the key with 1, 2, 3, ...
template <class WriteLine, class ReadLine>
void ByteLines(const char* key, int high, int32_t count, WriteLine writeLine, ReadLine readLine) {
  if (Stopped() || count <= 0) return;
  const int32_t lines = (count + kBytesPerLine - 1) / kBytesPerLine;
  for (int32_t l = 0; l < lines && !Stopped(); ++l) {
    const Key k = count > kBytesPerLine ? NumberedKey(key, high, l + 1) : MakeKey(key, high);
    const int32_t first = l * kBytesPerLine;
    const int32_t n = count - first < kBytesPerLine ? count - first : kBytesPerLine;
    if (ToDisk_TextFile) {
      std::string text = writeLine(first, n);
      if (int(k.view().size() + 1 + text.size()) > kLineHigh)
        return ErrorText(k, ": output buffer overflow.");
      WriteValue(k, text);
    } else {
      int32_t i;
      if (Find(k, i, true)) readLine(k, i, first, n);
    }
  }
}

} // namespace

void Body_TextFile() {
  if (bodyDone) return;
  bodyDone = true;
  Body_EncodeNext();
  Body_Strings();
}

void InitVariables_TextFile(FileHandle& file, bool toDisk) {
  Index_TextFile = LineIndex{};
  FileHandlePtr_TextFile = &file;
  ToDisk_TextFile = toDisk;
  ID_NotFound_TextFile = 0;
  ErrorNumber_TextFile = 0;
  IndexBase_TextFile = 0;
  ErrorDescr_TextFile[0] = 0;
}

bool FindLine_TextFile(const char* key, int high, int32_t& index) {
  return Find(MakeKey(key, high), index, true);
}

bool FindOptionalLine_TextFile(const char* key, int high, int32_t& index) {
  OptionalKey_TextFile = true;
  const bool found = Find(MakeKey(key, high), index, false);
  OptionalKey_TextFile = false;
  return found;
}

bool WriteLine_TextFile() {
  if (FileHandlePtr_TextFile == nullptr) return false;
  int32_t count = Length_Strings(Line_TextFile, kLineHigh);
  if (!WriteLine_IOBytes(*FileHandlePtr_TextFile, count, Line_TextFile)) {
    FileError(Result_IOBase);
    return false;
  }
  return true;
}

void NumberNotFound_TextFile(const char* key, int high) {
  ErrorText(MakeKey(key, high), ": number not found.");
}
void QuoteNotFound_TextFile(const char* key, int high) {
  ErrorText(MakeKey(key, high), ": starting quotes not found.");
}
void OutputOverflow_TextFile(const char* key, int high) {
  ErrorText(MakeKey(key, high), ": output buffer overflow.");
}
void InputOverflow_TextFile(const char* key, int high) {
  ErrorText(MakeKey(key, high), ": input buffer overflow.");
}
void EncodingError_TextFile(const char* key, int high) {
  ErrorText(MakeKey(key, high), ": encoding error.");
}

void ProcessBool_TextFile(const char* key, int high, bool& value) {
  Bool(MakeKey(key, high), value);
}

void ProcessCard_TextFile(const char* key, int high, uint32_t& value) {
  Card32(MakeKey(key, high), value);
}

void ProcessCard32_TextFile(const char* key, int high, uint32_t& value) {
  Card32(MakeKey(key, high), value);
}

void ProcessCard16_TextFile(const char* key, int high, uint16_t& value) {
  Card16(MakeKey(key, high), value);
}

void ProcessInt_TextFile(const char* key, int high, int32_t& value) {
  Int(MakeKey(key, high), value);
}

void ProcessInt32_TextFile(const char* key, int high, int32_t& value) {
  Int(MakeKey(key, high), value);
}

void ProcessInt16_TextFile(const char* key, int high, int16_t& value) {
  Int16(MakeKey(key, high), value);
}

void ProcessSet16_TextFile(const char* key, int high, uint16_t& value) {
  Set16(MakeKey(key, high), value);
}

void ProcessOrdOfChar_TextFile(const char* key, int high, char& value) {
  if (Stopped()) return;
  const Key k = MakeKey(key, high);
  if (ToDisk_TextFile) return WriteValue(k, Decimal(uint8_t(value)));
  uint8_t v = uint8_t(value);
  ByteNumber(k, v);
  value = char(v);
}

void ProcessChar_TextFile(const char* key, int high, char& value) {
  if (Stopped()) return;
  const Key k = MakeKey(key, high);
  if (ToDisk_TextFile) {
    if (value == 0) return WriteValue(k, "\"\"");
    return WriteValue(k, std::string(1, value));
  }
  int32_t i;
  if (!Find(k, i, true)) return;
  if (Line_TextFile[i] == '"' && Line_TextFile[i + 1] == '"')
    value = 0;
  else
    value = Line_TextFile[i];
}

void ProcessByte_TextFile(const char* key, int high, uint8_t& value) {
  Byte(MakeKey(key, high), value);
}

double ReadableReal_TextFile(double value) {
  // The largest number whose 10-digit text does not round up beyond the largest double.
  constexpr double kLargest = 1.797693134e308;
  if (std::isnan(value) || std::isinf(value)) return value;
  if (std::fabs(value) > kLargest) return std::copysign(kLargest, value);
  if (value != 0 && std::fabs(value) < std::numeric_limits<double>::min())
    return std::copysign(0.0, value);
  return value;
}

void ProcessLongReal_TextFile(const char* key, int high, double& value) {
  LongReal(MakeKey(key, high), value);
}

void ProcessString_TextFile(const char* key, int high, char* value, int valueHigh) {
  String(MakeKey(key, high), value, valueHigh);
}

void ProcessColor_TextFile(const char* key, int high, RGBColor& value) {
  Color(MakeKey(key, high), value);
}

// Two characters per byte: blank + the low four bits, then blank + the high four bits, so every
// character lies between the blank and "/".
void ProcessBinhex_TextFile(const char* key, int high, void* address, int32_t count) {
  if (address == nullptr) return;
  uint8_t* bytes = static_cast<uint8_t*>(address);
  ByteLines(
      key, high, count,
      [&](int32_t first, int32_t n) {
        std::string text = "\"";
        for (int32_t b = 0; b < n; ++b) {
          text += char(0x20 + (bytes[first + b] & 0x0F));
          text += char(0x20 + (bytes[first + b] >> 4));
        }
        return text + "\"";
      },
      [&](const Key& k, int32_t i, int32_t first, int32_t n) {
        if (Line_TextFile[i] != '"') return ErrorText(k, ": starting quotes not found.");
        ++i;
        uint8_t read[kBytesPerLine];
        for (int32_t b = 0; b < n; ++b, i += 2) {
          // A line that ends early (NUL) counts as a character below the blank.
          const uint8_t low = uint8_t(Line_TextFile[i]);
          const uint8_t highNibble = low < 0x20 ? 0 : uint8_t(Line_TextFile[i + 1]);
          if (low < 0x20 || highNibble < 0x20) return ErrorText(k, ": encoding error.");
          read[b] = uint8_t((low - 0x20) + 16 * (highNibble - 0x20));
        }
        for (int32_t b = 0; b < n; ++b)
          bytes[first + b] = read[b];
      });
}

void ProcessByteArray_TextFile(const char* key, int high, uint8_t* bytes, int32_t bytesHigh) {
  if (bytes == nullptr) return;
  ByteLines(
      key, high, bytesHigh + 1,
      [&](int32_t first, int32_t n) {
        std::string text;
        for (int32_t b = 0; b < n; ++b) {
          if (b > 0) text += ',';
          text += Decimal(bytes[first + b]);
        }
        return text;
      },
      [&](const Key& k, int32_t i, int32_t first, int32_t n) {
        uint8_t read[kBytesPerLine];
        for (int32_t b = 0; b < n; ++b) {
          int32_t v = 0;
          // A value outside a byte is a damaged line, not a byte to cut to its low 8 bits.
          if (!ScanSigned(Line_TextFile, kLineHigh, i, v) || v < 0 || v > 255)
            return ErrorText(k, ": encoding error.");
          read[b] = uint8_t(v);
          if (i < kLineHigh && Line_TextFile[i] != 0) ++i; // the comma
        }
        for (int32_t b = 0; b < n; ++b)
          bytes[first + b] = read[b];
      });
}

void ProcessIndexedBool_TextFile(const char* key, int high, bool& value, int32_t index) {
  Bool(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedInt_TextFile(const char* key, int high, int32_t& value, int32_t index) {
  Int(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedInt32_TextFile(const char* key, int high, int32_t& value, int32_t index) {
  Int(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedInt16_TextFile(const char* key, int high, int16_t& value, int32_t index) {
  Int16(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedSet16_TextFile(const char* key, int high, uint16_t& value, int32_t index) {
  Set16(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedByte_TextFile(const char* key, int high, uint8_t& value, int32_t index) {
  Byte(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedLongReal_TextFile(const char* key, int high, double& value, int32_t index) {
  LongReal(NumberedKey(key, high, index + IndexBase_TextFile), value);
}
void ProcessIndexedString_TextFile(const char* key, int high, char* value, int valueHigh,
                                   int32_t index) {
  String(NumberedKey(key, high, index + IndexBase_TextFile), value, valueHigh);
}
void ProcessIndexedColor_TextFile(const char* key, int high, RGBColor& value, int32_t index) {
  Color(NumberedKey(key, high, index + IndexBase_TextFile), value);
}

bool ProcessCRC_TextFile(uint32_t& stored, uint32_t& computed) {
  if (Stopped()) return false;
  FileHandle& file = *FileHandlePtr_TextFile;
  int32_t position = 0;
  if (!GetPosition_IOBytes(file, position) || !SetPosition_IOBytes(file, 0, 0)) {
    FileError(Result_IOBase);
    return false;
  }
  uint32_t sum = 0;
  for (;;) {
    bool atEnd = false;
    if (!ReadNextLine(atEnd)) {
      if (atEnd) break;
      return false;
    }
    const std::string_view line = LineView();
    if (line.substr(0, 3) == "CRC") continue;
    sum += uint32_t(qm::Checksums.sum32(line.data(), int32_t(line.size())));
  }
  if (!SetPosition_IOBytes(file, 0, position)) {
    FileError(Result_IOBase);
    return false;
  }
  computed = sum;
  if (ToDisk_TextFile) stored = computed;
  const Key crc = MakeKey("CRC");
  const bool found = Card32(crc, stored, false);
  return found && !Stopped();
}

namespace qm {

namespace {
// The file is written here first and read back for its checksum. Each copy of the program has
// its own name: two copies storing the same file at once would otherwise write into one
// temporary file and put the mixture of both in place.
std::string StorePath(const char* path, int high) {
  std::string p(path, size_t(Length_Strings(path, high)));
  return p + ".new-" + std::to_string(qm::platform::ProcessId());
}
} // namespace

bool OpenTextFileStore(const char* path, int high, FileHandle& file) {
  if (path == nullptr || Length_Strings(path, high) == 0) return false;
  const std::string temp = StorePath(path, high);
  return Open_IOBytes(temp.c_str(), int(temp.size()), nullptr,
                      ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, file);
}

bool CommitTextFileStore(const char* path, int high, FileHandle& file) {
  return CommitTextFileStore(path, high, file, [] { return true; });
}

bool CommitTextFileStore(const char* path, int high, FileHandle& file,
                         const std::function<bool()>& beforePlacing) {
  if (path == nullptr || Length_Strings(path, high) == 0) return false;
  const std::string temp = StorePath(path, high);
  bool ok = file.IsOpen && ErrorNumber_TextFile == 0;
  std::vector<char> content;
  int32_t length = 0;
  if (ok) ok = GetLength_IOBytes(file, length) && SetPosition_IOBytes(file, 0, 0);
  if (ok) {
    content.resize(size_t(length) + 1);
    int32_t count = length;
    ok = length == 0 || (Read_IOBytes(file, count, content.data()) && count == length);
  }
  if (file.IsOpen && !Close_IOBytes(file)) ok = false;
  if (ok) ok = beforePlacing();
  if (ok) {
    int32_t count = length;
    ok = SaveFile_IOBytes(path, high, nullptr, count, content.data()) && count == length;
  }
  // The code of a failure stays for the caller's report.
  const int16_t result = Result_IOBase;
  Delete_IOFiles(temp.c_str(), int(temp.size()));
  if (!ok) Result_IOBase = result;
  return ok;
}

} // namespace qm
