#pragma once
// Tests of variances against the binomial: homogeneity chi-square, index of dispersion, C(alpha) test.

#include <cstdint>
#include <span>

#include "io/output.h"

namespace quillmere {

// Writes the three tests for the first unit_count units with p fixed at its moment estimate.
// Needs unit_count >= 2, 0 <= x_i <= n_i, every n_i >= 1 and some n_i >= 2 (pairs within a unit),
// 0 < p < 1. Calls chi_square_tail for the homogeneity test and, when Z >= 0, for the C(alpha) test.
void variance_tests(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                    std::int32_t unit_count, double p, ReportWriter& report);

}  // namespace quillmere
