#include "distrib/log_factorial.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace quillmere {

namespace {

// Coefficients of the six-term Lanczos series (gamma = 5).
constexpr std::array<double, 6> lanczos_coefficients{76.18009173,  -86.50532033,   24.01409822,
                                                     -1.231739516, 0.00120858003, -5.36382e-06};
// Close to, but not exactly, the square root of 2 pi; the series was fitted with this value.
constexpr double lanczos_scale = 2.50662827465;
constexpr double lanczos_shift = 5.5;
constexpr std::int32_t largest_cached_k = 99;

// A cache in which no entry has been computed yet.
consteval std::array<float, 100> empty_cache() {
  std::array<float, 100> entries{};
  for (float& entry : entries) entry = -1.0f;
  return entries;
}

}  // namespace

// Filled before any code runs, so a lookup during another file's start-up still sees -1.0.
constinit std::array<float, 100> log_factorial_cache = empty_cache();

float log_gamma(float z) {
  double x = static_cast<double>(z) - 1.0;
  double t = x + lanczos_shift;
  t = (x + 0.5) * std::log(t) - t;
  double series = 1.0;
  for (const double coefficient : lanczos_coefficients) {
    x = x + 1.0;
    series = series + coefficient / x;
  }
  return static_cast<float>(t + std::log(lanczos_scale * series));
}

float log_factorial(std::int32_t k) {
  // k! has no finite logarithm below 0 (Gamma has its poles there), so an impossible class gets
  // a coefficient of minus infinity rather than a value read from outside the cache.
  if (k < 0) return std::numeric_limits<float>::infinity();
  if (k > largest_cached_k) return log_gamma(static_cast<float>(k) + 1.0f);
  // ln 0! and ln 1! come out as tiny negatives, so those two entries never count as computed
  // and are evaluated afresh each time, always to the same value.
  float& entry = log_factorial_cache[static_cast<std::size_t>(k)];
  if (entry < 0.0f) entry = log_gamma(static_cast<float>(k) + 1.0f);
  return entry;
}

float log_binomial_coefficient(std::int32_t n, std::int32_t k) {
  const std::int32_t d = n - k;
  const double ln_n = log_factorial(n);
  const double ln_k = log_factorial(k);
  const double ln_d = log_factorial(d);
  return static_cast<float>((ln_n - ln_k) - ln_d);
}

}  // namespace quillmere
