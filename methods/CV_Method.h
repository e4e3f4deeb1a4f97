// methods/CV_Method.h
// Cyclic voltammetry (protocol event kind 45): the potential runs from the start potential to
// reversal potential 1, then between the two reversal potentials once per sweep (one sweep per
// cycle, gap-free for several cycles) and back to the start. The analysis method "CV" plots the
// current against the potential and finds the anodic and cathodic peaks; inside its REPEAT
// "CV" the method tracks the current extremes for the amplifier's automatic ranging.
#pragma once
#include <cstdint>

struct CvParams;
struct ProtocolEventRecord;
struct RepeatParams;
struct StimulationRecord;

// The protocol runner's start of a CV event: the sequence "CV" and the method tag; nil, after
// the alert, when the event cannot run.
StimulationRecord* StartSequence_CV_Method(ProtocolEventRecord* event, int32_t& method);
// Corrects the parameters in place; with build, builds and returns the sequence "CV" (with
// autoRanging the amplifier's ranging is switched for the series).
StimulationRecord* CheckParameters_CV_Method(CvParams& params, bool build, bool autoRanging);
// Builds the analysis method "CV" for the event; FALSE after the alert.
bool CreateAnalysis_CV_Method(ProtocolEventRecord* event);
void AfterSweepAcquisition_CV_Method();
void AfterSeriesAcquisition_CV_Method();
void AfterBreak_CV_Method();
// TRUE while a protocol runs a CV event with auto ranging inside its REPEAT "CV" (owner name
// exactly "CV", auto-ranging flag 1); hands out both parameter blocks.
bool GetPrecedingRepeatEvent_CV_Method(CvParams*& cv, RepeatParams*& repeat);
// The series' length as "hh:mm:ss" (with milliseconds below a minute), "--:--:--" for 0.
void GetTotLength_CV_Method(const ProtocolEventRecord* event, char* text, int high);
// Item procedures of the protocol editor's CV pane.
void CheckInput_CV_Method();
void EnableItems_CV_Method();
void UpdateTotLength_CV_Method();

// Module initialisation, in the fixed start-up order.
void InitModule_CV_Method();
