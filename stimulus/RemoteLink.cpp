/*
 * Supplies the table of procedures through which other modules call the remote control, filled
 * with stand-alone defaults. Most defaults do nothing and give a harmless answer, while the two
 * key procedures and the sign replacement do real work on text. A caller goes through Remote,
 * whose entries may be replaced at run time, and ResetRemote puts the whole default table back.
 * AppendKeyWords and ReadKeyWords are counterparts over one numbering of keys, so a change to the
 * words of one must be matched in the other.
 */
#include "RemoteLink.h"

#include <cstring>
#include <string>

#include "EncodeNext.h"
#include "Strings.h"

namespace qm {

namespace {

// Written names of the key codes 3..47.
const char* const kWritten[45] = {
    "CursorUp", "CursorDown", "CursorLeft", "CursorRight", "Numeric0",     "Numeric1", "Numeric2",
    "Numeric3", "Numeric4",   "Numeric5",   "Numeric6",    "Numeric7",     "Numeric8", "Numeric9",
    "Enter",    "Numeric-",   "Numeric+",   "Numeric.",    "NumericClear", "Numeric=", "Numeric/",
    "Numeric*", "F1",         "F2",         "F3",          "F4",           "F5",       "F6",
    "F7",       "F8",         "F9",         "F10",         "F11",          "F12",      "F13",
    "F14",      "F15",        "HOME",       "END",         "PageUp",       "PageDown", "Help",
    "Insert",   "DeleteLeft", "DeleteRight"};

// The word is in capitals because it is compared with capitalised text. The character is 0 except
// for the entries with code 2, where the code alone does not tell the keys apart: ESC 27, RETURN
// 13, SPACE 32.
struct Keyword {
  const char* word;
  KeyCode code;
  uint8_t character;
};

// Read keywords, grouped by first letter and tried in this order: longer function keys come
// before their prefixes.
const Keyword kRead[] = {
    {"CURSORUP", 3, 0},      {"CURSORDOWN", 4, 0},   {"CURSORLEFT", 5, 0}, {"CURSORRIGHT", 6, 0},
    {"DELETELEFT", 46, 0},   {"DELETERIGHT", 47, 0}, {"ESC", 2, 27},       {"END", 41, 0},
    {"ENTER", 17, 0},        {"F15", 39, 0},         {"F14", 38, 0},       {"F13", 37, 0},
    {"F12", 36, 0},          {"F11", 35, 0},         {"F10", 34, 0},       {"F9", 33, 0},
    {"F8", 32, 0},           {"F7", 31, 0},          {"F6", 30, 0},        {"F5", 29, 0},
    {"F4", 28, 0},           {"F3", 27, 0},          {"F2", 26, 0},        {"F1", 25, 0},
    {"HELP", 44, 0},         {"HOME", 40, 0},        {"INSERT", 45, 0},    {"NUMERIC0", 7, 0},
    {"NUMERIC1", 8, 0},      {"NUMERIC2", 9, 0},     {"NUMERIC3", 10, 0},  {"NUMERIC4", 11, 0},
    {"NUMERIC5", 12, 0},     {"NUMERIC6", 13, 0},    {"NUMERIC7", 14, 0},  {"NUMERIC8", 15, 0},
    {"NUMERIC9", 16, 0},     {"NUMERIC-", 18, 0},    {"NUMERIC+", 19, 0},  {"NUMERIC.", 20, 0},
    {"NUMERICCLEAR", 21, 0}, {"NUMERIC=", 22, 0},    {"NUMERIC/", 23, 0},  {"NUMERIC*", 24, 0},
    {"PAGEUP", 42, 0},       {"PAGEDOWN", 43, 0},    {"RETURN", 2, 13},    {"SPACE", 2, 32}};

// Tests a prefix, not a whole word, so "ENTER2" also begins with "ENTER". The position must not
// lie beyond the end of the string, or compare throws.
bool Begins(const std::string& s, size_t pos, const char* word) {
  return s.compare(pos, std::strlen(word), word) == 0;
}

size_t SkipBlanks(const std::string& s, size_t pos) {
  while (pos < s.size() && s[pos] == ' ')
    ++pos;
  return pos;
}

// The start of the word after the one at pos; s.size() when there is none.
size_t NextWord(const std::string& s, size_t pos) {
  while (pos < s.size() && s[pos] != ' ')
    ++pos;
  return SkipBlanks(s, pos);
}

// An older macro line keeps its window names; its ohm and micro signs, which the older
// generation wrote as two-byte sequences, are written out.
void SignsOnly(char* line, int high) {
  // Comment lines, which start with a semicolon, are left untouched, as are empty ones.
  if (line == nullptr || high < 0 || line[0] == '\0' || line[0] == ';') return;
  std::string out;
  for (int i = 0; i <= high && line[i] != '\0'; ++i) {
    // At the last index there is no following byte; the zero stands in for it, so a lone lead byte
    // is copied as it is.
    const char next = i < high ? line[i + 1] : '\0';
    if (line[i] == '\xC2' && next == '\xB5') {
      out += 'u';
      ++i;
    } else if (line[i] == '\xCE' && next == '\xA9') {
      // Three letters replace two bytes, so the text can grow. It is therefore built apart from
      // the line and written back at the end.
      out += "Ohm";
      ++i;
    } else {
      out += line[i];
    }
  }
  Assign_Strings(line, high, out.c_str(), int(out.size()));
}

void NoFileNotice(const char*, int, const char*, int) {}
bool ReplyCounted(int32_t, const char*, int, bool) { return true; }
bool No() { return false; }
void NoNotice() {}
// Clears both results, so that a caller who ignores the return value does not go on with an
// earlier window or item.
bool NoDialogItem(const char*, int, int32_t, DialogRecord*& window, MacroItem& item) {
  window = nullptr;
  item = MacroItem{};
  return false;
}
bool NotPlayed(char*, int) { return false; }
std::string NothingMissing(const char*, int) { return {}; }
void NamedAsWritten(char*, int, bool) {}
bool NothingToWaitFor() { return true; }

// Being constexpr, the table lets Remote be filled before any dynamic initialiser runs. An entry
// left out here would be a null pointer, and callers such as FileOpened call without testing.
constexpr RemoteHooks kDefaults{
    .fileOpened = NoFileNotice,
    .writeToOutFile = ReplyCounted,
    .isSender = No,
    .isPolling = No,
    .isTimeout = No,
    .notifyExternal = NoNotice,
    .appendKey = AppendKeyWords,
    .decodeKey = ReadKeyWords,
    .replaceNameByID = SignsOnly,
    .toOwnNaming = NamedAsWritten,
    .getDialogItem = NoDialogItem,
    .executeString = NotPlayed,
    .missingInLine = NothingMissing,
    .waitForMacroCompletion = NothingToWaitFor,
};

}  // namespace

void AppendKeyWords(KeyCode keyCode, uint8_t character, ModifierSet modifiers, bool anyModifiers,
                    bool frontOnly, bool quoted, char* text, int high) {
  if (text == nullptr || high < 0) return;
  // With any modifiers allowed, the case of a letter carries no meaning, so 'a' (97) is written as
  // 'A' (65).
  if (anyModifiers && character >= 'a' && character <= 'z') character = uint8_t(character - 32);
  std::string s;
  if (keyCode >= 3 && keyCode <= 47) {
    // Code 3 takes entry 0, "CursorUp", and code 47 takes entry 44, "DeleteRight".
    s = kWritten[keyCode - 3];
  } else if (keyCode == 2 && character != 0) {
    if (character == 13)
      s = "RETURN";
    else if (character == 27)
      s = "ESC";
    else if (character == 32)
      s = "SPACE";
    else {
      // Codes 1 to 26 are shown as their letter: 1 becomes 'A' (65). The caret marks them in the
      // quoted form; the Char form has no mark and relies on the " control" word to be read back
      // as a control character.
      const bool control = character < 27;
      const char shown = char(control ? character + 64 : character);
      if (quoted)
        s = std::string("\"") + (control ? "^" : "") + shown + "\"";
      else
        s = std::string("Char ") + shown;
    }
  } else {
    // Codes without a name leave the text as it was, without stray modifier words.
    return;
  }
  if (anyModifiers) {
    s += " any";
  } else {
    if (modifiers & 1) s += " command";
    if (modifiers & 2) s += " shift";
    if (modifiers & 4) s += " caps";
    if (modifiers & 8) s += " option";
    if (modifiers & 16) s += " control";
  }
  if (!frontOnly) s += " back";
  // The length is passed as the index of the last character, hence the minus one; s cannot be
  // empty here.
  Concat_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

void ReadKeyWords(const char* text, int high, int32_t start, KeyCode& keyCode,
                  uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                  bool& frontOnly, bool& recognised) {
  // The results get their defaults before any early return, so unreadable text yields key code 0
  // with no modifiers.
  keyCode = 0;
  character = 0;
  modifiers = 0;
  anyModifiers = false;
  frontOnly = true;
  if (text == nullptr || start < 0 || start > high) return;
  std::string written;
  for (int i = start; i <= high && text[i] != 0 && written.size() < 127; ++i)
    written += text[i];
  // Keywords are matched in the capitalised copy and the key's character is taken from the
  // original, where its case survives. Both have the same length, so one position serves both.
  std::string upper = written;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  const size_t pos = SkipBlanks(upper, 0);
  if (pos >= upper.size()) return;

  const char first = upper[pos];
  size_t word = pos; // the word after which the modifier words begin
  if (first == '"' || first == '\'') {
    keyCode = 2;
    if (pos + 1 < written.size()) {
      character = uint8_t(written[pos + 1]);
      const char after = pos + 2 < written.size() ? written[pos + 2] : '\0';
      // "^" followed by the closing quote is the caret key itself.
      if (character == '^' && after != first) {
        modifiers = 16;
        character = uint8_t(after);
      } else if (character >= 'A' && character <= 'Z') {
        // A quoted capital implies the shift key: "A" gives character 65 with modifier 2.
        modifiers = 2;
      }
    }
  } else if (Begins(upper, pos, "CHAR") || Begins(upper, pos, "CODE")) {
    // The second letter tells CHAR from CODE. The first is followed by the character itself, the
    // second by its number, so "Char A" and "Code 65" give the same key.
    const bool isChar = upper[pos + 1] == 'H';
    const size_t next = NextWord(upper, pos);
    if (next < upper.size()) {
      keyCode = 2;
      // The operand is skipped before the modifiers are read; otherwise it would be taken for an
      // unknown word and end their list.
      word = next;
      if (isChar) {
        character = uint8_t(written[next]);
      } else {
        int32_t position = int32_t(next);
        int32_t value = 0;
        (void)Integer_EncodeNext(written.c_str(), int(written.size()) - 1, position, value);
        character = uint8_t(value);
      }
    }
  } else {
    const Keyword* found = nullptr;
    for (const Keyword& k : kRead)
      if (k.word[0] == first && Begins(upper, pos, k.word)) {
        found = &k;
        break;
      }
    if (found == nullptr) return;
    keyCode = found->code;
    character = found->character;
  }
  recognised = true;

  // The first word that is no modifier ends the list, and what follows it is ignored.
  for (size_t w = NextWord(upper, word); w < upper.size(); w = NextWord(upper, w)) {
    if (Begins(upper, w, "ANY"))
      anyModifiers = true;
    else if (Begins(upper, w, "COMMAND"))
      modifiers |= 1;
    else if (Begins(upper, w, "SHIFT"))
      modifiers |= 2;
    else if (Begins(upper, w, "CAPS"))
      modifiers |= 4;
    else if (Begins(upper, w, "OPTION"))
      modifiers |= 8;
    else if (Begins(upper, w, "CONTROL"))
      modifiers |= 16;
    else if (Begins(upper, w, "BACK"))
      frontOnly = false;
    else
      break;
  }
  // Control with a letter becomes the control character: 'c' is raised to 'C' (67) and stored as
  // 3. This undoes the plus 64 of AppendKeyWords; characters that are not letters stay.
  if ((modifiers & 16) && keyCode == 2) {
    const uint8_t capital =
        character >= 'a' && character <= 'z' ? uint8_t(character - 32) : character;
    if (capital >= 'A' && capital <= 'Z') character = uint8_t(capital - 64);
  }
}

RemoteHooks Remote = kDefaults;

void ResetRemote() { Remote = kDefaults; }

}  // namespace qm
