#pragma once
// Tests of variances against the binomial: homogeneity chi-square, index of dispersion, C(alpha) test.

#include <cstdint>
#include <span>

#include "stat_tests/tail_probability.h"

namespace quillmere {

// The three tests of one data set.
struct VarianceTests {
  double homogeneity_chi_square = 0.0;
  std::int32_t degrees_of_freedom = 0;  // unit_count - 1
  ChiSquareTail homogeneity_probability;
  double dispersion_index = 0.0;
  double c_alpha_z = 0.0;
  // One-sided: half the two-sided tail for Z >= 0, 1 for Z < 0.
  double c_alpha_probability = 0.0;
};

// The three tests for the first unit_count units with p fixed at its moment estimate. Needs
// unit_count >= 2, 0 <= x_i <= n_i, every n_i >= 1 and some n_i >= 2 (pairs within a unit),
// 0 < p < 1. Writes nothing.
VarianceTests compute_variance_tests(std::span<const std::int32_t> affected_counts,
                                     std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, double p);

}  // namespace quillmere
