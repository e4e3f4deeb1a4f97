#pragma once
// A simulated photometry light source on the lines of a simulated board: a monochromator or a
// linear source driven by a DA channel, or a filter wheel driven by the digital output word,
// with an optional shutter. It records what it is told and answers on the emission inputs: a
// dye whose signal follows the excitation wavelength, dark while the shutter is closed, and a
// spectral line that a calibration scan of the monochromator finds at a known voltage.
//
// The words "light" (a monochromator), "light=dg4", "light=lambda10" and "light=deltaram" in
// QUELLMAR_SIM put one behind the ITC boards (in front of whatever else hangs on their lines).
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SimDigitalDevice.h"

namespace qm::platform {

struct SimLightSourceConfig {
  int32_t Device = 1;         // 1 monochromator, 2 DG-4/DG-5, 3 Lambda-10, 4 DeltaRAM
  int32_t DacChannel = 1;     // the wavelength input of devices 1 and 4
  int32_t Emission1 = 1;      // AD inputs of the two emission signals
  int32_t Emission2 = 2;
  int32_t ShutterKind = 0;    // 0 none (always open), 1 controller words 170/172, 2 bit 7
  double LineVolts = -4.452;  // the calibration line's voltage on the monochromator
  double LineHeight = 8.0;    // V at the emission input on the line
  double LineWidth = 0.05;    // V, half width of the line
  double DyePeak = 2.0;       // V of the dye at its excitation maximum (340 nm)
};

// One output the source took: a DA voltage (Port -1) or a digital word.
struct SimLightOutput {
  int32_t Port;
  double Value;
  int64_t TimeNs;
};

class SimLightSource final : public SimLineDevice {
 public:
  explicit SimLightSource(const SimLightSourceConfig& config,
                          std::shared_ptr<SimLineDevice> inner = nullptr);

  void Output(int32_t port, uint16_t word, int64_t tNs) override;
  uint16_t Input(int32_t port, uint16_t loopback, int64_t tNs) override;
  bool HoldsClipping(int64_t tNs) override;
  void AnalogOutput(int32_t dac, double volts, int64_t tNs) override;
  bool AnalogInput(int32_t adc, int64_t tNs, double& volts) override;
  bool UsesAnalogLines() const override { return true; }
  uint32_t TakeClipping(int64_t tNs) override;

  // The source's state as it reads its inputs.
  double Wavelength();       // nm the source excites at now
  double DacVolts();         // last voltage on the wavelength input
  uint16_t Word();           // last digital word
  int32_t FilterPosition();  // bits 0..3 of the word
  int32_t SpeedBits();       // bits 4..6 of the word (device 3)
  bool ShutterOpen();
  std::vector<SimLightOutput> Outputs();
  void ClearOutputs();
  void SetLineVolts(double volts);
  SimLightSourceConfig Config();

  // The wavelength the monochromator's grating emits at a voltage (the law of the source as
  // built, with its factory calibration).
  static double MonochromatorWavelength(double volts);
  // The wavelengths of the filter wheel's positions 0..15.
  static double FilterWavelength(int32_t position);
  // The dye's emission (V) at an excitation wavelength.
  double DyeSignal(double wavelength) const;

 private:
  double WavelengthLocked() const;
  bool ShutterOpenLocked() const;

  std::mutex mutex_;
  SimLightSourceConfig config_;
  std::shared_ptr<SimLineDevice> inner_;
  double dac_ = 0;
  uint16_t word_ = 0;
  bool controllerOpen_ = false;
  std::vector<SimLightOutput> outputs_;
};

// The light source a QUELLMAR_SIM text asks for, in front of `inner`; nullptr when none.
std::shared_ptr<SimLightSource> SimLightSourceFromText(const char* text,
                                                       std::shared_ptr<SimLineDevice> inner);

}  // namespace qm::platform
