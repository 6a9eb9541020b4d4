/*
 * Feeds per-unit arrays to the row-based moment estimation, one row of count 1 per unit, then
 * rebuilds the weights and proportions that the estimation does not store.
 */
#include "estimate/moments.h"

#include <cstddef>

namespace quillmere {

void estimate_moments(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                      std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                      std::span<double> unit_proportions, double theta_limit, double& p, double& theta) {
  const auto units = static_cast<std::size_t>(unit_count);
  const double weighted_rho = estimate_moments_over(
      units, static_cast<double>(unit_count),
      [&](std::size_t i) { return MomentRow{affected_counts[i], unit_sizes[i], 1.0}; }, theta_limit, p, theta);
  for (std::size_t i = 0; i < units; ++i) {
    const double size = static_cast<double>(unit_sizes[i]);
    // A negative rho leaves the sizes as weights; otherwise size 5 with rho 0.25 gives 5 / 2 =
    // 2.5.
    unit_sizes_real[i] = weighted_rho < 0.0 ? size : size / (1.0 + (size - 1.0) * weighted_rho);
    unit_proportions[i] = static_cast<double>(affected_counts[i]) / size;
  }
}

}  // namespace quillmere
