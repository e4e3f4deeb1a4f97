/*
 * Acts as one link in a chain of line devices. Digital words and DAC voltages update a small state
 * under the mutex and are logged, and both can travel on to the inner device after the lock is
 * released. Emission readings are computed on demand from the last word and voltage, while other
 * inputs and clipping are left to the inner device. The Locked helpers expect the caller to hold
 * the mutex, which is not recursive.
 */
#include "SimLightSource.h"

#include <cmath>
#include <string>

namespace qm::platform {

namespace {
constexpr double kTwoPi = 6.283185307179585;
constexpr double kPi = 3.14159265358979323846;
constexpr uint16_t kOpenWord = 170, kCloseWord = 172;
}  // namespace

SimLightSource::SimLightSource(const SimLightSourceConfig& config,
                               std::shared_ptr<SimLineDevice> inner)
    : config_(config), inner_(std::move(inner)) {}

void SimLightSource::Output(int32_t port, uint16_t word, int64_t tNs) {
  {
    std::lock_guard lock(mutex_);
    // Other words leave the controller shutter as it was, but each word, these two included, also
    // becomes the filter and shutter-bit state: 170 selects position 10 and sets bit 7.
    if (word == kOpenWord) controllerOpen_ = true;
    if (word == kCloseWord) controllerOpen_ = false;
    word_ = word;
    outputs_.push_back({port, double(word), tNs});
  }
  if (inner_) inner_->Output(port, word, tNs);
}

uint16_t SimLightSource::Input(int32_t port, uint16_t loopback, int64_t tNs) {
  return inner_ ? inner_->Input(port, loopback, tNs) : loopback;
}

bool SimLightSource::HoldsClipping(int64_t tNs) { return inner_ && inner_->HoldsClipping(tNs); }

uint32_t SimLightSource::TakeClipping(int64_t tNs) { return inner_ ? inner_->TakeClipping(tNs) : 0; }

void SimLightSource::AnalogOutput(int32_t dac, double volts, int64_t tNs) {
  {
    std::lock_guard lock(mutex_);
    if (dac == config_.DacChannel && (config_.Device == 1 || config_.Device == 4)) {
      // Only changes are logged, unlike digital words. As dac_ starts at 0, a first output of 0 V
      // leaves no entry.
      if (volts != dac_) outputs_.push_back({-1, volts, tNs});
      dac_ = volts;
    }
  }
  if (inner_ && inner_->UsesAnalogLines()) inner_->AnalogOutput(dac, volts, tNs);
}

bool SimLightSource::AnalogInput(int32_t adc, int64_t tNs, double& volts) {
  {
    std::lock_guard lock(mutex_);
    // Returning true claims the input, so the inner device is not asked for it, even when the
    // shutter is closed.
    if (adc == config_.Emission1 || adc == config_.Emission2) {
      if (!ShutterOpenLocked()) {
        volts = 0;
        return true;
      }
      const double lambda = WavelengthLocked();
      volts = DyeSignal(lambda) * (adc == config_.Emission1 ? 1.0 : 0.5);
      if (adc == config_.Emission1 && config_.Device == 1) {
        // The line adds its full height at LineVolts and 1/e of it one LineWidth away: 8 V falls
        // to about 2.9 V at 0.05 V off.
        const double d = (dac_ - config_.LineVolts) / config_.LineWidth;
        volts += config_.LineHeight * std::exp(-d * d);
      }
      return true;
    }
  }
  return inner_ && inner_->UsesAnalogLines() && inner_->AnalogInput(adc, tNs, volts);
}

double SimLightSource::MonochromatorWavelength(double volts) {
  // The grating law with the factory calibration: 1.82 rad offset, 0.0725 rad/V, 30 degrees.
  return 1666.67 * std::cos(30.0 * kPi / 360.0) * std::sin((0.0725 * volts + 1.82) / kTwoPi);
}

double SimLightSource::FilterWavelength(int32_t position) {
  static const double kTable[16] = {340, 380, 360, 400, 420, 440, 460, 480,
                                    500, 520, 540, 560, 580, 600, 620, 640};
  // The mask wraps the index into the table, so 16 reads position 0.
  return kTable[position & 15];
}

double SimLightSource::DyeSignal(double wavelength) const {
  // A broad excitation band round 340 nm that falls off towards 450 nm.
  const double d = (wavelength - 340.0) / 60.0;
  // The constant keeps a 0.05 V background: with a 2 V peak, 340 nm gives 2.05 V and 400 nm about
  // 0.79 V.
  return config_.DyePeak * std::exp(-d * d) + 0.05;
}

double SimLightSource::WavelengthLocked() const {
  switch (config_.Device) {
    case 1: return MonochromatorWavelength(dac_);
    // The wavelength falls as the voltage rises: 0 V gives 450 nm, about 2.36 V gives 340 nm.
    case 4: return 450.0 + dac_ / -0.021414;
    case 2:
    case 3: return FilterWavelength(word_ & 15);
    default: return 0;
  }
}

bool SimLightSource::ShutterOpenLocked() const {
  switch (config_.ShutterKind) {
    case 1: return controllerOpen_;
    // Dark until a word with bit 7 arrives, since word_ starts at 0.
    case 2: return (word_ & 128) != 0;
    default: return true;
  }
}

double SimLightSource::Wavelength() {
  std::lock_guard lock(mutex_);
  return WavelengthLocked();
}
double SimLightSource::DacVolts() {
  std::lock_guard lock(mutex_);
  return dac_;
}
uint16_t SimLightSource::Word() {
  std::lock_guard lock(mutex_);
  return word_;
}
int32_t SimLightSource::FilterPosition() { return Word() & 15; }
int32_t SimLightSource::SpeedBits() { return (Word() >> 4) & 7; }
bool SimLightSource::ShutterOpen() {
  std::lock_guard lock(mutex_);
  return ShutterOpenLocked();
}
std::vector<SimLightOutput> SimLightSource::Outputs() {
  std::lock_guard lock(mutex_);
  return outputs_;
}
void SimLightSource::ClearOutputs() {
  std::lock_guard lock(mutex_);
  // dac_ survives, so repeating the present voltage after a clear is still not logged.
  outputs_.clear();
}
void SimLightSource::SetLineVolts(double volts) {
  std::lock_guard lock(mutex_);
  config_.LineVolts = volts;
}
SimLightSourceConfig SimLightSource::Config() {
  std::lock_guard lock(mutex_);
  return config_;
}

std::shared_ptr<SimLightSource> SimLightSourceFromText(const char* text,
                                                       std::shared_ptr<SimLineDevice> inner) {
  if (text == nullptr) return nullptr;
  std::string word;
  int32_t device = 0;
  for (const char* p = text;; ++p) {
    const char ch = *p;
    // The terminating zero also ends a word, so the last one is matched before the loop stops.
    // Unknown words are ignored and the last match wins.
    if (ch == 0 || ch == ',' || ch == ' ' || ch == '\t') {
      if (word == "light" || word == "light=mono") device = 1;
      else if (word == "light=dg4") device = 2;
      else if (word == "light=lambda10") device = 3;
      else if (word == "light=deltaram") device = 4;
      word.clear();
      if (ch == 0) break;
    } else {
      word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
  }
  if (device == 0) return nullptr;
  SimLightSourceConfig c;
  c.Device = device;
  if (device == 2 || device == 3) {
    c.Emission1 = 0;
    c.ShutterKind = 2;
  }
  return std::make_shared<SimLightSource>(c, std::move(inner));
}

}  // namespace qm::platform
