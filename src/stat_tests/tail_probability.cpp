#include "stat_tests/tail_probability.h"

#include <cmath>

namespace quillmere {

namespace {

// The one-degree-of-freedom tail is the two-sided normal tail at the square root of the statistic.
constexpr double one_over_root_two = static_cast<double>(0.70710678f);
// Not the single-precision root of two (1.4142135381698608), but 1.4142136 rounded to single.
constexpr double root_two = static_cast<double>(1.4142136f);
constexpr double one_third = 1.0 / 3.0;
constexpr double skewness_correction = static_cast<double>(0.04f);
constexpr double deviate_zero_threshold = 1e-10;

// Abramowitz and Stegun 7.1.26, every constant rounded to single precision.
constexpr double erf_p = static_cast<double>(0.3275911f);
constexpr double erf_a1 = static_cast<double>(0.254829592f);
constexpr double erf_a2 = static_cast<double>(-0.284496736f);
constexpr double erf_a3 = static_cast<double>(1.421413741f);
constexpr double erf_a4 = static_cast<double>(-1.453152027f);
constexpr double erf_a5 = static_cast<double>(1.061405429f);
// Beyond this x squared, erf(x) is 1 to double precision.
constexpr double erf_square_cutoff = 100.0;

}  // namespace

namespace {

double upper_tail(double statistic, std::int32_t degrees_of_freedom) {
  if (degrees_of_freedom == 1) {
    const double z = std::sqrt(statistic) * one_over_root_two;
    return 1.0 - error_function(z);
  }

  // A normal approximation to the chi-square with two or more degrees of freedom, through a
  // deviate Z of the upper tail.
  const double df = static_cast<double>(degrees_of_freedom);
  const double a = statistic * 0.5;
  // At a statistic of 0 the ratio below is infinite; the upper tail there is exactly 1.
  if (a == 0.0) return 1.0;
  const double r = ((df - 1.0) * 0.5) / a;
  const double s = a - df * 0.5 + one_third - skewness_correction / df;
  double z = 0.0;
  if (r == 1.0) {
    z = std::sqrt(1.0 / a) * s;
  } else {
    // g = (1 - R^2 + 2 R ln R) / (1 - R)^2, in the nested form.
    const double g = ((2.0 * std::log(r) - r) * r + 1.0) / ((1.0 - r) * (1.0 - r));
    // 1 + g is positive for every R other than 1, but a statistic far below its degrees of freedom
    // (an equal proportion in every unit, up to rounding) cancels it to 0 or below, or overflows R^2;
    // the upper tail there is 1 to every printed digit
    if (!(1.0 + g > 0.0) || !std::isfinite(g)) return 1.0;
    z = std::sqrt((1.0 + g) / a) * s;
  }
  if (std::fabs(z) < deviate_zero_threshold) return 0.5;
  const double w = z / root_two;
  double probability = (1.0 - error_function(w)) * 0.5;
  if (probability > 1.0) probability = 1.0;
  return probability;
}

}  // namespace

ChiSquareTail chi_square_tail_probability(double statistic, std::int32_t degrees_of_freedom) {
  if (degrees_of_freedom <= 0) return {0.0, true};
  return {upper_tail(statistic, degrees_of_freedom), false};
}

double error_function(double x) {
  if (x < 0.0) return -error_function(-x);
  const double t = 1.0 / (1.0 + erf_p * x);
  const double x_squared = x * x;
  if (x_squared > erf_square_cutoff) return 1.0;
  return 1.0 - ((((erf_a5 * t + erf_a4) * t + erf_a3) * t + erf_a2) * t + erf_a1) * std::exp(-x_squared) * t;
}

}  // namespace quillmere
