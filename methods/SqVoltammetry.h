// methods/SqVoltammetry.h
// Square-wave voltammetry (protocol event kind 43).
#pragma once
#include <cstddef>
#include <cstdint>

struct ProtocolEventRecord;
struct StimulationRecord;

// Appends the name of result trace n (from 0).
void AppendName_SqVoltammetry(int32_t n, char* text, int high);

// The protocol runner's start of a square-wave voltammetry event: the sequence and the method
// tag; nil, after the alert, when the event cannot run.
StimulationRecord* StartSequence_SqVoltammetry(ProtocolEventRecord* event, int32_t& method);
// The hooks of the method frame (methods/MethodFrame): each acts only for a running SWV event.
void AfterSweepAcquisition_SqVoltammetry();
void AfterSeriesAcquisition_SqVoltammetry();
void AfterBreak_SqVoltammetry();

// Module initialisation, in the fixed start-up order.
void InitModule_SqVoltammetry();
