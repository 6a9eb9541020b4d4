#include "stat_tests/tail_probability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace quillmere {
namespace {

// Probabilities are reported with three decimals; these are the worked values at that precision.
TEST(chi_square_tail, matches_the_worked_probabilities) {
  struct Case {
    double statistic;
    std::int32_t df;
    double expected;
  };
  const Case cases[] = {
      {3.841, 1, 0.050},   {2.706025, 1, 0.100},  // 1.645 squared: twice the one-sided 0.050
      {1.0, 2, 0.604},     {0.41005, 2, 0.815},   // the approximation, not the exact 0.607
      {0.5, 10, 1.000},    {10.0, 20, 0.968},     {100.0, 3, 0.000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statistic);
    SCOPED_TRACE(c.df);
    EXPECT_NEAR(chi_square_tail_probability(c.statistic, c.df).probability, c.expected, 0.0005);
  }
}

TEST(chi_square_tail, gives_exact_values_at_its_ends) {
  EXPECT_EQ(chi_square_tail_probability(0.0, 1).probability, 1.0);
  // The ratio of the approximation would divide by zero at 0; the upper tail there is 1.
  EXPECT_EQ(chi_square_tail_probability(0.0, 2).probability, 1.0);
  EXPECT_EQ(chi_square_tail_probability(0.0, 30).probability, 1.0);
  // Far in the upper tail erf reaches exactly 1.
  EXPECT_EQ(chi_square_tail_probability(500.0, 2).probability, 0.0);
  EXPECT_EQ(chi_square_tail_probability(2000.0, 1).probability, 0.0);
}

TEST(chi_square_tail, stays_a_probability_far_below_the_degrees_of_freedom) {
  for (std::int32_t df : {10, 20, 50, 200, 998}) {
    for (double statistic : {1e-6, 0.01, 0.5, 1.0}) {
      SCOPED_TRACE(df);
      SCOPED_TRACE(statistic);
      const double probability = chi_square_tail_probability(statistic, df).probability;
      EXPECT_LE(probability, 1.0);
      EXPECT_GT(probability, 0.99);
    }
  }
}

TEST(chi_square_tail, is_one_for_statistics_that_cancel_the_approximation) {
  // Units that all show the same proportion leave a statistic of rounding size; the approximation
  // then cancels to a deviate of 0 (a probability of .5) or to no number at all.
  for (std::int32_t df : {2, 3, 6, 998}) {
    for (double statistic : {1e-31, 1e-20, 1e-200, 4.9e-324}) {
      SCOPED_TRACE(df);
      SCOPED_TRACE(statistic);
      EXPECT_EQ(chi_square_tail_probability(statistic, df).probability, 1.0);
    }
  }
}

TEST(chi_square_tail, takes_the_unit_ratio_branch_without_a_jump) {
  // A statistic of df - 1 makes the ratio exactly 1.
  for (std::int32_t df : {2, 3, 11}) {
    SCOPED_TRACE(df);
    const double at = chi_square_tail_probability(df - 1.0, df).probability;
    const double below = chi_square_tail_probability(df - 1.0 - 1e-6, df).probability;
    const double above = chi_square_tail_probability(df - 1.0 + 1e-6, df).probability;
    EXPECT_TRUE(std::isfinite(at));
    EXPECT_NEAR(at, below, 1e-6);
    EXPECT_NEAR(at, above, 1e-6);
    EXPECT_GE(below, at);
    EXPECT_GE(at, above);
  }
}

TEST(chi_square_tail, has_no_tail_for_no_degrees_of_freedom) {
  for (std::int32_t df : {0, -3}) {
    SCOPED_TRACE(df);
    const ChiSquareTail tail = chi_square_tail_probability(4.2, df);
    EXPECT_EQ(tail.probability, 0.0);
    EXPECT_TRUE(tail.no_degrees_of_freedom);
  }
  EXPECT_FALSE(chi_square_tail_probability(4.2, 1).no_degrees_of_freedom);
}

TEST(error_function, is_odd_and_exactly_zero_and_one_where_it_should_be) {
  // The five single-precision coefficients sum to exactly 1.
  EXPECT_EQ(error_function(0.0), 0.0);
  EXPECT_EQ(error_function(-0.7), -error_function(0.7));
  // Beyond x squared of 100 the value is 1 without the series.
  EXPECT_EQ(error_function(10.0001), 1.0);
  EXPECT_EQ(error_function(-10.0001), -1.0);
}

// Abramowitz and Stegun give |error| <= 1.5e-7 for 7.1.26; the single-precision constants add a
// few parts in 1e8.
TEST(error_function, follows_abramowitz_and_stegun_accuracy) {
  for (double x = 0.0; x <= 6.0; x += 0.0625) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(error_function(x), std::erf(x), 2.5e-7);
  }
}

}  // namespace
}  // namespace quillmere
