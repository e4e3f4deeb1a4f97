// photometry/PhotometryBase.h
// What the files of module Photometry share inside the module: the settings, the window's
// dialog record and its item numbers.
#pragma once
#include <cstdint>
#include <string>

#include "Photometry.h"

namespace qm::photometry {

inline PhotoParams& P() { return Params_Photometry(); }

// Assigns a text to a fixed string of highest index `high`.
void Put(char* target, int high, const std::string& text);
// The window's dialog record, open and shown.
bool WindowOpen();
bool WindowShown();
// Redraws one item of the open, shown window.
void Redraw(int32_t item);
// The value of the window's own-store item (a long real), or of the item's variable.
DialogItem* Item(int32_t n);
// Hides or shows an item (without a redraw).
void SetVisible(int32_t item, bool visible);
void SetEnabled(int32_t item, bool enabled);
// The device's alert prefix: " ## " + Title.
std::string Hashes();

// Item numbers of the window.
enum : int32_t {
  kScanWindow = 1, kDegOffs = 2, kFSlope = 3, kFOffset = 4, kScan1 = 5, kScan2 = 6,
  kLamda1 = 7, kVolt1 = 8, kLamda2 = 9, kVolt2 = 10, kComputeFactors = 11, kMinVolt = 12,
  kMaxVolt = 13, kFOffsetH = 14, kFSlopeH = 15, kLamda1H = 16, kLamda2H = 17, kMinVoltH = 18,
  kMaxVoltH = 19, kDegOffsH = 20, kCalibMode = 21, kLamdaBack = 22, kWaveToVBack = 23,
  kShowCalib = 24, kHideCalib = 25, kUndo = 26, kDefaults = 27, kResting = 28,
  kCameraTrigger = 29, kCameraTriggerH = 30, kAdc1Value = 31, kAdc1Signal = 32,
  kAdc1Text = 33, kAdc2Value = 34, kAdc2Signal = 35, kAdc2Text = 36, kDacFilter = 37,
  kDacText = 38, kFilterDac = 39, kWavelength = 40, kSetRest = 41, kDeadTime = 42, kRmax = 43,
  kRmin = 44, kKd = 45, kBackground1 = 46, kBackground2 = 47, kBackground3 = 48, kCompute = 49,
  kReloadROI = 50, kImagingHisto = 51, kShutterType = 52, kShutterOpen = 53, kFilterPos = 54,
  kSpeed = 55, kCreateRatio = 56, kCreateCa = 57, kCreateH = 58, kFilterPosH = 59,
  kSpeedH = 60, kRestingWLH = 61, kDeadTimeH = 62, kRmaxH = 63, kRminH = 64, kKdH = 65,
  kBackground1H = 66, kBackground2H = 67, kBackground3H = 68, kADBack = 69,
  kWindowSwitch = 70
};
inline constexpr int16_t kItemCount = 70;

// The scan plot's viewport, or nullptr when the window has none.
GraphWindow ScanViewport();

}  // namespace qm::photometry
