/*
 * Answers the program's questions about the amplifier and drives the acquisition interface for it.
 * The amplifier takes no commands here, so many functions return a fixed answer or do nothing, and
 * the real work lies in the settings block, the parameter texts, the DAC and ADC scaling and the
 * hardware start. InitializeHardware_Amplifier is the entry to that start: it runs
 * DoInitializeHardware_105, which configures the interface, sets the limits, clears the outputs
 * and checks the FIFO. State is shared with the rest of the program through Settings_Setup,
 * State_StimBase and IO_Digitizer.
 */
#include "Amplifier.h"

#include "ControlLink.h"
#include "Digitizer.h"
#include "IOControlsLink.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "TermIO.h"
#include "ITC.h"
#include "OrluBoards.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ADInit.h"
#include "Alert.h"
#include "Decode.h"
#include "Monitor.h"
#include "Mouse.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TextFile.h"
#include "Zorvn.h"

DialogRecord* DialogPtr_Amplifier = nullptr;
// While FALSE, OutputDigital_Amplifier and OutputVoltage_Amplifier send nothing to the interface.
bool EnableITC_Amplifier = true;

// Lays the typed block over the raw bytes inside Settings_Setup, so a write through the returned
// reference changes the settings themselves. The assertion stops the build when the block outgrows
// those bytes.
qm::AmplifierSettingsBlock& AmplState_Amplifier() {
  static_assert(sizeof(qm::AmplifierSettingsBlock) <= sizeof Settings_Setup.AmplifierSettings);
  return *reinterpret_cast<qm::AmplifierSettingsBlock*>(Settings_Setup.AmplifierSettings);
}

// ---- settings -------------------------------------------------------------------------------

void InitAdcAndDac_Amplifier() {
  SettingsRecord& s = Settings_Setup;
  s.TestTrigChannel = 0;
  s.TestTrigBit = 0;
  s.TestTrigMode = 0;
  // Model 0 gets its channels and returns early, so the three scales below keep their earlier
  // values. Example: model 10, which DoInitializeHardware_105 sets, gives VoltageIn 5, CurrentIn
  // 6, HoldOut 3 and a CCStimScale of 1e-10.
  const uint8_t model = s.ActiveAmpl;
  if (model == 0) {
    s.VoltageIn = 4;
    s.CurrentIn = 5;
    s.HoldOut = 3;
    return;
  }
  if (model == 4 && State_StimBase.MultiAmplifiers) {
    s.VoltageIn = 0;
    s.CurrentIn = 1;
    s.HoldOut = 0;
  } else {
    s.VoltageIn = 5;
    s.CurrentIn = 6;
    s.HoldOut = 3;
  }
  s.VCStimScale = 0.1;
  s.CCStimScale = model >= 5 ? 1e-10 : 1e-9;
  s.VmonInScale = s.VCStimScale;
}

void SetInitSettings_Amplifier() {
  qm::AmplifierSettingsBlock& a = AmplState_Amplifier();
  Assign_Strings(a.Version, SettingsVersion_Amplifier);
  a.SerialNumber[0] = 0;
  a.DeviceNumber[0] = 0;
}

// A block with another version text is reset as a whole, losing its serial and device number. The
// reset stores the current version, so a further call leaves the block alone.
void SetSettings_Amplifier() {
  const qm::AmplifierSettingsBlock& a = AmplState_Amplifier();
  if (std::string(a.Version, size_t(Length_Strings(a.Version))) != SettingsVersion_Amplifier)
    SetInitSettings_Amplifier();
}

void ResetSettings_Amplifier() { SetSettings_Amplifier(); }

void GetSettings_Amplifier() {}

// The kind is 4 whatever ActiveAmpl holds, which ToAmplifierName_Amplifier turns into "Zorv".
void ActiveAmplToAmplKind_Amplifier() { State_StimBase.AmplifierKind = 4; }

#include "SetupFile.h"
#include "Strings.h"

void ToAmplifierName_Amplifier(int32_t kind, char version, char* name, int high) {
  const char* text = "Undefined";
  switch (kind) {
  case 0: text = "Galdo"; break;
  case 1: text = "Dunmar_USB"; break;
  case 2: text = "Dunmar_Plus"; break;
  case 3: text = "Dunmar"; break;
  case 4: text = "Zorv"; break;
  case 5:
  // Kinds 5 and 6 are told apart by version only: 'B' gives "Brenn", 'C' gives "Eskel". The
  // unsigned cast makes character codes above 127 count as late versions rather than negative
  // ones.
  case 6: text = (unsigned char)version < 'C' ? "Brenn" : "Eskel"; break;
  case 7: text = "Arvel"; break;
  case 8: text = "Axon200B"; break;
  case 9: text = "Amplifier"; break;
  default: break;
  }
  Assign_Strings(name, high, text, Length_Strings(text, 40));
}

bool ProcessSettings_Amplifier(bool) {
  // The direction is the keyed text file's.
  qm::AmplifierSettingsBlock& a = AmplState_Amplifier();
  // The same three calls serve loading and saving. The error number is looked at once, after the
  // last key, so a failure at the first key does not stop the others from being processed.
  ProcessString_TextFile("Version", a.Version);
  ProcessString_TextFile("DeviceNumber", a.DeviceNumber);
  ProcessString_TextFile("SerialNumber", a.SerialNumber);
  return ErrorNumber_TextFile == 0;
}

// The amplifier-state area of series and ".amp" records is not converted: its stored bytes are
// carried unchanged, so a file written elsewhere keeps them through modification and storing.
void FileToState_Amplifier(const uint8_t* fileBytes, AmplifierState& state, bool) {
  std::memcpy(state.FileBytes, fileBytes, sizeof state.FileBytes);
}

void StateToFile_Amplifier(const AmplifierState& state, uint8_t* fileBytes) {
  std::memcpy(fileBytes, state.FileBytes, sizeof state.FileBytes);
}

// Neither conversion writes to its target buffer, so the caller must not expect it to be filled or
// cleared.
void FileV8ToStateV9_Amplifier(const uint8_t*, uint8_t*, bool) {}
void StateV9ToFileV8_Amplifier(const uint8_t*, uint8_t*) {}

#include "Pulsed.h"

void GetDataFactor_Amplifier(TraceRecord& trace) {
  trace.WorkFactor = trace.DataFactor;
  trace.WorkOffset = 0;
}

bool UseStateTree_Amplifier() { return false; }
bool MoveStates_Amplifier(void*, void*) { return false; }
void MapTrace_Amplifier(void*) {}

bool Trace_to_TcAmplKind_Amplifier(SeriesRecord*, TraceRecord*) { return false; }
bool IsAmplifierChannel_Amplifier(int32_t) { return false; }

namespace {
const char* const kParamNames[13] = {"Temp",   "User_1", "User_2", "User_3", "User_4",
                                     "User_5", "User_6", "User_7", "User_8", "User_9",
                                     "User_10", "Timer", "Time"};
}  // namespace

// An index of 13 or more appends nothing and leaves the line as it was.
void AppendParamName_Amplifier(uint8_t index, char* line, int high) {
  if (index < 13) Concat_Strings(line, high, std::string_view(kParamNames[index]));
}

// Skips blanks from pos, then tries each name. The line must already be in upper case, since only
// the table name is folded. high is the last valid index, not a length. On a match pos moves just
// behind the name; otherwise index and pos stay untouched. Example: " USER_10" from pos 0 gives
// index 10 and pos 8. What follows the name is not checked.
bool IsParamName_Amplifier(const char* line, int high, int32_t& index, int32_t& pos) {
  if (line == nullptr || high < 0) return false;
  int32_t at = pos < 0 ? 0 : pos;
  while (at <= high && line[at] == ' ') ++at;
  // Longest names first, so that every name reads back to its own index.
  static const int32_t kOrder[13] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 12};
  // With User_1 tried first, "USER_10" would match it and leave a stray "0"; likewise "TIMER"
  // would be taken for Time. A new name that begins with an existing one must come earlier in this
  // order.
  for (int32_t k : kOrder) {
    const char* name = kParamNames[k];
    int32_t i = 0;
    for (; name[i] != '\0'; ++i) {
      const char want = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
      if (at + i > high || line[at + i] != want) break;
    }
    // The inner loop reached the end of the name without a mismatch, so the whole name was found.
    if (name[i] == '\0') {
      pos = at + i;
      index = k;
      return true;
    }
  }
  return false;
}

namespace {
// Maps parameter indices 1 to 10 to the separate UserParam fields and gives null for the others;
// GetParamValue_Amplifier uses that null to recognise a built-in parameter.
const ParamDescriptor* UserParam(int32_t index) {
  const SettingsRecord& s = Settings_Setup;
  const ParamDescriptor* const users[10] = {&s.UserParam1, &s.UserParam2, &s.UserParam3,
                                            &s.UserParam4, &s.UserParam5, &s.UserParam6,
                                            &s.UserParam7, &s.UserParam8, &s.UserParam9,
                                            &s.UserParam10};
  return index >= 1 && index <= 10 ? users[index - 1] : nullptr;
}
}  // namespace

// The highest valid index, not the count: index 0 is the temperature, so there are 13 parameters.
int32_t MaxParamsM1_Amplifier() { return 12; }

bool AllowCCMode_Amplifier() { return true; }

void ParamMenuName_Amplifier(int32_t index, char* text, int high) {
  if (index == 0)
    Assign_Strings(text, high, std::string_view("Temperature"));
  else if (index >= 1 && index <= 12)
    Assign_Strings(text, high, std::string_view(kParamNames[index]));
  else
    Assign_Strings(text, high, std::string_view("???"));
}

// An index outside 0 to 12 returns FALSE with value set to 0. Indices 1 to 10 are the user
// parameters, which keeps the UserParam pointer below from being null.
bool GetParam_Amplifier(int32_t index, double& value) {
  value = 0;
  if (index < 0 || index > 12) return false;
  if (index == 0) {
    value = Settings_Setup.Temperature.Value;
  } else if (index <= 10) {
    value = UserParam(index)->Value;
  } else {
    // One reading of the clock serves both cases: index 11 is the time elapsed since TimerStart,
    // index 12 the seconds since midnight.
    const double now = GetTime_RealTime();
    value = index == 11 ? now - State_StimBase.TimerStart() : SecSinceMidnight_RealTime(now);
  }
  return true;
}

// Appends "name = value" and the unit to line without clearing it first, so several parameters can
// be collected in one line. On an invalid index the line is left alone and value is 0.
bool GetParamValue_Amplifier(int32_t index, double& value, char* line, int high) {
  if (!GetParam_Amplifier(index, value)) return false;
  char name[40] = "";
  // The degree sign in the program's own 8-bit character set.
  const char* unit = index == 0 ? "\xA1" : "s";
  // User parameters carry their own name and unit in the settings; the built-in ones take the menu
  // name, with "s" for both times.
  if (const ParamDescriptor* user = UserParam(index)) {
    Assign_Strings(name, user->Name, int(sizeof user->Name) - 1);
    unit = user->Unit;
  } else {
    ParamMenuName_Amplifier(index, name, int(sizeof name) - 1);
  }
  char number[40] = "";
  // The notebook's number of significant digits; the number goes in without its padding.
  Engineering_Decode(value, number, Settings_Setup.NotebookDigits + 3);
  const char* digits = number;
  while (*digits == ' ') ++digits;
  Concat_Strings(line, high, std::string_view(name, size_t(Length_Strings(name))));
  Concat_Strings(line, high, std::string_view(" = "));
  Concat_Strings(line, high, std::string_view(digits));
  if (index >= 1 && index <= 10) {
    const ParamDescriptor* user = UserParam(index);
    Concat_Strings(line, high, user->Unit, int(sizeof user->Unit) - 1);
  } else {
    Concat_Strings(line, high, std::string_view(unit));
  }
  return true;
}

void UpdateBatchComm_Amplifier() {}

// ---- names ------------------------------------------------------------------------------------

void AppendAmplDescr_Amplifier(char* text, int high) {
  char name[40] = "";
  ToInterfaceName_Amplifier(Settings_Setup.ADBoard, name, int(sizeof name) - 1);
  Concat_Strings(text, high, std::string_view("\""));
  Concat_Strings(text, high, std::string_view(name, size_t(Length_Strings(name))));
  Concat_Strings(text, high, std::string_view("\""));
}

void NameAndSerialNumber_Amplifier(const void*, char* text, int high) {
  const char* amp = State_StimBase.AmplifierName;
  Assign_Strings(text, high, amp, int(sizeof State_StimBase.AmplifierName) - 1);
  Concat_Strings(text, high, std::string_view("_"));
  const char* serial = Settings_Setup.SerialString;
  // An empty serial string is replaced by "000000", so the text has a number part in either case.
  const int n = Length_Strings(serial, int(sizeof Settings_Setup.SerialString) - 1);
  if (n > 0)
    Concat_Strings(text, high, std::string_view(serial, size_t(n)));
  else
    Concat_Strings(text, high, std::string_view("000000"));
}

// ---- interface output and input scaling --------------------------------------------------------

int32_t VoltToDacUnits_Amplifier(double& volts, int32_t dac) {
  double u = dac >= 0 && dac < DacCodes_ITCBase ? DacUnitsPerVolt_ITCBase[dac] : 3200.0;
  double o = 0;
  if (dac >= 0 && dac <= 7) {
    u *= IO_Digitizer.Dac[dac].Factor;
    o = IO_Digitizer.Dac[dac].Offset;
  }
  double d = u * volts + o;
  if (d > 32767) {
    // A factor of 0 makes u zero; the voltage cannot be worked back then and stays as given.
    if (u != 0) volts = (32767 - o) / u;
    d = 32767;
  } else if (d < -32767) {
    if (u != 0) volts = (-32767 - o) / u;
    d = -32767;
  }
  return int32_t(std::lround(d));
}

void UpdateGain_Amplifier() {}
void SetVHold_Amplifier() {}
void UpdateElectrodeArea_Amplifier() {}

void OutputDigital_Amplifier(uint16_t word) {
  if (EnableITC_Amplifier) SetDigValue_ITC(word);
}

void OutputVoltage_Amplifier(int32_t dac, double& volts) {
  if (EnableITC_Amplifier) {
    // The flush comes before the new DAC value is sent, so cached board output goes out ahead of
    // it.
    Flush_Amplifier();
    // This call may lower volts to the DAC limit, and the I/O controls then show the limited
    // voltage. With output disabled the conversion is skipped and the voltage appears as given.
    const int32_t units = VoltToDacUnits_Amplifier(volts, dac);
    SetDac_ITC(dac, units);
  }
  // The I/O controls show the voltage actually requested, also while output is disabled.
  if (dac >= 0 && dac <= 7) {
    IO_Digitizer.Dac[dac].PresentValue = volts;
    qm::IOWindow.refresh();
  }
}

double ScaledAdcInput_Amplifier(int32_t adc, double reading) {
  // Channels outside 0 to 15 have no scaling entry, so their reading comes back unscaled.
  if (adc < 0 || adc > 15) return reading;
  return reading * IO_Digitizer.Adc[adc].Factor + IO_Digitizer.Adc[adc].Offset;
}

// Full-scale input voltage times the factor of the current input channel. The channel's offset is
// left out, and a negative factor gives a negative result.
double MaxImonCurrent_Amplifier() {
  const int32_t adc = Settings_Setup.CurrentIn;
  const double factor = adc >= 0 && adc <= 15 ? IO_Digitizer.Adc[adc].Factor : 1.0;
  return MaxInVolts_ITCBase * factor;
}

double GetYRange_Amplifier(int32_t adc) {
  if (adc < 0 || adc > 15) return State_StimBase.MaxInVolts;
  // The factor may be negative, so the range is taken as a magnitude. Example: factor -2 with 10 V
  // full scale gives 20, and range code 2 reduces that to 4.
  const double r = std::fabs(IO_Digitizer.Adc[adc].Factor * State_StimBase.MaxInVolts);
  switch (Settings_Setup.AdcInputRanges[adc]) {
  case 1: return 0.5 * r;
  case 2: return 0.2 * r;
  case 3: return 0.1 * r;
  default: return r;
  }
}

void UpdateAdcAndDacValues_Amplifier() {
  SettingsRecord& s = Settings_Setup;
  for (int32_t i = 0; i < 16; ++i) {
    const ParamDescriptor& p = s.AdcTheo[i];
    // Entries with another source keep the factor and offset they have. The DAC entries are not
    // touched here.
    if (p.Source != 16) continue;
    if (s.VoltageIn >= 0 && s.VoltageIn <= 15)
      Assign_Strings(IO_Digitizer.Adc[s.VoltageIn].Unit, std::string_view("V"));
    IO_Digitizer.Adc[i].Factor = p.Value;
    IO_Digitizer.Adc[i].Offset = p.Offset;
  }
}

// ---- interface and menu forwarding --------------------------------------------------------------

bool CheckADBoard_Amplifier() { return CheckADBoard_ADInit(); }

void SetInterface_Amplifier() { SetBoardType_ITC(Settings_Setup.ADBoard); }

void InstallMenu_Amplifier() { InstallMenu_ADInit(); }

int32_t GetVantorParams_Amplifier() { return 3; }

bool SetOCPMode_Amplifier() {
  OK_Alert(std::string_view("Set OCP: cannot set OCP mode. The amplifiers this program drives "
                            "have no open circuit mode: the OCP event cannot run."));
  return false;
}

void SetOCPValue_Amplifier(double) {}

// Hands the request back as the answer; no filter is changed.
bool SetAutoFilter_Amplifier(bool on) { return on; }

bool SetAutoRanging_Amplifier(bool) { return false; }

bool SetStimRanging_Amplifier(bool) { return false; }

bool AdaptRange_Amplifier(double, double, bool) { return false; }

bool DebugOutput_Amplifier = false;
int32_t EISCurrentRanges_Amplifier = 0;

bool DebugOn_Amplifier() { return DebugOutput_Amplifier; }

// What impedance spectroscopy asks of the amplifier: the amplifiers of this system offer no
// current ranges and set no filter, voltage range or gain by command (a lower gain is refused), hold the stimulus DAC at 0 V
// and have a model cell of 1 ohm.
int32_t EIS_GetCurrentRanges_Amplifier() { return EISCurrentRanges_Amplifier; }
int32_t EIS_GetCurrentRangeIndex_Amplifier(const void*) { return -1; }
bool EIS_SetCurrentRange_Amplifier(int32_t, const void*) { return false; }
void SetFilter_Amplifier(double) {}
bool DecreaseGain_Amplifier() { return false; }
double GetStimDacHolding_Amplifier() { return 0.0; }
double ModelCellResistance_Amplifier() { return 1.0; }
void SetVoltageRange_Amplifier(double) {}

// The list position is ignored: the model is 7 in every case and the version is the one already in
// the settings.
void CharToAmplifier_Amplifier(int32_t, uint8_t& model, char& version) {
  model = 7;
  version = Settings_Setup.AmplVersion;
}

// The amplifier of this system is the telegraphing amplifier, the last entry of the list.
int32_t AmplifierToChar_Amplifier() {
  return ProgramKind_StimBase == PotentiostatKind_StimBase ? 7 : 13;
}

// The model and version are stored first; the last call may then reset the settings block if its
// version text is out of date.
void ChangeAmplifier_Amplifier(uint8_t model, char version) {
  Settings_Setup.ActiveAmpl = model;
  Settings_Setup.AmplVersion = version;
  ActiveAmplToAmplKind_Amplifier();
  SetSettings_Amplifier();
}

// A telegraphing amplifier has no three-electrode headstage to switch.
bool SetElect3_Amplifier() { return !Settings_Setup.Elec3Mode; }

// In mode 1 the test trigger may not share the HoldOut channel; other modes may use the same
// number. The defaults of InitAdcAndDac_Amplifier pass because they set mode 0.
bool CheckTestTrigMode_Amplifier() {
  const SettingsRecord& s = Settings_Setup;
  return !(s.TestTrigMode == 1 && s.TestTrigChannel == s.HoldOut);
}

double CCStimScaler_Amplifier() { return 1.0; }

void PeriodicTask_Amplifier() {
  // Does nothing while a series is being acquired, which keeps the periodic monitoring out of the
  // acquisition.
  if (State_StimBase.AcquiringSeries) return;
  qm::ControlWindow.checkHardwareAccess();
  AllParameters_Monitor(0.0, true, false, false);
}

// ---- channel lists ------------------------------------------------------------------------

#include "ITCBase.h"
#include "ModDialogUt.h"

void UpdateAdcMenu_Amplifier(DialogRecord* dialog, int32_t item, int32_t) {
  // List entries count from 1. With 8 ADC channels, entries 9 to 16 are disabled; with 16 the loop
  // does not run. Nothing here enables an entry again.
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

void StimRanging_Amplifier(void*) {}
void SetMode_Amplifier(uint8_t) {}
// Returns TRUE without touching the stimulus, although the other leak compensation hooks around it
// do nothing.
bool HardLeakComp_ExpandStim_Amplifier(void*) { return true; }
void HardLeakComp_BeforeStim_Amplifier(void*, int16_t*) {}
void HardLeakComp_RestoreAdc_Amplifier(void*, int16_t*) {}
void HardLeakComp_GetDataScaler_Amplifier(void*, TraceRecord*, bool) {}
void HardLeakComp_GetScaleFactor_Amplifier(void*, TraceRecord*, int32_t, double&, double&) {}
void HardLeakComp_EndOfSeries_Amplifier(void*) {}
void RmembFromTestSeq_Amplifier(void*) {}

void StopTestVavar_Amplifier() {}

void ShutdownHardware_Amplifier() { Shutdown_ITC(); }

// The external amplifier of this system is switched by hand: no switch template.
bool MakeVCModeSwitchTemplate_Amplifier(int16_t*, int32_t, int32_t, int32_t, char* message,
                                        int high) {
  Assign_Strings(message, high, std::string_view("VC-Switch not supported in Quellmar."));
  return false;
}

bool MakeCCModeSwitchTemplate_Amplifier(int16_t*, int32_t, int32_t, int32_t, char* message,
                                        int high) {
  Assign_Strings(message, high, std::string_view("CC-Switch not supported in Quellmar."));
  return false;
}

void Flush_Amplifier() { FlushCache_OrluBoards(); }

void ToInterfaceName_Amplifier(uint8_t kind, char* name, int high) {
  ToInterfaceName_ITCBase(kind, name, high);
}

// ---- hardware initialisation ------------------------------------------------------------------

namespace {

// The digital bit limits of the configured interface kind.
void SetInitParameters_103() {
  StateRecord& st = State_StimBase;
  switch (Settings_Setup.ADBoard) {
  case ITC18_ITCBase: st.MaxDigitalInBit = 14; st.MaxDigitalBit = 15; break;
  case ITC1600_ITCBase:
  case Tarvix_ITCBase: st.MaxDigitalInBit = 15; st.MaxDigitalBit = 15; break;
  default: st.MaxDigitalInBit = 14; st.MaxDigitalBit = 13; break;
  }
}

void FinishInitHardware_104() {
  StateRecord& st = State_StimBase;
  // A current input channel outside 0 to 15 falls back to entry 0, which keeps the write inside
  // the array.
  st.AdcValues[Settings_Setup.CurrentIn >= 0 && Settings_Setup.CurrentIn <= 15
                   ? Settings_Setup.CurrentIn
                   : 0] = 0;
  FinishInitialization_ADInit();
  qm::IOWindow.loadLookupTables(Settings_Setup.NeverStored);
  InitIORec_SetupProcs();
  // Starts with all digital outputs low; the flush then pushes out what is cached. With
  // EnableITC_Amplifier FALSE the word is not sent.
  OutputDigital_Amplifier(0);
  Flush_Amplifier();
  // With an Oskel present, bits above 13 are withheld; the boards that allow 15 are cut to 13
  // here.
  if (st.OskelPresent() && st.MaxDigitalBit > 13) st.MaxDigitalBit = 13;
  SetArrowCursor_Mouse();
}

// The ITC-1600/Mendrel FIFO may be smaller than the stimulus buffers need.
bool CheckFifo(int32_t requested, bool result) {
  if (Settings_Setup.ADBoard != ITC1600_ITCBase || Status_ITC() == 0) return result;
  if (FIFOLength_ITCBase >= requested) return result;
  const StateRecord& st = State_StimBase;
  Beep_Alert();
  const std::string message =
      "Error allocating FIFO of Mendrel:\n\nThe allocated FIFO size is smaller than the "
      "requested FIFO:\n   allocated:  " +
      std::to_string(FIFOLength_ITCBase / 1000) + " kSamples\n   requesting:  " +
      std::to_string(st.StimBufferCount) + " * " + std::to_string(st.MaxStimPoints / 1000) +
      " = " + std::to_string(requested / 1000) +
      " kSamples\n      i.e.:  Max. Stim. Traces * Max. Stim. Points";
  const bool glp = qm::Login.isGLP();
  const char* demo = qm::Login.isReadOnly() ? "" : "Demo Mode";
  const int answer = Choice_Alert(message, demo, "", "Exit", glp ? 0 : 3);
  // A read-only login gets an empty button text, and answer 1 is then ignored as well.
  if (answer == 1 && demo[0] != 0) {
    State_StimBase.HardwareDemo = true;
    Shutdown_ITC();
    return result;
  }
  return answer == 3 ? false : result;
}

bool DoInitializeHardware_105(bool initialise, bool ask, char* device, int deviceHigh,
                              char* serial, int serialHigh) {
  SettingsRecord& s = Settings_Setup;
  StateRecord& st = State_StimBase;
  s.ActiveAmpl = 10;
  // The analysis program and demo mode skip opening the interface, yet the limits and defaults
  // below are still set up.
  if (ProgramKind_StimBase == AnalysisKind_StimBase || st.HardwareDemo) {
    st.HardwareDemo = true;
    initialise = false;
  }
  bool proceed = !ask;
  bool result = true;
  // Multiplied in 64 bits because the product can pass the 32-bit limit: 65536 points times 40000
  // buffers is 2621440000, which is cut to 2147483647.
  const int64_t wanted = int64_t(st.MaxStimPoints) * int64_t(st.StimBufferCount);
  const int32_t requested = int32_t(wanted > INT32_MAX ? INT32_MAX : wanted);
  // Read before the board type is replaced below; the question needs it to choose between "reset
  // the" and "switch to the".
  const BoardType before = GetBoardType_ITC();
  // The old interface is closed before the type, FIFO length and board number change, and all
  // three are set before InitInterface_ADInit opens the new one. This happens before the user is
  // asked, so answering no leaves the interface closed while result stays TRUE.
  Shutdown_ITC();
  SetAmplType_ADInit();
  SetBoardType_ITC(s.ADBoard);
  SetFIFOLength_ITC(requested);
  SetBoardNumber_ITC(s.ADBoardNo);
  if (initialise) {
    if (ask) {
      char name[40] = "";
      ToInterfaceName_Amplifier(s.ADBoard, name, int(sizeof name) - 1);
      const std::string question = std::string("Are you sure you want to ") +
                                   (before == s.ADBoard ? "reset the " : "switch to the ") +
                                   name + " ?";
      proceed = YesNo_Alert(question, true);
    }
    if (proceed) result = InitInterface_ADInit(!ask, device, deviceHigh, serial, serialHigh);
  }
  SetInitParameters_103();
  SetDefaultSettings_Zorvn();
  SetSettings_Amplifier();
  // The board type is read back from the interface layer, so the settings follow what that layer
  // holds after the start.
  s.ADBoard = GetBoardType_ITC();
  st.MaxInVolts = MaxInVolts_ITCBase;
  st.MaxOutVolts = MaxOutVolts_ITCBase;
  FinishInitHardware_104();
  return CheckFifo(requested, result);
}

}  // namespace

bool InitializeHardware_Amplifier(bool initialise, bool ask) {
  qm::AmplifierSettingsBlock& a = AmplState_Amplifier();
  char device[17] = "";
  // Works on a copy because SetSettings_Amplifier, called during the start, may reset the block
  // and empty its DeviceNumber.
  Assign_Strings(device, a.DeviceNumber, int(sizeof a.DeviceNumber) - 1);
  char serial[40] = "";
  bool flag = DoInitializeHardware_105(initialise, ask, device, int(sizeof device) - 1, serial,
                                       int(sizeof serial) - 1);
  // Written back even when the start failed or was skipped; the copy then restores the number if
  // the block was reset meanwhile.
  Assign_Strings(a.DeviceNumber, device, int(sizeof device) - 1);
  if (flag && Status_ITC() != 0) {
    const std::string configured(a.SerialNumber,
                                 size_t(Length_Strings(a.SerialNumber)));
    const std::string found(serial, size_t(Length_Strings(serial)));
    // The numbers are compared only under a GLP login and only when both are known. A first start,
    // with no stored number, therefore adopts the one found.
    if (qm::Login.isGLP() && !configured.empty() && !found.empty() && configured != found) {
      const bool readOnly = qm::Login.isReadOnly();
      const int answer =
          Choice_Alert("The serial number of the amplifier does not match this Configuration!",
                       readOnly ? "" : "Demo Mode", "", "Cancel", readOnly ? 0 : 3);
      // Cancel makes the whole start return FALSE, and the stored serial number stays as it was.
      if (answer == 3) flag = false;
    }
    if (flag && Status_ITC() != 0) Assign_Strings(a.SerialNumber, serial, int(sizeof serial) - 1);
  }
  return flag;
}

// The external amplifier's filter is not known here: the sample interval stays as it is, and
// the message stays as the caller gave it.
bool SetAutoSample_Amplifier(StimulationRecord*, bool, bool, char*, int) { return false; }
