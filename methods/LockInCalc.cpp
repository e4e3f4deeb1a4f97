#include "LockInCalc.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "LockIn.h"
#include "LockInZorv.h"
#include "ModDialog.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TextFile.h"
#include "Tree.h"

static_assert(sizeof(LockInSettings) <= sizeof Settings_Setup.LockInSettings,
              "the lock-in settings live in the block the settings record keeps for them");

LockInSettings* LockInPtr_LockInCalc =
    reinterpret_cast<LockInSettings*>(Settings_Setup.LockInSettings);
LockInCriticalParams CriticalParams_LockInCalc = {};
bool CalibrationFlag_LockInCalc = false;
uint8_t ExecutionMode_LockInCalc = 0;
uint8_t PLPhaseComp_LockInCalc = 2;
bool ExtendedFields_LockInCalc = false;

namespace {

// The first context of the gap-free chain.
void* ContextBase_6 = nullptr;

LockInSettings& Set() { return *LockInPtr_LockInCalc; }
StimChannelRecord* Chan(void* p) { return static_cast<StimChannelRecord*>(p); }
StimulationRecord* Stim(void* p) { return static_cast<StimulationRecord*>(p); }
StimChannelRecord* ChannelAt(void* stimulation, int32_t index) {
  return stimulation && index > 0 ? Chan(Get_Tree(stimulation, index)) : nullptr;
}

constexpr double kDegreesPerRadian = 57.29577951308233;

bool IdIs(std::string_view id) {
  const LockInSettings& l = Set();
  return std::string_view(l.LockIn_ID, size_t(Length_Strings(l.LockIn_ID))) == id;
}

void NoControlWindow() {}

// Two cycle durations differ by a microsecond or more. A cycle one microsecond off counts
// however the two durations round in binary.
bool CyclesDiffer(double a, double b) { return !(std::fabs(a - b) < 1e-6 - 1e-12); }

// The defaults; with reset FALSE only those that every reset gives back. The filter keys of
// the amplifier ("LockIn_Vantor...") are never touched.
void DoInitSettings_75(bool reset) {
  LockInSettings& l = Set();
  const bool laterKind = ProgramKind_StimBase > 1;
  if (reset) {
    Assign_Strings(l.LockIn_ID, "LockIn2");
    Clear_Strings(l.LockIn_CalibSequence);
    l.LockIn_IntAttenuation = 1.0;
    l.LockIn_IntPhase = 0;
    l.LockIn_ManualPhaseShift = 0;
    l.LockIn_Cycle = 0;
    l.LockIn_Interval = 1.0;
    l.LockIn_SamplingOffset = 0;
    l.LockIn_ReadChannel = -1;
    l.LockIn_Calibration = laterKind ? 2 : DefaultCalibration_LockInZorv() ? 1 : 0;
    l.LockIn_LMode = laterKind ? 4 : 0;
    l.LockIn_AmplType = Settings_Setup.ActiveAmpl;
    l.LockIn_AmplifierSet = 0xFFFF;
    l.AmplVersion = Settings_Setup.AmplVersion;
    l.LockIn_ParentTrace = 0;
    l.LockIn_ManualAttenuation = 1.0;
    l.LockIn_TotPhaseShift = 0;
    l.LockIn_TotAttenuation = 0;
    ToAmplifierName_Amplifier(l.LockIn_AmplType, l.AmplVersion, l.AmplName,
                              int(sizeof l.AmplName) - 1);
  }
  l.LockIn_WriteFlag = false;
  // The stored doubles just above 4e-9 and 4e-7 are kept as they always were.
  l.LockIn_YRange_CM = 4e-11;
  l.LockIn_YRange_GM = 4.000000000000003e-9;
  l.LockIn_YRange_GS = 4.000000000000001e-7;
  l.LockIn_YRange_RealY = 2e-7;
  l.LockIn_YRange_ImagY = 2e-7;
  l.LockIn_YRange_DC = 4.000000000000003e-9;
  l.LockIn_YRange_RealZ = 1.0;
  l.LockIn_YRange_ImagZ = 1.0;
  l.LockIn_YRange_ImpZ = 1.0;
  l.LockIn_YRange_Phase = 180;
  l.LockIn_YRange_CV = 4e-11;
  l.LockIn_YRange_GP = 4.000000000000001e-7;
  l.LockIn_YRange_AdmitY = 2e-7;
  l.LockIn_CreateCM = !laterKind;
  l.LockIn_CreateGM = l.LockIn_CreateGS = false;
  l.LockIn_CreateRealY = l.LockIn_CreateImagY = laterKind;
  l.LockIn_CreateDC = l.LockIn_CreateAvg = l.LockIn_CreateCV = l.LockIn_CreateGP = false;
  l.LockIn_CreateRealZ = l.LockIn_CreateImagZ = l.LockIn_CreateImpZ = false;
  l.LockIn_CreatePhase = false;
  l.LockIn_Vrev = 0;
  l.LockIn_Skip = 0;
  l.LockIn_SetVrev = l.LockIn_SetSkip = false;
  l.LockIn_CreateAdmitY = false;
  l.LockIn_PhaseRange180 = laterKind;
  l.LockIn_PointsToAverage = 0;
}

// The warning before a measured calibration: how to set up the amplifier and the cell.
void ShowInstructions_73() {
  Beep_Alert();
  const std::string lf(LF_Alert);
  const std::string l1 = "Before calibrating, you should adjust Voffset "
                         "to zero and turn off capacitance compensation.";
  const std::string l2 = "         Recommended settings:" + lf + "resistor: 10 MOhm,";
  const std::string l3 = "V-membrane: -40mV  (1mV if gain=50mV/pA)" + lf +
                         "Sinew. Amplitude: 20mV  (1mV if gain=50mV/pA)";
  const std::string l4 = "Sinewave Duration:  >= 100ms";
  Big_Alert(l1.c_str(), l2.c_str(), l3.c_str(), l4.c_str());
}

// The calibration and PL-phase runs are sequences started like a series of the control
// window; the configuration window steps aside for them.
bool StartRun(void* stimulation) {
  Hide_LockIn();
  qm::LockInCalcHooks().controlToFront();
  return StartSeq_ProtRun(Stim(stimulation), false, true);
}

}  // namespace

namespace qm {
LockInCalcServices& LockInCalcHooks() {
  static LockInCalcServices hooks{NoControlWindow};
  return hooks;
}
}  // namespace qm

// ---- settings and start-up ------------------------------------------------------------------

bool LoadAndStoreParams_LockInCalc() {
  LockInSettings& l = Set();
  ProcessString_TextFile("LockIn_ID", l.LockIn_ID);
  ProcessString_TextFile("LockIn_CalibSequence", l.LockIn_CalibSequence);
  ProcessLongReal_TextFile("LockIn_IntAttenuation", l.LockIn_IntAttenuation);
  ProcessLongReal_TextFile("LockIn_IntPhase", l.LockIn_IntPhase);
  ProcessLongReal_TextFile("LockIn_ManualPhaseShift", l.LockIn_ManualPhaseShift);
  ProcessLongReal_TextFile("LockIn_Cycle", l.LockIn_Cycle);
  ProcessLongReal_TextFile("LockIn_Interval", l.LockIn_Interval);
  ProcessLongReal_TextFile("LockIn_SamplingOffset", l.LockIn_SamplingOffset);
  ProcessInt32_TextFile("LockIn_ReadChannel", l.LockIn_ReadChannel);
  ProcessBool_TextFile("LockIn_WriteFlag", l.LockIn_WriteFlag);
  ProcessByte_TextFile("LockIn_Calibration", l.LockIn_Calibration);
  ProcessByte_TextFile("LockIn_LMode", l.LockIn_LMode);
  ProcessByte_TextFile("LockIn_AmplType", l.LockIn_AmplType);
  ProcessLongReal_TextFile("LockIn_VantorF2Bandw", l.LockIn_VantorF2Bandw);
  ProcessLongReal_TextFile("LockIn_VantorF2Freq", l.LockIn_VantorF2Freq);
  ProcessBool_TextFile("LockIn_VantorStimFiltOn", l.LockIn_VantorStimFiltOn);
  ProcessOrdOfChar_TextFile("LockIn_VantorAmpl", l.LockIn_VantorAmpl);
  ProcessOrdOfChar_TextFile("LockIn_VantorF2Resp", l.LockIn_VantorF2Resp);
  ProcessOrdOfChar_TextFile("LockIn_VantorF1", l.LockIn_VantorF1);
  ProcessOrdOfChar_TextFile("LockIn_VantorMux", l.LockIn_VantorMux);
  ProcessOrdOfChar_TextFile("LockIn_VantorGain", l.LockIn_VantorGain);
  ProcessLongReal_TextFile("LockIn_YRange_CM", l.LockIn_YRange_CM);
  ProcessLongReal_TextFile("LockIn_YRange_GM", l.LockIn_YRange_GM);
  ProcessLongReal_TextFile("LockIn_YRange_GS", l.LockIn_YRange_GS);
  ProcessLongReal_TextFile("LockIn_YRange_RealY", l.LockIn_YRange_RealY);
  ProcessLongReal_TextFile("LockIn_YRange_ImagY", l.LockIn_YRange_ImagY);
  ProcessLongReal_TextFile("LockIn_YRange_DC", l.LockIn_YRange_DC);
  ProcessLongReal_TextFile("LockIn_YRange_CV", l.LockIn_YRange_CV);
  ProcessLongReal_TextFile("LockIn_YRange_GP", l.LockIn_YRange_GP);
  ProcessLongReal_TextFile("LockIn_YRange_AdmitY", l.LockIn_YRange_AdmitY);
  ProcessLongReal_TextFile("LockIn_YRange_RealZ", l.LockIn_YRange_RealZ);
  ProcessLongReal_TextFile("LockIn_YRange_ImagZ", l.LockIn_YRange_ImagZ);
  ProcessLongReal_TextFile("LockIn_YRange_ImpZ", l.LockIn_YRange_ImpZ);
  ProcessLongReal_TextFile("LockIn_YRange_Phase", l.LockIn_YRange_Phase);
  ProcessBool_TextFile("LockIn_CreateCM", l.LockIn_CreateCM);
  ProcessBool_TextFile("LockIn_CreateGM", l.LockIn_CreateGM);
  ProcessBool_TextFile("LockIn_CreateGS", l.LockIn_CreateGS);
  ProcessBool_TextFile("LockIn_CreateRealY", l.LockIn_CreateRealY);
  ProcessBool_TextFile("LockIn_CreateImagY", l.LockIn_CreateImagY);
  ProcessBool_TextFile("LockIn_CreateDC", l.LockIn_CreateDC);
  ProcessBool_TextFile("LockIn_CreateAvg", l.LockIn_CreateAvg);
  ProcessBool_TextFile("LockIn_CreateCV", l.LockIn_CreateCV);
  ProcessBool_TextFile("LockIn_CreateGP", l.LockIn_CreateGP);
  ProcessBool_TextFile("LockIn_CreateAdmitY", l.LockIn_CreateAdmitY);
  ProcessBool_TextFile("LockIn_CreateRealZ", l.LockIn_CreateRealZ);
  ProcessBool_TextFile("LockIn_CreateImagZ", l.LockIn_CreateImagZ);
  ProcessBool_TextFile("LockIn_CreateImpZ", l.LockIn_CreateImpZ);
  ProcessBool_TextFile("LockIn_CreatePhase", l.LockIn_CreatePhase);
  ProcessSet16_TextFile("LockIn_AmplifierSet", l.LockIn_AmplifierSet);
  ProcessLongReal_TextFile("LockIn_Vrev", l.LockIn_Vrev);
  ProcessInt16_TextFile("LockIn_Skip", l.LockIn_Skip);
  ProcessBool_TextFile("LockIn_SetVrev", l.LockIn_SetVrev);
  ProcessBool_TextFile("LockIn_SetSkip", l.LockIn_SetSkip);
  ProcessBool_TextFile("LockIn_PhaseRange180", l.LockIn_PhaseRange180);
  ProcessOrdOfChar_TextFile("LockIn_ParentTrace", l.LockIn_ParentTrace);
  ProcessLongReal_TextFile("LockIn_ManualAttenuation", l.LockIn_ManualAttenuation);
  ProcessLongReal_TextFile("LockIn_TotPhaseShift", l.LockIn_TotPhaseShift);
  ProcessLongReal_TextFile("LockIn_TotAttenuation", l.LockIn_TotAttenuation);
  ProcessInt16_TextFile("LockIn_PointsToAverage", l.LockIn_PointsToAverage);
  return ErrorNumber_TextFile == 0;
}

void InitSettings_LockInCalc() { DoInitSettings_75(false); }

void InitModule_LockInCalc() {
  LockInPtr_LockInCalc = reinterpret_cast<LockInSettings*>(Settings_Setup.LockInSettings);
  CalibrationFlag_LockInCalc = false;
  PLPhaseComp_LockInCalc = 2;
  ExecutionMode_LockInCalc = 0;
  CriticalParams_LockInCalc.CalibValid = false;
  CriticalParams_LockInCalc.CalculatedValid = false;
  CriticalParams_LockInCalc.PLValid = false;
  ExtendedFields_LockInCalc = false;
  ContextBase_6 = nullptr;
  // The configuration file, read later, overwrites these.
  DoInitSettings_75(true);
}

void Initialize_LockInCalc(bool activated) {
  LockInSettings& l = Set();
  const bool accepted = IdIs("LockIn2") || IdIs("LOCK9.15");
  if (accepted && l.LockIn_AmplType == Settings_Setup.ActiveAmpl) {
    Initialize_LockInZorv(false);
    if (!(l.LockIn_ManualAttenuation > 0)) l.LockIn_ManualAttenuation = 1.0;
  } else {
    DoInitSettings_75(true);
    Initialize_LockInZorv(true);
  }
  if (ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1) {
    ExtendedFields_LockInCalc = true;
    if (activated && State_StimBase.AmplifierKind == 0) l.LockIn_LMode = 1;
    if (l.LockIn_Calibration != 2) l.LockIn_ParentTrace = 0;
  } else {
    ExtendedFields_LockInCalc = false;
  }
  GetLockInParams_LockInZorv();
}

// ---- calibration ------------------------------------------------------------------------------

bool ValidSeries_LockInCalc(void* stimulation, void* stimChannel, void* parentChannel,
                            void* amplifierState, bool paramsValid, bool quiet,
                            int32_t amplIndex) {
  LockInSettings& l = Set();
  LockInCriticalParams& c = CriticalParams_LockInCalc;
  StimChannelRecord* stim = Chan(stimChannel);
  StimulationRecord* s = Stim(stimulation);
  if (l.LockIn_LMode == 0 || !stim || !(stim->UseForLockIn || stim->Flag31) ||
      CalibrationFlag_LockInCalc)
    return true;
  c.CalibValid = true;
  const double cycle = GetLockInCycle_LockIn(stim);
  const double interval = s ? s->SampleInterval : 0;
  const double points = interval > 0 ? std::round(cycle / interval) : 0;

  if (stim->LockInVChannel > 0) {
    if (l.LockIn_Calibration != 2) {
      stim->LockInVChannel = 0;
      Beep_Alert();
      OK_Alert("\"Stimulus trace\" allowed only with manual calibration.");
      return false;
    }
    if (std::fmod(points, 4.0) != 0) {
      Beep_Alert();
      OK_Alert("\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
      return false;
    }
  }

  if (l.LockIn_Calibration == 1) {
    const double calibrated =
        c.CalibInterval > 0 ? std::round(c.CalibCycle / c.CalibInterval) : -1;
    if (points != calibrated) c.CalculatedValid = false;
    if (CyclesDiffer(c.CalibCycle, cycle)) {
      c.CalculatedValid = false;
      c.PLValid = false;
      if (PLPhaseComp_LockInCalc == 0) PLPhaseComp_LockInCalc = 2;
    }
  }

  if (CyclesDiffer(l.LockIn_Cycle, cycle)) {
    c.CalibValid = false;
    if (l.LockIn_Calibration == 0) {
      c.PLValid = false;
      if (PLPhaseComp_LockInCalc == 0) PLPhaseComp_LockInCalc = 2;
      // A quiet check only fails; the user is told, and the calculated calibration takes
      // over, when the series is about to be computed.
      if (!quiet) {
        l.LockIn_Calibration = 1;
        c.CalculatedValid = false;
        auto hertz = [](double seconds) {
          return std::isfinite(1 / seconds) ? std::to_string(int64_t(std::llround(1 / seconds)))
                                             : std::string("0");
        };
        const std::string selected = "Selected Sine Frequency:    " + hertz(cycle) + " Hz";
        const std::string calibratedText =
            "Calibrated Sine Frequency: " + hertz(l.LockIn_Cycle) + " Hz";
        Beep_Alert();
        Big_Alert("LockIn ERROR in Sine Frequency. ", selected.c_str(), calibratedText.c_str(),
                  "Calculated Calibration is used!");
      }
    }
  }

  if (l.LockIn_Calibration == 0 && !c.CalibValid) return false;
  if (!paramsValid) return true;
  const int32_t adChannel = parentChannel ? Chan(parentChannel)->AdcChannel : 0;
  if (!ValidZorvParams_LockInZorv(amplifierState, adChannel, paramsValid, quiet, amplIndex))
    return false;
  return l.LockIn_Calibration == 0 ? c.CalibValid : true;
}

void InternalCalibration_LockInCalc() {
  switch (Set().LockIn_Calibration) {
  case 1: CriticalParams_LockInCalc.CalculatedValid = false; break;
  case 0: GetLockInParams_LockInZorv(); break;
  default: break;
  }
}

bool ValidCalibrationSequence_LockInCalc(void* stimulation, bool report) {
  StimulationRecord* s = Stim(stimulation);
  StimChannelRecord* first = ChannelAt(stimulation, 1);
  bool found = false;
  if (s && s->LockInOn && first && IsLockInStimulus_LockIn(first)) {
    void* segment = nullptr;
    int32_t index = 1, points = 0, start = 0;
    uint8_t segmentClass = 0;
    while (!found && GetNextSegment_LockInCalc(s, first, first, segment, 1, index, points, start,
                                               segmentClass))
      found = (segmentClass == uint8_t(SegmentClass::Sine) && first->UseForLockIn) ||
              (segmentClass == uint8_t(SegmentClass::Square) && first->Flag31);
  }
  if (!found && report) {
    Beep_Alert();
    Choice_Alert("There has to be at least one stored Sine Segment in the 1. Channel for a "
                 "calibration!",
                 "OK", "", "", 1);
  }
  return found;
}

void ExternalCalibration_LockInCalc(void* stimulation) {
  LockInSettings& l = Set();
  if (l.LockIn_LMode != 1) {
    Beep_Alert();
    OK_Alert("Please select the LockIn Mode \"Sine + dc\"!");
    return;
  }
  StimChannelRecord* first = ChannelAt(stimulation, 1);
  void* segment = first ? Get_Tree(first, 1) : nullptr;
  if (!segment || !SegmentStored_StimDecode(segment)) {
    Beep_Alert();
    OK_Alert("\"Non-stored\" segments cannot be used.");
    return;
  }
  if (SegmentDuration_StimDecode(1, stimulation, first, segment) < 0.099) {
    Beep_Alert();
    if (!YesNo_Alert("Segment Duration should be > 100 ms for a calibration. Continue anyway?",
                     true))
      return;
  }
  if (!CheckExternalCalibParams_LockInZorv()) return;
  ShowInstructions_73();
  if (!YesNo_Alert("A new external calibration will be performed. Do you want to continue?",
                   true))
    return;
  // Refused before anything of the calibration is taken over.
  if (first->AdcMode != 1) {
    OK_Alert("The 1. trace must use an analog ADC");
    return;
  }
  l.LockIn_Interval = Stim(stimulation)->SampleInterval;
  l.LockIn_Cycle = GetLockInCycle_LockIn(first);
  GetZorvLStateParams_LockInZorv();
  GetLockInParams_LockInZorv();
  ExecutionMode_LockInCalc = 1;
  CalibrationFlag_LockInCalc = true;
  l.LockIn_ReadChannel = first->AdcChannel;
  if (!StartRun(stimulation)) {
    ExecutionMode_LockInCalc = 0;
    CalibrationFlag_LockInCalc = false;
  }
}

void SetPLPhase_LockInCalc(void* stimulation) {
  ExecutionMode_LockInCalc = 2;
  PLPhaseComp_LockInCalc = 1;
  if (!StartRun(stimulation)) {
    ExecutionMode_LockInCalc = 0;
    PLPhaseComp_LockInCalc = 0;
  }
}

void CheckCalibration_LockInCalc() {
  // A run that the user broke off or ended leaves the calibration as it was.
  const uint8_t run = State_StimBase.RunState;
  if (run != 4 && run != 5) {
    if (ExecutionMode_LockInCalc == 2) {
      BringToFront_ModDialog(&Dialog_LockIn);
    } else if (ExecutionMode_LockInCalc == 1) {
      CriticalParams_LockInCalc.CalibValid = true;
      GetLockInParams_LockInZorv();
      BringToFront_ModDialog(&Dialog_LockIn);
    }
  }
  ExecutionMode_LockInCalc = 0;
  PLPhaseComp_LockInCalc = 0;
  CalibrationFlag_LockInCalc = false;
}

// ---- shared with the computation ---------------------------------------------------------

void UpdateVrevAndSkip_LockInCalc(void* stimChannel) {
  StimChannelRecord* c = Chan(stimChannel);
  if (!c) return;
  const LockInSettings& l = Set();
  if (l.LockIn_SetVrev) c->LockInVRev = l.LockIn_Vrev;
  if (l.LockIn_SetSkip) c->LockInSkip = l.LockIn_Skip;
}

bool GetNextSegment_LockInCalc(void* stimulation, void* channel, void* sourceChannel,
                               void*& segment, int32_t sweepNumber, int32_t& index,
                               int32_t& points, int32_t& start, uint8_t& segmentClass) {
  StimulationRecord* s = Stim(stimulation);
  if (!s || !channel) return false;
  if (s->DataStartSegment > 0 && index <= s->DataStartSegment) index = s->DataStartSegment;
  const StimChannelRecord* source = Chan(sourceChannel);
  const int32_t factor = source && source->CompressionFactor > 1 ? source->CompressionFactor : 1;
  const double spacing = s->SampleInterval * factor;
  for (int32_t k = std::max(index, 1); k <= Entries_Tree(channel); ++k) {
    void* g = Get_Tree(channel, k);
    if (!SegmentStored_StimDecode(g)) continue;
    int32_t before = 0, count = 0;
    SegmentPoints_StimDecode(sweepNumber, stimulation, channel, spacing, k, before, count);
    if (count > 0) {
      segment = g;
      points = count;
      start = before;
      segmentClass = uint8_t(static_cast<StimSegmentRecord*>(g)->Class);
      index = k + 1;
      return true;
    }
  }
  return false;
}

bool IsParentTrace_LockInCalc(void* stimulation, const TraceRecord& trace) {
  if (IsLockInTrace_LockIn(trace)) return false;
  const LockInSettings& l = Set();
  if (l.LockIn_ParentTrace != 0)
    return trace.TraceCount == static_cast<unsigned char>(l.LockIn_ParentTrace);
  // The amplifier's current monitor.
  if (l.LockIn_Calibration != 2) return (trace.DataKind & (1u << 3)) != 0;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (IsLockInChannel_LockIn(c) && c->LinkChannel == trace.AdcChannel) return true;
  }
  return false;
}

// stub: until LockInCalc is built (the demodulation itself): nothing is computed.
bool Compute_LockInCalc(void*, void*, void*, void*, void*, TraceRecord*, bool) { return true; }

// ---- filter corrections ------------------------------------------------------------------------

double BesselPhase4P_LockInCalc(double x) {
  const double a = x / 1.432, b = x / 1.606;
  return (std::atan(1.916 * a / (1 - a * a)) + std::atan(1.241 * b / (1 - b * b))) *
         kDegreesPerRadian;
}

double BesselAtt4P_LockInCalc(double x) {
  const double a = x / 1.432, b = x / 1.606;
  const double p = (1 - a * a) * (1 - a * a) + (1.916 * a) * (1.916 * a);
  const double q = (1 - b * b) * (1 - b * b) + (1.241 * b) * (1.241 * b);
  return 1 / std::sqrt(p * q);
}

double ButterworthPhase_LockInCalc(double x) {
  const double y = x / (1 - x * x);
  return (std::atan(1.848 * y) + std::atan(0.765 * y)) * kDegreesPerRadian;
}

double ButterworthAtt_LockInCalc(double x) {
  const double r = (1 - x * x) * (1 - x * x);
  return 1 / std::sqrt((r + (1.848 * x) * (1.848 * x)) * (r + (0.765 * x) * (0.765 * x)));
}

double GeneralPhase_LockInCalc(double a, double b, double c, double d, double f) {
  const double w = 6.283185307179585 * f;
  return (std::atan(2 * a * b * w / (1 - a * a * b * c * w * w)) + std::atan(w * d)) *
         kDegreesPerRadian;
}

double GeneralAtt_LockInCalc(double a, double b, double c, double d, double f) {
  const double w = 6.283185307179585 * f;
  const double real = 1 - a * a * b * c * w * w;
  return 1 / std::sqrt((real * real + 4 * a * a * b * b * w * w) * (1 + (w * d) * (w * d)));
}

void BesselPhaseAndAtt5P_LockInCalc(double f, int32_t filterType, double& phase,
                                    double& attenuation) {
  struct Parts {
    double r1, r2, c1, c2, r3, r4, c3, c4, c5, tau;
  };
  // The stored values of the parts, as the filters were built.
  static constexpr Parts kParts[4] = {
      {4320, 33200, 2.700000000000001e-10, 1.32e-10, 4990, 1500, 4.699999999999999e-10, 5e-11,
       2.2e-10, 1.5e-6},
      {15000, 15000, 2.2e-9, 5.999999999999997e-11, 2430, 2430, 2.2e-9, 5.999999999999997e-11,
       3.3e-10, 1.5e-6},
      {4320, 33200, 1e-10, 5e-11, 2430, 18200, 2.700000000000001e-10, 5e-11, 1e-10, 0},
      {2210, 10000, 2.700000000000001e-9, 3.200000000000002e-10, 2000, 18200, 1e-9,
       8.699999999999999e-10, 2.700000000000001e-10, 1e-5},
  };
  const Parts& p = kParts[filterType >= 1 && filterType <= 3 ? filterType - 1 : 3];
  // The real parts take 16 pi squared and the imaginary parts 2 pi; the parts' values above
  // were chosen with these factors.
  constexpr double K = 157.9136704174297, P = 6.283185307179585, R5 = 3920;
  const double a = 1 - f * f * K * p.r1 * p.r2 * p.c1 * p.c2;
  const double a1 = f * P * p.c2 * (p.r1 + p.r2);
  const double b = 1 - f * f * K * p.r3 * p.r4 * p.c3 * p.c4;
  const double b1 = f * P * p.c4 * (p.r3 + p.r4);
  phase = (std::atan(a1 / a) + std::atan(b1 / b) + std::atan(f * P * R5 * p.c5) +
           std::atan(P * f * p.tau)) *
          kDegreesPerRadian;
  attenuation = 1 / std::sqrt(1 + f * f * K * R5 * R5 * p.c5 * p.c5) *
                (1 / std::sqrt(a * a + a1 * a1)) * (1 / std::sqrt(b * b + b1 * b1)) *
                (1 / std::sqrt(1 + (P * f * p.tau) * (P * f * p.tau)));
}
