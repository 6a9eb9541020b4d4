#include "fittool/resample/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

const ComparisonRow& row_of(const Comparison& comparison, const char* kind, const char* hypothesis) {
  for (const ComparisonRow& row : comparison.rows) {
    if (row.kind == kind && row.hypothesis == hypothesis) return row;
  }
  ADD_FAILURE() << "no row " << kind << " " << hypothesis;
  return comparison.rows.front();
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
  ASSERT_EQ(comparison.rows.size(), 4u);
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
    const ComparisonRow& row = row_of(comparison, c.kind, c.hypothesis);
    EXPECT_NEAR(row.lr_statistic, c.lr, 1e-10);
    ASSERT_TRUE(row.df.has_value());
    EXPECT_EQ(*row.df, c.df);
    EXPECT_NEAR(row.p_value, c.lr > 0.0 ? chi_square_tail(c.lr, static_cast<double>(c.df)) : 1.0, 1e-10);
    EXPECT_TRUE(std::isnan(row.p_value_bootstrap));
  }
  EXPECT_NEAR(row_of(comparison, "overall", "common_p").p_common, 0.375, 1e-8);
  const ComparisonRow& pair = row_of(comparison, "pairwise", "common_p");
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
    const ComparisonRow& row = row_of(comparison, "overall", c.hypothesis);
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
  std::vector<double> raw;
  for (const ComparisonRow& row : comparison.rows) {
    if (row.kind == "pairwise") raw.push_back(row.p_value);
  }
  ASSERT_EQ(raw.size(), 3u);
  const std::vector<double> adjusted = holm_adjust(raw);
  std::size_t k = 0;
  for (const ComparisonRow& row : comparison.rows) {
    if (row.kind == "pairwise") {
      EXPECT_EQ(row.p_value_holm, adjusted[k++]);
    }
  }
  const ComparisonRow& first_pair = comparison.rows[3];
  const double pair_lr = 2.0 * (over_both(sets[0]) + over_both(sets[1]) - maximum_over(1e-6, 1.0 - 1e-6, [&](double p) {
                                  return over_theta(sets[0], p) + over_theta(sets[1], p);
                                }));
  EXPECT_EQ(first_pair.set_a, 1);
  EXPECT_EQ(first_pair.set_b, 2);
  EXPECT_NEAR(first_pair.lr_statistic, pair_lr, 1e-7);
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
  for (const Comparison& other : comparisons) {
    ASSERT_EQ(other.rows.size(), comparisons[0].rows.size());
    for (std::size_t r = 0; r < other.rows.size(); ++r) {
      SCOPED_TRACE(other.rows[r].hypothesis);
      EXPECT_EQ(other.rows[r].bootstrap_failures, comparisons[0].rows[r].bootstrap_failures);
      EXPECT_EQ(std::memcmp(&other.rows[r].p_value_bootstrap, &comparisons[0].rows[r].p_value_bootstrap, sizeof(double)),
                0);
    }
  }
  const ComparisonRow& common_p = row_of(comparisons[0], "overall", "common_p");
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
    if (comparison.rows.size() < 3) continue;  // a draw whose fit is not comparable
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
  EXPECT_TRUE(comparison.rows.empty());
  ASSERT_EQ(comparison.left_out.size(), 1u);
  EXPECT_NE(comparison.left_out[0].find("p_at_boundary"), std::string::npos) << comparison.left_out[0];
}

}  // namespace
}  // namespace quillmere::fittool
