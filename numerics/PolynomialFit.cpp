/*
 * Fits polynomials by solving the normal equations directly, and finds where a sampled curve first
 * changes sign. The fit gathers index-weighted sums of the data and eliminates one coefficient
 * after another, starting with a0; the sums of index powers need no loop. The crossing search is
 * one template behind an untyped entry point that picks the element type by name.
 */
#include "PolynomialFit.h"

#include "Strings.h"
#include "TermIO.h"
#include "VectorReal.h"

bool DoFit_PolynomialFit(const float* data, int32_t count, int32_t order,
                         PolynomialCoefficients& c) {
  if (data == nullptr || count < 3 || order < 0 || order > 3) return false;
  const double n = count;
  const double S0 = Sum_VectorReal(data, count, true);
  double S1 = 0, S2 = 0, S3 = 0;
  if (order >= 1) {
    for (int32_t k = 0; k < count; ++k) {
      const double kk = k, y = data[k];
      S1 += kk * y;
      if (order >= 2) S2 += kk * kk * y;
      if (order >= 3) S3 += kk * kk * kk * y;
    }
  }
  // Sums of the powers of the index, in closed form.
  const double m = n - 1;
  const double P1 = n * m / 2;
  const double P2 = n * m * (2 * n - 1) / 6;
  const double P3 = n * n * m * m / 4;
  const double P4 = n * m * (2 * n - 1) * (3 * m * m + 3 * m - 1) / 30;
  const double P5 = n * n * m * m * (2 * m * m + 2 * m - 1) / 12;
  const double P6 = n * m * (2 * n - 1) * (3 * m * m * m * m + 6 * m * m * m - 3 * m + 1) / 42;
  // Equals n * P2 - P1 * P1; three samples give 3 * 5 - 3 * 3 = 6.
  const double D = n * n * (n * n - 1) / 12;

  PolynomialCoefficients r{0, 0, 0, 0};
  if (order == 0) {
    r.a0 = S0 / n;
  } else {
    // With a0 eliminated, D * a1 = d + v * a2 + w * a3. Samples 1, 3, 5 give d = 3 * 13 - 3 * 9 =
    // 12, so a1 = 12 / 6 = 2.
    const double d = n * S1 - P1 * S0;
    if (order == 1) {
      r.a0 = (P2 * S0 - P1 * S1) / D;
      r.a1 = d / D;
    } else {
      const double v = P1 * P2 - n * P3;
      const double mm = v / (D * n);
      // With a1 eliminated too, l * a2 = h + B * a3. Samples 0, 1, 4 give l = h = 2/3, so a2 = 1.
      const double l = P4 - P2 * P2 / n - v * mm;
      const double h = S2 - P2 * S0 / n + d * mm;
      if (order == 2) {
        r.a2 = h / l;
        r.a1 = (d + r.a2 * v) / D;
        r.a0 = (S0 - r.a1 * P1 - r.a2 * P2) / n;
      } else {
        const double w = P1 * P3 - n * P4;
        const double A = P2 * P3 / n - P5;
        const double B = w * mm + A;
        const double C = P6 - P3 * P3 / n;
        const double q = w / (D * n);
        // Only a3 is left here; the others follow in the order a2, a1, a0, as each needs those
        // before it.
        r.a3 = (S3 - P3 * S0 / n + q * (d + v * h / l) + A * h / l) /
               (C - q * (w + v * B / l) - A * B / l);
        r.a2 = (h + r.a3 * B) / l;
        r.a1 = (d + r.a2 * v + r.a3 * w) / D;
        r.a0 = (S0 - r.a1 * P1 - r.a2 * P2 - r.a3 * P3) / n;
      }
    }
  }
  c = r;
  return true;
}

namespace {

void StarLine() {
  for (int i = 0; i < 79; ++i) Write_TermIO('*');
  WriteLn_TermIO();
}

void Labelled(const char (&label)[16], double value) {
  WriteString_TermIO(label);
  WriteReal_TermIO(value, 15, 5);
  WriteLn_TermIO();
}

// T is the sample and abscissa type.
template <typename T>
double Scan(T* x, const T* y, double step, int32_t count, bool verbose, bool isDouble) {
  double xp = *x;
  double yp = count > 0 ? double(y[0]) : 0.0;
  if (verbose) {
    WriteLn_TermIO();
    StarLine();
    WriteLine_TermIO("CALCULATE XZERO");
    StarLine();
    Labelled("START VALUE X: ", xp);
    Labelled("START VALUE Y: ", yp);
  }
  double result = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double yc = y[i];
    // The strict tests on yp keep yc - yp from being 0. Samples -1 and 3 at abscissas 10 and 11
    // give (10 * 3 + 11 * 1) / 4 = 10.25.
    if ((yc >= 0 && yp < 0) || (yc <= 0 && yp > 0)) {
      const double xa = *x;
      result = (xp * yc - xa * yp) / (yc - yp);
      break;
    }
    // Taken before the abscissa advances, so that xp and yp belong to the same sample.
    xp = *x;
    yp = yc;
    *x = T(double(*x) + step);
  }
  if (verbose) {
    if (isDouble) WriteLn_TermIO();
    WriteString_TermIO("XZero VAUE   : ");
    WriteReal_TermIO(result, 15, 5);
    WriteLn_TermIO();
    StarLine();
  }
  return result;
}

}  // namespace

void CalcXzero_PolynomialFit(void* x, const void* y, double step, int32_t count,
                             const char* typeName, int typeHigh, double& result, bool verbose) {
  result = 0.0;
  if (x == nullptr || y == nullptr) return;
  // The name alone decides the element width, so it must match the real data behind both pointers.
  if (Equal_Strings(typeName, typeHigh, "REAL")) {
    result = Scan(static_cast<float*>(x), static_cast<const float*>(y), step, count, verbose,
                  false);
  } else if (Equal_Strings(typeName, typeHigh, "LONGREAL")) {
    result = Scan(static_cast<double*>(x), static_cast<const double*>(y), step, count, verbose,
                  true);
  }
}
