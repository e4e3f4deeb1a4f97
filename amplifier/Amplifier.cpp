#include "Amplifier.h"

#include "ITC.h"
#include "ITCBase.h"
#include "TermIO.h"
#include "ITC.h"
#include "OrluBoards.h"

// stub: until Amplifier is built
DialogRecord* DialogPtr_Amplifier = nullptr;

#include "SettingsRecord.h"

// stub: until Amplifier is built; the channel defaults when no amplifier is chosen.
void InitAdcAndDac_Amplifier() {
  Settings_Setup.HoldOut = 3;
  Settings_Setup.CurrentIn = 6;
  Settings_Setup.VoltageIn = 5;
  Settings_Setup.VCStimScale = 0.1;
  Settings_Setup.CCStimScale = 1e-10;
  Settings_Setup.VmonInScale = 0.1;
  Settings_Setup.TestTrigChannel = 0;
  Settings_Setup.TestTrigBit = 0;
  Settings_Setup.TestTrigMode = 0;
}

// stub: until Amplifier is built
void SetInitSettings_Amplifier() {}

// stub: until Amplifier is built
void ActiveAmplToAmplKind_Amplifier() {}
// stub: until Amplifier is built
void SetSettings_Amplifier() {}
// stub: until Amplifier is built
void GetSettings_Amplifier() {}

#include "SetupFile.h"
#include "Strings.h"

// stub: until Amplifier is built
void ToAmplifierName_Amplifier(int32_t kind, char version, char* name, int high) {
  const char* text = "Undefined";
  switch (kind) {
  case 0: text = "Galdo"; break;
  case 1: text = "Dunmar_USB"; break;
  case 2: text = "Dunmar_Plus"; break;
  case 3: text = "Dunmar"; break;
  case 4: text = "Zorv"; break;
  case 5:
  case 6: text = (unsigned char)version < 'C' ? "Brenn" : "Eskel"; break;
  case 7: text = "Arvel"; break;
  case 8: text = "Axon200B"; break;
  case 9: text = "Amplifier"; break;
  default: break;
  }
  Assign_Strings(name, high, text, Length_Strings(text, 40));
}

// stub: until Amplifier is built; the section's lines are kept as they were read.
bool ProcessSettings_Amplifier(bool) {
  return qm::KeepSectionLines("Amplifier", {"Version", "DeviceNumber", "SerialNumber"}, nullptr);
}

#include <cstring>

// stub: until Amplifier is built; keeps the stored bytes unchanged.
void FileToState_Amplifier(const uint8_t* fileBytes, AmplifierState& state, bool) {
  std::memcpy(state.FileBytes, fileBytes, sizeof state.FileBytes);
}

// stub: until Amplifier is built
void StateToFile_Amplifier(const AmplifierState& state, uint8_t* fileBytes) {
  std::memcpy(fileBytes, state.FileBytes, sizeof state.FileBytes);
}

#include "Pulsed.h"

void GetDataFactor_Amplifier(TraceRecord& trace) {
  // stub: until Amplifier is built
  trace.WorkFactor = trace.DataFactor;
}

// stub: until Amplifier is built
bool UseStateTree_Amplifier() { return false; }
// stub: until Amplifier is built
bool MoveStates_Amplifier(void*, void*) { return false; }
// stub: until Amplifier is built
void MapTrace_Amplifier(void*) {}

bool Trace_to_TcAmplKind_Amplifier(SeriesRecord*, TraceRecord*) { return false; }

namespace {
const char* const kParamNames[13] = {"Temp",   "User_1", "User_2", "User_3", "User_4",
                                     "User_5", "User_6", "User_7", "User_8", "User_9",
                                     "User_10", "Timer", "Time"};
}  // namespace

// stub: until Amplifier is built
void AppendParamName_Amplifier(uint8_t index, char* line, int high) {
  if (index < 13) Concat_Strings(line, high, kParamNames[index], 7);
}

// stub: until Amplifier is built
bool IsParamName_Amplifier(const char* line, int high, int32_t& index, int32_t& pos) {
  if (line == nullptr || high < 0) return false;
  if (pos < 0) pos = 0;
  while (pos <= high && line[pos] == ' ') ++pos;
  // Longest names first, so that every name reads back to its own index.
  static const int32_t kOrder[13] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 12};
  for (int32_t k : kOrder) {
    const char* name = kParamNames[k];
    int32_t i = 0;
    for (; name[i] != '\0'; ++i) {
      const char want = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
      if (pos + i > high || line[pos + i] != want) break;
    }
    if (name[i] == '\0') {
      pos += i;
      index = k;
      return true;
    }
  }
  return false;
}

// ---- channel lists ------------------------------------------------------------------------

#include "ITCBase.h"
#include "ModDialogUt.h"

void UpdateAdcMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t) {
  for (int32_t entry = NumberAdcChannels_ITCBase + 1; entry <= 16; ++entry)
    EnableItemInList_ModDialogUt(dialog, item, entry, false);
}

void UpdateDacMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t) {
  for (int32_t entry = NumberDacChannels_ITCBase + 1; entry <= 8; ++entry)
    EnableItemInList_ModDialogUt(dialog, item, entry, false);
}

void DisableStimDACsInList_Amplifier(DialogRecord*, int32_t) {
  // No amplifier of the family claims a DA channel of the interface for its stimulus.
}

// stub: until Amplifier is built
void InitModules_Amplifier() {}

// stub: until Amplifier is built
void Shutdown_Amplifier() {}

// stub: until Amplifier is built
void StopTestVavar_Amplifier() {}

// stub: until Amplifier is built (closes the interface only)
void ShutdownHardware_Amplifier() { Close_ITC(); }

// stub: until Amplifier is built; the external amplifier has no switch template.
bool MakeVCModeSwitchTemplate_Amplifier(int16_t*, int32_t, int32_t, int32_t, char* message,
                                        int high) {
  Assign_Strings(message, high, "Mode switch to voltage clamp not supported.");
  return false;
}

// stub: until Amplifier is built; the external amplifier has no switch template.
bool MakeCCModeSwitchTemplate_Amplifier(int16_t*, int32_t, int32_t, int32_t, char* message,
                                        int high) {
  Assign_Strings(message, high, "Mode switch to current clamp not supported.");
  return false;
}

void Flush_Amplifier() { FlushCache_OrluBoards(); }

void ToInterfaceName_Amplifier(uint8_t kind, char* name, int high) {
  ToInterfaceName_ITCBase(kind, name, high);
}

// stub: until Amplifier is built; only the interface is started again.
void InitializeHardware_Amplifier(bool, bool) {
  SetBoardNumber_ITC(Settings_Setup.ADBoardNo);
  if (!InitInterface_ITC(Settings_Setup.ADBoard)) WriteAlertLine_TermIO(ErrorText_ITCBase);
}
