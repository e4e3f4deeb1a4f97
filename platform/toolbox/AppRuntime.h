#pragma once
// The one Qt application object of the program and the pump that runs Qt's own events.
// Every platform stand-in that needs Qt calls EnsureRuntime() first; the object is made on
// first use (never in a static initialiser). Without a display it runs on Qt's offscreen
// platform, so batch runs and tests behave like a screen session.
#include <cstdint>
#include <string>

namespace qm::platform {

// Makes the application object when there is none yet; FALSE when Qt cannot start.
bool EnsureRuntime();
// TRUE when no real display is used (offscreen or minimal platform).
bool IsHeadless();
// TRUE when windows reach a real screen. Before the toolkit runs it is started only where a
// display is named, so that a process without one never tries to reach a screen.
bool DisplayPresent();
// Before the toolkit starts: the headless platform with one screen of the given size, so that a
// test sees what a screen of that size shows (the screen's description is written into the
// folder). FALSE once the toolkit runs or when the description cannot be written.
bool UseHeadlessScreen(int32_t width, int32_t height, const std::string& folder);
// Ticks (1/60 s) since the runtime started; wraps like any 32-bit counter.
uint32_t Ticks();
// Runs Qt's pending events once without waiting.
void PumpQtOnce();
// Runs Qt's events until `done` says stop or `maxTicks` have passed; sleeps while idle.
void PumpQtUntil(int32_t maxTicks, bool (*done)(void*), void* context);
// The same for a time in seconds, kept to the millisecond.
void PumpQtFor(double seconds, bool (*done)(void*), void* context);

}  // namespace qm::platform
