/*
 * Minimises a function of n parameters by moving a simplex of n + 1 points, as a state machine
 * driven by the caller. Init_SimplexD comes first; Next_SimplexD then takes the value at the point
 * it last handed out, keeps or rejects that point and hands out another. States 1 and 2 build the
 * simplex, 3 to 5 reflect, expand or contract the worst vertex, and 6 shrinks the simplex towards
 * the best one. NewStep_21 ends a step and enables the convergence tests.
 */
#include "SimplexD.h"

#include <cmath>

double Simp_SimplexD[20][20];
int32_t State_SimplexD = 0;
double Stepsize_SimplexD = 0.0;

static double Resl_3[20];  // function value of each vertex
static double Par_4[20];   // the point handed out
static double qrs_2[20];   // centroid of the vertices other than the worst
static uint32_t m_10 = 0;  // n
static uint32_t l_12 = 0;  // n - 1
static double ym_5 = 0.0;
static double y_n_6 = 0.0;
static double PX_7 = 0.0;
static double QX_8 = 0.0;
static double ga1_9 = -1.0;
static uint32_t i_13 = 0;
static uint32_t i1_14 = 0;
static uint32_t high_15 = 0;
static uint32_t low_16 = 0;
static bool ConvCheck_17 = false;

static void CopyVertexToPar_18(uint32_t v) {
  for (uint32_t j = 0; j < m_10; ++j) Par_4[j] = Simp_SimplexD[v][j];
}

static void ParToVertex_19(uint32_t v) {
  for (uint32_t j = 0; j < m_10; ++j) Simp_SimplexD[v][j] = Par_4[j];
}

// Initial vertex i from the start point (vertex 0) and Par_4, the previous point.
static void BuildVertex_20(uint32_t i) {
  // Offsets are proportional to the previous point, so a coordinate of 0 gets none. Coordinate i -
  // 1 is then overwritten with the larger factor, hence i must be at least 1.
  for (uint32_t j = 0; j < m_10; ++j) Simp_SimplexD[i][j] = Simp_SimplexD[0][j] + QX_8 * Par_4[j];
  Simp_SimplexD[i][i - 1] = Simp_SimplexD[0][i - 1] + PX_7 * Par_4[i - 1];
}

// The end of every completed step: order, centroid, reflection.
static void NewStep_21() {
  for (uint32_t v = 0; v <= m_10; ++v) {
    if (Resl_3[v] < Resl_3[low_16]) low_16 = v;
    if (Resl_3[v] > Resl_3[high_15]) high_15 = v;
  }
  for (uint32_t j = 0; j < m_10; ++j) {
    double s = 0.0;
    for (uint32_t v = 0; v <= m_10; ++v)
      if (v != high_15) s += Simp_SimplexD[v][j];
    qrs_2[j] = s / ym_5;
  }
  // Mirrors the worst vertex through the centroid: worst 0 and centroid 1 give 2.
  for (uint32_t j = 0; j < m_10; ++j)
    Par_4[j] = qrs_2[j] + 1.0 * (qrs_2[j] - Simp_SimplexD[high_15][j]);
  State_SimplexD = 3;
  ConvCheck_17 = true;
}

void Init_SimplexD(uint32_t n) {
  ga1_9 = -1.0;
  // The replacement is written back to the global, so it also holds for later runs.
  if (Stepsize_SimplexD < 1e-8) Stepsize_SimplexD = 0.1;
  m_10 = n;
  l_12 = n - 1;
  ym_5 = double(n);
  y_n_6 = double(n) + 1.0;
  const double s = Stepsize_SimplexD;
  const double root = std::sqrt(double(n) + 1.0);
  // Applied to unit coordinates, these factors give a regular simplex of edge s; n = 2 and s = 0.1
  // yield about 0.0966 and 0.0259.
  PX_7 = s * (root + double(n) - 1.0) / (1.414213 * double(n));
  QX_8 = s * (root - 1.0) / (1.414213 * double(n));
  ConvCheck_17 = false;
  State_SimplexD = 1;
}

void Next_SimplexD(double* p, double y) {
  // Cleared before the early return, so both convergence tests stay false unless this call
  // completes a step.
  ConvCheck_17 = false;
  // The simplex has 20 rows: more than 19 parameters cannot be held.
  if (p == nullptr || m_10 > 19) return;
  // States 1, 3, 4 and 5 store the point as found in p; in states 2 and 6 its row was filled
  // before it was handed out.
  for (uint32_t j = 0; j < m_10; ++j) Par_4[j] = p[j];
  switch (State_SimplexD) {
    case 1:
      Resl_3[0] = y;
      ParToVertex_19(0);
      i_13 = 1;
      BuildVertex_20(i_13);
      i1_14 = i_13;
      CopyVertexToPar_18(i_13);
      State_SimplexD = 2;
      break;
    case 2:
      Resl_3[i1_14] = y;
      ++i_13;
      if (i_13 <= m_10) {
        BuildVertex_20(i_13);
        i1_14 = i_13;
        CopyVertexToPar_18(i_13);
        State_SimplexD = 2;
      } else {
        high_15 = 0;
        low_16 = 0;
        NewStep_21();
      }
      break;
    case 3:
      if (y <= Resl_3[low_16]) {
        ParToVertex_19(high_15);
        Resl_3[high_15] = y;
        // Goes as far again beyond the reflected point: reflection 2 and centroid 1 give 3.
        for (uint32_t j = 0; j < m_10; ++j)
          Par_4[j] = 2.0 * Simp_SimplexD[high_15][j] + ga1_9 * qrs_2[j];
        State_SimplexD = 4;
      } else if (y < Resl_3[high_15]) {
        ParToVertex_19(high_15);
        Resl_3[high_15] = y;
        NewStep_21();
      } else {
        for (uint32_t j = 0; j < m_10; ++j)
          Par_4[j] = 0.5 * Simp_SimplexD[high_15][j] + 0.5 * qrs_2[j];
        State_SimplexD = 5;
      }
      break;
    case 4:
      // low_16 has not been updated since the reflection was stored; that happens in NewStep_21.
      if (y < Resl_3[low_16]) {
        ParToVertex_19(high_15);
        Resl_3[high_15] = y;
      }
      NewStep_21();
      break;
    case 5:
      if (y < Resl_3[high_15]) {
        ParToVertex_19(high_15);
        Resl_3[high_15] = y;
        NewStep_21();
      } else {
        // Vertices are halved towards the best and re-evaluated one per call. The best row
        // averages with itself and stays put, so the target does not move.
        i_13 = 0;
        for (uint32_t j = 0; j < m_10; ++j)
          Simp_SimplexD[0][j] = 0.5 * (Simp_SimplexD[0][j] + Simp_SimplexD[low_16][j]);
        i1_14 = 0;
        CopyVertexToPar_18(0);
        State_SimplexD = 6;
      }
      break;
    case 6:
      Resl_3[i_13] = y;
      ++i_13;
      if (i_13 > m_10) {
        NewStep_21();
      } else {
        for (uint32_t j = 0; j < m_10; ++j)
          Simp_SimplexD[i_13][j] = 0.5 * (Simp_SimplexD[i_13][j] + Simp_SimplexD[low_16][j]);
        i1_14 = i_13;
        CopyVertexToPar_18(i_13);
        State_SimplexD = 6;
      }
      break;
    default:
      // Any other state ignores y and starts a new step from the stored vertices.
      NewStep_21();
      break;
  }
  for (uint32_t j = 0; j < m_10; ++j) p[j] = Par_4[j];
}

bool AbsConv_SimplexD(double tolerance) {
  return ConvCheck_17 && tolerance > Resl_3[high_15] - Resl_3[low_16];
}

bool RelConv_SimplexD(double tolerance) {
  // The spread is relative to the best value; if that is 0, the quotient is infinite or NaN and
  // the test stays false.
  return ConvCheck_17 &&
         tolerance > std::fabs((Resl_3[high_15] - Resl_3[low_16]) / Resl_3[low_16]);
}

void Centroid_SimplexD(double* p) {
  if (p == nullptr || m_10 > 19) return;
  for (uint32_t j = 0; j < m_10; ++j) {
    double s = 0.0;
    // Includes the worst vertex, unlike qrs_2, hence the divisor n + 1.
    for (uint32_t v = 0; v <= m_10; ++v) s += Simp_SimplexD[v][j];
    p[j] = s / y_n_6;
  }
}
