#pragma once
// Gap-free and continuous recording.

// TRUE while a gap-free series runs.
bool IsGapFree_GapFree();

// Module initialisation, in the fixed start-up order.
void InitModule_GapFree();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_GapFree();


// TRUE while a gap-free acquisition runs.
bool IsAcquiring_GapFree();
// Whether a sequence (StimulationRecord) suits gap-free acquisition; the reason in `message`.
bool CheckStimulus_GapFree(void* stimulation, char* message, int high);
