#pragma once
// The cartoon of a stimulation: a schematic picture of the DA output of one channel, or of all
// channels, over the sweeps of the series, drawn from the records alone into a viewport. It
// marks what is stored (only stored segments take time), where the stored data begin, the
// channel's relevant Y segment and where the level exceeds the DA range.
#include "Graphics.h"

struct StimulationRecord;
struct StimChannelRecord;

// The selected channel: all sweeps, or only the first (oneSweep) or last (lastSweep) one.
void DrawChannel_PgfPicture(StimulationRecord* stimulation, StimChannelRecord* channel,
                            GraphWindow window, bool oneSweep, bool lastSweep);
// Every channel with a DA side, the selected one on top.
void DrawStimulation_PgfPicture(StimulationRecord* stimulation, StimChannelRecord* channel,
                                GraphWindow window, bool oneSweep, bool lastSweep);
