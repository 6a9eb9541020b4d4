#pragma once
// Binomial expected frequencies and log-likelihood.

#include <cstdint>
#include <span>

namespace quillmere {

// Fills expected_binomial[0..unit_size] with the binomial expected frequencies for probability p,
// unit_count units of common size unit_size (0..199); entries above unit_size are left as they were.
void binomial_expected_frequencies(double p, std::int32_t unit_size, std::int32_t unit_count,
                                   std::span<double> expected_binomial);

// Sum over the first unit_count units of x_i ln p + (n_i - x_i) ln(1 - p), without the binomial
// coefficients; 0 when unit_count < 1.
void compute_binomial_log_likelihood(std::span<const std::int32_t> affected_counts,
                                     std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, double p,
                                     double& binomial_log_likelihood);

}  // namespace quillmere
