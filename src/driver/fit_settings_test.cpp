/*
 * Checks the clamping of both fit settings and the defaults, with exact comparisons, because the
 * bounds differ from their decimal forms only in single-precision rounding.
 */
#include "driver/fit_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace quillmere {
namespace {

TEST(fit_settings, iterations_are_kept_within_4_and_99) {
  const std::int32_t cases[][2] = {{150, 99}, {99, 99}, {4, 4}, {2, 4}, {-3, 4}, {20, 20}};
  for (const auto& c : cases) EXPECT_EQ(clamped_iterations(c[0]), c[1]) << c[0];
  EXPECT_EQ(default_fit_settings().max_iterations, 9);
  // This is 0.01f widened to double; the double 0.01 would fail the comparison.
  EXPECT_EQ(default_fit_settings().convergence_threshold, 0.009999999776482582);
}

TEST(fit_settings, thresholds_are_kept_within_1e_5_and_0_1) {
  EXPECT_EQ(clamped_threshold(-1), 0.1);  // below the single-precision 0.1, so kept
  EXPECT_EQ(clamped_threshold(3), 0.10000000149011612);
  EXPECT_EQ(clamped_threshold(-2), std::pow(10.0, -2.0));
  // Powers strictly inside the range must come back bit for bit, so the expectation uses the same
  // pow call.
  EXPECT_EQ(clamped_threshold(-3), std::pow(10.0, -3.0));
  EXPECT_EQ(clamped_threshold(-4), std::pow(10.0, -4.0));
  EXPECT_EQ(clamped_threshold(-5), 1.0e-5);  // the power itself, the double nearest 1e-5
  EXPECT_EQ(clamped_threshold(-8), 9.999999747378752e-06);
  EXPECT_EQ(clamped_threshold(-99), 9.999999747378752e-06);
}

}  // namespace
}  // namespace quillmere
