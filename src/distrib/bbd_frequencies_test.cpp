#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "distrib/bbd_frequencies.h"

namespace quillmere {
namespace {

// Entries above n must survive a call; this value marks them.
constexpr double untouched = -7.0;

std::array<double, 200> table_of_untouched() {
  std::array<double, 200> table{};
  table.fill(untouched);
  return table;
}

TEST(bbd_expected_frequencies, worked_tables) {
  struct Case {
    double p, theta;
    std::int32_t n, units;
    std::array<double, 3> expected;
    double tolerance;
  };
  // The power of single-precision e lifts each class a little above N * P(x): 60.0000005, not 60.
  const Case cases[] = {
      {0.25, 0.5, 1, 80, {60.0000005, 20.0000008, untouched}, 0.5e-7},
      {0.5, 1.0, 2, 100, {37.500001, 25.000001, 37.500001}, 0.5e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::array<double, 200> table = table_of_untouched();
    bbd_expected_frequencies(c.p, c.theta, c.n, c.units, table);
    for (std::size_t x = 0; x < c.expected.size(); ++x) {
      SCOPED_TRACE(x);
      EXPECT_NEAR(table[x], c.expected[x], c.tolerance);
    }
    EXPECT_EQ(table[3], untouched);
  }
}

TEST(bbd_expected_frequencies, table_is_not_renormalised) {
  std::array<double, 200> table = table_of_untouched();
  bbd_expected_frequencies(0.3, 0.1, 10, 100, table);
  EXPECT_NEAR(std::accumulate(table.begin(), table.begin() + 11, 0.0), 100.0000062, 0.5e-7);
  EXPECT_EQ(table[11], untouched);
}

TEST(bbd_expected_frequencies, unit_size_zero_gives_exactly_the_unit_count) {
  std::array<double, 200> table = table_of_untouched();
  bbd_expected_frequencies(0.3, 0.1, 0, 37, table);
  EXPECT_EQ(table[0], 37.0);
  EXPECT_EQ(table[1], untouched);
}

// N * C(n, x) * prod(p + j theta) * prod(1 - p + j theta) / prod(1 + j theta), multiplied out directly.
double beta_binomial_by_products(double p, double theta, std::int32_t n, std::int32_t x, std::int32_t units) {
  double value = units;
  for (std::int32_t j = 0; j < x; ++j) value *= (p + j * theta) * (n - j) / (j + 1.0);
  for (std::int32_t j = 0; j < n - x; ++j) value *= 1.0 - p + j * theta;
  for (std::int32_t j = 0; j < n; ++j) value /= 1.0 + j * theta;
  return value;
}

TEST(bbd_expected_frequencies, agrees_with_the_rising_products) {
  struct Case {
    double p, theta;
    std::int32_t n, units;
  };
  // theta = 0.0008 is the smallest the fitted path passes; n = 60 stresses the long sums.
  const Case cases[] = {{0.2, 0.0008, 10, 1000}, {0.3, 0.1, 10, 100}, {0.07, 2.5, 60, 250}, {0.9, 0.05, 25, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    std::array<double, 200> table = table_of_untouched();
    bbd_expected_frequencies(c.p, c.theta, c.n, c.units, table);
    for (std::int32_t x = 0; x <= c.n; ++x) {
      SCOPED_TRACE(x);
      const double direct = beta_binomial_by_products(c.p, c.theta, c.n, x, c.units);
      // The excess of the power grows with |ln P(x)|; 1e-6 relative covers it for these tables.
      EXPECT_NEAR(table[static_cast<std::size_t>(x)], direct, 1e-6 * direct);
      EXPECT_GE(table[static_cast<std::size_t>(x)], direct * (1.0 - 1e-12));
    }
  }
}

// N * C(n, x) * p^x * (1 - p)^(n - x), multiplied out directly.
double binomial_by_products(double p, std::int32_t n, std::int32_t x, std::int32_t units) {
  double value = units;
  for (std::int32_t j = 0; j < x; ++j) value *= p * (n - j) / (j + 1.0);
  for (std::int32_t j = 0; j < n - x; ++j) value *= 1.0 - p;
  return value;
}

TEST(bbd_expected_frequencies, a_theta_too_small_for_the_double_range_gives_the_binomial_limit) {
  // 1 / theta overflows below about 5.56e-309: the first theta of each pair lies just above that
  // (alpha + beta finite, the rising products already powers), the second just below (alpha + beta
  // infinite), the last two with alpha and beta each infinite. Both sides give the binomial table.
  struct Case {
    double p, theta;
    std::int32_t n, units;
  };
  const Case cases[] = {
      {0.5, 5.6e-309, 10, 100}, {0.5, 5.5e-309, 10, 100}, {0.3, 5.6e-309, 199, 999},
      {0.3, 5.5e-309, 199, 999}, {0.5, 1e-310, 10, 100},  {0.02, 2e-323, 40, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    SCOPED_TRACE(c.n);
    std::array<double, 200> table = table_of_untouched();
    bbd_expected_frequencies(c.p, c.theta, c.n, c.units, table);
    double sum = 0.0;
    for (std::int32_t x = 0; x <= c.n; ++x) {
      SCOPED_TRACE(x);
      const double value = table[static_cast<std::size_t>(x)];
      const double direct = binomial_by_products(c.p, c.n, x, c.units);
      ASSERT_TRUE(std::isfinite(value));
      // the excess of the single-precision base, as for any table, and the rounding of long sums
      EXPECT_NEAR(value, direct, 1e-5 * direct + 1e-300);
      sum += value;
    }
    EXPECT_NEAR(sum, c.units, 1e-5 * c.units);
    if (c.n < 199) {
      EXPECT_EQ(table[static_cast<std::size_t>(c.n) + 1], untouched);
    }
  }
}

TEST(bbd_expected_frequencies, forms_tables_of_any_size_in_the_callers_scratch) {
  // Units of 300, beyond the classic tables: the table and its logarithms in storage of that size.
  constexpr std::int32_t n = 300;
  std::vector<double> table(n + 2, untouched);
  std::vector<double> ln_k(n + 1), ln_beta_plus_j(n + 1), ln_factorial(n + 1);
  bbd_expected_frequencies(0.4, 0.01, n, 500, table, {ln_k, ln_beta_plus_j, ln_factorial});
  for (std::int32_t x = 0; x <= n; x += 25) {
    SCOPED_TRACE(x);
    const double direct = beta_binomial_by_products(0.4, 0.01, n, x, 500);
    // single-precision e raised to ln P(x) exceeds P(x) by the factor exp(3.0e-8 |ln P(x)|)
    const double excess = 3.1e-8 * std::fabs(std::log(direct / 500.0)) + 1e-12;
    EXPECT_NEAR(table[static_cast<std::size_t>(x)], direct, excess * direct);
    EXPECT_GE(table[static_cast<std::size_t>(x)], direct * (1.0 - 1e-12));
  }
  EXPECT_EQ(table[n + 1], untouched);
}

}  // namespace
}  // namespace quillmere
