#pragma once
// The configuration file: the whole settings record as a keyed text file, one line per key in
// a fixed order (header block, main block, the module sections, the GLP block and the CRC
// line). One pass serves both directions; the direction of the keyed text file decides.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "IOBase.h"

// The format version written into every file.
constexpr int32_t CurrentVersion_SetupFile = 949;

// Reads the open configuration file into Settings_Setup. touched becomes TRUE as soon as the
// record has been reset for reading. Failures are reported to the user.
bool Read_SetupFile(const char* path, int high, FileHandle& file, bool& touched);
template <std::size_t N>
bool Read_SetupFile(const char (&path)[N], FileHandle& file, bool& touched) {
  return Read_SetupFile(path, int(N) - 1, file, touched);
}
// Writes Settings_Setup into the open, empty file (opened for reading and writing: the CRC
// reads the file back).
bool Save_SetupFile(FileHandle& file);
// Fills only the batch-channel settings from the named file; TRUE when they were read, the
// CRC is right and BatchCommKind is not 0.
bool ReadBatchPath_SetupFile(const char* path, int high);
template <std::size_t N> bool ReadBatchPath_SetupFile(const char (&path)[N]) {
  return ReadBatchPath_SetupFile(path, int(N) - 1);
}
// An amplifier kind of the old numbering in the current one.
int32_t FixAmplifierKind_SetupFile(int32_t kind);
// The first kind 0 to 10 whose amplifier name for the version letter equals name (case
// ignored); otherwise kind 10 and FALSE.
bool NameToAmplifier_SetupFile(const char* name, int high, char version, uint8_t& kind);
template <std::size_t N>
bool NameToAmplifier_SetupFile(const char (&name)[N], char version, uint8_t& kind) {
  return NameToAmplifier_SetupFile(name, int(N) - 1, version, kind);
}

namespace qm {

// Writes the configuration to path without ever leaving a half-written file: the file is
// written beside it under a temporary name and put in place only after a complete write; a
// failure is reported and leaves the old file as it was. When the file at path failed to load
// in this run, it is first copied beside itself (path + ".damaged", or ".damaged-2" and so on)
// so that the user's settings are not silently replaced.
bool StoreSetupFile(const char* path, int high);
// The same, running beforePlacing after the new file was written completely and before it is
// put in place; FALSE from it drops the new file and fails the store (it reports itself).
bool StoreSetupFile(const char* path, int high, const std::function<bool()>& beforePlacing);
template <std::size_t N> bool StoreSetupFile(const char (&path)[N]) {
  return StoreSetupFile(path, int(N) - 1);
}
// Why the last store failed, naming the file and the cause (as its report said it, in the
// notebook and, while alerts are allowed, in an alert); empty when it stood or was refused by
// beforePlacing.
const std::string& LastSetupStoreError();
// The path of the configuration file that failed to load in this run ("" when none), and the
// backup name its copy was given by the last store ("" when none).
const char* DamagedSetupFile();
const char* SetupFileBackup();
void ForgetDamagedSetupFile();

// The lines of a configuration section whose module is not in this build: reading collects
// every line whose key equals one of keys or begins with prefix (prefix may be nullptr);
// writing puts the collected lines back unchanged, so that no setting is lost. section names
// the store. TRUE when the keyed text file reports no error.
bool KeepSectionLines(const char* section, std::initializer_list<const char*> keys,
                      const char* prefix);
// Forgets the lines kept for every section.
void ClearKeptSectionLines();

} // namespace qm
