// protocols/ProtProcsKeys.cpp
// The keys a running protocol reacts to: the last key press, key tests and break-key lists.
#include <cstring>
#include <string>

#include "ANSIBase.h"
#include "ModDialogUt.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "RemoteLink.h"
#include "Strings.h"

namespace {

ProtocolKey lastKey_ = {0, 0};

bool IsKeyboardKey_5(uint8_t code) {
  return code >= 2 && code <= 47;
}

// The name under which a break key is shown and read back. An ordinary printable character
// stands for itself; other keys take their macro name, a control character with its control
// word so that it reads back as the same key. Quotes would begin a quoted key name, so they
// are written in the Char form too.
std::string BreakKeyName_6(ProtocolKey key) {
  const uint8_t c = key.Char;
  if (key.KeyCode == 2 && c > 32 && c != '"' && c != '\'' && c != 127)
    return std::string(1, char(c));
  char name[40] = "";
  const ModifierSet control = key.KeyCode == 2 && c >= 1 && c <= 26 && c != 13 ? 16 : 0;
  qm::Remote.appendKey(key.KeyCode, c, control, false, true, false, name, int(sizeof name) - 1);
  return name;
}

} // namespace

bool ValidateKey_ProtProcs(ProtocolKey key) {
  return key.KeyCode > 1;
}

void InvalidateKey_ProtProcs(ProtocolKey& key) {
  key = {0, 0};
}

void InvalidateLast_ProtProcs() {
  InvalidateKey_ProtProcs(lastKey_);
}

void RecordLast_ProtProcs() {
  if (!IsKeyboardKey_5(LastKeyCode_ANSIBase)) return;
  lastKey_ = {LastKeyCode_ANSIBase, LastCharacter_ANSIBase};
  LastKeyCode_ANSIBase = 1; // consumed
  LastCharacter_ANSIBase = 0;
}

bool IsLast_ProtProcs(ProtocolKey key, bool any, bool show) {
  if (!any && !ValidateKey_ProtProcs(key)) return false;
  const bool valid = IsKeyboardKey_5(lastKey_.KeyCode);
  if (show) {
    char line[80] = "Key = ";
    char name[80] = "";
    if (valid && KeyToString_ModDialogUt(lastKey_.KeyCode, lastKey_.Char, 0, name) && name[0] != 0)
      Concat_Strings(line, name);
    else
      Concat_Strings(line, "none");
    qm::SetResultLine(line, int(sizeof line) - 1);
  }
  return valid && (any || (lastKey_.KeyCode == key.KeyCode && lastKey_.Char == key.Char));
}

void BreakKeyNameToKeys_ProtProcs(SeriesParams& params) {
  for (ProtocolKey& k : params.BreakKeyList)
    InvalidateKey_ProtProcs(k);
  const std::string text(params.BreakKeys, strnlen(params.BreakKeys, sizeof params.BreakKeys));
  std::string rewritten;
  int n = 0;
  size_t from = 0;
  while (from <= text.size() && n < 8) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(from, comma - from);
    from = comma + 1;
    const size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos) continue; // an empty piece
    piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);

    ProtocolKey key = {0, 0};
    ModifierSet modifiers = 0;
    bool any = false, front = true, recognised = false;
    qm::Remote.decodeKey(piece.c_str(), int(piece.size()), 0, key.KeyCode, key.Char, modifiers,
                          any, front, recognised);
    // A lone quote reads as a character key without its character; no press matches that.
    if (key.KeyCode == 2 && key.Char == 0) key = {0, 0};
    if (!ValidateKey_ProtProcs(key) && piece.size() == 1) key = {2, uint8_t(piece[0])};
    if (!ValidateKey_ProtProcs(key)) continue;

    // A key whose name no longer fits the text is left out of the list as well, so that the
    // text and the list always agree.
    const std::string name = (n > 0 ? "," : "") + BreakKeyName_6(key);
    if (rewritten.size() + name.size() > sizeof params.BreakKeys - 1) break;
    rewritten += name;
    params.BreakKeyList[n++] = key;
  }
  std::memset(params.BreakKeys, 0, sizeof params.BreakKeys);
  std::memcpy(params.BreakKeys, rewritten.data(), rewritten.size());
}
