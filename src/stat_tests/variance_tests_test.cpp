#include "stat_tests/variance_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere {
namespace {

// The report's lines are tested with the routine that writes them (driver/report_routines_test.cpp).
TEST(compute_variance_tests, gives_the_worked_examples) {
  const std::vector<std::int32_t> n(4, 10);
  // SS = 46, X2 = 46 / 2.4, D = X2 / 3, Z = (46 / 0.24 - 40) / sqrt(720).
  const VarianceTests over = compute_variance_tests(std::vector<std::int32_t>{0, 2, 5, 9}, n, 4, 0.4);
  EXPECT_NEAR(over.homogeneity_chi_square, 46.0 / 2.4, 1e-12);
  EXPECT_EQ(over.degrees_of_freedom, 3);
  EXPECT_FALSE(over.homogeneity_probability.no_degrees_of_freedom);
  EXPECT_LT(over.homogeneity_probability.probability, 5e-4);
  EXPECT_NEAR(over.dispersion_index, 46.0 / 7.2, 1e-12);
  EXPECT_NEAR(over.c_alpha_z, (46.0 / 0.24 - 40.0) / std::sqrt(720.0), 1e-12);
  EXPECT_LT(over.c_alpha_probability, 5e-4);
  // Under-dispersed: Z < 0, so the one-sided probability is exactly 1.
  const VarianceTests under = compute_variance_tests(std::vector<std::int32_t>{3, 4, 4, 5}, n, 4, 0.4);
  EXPECT_NEAR(under.homogeneity_chi_square, 2.0 / 2.4, 1e-12);
  EXPECT_NEAR(under.homogeneity_probability.probability, 0.841, 5e-4);
  EXPECT_LT(under.c_alpha_z, 0.0);
  EXPECT_EQ(under.c_alpha_probability, 1.0);
}

}  // namespace
}  // namespace quillmere
