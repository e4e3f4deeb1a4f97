// protocols/ProtEncode.h
// Reading one protocol event line into its record: the frame every line shares (switched-off
// mark, keyword, delay in brackets), the lexical rules of the reader, and the parameter text
// of each kind.
//
// The reader is lenient and ordered: each kind's reader tests its items at the running
// position in the order the writer writes them; what a line does not name stays as it is in
// the record (zero in a new event). Keywords are tested on an upper-case copy of the line,
// strings and numbers are read from the line itself at the same index, so keywords are
// case-insensitive and values keep their case.
//
// Lines are fixed strings of 256 characters (highest index 255) and end at the first NUL.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ProtDecode.h"
#include "ProtTree.h"
#include "Tree.h"

// Reads the line into the event (a new, zero-filled node of the protocol). start is the index
// of the line's first non-blank character; lineNumber is used in messages and
// headerLineNumber is the line number of the protocol's header line. level is the running
// nesting level: the event takes it, and REPEAT, IF, END_REPEAT and END_IF change it.
// newerGeneration rewrites the line first into this generation's frame (the caller's line is
// replaced). FALSE when the line has no frame (no first word, or no "(" where one is needed);
// parameter errors are reported on the console and the line is still taken.
bool EncodeEvent_ProtEncode(TreePtr tree, ProtocolRecord* protocol, ProtocolEventRecord* event,
                            int32_t start, int32_t lineNumber, int32_t headerLineNumber,
                            bool newerGeneration, int16_t& level, char* line, int high);

// Reads a string at pos into dst: quoted ("..."), or a plain word. A strict read ends a plain
// word at a blank, "(", ")", "," or ":" and a quoted one at an odd-numbered inner quote that a
// separator follows; a lenient read runs to the end of the line. "missing end quotes." and
// "string too long." are reported (with protocol and event when given); an overlong plain word
// fails silently. On success the position moves past the item (Skip_7).
bool GetString_ProtEncode(const ProtocolRecord* protocol, const ProtocolEventRecord* event,
                          int32_t& pos, char* dst, int dstHigh, const char* line, int high,
                          int32_t lineNumber, bool lenient);
// Passes blanks (the position stays moved), then compares the keyword letter by letter; on a
// match the position moves past it. A keyword also matches the start of a longer word.
bool DoesMatch_ProtEncode(int32_t& pos, const char* keyword, const char* line, int high);
void SkipSpaces_ProtEncode(int32_t& pos, const char* line, int high);
// Moves past the current item: to the end of the line, or past the first blank, "(", "," or
// ":" (then past blanks), or past a ")" with one ":" or "," directly after it (then blanks).
void Skip_7(int32_t& pos, const char* line, int high);
// Moves past blanks, "=", double quotes and apostrophes.
void SkipDeliminators_6(int32_t& pos, const char* line, int high);
// One console line: Protocol "name->keyword", line[number]:  message
void WriteError_8(const ProtocolRecord* protocol, const ProtocolEventRecord* event,
                  int32_t number, const char* message);
// The kind (REPEAT or IF) of the nearest event before this one whose nesting level is below
// level and that opens a block; Invalid (50) when there is none.
ProtocolEventKind BlockStartEvent_ProtEncode(TreePtr tree, const ProtocolEventRecord* event,
                                             int32_t level);

namespace qm {

// How the item references and macro texts of the lines being read name the items: as this
// program names them now, or as without combined names (a file of version 9) or with them (10)
// when that differs. The protocol file reader sets it for a file's lines and puts it back.
enum class ItemNaming : uint8_t { AsNow, Plain, Combined };
extern ItemNaming LinesItemNaming;
// A reference or macro text of a line being read, named as this program names items now.
void ToOwnNaming(char* text, int high);

// The state of one line while its kind's parameters are read.
struct EventLine {
  TreePtr tree;
  ProtocolRecord* protocol;
  ProtocolEventRecord* event;
  const char* line;       // the line as written
  const char* upper;      // its copy with a..z in upper case, for keyword tests
  int high;               // highest index of both
  int32_t pos;            // the running position
  int32_t lineNumber;
  bool newerGeneration;   // the line came from a file of the newer generation
  int16_t& level;         // the caller's running nesting level
  bool result;            // the line is taken; a kind reader clears it to refuse the line
};

// Reads the parameters of one kind after the frame.
using KindReader = void (*)(EventLine& in);

// The parameter text of one kind: its writer (ProtDecode) and its reader.
struct KindCodec {
  KindWriter write;
  KindReader read;
};
// Indexed by kind (0..49); an empty entry leaves the kind with its frame and an untouched
// parameter area.
extern const KindCodec KindCodecs[ProtKind::Invalid];

// Helpers of the kind readers; each works at in.pos and moves it.
// Keyword test on the upper-case copy (blanks are passed first).
bool Match(EventLine& in, const char* keyword);
// String into a fixed field (strict or lenient, as GetString_ProtEncode).
bool ReadString(EventLine& in, char* dst, int dstHigh, bool lenient);
template <std::size_t N> bool ReadString(EventLine& in, char (&dst)[N], bool lenient) {
  return ReadString(in, dst, int(N) - 1, lenient);
}
// A real with an optional SI prefix letter; a unit after it is left for Skip, blanks after it
// are passed. FALSE (value 0) leaves the position as it was.
bool ReadReal(EventLine& in, double& value);
// A signed decimal integer; 0 (or what was read) when there is none, and the position then
// stays as it was.
bool ReadInt32(EventLine& in, int32_t& value);
// A key name after "KEY": blanks, "=", quotes and apostrophes are passed (stepping back onto a
// double quote that opens a quoted character), then the macro key name is read. An unknown
// name gives no key (0, 0).
void ReadKey(EventLine& in, ProtocolKey& key);
void Skip(EventLine& in);
void SkipBlanks(EventLine& in);
// Reports a parameter error of the line (the line is still taken).
void ReportError(const EventLine& in, const char* message);

// The parameter readers of the kinds built so far (entries of KindCodecs).
void ReadEmptyParams(EventLine& in);
void ReadBreakParams(EventLine& in);
void ReadMarkParams(EventLine& in);     // GOTO and GOTO_MARK
void ReadIfParams(EventLine& in);       // IF and ELSIF
void ReadElseParams(EventLine& in);
void ReadRepeatParams(EventLine& in);
void ReadEndRepeatParams(EventLine& in);
void ReadEndIfParams(EventLine& in);
void ReadWaitParams(EventLine& in);
void ReadChainParams(EventLine& in);
void ReadAcquireParams(EventLine& in);
void ReadSeriesParams(EventLine& in);   // Series and Sweep
void ReadSweepLabelParams(EventLine& in);
// Refuses the line (result FALSE) when it does not parse; an older line with several
// parameter-value pairs adds one SetPgf event per further pair after this one.
void ReadSetPgfParams(EventLine& in);
void ReadAnalysisParams(EventLine& in);
void ReadSetOsciParams(EventLine& in);
void ReadTraceBufferParams(EventLine& in);
void ReadReplayParams(EventLine& in);
void ReadFileParams(EventLine& in);
void ReadExportParams(EventLine& in);
void ReadAmplifierParams(EventLine& in);
void ReadDigFilterParams(EventLine& in);
void ReadLockInParams(EventLine& in);
void ReadValueParams(EventLine& in);
void ReadSetDacParams(EventLine& in);
void ReadWriteValueParams(EventLine& in);
void ReadSetOneDigParams(EventLine& in);
void ReadSetAllDigParams(EventLine& in);
void ReadSwitchParams(EventLine& in);
void ReadCommandParams(EventLine& in);  // Command and Serial
void ReadLaunchParams(EventLine& in);
void ReadSolutionsParams(EventLine& in);
void ReadSolChangerParams(EventLine& in);
void ReadPhotometryParams(EventLine& in);
void ReadPemvarParams(EventLine& in);
void ReadKorrimParams(EventLine& in);
void ReadSqrVoltammParams(EventLine& in);
void ReadOcpParams(EventLine& in);
void ReadCvParams(EventLine& in);
void ReadEisParams(EventLine& in);
void ReadThalesEisParams(EventLine& in);
void ReadThalesParams(EventLine& in);

}  // namespace qm
