// stimulus/CheckStim.h
// Validation and normalisation of a stimulation before it is used, and the timing rules of a
// sequence: the shortest and the realisable sample interval, durations as whole multiples of
// the sample interval, channel 1's timing copied to channels without their own, and the
// fixed marks that let stimulus generation reuse a channel's template across sweeps.
#pragma once
#include <cstdint>
#include <string>

#include "Tree.h"

struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

// The text of the last validation message (title plus message), for callers without alerts.
extern char ErrorMessage_CheckStim[256];

// The interface's view of a stimulation, answered by stimulus generation once it installs
// itself: the channel survey fills AdcCount, DacCount and the DA delays, gives the shortest
// sample interval for these channel lists and returns the number of input channels; the
// nearest interval is the realisable one closest to SampleInterval.
using ChannelSurveyProc = int32_t (*)(StimulationRecord& stimulation, bool keepInterval,
                                      double& minInterval);
using NearestIntervalProc = double (*)(const StimulationRecord& stimulation);
extern ChannelSurveyProc ChannelSurvey_CheckStim;
extern NearestIntervalProc NearestInterval_CheckStim;
// The amplifier's answers for a DA channel: its largest output (current clamp when asked),
// whether it is the amplifier's stimulus DA, whether an AD channel is its current monitor.
using MaxDacVoltProc = double (*)(int32_t dacChannel, bool currentClamp);
using DacQueryProc = bool (*)(int32_t channel);
extern MaxDacVoltProc MaxDacVolt_CheckStim;
extern DacQueryProc IsStimDac_CheckStim;
extern DacQueryProc IsImonAdc_CheckStim;

// Validates and normalises one stimulation of tree (nil tree: the common timing is not
// synchronised). warnVoltage is in/out: a too-high segment level is reported once and the
// flag cleared. interactive shows alerts and offers repairs. TRUE when valid.
bool Check_CheckStim(TreePtr tree, StimulationRecord* stimulation, bool& warnVoltage,
                     bool interactive, bool repair);
bool DacChannelNumber_CheckStim(StimulationRecord* stimulation, bool interactive);
// The point limits of one channel; bytes receives the stored size of its template.
bool CheckTimeRange_CheckStim(StimulationRecord* stimulation, StimChannelRecord* channel,
                              StimChannelRecord* timeSource, double& bytes, char* message,
                              int32_t capacity);
// What keeps the stimulation from running within this start's point limits (a sweep of more
// sample points, a stimulus of more stimulus points than the start allocated): what it needs,
// the limit and where that is raised; empty when every channel fits.
std::string PointLimitCause_CheckStim(StimulationRecord* stimulation);
// Why a stimulation whose Valid flag is off may not run, naming it: what its checks refuse
// now, or, where they refuse nothing, that the flag alone holds it. Nothing of it changes.
std::string InvalidCause_CheckStim(StimulationRecord* stimulation);
int32_t GetNumberOfTraces_CheckStim(const StimulationRecord* stimulation);
bool CheckForLeak_CheckStim(StimulationRecord* stimulation, bool resetWhenNone);
void SetDigitalLeaks_CheckStim(StimulationRecord* stimulation, bool leakOn, bool interactive);

// Timing.
bool GetMinSampleInterval_24(StimulationRecord* stimulation, bool interactive,
                             double& minInterval, int32_t& inputs);
// Snaps SampleInterval to the realisable one; TRUE when it was already there.
bool CorrectSampleInterval_CheckStim(StimulationRecord* stimulation);
// Durations as whole multiples of the sample interval (and of interval x compression for
// recorded traces). change is the caller's standing answer, changed tells that a duration moved.
bool CheckSampleInterval_CheckStim(StimulationRecord* stimulation, bool interactive, bool& change,
                                   bool& changed);
bool SyncTimeSegments_CheckStim(TreePtr tree, StimulationRecord* stimulation, bool interactive);
void ComputeChannelIsFixed_CheckStim(StimulationRecord* stimulation, StimChannelRecord* channel);
void ComputeStimFixed_CheckStim(StimulationRecord* stimulation);
void ComputeFixed_CheckStim(void* root);
bool ContinuousSegmentInSequence_CheckStim(StimulationRecord* stimulation);
void GetSegTimeRange_17(StimulationRecord* stimulation, StimChannelRecord* channel,
                        StimSegmentRecord* segment, double& shortest, double& longest);
