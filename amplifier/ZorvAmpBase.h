// amplifier/ZorvAmpBase.h
// The variables that describe the amplifier family and its boards, and the per-board state
// record kept beside the AmplifierState. Amplifier kinds: 0 Arvel, 1 Brenn family, 2 Zorv,
// 3 Dunmar, 4 Dunmar_Plus, 5 Dunmar_USB, 6 Galdo.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZorvBoardState {
  double TemplateVHold;
  double VpSearchStep;
  double LastSearchTime;
  double SavedRsFraction;
  double SavedGSeries;
  double SavedCSlow;
  double SavedF2Frequency;
  double VCRsFraction;      // Rs fraction remembered for voltage clamp and test mode
  double CCRsFraction;      // Rs fraction remembered for current clamp
  int32_t ImonAdc1;         // monitor ADC entries of the start-up
  int32_t ImonAdc2;
  int32_t MonitorAdc;
  int32_t VmonAdc;
  int32_t TemplateHalfPeriod;
  bool CSlowEstimated;
  bool CFastLookupDone;
  uint8_t VCFilter1;        // filter-1 index remembered for voltage clamp
  uint8_t SavedMux;
  uint8_t SavedFilter1;
  uint8_t SavedGain;
  uint8_t SavedCSlowRange;
  bool SavedRsOn;
  bool SavedStimFilter;
  bool TempStateActive;
  bool SetUp;               // the board storage has set this record up
  uint8_t LastF2Response;   // last filter-2 response written
};

extern int32_t ZorvBoards_ZorvAmpBase;
extern bool MapActiveBoard_ZorvAmpBase;
extern int32_t MaxSelectors_ZorvAmpBase;
extern bool ComputedCFast_ZorvAmpBase;
extern bool IsZorvN_ZorvAmpBase;
extern uint8_t AmplKind_ZorvAmpBase;
extern uint8_t ADBoard_ZorvAmpBase;
extern char BoardVersion_ZorvAmpBase;
extern char DeviceNumber_ZorvAmpBase[16];
extern char SerialNumber_ZorvAmpBase[16];
extern char SerialNumber1_ZorvAmpBase[16];
extern char SerialNumber2_ZorvAmpBase[16];
extern char SelectorNumber_ZorvAmpBase[16];
extern char ExtEEPROMVersion1_ZorvAmpBase[16];
extern char ExtEEPROMVersion2_ZorvAmpBase[16];
extern int32_t FirstRackBoards_ZorvAmpBase;
extern int32_t SecondRackBoards_ZorvAmpBase;
extern bool IsSecondRack_ZorvAmpBase;
extern bool AllowSecondRack_ZorvAmpBase;
extern bool RemapRack1_ZorvAmpBase;
extern bool RemapRack2_ZorvAmpBase;
extern bool QuadroRack1_ZorvAmpBase;
extern bool QuadroRack2_ZorvAmpBase;
extern bool MuxAdcMappedToAD7_ZorvAmpBase;
extern bool ScaleFromDisk_ZorvAmpBase;
extern bool ForceCFastHigh_ZorvAmpBase;
extern bool ForceVrefX2_ZorvAmpBase;
extern uint8_t ActiveBoard_ZorvAmpBase;
extern uint16_t ClippingSet_ZorvAmpBase;
extern int32_t BoardLatchSwitched_ZorvAmpBase;
extern int32_t ClippingSkipCount_ZorvAmpBase;
extern double TimeoutCFast_ZorvAmpBase;   // s
extern double TimeoutOffset_ZorvAmpBase;
extern double TimeoutGLeak_ZorvAmpBase;
extern double TimeoutRsComp_ZorvAmpBase;
extern double StrobeInterval_ZorvAmpBase;  // s
extern uint16_t HardwareVersion_ZorvAmpBase;
extern char SelectorVersion_ZorvAmpBase;
extern bool Initialized_ZorvAmpBase;
extern bool DacShiftEnabled_ZorvAmpBase;
extern bool EmulateZorvN_ZorvAmpBase;
extern bool EmulateQuadro_ZorvAmpBase;
extern int32_t MaxDigBitIn_ZorvAmpBase;
extern int32_t MaxDigBitOut_ZorvAmpBase;
extern bool TesterMode_ZorvAmpBase;
extern bool TimedRangeSwitch_ZorvAmpBase;
extern bool OskelActive_ZorvAmpBase;
extern bool MaskChipSelectBit_ZorvAmpBase;
extern bool UseSelectProc_ZorvAmpBase;
extern char KnownVersions_ZorvAmpBase[128];
extern char Title_ZorvAmpBase[16];
extern ZorvBoardState BoardState_ZorvAmpBase;

void Body_ZorvAmpBase();
void InitModule_ZorvAmpBase();
// Also clears all 16 characters of SerialNumber_ZorvAmpBase.
void InitBoardState_ZorvAmpBase();
void GetName_ZorvAmpBase(uint8_t kind, char* name, int high);
template <std::size_t N> void GetName_ZorvAmpBase(uint8_t kind, char (&name)[N]) {
  GetName_ZorvAmpBase(kind, name, int(N) - 1);
}
// 1 for "B", 2 for "C", 3 for "D", else 0.
uint8_t BrennKind_ZorvAmpBase(char letter);
