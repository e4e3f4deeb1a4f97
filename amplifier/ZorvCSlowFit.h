// amplifier/ZorvCSlowFit.h
// The second, slower capacitive component of a cell: fitted once to the averaged transient of a
// C-slow run as a capacitance and a series resistance (CSlow2, RSeries2 of the AmplifierState),
// and subtracted as a model from the transients of later C-slow runs.
#pragma once
#include <cstdint>

// The work arrays of a fit: sample times (s) and values (A); a fit uses the first h entries.
struct CSlowFitArrays {
  double t[200];
  double y[200];
};
extern CSlowFitArrays FitArray_5;

void InitModule_ZorvCSlowFit();

// sums: the differenced period sums (highest index high); step V (V), interval dt (s), f the
// amperes of one sum unit, h the half-period and L the latency in samples. Stores CSlow2 and
// RSeries2 and returns TRUE when both are valid numbers.
bool DoFit_ZorvCSlowFit(const int32_t* sums, int32_t high, double step, double dt, double f,
                        int32_t h, int32_t L);
// Subtracts the modelled second component from sums L .. h-1 (unless a fit is asked for).
// FALSE, with nothing changed, when there is no usable second component.
bool DoSubtract_ZorvCSlowFit(int32_t* sums, int32_t high, double step, double dt, double f,
                             int32_t h, int32_t L);

// The model y(t) = p4 + p0 exp(-t / p1) + p2 exp(-t / p3).
double TwoExponents_5(double t, const double* p);
double OneExponent_4(double t, double a, double tau);
// The rms residual of the model over i0 .. i1-1, the squared sum divided by i1 - i0 - 1.
double CalcResidual_6(const double* p, const double* t, const double* y, int32_t i0, int32_t i1);
