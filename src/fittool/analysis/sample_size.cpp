#include "fittool/analysis/sample_size.h"

#include <cmath>

namespace quillmere::fittool {

double units_power_law(double a, double b, double p, double n, double cv) {
  const double relative = cv * p;
  return a * std::pow(p * (1.0 - p) / n, b) / (relative * relative);
}

double units_beta_binomial(double theta, double p, double n, double cv) {
  const double rho = std::isinf(theta) ? 1.0 : theta / (1.0 + theta);
  return (1.0 - p) * (1.0 + rho * (n - 1.0)) / (n * p * cv * cv);
}

SampleSizes sample_sizes(const PowerLawFit& law, double theta_pooled, std::int64_t theta_data_sets,
                         std::span<const std::int64_t> unit_sizes, std::span<const double> p_grid,
                         std::span<const double> cvs) {
  SampleSizes sizes;
  sizes.theta_pooled = theta_pooled;
  sizes.theta_data_sets = theta_data_sets;
  const bool law_fitted = !std::isnan(law.b);
  const double a = law_fitted ? std::exp(law.ln_a) : not_available;
  for (const std::int64_t n : unit_sizes) {
    for (const double p : p_grid) {
      for (const double cv : cvs) {
        SampleSizeRow row;
        row.n = n;
        row.p = p;
        row.cv = cv;
        row.theta_pooled = theta_pooled;
        const auto size = static_cast<double>(n);
        if (law_fitted) row.units_power_law = units_power_law(a, law.b, p, size, cv);
        if (!std::isnan(theta_pooled)) row.units_beta_binomial = units_beta_binomial(theta_pooled, p, size, cv);
        sizes.rows.push_back(row);
      }
    }
  }
  return sizes;
}

}  // namespace quillmere::fittool
