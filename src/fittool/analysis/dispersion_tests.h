#pragma once
// Tests of the variances against the binomial, with exact tail probabilities.

#include <cstdint>
#include <optional>
#include <span>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

struct DispersionTests {
  double homogeneity_chisq = not_available;  // sum (x_i - n_i p)^2 / (n_i p (1 - p))
  std::optional<std::int64_t> homogeneity_df;  // N - 1
  double homogeneity_p_value = not_available;  // upper chi-square tail; none when every n_i = 1
  double dispersion_index = not_available;     // the chi-square over its df
  double calpha_z = not_available;             // Tarone's (1979) C(alpha) statistic
  double calpha_p_value = not_available;       // upper normal tail: over-dispersion is the alternative
};

// The tests at the binomial estimate p = sum x / sum n (0 < p < 1, at least 2 units; not_available
// otherwise). C(alpha) needs some n_i >= 2.
DispersionTests dispersion_tests(UnitRowSpan rows, double p);

}  // namespace quillmere::fittool
