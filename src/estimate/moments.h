#pragma once
// Weighted moment estimates of the beta-binomial p and theta.

#include <cmath>
#include <cstddef>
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

// One row of equal units for estimate_moments_over.
struct MomentRow {
  std::int32_t x = 0;
  std::int32_t n = 0;
  double count = 1.0;
};

// The same estimation over rows of equal units, row(i) giving the MomentRow of row i < rows, and
// unit_total the number of units: nothing is stored per row or per unit (each weight and proportion
// is formed again where a pass needs it, by the same operations as above, so the two give the same
// bits on the same units). Returns the rho of the second pass's weights, or -1 when the first pass
// ended the estimation. Preconditions as above, over the units.
template <typename Row>
double estimate_moments_over(std::size_t rows, double unit_total, const Row& row, double theta_limit, double& p,
                             double& theta) {
  // Below this p(1 - p) the data hold no usable spread and the correlation is not solved for.
  constexpr double spread_threshold = static_cast<double>(1.0e-5f);
  double mean = 0.0;
  double rho = 0.0;
  double weighted_rho = -1.0;  // the rho the weights use, -1 for the sizes themselves
  const auto weight = [&](double size) {
    return weighted_rho < 0.0 ? size : size / (1.0 + (size - 1.0) * weighted_rho);
  };
  for (bool second_pass = false;; second_pass = true) {
    double sum_weights = 0.0;
    double sum_weighted_proportions = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const MomentRow r = row(i);
      const double size = static_cast<double>(r.n);
      const double w = weight(size);
      sum_weights += r.count * w;
      sum_weighted_proportions += r.count * (w * (static_cast<double>(r.x) / size));
    }
    mean = sum_weighted_proportions / sum_weights;

    double squares = 0.0;
    double a = 0.0;
    double b = 0.0;
    for (std::size_t i = 0; i < rows; ++i) {
      const MomentRow r = row(i);
      const double size = static_cast<double>(r.n);
      const double w = weight(size);
      const double d = static_cast<double>(r.x) / size - mean;
      const double u = w * (1.0 - w / sum_weights);
      squares += r.count * (w * (d * d));
      a += r.count * (u / static_cast<double>(r.n));
      b += r.count * u;
    }
    squares = (unit_total - 1.0) * squares / unit_total;

    const double binomial_variance = (1.0 - mean) * mean;
    if (std::fabs(binomial_variance) < spread_threshold) {
      // With almost every observation affected, or almost none, the correlation's denominator
      // vanishes with p(1 - p); p(1 - p) itself stands in for rho, a correlation near 0 that leaves
      // theta near the binomial's 0 rather than a quotient of rounding errors, and the passes end.
      rho = binomial_variance;
      break;
    }
    rho = (squares - binomial_variance * a) / ((b - a) * binomial_variance);
    if (rho < 0.0) rho = 0.0;
    if (second_pass) break;

    // Each unit re-weighted by n_i / (1 + (n_i - 1) rho) for the second pass.
    weighted_rho = rho;
  }

  p = mean;
  if (rho >= 1.0) {
    theta = theta_limit;
  } else {
    theta = rho / (1.0 - rho);
    if (theta > theta_limit) theta = theta_limit;
  }
  return weighted_rho;
}

}  // namespace quillmere
