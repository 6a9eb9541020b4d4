#pragma once
// The binary power law across data sets, ln(V_obs) = ln(A) + b ln(V_bin) (Hughes and Madden 1992),
// fitted by ordinary least squares, and each data set's two coordinates. Computes only; writers and
// figures take the result.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fittool/model/across_data_sets.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// A data set's coordinates: V_obs, the sample variance (divisor N - 1) of the units' proportions
// x_i / n_i, and V_bin = p (1 - p) / n with p = sum x / sum n and n the harmonic mean of the unit sizes
// (the unit size itself when all are equal), so that V_bin is the expected V_obs of binomial units.
struct PowerLawCoordinates {
  double var_observed = not_available;
  double var_binomial = not_available;
};
// rows of count units of x of n each (weights = counts); at least 2 units, 0 <= x <= n, n >= 1 and
// counts >= 0 (not_available otherwise).
PowerLawCoordinates power_law_coordinates(UnitRowSpan rows);

// One data set as the fit takes it.
struct PowerLawPoint {
  std::string file;
  std::int64_t set_number = 0;
  std::string title;
  double p = not_available;  // sum x / sum n; not_available without observations
  double var_observed = not_available;
  double var_binomial = not_available;
};

// Why a data set is left out of the fit ("p = 0", "V_obs = 0 ...", ...), or empty when it is used.
std::string power_law_exclusion(const PowerLawPoint& point);

// Fits the law over points whose power_law_exclusion is empty, with t-intervals at level (0 < level < 1).
// Needs 3 such points whose V_bin are not all equal; otherwise only the counts and a message.
PowerLawFit fit_power_law(std::span<const PowerLawPoint> points, double level);

// The fitted ln V_obs at ln_var_binomial and the half-width of its t-interval at the fit's level (the
// band of the fitted line); both not_available without a fit.
struct PowerLawLine {
  double ln_var_observed = not_available;
  double half_width = not_available;
};
PowerLawLine power_law_line(const PowerLawFit& fit, double ln_var_binomial);

}  // namespace quillmere::fittool
