#pragma once
// The lock-in extensions of the vavar-generator editor: windows for the sine and square wave
// parameters of the editor's current DA channel.

// TRUE while an extension window is open over the editor.
extern bool InPgfExtension_LockInPgf;

void SineExtension_LockInPgf();
void SquareExtension_LockInPgf();
// Closes the extension, giving the channel back the parameters it had when it opened.
void DoCancel_LockInPgf();

void InitModule_LockInPgf();
// Builds the extension windows; FALSE when they cannot be made.
bool InitDialog_LockInPgf();
void Shutdown_LockInPgf();
