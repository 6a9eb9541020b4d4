#pragma once
// Weighted moment estimates of the beta-binomial p and theta.

#include <cstdint>
#include <span>

namespace quillmere {

// Two-pass weighted method of moments over the first unit_count units. unit_sizes_real and
// unit_proportions are scratch of unit_count entries: unit_sizes_real starts as the sizes n_i and is
// the units' weights, so on return it holds the second pass's weights n_i / (1 + (n_i - 1) rho), or
// still n_i when the first pass ended the estimation; unit_proportions holds x_i / n_i.
// Needs unit_count >= 2, 0 <= x_i <= n_i, every n_i >= 1 and some n_i >= 2, some x_i > 0 and some
// x_i < n_i. Gives p, the last weighted mean of the proportions, and 0 <= theta <= theta_limit.
void estimate_moments(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                      std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                      std::span<double> unit_proportions, double theta_limit, double& p, double& theta);

// The same estimation over rows of equal units: row i holds unit_multiplicity[i] units with
// affected_counts[i] of unit_sizes[i]. row_sizes_real and row_proportions are scratch of one entry a
// row, so the cost is set by the rows, not by the units they stand for. Preconditions as above, over
// the units.
void estimate_moments_of_rows(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                              std::span<const std::int64_t> unit_multiplicity, std::span<double> row_sizes_real,
                              std::span<double> row_proportions, double theta_limit, double& p, double& theta);

}  // namespace quillmere
