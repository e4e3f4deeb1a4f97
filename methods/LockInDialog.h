#pragma once
// The "LockIn Configuration" window (its record is Dialog_LockIn of LockIn).

void InitModule_LockInDialog();
// Builds the window; TRUE when it exists.
bool Initialize_LockInDialog();
// Brings the window forward.
void Configure_LockInDialog();
void Shutdown_LockInDialog();
