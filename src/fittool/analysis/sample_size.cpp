/*
 * Tabulates how many units a survey needs, by two variance models side by side. The rows cover
 * every combination of unit size, p and cv, with cv changing fastest; the curves then follow p in
 * even steps of its logarithm at the first unit size alone. Both parts use the same two formulas
 * and skip one whose fit is NaN, so its field keeps the row's default.
 */
#include "fittool/analysis/sample_size.h"

#include <algorithm>
#include <cmath>

namespace quillmere::fittool {

namespace {

// The curves of figures are given at this many steps of log p.
constexpr int curve_intervals = 64;

}  // namespace

double units_power_law(double a, double b, double p, double n, double cv) {
  // The standard error aimed at. With a = 2.5, b = 1.3, p = 0.5, n = 1 and cv = 0.1 the variance
  // 0.4123 over 0.05^2 gives 164.9 units.
  const double relative = cv * p;
  return a * std::pow(p * (1.0 - p) / n, b) / (relative * relative);
}

double units_beta_binomial(double theta, double p, double n, double cv) {
  // Inf / (1 + Inf) would be NaN, so the limit is set by hand.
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
  // The front and the extremes read below need a unit size and a p.
  if (unit_sizes.empty() || p_grid.empty()) return sizes;
  // the curves of figures: evenly in log p over the grid's range, a little wider when it is one p
  const auto [p_min, p_max] = std::minmax_element(p_grid.begin(), p_grid.end());
  double from = std::log10(*p_min), to = std::log10(*p_max);
  // A span of 0.3 is a factor of about 2 in p. A single p of 0.1 is drawn from 0.071 to 0.141; the
  // cap keeps a widened curve below p = 1.
  if (to - from < 0.3) from -= 0.15, to = std::min(to + 0.15, std::log10(0.999));
  const auto n = static_cast<double>(unit_sizes.front());
  for (const double cv : cvs) {
    for (int i = 0; i <= curve_intervals; ++i) {
      SampleSizeRow row;
      row.n = unit_sizes.front();
      row.p = std::pow(10.0, from + (to - from) * i / curve_intervals);
      row.cv = cv;
      row.theta_pooled = theta_pooled;
      if (law_fitted) row.units_power_law = units_power_law(a, law.b, row.p, n, cv);
      if (!std::isnan(theta_pooled)) row.units_beta_binomial = units_beta_binomial(theta_pooled, row.p, n, cv);
      sizes.curves.push_back(row);
    }
  }
  return sizes;
}

}  // namespace quillmere::fittool
