#pragma once
// The impedance spectroscopy method (protocol event kind 46).
#include <cstdint>

struct EisParams;
struct ProtocolEventRecord;
struct StimulationRecord;

// The protocol runner's start of an EIS event: the sequence and the method tag; nil, after the
// alert, when the event cannot run.
StimulationRecord* StartSequence_EIS_Method(ProtocolEventRecord* event, int32_t& method);
// The hooks of the method frame (methods/MethodFrame): each acts only for a running EIS event.
void AfterSweepAcquisition_EIS_Method();
void AfterSeriesAcquisition_EIS_Method();
void AfterBreak_EIS_Method();

// Module initialisation, in the fixed start-up order.
void InitModule_EIS_Method();
// Refreshes the remaining-time display while an impedance event runs.
void UpdateTimeTic_EIS_Method();

// The impedance calibration table of the amplifier that recorded the trace (nil: the amplifier
// in use) is loaded and put into use when the trace has a current range.
void LoadCalibration_EIS_Method(const void* trace);
// Sets the lock-in's manual phase and attenuation from the table for the frequency and the
// current range (from 0); nothing without the table or a range.
void GetCalibrationCorrection_EIS_Method(const EisParams& p, double frequency, int32_t index);
