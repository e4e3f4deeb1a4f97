// stimulus/Stim.h
// The stimulus tree's records in memory: root, stimulation, channel and segment.
#pragma once
#include <cstdint>

constexpr int32_t Levels_Stim = 4;
extern int32_t RamSizes_Stim[Levels_Stim];

void InitModule_Stim();

namespace qm {
// What the tree set reads of a stimulation and its channels (children of the stimulation)
// to find the channel that produced a trace.
uint8_t StimChannelKind(void* channel);      // 1 AD channel, 2 .. 4 other channels
bool StimChannelInUse(void* channel);
uint8_t StimChannelLeakMode(void* channel);  // 1 one leak trace, 2 several
int32_t StimLeakCount(void* stimulation);    // leak traces per channel in leak mode 2
// What trace classification reads of a trace's source channel.
int32_t StimChannelPhotoIndex(void* channel);  // from 1
int32_t StimChannelBit(void* channel);         // digital bit number
}  // namespace qm
