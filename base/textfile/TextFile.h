#pragma once
#include <functional>
// Keyed text files: lines of a key, a blank and a value, one setting per line, readable and
// editable by hand (the configuration file and calibration texts).
//
// A caller writes its whole file as one pass of calls in a fixed order and reads it back with
// the very same pass: the direction given to InitVariables_TextFile decides whether each call
// writes a line from the variable or finds the key's line and reads the value into it. Keys are
// found anywhere in the file (the search wraps once), so hand-edited or older files still read;
// a missing key is counted, reported on the console and leaves the variable as it was. The
// first error of a pass (-1 for a format error, else a file result code) stops the pass: every
// later call does nothing until the next InitVariables_TextFile. Only one pass at a time.
//
// A key matches a line only as a whole token: "Amp" does not read the line "AmpGain 5".
#include "RGBColor.h"
#include "IOBase.h"

#include <cstddef>
#include <cstdint>

extern FileHandle* FileHandlePtr_TextFile; // the file of the current pass, opened by the caller
extern bool ToDisk_TextFile;               // TRUE: the pass writes
extern char Line_TextFile[10240];          // the line being built or the line last read
extern int32_t ErrorNumber_TextFile;       // 0, -1 format error, or a file result code
extern char ErrorDescr_TextFile[128];      // text of the last error or the last missing key
extern int32_t ID_NotFound_TextFile;       // keys not found during the current reading pass
extern int32_t IndexBase_TextFile;         // added to the index of indexed keys

void Body_TextFile();

// Starts a pass on a file the caller has opened (for writing: read and write, the checksum
// reads the file back) and positioned at its start.
void InitVariables_TextFile(FileHandle& file, bool toDisk);

// Finds the key's line from the current position (wrapping once) and sets index to the first
// character of its value in Line_TextFile.
bool FindLine_TextFile(const char* key, int high, int32_t& index);
// The same for a key that files of earlier versions lack: a missing key is neither counted
// nor reported.
bool FindOptionalLine_TextFile(const char* key, int high, int32_t& index);
// Writes Line_TextFile as one line.
bool WriteLine_TextFile();

// Error texts: a double quote, the key, a double quote and the reason; ErrorNumber := -1.
void NumberNotFound_TextFile(const char* key, int high);
void QuoteNotFound_TextFile(const char* key, int high);
void OutputOverflow_TextFile(const char* key, int high);
void InputOverflow_TextFile(const char* key, int high);
void EncodingError_TextFile(const char* key, int high);

void ProcessBool_TextFile(const char* key, int high, bool& value);
void ProcessCard_TextFile(const char* key, int high, uint32_t& value);
void ProcessCard32_TextFile(const char* key, int high, uint32_t& value);
void ProcessCard16_TextFile(const char* key, int high, uint16_t& value);
void ProcessInt_TextFile(const char* key, int high, int32_t& value);
void ProcessInt32_TextFile(const char* key, int high, int32_t& value);
void ProcessInt16_TextFile(const char* key, int high, int16_t& value);
void ProcessSet16_TextFile(const char* key, int high, uint16_t& value);
void ProcessOrdOfChar_TextFile(const char* key, int high, char& value);
void ProcessChar_TextFile(const char* key, int high, char& value);
void ProcessByte_TextFile(const char* key, int high, uint8_t& value);
void ProcessLongReal_TextFile(const char* key, int high, double& value);
// The number a real is written as, so that it reads back: written with 10 significant digits,
// a magnitude beyond the largest readable one becomes that one, and one below the smallest
// normal number becomes 0 (with its sign); every other number is returned unchanged.
double ReadableReal_TextFile(double value);
void ProcessString_TextFile(const char* key, int high, char* value, int valueHigh);
void ProcessColor_TextFile(const char* key, int high, RGBColor& value);
void ProcessBinhex_TextFile(const char* key, int high, void* address, int32_t count);
void ProcessByteArray_TextFile(const char* key, int high, uint8_t* bytes, int32_t bytesHigh);

// The key followed directly by index + IndexBase_TextFile ("TraceRGB" 0 -> "TraceRGB0").
void ProcessIndexedBool_TextFile(const char* key, int high, bool& value, int32_t index);
void ProcessIndexedInt_TextFile(const char* key, int high, int32_t& value, int32_t index);
void ProcessIndexedInt32_TextFile(const char* key, int high, int32_t& value, int32_t index);
void ProcessIndexedInt16_TextFile(const char* key, int high, int16_t& value, int32_t index);
void ProcessIndexedSet16_TextFile(const char* key, int high, uint16_t& value, int32_t index);
void ProcessIndexedByte_TextFile(const char* key, int high, uint8_t& value, int32_t index);
void ProcessIndexedLongReal_TextFile(const char* key, int high, double& value, int32_t index);
void ProcessIndexedString_TextFile(const char* key, int high, char* value, int valueHigh,
                                   int32_t index);
void ProcessIndexedColor_TextFile(const char* key, int high, RGBColor& value, int32_t index);

// The checksum line "CRC": computed := the wrapping sum of the 32-bit checksums of every line
// not beginning with "CRC"; writing stores computed into stored and writes the line, reading
// reads the line into stored. TRUE when the line was found (always when writing) and no error
// is set. The caller compares the two.
bool ProcessCRC_TextFile(uint32_t& stored, uint32_t& computed);

// ---- array overloads of the key ---------------------------------------------------------------
// The key is passed on as a pointer, so that only the counted overload can take the call: an
// array argument would let the template consider itself again (endlessly, for clang).
#define QM_TF_KEY(Name, ...)                                                                       \
  template <std::size_t N, class... A>                                                             \
  auto Name(const char(&key)[N], A&&... args)                                                      \
      ->decltype(Name(static_cast<const char*>(key), int(N) - 1, static_cast<A&&>(args)...)) {     \
    return Name(static_cast<const char*>(key), int(N) - 1, static_cast<A&&>(args)...);             \
  }
QM_TF_KEY(FindLine_TextFile)
QM_TF_KEY(NumberNotFound_TextFile)
QM_TF_KEY(QuoteNotFound_TextFile)
QM_TF_KEY(OutputOverflow_TextFile)
QM_TF_KEY(InputOverflow_TextFile)
QM_TF_KEY(EncodingError_TextFile)
QM_TF_KEY(ProcessBool_TextFile)
QM_TF_KEY(ProcessCard_TextFile)
QM_TF_KEY(ProcessCard32_TextFile)
QM_TF_KEY(ProcessCard16_TextFile)
QM_TF_KEY(ProcessInt_TextFile)
QM_TF_KEY(ProcessInt32_TextFile)
QM_TF_KEY(ProcessInt16_TextFile)
QM_TF_KEY(ProcessSet16_TextFile)
QM_TF_KEY(ProcessOrdOfChar_TextFile)
QM_TF_KEY(ProcessChar_TextFile)
QM_TF_KEY(ProcessByte_TextFile)
QM_TF_KEY(ProcessLongReal_TextFile)
QM_TF_KEY(ProcessColor_TextFile)
QM_TF_KEY(ProcessBinhex_TextFile)
QM_TF_KEY(ProcessIndexedBool_TextFile)
QM_TF_KEY(ProcessIndexedInt_TextFile)
QM_TF_KEY(ProcessIndexedInt32_TextFile)
QM_TF_KEY(ProcessIndexedInt16_TextFile)
QM_TF_KEY(ProcessIndexedSet16_TextFile)
QM_TF_KEY(ProcessIndexedByte_TextFile)
QM_TF_KEY(ProcessIndexedLongReal_TextFile)
QM_TF_KEY(ProcessIndexedColor_TextFile)
#undef QM_TF_KEY

template <std::size_t N, std::size_t M>
void ProcessString_TextFile(const char (&key)[N], char (&value)[M]) {
  ProcessString_TextFile(key, int(N) - 1, value, int(M) - 1);
}
template <std::size_t N, std::size_t M>
void ProcessIndexedString_TextFile(const char (&key)[N], char (&value)[M], int32_t index) {
  ProcessIndexedString_TextFile(key, int(N) - 1, value, int(M) - 1, index);
}
template <std::size_t N, std::size_t M>
void ProcessByteArray_TextFile(const char (&key)[N], uint8_t (&bytes)[M]) {
  ProcessByteArray_TextFile(key, int(N) - 1, bytes, int32_t(M) - 1);
}

namespace qm {
// Storing a keyed text file without ever leaving a truncated one: the pass writes into a
// temporary file beside the target ("<path>.new", opened for reading and writing), and
// CommitTextFileStore puts its content in place of the target only when the pass ended without
// error and the temporary file was written and closed completely; otherwise the old file stays
// as it was. The temporary file is removed in both cases. FALSE when the store failed.
bool OpenTextFileStore(const char* path, int high, FileHandle& file);
bool CommitTextFileStore(const char* path, int high, FileHandle& file);
// The same, running beforePlacing once the temporary file is complete and before it is put in
// place; FALSE from it drops the temporary file and fails the store.
bool CommitTextFileStore(const char* path, int high, FileHandle& file,
                         const std::function<bool()>& beforePlacing);
} // namespace qm
