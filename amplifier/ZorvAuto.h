// amplifier/ZorvAuto.h
// The automatic compensations of a Zorv board: C-slow with G-series, C-fast, G-leak, the
// pipette offset and the Rs compensation, each set by measuring the board's own response
// through the multiplexer or the current monitor; the readings of the monitors, the gentle
// change of the recording mode, and the noise of the current monitor.
//
// Every compensation blocks the main thread while it measures (wait cursor), changes the
// amplifier only through the panel setters, and reports through Error_ZorvError: 18 when its
// deadline passed, 19 when it ended without meeting its criterion. A C-slow run may leave the
// amplifier in its measurement configuration (the temporary state of the board record); any
// other measurement restores the user's settings first.
#pragma once
#include <cstdint>

#include "ZorvScaleFiles.h"

// The lookup table of the automatic C-fast compensation of the active board and position.
extern CFastTable CFastTable_ZorvAuto;
// FALSE: the compensations ignore their deadlines.
extern bool CheckTimeout_ZorvAuto;

void InitModule_ZorvAuto();

// ---- the temporary state ---------------------------------------------------------------
void InitTempState_ZorvAuto();
// Undoes an active measurement configuration (left by a C-slow run with keep).
void ResetTempState_ZorvAuto();
void CopyTempState_20();
void DoResetTempState_21();

// ---- monitors and the gentle mode switch ------------------------------------------------
// Mean of a monitor in volts: points + 12 samples (16 to 400) at 100 us, the first 10 and
// the last 2 left out; through the multiplexer ADC the multiplexer's offset is added.
double Sample_ZorvAuto(int32_t channel, int32_t points, bool viaMux);
double ReadVmon_ZorvAuto(int32_t points);  // V
double ReadImon_ZorvAuto(int32_t points);  // A
// Changes the recording mode (0 test, 1 voltage clamp, 2 current clamp) carrying the present
// holding value over: into current clamp the holding current, into voltage clamp the membrane
// potential rounded to 2 mV (0 when outside -0.2 .. 0.1 V). Always TRUE.
bool SetModeGently_ZorvAuto(uint8_t mode);
// Delay (s) of the current's path at the present filter-1 setting.
double CSlowFilterDelay_ZorvAuto();

// ---- square waves and charge integrals --------------------------------------------------
// The smaller of c and 4800 / (2 h) - 2: the most cycles of half-period h in one acquisition.
int32_t MaxCycles_19(int32_t h, int32_t c);
int32_t PointsFromCycles_18(int32_t h, int32_t c);
// A square wave of amplitude A (V of command) around the holding potential, half-period h
// samples and c cycles at dt, read through the multiplexer ADC into response. A clipping
// response is measured again at half the amplitude; A returns the amplitude used. TRUE when
// the response stayed below 8 V; FALSE also when an error is pending or the deadline passed
// (error 18).
bool AutoSample_23(double& amplitude, int16_t* response, int32_t high, int32_t h, int32_t c,
                   double dt, double deadline, bool allowTestDac);
// The largest absolute value of the first n samples, in volts.
double FindMax_22(int32_t adc, const int16_t* buffer, int32_t high, int32_t n);
// Charge of the window f .. f+n-1 of the differenced sums less that of the next n samples,
// and the charge of the window alone, per volt of command (times dt / 4 A).
double DoDelta_24(int32_t adc, double amplitude, const int32_t* sums, int32_t high, double dt,
                  int32_t first, int32_t n);
double IntFromTo_25(int32_t adc, double amplitude, const int32_t* sums, int32_t high, double dt,
                    int32_t first, int32_t n);

// ---- the compensations ------------------------------------------------------------------
// keep: leave the amplifier in the measurement configuration for the next run. TRUE when the
// run converged (always TRUE for a run that fits the second component).
bool CSlow_ZorvAuto(bool keep);
bool CFast_ZorvAuto();
// TRUE when the last residual leak conductance measured was below 10 nS.
bool GLeak_ZorvAuto();
// The pipette offset that brings the mean pipette current to zero.
bool VpOffset_ZorvAuto();
// The quicker offset search; FALSE without measuring when the last search ended less than
// SearchDelay ago.
bool Search_ZorvAuto();
// Moves the Rs fraction from 40 % to the onset of ringing and backs it off by backOff.
// ringingFactor: the undershoot, as a fraction of the peak, that counts as ringing.
bool RsComp_ZorvAuto(double ringingFactor, double backOff);

// ---- noise --------------------------------------------------------------------------------
// Ten acquisitions of 512 samples in blocks of 64: the variance about the block means and the
// variance of the block means, in ADC units squared.
void MeasureVariance_ZorvAuto(int32_t adc, double interval, double& within, double& means,
                              bool muxAdc);
// The rms current noise (A) within 6.4 ms blocks, and that of the block means (slow noise
// such as mains hum), of the current monitor.
double MeasureNoise_ZorvAuto();
double Measure50HzNoise_ZorvAuto();
