// protocols/ProtDecode.h
// Writing the text line of a protocol event: the frame every line shares (indentation,
// switched-off mark, keyword, delay in brackets) and the parameter text of each kind.
//
// Two forms: the file form, stored in protocol files and method texts ("#" for a switched-off
// event, the delay field), and the list form of the editor's numbered event list (the event's
// number or "  #" in front, no delay field, user values by their configured names).
#pragma once
#include <cstddef>
#include <cstdint>

#include "ProtTree.h"

// Writes the event's line (callers pass 256 characters, highest index 255; a longer text is
// cut). number is the event's 1-based position shown in the list form; level is its nesting
// level (0 for a single event's text). Times below 1 ms are written, and set in the record,
// as 0. FALSE only for a nil event (the line is then empty).
bool DecodeEvent_ProtDecode(ProtocolEventRecord* event, int32_t number, int32_t level,
                            char* line, int high, bool fileForm);

// A key of a keyboard key code (2..47).
bool ValidKey_ProtDecode(ProtocolKey key);

// Writer routines of the kind writers.
// The value as an engineering number right-aligned in width (the blank that stands for no SI
// prefix dropped), then the unit (may be empty).
void DecodeToEngineering_4(double value, char* line, int high, int32_t width, const char* unit);
// ": " before the first item of a line (count < 1), ", " before the others; the text quoted
// ("text" and a blank) or plain; count grows by one.
void AddCommaAndConcat_6(char* line, int high, const char* text, int textHigh, int32_t& count,
                         bool quoted);
// Cuts a trailing ", ".
void StripComma_5(char* line, int high);
// "Value-" and index + 1 (byNumber, the file form), or the configured name of user value index.
void AppendValueName_3(int32_t index, char* line, int high, bool byNumber);

namespace qm {

// Appends the parameter text of one kind after the frame.
using KindWriter = void (*)(ProtocolEventRecord& event, char* line, int high, bool fileForm);

// Helpers of the kind writers; each appends to the line and cuts at its capacity.
void AppendText(char* line, int high, const char* text);
// A fixed field of the record (text up to its first NUL or its whole capacity).
void AppendField(char* line, int high, const char* field, std::size_t capacity);
template <std::size_t N> void AppendField(char* line, int high, const char (&field)[N]) {
  AppendField(line, high, field, N);
}
// The field in double quotes.
void AppendQuoted(char* line, int high, const char* field, std::size_t capacity);
template <std::size_t N> void AppendQuoted(char* line, int high, const char (&field)[N]) {
  AppendQuoted(line, high, field, N);
}
// Decimal, as many digits as needed.
void AppendInteger(char* line, int high, int32_t value);
// The macro name of the key, or "none" when it is not a valid key.
void AppendKeyName(char* line, int high, ProtocolKey key);

// The parameter writers of the kinds built so far (entries of KindCodecs, ProtEncode.h).
void WriteAnnotationParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteBreakParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteMarkParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteIfParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteRepeatParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteWaitParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteChainParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteAcquireParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSeriesParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSweepLabelParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSetPgfParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteAnalysisParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSetOsciParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteTraceBufferParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteReplayParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteFileParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteExportParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteAmplifierParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteDigFilterParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteLockInParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteValueParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSetDacParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteWriteValueParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSetOneDigParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSetAllDigParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSwitchParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteLaunchParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSolutionsParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSolChangerParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WritePhotometryParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WritePemvarParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
// The Korrim writer corrects the record's back flag to its scan mode before writing it.
void WriteKorrimParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteSqrVoltammParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteOcpParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
// "Dur=" is written in the file form only.
void WriteCvParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteEisParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteThalesEisParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);
void WriteThalesParams(ProtocolEventRecord& event, char* line, int high, bool fileForm);

// The Korrim scan mode words as written, by mode (1..15; entry 0 is empty).
extern const char* const KorrimModeWords[16];
// Modes 10..13 always return the probe ("back").
bool KorrimModeForcesBack(uint8_t mode);

// The operation codes of the Value and SetDAC kinds. Both apply one of five operators
// (k: 0 "=", 1 INC, 2 DEC, 3 MUL, 4 DIV) to an operand; each operand source has a group of
// five codes starting at its entry (code = first + k).
struct OperationTable {
  int16_t constant[6];  // k 0..4 and 5 the remainder (MOD) with a number; -1 where none
  uint8_t keep;         // no operation
  uint8_t item;         // a dialog item
  uint8_t amplifier;    // an amplifier parameter
  uint8_t userValue;
  uint8_t analysis;     // an analysis result
  uint8_t equation;     // "=" only, from here on
  uint8_t input;        // an input box
  uint8_t batch;        // the value received over batch communication; the highest code
};
extern const OperationTable ValueOperations;
extern const OperationTable DacOperations;

}  // namespace qm
