// methods/OCP_Method.h
// The open circuit potential method (protocol event kind 44): records the cell potential
// without stimulus for the event's duration, with the analysis method "OCP" whose first
// function is the mean of the last 5 % of the voltage trace; with "SetOCP" that value becomes
// the amplifier's open circuit potential after each sweep.
#pragma once
#include <cstdint>

struct ProtocolEventRecord;
struct StimulationRecord;
struct ValueParams;

// The protocol runner's start of an OCP event: the sequence "OCP" and the method tag; nil,
// after the alert, when the event cannot run.
StimulationRecord* StartSequence_OCP_Method(ProtocolEventRecord* event, int32_t& method);
// Builds the analysis method "OCP" for the event; FALSE after the alert.
bool CreateAnalysis_OCP_Method(ProtocolEventRecord* event);
// Corrects the duration (at least 1 ms); with build, builds and returns the sequence "OCP".
StimulationRecord* CheckParameters_OCP_Method(ValueParams& params, bool build);
void AfterSweepAcquisition_OCP_Method();
void AfterSeriesAcquisition_OCP_Method();
void AfterBreak_OCP_Method();
// Item procedure of the protocol editor's duration field.
void CheckInput_OCP_Method();

// Module initialisation, in the fixed start-up order.
void InitModule_OCP_Method();
