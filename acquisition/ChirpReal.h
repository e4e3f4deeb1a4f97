// acquisition/ChirpReal.h
// Transfer functions measured with one broadband stimulus: a chirp of n points (a power of two,
// at least 4) with the same magnitude at every frequency bin, sent out repeatedly through a DA
// channel and averaged at an AD channel, then turned into gain and phase per bin with the
// interface's own timing, stepped output and filters taken out (the delays, filters, stepped
// output and latency move of the board kind only on a real board: ActiveCorrections_ADMeasure).
// Characteristic numbers are read off a transfer function: corner frequency and Q, the -3 dB
// point, the maximum and the gain at a frequency. Bin i is the frequency i / (n x interval).
//
// Work buffer: 4n short reals, in quarters Real1, Imag1, Real2, Imag2. A transfer function is
// n gains followed by n phases (degrees); bins 1 .. n/2 - 1 are filled. Main thread only: the
// module keeps its pointers into the last work buffer.
#pragma once
#include <cstdint>

void Body_ChirpReal();

// The chirp into Real2: mean square (n - 1) / (2n), no DC, phase -360 i^2 / n at bin i.
void MakeChirp_ChirpReal(int32_t n, float* buffer, int32_t high);
// Sends the chirp of Real2, scaled to the amplitude (V), repeats + 1 times per sweep and
// averages the last `repeats` blocks of every sweep into Real1 (ADC units); Imag2 keeps the
// chirp in DAC units and dacUnits its scale (the DAC units of the amplitude). FALSE when the average reached +-32000 units, or when a
// buffer is too small or a count 0 (then nothing is output).
bool AcquireAverage_ChirpReal(int32_t dacChannel, int32_t adcChannel, double amplitude,
                              double& interval, int32_t n, uint32_t repeats, uint32_t sweeps,
                              float* buffer, int32_t high, int16_t* samples, int32_t high2,
                              double& dacUnits);
// The response in Real1 into a transfer function in Real1 (gains) and Imag1 (phases).
void TransformResponse_ChirpReal(int32_t n, double amplitude, double minPhase,
                                 int32_t dacChannel, int32_t adcChannel, double interval,
                                 float* buffer, int32_t high);
// The same on four arrays of n elements; re is scaled in place, im is work space; re may be
// gains and im phases. 2 <= s <= n. Phases lie in [minPhase, minPhase + 360).
void TransformResponseExt_ChirpReal(int32_t n, double amplitude, double minPhase,
                                    int32_t dacChannel, int32_t adcChannel, double interval,
                                    float* re, float* im, float* gains, float* phases,
                                    uint32_t s);
// The same for bins 1 .. lastBin only (the transform itself is whole); the bins a series of
// sweeps needs, with the timing and filter corrections of the last length kept for the next.
void TransformResponseBins_ChirpReal(int32_t n, double amplitude, double minPhase,
                                     int32_t dacChannel, int32_t adcChannel, double interval,
                                     float* re, float* im, float* gains, float* phases,
                                     uint32_t s, int32_t lastBin);
// first := first / second over bins 0 .. n/2, each a transfer function of 2n values.
void TransferFunctionRatio_ChirpReal(int32_t n, float* first, int32_t high1, const float* second,
                                     int32_t high2, double minPhase);
void TransferFunctionRatioExt_ChirpReal(int32_t n, float* gains1, float* phases1,
                                        const float* gains2, const float* phases2,
                                        double minPhase);

// Searches over bins from the one at startHz; FALSE when no crossing lies in the range (the
// frequency is then that of the range end reached) or the transfer function is too short.
bool FindCornerFrequencyAndQ_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                       double seekPhase, double startHz, double& frequency,
                                       double& q);
bool FindFrequency_ChirpReal(double fraction, double interval, int32_t n, const float* tf,
                             int32_t high, double startHz, double& frequency);
bool FindMinus3db_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                            double startHz, double& frequency);
// The bin whose mean gain over `width` bins (not beyond bin n/2 - 1) is largest.
void FindFrequencyAtMaximum_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                      double startHz, int32_t width, double& frequency);
// Gain of the bin nearest targetHz; FALSE with gain 0 outside bins 1 .. n/2 - 1.
bool FindGainFromFreq_ChirpReal(double interval, int32_t n, const float* tf, int32_t high,
                                double targetHz, double& gain);

// Phase in degrees in (-360, 0]; left as it was when the magnitude is 0.
void ConvertToPolar_ChirpReal(double x, double y, double& magnitude, double& phase);
// Magnitude of a first-order low-pass of time constant tau (s) at omega (rad/s).
double TimeConstant_ChirpReal(double tau, double omega);
