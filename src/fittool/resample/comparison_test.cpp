#include "fittool/resample/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/tools/minima.hpp>

#include "fittool/analysis/analysis.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {
namespace {

DataSet units(const char* title, std::int64_t set_number, std::int32_t n, const std::vector<std::int32_t>& x) {
  DataSet data;
  data.file = "fields.csv";
  data.set_number = set_number;
  data.title = title;
  data.layout = "units";
  for (const std::int32_t xi : x) data.rows.push_back({xi, n, 1});
  return data;
}

std::vector<DataSetResult> analysed(const std::vector<DataSet>& sets) {
  std::vector<DataSetResult> results;
  for (const DataSet& data : sets) results.push_back(analyse(data, AnalysisOptions{0.95, false, 0}));
  return results;
}

// The table's rows, each copied as it is handed on.
std::vector<ComparisonRow> rows_of(const Comparison& comparison) {
  std::vector<ComparisonRow> rows;
  comparison.for_each_row([&](const ComparisonRow& row) { rows.push_back(row); });
  return rows;
}

ComparisonRow row_of(const Comparison& comparison, const char* kind, const char* hypothesis) {
  for (const ComparisonRow& row : rows_of(comparison)) {
    if (row.kind == kind && row.hypothesis == hypothesis) return row;
  }
  ADD_FAILURE() << "no row " << kind << " " << hypothesis;
  return {};
}

double chi_square_tail(double statistic, double df) {
  return boost::math::cdf(boost::math::complement(boost::math::chi_squared(df), statistic));
}

TEST(compare_data_sets, gives_the_binomial_lr_of_a_case_worked_by_hand) {
  // Four plots of 4 with one diseased plant each (p = 1/4) against four with two each (p = 1/2). Every
  // fit here is binomial (theta-gradient at 0 negative: -2 and -2 at the separate p's, -1.2 and -1.73
  // at the common 3/8), so under a common p the LR is
  //   2 [4 ln 1/4 + 12 ln 3/4 + 16 ln 1/2 - (12 ln 3/8 + 20 ln 5/8)] = 2.16461...
  // (the binomial coefficients cancel), a common theta changes nothing (LR 0), and one model for both
  // is the common p again, with 2 df.
  const std::vector<DataSet> sets = {units("one", 1, 4, {1, 1, 1, 1}), units("two", 2, 4, {2, 2, 2, 2})};
  const std::vector<DataSetResult> results = analysed(sets);
  WorkerPool pool(1);
  const Comparison comparison = compare_data_sets(sets, results, BootstrapOptions{}, pool);
  ASSERT_EQ(comparison.rows(), 4u);
  EXPECT_TRUE(comparison.left_out.empty());

  const double by_hand = 2.0 * (4.0 * std::log(0.25) + 12.0 * std::log(0.75) + 16.0 * std::log(0.5) -
                                12.0 * std::log(0.375) - 20.0 * std::log(0.625));
  struct Case { const char* kind; const char* hypothesis; double lr; std::int64_t df; };
  const Case cases[] = {
      {"overall", "common_p", by_hand, 1},
      {"overall", "common_theta", 0.0, 1},
      {"overall", "common_model", by_hand, 2},
      {"pairwise", "common_p", by_hand, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.hypothesis);
    const ComparisonRow row = row_of(comparison, c.kind, c.hypothesis);
    EXPECT_NEAR(row.lr_statistic, c.lr, 1e-10);
    ASSERT_TRUE(row.df.has_value());
    EXPECT_EQ(*row.df, c.df);
    EXPECT_NEAR(row.p_value, c.lr > 0.0 ? chi_square_tail(c.lr, static_cast<double>(c.df)) : 1.0, 1e-10);
    EXPECT_TRUE(std::isnan(row.p_value_bootstrap));
  }
  EXPECT_NEAR(row_of(comparison, "overall", "common_p").p_common, 0.375, 1e-8);
  const ComparisonRow pair = row_of(comparison, "pairwise", "common_p");
  EXPECT_EQ(pair.p_value_holm, pair.p_value);  // one pair: nothing to adjust
  EXPECT_EQ(pair.title_a, "one");
  EXPECT_EQ(pair.set_b, 2);
}

// The beta-binomial log-likelihood by its beta-function form, C(n, x) B(x + a, n - x + b) / B(a, b)
// through lgamma (a = p / theta, b = (1 - p) / theta), and the binomial's at theta = 0: a route to the
// maxima independent of the tail counts and the Newton iteration.
double direct_log_likelihood(const DataSet& data, double p, double theta) {
  double total = 0.0;
  for (const UnitRow& row : data.rows) {
    const double n = row.n, x = row.x;
    total += std::lgamma(n + 1.0) - std::lgamma(x + 1.0) - std::lgamma(n - x + 1.0);
    if (theta == 0.0) {
      total += x * std::log(p) + (n - x) * std::log1p(-p);
      continue;
    }
    const double a = p / theta, b = (1.0 - p) / theta;
    total += std::lgamma(x + a) + std::lgamma(n - x + b) - std::lgamma(n + a + b) - std::lgamma(a) - std::lgamma(b) +
             std::lgamma(a + b);
  }
  return total;
}

// Nested Brent maximisations on brackets wide enough for the fixtures below.
template <typename F>
std::pair<double, double> maximiser_over(double low, double high, const F& f) {
  std::uintmax_t iterations = 500;
  const auto minimum = boost::math::tools::brent_find_minima([&](double v) { return -f(v); }, low, high, 50, iterations);
  return {minimum.first, -minimum.second};
}
template <typename F>
double maximum_over(double low, double high, const F& f) {
  return maximiser_over(low, high, f).second;
}
double over_theta(const DataSet& data, double p) {
  return maximum_over(0.0, 20.0, [&](double theta) { return direct_log_likelihood(data, p, theta); });
}
double over_p(const DataSet& data, double theta) {
  return maximum_over(1e-6, 1.0 - 1e-6, [&](double p) { return direct_log_likelihood(data, p, theta); });
}
double over_both(const DataSet& data) {
  return maximum_over(1e-6, 1.0 - 1e-6, [&](double p) { return over_theta(data, p); });
}

TEST(compare_data_sets, agrees_with_direct_maximisation_of_over_dispersed_sets) {
  // Three small fields of 5 plants, each over-dispersed (interior maxima).
  const std::vector<DataSet> sets = {units("a", 1, 5, {0, 0, 1, 4, 5, 2, 0, 3}),
                                     units("b", 2, 5, {3, 5, 5, 1, 4, 5, 0, 5}),
                                     units("c", 3, 5, {1, 0, 0, 2, 0, 5, 1, 0})};
  const std::vector<DataSetResult> results = analysed(sets);
  for (const DataSetResult& r : results) ASSERT_EQ(r.status, FitStatus::converged) << r.title;
  WorkerPool pool(2);
  const Comparison comparison = compare_data_sets(sets, results, BootstrapOptions{}, pool);

  double separate = 0.0;
  for (const DataSet& data : sets) separate += over_both(data);
  const auto [p_shared, common_p] = maximiser_over(1e-6, 1.0 - 1e-6, [&](double p) {
    double total = 0.0;
    for (const DataSet& data : sets) total += over_theta(data, p);
    return total;
  });
  const auto [theta_shared, common_theta] = maximiser_over(0.0, 20.0, [&](double theta) {
    double total = 0.0;
    for (const DataSet& data : sets) total += over_p(data, theta);
    return total;
  });
  DataSet pooled = sets[0];
  for (std::size_t k = 1; k < sets.size(); ++k) {
    for (const UnitRow& row : sets[k].rows) pooled.rows.push_back(row);
  }
  const double common_model = over_both(pooled);

  struct Case { const char* hypothesis; double lr; std::int64_t df; };
  const Case cases[] = {
      {"common_p", 2.0 * (separate - common_p), 2},
      {"common_theta", 2.0 * (separate - common_theta), 2},
      {"common_model", 2.0 * (separate - common_model), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hypothesis);
    const ComparisonRow row = row_of(comparison, "overall", c.hypothesis);
    EXPECT_EQ(row.data_sets, 3);
    ASSERT_TRUE(row.df.has_value());
    EXPECT_EQ(*row.df, c.df);
    // Nested Brent searches find each maximum to about 1e-10 of ln L.
    EXPECT_NEAR(row.lr_statistic, c.lr, 1e-7);
    EXPECT_GT(row.lr_statistic, 0.1);
  }
  // Brent's search places a maximum to about the square root of the precision of ln L, 1e-8.
  EXPECT_NEAR(row_of(comparison, "overall", "common_p").p_common, p_shared, 1e-6);
  EXPECT_NEAR(row_of(comparison, "overall", "common_theta").theta_common, theta_shared, 1e-6 * theta_shared);
  // the sample sizes' pooled theta is that fit's, over the same data sets
  const CommonTheta pooled_theta = fittool::common_theta(sets, results);
  EXPECT_EQ(pooled_theta.theta, row_of(comparison, "overall", "common_theta").theta_common);
  EXPECT_EQ(pooled_theta.data_sets, 3);

  // Three pairs, each its own common-p test; Holm's adjustment over the three.
  const std::vector<ComparisonRow> rows = rows_of(comparison);
  std::vector<double> raw;
  for (const ComparisonRow& row : rows) {
    if (row.kind == "pairwise") raw.push_back(row.p_value);
  }
  ASSERT_EQ(raw.size(), 3u);
  const std::vector<double> adjusted = holm_adjust(raw);
  std::size_t k = 0;
  for (const ComparisonRow& row : rows) {
    if (row.kind == "pairwise") {
      EXPECT_EQ(row.p_value_holm, adjusted[k++]);
    }
  }
  const ComparisonRow& first_pair = rows[3];
  const double pair_lr = 2.0 * (over_both(sets[0]) + over_both(sets[1]) - maximum_over(1e-6, 1.0 - 1e-6, [&](double p) {
                                  return over_theta(sets[0], p) + over_theta(sets[1], p);
                                }));
  EXPECT_EQ(first_pair.set_a, 1);
  EXPECT_EQ(first_pair.set_b, 2);
  EXPECT_NEAR(first_pair.lr_statistic, pair_lr, 1e-7);
}

// count units at each x of n, in rows of counts.
DataSet tallied(const char* title, std::int64_t set_number, std::int32_t n,
                const std::vector<std::pair<std::int32_t, std::int64_t>>& counts) {
  DataSet data;
  data.file = "tallies.csv";
  data.set_number = set_number;
  data.title = title;
  data.layout = "counts";
  for (const auto& [x, count] : counts) data.rows.push_back({x, n, count});
  return data;
}

TEST(compare_data_sets, meets_50_digit_common_p_fits) {
  // comparison_reference.py (mpmath, 50 digits) maximises the sum of ln L over one p and a theta of
  // each data set's own by Newton's method on all of them, independently of the tool's kernel.
  const DataSet dogwood_1990 =
      tallied("1990", 1, 10, {{0, 92}, {1, 15}, {2, 16}, {3, 13}, {4, 6}, {5, 9}, {6, 9}, {7, 5}, {8, 2}, {9, 1}});
  const DataSet dogwood_1991 = tallied(
      "1991", 2, 10, {{0, 63}, {1, 20}, {2, 8}, {3, 9}, {4, 4}, {5, 12}, {6, 6}, {7, 13}, {8, 7}, {9, 12}, {10, 7}});
  const DataSet field_1 = tallied("1", 1, 50, {{0, 8}, {1, 6}, {2, 2}, {3, 3}, {4, 2}, {5, 5}, {6, 2}, {7, 1},
                                              {8, 3}, {9, 3}, {10, 2}, {11, 2}, {13, 1}, {14, 2}, {16, 1},
                                              {19, 1}, {23, 1}, {26, 2}, {27, 1}, {30, 1}, {35, 1}});
  const DataSet field_2 = tallied("2", 2, 50, {{0, 9}, {1, 6}, {2, 3}, {3, 2}, {4, 3}, {5, 2}, {6, 2}, {7, 5},
                                              {8, 4}, {9, 1}, {10, 2}, {11, 2}, {13, 2}, {17, 1}, {18, 1},
                                              {19, 1}, {20, 1}, {22, 1}, {27, 1}, {39, 1}});
  const DataSet field_3 = tallied("3", 3, 50, {{0, 3}, {1, 2}, {2, 3}, {3, 7}, {4, 2}, {6, 4}, {7, 2}, {8, 3},
                                              {9, 2}, {10, 1}, {11, 1}, {12, 4}, {13, 3}, {15, 3}, {17, 1},
                                              {19, 2}, {23, 2}, {28, 2}, {35, 1}, {39, 1}, {40, 1}});
  struct Case { const char* name; std::vector<DataSet> sets; double p_common, lr; };
  const Case cases[] = {
      {"the dogwood years", {dogwood_1990, dogwood_1991}, 0.22106746980722961643, 21.855782068698750998},
      {"fields 1 and 2", {field_1, field_2}, 0.15384484331072758262, 0.30568913468334388439},
      {"fields 1 and 3", {field_1, field_3}, 0.19563162521981269117, 2.5946940364067105284},
      {"fields 2 and 3", {field_2, field_3}, 0.1879062541913572067, 4.7168532108487060104},
      {"fields 1, 2 and 3", {field_1, field_2, field_3}, 0.17970318073583837108, 5.3617646150291752418},
  };
  WorkerPool pool(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison comparison = compare_data_sets(c.sets, analysed(c.sets), BootstrapOptions{}, pool);
    std::vector<ComparisonRow> common_p_rows = {row_of(comparison, "overall", "common_p")};
    if (c.sets.size() == 2) common_p_rows.push_back(row_of(comparison, "pairwise", "common_p"));
    for (const ComparisonRow& row : common_p_rows) {
      SCOPED_TRACE(row.kind);
      // p to a few units in the last place: the rounding of the slope in p (some 1e-13 of terms of
      // a few hundred) moves the root by about 1e-16
      EXPECT_NEAR(row.p_common, c.p_common, 4e-15 * c.p_common);
      // the LR is a difference of two maxima of ln L (a few hundred), each known to its rounding
      EXPECT_NEAR(row.lr_statistic, c.lr, 2e-12);
      EXPECT_NEAR(row.p_value, chi_square_tail(c.lr, static_cast<double>(*row.df)), 1e-12 * row.p_value);
    }
  }
}

TEST(compare_data_sets, gives_every_pair_in_order_whatever_the_threads) {
  // 40 fields of 30 units of 12 with p from 0.05 to 0.5, every fourth binomial (so some fits end at
  // theta 0 and their pairs take the profiles' route): 780 pairs, handed to the workers by first
  // data set
  std::vector<DataSet> sets;
  for (int k = 0; k < 40; ++k) {
    DataSet data;
    data.file = "fields.csv";
    data.set_number = k + 1;
    data.title = "field " + std::to_string(k + 1);
    Xoshiro256StarStar stream(static_cast<std::uint64_t>(77 + k));
    const double p = 0.05 + 0.45 * k / 39.0;
    for (int i = 0; i < 30; ++i) data.rows.push_back({beta_binomial_variate(stream, 12, p, k % 4 == 0 ? 1e-9 : 0.2), 12, 1});
    sets.push_back(std::move(data));
  }
  const std::vector<DataSetResult> results = analysed(sets);
  EXPECT_GT(std::count_if(results.begin(), results.end(),
                          [](const DataSetResult& r) { return r.status == FitStatus::theta_at_zero; }),
            0);
  std::vector<Comparison> comparisons;
  for (const unsigned threads : {1u, 3u, 8u}) {
    WorkerPool pool(threads);
    comparisons.push_back(compare_data_sets(sets, results, BootstrapOptions{}, pool));
  }
  const Comparison& first = comparisons[0];
  const std::size_t k = first.data_sets.size();
  ASSERT_GE(k, 30u);
  ASSERT_EQ(first.pairs.size(), k * (k - 1) / 2);
  for (const Comparison& other : comparisons) {
    ASSERT_EQ(other.pairs.size(), first.pairs.size());
    EXPECT_EQ(std::memcmp(other.pairs.data(), first.pairs.data(), first.pairs.size() * sizeof(PairTest)), 0);
  }
  // each pair's row names its two data sets in order, and holds that pair's own test
  const std::vector<ComparisonRow> rows = rows_of(first);
  ASSERT_EQ(rows.size(), 3 + first.pairs.size());
  std::vector<double> raw;
  std::size_t at = 3;
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = a + 1; b < k; ++b, ++at) {
      ASSERT_EQ(rows[at].title_a, first.data_sets[a].title);
      ASSERT_EQ(rows[at].title_b, first.data_sets[b].title);
      if (at % 97 == 0) {
        // the same test as a run of those two data sets alone
        const std::vector<DataSet> pair = {sets[static_cast<std::size_t>(first.data_sets[a].set_number - 1)],
                                           sets[static_cast<std::size_t>(first.data_sets[b].set_number - 1)]};
        WorkerPool pool(1);
        const ComparisonRow alone = row_of(compare_data_sets(pair, analysed(pair), BootstrapOptions{}, pool),
                                           "pairwise", "common_p");
        EXPECT_EQ(rows[at].lr_statistic, alone.lr_statistic);
        EXPECT_EQ(rows[at].p_common, alone.p_common);
      }
      ASSERT_FALSE(std::isnan(rows[at].p_value));
      raw.push_back(rows[at].p_value);
    }
  }
  const std::vector<double> adjusted = holm_adjust(raw);
  for (std::size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(first.pairs[i].p_value_holm, adjusted[i]);
}

TEST(holm_adjust, matches_the_step_down_by_hand) {
  // Sorted 0.005, 0.01, 0.03, 0.04 times 4, 3, 2, 1 give 0.02, 0.03, 0.06, 0.04, made monotone: 0.06 for
  // the last (R's p.adjust(c(0.01, 0.04, 0.03, 0.005), "holm") gives 0.03 0.06 0.06 0.02).
  const std::vector<double> p = {0.01, 0.04, 0.03, 0.005};
  const std::vector<double> expected = {0.03, 0.06, 0.06, 0.02};
  const std::vector<double> adjusted = holm_adjust(p);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-15);
  EXPECT_EQ(holm_adjust(std::vector<double>{0.6, 0.9})[1], 1.0);  // capped at 1
}

TEST(compare_data_sets, bootstrap_is_the_same_for_every_number_of_threads) {
  const std::vector<DataSet> sets = {units("a", 1, 5, {0, 0, 1, 4, 5, 2, 0, 3}),
                                     units("b", 2, 5, {3, 5, 5, 1, 4, 5, 0, 5})};
  const std::vector<DataSetResult> results = analysed(sets);
  const BootstrapOptions options{99, 3};
  std::vector<Comparison> comparisons;
  for (const unsigned threads : {1u, 2u, 8u}) {
    WorkerPool pool(threads);
    comparisons.push_back(compare_data_sets(sets, results, options, pool));
  }
  const std::vector<ComparisonRow> first = rows_of(comparisons[0]);
  for (const Comparison& comparison : comparisons) {
    const std::vector<ComparisonRow> other = rows_of(comparison);
    ASSERT_EQ(other.size(), first.size());
    for (std::size_t r = 0; r < other.size(); ++r) {
      SCOPED_TRACE(other[r].hypothesis);
      EXPECT_EQ(other[r].bootstrap_failures, first[r].bootstrap_failures);
      EXPECT_EQ(std::memcmp(&other[r].p_value_bootstrap, &first[r].p_value_bootstrap, sizeof(double)), 0);
    }
  }
  const ComparisonRow common_p = row_of(comparisons[0], "overall", "common_p");
  ASSERT_TRUE(common_p.bootstrap_replicates.has_value());
  EXPECT_EQ(*common_p.bootstrap_replicates, 99);
  EXPECT_GT(common_p.p_value_bootstrap, 0.0);
  EXPECT_LE(common_p.p_value_bootstrap, 1.0);
  // Pairwise rows carry no bootstrap.
  EXPECT_TRUE(std::isnan(row_of(comparisons[0], "pairwise", "common_p").p_value_bootstrap));
}

// Calibration of the comparisons' bootstrap: pairs of data sets drawn from one beta-binomial, each
// pair compared with B replicates. Under the null the LR of common_p and of common_model has no atom
// (the separate estimates differ), so P(p <= k / (B + 1)) = k / (B + 1) up to the error of
// simulating at estimated parameters. With M pairs, the Dvoretzky-Kiefer-Wolfowitz inequality
// (Massart's constant) bounds the distance of the empirical CDF from the uniform by
// sqrt(ln(2 / alpha) / (2 M)) with chance 1 - alpha: 0.138 for M = 200, alpha = 1e-3. A bootstrap
// that simulated at the separate fits instead of the hypothesis's would put these p-values near 1.
TEST(compare_data_sets, bootstrap_p_values_are_uniform_under_the_null) {
  constexpr int pairs = 200;
  constexpr std::int64_t replicates = 39;
  const double eps = std::sqrt(std::log(2.0 / 1e-3) / (2.0 * pairs));
  WorkerPool pool(4);
  std::vector<double> p_values[2];
  for (int m = 1; m <= pairs; ++m) {
    std::vector<DataSet> sets;
    for (int k = 0; k < 2; ++k) {
      DataSet data;
      data.file = "calibration";
      data.set_number = 2 * m + k;
      Xoshiro256StarStar stream(static_cast<std::uint64_t>(1000 * m + k));
      for (int i = 0; i < 20; ++i) {
        data.rows.push_back({beta_binomial_variate(stream, 8, 0.25, 0.3), 8, 1});
      }
      sets.push_back(data);
    }
    const Comparison comparison = compare_data_sets(sets, analysed(sets), BootstrapOptions{replicates, 11}, pool);
    if (comparison.rows() < 3) continue;  // a draw whose fit is not comparable
    p_values[0].push_back(row_of(comparison, "overall", "common_p").p_value_bootstrap);
    p_values[1].push_back(row_of(comparison, "overall", "common_model").p_value_bootstrap);
  }
  for (std::vector<double>& values : p_values) {
    ASSERT_GE(values.size(), pairs * 9u / 10u);
    std::sort(values.begin(), values.end());
    double distance = 0.0;
    for (std::int64_t grid = 1; grid <= replicates + 1; ++grid) {
      const double u = static_cast<double>(grid) / static_cast<double>(replicates + 1);
      const auto below = std::upper_bound(values.begin(), values.end(), u + 1e-12) - values.begin();
      distance = std::max(distance, std::fabs(static_cast<double>(below) / static_cast<double>(values.size()) - u));
    }
    EXPECT_LT(distance, eps);
  }
}

TEST(common_theta, of_one_data_set_is_its_own_and_of_none_not_available) {
  const std::vector<DataSet> one = {units("a", 1, 5, {0, 0, 1, 4, 5, 2, 0, 3})};
  const std::vector<DataSetResult> results = analysed(one);
  EXPECT_NEAR(common_theta(one, results).theta, results[0].theta_ml, 1e-8 * results[0].theta_ml);
  EXPECT_EQ(common_theta(one, results).data_sets, 1);
  // a data set whose own fit has no theta (every x = 0) is not pooled
  const std::vector<DataSet> none = {units("none", 2, 5, {0, 0, 0})};
  EXPECT_TRUE(std::isnan(common_theta(none, analysed(none)).theta));
  EXPECT_EQ(common_theta(none, analysed(none)).data_sets, 0);
}

TEST(compare_data_sets, leaves_out_data_sets_without_a_comparable_fit) {
  const std::vector<DataSet> sets = {units("a", 1, 5, {0, 0, 1, 4, 5, 2, 0, 3}), units("none", 2, 5, {0, 0, 0})};
  const std::vector<DataSetResult> results = analysed(sets);
  WorkerPool pool(1);
  const Comparison comparison = compare_data_sets(sets, results, BootstrapOptions{}, pool);
  EXPECT_EQ(comparison.rows(), 0u);
  ASSERT_EQ(comparison.left_out.size(), 1u);
  EXPECT_NE(comparison.left_out[0].find("p_at_boundary"), std::string::npos) << comparison.left_out[0];
}

}  // namespace
}  // namespace quillmere::fittool
