/*
 * Connects the configured AD board to the shared amplifier start-up and to the "AD-board" menu.
 * The board kind, number and background flag come from Settings_Setup, while the outcome of a
 * start travels through the amplifier module's global text buffers and the flags in
 * State_StimBase. InitInterface_ADInit opens the interface with dialogs, and CheckADBoard_ADInit
 * makes the same call without them. The menu handlers are attached by InstallMenu_ADInit and later
 * change the same settings and state.
 */
#include "ADInit.h"

#include <cstdio>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "IOControlsLink.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ModMenus.h"
#include "OrluBoards.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvBase.h"
#include "ZorvInit.h"
#include "ZorvMenus.h"

namespace {

void EnableBackground_8() {
  BackgroundEnabled_ZorvBase = !BackgroundEnabled_ZorvBase;
  // The setting is kept in step with the live flag because InstallMenu_ADInit loads the flag from
  // it.
  Settings_Setup.BackgroundEnabled = BackgroundEnabled_ZorvBase;
  UpdateMenu_ZorvMenus();
}

// Whether a running protocol or series may be stopped for the re-initialisation.
bool MayStop(const char* what) {
  // Only the first button counts as consent; any other answer leaves the run alone.
  return Choice_Alert(std::string("Re-initialize: ") + what, "Stop It", "", "Cancel", 3) == 1;
}

void ReInitializeHardware_9() {
  const StateRecord& st = State_StimBase;
  if (st.ExecutingProtocol) {
    if (!MayStop("A protocol is still executing:")) return;
    StopProtocol_ProtRun();
  } else if (st.AcquiringSeries) {
    if (!MayStop("A Series is still being acquired:")) return;
    StopProtocol_ProtRun();
  }
  if (!State_StimBase.NoAcquisition) State_StimBase.NoHardware = false;
  InitializeHardware_Amplifier(true, true);
  qm::IOWindow.resetDacs();
}

void CopyText(char* target, int high, const char* source) {
  // high is the last valid index, not the size, hence the + 1; a negative one means there is no
  // room and nothing is written.
  if (high >= 0) std::snprintf(target, size_t(high) + 1, "%s", source);
}

}  // namespace

uint8_t GetAmplType_10() {
  const uint8_t kind = Settings_Setup.ADBoard;
  if (kind <= 3) return kind;
  WriteAlertLine_TermIO("unknown AD-board.");
  return 0;
}

void SetAmplType_ADInit() { SetVantorType_ZorvAD(0, GetAmplType_10()); }

bool InitInterface_ADInit(bool startup, char* deviceNumber, int deviceHigh, char* eepromVersion,
                          int versionHigh) {
  const char* exitLabel = startup ? "Exit" : "";
  // The same global buffer carries the number asked for into the start and the number found back
  // out, so it must be filled before the call.
  CopyText(DeviceNumber_ZorvAmpBase, 15, deviceNumber);
  bool failed = false;
  bool quit = false;
  InitializeInterface_ZorvInit(0, GetAmplType_10(), true, true, exitLabel, failed, quit);
  // The amplifier front end has checked the Tarvix firmware once the interface opened.
  if (!failed) {
    CopyText(deviceNumber, deviceHigh, DeviceNumber_ZorvAmpBase);
    CopyText(eepromVersion, versionHigh, ExtEEPROMVersion1_ZorvAmpBase);
  }
  // At start-up a failed start still returns true unless the user chose to quit, so true does not
  // prove that the interface is open.
  return startup ? !quit : !failed;
}

void FinishInitialization_ADInit() {
  const SettingsRecord& s = Settings_Setup;
  FinishInitialization_ZorvInit(Status_ITC() == 0, s.AmplVersion, s.AmplBoards - s.AmplBoard2,
                                s.AmplBoard2);
  // A reference, so both assignments below write the state itself. The flag stays true only if the
  // board is found and also initializes.
  bool& oskel = State_StimBase.OskelPresent();
  oskel = OskelPresent_OrluBoards();
  if (oskel) oskel = OskelInitialize_OrluBoards();
}

bool CheckADBoard_ADInit() {
  SetBoardNumber_ITC(Settings_Setup.ADBoardNo);
  bool failed = false;
  bool quit = false;
  InitializeInterface_ZorvInit(AmplKind_ZorvAmpBase, GetAmplType_10(), true, false, "", failed,
                               quit);
  return !failed;
}

void InstallMenu_ADInit() {
  if (State_StimBase.NoAcquisition) return;
  Install_ZorvMenus("AD-board", 0, 1, 0, 0, 0, 0, 1, 1);
  if (ZorvMenu_ZorvMenus != 0) {
    // An item number of 0 or less gets no handler.
    if (iBackground_ZorvMenus > 0)
      SetItemProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(iBackground_ZorvMenus), EnableBackground_8);
    if (iInitZorv_ZorvMenus > 0) {
      SetItemProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(iInitZorv_ZorvMenus),
                           ReInitializeHardware_9);
      EnableItem_ModMenus(ZorvMenu_ZorvMenus, int16_t(iInitZorv_ZorvMenus), true);
    }
  }
  BackgroundEnabled_ZorvBase = Settings_Setup.BackgroundEnabled;
  UpdateMenu_ZorvMenus();
}

void Shutdown_ADInit() { Shutdown_ZorvInit(); }

void InitAllModules_ADInit() { InitAllModules_ZorvInit(); }
