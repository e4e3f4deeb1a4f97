// methods/MethodHooks.h
// The methods put their procedures into the hooks through which the lower layers reach them
// (TraceExtensions, ChannelExtensions, SweepExtensions, FileSet, ReplayLinks); each module's
// initialisation calls its installer.
#pragma once

namespace qm {
void InstallLockInHooks();         // methods/LockIn and its editor windows (LockInPgf)
void InstallChirpHooks();          // methods/Chirp and its editor window (ChirpPgf)
void InstallSqVoltammetryHooks();  // methods/SqVoltammetry
void InstallMethodListHooks();     // methods/MethodProcs and methods/MethodDialog
// The electrochemical methods' frame (methods/MethodFrame) in the sweep road and the protocol
// runner, and the method list it adds to; every method module's initialisation calls it.
void InstallMethodFrameHooks();
}  // namespace qm
