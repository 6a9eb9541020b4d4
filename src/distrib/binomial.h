#pragma once
// Binomial expected frequencies and log-likelihood.

#include <cstdint>
#include <span>

namespace quillmere {

// Fills expected_binomial[0..unit_size] with the binomial expected frequencies for probability p
// (0 < p < 1), unit_count units of common size unit_size (0..199), from single-precision log
// coefficients; classes whose log-probability is at or below -60 are exactly 0. p of exactly 0 or 1
// gives the limit: all units at x = 0 or at x = unit_size, every other class 0. Entries above
// unit_size are left as they were; a negative unit_size writes nothing.
void binomial_expected_frequencies(double p, std::int32_t unit_size, std::int32_t unit_count,
                                   std::span<double> expected_binomial);

// Sum over the first unit_count units of x_i ln p + (n_i - x_i) ln(1 - p), without the binomial
// coefficients; 0 when unit_count < 1. For p of exactly 0 or 1: minus infinity when a unit is
// impossible under p, otherwise the finite sum (a zero count times ln 0 adds nothing).
void compute_binomial_log_likelihood(std::span<const std::int32_t> affected_counts,
                                     std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, double p,
                                     double& binomial_log_likelihood);

// The binomial's own estimate of p, sum x_i / sum n_i over the units given; false, leaving p as it
// was, when a unit has x_i < 0 or x_i > n_i or the units hold no observation.
bool pooled_proportion(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                       double& p);

}  // namespace quillmere
