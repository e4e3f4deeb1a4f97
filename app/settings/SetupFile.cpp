#include "SetupFile.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "Chirp.h"
#include "EncodeNext.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LockIn.h"
#include "Lumeran.h"
#include "MacEnv.h"
#include "OpenSet.h"
#include "Photometry.h"
#include "SECMProcs.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupKeys.h"
#include "SetupProcs.h"
#include "SetupVersion.h"
#include "ShowPulsed.h"
#include "SolChanger.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Decode.h"

namespace {

constexpr int kHeaderBytes = 28;
constexpr int kLastOldVersion = 931;  // files up to this version: index base 1, 16 trace slots

// The header fields, read on their own before the file is accepted.
struct HeaderBuffer {
  char CONFIGURATION[16];
  int32_t FileVersion;
  int32_t NextMBBufferSize;
  bool IsLittleEndian;
  bool NeverStored;
  int8_t FileOS;
};

const char* const kBoardNames[5] = {"ITC-16", "ITC-18", "Mendrel", "Tarvix", "No AD-Board"};

// State of one processing run beside that of the keyed text file.
int32_t version_ = CurrentVersion_SetupFile;  // governs the layout read
int8_t fileOS_ = 2;
std::string damaged_;
std::string backup_;
std::map<std::string, std::vector<std::string>> kept_;

bool MachineIsLittleEndian() { return std::endian::native == std::endian::little; }

// A negative version marks a file whose paths are relative; its layout is that of the
// version's magnitude.
bool OldLayout() { return (version_ < 0 ? -int64_t(version_) : version_) <= kLastOldVersion; }

int Len(const char* s) { return int(std::strlen(s)); }

// ---- keys -------------------------------------------------------------------------------------

char key_[128];

// The key followed by the number as given.
const char* Num(const char* name, int32_t number) {
  std::snprintf(key_, sizeof key_, "%s%d", name, int(number));
  return key_;
}

// ---- plain kinds --------------------------------------------------------------------------------

void Bool(const char* key, bool& v) { ProcessBool_TextFile(key, Len(key), v); }
void I16(const char* key, int16_t& v) { ProcessInt16_TextFile(key, Len(key), v); }
void I32(const char* key, int32_t& v) { ProcessInt32_TextFile(key, Len(key), v); }
void Set16(const char* key, uint16_t& v) { ProcessSet16_TextFile(key, Len(key), v); }
void Rgb(const char* key, RGBColor& v) { ProcessColor_TextFile(key, Len(key), v); }
void Real(const char* key, double& v) { ProcessLongReal_TextFile(key, Len(key), v); }
void Ch(const char* key, char& v) { ProcessChar_TextFile(key, Len(key), v); }
void Str(const char* key, char* v, int capacity) {
  ProcessString_TextFile(key, Len(key), v, capacity - 1);
}
void Card8(const char* key, uint8_t& v) {
  char c = char(v);
  ProcessOrdOfChar_TextFile(key, Len(key), c);
  v = uint8_t(c);
}
void Int8(const char* key, int8_t& v) {
  uint8_t b = uint8_t(v);
  ProcessByte_TextFile(key, Len(key), b);
  v = int8_t(b);
}

bool Reading() { return !ToDisk_TextFile; }
bool Ok() { return ErrorNumber_TextFile == 0; }

// A window top: on reading a file of the other platform, non-zero tops move down by 14.
void Top(const char* key, int16_t& v) {
  I16(key, v);
  if (Reading() && Ok() && fileOS_ == 1 && v != 0) v = int16_t(v + 14);
}

void Path(const char* key, char* v, int capacity) {
  Str(key, v, capacity);
  if (Reading() && Ok() && fileOS_ == 1 && v[0] != 0) ReplaceSeparator_IOFiles(v, capacity - 1);
}
template <std::size_t N> void Path(const char* key, char (&v)[N]) { Path(key, v, int(N)); }
template <std::size_t N> void Str(const char* key, char (&v)[N]) { Str(key, v, int(N)); }

// Byte arrays of more than 32 bytes: one line of 32 per key numbered from 0.
void ByteLines(const char* key, uint8_t* bytes, int count, bool binhex) {
  for (int line = 0; line * 32 < count && Ok(); ++line) {
    const int n = count - line * 32 < 32 ? count - line * 32 : 32;
    const char* k = count > 32 ? Num(key, line) : key;
    if (binhex)
      ProcessBinhex_TextFile(k, Len(k), bytes + line * 32, n);
    else
      ProcessByteArray_TextFile(k, Len(k), bytes + line * 32, n - 1);
  }
}

// ---- lines parsed here --------------------------------------------------------------------------

void SetError(const char* key, const char* reason) {
  ErrorNumber_TextFile = -1;
  char text[128] = "\"";
  Concat_Strings(text, key, Len(key));
  Concat_Strings(text, "\"");
  Concat_Strings(text, reason, Len(reason));
  Assign_Strings(ErrorDescr_TextFile, text);
}

// The value part of a line of the file, read item by item.
struct Cursor {
  const char* key;
  int32_t pos;
  bool quiet = false;  // a trial reading: a failure is not reported

  void Report(void (*report)(const char*, int)) {
    if (!quiet) report(key, Len(key));
  }

  char At(int32_t i) const { return i < int32_t(sizeof Line_TextFile) ? Line_TextFile[i] : 0; }
  void SkipBlanks() {
    while (At(pos) == ' ' || At(pos) == '\t') ++pos;
  }
  // The comma that ends a field, if the number reader has not taken it already: it reads a
  // comma right after digits ("0, ") as a decimal point.
  void SkipComma() {
    SkipBlanks();
    if (At(pos) == ',') ++pos;
  }
  void SkipSeparators() {
    while (At(pos) == ' ' || At(pos) == '\t' || At(pos) == ',') ++pos;
  }
  bool AtEnd() {
    int32_t p = pos;
    while (At(p) == ' ' || At(p) == '\t') ++p;
    return At(p) == 0;
  }
  bool NumberFollows() {
    SkipSeparators();
    char c = At(pos);
    if (c == '+' || c == '-') c = At(pos + 1);
    return (c >= '0' && c <= '9') || c == '.' || c == 'I' || c == 'N' || c == 'i' || c == 'n';
  }
  bool Int(int32_t& v) {
    if (!NumberFollows() ||
        !Integer_EncodeNext(Line_TextFile, int(sizeof Line_TextFile) - 1, pos, v)) {
      Report(EncodingError_TextFile);
      return false;
    }
    return true;
  }
  bool RealValue(double& v) {
    if (!NumberFollows()) {
      Report(EncodingError_TextFile);
      return false;
    }
    const int32_t start = pos;
    if (!Real_EncodeNext(Line_TextFile, int(sizeof Line_TextFile) - 1, pos, v)) {
      Report(EncodingError_TextFile);
      return false;
    }
    // The number reader takes "-INF" as the positive infinity; the written sign counts.
    if (std::isinf(v) && At(start) == '-') v = -std::fabs(v);
    return true;
  }
  // A text between double quotes, at most capacity - 1 characters. It ends at the first
  // double quote after the opening one (closing FALSE) or at the last one of the line.
  bool Quoted(char* v, int capacity, bool last = false) {
    SkipSeparators();
    if (At(pos) != '"') {
      Report(QuoteNotFound_TextFile);
      return false;
    }
    int32_t end = pos + 1;
    while (At(end) != 0 && At(end) != '"') ++end;
    if (last)
      for (int32_t e = end; At(e) != 0; ++e)
        if (At(e) == '"') end = e;
    return Take(v, capacity, end);
  }
  // The text from the opening quote at pos to the closing one at end.
  bool Take(char* v, int capacity, int32_t end) {
    if (At(end) != '"') {
      Report(QuoteNotFound_TextFile);
      return false;
    }
    const int32_t n = end - pos - 1;
    if (n > capacity - 1) {
      Report(InputOverflow_TextFile);
      return false;
    }
    std::memcpy(v, Line_TextFile + pos + 1, std::size_t(n));
    v[n] = 0;
    pos = end + 1;
    return true;
  }
};

struct QuotedField {
  char* text;
  int capacity;
};

// Reads the quoted texts that begin a channel or parameter line, then the rest of the line
// with rest(cursor). The texts are written as they are, so a text may hold double quotes of
// its own: each text ends at the first of its double quotes that a comma follows and with
// which the whole line reads (for texts without quotes, the first one). When no reading fits,
// the line is read once more taking the first quotes, which also reads lines without commas,
// and that reading reports the fault.
template <class Rest>
bool QuotedThen(Cursor& c, std::span<const QuotedField> texts, Rest rest) {
  auto trial = [&](auto& self, Cursor k, std::size_t t) -> bool {
    if (t == texts.size()) return rest(k);
    k.SkipSeparators();
    if (k.At(k.pos) != '"') return false;
    for (int32_t end = k.pos + 1; k.At(end) != 0; ++end) {
      // Another item follows a text after a comma.
      int32_t after = end + 1;
      while (k.At(after) == ' ' || k.At(after) == '\t') ++after;
      if (k.At(end) != '"' || k.At(after) != ',') continue;
      if (end - k.pos - 1 > texts[t].capacity - 1) return false;
      Cursor next = k;
      if (next.Take(texts[t].text, texts[t].capacity, end) && self(self, next, t + 1))
        return true;
    }
    return false;
  };
  Cursor quiet = c;
  quiet.quiet = true;
  if (trial(trial, quiet, 0)) return true;
  for (const QuotedField& f : texts)
    if (!c.Quoted(f.text, f.capacity)) return false;
  return rest(c);
}

// Finds the key's line for reading; FALSE when it is missing or an error is pending.
bool Find(const char* key, Cursor& c) {
  if (!Ok()) return false;
  c.key = key;
  c.pos = 0;
  return FindLine_TextFile(key, Len(key), c.pos);
}

// Writes key, a blank and the value as one line.
void Put(const char* key, const std::string& value) {
  if (!Ok()) return;
  std::string line = std::string(key) + " " + value;
  if (line.size() >= sizeof Line_TextFile) {
    OutputOverflow_TextFile(key, Len(key));
    return;
  }
  std::memcpy(Line_TextFile, line.c_str(), line.size() + 1);
  WriteLine_TextFile();
}

std::string Quote(const char* text, int capacity) {
  return "\"" + std::string(text, strnlen(text, std::size_t(capacity))) + "\"";
}
std::string RealText(double x, int width) {
  // The number text has no sign for an infinity: the negative one would read back positive.
  if (std::isinf(x) && x < 0) return "-INF";
  char t[40] = "";
  Scientific_Decode(width >= 16 ? ReadableReal_TextFile(x) : x, t, width);
  std::string s(t);
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? s : s.substr(first);
}

void WDescr(const char* key, WindowDescriptor& w, bool topFix) {
  if (!Ok()) return;
  if (!Reading()) {
    Put(key, std::to_string(w.Left) + ", " + std::to_string(w.Bottom) + ", " +
                 std::to_string(w.Right) + ", " + std::to_string(w.Top) + ", " +
                 std::to_string(w.Font) + ", " + std::to_string(w.Size));
    return;
  }
  Cursor c;
  if (!Find(key, c)) return;
  int32_t v[6];
  for (int32_t& x : v)
    if (!c.Int(x)) return;
  w.Left = int16_t(v[0]);
  w.Bottom = int16_t(v[1]);
  w.Right = int16_t(v[2]);
  w.Top = int16_t(v[3]);
  w.Font = int16_t(v[4]);
  w.Size = int16_t(v[5]);
  if (topFix && fileOS_ == 1 && w.Top != 0) w.Top = int16_t(w.Top + 14);
}

// Kinds 5 and 6, the remote and the local mode of one amplifier, share their name; the local
// mode adds a line of its own ("ActiveAmplLocal  TRUE"). Files without that line, those of
// earlier versions among them, read as before.
void Amplifier(const char* key, uint8_t& kind, char version) {
  char name[40] = "";
  char local[64];
  std::snprintf(local, sizeof local, "%sLocal", key);
  if (!Reading()) ToAmplifierName_Amplifier(kind, version, name, int(sizeof name) - 1);
  const int32_t notFound = ID_NotFound_TextFile;
  Str(key, name);
  if (!Reading()) {
    if (kind == 6) Put(local, " TRUE");
    return;
  }
  // A missing key leaves the kind as it was.
  if (!Ok() || ID_NotFound_TextFile != notFound) return;
  if (!NameToAmplifier_SetupFile(name, version, kind)) {
    SetError(key, ": Amplifier incorrect.");
    return;
  }
  int32_t at = 0;
  if (kind == 5 && FindOptionalLine_TextFile(local, Len(local), at) &&
      (Line_TextFile[at] == 'T' || Line_TextFile[at] == 't'))
    kind = 6;
}

void Board(const char* key, uint8_t& board) {
  char name[40] = "";
  if (!Reading()) Assign_Strings(name, kBoardNames[board <= 4 ? board : 4], 39);
  const int32_t notFound = ID_NotFound_TextFile;
  Str(key, name);
  if (!Reading() || !Ok() || ID_NotFound_TextFile != notFound) return;
  for (uint8_t k = 0; k <= 4; ++k)
    if (EqualCap_Strings(name, 39, kBoardNames[k], Len(kBoardNames[k]))) {
      board = k;
      return;
    }
  board = 4;
  SetError(key, ": ADBoard incorrect.");
}

std::string SeparatorItem(char c) {
  if (c == '\t') return "HT";
  // A line end inside quotes would break the line: written by name as the reader takes it.
  if (c == '\n') return "LF";
  if (c == '\r') return "CR";
  if (c == 0) return "\"\"";
  return std::string("\"") + c + "\"";
}

void Separator(const char* key, char (&sep)[4]) {
  if (!Ok()) return;
  if (!Reading()) {
    Put(key, SeparatorItem(sep[0]) + ", " + SeparatorItem(sep[1]));
    return;
  }
  Cursor c;
  if (!Find(key, c)) return;
  sep[0] = ' ';
  sep[1] = ' ';
  sep[2] = 0;
  for (int i = 0; i < 2; ++i) {
    c.SkipSeparators();
    const char a = c.At(c.pos), b = c.At(c.pos + 1);
    if (a == 'H' && b == 'T') {
      sep[i] = '\t';
      c.pos += 2;
    } else if (a == 'L' && b == 'F') {
      sep[i] = '\n';
      c.pos += 2;
    } else if (a == 'C' && b == 'R') {
      sep[i] = '\r';
      c.pos += 2;
    } else if (a == '"' && b == '"') {
      sep[i] = 0;
      c.pos += 2;
    } else if (a == '"' && b != 0 && c.At(c.pos + 2) == '"') {
      sep[i] = b;
      c.pos += 3;
    } else {
      QuoteNotFound_TextFile(key, Len(key));
      return;
    }
  }
}

void Dac(const char* key, DacDescriptor& d) {
  if (!Ok()) return;
  if (!Reading()) {
    Put(key, Quote(d.Name, 32) + ", " + Quote(d.Unit, 8) + ", " + RealText(d.Factor, 16) + ", " +
                 RealText(d.Offset, 16) + ", " + std::to_string(d.ScaleMode) + ", " +
                 Quote(d.ScaleText, 256));
    return;
  }
  Cursor c;
  if (!Find(key, c)) return;
  DacDescriptor r = d;
  bool noScaleQuote = false;
  auto rest = [&](Cursor& k) {
    if (!k.RealValue(r.Factor) || !k.RealValue(r.Offset)) return false;
    r.ScaleMode = 0;
    r.ScaleText[0] = 0;
    if (k.AtEnd()) return true;
    k.SkipComma();  // after the offset
    k.SkipBlanks();
    const char a = k.At(k.pos), b = k.At(k.pos + 1);
    if ((a >= '0' && a <= '9') || ((a == '-' || a == '+') && b >= '0' && b <= '9')) {
      int32_t mode = 0;
      if (!k.Int(mode)) return false;
      r.ScaleMode = uint8_t(mode);
      k.SkipComma();
    } else {
      r.ScaleMode = 1;  // a line naming only a lookup table
    }
    k.SkipBlanks();
    if (k.At(k.pos) != '"') {
      k.Report(QuoteNotFound_TextFile);
      r.ScaleMode = 0;
      r.ScaleText[0] = 0;
      noScaleQuote = !k.quiet;
      return false;
    }
    // The last text of the line ends at its last double quote.
    if (!k.Quoted(r.ScaleText, 256, true)) return false;
    if (r.ScaleText[0] == 0) r.ScaleMode = 0;
    return true;
  };
  const QuotedField texts[] = {{r.Name, 32}, {r.Unit, 8}};
  if (QuotedThen(c, texts, rest) || noScaleQuote) d = r;
}

void Param(const char* key, ParamDescriptor& p) {
  if (!Ok()) return;
  if (!Reading()) {
    Put(key, Quote(p.LookupTable, 256) + ", " + Quote(p.Name, 32) + ", " + Quote(p.Unit, 8) +
                 ", " + RealText(p.Factor, 16) + ", " + RealText(p.Offset, 16) + ", " +
                 RealText(p.EnteredValue, 16) + ", " + (p.Shown ? "1" : "0") + ", " +
                 std::to_string(p.Source));
    return;
  }
  Cursor c;
  if (!Find(key, c)) return;
  ParamDescriptor r = p;
  int32_t shown = 0, source = 0;
  const QuotedField texts[] = {{r.LookupTable, 256}, {r.Name, 32}, {r.Unit, 8}};
  if (!QuotedThen(c, texts, [&](Cursor& k) {
        return k.RealValue(r.Factor) && k.RealValue(r.Offset) && k.RealValue(r.EnteredValue) &&
               k.Int(shown) && k.Int(source);
      }))
    return;
  r.Value = r.EnteredValue;
  r.Shown = shown == 1;
  r.Source = uint8_t(source);
  p = r;
}

void Printer(const char* key, qm::PrinterLayout& p) {
  if (!Ok()) return;
  if (!Reading()) {
    std::string v;
    for (double f : p.Fraction) v += RealText(f, 9) + ", ";
    v += std::to_string(p.Across) + ", " + std::to_string(p.Down) + ", " +
         (p.PrintComment ? "1" : "0") + ", " + (p.PrintFrame ? "1" : "0");
    Put(key, v);
    return;
  }
  Cursor c;
  if (!Find(key, c)) return;
  qm::PrinterLayout r = p;
  int32_t across = 0, down = 0, comment = 0, frame = 0;
  for (double& f : r.Fraction)
    if (!c.RealValue(f)) return;
  if (!c.Int(across) || !c.Int(down) || !c.Int(comment) || !c.Int(frame)) return;
  r.Across = int16_t(across);
  r.Down = int16_t(down);
  r.PrintComment = comment == 1;
  r.PrintFrame = frame == 1;
  p = r;
}

// ---- blocks -------------------------------------------------------------------------------------

void Header(HeaderBuffer& h, bool& complete) {
  Str("CONFIGURATION", h.CONFIGURATION);
  if (!Reading()) {
    char version[40] = "";
    Assign_Strings(version, TextVersion_StimBase);
    Str("ProgramVersion", version);
  }
  I32("FileVersion", h.FileVersion);
  I32("NextMBBufferSize", h.NextMBBufferSize);
  Bool("IsLittleEndian", h.IsLittleEndian);
  Bool("NeverStored", h.NeverStored);
  complete = Ok() && ID_NotFound_TextFile == 0;
  // FileOS may be missing; an incomplete header keeps the description of its missing key.
  if (complete) Int8("FileOS", h.FileOS);
}

// ---- the main block: a walk of its table ------------------------------------------------------

namespace set = qm::settings;

// Reads or writes one key of the table at its field.
void Walk(const set::Key& k, char* field, const char* key) {
  switch (k.kind) {
  case set::Kind::Flag:
    Bool(key, *reinterpret_cast<bool*>(field));
    break;
  case set::Kind::Byte:
    Int8(key, *reinterpret_cast<int8_t*>(field));
    break;
  case set::Kind::Ordinal:
    Card8(key, *reinterpret_cast<uint8_t*>(field));
    break;
  case set::Kind::Int16:
    I16(key, *reinterpret_cast<int16_t*>(field));
    break;
  case set::Kind::Int32:
    I32(key, *reinterpret_cast<int32_t*>(field));
    break;
  case set::Kind::Set16:
    Set16(key, *reinterpret_cast<uint16_t*>(field));
    break;
  case set::Kind::Real:
    Real(key, *reinterpret_cast<double*>(field));
    break;
  case set::Kind::Char:
    Ch(key, *field);
    break;
  case set::Kind::Colour:
    Rgb(key, *reinterpret_cast<RGBColor*>(field));
    break;
  case set::Kind::Top:
    Top(key, *reinterpret_cast<int16_t*>(field));
    break;
  case set::Kind::Text:
    Str(key, field, int(k.size));
    break;
  case set::Kind::Path:
    Path(key, field, int(k.size));
    break;
  case set::Kind::Window:
  case set::Kind::WindowTop:
    WDescr(key, *reinterpret_cast<WindowDescriptor*>(field), k.kind == set::Kind::WindowTop);
    break;
  case set::Kind::Amplifier:
    Amplifier(key, *reinterpret_cast<uint8_t*>(field), Settings_Setup.AmplVersion);
    break;
  case set::Kind::Board:
    Board(key, *reinterpret_cast<uint8_t*>(field));
    break;
  case set::Kind::Separator:
    Separator(key, *reinterpret_cast<char(*)[4]>(field));
    break;
  case set::Kind::Dac:
    Dac(key, *reinterpret_cast<DacDescriptor*>(field));
    break;
  case set::Kind::Param:
    Param(key, *reinterpret_cast<ParamDescriptor*>(field));
    break;
  case set::Kind::Printer:
    Printer(key, *reinterpret_cast<qm::PrinterLayout*>(field));
    break;
  case set::Kind::Bytes:
    ByteLines(key, reinterpret_cast<uint8_t*>(field), int(k.size), false);
    break;
  case set::Kind::Group:
  case set::Kind::Step:
    break;
  }
}

// The members of a group, element by element, each key followed by the element's number.
void WalkGroup(const set::Key& group, std::span<const set::Key> members, bool old) {
  SettingsRecord& s = Settings_Setup;
  auto element = [&](std::size_t e, int32_t number) {
    for (const set::Key& m : members) {
      char key[64];
      std::snprintf(key, sizeof key, "%s%d", m.text, int(number));
      Walk(m, set::Field(s, m, e), key);
    }
  };
  const int32_t base = IndexBase_TextFile;
  const std::size_t count = members.front().count;
  switch (group.numbering) {
  case set::Numbering::Indexed:
    for (std::size_t e = 0; e < count; ++e)
      element(e, int32_t(e) + base);
    break;
  case set::Numbering::Numbered:
    for (std::size_t e = 0; e < count; ++e)
      element(e, int32_t(e) + 1);
    break;
  case set::Numbering::Slots: {
    // Old files have 16 trace slots; the four trace buffers follow the last slot.
    const int32_t last = old ? 16 : 32;
    for (int32_t t = 0; t <= last; ++t)
      element(std::size_t(t), t + base);
    for (int32_t b = 1; b <= 4; ++b)
      element(std::size_t(32 + b), last + b + base);
    break;
  }
  case set::Numbering::Values: {
    const int32_t last = old ? 15 : 31;
    for (int32_t n = 0; n <= last; ++n)
      element(std::size_t(n), n + base);
    break;
  }
  }
}

void RunStep(set::Step step, bool old) {
  SettingsRecord& s = Settings_Setup;
  switch (step) {
  case set::Step::BoardNumber:
    if (Reading() && s.ADBoardNo > 5) s.ADBoardNo = 3;
    break;
  case set::Step::AutoGain:
    if (Reading())
      for (int32_t t = 0; t <= 32; ++t)
        if (s.AutoGain[t] == 0.0) s.AutoGain[t] = 1.0;
    break;
  case set::Step::Protocols:
    if (Reading()) {
      if (s.FixedProtocols > 39) s.FixedProtocols = 39;
      if (s.AmplProtocols > 24) s.AmplProtocols = 24;
    }
    break;
  case set::Step::SerialDialog:
    if (Ok()) ProcessSettings_SerialDialog(ToDisk_TextFile);
    break;
  case set::Step::ValueNames:
    if (Reading())
      for (int32_t n = 0; n <= (old ? 15 : 31); ++n)
        if (s.ValueName[n][0] == 0)
          std::snprintf(s.ValueName[n], sizeof s.ValueName[n], "Value-%d", int(n + 1));
    break;
  case set::Step::WindowSwitch:
    if (Reading() && (version_ < 0 ? -int64_t(version_) : version_) <= 937) {
      s.WindowSwitch[79] = 0;
      s.WindowSwitch[78] = 3;
    }
    break;
  case set::Step::PgfLeaks:
    if (ProgramKind_StimBase == 2)
      Bool("ShowPgfLeaks", s.ShowPgfLeaks);
    else
      s.ShowPgfLeaks = ProgramKind_StimBase != 3;
    break;
  }
}

void MainBlock() {
  const bool old = Reading() && OldLayout();
  IndexBase_TextFile = old ? 1 : 0;
  const std::span<const set::Key> keys = set::MainBlock();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const set::Key& k = keys[i];
    if (k.kind == set::Kind::Group) {
      WalkGroup(k, keys.subspan(i + 1, k.members), old);
      i += k.members;
    } else if (k.kind == set::Kind::Step) {
      RunStep(k.step, old);
    } else {
      Walk(k, set::Field(Settings_Setup, k), k.text);
    }
  }
}

bool Sections(bool toDisk) {
  return ProcessSettings_ShowPulsed(toDisk) && ProcessSettings_Photometry(toDisk) &&
         ProcessSettings_LockIn(toDisk) && ProcessSettings_Chirp(toDisk) &&
         ProcessSettings_SolChanger(toDisk) && ProcessSettings_Lumeran(toDisk) &&
         ProcessSettings_Amplifier(toDisk) && ProcessSettings_SECMProcs(toDisk);
}

void FileError() {
  ErrorNumber_TextFile = Result_IOBase != 0 ? Result_IOBase : -1;
  Message_IOFiles(ErrorNumber_TextFile, ErrorDescr_TextFile);
}

HeaderBuffer FromRecord() {
  const SettingsRecord& s = Settings_Setup;
  HeaderBuffer h{};
  std::memcpy(h.CONFIGURATION, s.CONFIGURATION, sizeof h.CONFIGURATION);
  h.FileVersion = s.FileVersion;
  h.NextMBBufferSize = s.NextMBBufferSize;
  h.IsLittleEndian = s.IsLittleEndian;
  h.NeverStored = s.NeverStored;
  h.FileOS = s.FileOS;
  return h;
}

void ToRecord(const HeaderBuffer& h) {
  SettingsRecord& s = Settings_Setup;
  std::memcpy(s.CONFIGURATION, h.CONFIGURATION, sizeof h.CONFIGURATION);
  s.FileVersion = h.FileVersion;
  s.NextMBBufferSize = h.NextMBBufferSize;
  s.IsLittleEndian = h.IsLittleEndian;
  s.NeverStored = h.NeverStored;
  s.FileOS = h.FileOS;
}

// Checks the stored CRC against the computed one; an error is set when they disagree.
void VerifyCRC(uint32_t stored, uint32_t computed, bool fileLittleEndian) {
  if (stored == computed) return;
  if (!State_StimBase.GLPMode && (stored == 0 || fileLittleEndian != MachineIsLittleEndian()))
    return;
  ErrorNumber_TextFile = -1;
  Assign_Strings(ErrorDescr_TextFile, "CRC error in Configuration file.");
}

// One pass over the whole file in the direction given.
bool ProcessFile_7(FileHandle& file, bool toDisk) {
  SettingsRecord& s = Settings_Setup;
  InitVariables_TextFile(file, toDisk);
  if (!SetPosition_IOBytes(file, 0, 0)) {
    FileError();
    return false;
  }
  HeaderBuffer h = FromRecord();
  bool complete = false;
  Header(h, complete);
  if (!complete) {
    if (Ok()) ErrorNumber_TextFile = -1;  // the description names the missing key
    return false;
  }
  if (!toDisk) ToRecord(h);
  version_ = toDisk ? CurrentVersion_SetupFile : s.FileVersion;
  fileOS_ = toDisk ? int8_t(2) : s.FileOS;
  MainBlock();
  IndexBase_TextFile = 0;
  if (Ok()) Sections(toDisk);
  ByteLines("GLPParams", s.GLPParams, 2048, true);
  if (!Ok()) return false;
  if (toDisk && !State_StimBase.GLPMode && Exists_TellTaleFile("StoreDef.On")) {
    s.CRC = 0;
    Put("CRC", "0");
    return Ok();
  }
  uint32_t stored = s.CRC, computed = 0;
  const int32_t notFound = ID_NotFound_TextFile;
  const bool found = ProcessCRC_TextFile(stored, computed);
  ID_NotFound_TextFile = notFound;
  s.CRC = stored;
  if (!Ok()) return false;
  if (!found) {
    ErrorNumber_TextFile = -1;  // the description names the missing line
    return false;
  }
  if (!toDisk) VerifyCRC(stored, computed, s.IsLittleEndian);
  return Ok();
}

std::string FileNameOf(const char* path, int high) {
  char name[256] = "";
  ExtractNameFromPath_IOBase(path, high, name, 255);
  return std::string(name).substr(0, 80);
}

void LoadErrorAlert(const char* message) {
  char text[256] = "";
  Assign_Strings(text, message, Len(message));
  Concat_Strings(text, "\n\n");
  Concat_Strings(text, ErrorDescr_TextFile);
  Choice_Alert(text, "", "", "OK", 3);
}

enum class HeaderCheck { Text, OldBinary, Foreign, Unreadable, BadHeader };

// The first bytes of the file decide whether it is a configuration of this program.
HeaderCheck CheckHeader(FileHandle& file, HeaderBuffer& h) {
  char raw[kHeaderBytes + 1] = {};
  int32_t count = kHeaderBytes;
  if (!SetPosition_IOBytes(file, 0, 0) || !Read_IOBytes(file, count, raw) ||
      count < kHeaderBytes)
    return HeaderCheck::Unreadable;
  const std::string first(raw, 16);
  const bool text = first.find("CONFIGURATION") != std::string::npos;
  h = HeaderBuffer{};
  if (text) {
    InitVariables_TextFile(file, false);
    bool complete = false;
    if (!SetPosition_IOBytes(file, 0, 0)) {
      FileError();
      return HeaderCheck::BadHeader;
    }
    Header(h, complete);
    if (!complete) {
      if (Ok()) ErrorNumber_TextFile = -1;
      return HeaderCheck::BadHeader;
    }
  } else {
    std::memcpy(h.CONFIGURATION, raw, 16);
  }
  char program[16] = "";
  Assign_Strings(program, LongName_MacEnv);
  if (!Equal_Strings(h.CONFIGURATION, 15, program, 15)) return HeaderCheck::Foreign;
  return text ? HeaderCheck::Text : HeaderCheck::OldBinary;
}

} // namespace

// ---- exported -----------------------------------------------------------------------------------

bool Read_SetupFile(const char* path, int high, FileHandle& file, bool& touched) {
  Body_SetupVersion();
  touched = false;
  const std::string resolved = qm::ResolvePath(path, high);
  auto failed = [&]() {
    damaged_ = resolved;
    return false;
  };
  HeaderBuffer h{};
  switch (CheckHeader(file, h)) {
  case HeaderCheck::Unreadable:
    IOError_Alert("Error reading Configuration Header");
    return failed();
  case HeaderCheck::BadHeader:
    LoadErrorAlert("Error loading Configuration:");
    return failed();
  case HeaderCheck::OldBinary:
    Beep_Alert();
    OK_Alert("This is an old binary Configuration file. It can be converted with version 2x40!");
    return failed();
  case HeaderCheck::Foreign: {
    Beep_Alert();
    const std::string text = "File \"" + FileNameOf(path, high) + "\" is not a correct " +
                             "Configuration file!";
    OK_Alert(text.c_str(), int(text.size()));
    return failed();
  }
  case HeaderCheck::Text:
    break;
  }
  if (!SetPosition_IOBytes(file, 0, 0)) {
    IOError_Alert("Error reading Configuration File");
    return failed();
  }
  InitSettings_SetupProcs(false);
  touched = true;
  for (auto& section : kept_) section.second.clear();
  if (!ProcessFile_7(file, false)) {
    LoadErrorAlert("Error loading Configuration:");
    return failed();
  }
  if (ID_NotFound_TextFile > 0) {
    if (State_StimBase.GLPMode) {
      LoadErrorAlert("Error loading Configuration:");
      return failed();
    }
    WriteString_TermIO("Configuration file successfully loaded, ");
    WriteInt_TermIO(ID_NotFound_TextFile, 0);
    WriteLine_TermIO(" new parameter(s) added.");
  }
  return true;
}

bool Save_SetupFile(FileHandle& file) {
  Body_SetupVersion();
  const bool ok = ProcessFile_7(file, true);
  if (!ok) LoadErrorAlert("Error saving Configuration:");
  return ok;
}

namespace {
std::string storeError_;  // why the last store failed; empty when it stood

// A store that failed, named with its file and the cause: in the notebook and, while alerts
// are allowed, in an alert.
bool StoreFailed(const std::string& target, std::string_view cause,
                 const char* what = "Error saving Configuration File") {
  storeError_ = std::string(what) + " \"" + target + "\": " + std::string(cause);
  WriteAlertLine_TermIO(storeError_);
  if (State_StimBase.ShowAlerts) OK_Alert(storeError_);
  return false;
}
bool StoreFailed(const std::string& target, int16_t code,
                 const char* what = "Error saving Configuration File") {
  char cause[81] = {};
  Message_IOFiles(code != 0 ? code : -36, cause);
  return StoreFailed(target, std::string_view(cause, strnlen(cause, 80)), what);
}
}  // namespace

bool ReadBatchPath_SetupFile(const char* path, int high) {
  FileHandle file;
  if (!Open_IOBytes(path, high, nullptr, ReadMode_IOBase, file)) return false;
  HeaderBuffer h{};
  bool ok = CheckHeader(file, h) == HeaderCheck::Text;
  int8_t kind = 0;
  bool noWrite = false, sync = false, polling = false;
  char batchPath[256] = "";
  if (ok) {
    InitVariables_TextFile(file, false);
    ok = SetPosition_IOBytes(file, 0, 0);
    fileOS_ = h.FileOS;
    if (ok) {
      SettingsRecord& s = Settings_Setup;
      kind = s.BatchCommKind;
      noWrite = s.BatchCommNoWrite;
      sync = s.BatchCommSync;
      polling = s.BatchCommPolling;
      Assign_Strings(batchPath, s.BatchCommPath);
      Int8("BatchCommKind", kind);
      Bool("BatchCommNoWrite", noWrite);
      Bool("BatchCommSync", sync);
      Bool("BatchCommPolling", polling);
      Path("BatchCommPath", batchPath);
      ok = Ok() && ID_NotFound_TextFile == 0;
    }
    if (ok) {
      uint32_t stored = 0, computed = 0;
      ok = ProcessCRC_TextFile(stored, computed);
      if (ok) VerifyCRC(stored, computed, h.IsLittleEndian);
      ok = ok && Ok() && kind != 0;
    }
  }
  Close_IOBytes(file);
  if (ok) {
    // Only a complete, verified set replaces what the settings hold.
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = kind;
    s.BatchCommNoWrite = noWrite;
    s.BatchCommSync = sync;
    s.BatchCommPolling = polling;
    Assign_Strings(s.BatchCommPath, batchPath);
  }
  return ok;
}

int32_t FixAmplifierKind_SetupFile(int32_t kind) {
  if (kind == 0) return 0;
  if (kind >= 1 && kind <= 8) return kind + 1;
  if (kind == 10) return 1;
  return 10;
}

bool NameToAmplifier_SetupFile(const char* name, int high, char version, uint8_t& kind) {
  for (uint8_t k = 0; k <= 10; ++k) {
    char candidate[40] = "";
    ToAmplifierName_Amplifier(k, version, candidate, int(sizeof candidate) - 1);
    if (EqualCap_Strings(name, high, candidate, int(sizeof candidate) - 1)) {
      kind = k;
      return true;
    }
  }
  kind = 10;
  return false;
}

namespace qm {

const char* DamagedSetupFile() { return damaged_.c_str(); }
const char* SetupFileBackup() { return backup_.c_str(); }
void ForgetDamagedSetupFile() {
  damaged_.clear();
  backup_.clear();
}

bool StoreSetupFile(const char* path, int high) {
  return StoreSetupFile(path, high, [] { return true; });
}

bool StoreSetupFile(const char* path, int high, const std::function<bool()>& beforePlacing) {
  const std::string target = ResolvePath(path, high);
  storeError_.clear();
  // Never over one of the open data set's files or another file the program holds, under any
  // spelling or through a link; the configuration's own file under any of its names.
  if (const std::string refusal = qm::WriterRefusal(target, qm::kConfigurationWriter);
      !refusal.empty()) {
    storeError_ = refusal;
    WriteAlertLine_TermIO(storeError_);
    if (State_StimBase.ShowAlerts) OK_Alert(storeError_);
    return false;
  }
  // The file that failed to load is kept beside the new one before it is replaced.
  int32_t length = 0;
  if (!damaged_.empty() && damaged_ == target &&
      Lookup_IOFiles(target.c_str(), int(target.size()), length)) {
    std::string name;
    bool copied = false;
    for (int n = 1; n <= 99 && !copied; ++n) {
      name = target + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
      int32_t ignored = 0;
      if (Lookup_IOFiles(name.c_str(), int(name.size()), ignored)) continue;
      copied = Copy_IOFiles(target.c_str(), int(target.size()), name.c_str(), int(name.size()));
      if (!copied) break;
    }
    if (!copied)
      return StoreFailed(name, Result_IOBase, "Error keeping the damaged Configuration File");
    backup_ = name;
    damaged_.clear();
    const std::string line = "Configuration file that could not be loaded kept as \"" + name + "\".";
    WriteLine_TermIO(line.c_str(), int(line.size()));
  }
  FileHandle file;
  if (!OpenTextFileStore(target.c_str(), int(target.size()), file))
    return StoreFailed(target, Result_IOBase, "Error creating Configuration File");
  Body_SetupVersion();
  const bool written = ProcessFile_7(file, true);
  const std::string description(ErrorDescr_TextFile, strnlen(ErrorDescr_TextFile, 127));
  // The store puts the new file in place only when the pass ended without error.
  bool refused = false;
  const auto before = [&] {
    refused = !beforePlacing();
    return !refused;
  };
  if (!CommitTextFileStore(target.c_str(), int(target.size()), file, before)) {
    if (refused) return false;
    return written ? StoreFailed(target, Result_IOBase) : StoreFailed(target, description);
  }
  return true;
}

const std::string& LastSetupStoreError() { return storeError_; }

bool KeepSectionLines(const char* section, std::initializer_list<const char*> keys,
                      const char* prefix) {
  if (!Ok() || FileHandlePtr_TextFile == nullptr) return Ok();
  std::vector<std::string>& lines = kept_[section];
  if (ToDisk_TextFile) {
    for (const std::string& line : lines) {
      if (!Ok()) break;
      std::memcpy(Line_TextFile, line.c_str(), line.size() + 1);
      WriteLine_TextFile();
    }
    return Ok();
  }
  lines.clear();
  FileHandle& file = *FileHandlePtr_TextFile;
  int32_t position = 0;
  if (!GetPosition_IOBytes(file, position) || !SetPosition_IOBytes(file, 0, 0)) {
    FileError();
    return false;
  }
  std::vector<char> buffer(sizeof Line_TextFile);
  for (;;) {
    int32_t count = int32_t(buffer.size()) - 1;
    if (!ReadLine_IOBytes(file, count, buffer.data())) break;
    const std::string line(buffer.data(), std::size_t(count < 0 ? 0 : count));
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const std::size_t end = line.find_first_of(" \t", start);
    const std::string token = line.substr(start, end == std::string::npos ? end : end - start);
    bool take = prefix != nullptr && token.compare(0, std::strlen(prefix), prefix) == 0;
    for (const char* k : keys) take = take || token == k;
    if (take) lines.push_back(line);
  }
  if (!SetPosition_IOBytes(file, 0, position)) {
    FileError();
    return false;
  }
  return true;
}

void ClearKeptSectionLines() { kept_.clear(); }

} // namespace qm
