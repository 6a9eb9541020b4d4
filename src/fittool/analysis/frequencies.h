#pragma once
// Expected frequencies of a data set's x under a fitted distribution, for any mix of unit sizes, and
// the chi-square goodness of fit after the classic pooling of small classes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// Room for the work of expected_frequencies and goodness_of_fit, given again from one call to the next
// so that a data set's two models take it once (a few vectors as long as the largest n).
struct FrequencyRoom {
  std::vector<double> pmf;
  std::vector<double> sums;
  std::vector<double> pooled_expected;
  std::vector<std::int32_t> pooled_observed;
  std::vector<std::uint8_t> counted;
};

// size_counts[s] = the number of units of size s, s = 0..largest n.
std::vector<std::int64_t> count_sizes(UnitRowSpan rows, std::int32_t largest);

// expected[x] = sum over the units of P(x; n_i, p, theta), x = 0..largest (size_counts.size() - 1
// entries and one more for x = largest): units of one size are counted together, so the cost is set by
// the sizes that occur, not by the number of units. theta = 0 is the binomial, theta = +infinity the
// limit where a unit is all affected (probability p) or all unaffected.
void expected_frequencies(std::span<const std::int64_t> size_counts, double p, double theta,
                          std::span<double> expected);
void expected_frequencies(std::span<const std::int64_t> size_counts, double p, double theta,
                          std::span<double> expected, FrequencyRoom& room);

// Pearson's chi-square of observed against expected (x = 0..top) after pooling the classes whose
// expected frequency is below min_expected (by more than the expected frequencies' own precision, 1e-9
// of them), with df = counted classes - 1 - fitted_parameters and the exact chi-square tail
// (not_available when df <= 0); a class whose observed and expected frequencies agree to that
// precision adds 0. class_of_x[x] gets the counted class (from 1 in
// order of x) that x went into, 0 when every class was dropped.
GoodnessOfFit goodness_of_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                              std::int32_t top, double min_expected, std::int32_t fitted_parameters,
                              std::span<std::int32_t> class_of_x);
GoodnessOfFit goodness_of_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                              std::int32_t top, double min_expected, std::int32_t fitted_parameters,
                              std::span<std::int32_t> class_of_x, FrequencyRoom& room);

// The band of x/n for figures: at up to size_limit (>= 2) of the distinct sizes of rows, the first and
// last taken and the others spread evenly over the sorted sizes, the 2.5 % and 97.5 % quantiles of x
// under the beta-binomial with p and theta, and under the binomial with p_binomial (left empty when
// p_binomial is not a probability).
SizeBand size_band(UnitRowSpan rows, double p, double theta, double p_binomial, std::size_t size_limit);

// The class of x/n of a unit: 0 for x = 0, k for (k - 1)/10 < x/n <= k/10.
inline std::size_t proportion_class(std::int32_t x, std::int32_t n) {
  return x <= 0 || n <= 0 ? 0 : static_cast<std::size_t>((10 * static_cast<std::int64_t>(x) + n - 1) / n);
}

// The units of rows by class of x/n, observed and expected under the beta-binomial with p and theta
// and under the binomial with p_binomial (each expected sum the units' probabilities of their class).
ProportionClasses proportion_classes(UnitRowSpan rows, double p, double theta, double p_binomial);

}  // namespace quillmere::fittool
