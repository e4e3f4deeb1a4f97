// protocols/ProtDecode.cpp
// The frame of an event line and the writer routines. The kinds' writers are in
// ProtDecodeFlow.cpp (flow control and conditions), ProtDecodeAcq.cpp (acquisition, data and
// display) and ProtDecodeDevices.cpp (devices, values, digital output, commands, solutions);
// the table of kinds is in ProtEncode.cpp.
#include "ProtDecode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Decode.h"
#include "ProtEncode.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "Strings.h"

namespace {

using namespace qm::ProtKind;


// Keywords of the file form stand in a field of this width before the delay.
constexpr int32_t kKeywordField = 32;

}  // namespace

// Builds the line strictly from left to right: number, indentation, "#", keyword, delay, then the
// text of the kind's writer, so each step relies on what is already there. A null line or a
// negative high returns false before anything is written.
bool DecodeEvent_ProtDecode(ProtocolEventRecord* event, int32_t number, int32_t level,
                            char* line, int high, bool fileForm) {
  if (line == nullptr || high < 0) return false;
  line[0] = '\0';
  if (event == nullptr) return false;
  const ProtocolEventKind kind = event->Kind;

  // Block lines stand one step left of their body, so they line up with their IF or REPEAT.
  int32_t indent = level;
  // At level 0 this gives -1, and the indentation loop below then runs zero times.
  if (kind == Elsif || kind == Else || kind == EndIf || kind == EndRepeat) indent = level - 1;
  if (kind == Annotation || kind == GotoMark) indent = 0;

  if (!fileForm) {
    if (kind == Annotation) {
      qm::AppendText(line, high, "    ");
    } else {
      // "  #" is as wide as a number padded to 3, so the colons line up for events 1 to 999; from
      // 1000 on the number takes the width it needs.
      if (event->SwitchedOff)
        qm::AppendText(line, high, "  #");
      else
        Integer_Decode(number, line, high, number >= 1000 ? 0 : 3);
      qm::AppendText(line, high, ":  ");
    }
  }
  // The length test ends the loop once the line holds high characters, so a very deep level does
  // not go on appending to a full line.
  for (int32_t i = 0; i < indent && Length_Strings(line, high) < high; ++i)
    qm::AppendText(line, high, "   ");
  if (fileForm && event->SwitchedOff && kind != Annotation) qm::AppendText(line, high, "#");
  const char* keyword = qm::ProtKindKeyword(kind);
  qm::AppendText(line, high, keyword);

  if (fileForm && kind != Annotation && kind != EndIf && kind != EndRepeat) {
    // Counted from the start of the keyword, the bracket part begins at the same column: a
    // 7-character keyword gets 25 blanks, and one of 32 or more still gets 1.
    const int32_t pad = std::max<int32_t>(kKeywordField - int32_t(std::strlen(keyword)), 1);
    qm::AppendText(line, high, std::string(size_t(pad), ' ').c_str());
    qm::AppendText(line, high, " (");
    // The negated comparison also catches NaN, which fails every comparison; a plain "< 0.001"
    // would let it through. Note that writing a line can therefore change the record.
    if (!(event->Delay >= 0.001)) event->Delay = 0.0;
    DecodeToEngineering_4(event->Delay, line, high, 7, "s");
    qm::AppendText(line, high, ")");
  }

  // The range test must come first, since kind indexes the table. A kind without a writer ends
  // after the frame.
  if (kind < Invalid && qm::KindCodecs[kind].write != nullptr)
    qm::KindCodecs[kind].write(*event, line, high, fileForm);
  return true;
}

bool ValidKey_ProtDecode(ProtocolKey key) {
  return key.KeyCode >= 2 && key.KeyCode <= 47;
}

void DecodeToEngineering_4(double value, char* line, int high, int32_t width, const char* unit) {
  if (line == nullptr || high < 0) return;
  char number[64] = "";
  Engineering_Decode(value, number, width);
  const int n = Length_Strings(number);
  if (n > 0 && number[n - 1] == ' ') number[n - 1] = '\0';
  qm::AppendText(line, high, number);
  if (unit != nullptr) qm::AppendText(line, high, unit);
}

void AddCommaAndConcat_6(char* line, int high, const char* text, int textHigh, int32_t& count,
                         bool quoted) {
  if (line == nullptr || high < 0) return;
  qm::AppendText(line, high, count < 1 ? ": " : ", ");
  // textHigh is the highest index, so 3 reads at most 4 characters, and fewer if a NUL comes
  // first. Null text or a negative textHigh gives an empty item, which still gets its separator
  // and is counted.
  const std::string value(text != nullptr && textHigh >= 0 ? text : "",
                          text != nullptr && textHigh >= 0 ? strnlen(text, size_t(textHigh) + 1)
                                                           : 0);
  if (quoted)
    qm::AppendText(line, high, ("\"" + value + "\" ").c_str());
  else
    qm::AppendText(line, high, value.c_str());
  ++count;
}

void StripComma_5(char* line, int high) {
  if (line == nullptr || high < 0) return;
  const int n = Length_Strings(line, high);
  if (n >= 2 && line[n - 2] == ',' && line[n - 1] == ' ') line[n - 2] = '\0';
}

void AppendValueName_3(int32_t index, char* line, int high, bool byNumber) {
  constexpr int32_t kValues = int32_t(sizeof Settings_Setup.ValueName / sizeof *Settings_Setup.ValueName);
  // The index is checked before the array is read. An index out of range or an unnamed value falls
  // back to the numbered form, so index 2 gives "Value-3".
  if (!byNumber && index >= 0 && index < kValues && Settings_Setup.ValueName[index][0] != '\0') {
    qm::AppendField(line, high, Settings_Setup.ValueName[index]);
    return;
  }
  qm::AppendText(line, high, "Value-");
  qm::AppendInteger(line, high, index + 1);
}

namespace qm {

void AppendText(char* line, int high, const char* text) {
  if (line == nullptr || high < 0 || text == nullptr) return;
  // Concat_Strings takes the highest index of the text, not its length, hence the - 1.
  Concat_Strings(line, high, text, int(std::strlen(text)) - 1);
}

void AppendField(char* line, int high, const char* field, std::size_t capacity) {
  if (field == nullptr || capacity == 0) return;
  // A field filled to its capacity has no NUL; the copy supplies the one that strlen in AppendText
  // needs.
  const std::string text(field, strnlen(field, capacity));
  AppendText(line, high, text.c_str());
}

void AppendQuoted(char* line, int high, const char* field, std::size_t capacity) {
  AppendText(line, high, "\"");
  AppendField(line, high, field, capacity);
  AppendText(line, high, "\"");
}

void AppendInteger(char* line, int high, int32_t value) {
  Integer_Decode(value, line, high, 0);
}

void AppendKeyName(char* line, int high, ProtocolKey key) {
  if (line == nullptr || high < 0) return;
  // The length before the call shows afterwards whether a name was added, which covers both an
  // invalid key and a valid one that yields no text.
  const int before = Length_Strings(line, high);
  if (ValidKey_ProtDecode(key))
    qm::Remote.appendKey(key.KeyCode, key.Char, 0, false, true, true, line, high);
  // A key without a name of its own (a character key without its character) is no key.
  if (Length_Strings(line, high) == before) AppendText(line, high, "none");
}

}  // namespace qm
