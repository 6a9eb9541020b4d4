#pragma once
// Pearson chi-square goodness of fit with pooling of small classes.

#include <cstdint>
#include <span>

#include "data/observations.h"
#include "io/output.h"

namespace quillmere {

// Tests the observed table against expected[0..unit_size], pooling classes whose expected frequency
// is below min_expected (>= 1.0), and writes the statistic, degrees of freedom (counted classes less
// df_reduction), pooled classes and probability. unit_size is 1..199. The caller's arrays are not changed.
void chi_square_fit(std::span<const double> expected, const FrequencyTable& table, std::int32_t unit_size,
                    std::int32_t df_reduction, float min_expected, ReportWriter& report);

}  // namespace quillmere
