#pragma once
// Upper-tail probabilities of the chi-square distribution, the only source of test probabilities.

#include <cstdint>

#include "io/output.h"

namespace quillmere {

// P(chi-square with degrees_of_freedom > statistic), statistic >= 0: exact for one degree of freedom,
// a normal approximation for more; a statistic of 0 gives 1.0. For zero or negative degrees of
// freedom it writes its message lines to report and gives 0.0.
double chi_square_tail(double statistic, std::int32_t degrees_of_freedom, ReportWriter& report);

// erf(x) by Abramowitz and Stegun 7.1.26 with single-precision constants.
double error_function(double x);

}  // namespace quillmere
