// stimulus/RemoteLink.h
// The remote control (remote/) as the pools, the protocols and the replay reach it: the batch
// channel's notices and replies, and the macro player with its key notation. The state both
// keep for their readers is a record (RemoteState.h). The remote modules install their
// procedures when they initialise (InitModule_MacrosTools, InitModules_TSComm), so that the
// modules below them name none of their headers. Until then no batch channel is open (notices
// go nowhere, a reply counts as sent, this program neither sends nor polls) and no macro plays
// (item and menu references name nothing, a line is not played, there is nothing to wait for);
// keys are written and read in the macro notation: the key names "CursorUp" .. "DeleteRight",
// "RETURN", "ESC", "SPACE", a quoted character ("a", "^A" for a control character) or
// "Char a", then the modifier words (" any", " command", " shift", " caps", " option",
// " control") and " back" for a key that also acts behind the front window; an older macro
// line keeps its window names and only its ohm and micro signs become "Ohm" and "u", and a line
// of the other naming of items stays as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSIBase.h"
#include "MacroItem.h"
#include "RemoteState.h"

struct DialogRecord;

namespace qm {

struct RemoteHooks {
  // the batch channel (remote/TSCommIO, remote/BatchComm, remote/TSCommProcs)
  // A file was opened, with "read" or "modify".
  void (*fileOpened)(const char* path, int high, const char* mode, int modeHigh);
  // Sends a line to the batch connection (0..3, -1 the default one); FALSE when it cannot be
  // written. unique: a line still queued there with the same first word is replaced.
  bool (*writeToOutFile)(int32_t connection, const char* line, int high, bool unique);
  bool (*isSender)();   // this program polls the batch channel as sender
  bool (*isPolling)();
  // The polling sender's partner has left more than six blocks in a row unanswered.
  bool (*isTimeout)();
  // A replayed series whose sequence asks for it tells the controlling program.
  void (*notifyExternal)();
  // the macro player (remote/MacrosTools)
  void (*appendKey)(KeyCode keyCode, uint8_t character, ModifierSet modifiers, bool anyModifiers,
                    bool frontOnly, bool quoted, char* text, int high);
  void (*decodeKey)(const char* text, int high, int32_t start, KeyCode& keyCode,
                    uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                    bool& frontOnly, bool& recognised);
  void (*replaceNameByID)(char* line, int high);
  // A reference or macro line written while items were named the other way (combined: one
  // name of window and item, "Control_Store"; else the window and the item apart, "N Store"),
  // named as this program names them now; a line that names nothing known stays as it is.
  void (*toOwnNaming)(char* line, int high, bool combined);
  // Resolves the reference that begins at index start: a window and one of its items, or a
  // menu selection (item.ItemNumber -2, the menu in MenuNumber, its item in Value.Int32).
  bool (*getDialogItem)(const char* line, int high, int32_t start, DialogRecord*& window,
                        MacroItem& item);
  // Plays one macro line; the line is cut in place to its value.
  bool (*executeString)(char* line, int high);
  // Why a macro line plays nothing: it names a window that is not open, or a window's item, a
  // menu or a command that is not there (the cause, as a partner's Set line is refused with
  // it); empty when what it names is there, and for a comment or an empty line.
  std::string (*missingInLine)(const char* line, int high);
  bool (*waitForMacroCompletion)();
};

extern RemoteHooks Remote;

// The macro notation of a key, the same with and without the macro player: appends the key's
// words (nothing for a key that has no name) to text, cut at its capacity; quoted: a character
// as "a" rather than Char a.
void AppendKeyWords(KeyCode keyCode, uint8_t character, ModifierSet modifiers, bool anyModifiers,
                    bool frontOnly, bool quoted, char* text, int high);
// Reads a key's words from index start on, letter case ignored. recognised is set TRUE when a
// key name was found and left as it was otherwise.
void ReadKeyWords(const char* text, int high, int32_t start, KeyCode& keyCode,
                  uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                  bool& frontOnly, bool& recognised);
// Puts every entry back to its default (tests).
void ResetRemote();

template <std::size_t N, std::size_t M>
void FileOpened(const char (&path)[N], const char (&mode)[M]) {
  Remote.fileOpened(path, int(N) - 1, mode, int(M) - 1);
}

}  // namespace qm
