#pragma once
// Upper-tail probabilities of the chi-square distribution, the only source of test probabilities.

#include <cstdint>

namespace quillmere {

// The upper tail of one chi-square statistic. Zero or negative degrees of freedom have no tail: the
// probability is then set to 0.0 and no_degrees_of_freedom is true (the report says so).
struct ChiSquareTail {
  double probability = 0.0;
  bool no_degrees_of_freedom = false;
};

// P(chi-square with degrees_of_freedom > statistic), statistic >= 0: exact for one degree of freedom,
// a normal approximation for more; a statistic of 0 gives 1.0. Writes nothing.
ChiSquareTail chi_square_tail_probability(double statistic, std::int32_t degrees_of_freedom);

// erf(x) by Abramowitz and Stegun 7.1.26 with single-precision constants.
double error_function(double x);

}  // namespace quillmere
