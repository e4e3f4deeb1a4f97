#include "Monitor.h"

#include <cmath>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "Digitizer.h"
#include "Events.h"
#include "GapFree.h"
#include "IOControlsLink.h"
#include "ITC.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TellTaleFile.h"

namespace {

double UpdateParamsDelay_2 = 0.3;
bool UpdateAllEnabled_3 = true;
constexpr double kMayWait = 0.1;  // s a reading may come after its period

constexpr int kAdcChannels = 16;
constexpr uint8_t kLastValueSource = 16;

bool IsAdc(int32_t channel) { return channel >= 0 && channel < kAdcChannels; }

bool TimeToUpdate_5() {
  StateRecord& st = State_StimBase;
  if (st.NoAcquisition) return false;
  const double now = GetTime_RealTime();
  // A last time ahead of now means the program clock was set back (the control window
  // resynchronises it with the system clock when idle): the gate would otherwise hold every
  // update, gains and temperature included, until the clock caught up again.
  const bool due = !(now >= st.LastMonitorTime() && now < st.LastMonitorTime() + UpdateParamsDelay_2);
  if (due) st.LastMonitorTime() = now;
  // The main loop's rest ends when the next reading is due. Readings come at most every
  // period, not exactly then: one may wait a little for another wake due meanwhile (the
  // control window's clock), so that one pass serves both.
  qm::platform::WakeAfter(st.LastMonitorTime() + UpdateParamsDelay_2 - now, kMayWait);
  return due;
}

// `read`: the word came in with the AD inputs a moment ago, from the same run of the
// interface. A second run for the same word would double what every reading costs (on a Tarvix
// unit or an ITC-16/18 each run is a short acquisition of its own) and show nothing new.
void UpdateDigIn_6(bool read) {
  if (!read) State_StimBase.DigitalIn[0] = int16_t(ReadDigitalIO_ITC());
  qm::IOWindow.updateDigIn(uint16_t(State_StimBase.DigitalIn[0]));
}

// A table not loaded leaves the voltage as it is.
double GetTableValue_7(const LookupTable& table, double volts) {
  return qm::TableValue(volts, table, volts);
}

void VoltToValue_8(ParamDescriptor& p) {
  if (IsAdc(p.Source)) {
    const double volts = State_StimBase.AdcValues[p.Source];
    p.Value = p.LookupTable[0] != 0 ? GetTableValue_7(IO_Digitizer.AdcTables[p.Source], volts)
                                    : volts * p.Factor + p.Offset;
    p.EnteredValue = p.Value;
  } else if (p.Source == kLastValueSource) {
    p.Value = p.EnteredValue;
  } else {
    p.Value = 0;
  }
}

}  // namespace

void InitModule_Monitor() {
  UpdateParamsDelay_2 = 0.3;
  UpdateAllEnabled_3 = !Exists_TellTaleFile("Monitor.Off");
}

bool AllAdc_Monitor() {
  if (IsAcquiring_GapFree()) return false;
  StateRecord& st = State_StimBase;
  const SettingsRecord& s = Settings_Setup;
  const InterfaceState state = Status_ITC();
  if (state == 0) {
    // No interface: the simulated level stands for the inputs. Channels outside the inputs
    // are not read, and a voltage input without a scale reads 0 rather than infinity.
    const double level = st.SimulatedInput();
    if (IsAdc(s.CurrentIn)) st.AdcValues[s.CurrentIn] = level;
    if (IsAdc(s.VoltageIn)) {
      const double factor = IO_Digitizer.Adc[s.VoltageIn].Factor;
      st.AdcValues[s.VoltageIn] = factor != 0 ? level / factor : 0;
    }
    return false;
  }
  if (state != 1) return false;
  Flush_Amplifier();
  uint16_t words[2] = {};
  if (ReadAll_ITC(st.AdcValues, kAdcChannels - 1, words, 1e-5)) {
    st.DigitalIn[0] = int16_t(words[0]);
    st.DigitalIn[1] = int16_t(words[1]);
    return true;
  }
  Shutdown_ITC();
  Beep_Alert();
  char name[64] = {};
  ToInterfaceName_Amplifier(s.ADBoard, name, int(sizeof name) - 1);
  std::string message = std::string("The ") + name + " failed to acquire and was shutdown!";
  if (message.size() > 127) message.resize(127);
  OK_Alert(message);
  return false;
}

void AllParameters_Monitor(double, bool readAdc, bool, bool) {
  if (!UpdateAllEnabled_3) {
    if (!State_StimBase.GLPMode) return;
    UpdateAllEnabled_3 = true;
  }
  if (!TimeToUpdate_5()) return;
  const bool digitalRead = readAdc && AllAdc_Monitor();
  UpdateDigIn_6(digitalRead);
  SettingsRecord& s = Settings_Setup;
  for (int i = 0; i < kAdcChannels; ++i) {
    ParamDescriptor& p = s.AdcTheo[i];
    if (p.Source >= kLastValueSource) continue;
    VoltToValue_8(p);
    IO_Digitizer.Adc[i].Factor = p.Value;
  }
  VoltToValue_8(s.Temperature);
  for (ParamDescriptor* p : {&s.UserParam1, &s.UserParam2, &s.UserParam3, &s.UserParam4,
                             &s.UserParam5, &s.UserParam6, &s.UserParam7, &s.UserParam8,
                             &s.UserParam9, &s.UserParam10})
    VoltToValue_8(*p);
  qm::IOWindow.refresh();
}

void DoExtPhase_Monitor() { VoltToValue_8(Settings_Setup.LockInExtPhase); }
