#pragma once
// Downhill simplex minimiser of up to 19 parameters. It never calls the function itself: the
// caller evaluates at the point handed out and gives the value back with the next call.
//   Stepsize_SimplexD := s; Init_SimplexD(n); p := start;
//   repeat y := f(p); Next_SimplexD(p, y) until the caller's limit or a convergence test.
// One minimisation at a time: all state is module state.
#include <cstdint>

extern double Simp_SimplexD[20][20];  // vertex v (0..n), coordinate j (0..n-1)
extern int32_t State_SimplexD;        // what the value of the next call belongs to, 1 to 6
extern double Stepsize_SimplexD;      // relative size of the initial simplex

void Init_SimplexD(uint32_t n);
// p holds n elements: the point last handed out (the start point on the first call); on return
// the next point to evaluate.
void Next_SimplexD(double* p, double y);
bool AbsConv_SimplexD(double tolerance);
bool RelConv_SimplexD(double tolerance);
void Centroid_SimplexD(double* p);
