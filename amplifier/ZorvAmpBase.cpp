// amplifier/ZorvAmpBase.cpp
#include "ZorvAmpBase.h"

#include <cstring>

#include "Strings.h"

// Number of boards in both racks together. It is recomputed from the two rack counts when a
// version string has been read.
int32_t ZorvBoards_ZorvAmpBase;
// When set, the check for life stays on the current board, and kind 5 goes by another name in
// GetName_ZorvAmpBase.
bool MapActiveBoard_ZorvAmpBase;
int32_t MaxSelectors_ZorvAmpBase;
bool ComputedCFast_ZorvAmpBase;
bool IsZorvN_ZorvAmpBase;
uint8_t AmplKind_ZorvAmpBase;
uint8_t ADBoard_ZorvAmpBase;
// Version letter of the amplifier. File checks, hardware word and ADC/DAC assignment depend on it;
// 0 means that none has been determined.
char BoardVersion_ZorvAmpBase;
char DeviceNumber_ZorvAmpBase[16];
char SerialNumber_ZorvAmpBase[16];
char SerialNumber1_ZorvAmpBase[16];
char SerialNumber2_ZorvAmpBase[16];
char SelectorNumber_ZorvAmpBase[16];
char ExtEEPROMVersion1_ZorvAmpBase[16];
char ExtEEPROMVersion2_ZorvAmpBase[16];
// Board counts of the racks. The first is 1 at start-up, while a second of 0 means there is no
// second rack.
int32_t FirstRackBoards_ZorvAmpBase;
int32_t SecondRackBoards_ZorvAmpBase;
bool IsSecondRack_ZorvAmpBase;
bool AllowSecondRack_ZorvAmpBase;
bool RemapRack1_ZorvAmpBase;
bool RemapRack2_ZorvAmpBase;
bool QuadroRack1_ZorvAmpBase;
bool QuadroRack2_ZorvAmpBase;
bool MuxAdcMappedToAD7_ZorvAmpBase;
bool ScaleFromDisk_ZorvAmpBase;
bool ForceCFastHigh_ZorvAmpBase;
bool ForceVrefX2_ZorvAmpBase;
uint8_t ActiveBoard_ZorvAmpBase;
uint16_t ClippingSet_ZorvAmpBase;
int32_t BoardLatchSwitched_ZorvAmpBase;
int32_t ClippingSkipCount_ZorvAmpBase;
double TimeoutCFast_ZorvAmpBase;
double TimeoutOffset_ZorvAmpBase;
double TimeoutGLeak_ZorvAmpBase;
double TimeoutRsComp_ZorvAmpBase;
double StrobeInterval_ZorvAmpBase;
uint16_t HardwareVersion_ZorvAmpBase;
char SelectorVersion_ZorvAmpBase;
bool Initialized_ZorvAmpBase;
bool DacShiftEnabled_ZorvAmpBase;
bool EmulateZorvN_ZorvAmpBase;
bool EmulateQuadro_ZorvAmpBase;
int32_t MaxDigBitIn_ZorvAmpBase;
int32_t MaxDigBitOut_ZorvAmpBase;
bool TesterMode_ZorvAmpBase;
bool TimedRangeSwitch_ZorvAmpBase;
bool OskelActive_ZorvAmpBase;
// Passed along with each word that SendByte_ZorvAD sends; SetVantorType_ZorvAD sets it for kind 2
// alone.
bool MaskChipSelectBit_ZorvAmpBase;
bool UseSelectProc_ZorvAmpBase;
char KnownVersions_ZorvAmpBase[128];
char Title_ZorvAmpBase[16];
// One record for the board in use; InitBoardState_ZorvAmpBase gives it its start values.
ZorvBoardState BoardState_ZorvAmpBase;

void Body_ZorvAmpBase() {}

// Sets the start values of the family: one board, no selector, kind 5. Other modules read these
// variables, so this has to run before their values are used, for instance for the corrections
// fetched at the end of InitAllModules_ZorvAmpInit.
void InitModule_ZorvAmpBase() {
  ZorvBoards_ZorvAmpBase = 1;
  MapActiveBoard_ZorvAmpBase = false;
  MaxSelectors_ZorvAmpBase = 0;
  ComputedCFast_ZorvAmpBase = false;
  IsZorvN_ZorvAmpBase = false;
  AmplKind_ZorvAmpBase = 5;
  ADBoard_ZorvAmpBase = 3;
  BoardVersion_ZorvAmpBase = 'T';
  std::memset(DeviceNumber_ZorvAmpBase, 0, sizeof DeviceNumber_ZorvAmpBase);
  std::memset(SerialNumber_ZorvAmpBase, 0, sizeof SerialNumber_ZorvAmpBase);
  std::memset(SerialNumber1_ZorvAmpBase, 0, sizeof SerialNumber1_ZorvAmpBase);
  std::memset(SerialNumber2_ZorvAmpBase, 0, sizeof SerialNumber2_ZorvAmpBase);
  std::memset(SelectorNumber_ZorvAmpBase, 0, sizeof SelectorNumber_ZorvAmpBase);
  std::memset(ExtEEPROMVersion1_ZorvAmpBase, 0, sizeof ExtEEPROMVersion1_ZorvAmpBase);
  std::memset(ExtEEPROMVersion2_ZorvAmpBase, 0, sizeof ExtEEPROMVersion2_ZorvAmpBase);
  FirstRackBoards_ZorvAmpBase = 1;
  SecondRackBoards_ZorvAmpBase = 0;
  IsSecondRack_ZorvAmpBase = false;
  AllowSecondRack_ZorvAmpBase = false;
  RemapRack1_ZorvAmpBase = true;
  RemapRack2_ZorvAmpBase = false;
  QuadroRack1_ZorvAmpBase = false;
  QuadroRack2_ZorvAmpBase = false;
  MuxAdcMappedToAD7_ZorvAmpBase = false;
  ScaleFromDisk_ZorvAmpBase = false;
  ForceCFastHigh_ZorvAmpBase = false;
  ForceVrefX2_ZorvAmpBase = false;
  ActiveBoard_ZorvAmpBase = 0;
  ClippingSet_ZorvAmpBase = 0;
  BoardLatchSwitched_ZorvAmpBase = 0;
  ClippingSkipCount_ZorvAmpBase = 2;
  TimeoutCFast_ZorvAmpBase = 8.0;
  TimeoutOffset_ZorvAmpBase = 8.0;
  TimeoutGLeak_ZorvAmpBase = 8.0;
  TimeoutRsComp_ZorvAmpBase = 8.0;
  StrobeInterval_ZorvAmpBase = 5e-6;
  HardwareVersion_ZorvAmpBase = 0;
  SelectorVersion_ZorvAmpBase = 0;
  Initialized_ZorvAmpBase = false;
  DacShiftEnabled_ZorvAmpBase = false;
  EmulateZorvN_ZorvAmpBase = false;
  EmulateQuadro_ZorvAmpBase = false;
  MaxDigBitIn_ZorvAmpBase = 15;
  MaxDigBitOut_ZorvAmpBase = 15;
  TesterMode_ZorvAmpBase = false;
  TimedRangeSwitch_ZorvAmpBase = true;
  OskelActive_ZorvAmpBase = false;
  MaskChipSelectBit_ZorvAmpBase = false;
  UseSelectProc_ZorvAmpBase = true;
  // KnownVersion_ZorvAmpInit searches this list for a single letter. The commas and spaces are
  // part of the text, so the search has to exclude them itself. V, W and X are not in the list.
  Assign_Strings(KnownVersions_ZorvAmpBase,
                 "A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, Y, Z");
  // Needs kind, version letter and MapActiveBoard from above. With kind 5 and no mapping the title
  // becomes Dunmar_USB.
  GetName_ZorvAmpBase(AmplKind_ZorvAmpBase, Title_ZorvAmpBase);
  InitBoardState_ZorvAmpBase();
}

void InitBoardState_ZorvAmpBase() {
  ZorvBoardState& b = BoardState_ZorvAmpBase;
  // Zeroes the whole record first, so only the fields that do not start at 0 or false need a line
  // below.
  b = ZorvBoardState{};
  b.SavedF2Frequency = 30000.0;
  b.ImonAdc1 = 6;
  b.ImonAdc2 = 6;
  b.MonitorAdc = 6;
  // The value for a board without an internal voltage monitor; FinishInitialization_ZorvAmpInit
  // writes the same -2 when HasInternalVmon is false.
  b.VmonAdc = -2;
  b.VCFilter1 = 2;
  b.SavedMux = 5;
  b.SavedFilter1 = 2;
  b.SavedGain = 1;
  std::memset(SerialNumber_ZorvAmpBase, 0, sizeof SerialNumber_ZorvAmpBase);
}

// Chooses the name from the kind and, for kinds 1 and 5, from a second variable, so the title has
// to be fetched again when one of these changes. Kind 2 and unknown kinds both end up as Zorv.
// Here high is the last index of the buffer, not its size.
void GetName_ZorvAmpBase(uint8_t kind, char* name, int high) {
  const char* text = "Zorv";
  switch (kind) {
    case 0: text = "Arvel"; break;
    case 1:
      // With kind 1 the letter decides: D gives Feyra, C gives Eskel, and another letter, 0
      // included, gives Brenn.
      text = BoardVersion_ZorvAmpBase == 'D'   ? "Feyra"
             : BoardVersion_ZorvAmpBase == 'C' ? "Eskel"
                                               : "Brenn";
      break;
    case 3: text = "Dunmar"; break;
    case 4: text = "Dunmar_Plus"; break;
    case 5: text = MapActiveBoard_ZorvAmpBase ? "Rostel/2" : "Dunmar_USB"; break;
    case 6: text = "Galdo"; break;
    default: break;
  }
  Assign_Strings(name, high, text);
}

// Case matters: a small letter falls to the default and gives 0.
uint8_t BrennKind_ZorvAmpBase(char letter) {
  switch (letter) {
    case 'B': return 1;
    case 'C': return 2;
    case 'D': return 3;
    default: return 0;
  }
}
