// The light source: wavelength output, resting state, shutter, emission read-out, switching
// photometry on and off, the protocol's photometry event and the monochromator calibration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "Digitizer.h"
#include "GraphPoly.h"
#include "Graphics.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "OrluBoards.h"
#include "Photometry.h"
#include "PhotometryBase.h"
#include "PhotometryPgf.h"
#include "PgfFill.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "VectorInt.h"

// Drives the light source over a DA channel (devices 1 and 4) or over the digital output word
// (devices 2 and 3). A wavelength is turned into volts, kept in FilterDacVolts_Photometry, put out
// by ResetDacs_Photometry and followed by an AD read-out; the way back reads the line and derives
// the wavelength from its voltage. The settings in P() and the globals below are shared by the
// window's procedures, the protocol event and the calibration. Configure_Photometry has to choose
// the device first, since nearly every output branches on it. Calibration runs two scans and then
// computes the factors both conversions use.
double FilterDacVolts_Photometry = 0;
double Adc1Value_Photometry = 0;
double Adc2Value_Photometry = 0;
bool ShutterOpen_Photometry = false;
// Holds the staircase of a calibration scan and then, in the same array, the samples taken while
// it played. Buffer2_Photometry receives the 400 values picked from them, one per voltage step.
int16_t Buffer1_Photometry[2006] = {};
int16_t Buffer2_Photometry[2006] = {};
char ScanText_Photometry[40] = "";

namespace {

using qm::photometry::P;
using qm::photometry::Redraw;
using namespace qm::photometry;

constexpr double kTwoPi = 6.283185307179585;
constexpr double kPi = 3.14159265358979323846;
// Stands for no AD channel. It lies above the 0 to 15 that ReadAndDisplayAD_Photometry accepts, so
// an input set to it reads as 0 and never reaches the hardware.
constexpr int32_t kNoAdc = 17;

SettingsRecord& S() { return Settings_Setup; }

bool FilterWheel() { return P().Device == 2 || P().Device == 3; }
// Device 5 and device 0 belong to neither group, so procedures that ask both questions do nothing
// for them.
bool DacSource() { return P().Device == 1 || P().Device == 4; }

// The grating law's angle for a wavelength. Beyond the grating's range the argument is held
// to ±1, so that no undefined voltage reaches a DA channel.
double ArcSin(double lambda) {
  // The offset in degrees is halved and turned into radians by the factor pi/360. With
  // DegreeOffset 60 the cosine is that of 30 degrees, the divisor is 1443.4, and a wavelength of
  // 721.7 gives x = 0.5 and an angle of 0.524.
  const double x = lambda / (1666.67 * std::cos(P().DegreeOffset * kPi / 360.0));
  // std::clamp hands a NaN through unchanged, so it has to be caught before the range is applied.
  if (std::isnan(x)) return 0;
  return std::asin(std::clamp(x, -1.0, 1.0));
}

void WaitDeadTime() {
  if (P().DeadTime > 0) Wait_OrluBoards(P().DeadTime);
}

}  // namespace

// ---- conversions ----------------------------------------------------------------------------

uint16_t SutterPosToBits_Photometry(int32_t position) {
  const uint16_t w = GetDigitalOutState_ITC();
  // Device 3 takes the position in bits 0 to 3 and the speed in bits 4 to 6, and bits 7 to 15 keep
  // their present state. Position 5 with speed 2 gives 5 + 32 = 37 in the low bits.
  if (P().Device == 3)
    return uint16_t((position & 15) | ((P().Speed * 16) & 112) | (w & 65408));
  // Without a speed field just the low four bits are replaced; a position of 17 would wrap to 1.
  return uint16_t((position & 15) | (w & 65520));
}

// For the filter wheels the result is a complete digital word, not a voltage, and it depends on
// the word that is out at the time of the call.
double WavelengthToVolts_Photometry(double lambda) {
  const PhotoParams& p = P();
  switch (p.Device) {
    // Here FSlope is in volts per wavelength unit, while device 1 uses its reciprocal sense, units
    // per volt. With slope 0.01 and offset 300, a wavelength of 500 gives 2 V.
    case 4: return p.FSlope * (lambda - p.FOffset);
    case 2:
    case 3: return double(SutterPosToBits_Photometry(int32_t(std::lround(lambda))));
    case 1: {
      const double x = p.CalibrationMode != 0 ? lambda : kTwoPi * ArcSin(lambda);
      // FSlope must not be 0. In calibration mode with slope 50 and offset 300, a wavelength of
      // 500 gives (500 - 300) / 50 = 4 V.
      double v = (x - p.FOffset) / p.FSlope;
      if (v < p.MinVolt) v = p.MinVolt;
      else if (v > p.MaxVolt) v = p.MaxVolt;
      return v;
    }
    default: return lambda;
  }
}

// Inverts the conversion above for the two DA sources. A wavelength that was held at MinVolt or
// MaxVolt comes back as the wavelength of that limit, not as the one asked for.
double VoltsToWavelength_Photometry(double v) {
  const PhotoParams& p = P();
  if (p.Device == 4) return p.FOffset + v / p.FSlope;
  if (p.Device == 1) {
    if (p.CalibrationMode != 0) return p.FOffset + p.FSlope * v;
    return 1666.67 * std::cos(p.DegreeOffset * kPi / 360.0) *
           std::sin((p.FSlope * v + p.FOffset) / kTwoPi);
  }
  return v;
}

bool HasResting_Photometry() { return P().Device >= 1 && P().Device <= 4; }
double GetResting_Photometry() { return HasResting_Photometry() ? P().Resting : 0; }
bool HasShutter_Photometry() { return HasResting_Photometry() && P().Shutter != 0; }
bool HasSpeed_Photometry() { return P().Device == 3; }

void GetUnit_Photometry(char* unit, int high) {
  Assign_Strings(unit, high, P().Unit, int(sizeof P().Unit) - 1);
}

// Writes the output fields of a StimChannelRecord passed as an untyped node. A null channel, or a
// device without an output, leaves everything as it was.
void GetFilterDac_Photometry(void* channel) {
  auto* c = static_cast<StimChannelRecord*>(channel);
  if (c == nullptr) return;
  if (DacSource()) {
    c->DacMode = 1;
    c->DacChannel = P().DacFilter;
    c->DigitalBit = 0;
    Put(c->DacUnit, int(sizeof c->DacUnit) - 1, "nm");
  } else if (FilterWheel()) {
    c->DacMode = 2;
    c->DacChannel = 0;
    c->DigitalBit = 0;
    c->DacUnit[0] = 0;
  }
}

void GetCameraDac_Photometry(void* channel) {
  auto* c = static_cast<StimChannelRecord*>(channel);
  if (c == nullptr || S().Pemvar) return;
  // Trigger numbers up to 10 are DA channels, and from 11 on they count digital lines: 11 is bit 0
  // and 14 is bit 3.
  if (P().CameraTrigger <= 10) {
    c->DacMode = 1;
    c->DacChannel = P().CameraTrigger;
    c->DigitalBit = 0;
  } else {
    c->DacMode = 3;
    c->DacChannel = 0;
    c->DigitalBit = P().CameraTrigger - 11;
  }
}

// ---- outputs --------------------------------------------------------------------------------

bool InitFilterDac_Photometry() {
  const PhotoParams& p = P();
  const std::string title = Title_Photometry;
  if (DacSource()) {
    // The light source needs a DA channel of its own. Sharing it with the stimulus or the test
    // trigger would move the wavelength with every pulse, so both cases are refused before the
    // channel is touched.
    if (p.DacFilter == S().HoldOut) {
      WriteAlertLine_TermIO(" ## " + title + "-DAC used for Stim-DAC ## ");
      return false;
    }
    if (S().TestTrigMode == 1 && S().TestTrigChannel == p.DacFilter) {
      WriteAlertLine_TermIO(" ## " + title + "-DAC used for Trigger-DAC ## ");
      return false;
    }
    if (p.DacFilter >= 0 && p.DacFilter <= 7) {
      // A factor of 1 and an offset of 0 make the channel put out plain volts, whatever scaling an
      // earlier use left in the table.
      IO_Digitizer.Dac[p.DacFilter].Factor = 1.0;
      IO_Digitizer.Dac[p.DacFilter].Offset = 0;
    }
    return true;
  }
  if (FilterWheel()) {
    if (S().TestTrigMode == 3 && S().TestTrigBit >= 0 && S().TestTrigBit <= 7) {
      char bit[8];
      std::snprintf(bit, sizeof bit, "%3d", int(S().TestTrigBit));
      WriteAlertLine_TermIO(" ## " + title + ": Digital port used for Trigger-out ## ");
      WriteAlertLine_TermIO(" ## " + title + ": uses digital lines 0 to 7         ## ");
      WriteAlertLine_TermIO(std::string(" ##       Trigger-out is digital line") + bit + "    ## ");
      return false;
    }
  }
  return true;
}

void ResetDacs_Photometry() { SetDac_IOControls(P().DacFilter, FilterDacVolts_Photometry); }

// ---- the line -------------------------------------------------------------------------------

// The voltage on the light source's DA channel as the outputs record it (a series leaves its
// last wavelength there and records it); the window's own value while the channel keeps no
// record (no board, or a channel beyond the table).
double LineVolts_Photometry() {
  const int32_t c = P().DacFilter;
  // The channel table is indexed by 0 to 7, and the board may have fewer channels than that, so
  // both bounds are tested before the entry is read.
  if (c < 0 || c > 7 || c >= NumberDacChannels_ITCBase) return FilterDacVolts_Photometry;
  const DigitizerChannel& e = IO_Digitizer.Dac[c];
  return e.PresentValue * e.Factor;
}

// The filter position in the digital word as it was last put out.
int16_t LinePosition_Photometry() { return int16_t(GetDigitalOutState_ITC() & 15); }

// Copies the line's state into the window's variable without drawing; the callers redraw the items
// they need.
void ShowFilterDac_Photometry() { FilterDacVolts_Photometry = LineVolts_Photometry(); }

void ShowFilterPos_Photometry() { P().FilterPos = LinePosition_Photometry(); }

void ShowLine_Photometry() {
  // While the user is still dragging a value, or a series is moving the source, the window's
  // values must not be replaced from the line.
  if (GetSelectionMode_ModDialog() == kStillSelecting || State_StimBase.AcquiringSeries) return;
  if (DacSource()) {
    // Once the update has stored this same product, the comparison holds and repeated calls cost
    // no redraw.
    if (LineVolts_Photometry() == FilterDacVolts_Photometry) return;
    UpdateWavelength_Photometry();
    Redraw(kFilterDac);
    Redraw(kWavelength);
  } else if (FilterWheel()) {
    if (LinePosition_Photometry() == P().FilterPos) return;
    ShowFilterPos_Photometry();
    Redraw(kFilterPos);
  }
}

// Derives the wavelength from the voltage on the line, so the window shows what the source
// received even if the request was limited on its way.
void UpdateWavelength_Photometry() {
  ShowFilterDac_Photometry();
  P().WaveLength0 = VoltsToWavelength_Photometry(FilterDacVolts_Photometry);
}

void ShowWavelength_Photometry() {
  UpdateWavelength_Photometry();
  Redraw(kWavelength);
}

// The output comes first so that the AD values are read with the new voltage on the line; the
// wavelength is then computed back from it.
void DoSetFilterDac_Photometry() {
  ResetDacs_Photometry();
  ReadAndDisplayAD_Photometry(true);
  ShowWavelength_Photometry();
}

void SetFilterDac_Photometry() {
  DoSetFilterDac_Photometry();
  Redraw(kFilterDac);
}

void SetWavelength_Photometry() {
  const PhotoParams& p = P();
  double v = WavelengthToVolts_Photometry(p.WaveLength0);
  // The conversion limits the voltage for device 1 alone. This second limit covers device 4 as
  // well, before the value is stored and put out.
  if (v < p.MinVolt) v = p.MinVolt;
  else if (v > p.MaxVolt) v = p.MaxVolt;
  FilterDacVolts_Photometry = v;
  ResetDacs_Photometry();
  ReadAndDisplayAD_Photometry(true);
  Redraw(kFilterDac);
}

void SetSpeedAndFilterPos_Photometry() {
  // The word is built from the one now out, so the lines outside the wheel's fields keep their
  // state; the wait then gives the wheel its dead time.
  SetDigs_IOControls(SutterPosToBits_Photometry(P().FilterPos));
  WaitDeadTime();
}

void DoSetFilterPos_Photometry() {
  SetSpeedAndFilterPos_Photometry();
  Redraw(kFilterPos);
}

void DoSetResting_Photometry() {
  PhotoParams& p = P();
  if (DacSource()) {
    p.WaveLength0 = p.Resting;
    SetWavelength_Photometry();
    p.Resting = p.WaveLength0;
    Redraw(kWavelength);
  } else if (FilterWheel()) {
    // The resting value is a real shared with the DA sources; for a wheel it is rounded to a
    // position, 3.6 to 4.
    p.FilterPos = int16_t(std::lround(p.Resting));
    DoSetFilterPos_Photometry();
  }
}

void SetResting_Photometry() {
  if (!HasResting_Photometry()) return;
  DoSetResting_Photometry();
  Redraw(kResting);
  CloseShutter_Photometry();
}

// Kind 2 switches bit 7 and leaves the other lines alone, while kind 1 replaces the whole digital
// word. For any other kind nothing is put out and no dead time is spent.
void SetShutter_Photometry() {
  uint16_t word;
  if (P().Shutter == 2) {
    const uint16_t w = GetDigitalOutState_ITC();
    word = ShutterOpen_Photometry ? uint16_t(w | 128) : uint16_t(w & ~128);
  } else if (P().Shutter == 1) {
    word = ShutterOpen_Photometry ? 170 : 172;
  } else {
    return;
  }
  SetDigs_IOControls(word);
  WaitDeadTime();
}

void OpenShutter_Photometry() {
  // The flag goes first because SetShutter_Photometry takes the direction from it.
  ShutterOpen_Photometry = true;
  SetShutter_Photometry();
  Redraw(kShutterOpen);
}

void CloseShutter_Photometry() {
  ShutterOpen_Photometry = false;
  SetShutter_Photometry();
  Redraw(kShutterOpen);
}

void SetShutterType_Photometry() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // The dialog has already stored the new kind. It is saved here, because restoring the last value
  // overwrites it and the closing needs the old kind.
  const uint8_t chosen = P().Shutter;
  RestoreLastValue_ModDialog(&Dialog_Photometry);
  if (P().Shutter == chosen) return;
  CloseShutter_Photometry();  // through the kind that opened it
  P().Shutter = chosen;
  SetVisible(kShutterOpen, chosen != 0);
  if (WindowShown()) Update_ModDialog(&Dialog_Photometry);
}

void ChangeFilterDac_Photometry() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  const int16_t chosen = P().DacFilter;
  RestoreLastValue_ModDialog(&Dialog_Photometry);
  const int16_t previous = P().DacFilter;
  if (chosen == previous) return;
  // The channel being given up goes to 0 V, so it does not keep the last wavelength's voltage once
  // another channel drives the source.
  SetDac_IOControls(previous, 0);
  P().DacFilter = chosen;
  if (InitFilterDac_Photometry()) DoSetFilterDac_Photometry();
  else P().DacFilter = previous;
}

void ChangeCalibMode_Photometry() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  UpdateDialog_Photometry();
}

void ActivateAdc2_Photometry() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  SetEnabled(kAdc2Value, P().Adc2Signal != kNoAdc);
  Redraw(kAdc2Value);
}

// Refreshes the AD values shown in the window. With readNow FALSE it takes the last value the
// digitizer showed instead of sampling; during a protocol or a series, or with the window hidden,
// it does nothing, so it cannot disturb an acquisition.
void ReadAndDisplayAD_Photometry(bool readNow) {
  const StateRecord& st = State_StimBase;
  const bool allowed = qm::PhotometryFrame.allowHardwareAccess == nullptr ||
                       qm::PhotometryFrame.allowHardwareAccess();
  if (S().PhotoKind <= 0 || st.ExecutingProtocol || st.AcquiringSeries || !WindowShown() ||
      !allowed)
    return;
  const PhotoParams& p = P();
  auto read = [&](int32_t adc) {
    if (adc < 0 || adc > 15) return 0.0;
    return readNow ? ReadAdcReal_ITC(adc) : IO_Digitizer.Adc[adc].LastShownValue;
  };
  Adc1Value_Photometry = read(p.Adc1Signal);
  Redraw(kAdc1Value);
  if (p.Adc2Signal != kNoAdc && EnableITC_Amplifier) {
    Adc2Value_Photometry = read(p.Adc2Signal);
    Redraw(kAdc2Value);
  }
  NextDisplayAD_Photometry = GetTime_RealTime() + 0.3;
}

// ---- switching on and off -------------------------------------------------------------------

void Configure_Photometry() {
  if (qm::PhotometryFrame.allowToSwitch && !qm::PhotometryFrame.allowToSwitch()) {
    Beep_Alert();
    return;
  }
  if (S().Pemvar) {
    InitParams_Photometry(P(), 0);
    return;
  }
  int32_t device;
  std::string name;
  // Imaging takes precedence when both options are configured.
  if (S().ImagingKind > 0) {
    device = S().ImagingKind;
    name = "Imaging";
  } else {
    device = S().PhotoKind;
    name = "Photometry";
  }
  if (device <= 0) {
    const std::string m = "The " + name + " Option in the Configuration Window has not been activated yet!";
    // A modal alert would hold up a running protocol or series, so there the message goes to the
    // text line.
    if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) {
      WriteAlertLine_TermIO(m);
    } else {
      Beep_Alert();
      OK_Alert(m.c_str(), int(m.size()));
    }
    return;
  }
  PhotoParams& p = P();
  // A change of device is a fresh start. Deactivate_Photometry sets Device to 5 and clears the
  // window size, so the new defaults and the window position must be written after it.
  if (p.Device != device) {
    Deactivate_Photometry();
    InitParams_Photometry(p, device);
    S().PhotoLeft = 60;
    S().PhotoTop = 98;
    S().PhotoWidth = 0;
    S().PhotoHeight = 0;
    S().PhotoShow = false;
    (void)Initialize_Photometry(true);
  } else if (p.Device == 5) {
    p.DeadTime = 0;
    p.Resting = 0;
    p.Adc1Signal = kNoAdc;
    // Channel 9 lies outside the DA table, so LineVolts_Photometry falls back to the window's own
    // value.
    p.DacFilter = 9;
    p.Shutter = 0;
  }
  OldParams_Photometry = p;
  NextDisplayAD_Photometry = 0;
  if (Initialize_Photometry(false)) {
    UpdateChannelLists_Photometry();
    if (WindowOpen()) BringToFront_ModDialog(&Dialog_Photometry);
    if (DacSource()) {
      double v = WavelengthToVolts_Photometry(p.WaveLength0);
      // Stored settings may ask for more than the allowed voltage; the source then starts at 0 V.
      if (std::fabs(v) > p.MaxVolt) v = 0;
      FilterDacVolts_Photometry = v;
      SetFilterDac_Photometry();
    } else if (FilterWheel()) {
      if (p.FilterPos < 0 || p.FilterPos > 15) p.FilterPos = 0;
      SetSpeedAndFilterPos_Photometry();
    }
  }
  if (WindowShown()) Update_ModDialog(&Dialog_Photometry);
  UpdatePhoto_PgfFill();
}

void AddWindow_Photometry(int32_t& count) {
  WindowMenuIndex_Photometry = count;
  GetTitle_Photometry();
  ++count;
}

void Deactivate_Photometry() {
  Shutdown_PhotometryPgf();
  Shutdown_Photometry();
  S().PhotoWidth = 0;
  S().PhotoHeight = 0;
  S().PhotoShow = false;
  // Leaves a device number without outputs; a later Configure_Photometry for devices 1 to 4 then
  // takes the path that initialises everything.
  P().Device = 5;
}

// ---- protocol event -------------------------------------------------------------------------

void ExecuteEvent_Photometry(const PhotometryParams& e) {
  PhotoParams& p = P();
  if (p.Device < 1 || p.Device > 4) return;
  // The speed is stored before anything moves, because it travels in the same digital word as the
  // next filter position.
  if (p.Device == 3 && e.SpeedGiven) {
    p.Speed = int16_t(e.Speed);
    Redraw(kSpeed);
  }
  if (e.RestGiven) {
    p.Resting = e.Rest;
    Redraw(kResting);
  }
  // Going to rest also closes the shutter. The shutter and wavelength requests follow, so an event
  // with SetRest, ShutterOpen and a wavelength ends open at that wavelength.
  if (e.SetRest) SetResting_Photometry();
  if (HasShutter_Photometry()) {
    // Closing wins when an event asks for both.
    if (e.ShutterClose) CloseShutter_Photometry();
    else if (e.ShutterOpen) OpenShutter_Photometry();
  }
  if (e.WavelengthGiven) {
    if (FilterWheel()) {
      p.FilterPos = int16_t(std::lround(e.Wavelength));
      DoSetFilterPos_Photometry();
    } else {
      p.WaveLength0 = e.Wavelength;
      SetWavelength_Photometry();
      Redraw(kWavelength);
    }
  }
}

// ---- calibration ----------------------------------------------------------------------------

void GetMaximum_Photometry(int32_t which, double& result) {
  PhotoParams& p = P();
  ResetDacs_Photometry();
  if (p.MinVolt < -10) p.MinVolt = -10;
  if (p.MaxVolt > 10) p.MaxVolt = 10;
  // 398 steps span the range: from -10 to 10 V a step is 0.05025 V, and index 100 lies at -4.975
  // V.
  const double step = (p.MaxVolt - p.MinVolt) / 398;
  int16_t* b1 = Buffer1_Photometry;
  int16_t* b2 = Buffer2_Photometry;
  for (int32_t i = 0; i < 400; ++i) {
    double v = p.MinVolt + i * step;
    // A code beyond 16 bits would wrap to the opposite sign, so it is held at the limits. Five
    // equal samples per step give the source and the detector time to follow.
    const int16_t code = int16_t(std::clamp(VoltsToDacUnits_ITC(p.DacFilter, v), -32768, 32767));
    for (int32_t k = 0; k < 5; ++k) b1[5 * i + k] = code;
  }
  b1[2000] = 0;
  double interval = 0.001;
  (void)StimAndSample_ITC(p.DacFilter, p.Adc1Signal, interval, b1, 2005, b1, 2005, 2001);
  // The scan ends on 0 V; the source goes back to the wavelength the window shows.
  ResetDacs_Photometry();
  // Takes the sample just after the five of step i: index 5 for step 0, and index 2000, the
  // closing entry, for step 399.
  for (int32_t i = 0; i < 400; ++i) b2[i] = b1[5 * i + 5];
  if (Status_ITC() == 0) {
    // Without an interface the samples would echo the staircase: a peak of its own lets the
    // calibration be tried out.
    std::fill(b2, b2 + 400, int16_t(0));
    // The two scans get different peaks, so their voltages differ and ComputeFactors_Photometry
    // can form a slope.
    b2[which == 0 ? 100 : 300] = 32000;
  }
  int32_t minimum = 0, maximum = 0, minIndex = 0, maxIndex = 0;
  Limits_VectorInt(b2, 400, minimum, maximum, minIndex, maxIndex, true);
  char text[40];
  // Both extremes at index 0 count as no peak, and the caller's voltage then keeps its old value.
  if (minIndex > 0 || maxIndex > 0) {
    result = p.MinVolt + maxIndex * step;
    std::snprintf(text, sizeof text, "max at:%8.3f V", result);
  } else {
    std::snprintf(text, sizeof text, "no max found");
  }
  Assign_Strings(ScanText_Photometry, text, int(sizeof text) - 1);
  GraphWindow w = ScanViewport();
  if (w == nullptr) return;
  ClearWindow_Graphics(w);
  Text_Graphics(w, 0.02, 0.88, ScanText_Photometry, int(sizeof ScanText_Photometry) - 1);
  // A flat trace gets a height of 1, since a scale needs two different limits.
  SetScalingInt_Graphics(w, 0, minimum, 1, maximum > minimum ? maximum : minimum + 1);
  PolylineInt16_GraphPoly(w, 0, 0, 1, b2, 400, true, false, false);
}

void DoScan1_Photometry() {
  GetMaximum_Photometry(0, P().Volt1);
  Redraw(kVolt1);
  const DialogItem* text = Item(kAdc1Text);
  // In imaging the AD1 items can be hidden; the first scan brings them up, because the scan's
  // signal comes from that input.
  if (Settings_Setup.ImagingKind > 0 && P().Device == 1 && text != nullptr && !text->Visible) {
    SetVisible(kAdc1Text, true);
    SetVisible(kAdc1Signal, true);
    SetVisible(kAdc1Value, true);
    if (WindowShown()) Update_ModDialog(&Dialog_Photometry);
  }
}

void DoScan2_Photometry() {
  GetMaximum_Photometry(1, P().Volt2);
  Redraw(kVolt2);
}

void ComputeFactors_Photometry() {
  PhotoParams& p = P();
  if (p.Volt1 == p.Volt2) {
    // The two scans found the same voltage: no slope follows from them.
    WriteAlertLine_TermIO(std::string(Title_Photometry) +
                          ": both calibration voltages are equal; the factors stay as they were.");
    return;
  }
  double a;
  if (p.CalibrationMode != 0) {
    // Wavelengths 500 and 400 found at 4 V and 2 V give a slope of 50 and, below, an offset of 500
    // - 50 * 4 = 300.
    p.FSlope = (p.WaveLength1 - p.WaveLength2) / (p.Volt1 - p.Volt2);
    a = p.WaveLength1;
  } else {
    // Uses the same scaled angle as the conversion to volts, so both calibration points map back
    // onto their voltages.
    p.FSlope = kTwoPi * (ArcSin(p.WaveLength1) - ArcSin(p.WaveLength2)) / (p.Volt1 - p.Volt2);
    a = kTwoPi * ArcSin(p.WaveLength1);
  }
  p.FOffset = a - p.FSlope * p.Volt1;
  Redraw(kFSlope);
  Redraw(kFOffset);
  // The voltage on the line has not changed, but it now means another wavelength.
  ShowWavelength_Photometry();
}
