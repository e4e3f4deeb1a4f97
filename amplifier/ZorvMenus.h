// amplifier/ZorvMenus.h
// The amplifier menu (and its "AD-board" form): options, the settings of the automatic
// compensations, re-initialisation, joining and splitting two Tarvix units, and the Info item
// with the hardware description.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ModMenus.h"

extern MenuHandle ZorvMenu_ZorvMenus;  // the installed menu; 0 when there is none
// Item numbers; 0: the item is not in the menu (every operation on it does nothing).
extern int32_t iBatchControl_ZorvMenus;
extern int32_t iBackground_ZorvMenus;
extern int32_t iCFastMode_ZorvMenus;
extern int32_t iCFastRange_ZorvMenus;
extern int32_t iVrefX2_ZorvMenus;
extern int32_t iWriteCapTrack_ZorvMenus;
extern int32_t iAutoCSlow_ZorvMenus;
extern int32_t iAutoRsComp_ZorvMenus;
extern int32_t iTimeouts_ZorvMenus;
extern int32_t iRmembDelay_ZorvMenus;
extern int32_t iSearchDelay_ZorvMenus;
extern int32_t iVavarInterval_ZorvMenus;
extern int32_t iCalibMenu_ZorvMenus;
extern int32_t iInitZorv_ZorvMenus;
extern int32_t iJoinZelkUnits_ZorvMenus;
extern int32_t iSplitZelkUnits_ZorvMenus;
extern int32_t iSerialNo_ZorvMenus;

void InitModule_ZorvMenus();
// Builds the menu with the items the switches ask for and puts it into the menu bar.
void Install_ZorvMenus(const char* title, int32_t amplifierKind, int32_t withBackground,
                       int32_t withRefresh, int32_t withSearchDelay, int32_t withVavarInterval,
                       int32_t withCalibration, int32_t withInitialise, int32_t withBatch);
// Enable states and check marks from the present settings.
void UpdateMenu_ZorvMenus();
void Shutdown_ZorvMenus();

// Item procedures.
void ToggleCFastRange_ZorvMenus();
void ToggleVrefX2_ZorvMenus();
void SetRmembDelay_ZorvMenus();
void ShowHardwareOptions_ZorvMenus();

// The hardware in one line (the Info item) and in the four lines of the Info alert.
void AppendInterfaceName_ZorvMenus(char* text, int high);
void GetVersionInfo_ZorvMenus(char* text, int high);
template <std::size_t N> void GetVersionInfo_ZorvMenus(char (&text)[N]) {
  GetVersionInfo_ZorvMenus(text, int(N) - 1);
}

namespace qm {
// The four lines ShowHardwareOptions_ZorvMenus shows.
void HardwareOptionLines(std::string lines[4]);
}  // namespace qm
