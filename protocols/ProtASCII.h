// protocols/ProtASCII.h
// The protocol text file (".pro"): reading it into a protocol pool, writing a pool back, and
// reading protocol text from the clipboard into the current protocol; and the keyword of
// every event kind.
//
// The file: "PROTOCOL-FILE " and the version; then per protocol an empty line and
// PROTOCOL "name" (with ", Position=" n when it has a button), followed by one line per event
// as the event codec writes it. Reading skips blank lines, finds "PROTOCOL" in any case, and
// takes every other line as an event line.
#pragma once
#include <cstdint>

#include "ProtTree.h"
#include "Tree.h"

// The most characters a line of the file holds. Earlier versions wrote and read lines of at
// most 254 characters, and every line that fits there is written as before; an event whose
// line is longer (a DigFilter event with many filters, long texts, deep nesting) is written
// on one longer line rather than refused or cut.
inline constexpr int kProtocolLineChars = 1023;

// Sets the event's keyword to the keyword of its kind ("Invalid" for 50 and above).
void EventToString_ProtASCII(ProtocolEventRecord* event);
// Sets the event's kind from its keyword, ignoring the case of a..z ("SweepMark" is read as
// SweepLabel); a word that is no keyword gives Invalid (50). Returns the event.
ProtocolEventRecord* StringToEvent_ProtASCII(ProtocolEventRecord* event);
// The event's line (see DecodeEvent_ProtDecode).
bool DecodeEvent_ProtASCII(ProtocolEventRecord* event, int32_t number, int32_t level,
                           char* text, int high, bool fileSyntax);

// Reads the file into a new root of the tree (which must have none). FALSE with an alert when
// the file cannot be opened (no root is left then), does not begin with "PROTOCOL-FILE", has a
// version other than this program's protocol version (any version from 1000 on is read, its
// lines converted), holds no protocol, or a header is refused. Once the first line was read,
// the root and everything read so far stay in the tree even when the result is FALSE.
// Reading stops at a line longer than kProtocolLineChars, or at a read error, keeping what
// came before (TRUE when that holds a protocol); `incomplete` then tells that the file was not
// read to its end, so that the pool is not stored over it unasked.
bool Read_ProtASCII(const char* path, int high, TreePtr& tree, ProtocolRootRecord*& root,
                    bool* incomplete = nullptr);
// Writes the pool under the root (nodes marked not to be stored are left out). The text goes
// to a temporary file that replaces the old file only when every line was written: a line
// longer than kProtocolLineChars ("Saving Protocol: text overflow.") or a write error leaves
// the old file as it was. Clears the root's modified flag on success.
bool Save_ProtASCII(const char* path, int high, ProtocolRootRecord* root);
// Reads the clipboard's text into the pool: event lines go after the current event of the
// current protocol, header lines start new protocols.
void FromClipboard_ProtASCII();
