#include "Random.h"

#include <cmath>

#include "RealTime.h"
#include "TermIO.h"

bool FirstNumber_Random = true;
double OldValue_Random = 0.0;

static int32_t seed = 0;
static uint8_t GenType = 0;
static double rm1 = 0.0;
static double rm2 = 0.0;
static double rm = 0.0;
static int32_t ix1 = 0;
static int32_t ix2 = 0;
static int32_t ix3 = 0;
static double r[97];
static int32_t ir[97];

namespace {
// All arithmetic is 32-bit with the remainder of truncating division; intermediate values are
// formed in 64 bits and wrapped to 32 explicitly.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int32_t Lcg(int32_t a, int32_t x, int32_t c, int32_t m) {
  return Wrap((int64_t(a) * x + c) % m);
}
}  // namespace

static double RAN1_6() {
  constexpr int32_t M1 = 259200, A1 = 7141, C1 = 54773;
  constexpr int32_t M2 = 134456, A2 = 8121, C2 = 28411;
  constexpr int32_t M3 = 243000, A3 = 4561, C3 = 51349;
  if (seed < 0) {
    ix1 = Wrap(int64_t(Wrap(int64_t(C1) - seed)) % M1);
    ix1 = Lcg(A1, ix1, C1, M1);
    ix2 = ix1 % M1;
    ix1 = Lcg(A1, ix1, C1, M1);
    ix3 = ix1 % M3;
    for (int j = 0; j <= 96; ++j) {
      ix1 = Lcg(A1, ix1, C1, M1);
      ix2 = Lcg(A2, ix2, C2, M2);
      r[j] = (ix1 + ix2 * rm2) * rm1;
    }
    seed = 1;
  }
  ix1 = Lcg(A1, ix1, C1, M1);
  ix2 = Lcg(A2, ix2, C2, M2);
  ix3 = Lcg(A3, ix3, C3, M3);
  const int32_t j = Wrap((97 * int64_t(ix3)) / M3);
  if (j > 96 || j < 0) {
    WriteString_TermIO("Pause in RAN1");
    return 0.0;
  }
  const double result = r[j];
  r[j] = (ix1 + ix2 * rm2) * rm1;
  return result;
}

static double RAN2_7() {
  constexpr int32_t M = 714025, A = 1366, C = 150889;
  if (seed < 0) {
    seed = Wrap(int64_t(Wrap(int64_t(C) - seed)) % M);
    for (int j = 0; j <= 96; ++j) {
      seed = Lcg(A, seed, C, M);
      ir[j] = seed;
    }
    seed = Lcg(A, seed, C, M);
    ix1 = seed;
  }
  const int32_t j = Wrap((97 * int64_t(ix1)) / M);
  if (j > 96 || j < 0) {
    WriteString_TermIO("Pause in RAN2");
    return -1.0;
  }
  ix1 = ir[j];
  const double result = ix1 * rm;
  seed = Lcg(A, seed, C, M);
  ir[j] = seed;
  return result;
}

void Init_Random(int32_t newSeed, int32_t generator) {
  seed = newSeed;
  GenType = static_cast<uint8_t>(generator);
  rm1 = 1.0 / 259200.0;
  rm2 = 1.0 / 134456.0;
  rm = 1.0 / 714025.0;
  FirstNumber_Random = true;
}

double Random_Random() {
  switch (GenType) {
    case 0:
      return RAN1_6();
    case 1:
      return RAN2_7();
    default:
      return -1.0;
  }
}

double Exponential_Random() {
  const double u = Random_Random();
  if (u > 0.0) return -std::log(u);
  WriteLine_TermIO("WARNING: The random number routine has generated a value <= zero!");
  return 0.0;
}

double Gauss_Random() {
  if (!FirstNumber_Random) {
    FirstNumber_Random = true;
    return OldValue_Random;
  }
  double p, q, s;
  // A failing generator (invalid selection, broken state) never yields a point inside the
  // circle; give up then instead of looping for ever. A working one needs more than a few
  // dozen tries with a probability below 1e-40.
  int tries = 0;
  do {
    if (++tries > 1000) return 0.0;
    p = 2.0 * Random_Random() - 1.0;
    q = 2.0 * Random_Random() - 1.0;
    s = p * p + q * q;
  } while (!(s > 0.0 && s < 1.0));
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  FirstNumber_Random = false;
  OldValue_Random = p * f;
  return q * f;
}

void InitModule_Random() {
  // The tables and states are left for the first draw after the negative seed to refill.
  ix1 = ix2 = ix3 = 0;
  for (int j = 0; j <= 96; ++j) {
    r[j] = 0.0;
    ir[j] = 0;
  }
  OldValue_Random = 0.0;
  Init_Random(-int32_t(GetTime_RealTime() / 65536.0), 0);
}
