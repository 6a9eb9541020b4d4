#include "fittool/analysis/frequencies.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <cstddef>
#include <utility>

#include "fittool/analysis/distributions.h"
#include "fittool/analysis/probabilities.h"
#include "stat_tests/class_pooling.h"

namespace quillmere::fittool {

namespace {

// Rough costs, in additions, of one pmf entry computed from logarithms and exponentials and of one
// entry of one step of the urn recurrence.
constexpr double direct_entry_cost = 40.0;
constexpr double recurrence_entry_cost = 2.5;

// The share of an expected frequency that its rounding and the fit's convergence (relative steps of
// 1e-10 in p and theta) leave unknown. The expected frequencies of N units sum to N but for this
// share, so a class whose true expectation is exactly the minimum may be computed on either side of
// it: a class that falls short by no more than this is kept, and a class whose observed frequency
// equals its expected one within this share adds 0 to the statistic, not the square of a residue.
constexpr double expected_precision = 1e-9;

// Adds count * P(x; n) to expected[x] for each size n with units, the pmf of each size taken from the
// Polya urn: drawing one observation more from a unit of m gives
//   P_{m+1}(x) = [P_m(x) (1 - p + (m - x) theta) + P_m(x - 1) (p + (x - 1) theta)] / (1 + m theta),
// every term positive, so the relative error grows by a few roundings per size and no more. Entries
// that have underflowed to 0 at both ends stay 0 and are skipped.
void add_by_urn_recurrence(std::span<const std::int64_t> size_counts, double p, double theta,
                           std::span<double> expected) {
  const std::size_t largest = size_counts.size() - 1;
  // Two rows, the next written from the last, so that the inner loop has no dependence between
  // entries.
  std::vector<double> last(largest + 2, 0.0);
  std::vector<double> next(largest + 2, 0.0);
  last[1] = 1.0;  // P_0(0), stored one place up so that index x - 1 of the row is last[x]
  std::size_t low = 0;   // the entries low..high of the row may be non-zero
  std::size_t high = 0;
  const double q = 1.0 - p;
  for (std::size_t m = 0; m < largest; ++m) {
    const double mm = static_cast<double>(m);
    const double scale = 1.0 / (1.0 + mm * theta);
    const std::size_t top = high + 1;
    for (std::size_t x = low; x <= top; ++x) {
      const double xx = static_cast<double>(x);
      next[x + 1] = (last[x + 1] * (q + (mm - xx) * theta) + last[x] * (p + (xx - 1.0) * theta)) * scale;
    }
    next[low] = 0.0;
    high = top;
    while (low < high && next[low + 1] == 0.0) ++low;
    while (high > low && next[high + 1] == 0.0) --high;
    std::swap(last, next);
    const std::int64_t count = size_counts[m + 1];
    if (count == 0) continue;
    const double weight = static_cast<double>(count);
    for (std::size_t x = low; x <= high; ++x) expected[x] += weight * last[x + 1];
  }
}

}  // namespace

std::vector<std::int64_t> count_sizes(UnitRowSpan rows, std::int32_t largest) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(largest) + 1, 0);
  for (const UnitRow& row : rows) counts[static_cast<std::size_t>(row.n)] += row.count;
  return counts;
}

void expected_frequencies(std::span<const std::int64_t> size_counts, double p, double theta,
                          std::span<double> expected) {
  FrequencyRoom room;
  expected_frequencies(size_counts, p, theta, expected, room);
}

void expected_frequencies(std::span<const std::int64_t> size_counts, double p, double theta,
                          std::span<double> expected, FrequencyRoom& room) {
  const std::size_t largest = size_counts.size() - 1;
  for (std::size_t x = 0; x <= largest; ++x) expected[x] = 0.0;
  if (std::isinf(theta)) {
    for (std::size_t s = 0; s <= largest; ++s) {
      const double weight = static_cast<double>(size_counts[s]);
      expected[0] += weight * (1.0 - p);
      expected[s] += weight * p;
    }
    return;
  }
  // One pmf per size that occurs, or the urn recurrence through every size up to the largest,
  // whichever costs less: the second wins when many sizes occur.
  double direct_cost = 0.0;
  for (std::size_t s = 0; s <= largest; ++s) {
    if (size_counts[s] > 0) direct_cost += direct_entry_cost * static_cast<double>(s + 1);
  }
  const double recurrence_cost = recurrence_entry_cost * static_cast<double>(largest) * static_cast<double>(largest);
  if (recurrence_cost < direct_cost) {
    expected[0] += static_cast<double>(size_counts[0]);
    add_by_urn_recurrence(size_counts, p, theta, expected);
    return;
  }
  std::vector<double>& pmf = room.pmf;
  if (pmf.size() < largest + 1) pmf.resize(largest + 1);
  for (std::size_t s = 0; s <= largest; ++s) {
    if (size_counts[s] == 0) continue;
    beta_binomial_pmf(static_cast<std::int32_t>(s), p, theta, pmf, room.sums);
    const double weight = static_cast<double>(size_counts[s]);
    for (std::size_t x = 0; x <= s; ++x) expected[x] += weight * pmf[x];
  }
}

GoodnessOfFit goodness_of_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                              std::int32_t top, double min_expected, std::int32_t fitted_parameters,
                              std::span<std::int32_t> class_of_x) {
  FrequencyRoom room;
  return goodness_of_fit(expected, observed, top, min_expected, fitted_parameters, class_of_x, room);
}

GoodnessOfFit goodness_of_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                              std::int32_t top, double min_expected, std::int32_t fitted_parameters,
                              std::span<std::int32_t> class_of_x, FrequencyRoom& room) {
  const auto classes = static_cast<std::size_t>(top) + 1;
  std::vector<double>& pooled_expected = room.pooled_expected;
  std::vector<std::int32_t>& pooled_observed = room.pooled_observed;
  std::vector<std::uint8_t>& counted = room.counted;
  pooled_expected.assign(classes, 0.0);
  pooled_observed.assign(classes, 0);
  counted.assign(classes, 0);
  pool_classes(expected, observed, top, min_expected * (1.0 - expected_precision), pooled_expected, pooled_observed,
               counted);

  GoodnessOfFit test;
  double statistic = 0.0;
  std::int64_t counted_classes = 0;
  for (std::size_t x = 0; x < classes; ++x) {
    if (counted[x] == 0 || !(pooled_expected[x] > 0.0)) continue;
    const double difference = static_cast<double>(pooled_observed[x]) - pooled_expected[x];
    if (std::fabs(difference) > expected_precision * pooled_expected[x]) {
      statistic += difference * difference / pooled_expected[x];
    }
    ++counted_classes;
  }
  test.statistic = statistic;
  test.df = counted_classes - 1 - fitted_parameters;
  test.pooled_classes = static_cast<std::int64_t>(classes) - counted_classes;
  if (*test.df > 0) {
    test.p_value = chi_square_upper_tail(statistic, static_cast<double>(*test.df));
  }

  // A class that gave its values away went into the nearest counted class below it; class 0 and the
  // classes that fed it, into the first counted class above.
  std::int32_t number = 0;
  std::int32_t below = 0;
  for (std::size_t x = 0; x < classes; ++x) {
    if (counted[x] != 0) below = ++number;
    class_of_x[x] = below;
  }
  for (std::size_t x = 0; x < classes && class_of_x[x] == 0; ++x) class_of_x[x] = number > 0 ? 1 : 0;
  return test;
}

namespace {

// The smallest x whose cumulative probability reaches 2.5 %, and the smallest that reaches 97.5 %.
std::pair<std::int32_t, std::int32_t> central_95(const std::vector<double>& pmf, std::int32_t size) {
  double cumulative = 0.0;
  std::int32_t q_low = -1;
  for (std::int32_t x = 0; x <= size; ++x) {
    cumulative += pmf[static_cast<std::size_t>(x)];
    if (q_low < 0 && cumulative >= 0.025) q_low = x;
    if (cumulative >= 0.975) return {std::max(q_low, 0), x};
  }
  return {std::max(q_low, 0), size};
}

}  // namespace

SizeBand size_band(UnitRowSpan rows, double p, double theta, double p_binomial, std::size_t size_limit) {
  std::vector<std::int32_t> sizes;
  sizes.reserve(rows.size());
  for (const UnitRow& row : rows) sizes.push_back(row.n);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  if (sizes.size() > size_limit) {
    std::vector<std::int32_t> chosen;
    for (std::size_t k = 0; k < size_limit; ++k) chosen.push_back(sizes[k * (sizes.size() - 1) / (size_limit - 1)]);
    sizes = std::move(chosen);
  }
  const bool binomial = p_binomial >= 0.0 && p_binomial <= 1.0;
  SizeBand band;
  std::vector<double> pmf;
  for (const std::int32_t size : sizes) {
    pmf.assign(static_cast<std::size_t>(size) + 1, 0.0);
    beta_binomial_pmf(size, p, theta, pmf);
    const auto [q_low, q_high] = central_95(pmf, size);
    band.n.push_back(size);
    band.x_low.push_back(q_low);
    band.x_high.push_back(q_high);
    if (binomial) {
      binomial_pmf(size, p_binomial, pmf);
      const auto [b_low, b_high] = central_95(pmf, size);
      band.binomial_low.push_back(b_low);
      band.binomial_high.push_back(b_high);
    }
  }
  return band;
}

ProportionClasses proportion_classes(UnitRowSpan rows, double p, double theta, double p_binomial) {
  ProportionClasses classes;
  classes.observed.assign(proportion_class_count, 0);
  classes.expected_bb.assign(proportion_class_count, 0.0);
  classes.expected_binomial.assign(proportion_class_count, 0.0);
  std::map<std::int32_t, std::int64_t> units_of_size;
  for (const UnitRow& row : rows) {
    classes.observed[std::min(proportion_class(row.x, row.n), proportion_class_count - 1)] += row.count;
    units_of_size[row.n] += row.count;
  }
  std::vector<double> pmf;
  for (const auto& [n, units] : units_of_size) {
    pmf.assign(static_cast<std::size_t>(n) + 1, 0.0);
    beta_binomial_pmf(n, p, theta, pmf);
    for (std::int32_t x = 0; x <= n; ++x)
      classes.expected_bb[proportion_class(x, n)] += static_cast<double>(units) * pmf[static_cast<std::size_t>(x)];
    binomial_pmf(n, p_binomial, pmf);
    for (std::int32_t x = 0; x <= n; ++x)
      classes.expected_binomial[proportion_class(x, n)] += static_cast<double>(units) * pmf[static_cast<std::size_t>(x)];
  }
  return classes;
}

}  // namespace quillmere::fittool
