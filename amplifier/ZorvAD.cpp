// amplifier/ZorvAD.cpp
#include "ZorvAD.h"

#include "ADMeasure.h"
#include "OrluBoards.h"
#include "Strings.h"
#include "ZorvAmpBase.h"
#include "ZorvPanel.h"
#include "ZorvTypes.h"

namespace {

// Kinds 1 to 4 pass unchanged and the rest become 0, so 3 stays 3 and 7 gives 0. It is applied to
// kinds going to the interface layer and to the kind read back from it.
BoardType KnownKind(BoardType kind) {
  return kind >= 1 && kind <= 4 ? kind : BoardType(0);
}

}  // namespace

void Body_ZorvAD() {}

// Closes the interface, looks up what the amplifier kind implies, stores that in the family
// variables and hands board type and rack remapping to the interface layer. The interface is left
// closed; InitInterface_ZorvAD opens it afterwards.
void SetVantorType_ZorvAD(uint8_t kind, BoardType interfaceKind) {
  // Both values are noted before they are overwritten, because the corrections further down are
  // fetched only on a change.
  const uint8_t oldKind = AmplKind_ZorvAmpBase;
  const uint8_t oldBoard = ADBoard_ZorvAmpBase;
  Shutdown_ZorvAD();
  struct Row {
    uint8_t AmplKind;
    int Board;  // -1: the interface kind asked for
    char Version;
    bool UseSelect, Remap1, Remap2;
  };
  // An unlisted kind keeps this row: amplifier kind 0 on the interface asked for. Kinds 2 to 6
  // bring their own interface, so interfaceKind counts only for kind 1 and the unlisted ones.
  Row r{0, -1, 0, false, false, false};
  switch (kind) {
    case 1: r = {1, -1, 0, false, false, false}; break;
    case 2: r = {2, ITC16_ITCBase, 'D', false, false, false}; break;
    case 3: r = {3, ITC1600_ITCBase, 'S', true, true, true}; break;
    case 4: r = {4, ITC18_ITCBase, 'Q', true, true, false}; break;
    case 5: r = {5, Tarvix_ITCBase, 'R', true, false, false}; break;
    case 6: r = {6, Tarvix_ITCBase, 'I', true, false, false}; break;
    default: break;
  }
  AmplKind_ZorvAmpBase = r.AmplKind;
  ADBoard_ZorvAmpBase = r.Board < 0 ? interfaceKind : BoardType(r.Board);
  BoardVersion_ZorvAmpBase = r.Version;
  UseSelectProc_ZorvAmpBase = r.UseSelect;
  RemapRack1_ZorvAmpBase = r.Remap1;
  RemapRack2_ZorvAmpBase = r.Remap2;
  MaskChipSelectBit_ZorvAmpBase = kind == 2;
  MuxAdcMappedToAD7_ZorvAmpBase = kind == 5;
  // With kind and board unchanged the correction values stay as they are, so values set in the
  // meantime survive a repeated call.
  if (AmplKind_ZorvAmpBase != oldKind || ADBoard_ZorvAmpBase != oldBoard)
    GetCorrections_ZorvAD(ADBoard_ZorvAmpBase, DacToAdcDelay_ADMeasure, InputFilterTau_ADMeasure,
                          OutputFilterTau_ADMeasure, SampleCorrection_ADMeasure);
  SetBoardType_ZorvAD(ADBoard_ZorvAmpBase);
  // Reads the board type back from the interface layer, so it has to follow SetBoardType_ZorvAD.
  SetInitParameters_ZorvAD();
  SetRemap_ITC(RemapRack1_ZorvAmpBase, RemapRack2_ZorvAmpBase);
}

bool InitInterface_ZorvAD(uint8_t kind, BoardType interfaceKind, bool lookForTriggerBoard) {
  SetVantorType_ZorvAD(kind, interfaceKind);
  // The DAC shift is kept only on an ITC-18; with another board the flag is cleared. The board
  // mode is set before the interface is opened.
  if (ADBoard_ZorvAmpBase != ITC18_ITCBase || !DacShiftEnabled_ZorvAmpBase) {
    DacShiftEnabled_ZorvAmpBase = false;
  } else if (!SetBoardMode_ITC(2)) {
    // The interface opens anyway; the logic-array mode is only reported.
    Assign_Strings(ErrorText_ITCBase, "LCA mode not set");
    WriteError_ITC();
  }
  const bool ok = InitInterface_ITC(GetBoardType_ITC());
  // Without the search the flag keeps its earlier value, and a board noted before is initialised
  // again. A failed opening skips the initialisation but leaves the flag as found.
  if (lookForTriggerBoard) OskelActive_ZorvAmpBase = OskelPresent_OrluBoards();
  if (ok && OskelActive_ZorvAmpBase) OskelActive_ZorvAmpBase = OskelInitialize_OrluBoards();
  FlushCache_OrluBoards();
  // SetVantorType_ZorvAD has done this already, but OskelActive may have changed since, and the
  // digital bit limits depend on it.
  SetInitParameters_ZorvAD();
  return ok;
}

// Derives the digital bit limits from the type the interface layer reports and copies the result
// into the live state. ADBoard is overwritten with the reported type, so a request the layer did
// not take over does not linger.
void SetInitParameters_ZorvAD() {
  const BoardType kind = GetBoardType_ZorvAD();
  switch (kind) {
    case 1:
      ADBoard_ZorvAmpBase = 1;
      MaxDigBitIn_ZorvAmpBase = 14;
      MaxDigBitOut_ZorvAmpBase = 15;
      break;
    case 2:
    case 3:
    case 4:
      ADBoard_ZorvAmpBase = kind;
      MaxDigBitIn_ZorvAmpBase = 15;
      MaxDigBitOut_ZorvAmpBase = 15;
      break;
    default:
      ADBoard_ZorvAmpBase = 0;
      MaxDigBitIn_ZorvAmpBase = 14;
      MaxDigBitOut_ZorvAmpBase = 13;
      break;
  }
  // The two corrections only lower a limit. Kind 2 starts with 15 in and 15 out; selectors bring
  // that to 13 and 5, and an Oskel board then leaves the 5 alone.
  if (MaxSelectors_ZorvAmpBase > 0) {
    if (MaxDigBitIn_ZorvAmpBase > 13) MaxDigBitIn_ZorvAmpBase = 13;
    if (MaxDigBitOut_ZorvAmpBase > 5) MaxDigBitOut_ZorvAmpBase = 5;
  }
  if (OskelActive_ZorvAmpBase) {
    if (MaxDigBitIn_ZorvAmpBase > 13) MaxDigBitIn_ZorvAmpBase = 13;
    if (MaxDigBitOut_ZorvAmpBase > 13) MaxDigBitOut_ZorvAmpBase = 13;
  }
  GetName_ZorvAmpBase(AmplKind_ZorvAmpBase, Title_ZorvAmpBase);
  State_ZorvTypes.AmplKind = AmplKind_ZorvAmpBase;
  State_ZorvTypes.ADBoard = ADBoard_ZorvAmpBase;
  State_ZorvTypes.MaxDigBitOut = int16_t(MaxDigBitOut_ZorvAmpBase);
}

BoardType GetBoardType_ZorvAD() {
  return KnownKind(GetBoardType_ITC());
}

void SetBoardType_ZorvAD(BoardType kind) {
  Shutdown_ZorvAD();
  SetBoardType_ITC(KnownKind(kind));
}

void Shutdown_ZorvAD() {
  Shutdown_ITC();
}

void GetCorrections_ZorvAD(BoardType kind, double& delay, double& inputTau, double& outputTau,
                           double& sampleCorrection) {
  GetCorrections_ADMeasure(KnownKind(kind), delay, inputTau, outputTau, sampleCorrection);
}

void SendByte_ZorvAD(uint16_t word) {
  SendToZorvPort_OrluBoards(State_ZorvTypes.CommandPort, word, MaskChipSelectBit_ZorvAmpBase);
}

void SetDac_ZorvAD(int32_t dac, int32_t value, bool testDac) {
  SetQTestDac_ZorvPanel(testDac);
  SetDac_ITC(dac, value);
}

void SetDacReal_ZorvAD(int32_t dac, double volts, bool testDac) {
  SetQTestDac_ZorvPanel(testDac);
  SetDacReal_ITC(dac, volts);
}

int32_t ReadAdc_ZorvAD(int32_t adc, bool muxAdc) {
  SetQMuxAdc_ZorvPanel(muxAdc);
  return ReadAdc_ITC(adc);
}

double ReadAdcReal_ZorvAD(int32_t adc, bool muxAdc) {
  SetQMuxAdc_ZorvPanel(muxAdc);
  return ReadAdcReal_ITC(adc);
}

bool Sample_ZorvAD(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points,
                   bool muxAdc) {
  SetQMuxAdc_ZorvPanel(muxAdc);
  return Sample_ITC(adc, interval, buffer, high, points);
}

bool StimAndSample_ZorvAD(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                          int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                          int32_t points, bool testDac, bool muxAdc) {
  // Both lines are set before the run starts, since stimulus and sampling share one call and
  // nothing can be switched in between.
  SetQTestDac_ZorvPanel(testDac);
  SetQMuxAdc_ZorvPanel(muxAdc);
  return StimAndSample_ITC(dac, adc, interval, stimulus, stimulusHigh, samples, samplesHigh,
                           points);
}

// Takes no request flags and leaves both lines as they are, so a caller that needs them switched
// must do it beforehand.
bool PolyStimAndSample_ZorvAD(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                              int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                              const int16_t* adcList, double& interval, int16_t** dacBuffers,
                              int16_t** adcBuffers) {
  return PolyStimAndSample_ITC(nDac, nAdc, stimulusPoints, samplePoints, flags, dacList, adcList,
                               interval, dacBuffers, adcBuffers);
}
