// acquisition/ADMeasure.h
// Test signals sent out through one DA channel and read back through one AD channel: the
// timing corrections of each interface kind, periodic test waveforms, averaging of a periodic
// response into one cycle and its analyses, and the complete measurements the amplifier
// control runs for its calibration (gain, settling time constant, early step response, gain
// and phase at one frequency, the slope level of a triangle response, mean, rms, noise and
// drift at rest). Main thread only; the measurements share the module's buffers and must not
// run nested.
#pragma once
#include "ITCBase.h"

#include <cstddef>
#include <cstdint>

// Timing corrections of the active interface kind, loaded by the amplifier control.
extern double DacToAdcDelay_ADMeasure;     // s, DAC-to-ADC time shift
extern double SampleCorrection_ADMeasure;  // further shift, in sample intervals
extern double InputFilterTau_ADMeasure;    // s, first-order input filter
extern double OutputFilterTau_ADMeasure;   // s, first-order output filter

// The measurements' buffers, each handed on with highest index 1201.
extern int16_t StimArray_ADMeasure[1202];  // stimulus, DAC units
extern int16_t DataArray_ADMeasure[1202];  // response, ADC units
extern int32_t SumArray_ADMeasure[1202];   // sums of the response's periods
extern int16_t AvgArray_ADMeasure[1202];   // the averaged period

void Body_ADMeasure();
// Clears the four corrections.
void InitModule_ADMeasure();

// Corrections.
void GetCorrections_ADMeasure(BoardType kind, double& delay, double& inputTau, double& outputTau,
                              double& sampleCorrection);
// The corrections as the open interface has them: those loaded above for a real board; none for
// a simulated one (BoardIsSimulated_ITC), which relates each input sample to the output sample
// of its own slot, with no converter delay, no filter and no staircase between the samples.
// The loaded values themselves stay as they are: they describe the board kind, and the
// amplifier state keeps them.
struct Corrections_ADMeasure {
  double Delay = 0, InputTau = 0, OutputTau = 0, SampleCorrection = 0;
  // A real board's DA output is a staircase, each value held over its sample: half a sample of
  // lag and an attenuation sin(a) / a at a = pi x frequency x interval, which the measurements
  // undo. Its responses are also moved a sample late (ResponseDelay_ADMeasure), which the
  // sample correction takes back.
  bool SteppedOutput = false;
};
Corrections_ADMeasure ActiveCorrections_ADMeasure();
// ADC latency in samples at a sample interval (s).
int32_t GetAdcLatency_ADMeasure(double interval);
// The places a recorded response is moved later before it is related to its stimulus: 1 minus
// the latency on a real board, none on a simulated one.
int32_t ResponseDelay_ADMeasure(double interval);
// DAC-to-ADC shift (s) of one channel pair sampled alone at that interval: the offsets of their
// slots, with the active corrections' delay and sample shift.
double GetDacToAdcPhase_ADMeasure(int32_t dacChannel, int32_t adcChannel, double interval);

// Waveforms in DAC units: amplitude, half period h in points, cycle count n; element `high`
// is never written.
void MakeSquareWave_ADMeasure(int32_t amplitude, int32_t h, int32_t n, int16_t* buffer,
                              int32_t high);
void MakeSineWave_ADMeasure(int32_t amplitude, int32_t h, int32_t n, int16_t* buffer,
                            int32_t high);

// Averaging and analysis of a periodic response.
// Sums and averages n periods of 2h points that begin 2h points into the data. Nothing is
// written when sums or average cannot hold a period; periods beyond the data leave both 0.
void AverageCycles_ADMeasure(int32_t h, int32_t n, const int16_t* data, int32_t dataHigh,
                             int32_t* sums, int32_t sumsHigh, int16_t* average,
                             int32_t averageHigh);
// Half the difference between the means of the central m points of the two half periods.
double PeakAmplitude_ADMeasure(const int16_t* average, int32_t high, int32_t h, int32_t m);
// Time constant (points), amplitude and base of the exponential settling in a summed
// square-wave cycle. FALSE with tau 1e6 (exponential) or 0 when no settling is found or the
// sums cannot hold the points read.
bool GetTauFromSquareWave_ADMeasure(int32_t start, int32_t h, int32_t n, double interval,
                                    bool exponential, const int32_t* sums, int32_t high,
                                    double& tau, double& amp, double& base);
// Time (s) from the start of a summed cycle to the mid-level crossing of its first half,
// corrected by the channels' DAC-to-ADC shift; 0 when no crossing lies in the first half.
double DelayTime_ADMeasure(const int32_t* sums, int32_t high, int32_t start, int32_t h,
                           int32_t dacChannel, int32_t adcChannel, double interval);

// Measurements. Amplitudes in volts, intervals in seconds.
double Gain_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude, double interval);
// tau in seconds, amp and base as fractions of the amplitude.
bool TimeConstant_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                            double interval, int32_t start, bool exponential, double& tau,
                            double& amp, double& base);
// Residuals: 1 while the response sits at the previous level, 0 once at the new one.
void RiseTime_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                        double interval, double& gain, double& residual0, double& residual1,
                        double& residual2);
// phase in degrees.
void GainAndPhase_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                            double interval, uint32_t pointsPerCycle, uint32_t cycles,
                            double& gain, double& phase);
// from and to: fractions (0..1) of a half period. Volts.
double MeanFromRamp_ADMeasure(int32_t dacChannel, int32_t adcChannel, double amplitude,
                              double interval, double from, double to);
void MeanAndRms_ADMeasure(int32_t adcChannel, double interval, uint32_t points, double& mean,
                          double& rms);
// Mean and rms (V) of count values; the values are left with their mean removed.
void ComputeMeanAndRms_ADMeasure(int32_t adcChannel, int16_t* data, int32_t count, double& mean,
                                 double& rms);
// Noise and drift in ADC units squared.
void Variance_ADMeasure(int32_t adcChannel, double interval, double& noise, double& drift);
double SampleMean_ADMeasure(int32_t adcChannel);
void Sample2Means_ADMeasure(int32_t adcChannel1, int32_t adcChannel2, double& mean1,
                            double& mean2);
void DataArrayInfo_ADMeasure(const char* name, int high);
template <std::size_t N> void DataArrayInfo_ADMeasure(const char (&name)[N]) {
  DataArrayInfo_ADMeasure(name, int(N) - 1);
}
