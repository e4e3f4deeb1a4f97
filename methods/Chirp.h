#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_Chirp;

#include <cstdint>
// Appends the name of chirp result trace n (from 21).
void GetName_Chirp(int32_t n, char* text, int high);
// The chirp section of the configuration file.
bool ProcessSettings_Chirp(bool toDisk);

struct TraceRecord;
// TRUE for a computed chirp result trace (computed kinds 21 .. 28).
bool IsChirpTrace_Chirp(const TraceRecord& trace);

// A virtual AD channel (StimChannelRecord) of a chirp result kind.
bool IsChirpChannel_Chirp(void* channel);
// The channel's chirp amplitude with its parameter source substituted.
double GetAmplitude_Chirp(void* channel);
// Fills count samples at destination with the unit chirp of the channel (StimChannelRecord)
// for segment (StimSegmentRecord) of sweep n lasting duration seconds; preChirp tells how many
// samples it placed immediately before destination.
void MakeChirpTemplate_Chirp(void* stimulation, void* channel, void* segment, int32_t n,
                             double duration, int32_t count, float* destination,
                             int32_t& preChirp);

// Module initialisation, in the fixed start-up order.
void InitModules_Chirp();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Chirp();

// The sequence checks of chirp channels (StimulationRecord, StimChannelRecord).
// A chirp AD channel's link; the reason in `message` when refused.
bool ValidChirpChannel_Chirp(void* stimulation, void* channel, bool repair, char* message,
                             int high);
// The defaults of a chirp AD channel.
void GetStimDefaults_Chirp(void* stimulation, void* channel);
// A chirp stimulus channel: frequencies, points per cycle, segments; may adapt them.
bool CheckChannel_Chirp(void* stimulation, void* channel, bool repair);

// Label, unit and X scaling of a new chirp result trace of AD channel `channel`.
void FillTraceFields_Chirp(TraceRecord* trace, void* stimulation, void* channel);
