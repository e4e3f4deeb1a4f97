#pragma once
// What the parts of the control window share: item numbers and the procedures one part of
// the module calls in another.
#include <cstdint>
#include <string>

#include "ControlDialog.h"

namespace qm::control {

// Item numbers.
constexpr int32_t kStop = 1, kBreak = 2, kStore = 3, kNext = 4, kWait = 5, kResume = 6,
                  kHideAll = 7, kTimerSet = 8, kTimer = 9, kTime = 10, kStatus = 11,
                  kComment = 12, kCommentH = 13, kAverage = 14, kAverageH = 15,
                  kPgfIndex = 16, kPgfBegin = 29, kPgfPageLeft = 30, kPgfPageRight = 31,
                  kPgfEnd = 32, kPgfTitle = 33, kProtIndex = 34, kProtBegin = 47,
                  kProtPageLeft = 48, kProtPageRight = 49, kProtEnd = 50, kProtTitle = 51,
                  kFixedFirst = 52, kFixedProtAssign = 91, kFixedProtTitle = 92, kMemory = 93,
                  kWindowSwitch = 94;
constexpr int32_t kButtonsPerBar = 6;
constexpr int32_t kMaxFixed = 39;
// Switch n (1..6) of the bars and its number label.
constexpr int32_t PgButton(int32_t n) { return 17 + 2 * (n - 1); }
constexpr int32_t PgLabel(int32_t n) { return 18 + 2 * (n - 1); }
constexpr int32_t PrButton(int32_t n) { return 35 + 2 * (n - 1); }
constexpr int32_t PrLabel(int32_t n) { return 36 + 2 * (n - 1); }
constexpr int32_t FixedButton(int32_t n) { return kFixedFirst + n - 1; }

// The window exists and its items may be touched.
bool WindowOpen();
// The item record, nullptr when the window or the item does not exist.
DialogItem* Item(int32_t item);
// The item's bound Boolean and its text.
bool Value(int32_t item);
void SetValue(int32_t item, bool on);
void SetText(int32_t item, const std::string& text);
std::string TextOf(int32_t item);
void Redraw(int32_t item);
// The number of fixed-protocol buttons of the current settings (0 .. 39).
int32_t FixedCount();

// Part of the status line: the refresh with or without drawing.
void DoUpdateStatus_37(bool redraw);
// The sequence bar.
void SetPGFPoolItems_52(bool redraw);
// Installs the item procedures of the pool items (called when the window is built).
void FillPoolProcs();
void FillRunProcs();
// Installs the control window's procedures in the protocol runner.
void InstallRunnerServices();
// Resets the state of the pool part.
void InitPools();

}  // namespace qm::control
