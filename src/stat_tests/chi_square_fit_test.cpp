#include "stat_tests/chi_square_fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quillmere {
namespace {

// Classes 0..5 of one test with room for pooling them; the report's lines are tested with the
// routine that writes them (driver/report_routines_test.cpp).
struct Classes {
  std::array<double, 6> expected{};
  std::array<std::int32_t, 6> observed{};
  std::array<double, 6> pooled_expected{};
  std::array<std::int32_t, 6> pooled_observed{};
  std::array<std::uint8_t, 6> counted{};

  ChiSquareFit test(std::int32_t df_reduction, float min_expected) {
    return compute_chi_square_fit(expected, observed, 5, df_reduction, min_expected,
                                  {pooled_expected, pooled_observed, counted});
  }
};

TEST(compute_chi_square_fit, gives_the_worked_example_in_the_callers_storage) {
  // Class 5 (E = 2.5) joins class 4: E = 10, O = 10 there; 4/28 + 4/27 + 1/21 + 1/14 = 0.410053.
  Classes c{{28.0, 27.0, 21.0, 14.0, 7.5, 2.5}, {30, 25, 20, 15, 7, 3}};
  const std::array<double, 6> expected_before = c.expected;
  const std::array<std::int32_t, 6> observed_before = c.observed;
  struct Case {
    std::int32_t df_reduction, degrees_of_freedom;
    double probability;
  };
  for (const Case& k : {Case{3, 2, 0.815}, Case{2, 3, 0.938}}) {
    SCOPED_TRACE(k.df_reduction);
    const ChiSquareFit fit = c.test(k.df_reduction, 5.0f);
    EXPECT_NEAR(fit.statistic, 0.410053, 5e-7);
    EXPECT_EQ(fit.degrees_of_freedom, k.degrees_of_freedom);
    EXPECT_EQ(fit.pooled_classes, 1);
    EXPECT_FALSE(fit.probability.no_degrees_of_freedom);
    EXPECT_NEAR(fit.probability.probability, k.probability, 5e-4);
    EXPECT_EQ(c.counted, (std::array<std::uint8_t, 6>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(c.pooled_expected[4], 10.0);
    EXPECT_EQ(c.pooled_observed[4], 10);
    EXPECT_EQ(c.expected, expected_before);
    EXPECT_EQ(c.observed, observed_before);
  }
}

TEST(compute_chi_square_fit, has_no_probability_without_degrees_of_freedom) {
  // Classes 5 to 1 run down into class 0, which then reaches 5.0: one class counted, df 1 - 3.
  Classes c{{1.0, 1.0, 1.0, 1.0, 0.5, 0.5}, {2, 0, 2, 1, 1, 3}};
  const ChiSquareFit fit = c.test(3, 5.0f);
  EXPECT_EQ(fit.degrees_of_freedom, -2);
  EXPECT_EQ(fit.pooled_classes, 5);
  EXPECT_TRUE(fit.probability.no_degrees_of_freedom);
  EXPECT_EQ(fit.probability.probability, 0.0);
  EXPECT_NEAR(fit.statistic, 16.0 / 5.0, 1e-6);
}

}  // namespace
}  // namespace quillmere
