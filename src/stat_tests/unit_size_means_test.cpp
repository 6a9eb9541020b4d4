/*
 * Checks compute_unit_size_means for three valid sizes, and for inputs that leave the means
 * undefined.
 */
#include "stat_tests/unit_size_means.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmere {
namespace {

// The report's lines are tested with the routine that writes them (driver/report_routines_test.cpp).
TEST(compute_unit_size_means, gives_single_precision_means_of_the_first_units) {
  // The 0 and -5 lie beyond unit_count 3; reading either would leave the means undefined.
  const UnitSizeMeans means = compute_unit_size_means(std::vector<std::int32_t>{10, 20, 40, 0, -5}, 3);
  EXPECT_TRUE(means.defined);
  EXPECT_EQ(means.arithmetic, 70.0f / 3.0f);
  EXPECT_NEAR(means.geometric, 20.0f, 1e-5f);
  // The reciprocals are summed here in float and in unit order, as the function does, so exact
  // equality can hold.
  EXPECT_EQ(means.harmonic, 3.0f / (0.1f + 0.05f + 0.025f));
}

TEST(compute_unit_size_means, are_undefined_without_a_size_for_every_unit) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> sizes;
    std::int32_t unit_count;
  };
  const Case cases[] = {
      {"a zero size among the units", {10, 0, 20}, 3},
      {"a negative size as the last unit", {10, 20, -3}, 3},
      {"no units", {10, 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(compute_unit_size_means(c.sizes, c.unit_count).defined);
  }
}

}  // namespace
}  // namespace quillmere
