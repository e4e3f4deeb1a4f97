// amplifier/ZorvFiles.cpp
#include "ZorvFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "FileSelect.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "OpenSet.h"
#include "StateRecord.h"
#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvAuto.h"
#include "ZorvEEPROM.h"
#include "ZorvError.h"
#include "ZorvInit.h"
#include "ZorvScale.h"
#include "ZorvScaleFiles.h"
#include "ZorvTypes.h"

namespace {

// Moves the active board's calibration between the live tables and either the EEPROM or a file.
// Loads go through the two DoLoad functions, which pick the source by IsReadTarget_ZorvEEPROM and
// run a file through the matching check before accepting it. Saves pick their places by
// IsWriteTarget_ZorvEEPROM and can write both. The file names in ZorvAmpInit are shared state: a
// path picked in a dialog stays there for the next save, and the default C-fast name is derived
// from the scale name, so the scale name has to be set first.
void Conflict(const char* kind, const char* serial, char letter, bool okOnly) {
  char message[129] = "";
  ConflictError_ZorvAmpInit(kind, serial, letter, message, 128);
  const std::string text = std::string(message) + LF_Alert;
  Beep_Alert();
  if (okOnly)
    OK_Alert(text);
  else
    Choice_Alert(text, "", "", "OK", 3);
}

// A missing file returns FALSE without a word, while a file that fails its check also raises the
// conflict alert; the AskAnd callers add their own message.
bool DoLoadScaleFile_9() {
  bool ok = false;
  if (IsReadTarget_ZorvEEPROM()) {
    char message[129] = "";
    ok = ReadScale_ZorvEEPROM(message, 128);
  } else {
    int32_t length = 0;
    if (!Lookup_IOFiles(ScaleFileName_ZorvAmpInit, 255, length)) return false;
    uint8_t* data = nullptr;
    int32_t count = 0;
    if (LoadFile_ZorvInit(ScaleFileName_ZorvAmpInit, 255, data, count) != 0) return false;
    char serial[16] = "";
    char letter = 0;
    ok = CheckScaleFile_ZorvAmpInit(data, count, serial, 15, letter);
    if (!ok) Conflict("SCALE", serial, letter, false);
  }
  // Both sources end here: the state's reference gain trim has to follow the scale record just
  // loaded. After a failed load it keeps its former value.
  if (ok) State_ZorvTypes.RefGainTrim = Scale_ZorvScale.RefGainTrimDac;
  return ok;
}

bool DoLoadCFastFile_10() {
  if (IsReadTarget_ZorvEEPROM()) {
    char message[129] = "";
    return ReadCFast_ZorvEEPROM(message, 128);
  }
  uint8_t* data = nullptr;
  int32_t count = 0;
  if (LoadFile_ZorvInit(CFastFileName_ZorvAmpInit, 255, data, count) != 0) return false;
  // The automatic C-fast compensation uses a table only once it is marked loaded.
  if (!CheckCFastFile_ZorvAmpInit(data, count)) {
    Conflict("CFAST", "", 0, true);
    return false;
  }
  return true;
}

// A table file is never one of the open data set's files or a file the program holds, under
// any spelling or through a link: refused with the name and the cause, nothing written.
constexpr qm::FileWriter kTableWriter{"amplifier table file", "saving an amplifier table", {}};

// A short write counts as failure: count goes in as the wanted length and has to come back equal
// to it.
bool SaveWhole(const char* name, const uint8_t* buffer, int32_t length) {
  if (!qm::WriterPlaceAllowed(std::string_view(name, strnlen(name, 256)), kTableWriter))
    return false;
  int32_t count = length;
  return SaveFile_IOBytes(name, 255, nullptr, count, buffer) && count == length;
}

bool Extended() { return State_ZorvTypes.VrefX2 || ForceVrefX2_ZorvAmpBase; }

// Lets the user choose the file; the chosen path becomes name. FALSE when cancelled. A file to
// save is refused as a table file before replacing an existing one is asked.
bool Choose(char* name, const char* pattern, uint16_t flags, const std::string& prompt) {
  // The dialog works on a copy, so a cancel or a refusal leaves the caller's name as it was.
  char path[256] = "";
  std::snprintf(path, sizeof path, "%s", name);
  const bool saving = (flags & SaveFlag_FileSelect) != 0;
  if (saving) flags |= OwnReplaceQuestionFlag_FileSelect;
  if (!Select_FileSelect(path, 255, pattern, int(std::strlen(pattern)), flags, prompt.c_str(),
                         int(prompt.size())))
    return false;
  if (saving) {
    const std::string chosen(path, strnlen(path, sizeof path));
    if (!qm::WriterPlaceAllowed(chosen, kTableWriter)) return false;
    // Answer 2 is Replace; Cancel is the default. With ShowAlerts off an existing file is replaced
    // without the question.
    int32_t length = 0;
    if (State_StimBase.ShowAlerts && Lookup_IOFiles(chosen, length) &&
        Choice_Alert("Replace existing \"" + chosen + "\" ?", "Cancel", "Replace", "", 1) != 2)
      return false;
  }
  // The caller's array must hold 256 bytes, as the size is fixed here rather than passed.
  std::snprintf(name, 256, "%s", path);
  return true;
}

std::string FindPrompt(const char* path) {
  char name[256] = "";
  ExtractNameFromPath_IOBase(path, 255, name, 255);
  return std::string("Find \"") + name + "\" to load:";
}

}  // namespace

// Goes back to the default name first, dropping a path chosen earlier in a dialog.
bool LoadScaleFile_ZorvFiles() {
  DefaultScaleName_ZorvAmpInit(ScaleFileName_ZorvAmpInit, 255, false);
  return DoLoadScaleFile_9();
}

bool SaveScaleFile_ZorvFiles() {
  bool ok = false;
  const bool eeprom = IsWriteTarget_ZorvEEPROM();
  if (eeprom) {
    char message[129] = "";
    ok = WriteScale_ZorvEEPROM(message, 128);
  }
  // Three cases: no EEPROM target writes the file, an EEPROM target writes the record, and an
  // EEPROM target with ScaleFromDisk_ZorvAmpBase set writes both, so that the file on disk keeps
  // up with the record.
  if (!eeprom || ScaleFromDisk_ZorvAmpBase) {
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    ScaleToFile_ZorvScaleFiles(Scale_ZorvScale, buffer, length);
    ok = SaveWhole(ScaleFileName_ZorvAmpInit, buffer, length);
  }
  return ok;
}

// The scale file's name must already be set, since the default C-fast name is derived from it.
bool LoadCFastFile_ZorvFiles() {
  DefaultCFastName_ZorvAmpInit(CFastFileName_ZorvAmpInit, 255, ScaleFileName_ZorvAmpInit, false);
  return DoLoadCFastFile_10();
}

bool SaveCFastFile_ZorvFiles() {
  bool ok = false;
  const bool eeprom = IsWriteTarget_ZorvEEPROM();
  if (eeprom) {
    char message[129] = "";
    ok = WriteCFast_ZorvEEPROM(message, 128);
  }
  // As with the scale record, forcing calibration from disk adds the file to the EEPROM copy.
  if (!eeprom || ScaleFromDisk_ZorvAmpBase) {
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    CFastToFile_ZorvScaleFiles(CFastTable_ZorvAuto, buffer, length);
    ok = SaveWhole(CFastFileName_ZorvAmpInit, buffer, length);
  }
  return ok;
}

// FALSE stands for a declined question, a cancelled dialog and a failed load alike; the closing
// error alert follows just the last.
bool AskAndLoadScaleFile_ZorvFiles() {
  std::string prompt = std::string("Load the ") + (Extended() ? "Extended " : "");
  const bool eeprom = IsReadTarget_ZorvEEPROM();
  if (eeprom) {
    if (!YesNo_Alert(prompt + "SCALE record?", true)) return false;
  } else {
    if (!YesNo_Alert(prompt + "SCALE file from disk?", true)) return false;
    DefaultScaleName_ZorvAmpInit(ScaleFileName_ZorvAmpInit, 255, false);
    if (!Choose(ScaleFileName_ZorvAmpInit, ScaleSearch_ZorvScaleFiles, OpenFlag_FileSelect,
                FindPrompt(ScaleFileName_ZorvAmpInit)))
      return false;
  }
  if (DoLoadScaleFile_9()) return true;
  if (eeprom)
    OK_Alert("Error loading SCALE record!");
  else
    IOError_Alert("Error loading SCALE file:");
  return false;
}

bool AskAndSaveScaleFile_ZorvFiles() {
  std::string prompt = std::string("Save the modified ") + (Extended() ? "Extended " : "");
  // Asked by the read target: an EEPROM amplifier whose calibration is forced from disk gets the
  // file question and dialog here, and the save then writes its record as well.
  const bool eeprom = IsReadTarget_ZorvEEPROM();
  if (eeprom) {
    if (!YesNo_Alert(prompt + "SCALE record?", true)) return false;
  } else {
    if (!YesNo_Alert(prompt + "SCALE file to disk?", true)) return false;
    // Starts from the path in use, not the default, so a table loaded from a chosen file is
    // offered the same place again.
    if (!Choose(ScaleFileName_ZorvAmpInit, ScaleSearch_ZorvScaleFiles, SaveFlag_FileSelect,
                "SCALE File to write:"))
      return false;
  }
  if (SaveScaleFile_ZorvFiles()) {
    qm::NoticeAlert("SCALE record saved.");
    return true;
  }
  if (eeprom)
    OK_Alert("Error saving SCALE record!");
  else
    IOError_Alert("Error saving SCALE file:");
  return false;
}

bool AskAndLoadCFastFile_ZorvFiles() {
  const bool eeprom = IsReadTarget_ZorvEEPROM();
  if (eeprom) {
    if (!YesNo_Alert("Load the C-FAST table?", true)) return false;
  } else {
    if (!YesNo_Alert("Load the C-FAST table from disk?", true)) return false;
    DefaultCFastName_ZorvAmpInit(CFastFileName_ZorvAmpInit, 255, ScaleFileName_ZorvAmpInit, false);
    if (!Choose(CFastFileName_ZorvAmpInit, CFastSearch_ZorvScaleFiles, OpenFlag_FileSelect,
                FindPrompt(CFastFileName_ZorvAmpInit)))
      return false;
  }
  if (DoLoadCFastFile_10()) return true;
  if (eeprom)
    OK_Alert("Error loading CFAST table!");
  else
    IOError_Alert("Error loading CFAST table:");
  return false;
}

bool AskAndSaveCFastFile_ZorvFiles() {
  const bool eeprom = IsReadTarget_ZorvEEPROM();
  if (eeprom) {
    if (!YesNo_Alert("Save the modified C-FAST table?", true)) return false;
  } else {
    if (!YesNo_Alert("Save the modified C-FAST table to disk?", true)) return false;
    if (!Choose(CFastFileName_ZorvAmpInit, CFastSearch_ZorvScaleFiles, SaveFlag_FileSelect,
                "C-Fast Table to write:"))
      return false;
  }
  if (SaveCFastFile_ZorvFiles()) {
    qm::NoticeAlert("Modified C-Fast table saved.");
    return true;
  }
  if (eeprom)
    OK_Alert("Error saving C-Fast table!");
  else
    IOError_Alert("Error saving C-Fast table:");
  return false;
}
