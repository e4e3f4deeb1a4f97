#pragma once
// Uniform random numbers in [0, 1) from one of two shuffled linear congruential generators,
// with exponential and Gaussian deviates derived from them. One state for the whole program.
#include <cstdint>

extern bool FirstNumber_Random;  // the next Gaussian deviate starts a new pair
extern double OldValue_Random;   // the second deviate of the last pair

// A negative seed makes the next draw (re)initialise the generator (0 or 1); a seed of 0 or
// above continues the current sequence.
void Init_Random(int32_t seed, int32_t generator);
double Random_Random();       // -1.0 when the generator selected is neither 0 nor 1
double Exponential_Random();  // mean 1
double Gauss_Random();        // mean 0, variance 1
void InitModule_Random();     // seeds from the clock (changes every 65536 s), generator 0
