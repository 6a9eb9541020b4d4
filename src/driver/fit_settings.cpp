/*
 * Keeps requested fit settings within fixed ranges by testing the upper bound and then the lower
 * one.
 */
#include "driver/fit_settings.h"

#include <cmath>

namespace quillmere {

std::int32_t clamped_iterations(std::int32_t requested) {
  std::int32_t limit = requested;
  if (limit > 99) limit = 99;
  if (limit < 4) limit = 4;
  return limit;
}

double clamped_threshold(std::int32_t exponent) {
  double threshold = std::pow(10.0, static_cast<double>(exponent));
  if (threshold > static_cast<double>(0.1f)) threshold = static_cast<double>(0.1f);
  // An exponent of -5 gives exactly 1.0e-5, which is not below the bound and stays; -6 falls below
  // it and becomes 1.0e-5f.
  if (threshold < 1.0e-5) threshold = static_cast<double>(1.0e-5f);
  return threshold;
}

}  // namespace quillmere
