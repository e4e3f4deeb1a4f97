/*
 * Checks uniform, Gaussian and exponential deviates drawn from one generator state shared by the
 * whole module. A negative seed restarts a repeatable sequence, while a non-negative one lets it
 * run on, so each test seeds before it draws. Gaussian deviates come in pairs, the second being
 * stored for the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Random.h"
#include "TermIO.h"

namespace {
std::vector<double> Draw(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(Random_Random());
  return v;
}
}  // namespace

TEST(Random, FixedSeedsGiveFixedSequencesInRange) {
  InitModule_Random();
  for (int gen : {0, 1}) {
    Init_Random(-2, gen);
    auto a = Draw(500);
    Init_Random(-2, gen);
    auto b = Draw(500);
    EXPECT_EQ(a, b) << gen;
    double mean = 0;
    for (double u : a) {
      EXPECT_GE(u, 0.0);
      EXPECT_LT(u, 1.0);
      mean += u / 500;
    }
    EXPECT_NEAR(mean, 0.5, 0.05);
    if (gen == 1) {
      // Generator 1 yields whole multiples of 1/714025, so scaling back must land on an integer.
      for (double u : a) EXPECT_NEAR(u * 714025.0, std::round(u * 714025.0), 1e-6);
    }
  }
  Init_Random(-2, 0);
  auto ran1 = Draw(5);
  Init_Random(-2, 1);
  EXPECT_NE(Draw(5), ran1);
}

TEST(Random, NonNegativeSeedContinuesTheSequence) {
  Init_Random(-7, 0);
  auto whole = Draw(10);
  Init_Random(-7, 0);
  auto first = Draw(4);
  // The seed 5 must not restart anything: these six draws have to be numbers 5 to 10 of the
  // sequence.
  Init_Random(5, 0);
  auto rest = Draw(6);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, whole);
}

TEST(Random, InvalidGeneratorAndDeviates) {
  qm::console_record::Clear();
  Init_Random(-2, 2);
  EXPECT_EQ(Random_Random(), -1.0);
  EXPECT_EQ(Exponential_Random(), 0.0);
  EXPECT_EQ(qm::console_record::Lines().at(0),
            "WARNING: The random number routine has generated a value <= zero!");
  EXPECT_EQ(Gauss_Random(), 0.0);  // gives up instead of hanging

  // Two Gaussian calls consume one pair; a re-seed discards the stored second deviate.
  Init_Random(-2, 0);
  double g1 = Gauss_Random();
  EXPECT_FALSE(FirstNumber_Random);
  double stored = OldValue_Random;
  // Drawn right after the pair was made, this marks where the uniform sequence stands.
  auto next = Random_Random();
  Init_Random(-2, 0);
  EXPECT_EQ(Gauss_Random(), g1);
  EXPECT_EQ(Gauss_Random(), stored);
  EXPECT_EQ(Random_Random(), next);  // the second deviate drew nothing
  Init_Random(-2, 0);
  Gauss_Random();
  // Although a non-negative seed continues the uniform sequence, it still drops the stored
  // deviate.
  Init_Random(3, 0);
  EXPECT_TRUE(FirstNumber_Random);

  double sum = 0, sum2 = 0, esum = 0;
  Init_Random(-11, 1);
  for (int i = 0; i < 20000; ++i) {
    double g = Gauss_Random();
    sum += g;
    sum2 += g * g;
    // Drawing between Gaussian calls also checks that the stored deviate survives other use of the
    // generator.
    esum += Exponential_Random();
  }
  EXPECT_NEAR(sum / 20000, 0, 0.05);
  EXPECT_NEAR(sum2 / 20000, 1, 0.05);
  EXPECT_NEAR(esum / 20000, 1, 0.05);
}
