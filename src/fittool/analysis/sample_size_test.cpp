/*
 * Checks the sample sizes in three ways: against tabulated values for a grid, against the closed
 * form of the binomial where both models reduce to it, and for NaN where there is no fit. The grid
 * and the missing fit go through the whole table, the binomial limits straight to the two
 * formulas.
 */
#include "fittool/analysis/sample_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillmere::fittool {
namespace {

// A = 2.5, b = 1.3 and theta = 0.4 (rho = 2/7) on a grid of n, p and cv; each value computed in
// Python's decimal module at 40 digits from the formulas, so the doubles agree to 1e-14 relative.
TEST(sample_size, both_formulas_on_a_grid) {
  struct Case {
    std::int64_t n;
    double p, cv, power_law, beta_binomial;
  };
  // The cases are matched to the table's rows by index, so they must stay in the order of its
  // loops: n outermost, then p, then cv.
  const Case cases[] = {
      {1, 0.01, 0.1, 6198.2025111614448, 9900},
      {1, 0.01, 0.25, 991.71240178583116, 1584},
      {1, 0.1, 0.1, 1092.5850933679585, 900},
      {1, 0.1, 0.25, 174.81361493887337, 144},
      {1, 0.5, 0.1, 164.93848884661179, 100},
      {1, 0.5, 0.25, 26.390158215457884, 16},
      {10, 0.01, 0.1, 310.64599700306167, 3535.7142857142858},
      {10, 0.01, 0.25, 49.703359520489869, 565.71428571428567},
      {10, 0.1, 0.1, 54.758970044748217, 321.42857142857144},
      {10, 0.1, 0.25, 8.7614352071597157, 51.428571428571431},
      {10, 0.5, 0.1, 8.2665064943696063, 35.714285714285715},
      {10, 0.5, 0.25, 1.322641039099137, 5.7142857142857144},
      {40, 0.01, 0.1, 51.237481311934083, 3005.3571428571427},
      {40, 0.01, 0.25, 8.1979970099094537, 480.85714285714283},
      {40, 0.1, 0.1, 9.0318617699776524, 273.21428571428572},
      {40, 0.1, 0.25, 1.4450978831964245, 43.714285714285715},
      {40, 0.5, 0.1, 1.3634650892220253, 30.357142857142858},
      {40, 0.5, 0.25, 0.21815441427552404, 4.8571428571428568},
  };
  PowerLawFit law;
  // The fit holds the logarithm of A, which the table undoes with exp before it uses the formula.
  law.ln_a = std::log(2.5);
  law.b = 1.3;
  const std::int64_t sizes[] = {1, 10, 40};
  const double grid[] = {0.01, 0.1, 0.5};
  const double cvs[] = {0.1, 0.25};
  const SampleSizes table = sample_sizes(law, 0.4, 7, sizes, grid, cvs);
  // An assertion rather than an expectation, since the loop below indexes the rows by the number
  // of cases.
  ASSERT_EQ(table.rows.size(), std::size(cases));
  EXPECT_EQ(table.theta_pooled, 0.4);
  EXPECT_EQ(table.theta_data_sets, 7);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const SampleSizeRow& row = table.rows[i];
    SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p << " cv " << c.cv);
    EXPECT_EQ(row.n, c.n);
    EXPECT_EQ(row.p, c.p);
    EXPECT_EQ(row.cv, c.cv);
    // The tolerance grows with the value: 6198.2 may be off by about 6e-11.
    EXPECT_NEAR(row.units_power_law, c.power_law, 1e-14 * c.power_law);
    EXPECT_NEAR(row.units_beta_binomial, c.beta_binomial, 1e-14 * c.beta_binomial);
  }
}

TEST(sample_size, no_aggregation_makes_the_two_agree_with_the_binomial) {
  // A = 1, b = 1 is the binomial's variance, as is theta = 0: (1 - p) / (n p cv^2)
  for (const double p : {0.02, 0.3, 0.9}) {
    SCOPED_TRACE(p);
    // At p = 0.02 this is 0.98 / (25 * 0.02 * 0.04) = 49 units.
    const double binomial = (1.0 - p) / (25.0 * p * 0.2 * 0.2);
    EXPECT_NEAR(units_power_law(1.0, 1.0, p, 25.0, 0.2), binomial, 1e-13 * binomial);
    EXPECT_NEAR(units_beta_binomial(0.0, p, 25.0, 0.2), binomial, 1e-13 * binomial);
  }
  // theta without end: every unit all or nothing, so a unit counts as one observation
  EXPECT_NEAR(units_beta_binomial(std::numeric_limits<double>::infinity(), 0.3, 25.0, 0.2),
              0.7 / (0.3 * 0.2 * 0.2), 1e-12);
}

TEST(sample_size, what_cannot_be_computed_is_na) {
  // A fit as constructed, with no law in it; the NaN of its b is what makes the table skip the
  // power law.
  const PowerLawFit unfitted;
  const std::int64_t sizes[] = {10};
  const double grid[] = {0.1};
  const double cvs[] = {0.2};
  const SampleSizes table = sample_sizes(unfitted, not_available, 0, sizes, grid, cvs);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_TRUE(std::isnan(table.rows[0].units_power_law));
  EXPECT_TRUE(std::isnan(table.rows[0].units_beta_binomial));
}

}  // namespace
}  // namespace quillmere::fittool
