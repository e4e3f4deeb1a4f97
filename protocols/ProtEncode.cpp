// protocols/ProtEncode.cpp
// The frame of an event line, the lexical rules and the table of the kinds' writers and
// readers. The kinds' readers are in ProtEncodeFlow.cpp, ProtEncodeAcq.cpp,
// ProtEncodeDevices.cpp and ProtEncodeMethods.cpp, grouped as their writers are.
#include "ProtEncode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ANSIBase.h"
#include "EncodeNext.h"
#include "ProtASCII.h"
#include "ProtProcs.h"
#include "RemoteLink.h"
#include "Strings.h"
#include "TermIO.h"

namespace qm {

ItemNaming LinesItemNaming = ItemNaming::AsNow;

void ToOwnNaming(char* text, int high) {
  if (LinesItemNaming != ItemNaming::AsNow)
    Remote.toOwnNaming(text, high, LinesItemNaming == ItemNaming::Combined);
}

// The annotation's text is read by the frame itself; Beep, ClearKey and TestVavar have no
// parameters.
const KindCodec KindCodecs[ProtKind::Invalid] = {
    {nullptr, ReadEmptyParams},                           // 0 Empty
    {WriteAcquireParams, ReadAcquireParams},              // 1 Acquire
    {WriteSeriesParams, ReadSeriesParams},                // 2 Series
    {WriteSeriesParams, ReadSeriesParams},                // 3 Sweep
    {WriteAmplifierParams, ReadAmplifierParams},          // 4 Amplifier
    {WriteAnnotationParams, nullptr},                     // 5 annotation
    {nullptr, nullptr},                                   // 6 Beep
    {WriteBreakParams, ReadBreakParams},                  // 7 BREAK
    {nullptr, nullptr},                                   // 8 ClearKey
    {WriteDigFilterParams, ReadDigFilterParams},          // 9 DigFilter
    {WriteSetOsciParams, ReadSetOsciParams},              // 10 SetOsci
    {WriteFileParams, ReadFileParams},                    // 11 File
    {WriteMarkParams, ReadMarkParams},                    // 12 GOTO
    {WriteMarkParams, ReadMarkParams},                    // 13 GOTO_MARK
    {WriteIfParams, ReadIfParams},                        // 14 IF
    {WriteIfParams, ReadIfParams},                        // 15 ELSIF
    {nullptr, ReadElseParams},                            // 16 ELSE
    {WriteLockInParams, ReadLockInParams},                // 17 LockIn
    {WriteMarkParams, ReadCommandParams},                 // 18 Command
    {WriteAnalysisParams, ReadAnalysisParams},            // 19 Analysis
    {WriteSetPgfParams, ReadSetPgfParams},                // 20 SetPgf
    {WritePhotometryParams, ReadPhotometryParams},        // 21 Photometry
    {WritePemvarParams, ReadPemvarParams},                // 22 Pemvar
    {WriteRepeatParams, ReadRepeatParams},                // 23 REPEAT
    {WriteMarkParams, ReadCommandParams},                 // 24 Serial
    {WriteSetDacParams, ReadSetDacParams},                // 25 SetDAC
    {WriteSetOneDigParams, ReadSetOneDigParams},          // 26 SetOneDig
    {WriteSetAllDigParams, ReadSetAllDigParams},          // 27 SetAllDig
    {WriteSolutionsParams, ReadSolutionsParams},          // 28 Solutions
    {WriteSweepLabelParams, ReadSweepLabelParams},        // 29 SweepLabel
    {WriteValueParams, ReadValueParams},                  // 30 Value
    {WriteSwitchParams, ReadSwitchParams},                // 31 Switch
    {nullptr, nullptr},                                   // 32 TestVavar
    {WriteWaitParams, ReadWaitParams},                    // 33 Wait
    {WriteWriteValueParams, ReadWriteValueParams},        // 34 WriteValue
    {nullptr, ReadEndIfParams},                           // 35 END_IF
    {nullptr, ReadEndRepeatParams},                       // 36 END_REPEAT
    {WriteTraceBufferParams, ReadTraceBufferParams},      // 37 TraceBuffer
    {WriteChainParams, ReadChainParams},                  // 38 Chain
    {WriteReplayParams, ReadReplayParams},                // 39 Replay
    {WriteKorrimParams, ReadKorrimParams},                // 40 Korrim
    {WriteLaunchParams, ReadLaunchParams},                // 41 Launch
    {WriteExportParams, ReadExportParams},                // 42 Export
    {WriteSqrVoltammParams, ReadSqrVoltammParams},        // 43 SqrVoltamm
    {WriteOcpParams, ReadOcpParams},                      // 44 OCP
    {WriteCvParams, ReadCvParams},                        // 45 CV
    {WriteEisParams, ReadEisParams},                      // 46 EIS
    {WriteThalesEisParams, ReadThalesEisParams},          // 47 Thales_EIS
    {WriteThalesParams, ReadThalesParams},                // 48 Thales
    {WriteSolChangerParams, ReadSolChangerParams},        // 49 SolChanger
};

}  // namespace qm

namespace {

using namespace qm::ProtKind;


// Lines of the newer generation carry no delay; their keyword ends at the first ":".
constexpr int kNewerKeywordField = 18;

// The character at i; NUL past the highest index.
char At(const char* s, int high, int32_t i) {
  return i >= 0 && i <= high ? s[i] : '\0';
}

bool IsItemEnd(char c) {
  return c == '\0' || c == ' ' || c == ',' || c == ':';
}

// The string reader; the frame reads its first word without passing the following item.
bool ReadStringAt(const ProtocolRecord* protocol, const ProtocolEventRecord* event,
                  int32_t& pos, char* dst, int dstHigh, const char* line, int high,
                  int32_t lineNumber, bool lenient, bool skipAfter) {
  const int32_t length = Length_Strings(line, high);
  if (pos < 0) pos = 0;
  if (pos > length) pos = length;
  const char first = At(line, high, pos);
  if (first == '(' || first == ')' || first == ',' || first == ':') ++pos;
  SkipSpaces_ProtEncode(pos, line, high);

  std::string value;
  bool ok = true;
  const char* message = nullptr;
  if (At(line, high, pos) == '"') {
    ++pos;
    int32_t quotes = 0;
    bool closed = false;
    while (pos < length) {
      const char c = line[pos];
      if (c == '"' && !lenient) {
        ++quotes;
        // An odd-numbered inner quote before a separator closes the value; the others are
        // part of it, so a value may itself hold quoted words.
        if (quotes % 2 == 1 && IsItemEnd(At(line, high, pos + 1))) {
          ++pos;
          closed = true;
          break;
        }
      }
      value += c;
      ++pos;
    }
    if (!closed) {
      const size_t n = value.size();
      if (lenient && n > 1 && value[n - 2] == '"' && value[n - 1] == ' ') {
        value.resize(n - 2);
      } else if (n >= 1 && value[n - 1] == '"') {
        value.resize(n - 1);
      } else {
        ok = false;
        message = "missing end quotes.";
      }
    }
    if (ok && int32_t(value.size()) > dstHigh) {
      ok = false;
      message = "string too long.";
    }
  } else {
    while (pos < length) {
      const char c = line[pos];
      if (!lenient && (c == ' ' || c == '(' || c == ')' || c == ',' || c == ':')) {
        ++pos;
        break;
      }
      value += c;
      ++pos;
    }
    ok = int32_t(value.size()) <= dstHigh;  // an overlong word fails without a message
  }
  if (dst != nullptr && dstHigh >= 0) {
    const size_t n = std::min(value.size(), size_t(dstHigh));
    std::memcpy(dst, value.data(), n);
    dst[n] = '\0';
  }
  if (message != nullptr) WriteError_8(protocol, event, lineNumber, message);
  if (ok && skipAfter) Skip_7(pos, line, high);
  return ok;
}

// Newer-generation lines name their kind before the first ":" and have no delay: the line is
// rewritten to "<kind>   (0.000s):<rest>". At least one blank stays before the "(" so that an
// indented long keyword still frames.
void RewriteNewer_1(char* line, int high) {
  const std::string s(line, size_t(Length_Strings(line, high)));
  const size_t colon = s.find(':');
  std::string out = colon == std::string::npos ? s : s.substr(0, colon);
  do {
    out += ' ';
  } while (out.size() < size_t(kNewerKeywordField));
  out += "(0.000s):";
  if (colon != std::string::npos) out += s.substr(colon + 1);
  Assign_Strings(line, high, out.c_str(), int(out.size()));
}

// Kinds that are written without the delay field and read without one.
bool MayLackDelay(ProtocolEventKind kind) {
  return kind == EndIf || kind == EndRepeat;
}

}  // namespace

bool EncodeEvent_ProtEncode(TreePtr tree, ProtocolRecord* protocol, ProtocolEventRecord* event,
                            int32_t start, int32_t lineNumber, int32_t headerLineNumber,
                            bool newerGeneration, int16_t& level, char* line, int high) {
  if (event == nullptr || line == nullptr || high < 0) return false;
  int32_t length = Length_Strings(line, high);
  if (length > high) {  // a full buffer: keep the terminator inside it
    line[high] = '\0';
    length = high;
  }
  if (start < 0) start = 0;
  if (start > length) start = length;

  if (line[start] == ';') {
    // An annotation never runs; everything after the semicolon is its text.
    event->Kind = Annotation;
    event->Delay = 0.0;
    event->SwitchedOff = true;
    event->Level = 0;
    char* text = event->Params.Text.Text;
    const int32_t n = std::min<int32_t>(length - start - 1, int32_t(sizeof event->Params.Text.Text));
    std::memset(text, 0, sizeof event->Params.Text.Text);
    std::memcpy(text, line + start + 1, size_t(n));
    Assign_Strings(event->KindName, ";");
    return true;
  }

  if (newerGeneration) {
    RewriteNewer_1(line, high);
    length = Length_Strings(line, high);
    if (start > length) start = length;
  }

  // Keywords are compared on the upper-case copy.
  std::string upper(line, size_t(length));
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);

  char word[32] = "";
  int32_t pos = start;
  if (!ReadStringAt(protocol, nullptr, pos, word, int(sizeof word) - 1, upper.c_str(), length,
                    lineNumber, false, false) ||
      word[0] == '\0')
    return false;
  event->SwitchedOff = false;
  if (word[0] == '#') {
    event->SwitchedOff = true;
    DelString_Strings(word, 0, 1);
    // "#" standing apart from its keyword.
    if (word[0] == '\0' &&
        (!ReadStringAt(protocol, nullptr, pos, word, int(sizeof word) - 1, upper.c_str(), length,
                       lineNumber, false, false) ||
         word[0] == '\0'))
      return false;
  }
  Assign_Strings(event->KindName, word);
  StringToEvent_ProtASCII(event);
  EventToString_ProtASCII(event);
  // What the line does not give is what a new event of its kind offers, so that an event reads
  // back as the editor showed it: a value that is not ticked is not written.
  if (event->Kind < Invalid) {
    const bool off = event->SwitchedOff;
    (void)FillDefaultEvent_ProtProcs(event, event->Kind, level);
    event->SwitchedOff = off;
  }

  // The delay stands in brackets after the keyword field; a "(" that served as the word's own
  // separator does not count.
  while (pos < length && line[pos] != '(')
    ++pos;
  if (pos < length) {
    ++pos;
    double delay = 0.0;
    int32_t at = pos;
    if (Engineering_EncodeNext(line, length, at, delay) && std::isfinite(delay)) {
      event->Delay = delay;
      pos = at;
    } else {
      event->Delay = 0.0;
    }
    Skip_7(pos, line, length);
  } else if (MayLackDelay(event->Kind)) {
    event->Delay = 0.0;
  } else {
    return false;
  }
  event->Level = level;

  if (event->Kind >= Invalid) {
    WriteError_8(protocol, event, lineNumber - headerLineNumber, "invalid event.");
    return true;
  }
  const qm::KindReader reader = qm::KindCodecs[event->Kind].read;
  if (reader == nullptr) return true;
  qm::EventLine in{tree,   protocol,   event,           line,  upper.c_str(),
                   length, pos,        lineNumber,      newerGeneration, level, true};
  reader(in);
  return in.result;
}

bool GetString_ProtEncode(const ProtocolRecord* protocol, const ProtocolEventRecord* event,
                          int32_t& pos, char* dst, int dstHigh, const char* line, int high,
                          int32_t lineNumber, bool lenient) {
  if (line == nullptr || high < 0) return false;
  return ReadStringAt(protocol, event, pos, dst, dstHigh, line, high, lineNumber, lenient, true);
}

bool DoesMatch_ProtEncode(int32_t& pos, const char* keyword, const char* line, int high) {
  if (line == nullptr || keyword == nullptr) return false;
  SkipSpaces_ProtEncode(pos, line, high);
  int32_t i = 0;
  while (keyword[i] != '\0') {
    if (At(line, high, pos + i) != keyword[i]) return false;
    ++i;
  }
  pos += i;
  return true;
}

void SkipSpaces_ProtEncode(int32_t& pos, const char* line, int high) {
  if (line == nullptr) return;
  if (pos < 0) pos = 0;
  while (At(line, high, pos) == ' ')
    ++pos;
}

void Skip_7(int32_t& pos, const char* line, int high) {
  if (line == nullptr) return;
  if (pos < 0) pos = 0;
  for (;;) {
    const char c = At(line, high, pos);
    if (c == '\0') return;
    ++pos;
    if (c == ' ' || c == '(' || c == ',' || c == ':') break;
    if (c == ')') {
      const char next = At(line, high, pos);
      if (next == ':' || next == ',') ++pos;
      break;
    }
  }
  SkipSpaces_ProtEncode(pos, line, high);
}

void SkipDeliminators_6(int32_t& pos, const char* line, int high) {
  if (line == nullptr) return;
  if (pos < 0) pos = 0;
  for (;;) {
    const char c = At(line, high, pos);
    if (c != ' ' && c != '=' && c != '"' && c != '\'') return;
    ++pos;
  }
}

void WriteError_8(const ProtocolRecord* protocol, const ProtocolEventRecord* event,
                  int32_t number, const char* message) {
  std::string text = "Protocol ";
  if (protocol != nullptr) {
    text += '"';
    text.append(protocol->Name, strnlen(protocol->Name, sizeof protocol->Name));
    if (event != nullptr) {
      text += "->";
      text.append(event->KindName, strnlen(event->KindName, sizeof event->KindName));
    }
    text += "\", ";
  }
  text += "line[" + std::to_string(number) + "]:  ";
  if (message != nullptr) text += message;
  WriteLine_TermIO(text.c_str());
}

ProtocolEventKind BlockStartEvent_ProtEncode(TreePtr, const ProtocolEventRecord* event,
                                             int32_t level) {
  if (event == nullptr) return Invalid;
  void* node = const_cast<ProtocolEventRecord*>(event);
  void* protocol = GetParent_Tree(node);
  for (int32_t i = GetEntry_Tree(node) - 1; i >= 1; --i) {
    const auto* before = static_cast<const ProtocolEventRecord*>(Get_Tree(protocol, i));
    if (before == nullptr) break;
    if (before->Level < level && (before->Kind == Repeat || before->Kind == If))
      return before->Kind;
  }
  return Invalid;
}

namespace qm {

bool Match(EventLine& in, const char* keyword) {
  return DoesMatch_ProtEncode(in.pos, keyword, in.upper, in.high);
}

bool ReadString(EventLine& in, char* dst, int dstHigh, bool lenient) {
  return ReadStringAt(in.protocol, in.event, in.pos, dst, dstHigh, in.line, in.high,
                      in.lineNumber, lenient, true);
}

// A number that cannot be read leaves the position where it was expected: the scanners may
// have passed a separator looking for it, and the item after it is still to be read.
bool ReadReal(EventLine& in, double& value) {
  const int32_t at = in.pos;
  if (Engineering_EncodeNext(in.line, in.high, in.pos, value) && std::isfinite(value)) return true;
  value = 0.0;  // "inf" and "nan" are no times or values of an event
  in.pos = at;
  return false;
}

bool ReadInt32(EventLine& in, int32_t& value) {
  const int32_t at = in.pos;
  if (Int32_EncodeNext(in.line, in.high, in.pos, value)) return true;
  in.pos = at;
  return false;
}

void ReadKey(EventLine& in, ProtocolKey& key) {
  const int32_t before = in.pos;
  SkipDeliminators_6(in.pos, in.line, in.high);
  if (in.pos > before && in.line[in.pos - 1] == '"') --in.pos;
  KeyCode code = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  bool any = false, frontOnly = true, recognised = false;
  qm::Remote.decodeKey(in.line, in.high, in.pos, code, character, modifiers, any, frontOnly,
                        recognised);
  // A character key needs its character.
  if (!recognised || code < 2 || code > 47 || (code == 2 && character == 0))
    key = {0, 0};
  else
    key = {code, character};
}

void Skip(EventLine& in) {
  Skip_7(in.pos, in.line, in.high);
}

void SkipBlanks(EventLine& in) {
  SkipSpaces_ProtEncode(in.pos, in.line, in.high);
}

void ReportError(const EventLine& in, const char* message) {
  WriteError_8(in.protocol, in.event, in.lineNumber, message);
}

}  // namespace qm
