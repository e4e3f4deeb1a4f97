#pragma once
// A small dialog with Start/Stop and Abort buttons and two message lines that runs a caller's
// procedures repeatedly until the caller's work is done or the user aborts.
#include <cstddef>
#include <cstdint>

using LoopBoolProc_LoopDialog = bool (*)(int32_t n);  // start, abort, done; n is always 0
using LoopProc_LoopDialog = void (*)();               // stop, loop

void InitModule_LoopDialog();
void Shutdown_LoopDialog();
// Runs the dialog until done or aborted; aborted tells which. FALSE when it cannot be shown.
bool Show_LoopDialog(const char* title, LoopBoolProc_LoopDialog start, LoopProc_LoopDialog stop,
                     LoopBoolProc_LoopDialog abort, LoopBoolProc_LoopDialog done,
                     LoopProc_LoopDialog loop, const char* waitingText, const char* selectText,
                     const char* startText, const char* abortText, const char* firstMessage,
                     const char* secondMessage, bool& aborted, bool beep);
// Replaces the message (when not empty) and the select line (when not empty).
void NewMessages_LoopDialog(const char* message, const char* selectText);
void HideStartItem_LoopDialog();

struct DialogRecord;
namespace qm::loopdialog {
DialogRecord* Record();  // the dialog while it runs (tests)
}
