/*
 * Evaluates chi-square and normal probabilities through Boost.Math distributions that all carry
 * ProbabilityPolicy, so the library's error handling is the same in each function.
 */
#include "fittool/analysis/probabilities.h"

#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

namespace quillmere::fittool {

namespace {

using ChiSquare = boost::math::chi_squared_distribution<double, ProbabilityPolicy>;
using Normal = boost::math::normal_distribution<double, ProbabilityPolicy>;

}  // namespace

double chi_square_upper_tail(double statistic, double df) {
  const double tail = boost::math::cdf(boost::math::complement(ChiSquare(df), statistic));
  // A NaN fails both comparisons, so it comes out as NaN just like a value outside the range.
  return tail >= 0.0 && tail <= 1.0 ? tail : std::numeric_limits<double>::quiet_NaN();
}

double chi_square_quantile(double probability, double df) { return boost::math::quantile(ChiSquare(df), probability); }

double normal_upper_tail(double z) { return boost::math::cdf(boost::math::complement(Normal(), z)); }

}  // namespace quillmere::fittool
