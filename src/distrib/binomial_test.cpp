/*
 * Checks the binomial table, the log-likelihood and the pooled proportion against values worked by
 * hand or recomputed in the test. Outputs start from a value the function should not produce, so
 * both a missing write and an unwanted one are seen. Several comparisons are exact on purpose,
 * because the cut-off to zero, the limits at p = 0 or 1 and the single-precision rounding are part
 * of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "distrib/binomial.h"
#include "distrib/log_factorial.h"

namespace quillmere {
namespace {

// An expected frequency is never negative, so this value cannot be mistaken for a computed one.
constexpr double untouched = -7.0;

std::array<double, 200> table_of_untouched() {
  std::array<double, 200> table{};
  table.fill(untouched);
  return table;
}

// The coefficients 1, 2, 1 over 4 share 100 units as 25, 50, 25; the tolerance leaves room for
// single-precision rounding of the exponent.
TEST(binomial_expected_frequencies, fair_coin_on_two_observations) {
  std::array<double, 200> table = table_of_untouched();
  binomial_expected_frequencies(0.5, 2, 100, table);
  EXPECT_NEAR(table[0], 25.0, 1e-6);
  EXPECT_NEAR(table[1], 50.0, 1e-6);
  EXPECT_NEAR(table[2], 25.0, 1e-6);
  EXPECT_EQ(table[3], untouched);
}

TEST(binomial_expected_frequencies, classes_beyond_the_cut_off_are_exactly_zero) {
  // p = 0.01, n = 50: the exponent is -56.76 at x = 19 and -60.92 at x = 20.
  std::array<double, 200> table = table_of_untouched();
  binomial_expected_frequencies(0.01, 50, 100, table);
  // exp(-56.76) is about 2.2e-25, and 100 units make it 2.2e-23: tiny, yet kept because the
  // exponent is above -60.
  EXPECT_NEAR(table[19], 2.2e-23, 0.05e-23);
  for (std::size_t x = 20; x <= 50; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(table[x], 0.0);
  }
  EXPECT_EQ(table[51], untouched);
}

TEST(binomial_expected_frequencies, unit_size_zero_keeps_the_coefficient_error) {
  // ln C(0, 0) is about 3.4e-11 in single precision, so the class is not exactly N.
  std::array<double, 200> table = table_of_untouched();
  binomial_expected_frequencies(0.3, 0, 100, table);
  // With n = 0 both powers drop out and exp(3.4e-11) remains, so the class exceeds 100 by about
  // 3.4e-9, within the tolerance of 1e-8.
  EXPECT_NEAR(table[0], 100.0, 100.0 * 1e-10);
  EXPECT_NE(table[0], 100.0);
  EXPECT_EQ(table[1], untouched);
}

TEST(binomial_expected_frequencies, exponent_is_rounded_to_single_precision) {
  // n = 1, p = 0.3: class 1 is exp(float(ln 0.3 + ln C(1, 1))) * N, not 0.3 * N.
  std::array<double, 200> table = table_of_untouched();
  binomial_expected_frequencies(0.3, 1, 10, table);
  // The sum is formed in double precision and narrowed once, in the same order as the function
  // does; narrowing the terms separately could round differently.
  const float exponent = static_cast<float>(std::log(0.3) + static_cast<double>(log_binomial_coefficient(1, 1)));
  EXPECT_DOUBLE_EQ(table[1], 10.0 * std::exp(static_cast<double>(exponent)));
  EXPECT_NE(table[1], 10.0 * 0.3);
}

TEST(compute_binomial_log_likelihood, worked_units) {
  // (1, 2) and (2, 2) at p = 0.75: ln 0.25 + 3 ln 0.75.
  const std::array<std::int32_t, 2> affected{1, 2};
  const std::array<std::int32_t, 2> sizes{2, 2};
  // The starting 99 shows that the result replaces the old value and is not added to it.
  double log_likelihood = 99.0;
  compute_binomial_log_likelihood(affected, sizes, 2, 0.75, log_likelihood);
  EXPECT_NEAR(log_likelihood, -2.249341, 0.5e-6);
}

TEST(compute_binomial_log_likelihood, no_units_give_zero) {
  const std::array<std::int32_t, 1> affected{1};
  const std::array<std::int32_t, 1> sizes{2};
  // Neither count enters the loop, so the unit present in the arrays must not contribute.
  for (const std::int32_t count : {0, -1}) {
    double log_likelihood = 99.0;
    compute_binomial_log_likelihood(affected, sizes, count, 0.4, log_likelihood);
    EXPECT_EQ(log_likelihood, 0.0);
  }
}

TEST(compute_binomial_log_likelihood, units_at_the_ends_use_one_logarithm) {
  const std::array<std::int32_t, 2> affected{0, 5};
  const std::array<std::int32_t, 2> sizes{3, 5};
  double log_likelihood = 0.0;
  compute_binomial_log_likelihood(affected, sizes, 2, 0.4, log_likelihood);
  EXPECT_DOUBLE_EQ(log_likelihood, 3.0 * std::log(0.6) + 5.0 * std::log(0.4));
}

TEST(compute_binomial_log_likelihood, certain_p_gives_the_exact_limit) {
  constexpr double minus_infinity = -std::numeric_limits<double>::infinity();
  struct Case {
    double p;
    std::array<std::int32_t, 2> affected, sizes;
    double expected;
  };
  const Case cases[] = {
      {0.0, {0, 0}, {3, 4}, 0.0},             // every unit certain under p = 0
      {1.0, {3, 4}, {3, 4}, 0.0},             // every unit certain under p = 1
      {0.0, {0, 1}, {3, 4}, minus_infinity},  // a unit with an affected observation is impossible
      {1.0, {3, 2}, {3, 4}, minus_infinity},  // a unit with an unaffected observation is impossible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    double log_likelihood = 99.0;
    compute_binomial_log_likelihood(c.affected, c.sizes, 2, c.p, log_likelihood);
    // A zero count times minus infinity would be NaN, as for the unaffected units at p = 0; this
    // check names that cause separately from a wrong value.
    EXPECT_FALSE(std::isnan(log_likelihood));
    EXPECT_EQ(log_likelihood, c.expected);
  }
}

// Pooling weighs units by size: the first case gives 4 / 20 = 0.2, while the mean of its three
// proportions would be 0.25.
TEST(pooled_proportion, is_sum_x_over_sum_n_only_for_possible_units) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> x, n;
    bool defined;
    double p;
  };
  const Case cases[] = {
      {"units of varying size", {1, 3, 0}, {4, 6, 10}, true, 4.0 / 20.0},
      {"every observation affected", {2, 5}, {2, 5}, true, 1.0},
      {"more affected than observed", {1, 3}, {2, 2}, false, 0.0},
      {"a negative count", {-1, 3}, {2, 4}, false, 0.0},
      {"no observation at all", {0, 0}, {0, 0}, false, 0.0},
      {"no units", {}, {}, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double p = -7.0;
    EXPECT_EQ(pooled_proportion(c.x, c.n, p), c.defined);
    // A refusal must leave p at -7 even when an earlier unit was valid, as with 1 of 2 followed by
    // 3 of 2.
    EXPECT_EQ(p, c.defined ? c.p : -7.0);
  }
}

}  // namespace
}  // namespace quillmere
