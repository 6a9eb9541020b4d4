/*
 * Gives each unit size of a data set the range of x that its fitted models expect. Rows of equal
 * size are summed first, the sizes are thinned when there are too many, and each one left gets a
 * probability function per usable model, whose running sum yields the two ends.
 */
#include "fittool/analysis/size_bands.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "fittool/analysis/distributions.h"

namespace quillmere::fittool {

namespace {

// The smallest x whose cumulative probability reaches each of the two levels.
std::pair<std::int32_t, std::int32_t> central_range(const std::vector<double>& pmf, std::int32_t n, double tail) {
  double cumulative = 0.0;
  // -1 marks that the lower level is not reached yet. With probabilities 0.25, 0.5, 0.25 and tail
  // 0.1 the range is 0 to 2.
  std::int32_t low = -1;
  for (std::int32_t x = 0; x <= n; ++x) {
    cumulative += pmf[static_cast<std::size_t>(x)];
    if (low < 0 && cumulative >= tail) low = x;
    if (cumulative >= 1.0 - tail) return {std::max(low, 0), x};
  }
  // rounding left the sum short of 1 - tail: the range reaches n
  return {std::max(low, 0), n};
}

}  // namespace

std::vector<SizeBand> size_bands(const DataSet& data, double p, double theta, double p_binomial, double tail,
                                 std::size_t max_sizes) {
  std::map<std::int32_t, std::int64_t> units;
  for (const UnitRow& row : data.rows) units[row.n] += row.count;
  std::vector<std::pair<std::int32_t, std::int64_t>> sizes(units.begin(), units.end());
  if (max_sizes >= 2 && sizes.size() > max_sizes) {
    std::vector<std::pair<std::int32_t, std::int64_t>> chosen;
    // Six sizes cut to three take indices 0, 2 and 5. A max_sizes of 1 would divide by zero, so
    // below 2 nothing is thinned.
    for (std::size_t k = 0; k < max_sizes; ++k) chosen.push_back(sizes[k * (sizes.size() - 1) / (max_sizes - 1)]);
    sizes = std::move(chosen);
  }
  const bool has_bb = std::isfinite(p) && std::isfinite(theta) && p >= 0.0 && p <= 1.0 && theta >= 0.0;
  const bool has_binomial = std::isfinite(p_binomial) && p_binomial >= 0.0 && p_binomial <= 1.0;
  std::vector<SizeBand> bands;
  bands.reserve(sizes.size());
  std::vector<double> pmf;
  for (const auto& [n, count] : sizes) {
    SizeBand band;
    band.n = n;
    band.units = count;
    // A model that is skipped below keeps the whole range, 0 to n.
    band.bb_high = band.binomial_high = n;
    pmf.assign(static_cast<std::size_t>(n) + 1, 0.0);
    if (has_bb) {
      beta_binomial_pmf(n, p, theta, pmf);
      std::tie(band.bb_low, band.bb_high) = central_range(pmf, n, tail);
    }
    if (has_binomial) {
      binomial_pmf(n, p_binomial, pmf);
      std::tie(band.binomial_low, band.binomial_high) = central_range(pmf, n, tail);
    }
    bands.push_back(band);
  }
  return bands;
}

}  // namespace quillmere::fittool
