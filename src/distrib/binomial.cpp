#include "distrib/binomial.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "distrib/log_factorial.h"

namespace quillmere {

namespace {

// Classes whose log-probability is at or below this (probability under about 8.8e-27) are set to 0.
constexpr double smallest_log_probability = -60.0;
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

// ln of a probability that may be exactly 0, without taking the logarithm of zero.
double log_or_minus_infinity(double probability) {
  return probability > 0.0 ? std::log(probability) : minus_infinity;
}

// count * ln q, where a count of 0 contributes nothing even when q is 0.
double count_times_log(std::int32_t count, double log_value) {
  return count == 0 ? 0.0 : count * log_value;
}

}  // namespace

void binomial_expected_frequencies(double p, std::int32_t unit_size, std::int32_t unit_count,
                                   std::span<double> expected_binomial) {
  const std::int32_t n = unit_size;
  if (p == 0.0 || p == 1.0) {
    // Every unit has none (p = 0) or all (p = 1) of its observations affected.
    const std::int32_t certain_x = p == 0.0 ? 0 : n;
    for (std::int32_t x = 0; x <= n; ++x) {
      expected_binomial[static_cast<std::size_t>(x)] = x == certain_x ? static_cast<double>(unit_count) : 0.0;
    }
    return;
  }

  const double lq = std::log(1.0 - p);
  const double lp = std::log(p);
  for (std::int32_t x = 0; x <= n; ++x) {
    const float lc = log_binomial_coefficient(n, x);
    const std::int32_t unaffected = n - x;
    const double s = (unaffected * lq + lp * x) + static_cast<double>(lc);
    double& expected = expected_binomial[static_cast<std::size_t>(x)];
    if (s <= smallest_log_probability) {
      expected = 0.0;
      continue;
    }
    // The exponent carries no more than single precision, like the coefficient it contains.
    expected = std::exp(static_cast<double>(static_cast<float>(s)));
    expected = static_cast<double>(unit_count) * expected;
  }
}

void compute_binomial_log_likelihood(std::span<const std::int32_t> affected_counts,
                                     std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, double p,
                                     double& binomial_log_likelihood) {
  binomial_log_likelihood = 0.0;
  double log_likelihood = 0.0;
  // At p = 0 or 1 one logarithm is minus infinity: a unit impossible under p makes the whole
  // likelihood minus infinity, and units that are certain under p add nothing.
  const double lp = log_or_minus_infinity(p);
  const double lq = log_or_minus_infinity(1.0 - p);
  for (std::int32_t i = 0; i < unit_count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::int32_t affected = affected_counts[at];
    const std::int32_t unaffected = unit_sizes[at] - affected;
    log_likelihood = log_likelihood + (count_times_log(unaffected, lq) + count_times_log(affected, lp));
  }
  binomial_log_likelihood = log_likelihood;
}

bool pooled_proportion(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                       double& p) {
  std::int64_t affected = 0;
  std::int64_t observed = 0;
  for (std::size_t i = 0; i < affected_counts.size(); ++i) {
    if (affected_counts[i] < 0 || affected_counts[i] > unit_sizes[i]) return false;
    affected += affected_counts[i];
    observed += unit_sizes[i];
  }
  if (observed <= 0) return false;
  p = static_cast<double>(affected) / static_cast<double>(observed);
  return true;
}

}  // namespace quillmere
