#include "fittool/model/unit_lists.h"
#include "fittool/analysis/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fittool/analysis/dispersion_tests.h"
#include "fittool/analysis/distributions.h"
#include "fittool/analysis/frequencies.h"
#include "fittool/analysis/likelihood.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Random data from the project's own streams (resample/random.h), not from std:: distributions, whose
// algorithms differ between standard libraries: the same data sets on every build.
Xoshiro256StarStar test_stream(std::uint64_t seed) { return Xoshiro256StarStar(seed); }
std::int32_t uniform_between(Xoshiro256StarStar& stream, std::int32_t low, std::int32_t high) {
  const auto span = static_cast<double>(high - low + 1);
  return std::min(high, low + static_cast<std::int32_t>(uniform(stream) * span));
}
double uniform_between(Xoshiro256StarStar& stream, double low, double high) {
  return low + (high - low) * uniform(stream);
}
// The chi-square quantile with 1 df at 0.95.
constexpr double cut_95 = 3.841458820694124;

DataSet units(std::vector<std::int32_t> x, std::vector<std::int32_t> n) {
  DataSet data;
  data.file = "test.csv";
  data.set_number = 1;
  data.title = "test";
  data.layout = "units";
  data.rows = rows_of_units(x, n);
  return data;
}

bool exists(double v) { return !std::isnan(v); }

// Each way a fit can end, from a small data set that shows why it ends there, with the values that
// must exist there (and those that must not) and what the status fixes by hand.
TEST(analyse, ends_each_fit_where_its_data_put_it) {
  struct Case {
    const char* name;
    DataSet data;
    FitStatus status;
    bool has_theta;      // theta_ml exists
    bool has_se;         // standard errors and covariance exist
    double p;            // by hand
    double loglik;       // by hand, constant included (NaN: not fixed by hand)
  };
  const double third = 1.0 / 3.0;
  const Case cases[] = {
      // Less spread than the binomial's: the likelihood falls in theta from theta = 0.
      {"theta_at_zero", units({5, 5, 4, 6, 5, 5}, {10, 10, 10, 10, 10, 10}), FitStatus::theta_at_zero, true, false,
       0.5, not_available},
      // Bernoulli trials: the likelihood is x ln p + (N - x) ln(1 - p) whatever theta is.
      {"every_n_1", units({1, 0, 0, 1, 0, 0}, {1, 1, 1, 1, 1, 1}), FitStatus::theta_not_identifiable, false, false,
       third, 2 * std::log(third) + 4 * std::log(1 - third)},
      {"every_x_0", units({0, 0, 0}, {4, 7, 1}), FitStatus::p_at_boundary, false, false, 0.0, 0.0},
      {"every_x_n", units({4, 7, 1}, {4, 7, 1}), FitStatus::p_at_boundary, false, false, 1.0, 0.0},
      // Whole units affected or not: as theta grows each unit tends to all-or-nothing, so L rises
      // towards p^A (1 - p)^B with A = 1 unit of 3 all affected.
      {"all_or_nothing", units({0, 5, 0}, {5, 5, 8}), FitStatus::theta_at_infinity, true, false, third,
       std::log(third) + 2 * std::log(1 - third)},
      {"two_units", units({1, 9}, {10, 10}), FitStatus::converged, true, true, 0.5, not_available},
      {"one_unit", units({1}, {10}), FitStatus::rejected, false, false, not_available, not_available},
      {"x_above_n", units({1, 11}, {10, 10}), FitStatus::rejected, false, false, not_available, not_available},
      {"n_of_0", units({0, 1}, {0, 10}), FitStatus::rejected, false, false, not_available, not_available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataSetResult r = analyse(c.data, AnalysisOptions{});
    EXPECT_EQ(r.status, c.status) << status_word(r.status);
    EXPECT_EQ(r.message.empty(), c.status == FitStatus::converged) << r.message;
    if (c.status == FitStatus::rejected) {
      EXPECT_FALSE(exists(r.p_ml));
      EXPECT_FALSE(exists(r.loglik_bb));
      // the row still says what was read
      const std::vector<std::int32_t> x = unit_x(c.data), n = unit_n(c.data);
      EXPECT_EQ(r.units, static_cast<std::int64_t>(n.size()));
      EXPECT_EQ(r.observations, std::accumulate(n.begin(), n.end(), std::int64_t{0}));
      EXPECT_EQ(r.affected, std::accumulate(x.begin(), x.end(), std::int64_t{0}));
      continue;
    }
    // The binomial ML p is sum x / sum n, exactly as a quotient of the two totals.
    EXPECT_NEAR(r.p_ml, c.p, 1e-12);
    if (exists(c.loglik)) {
      EXPECT_NEAR(r.loglik_bb, c.loglik, 1e-12);
    }
    EXPECT_EQ(exists(r.theta_ml), c.has_theta);
    EXPECT_EQ(exists(r.se_p), c.has_se);
    EXPECT_EQ(exists(r.se_theta), c.has_se);
    EXPECT_EQ(exists(r.cov_p_theta), c.has_se);
    EXPECT_EQ(exists(r.rho_ml), c.has_theta);
    // What exists for every fitted data set.
    for (const double v : {r.loglik_bb, r.loglik_binomial, r.aic_bb, r.aic_binomial, r.lr_statistic, r.lr_p_value,
                           r.p_ci_low, r.p_ci_high, r.theta_ci_low, r.theta_ci_high, r.gof_bb.statistic,
                           r.gof_binomial.statistic}) {
      EXPECT_TRUE(exists(v));
    }
    EXPECT_LE(r.p_ci_low, r.p_ml);
    EXPECT_GE(r.p_ci_high, r.p_ml);
    EXPECT_EQ(r.table.observed.size(), static_cast<std::size_t>(*r.n_max) + 1);
  }
}

TEST(analyse, boundary_cases_have_their_closed_forms) {
  // Every x = 0 among 3 units: the profile of p is 3 ln(1 - p), so the upper end is 1 - e^(-cut / 6).
  const DataSetResult zero = analyse(units({0, 0, 0}, {4, 7, 1}), AnalysisOptions{});
  EXPECT_EQ(zero.p_ci_low, 0.0);
  EXPECT_NEAR(zero.p_ci_high, -std::expm1(-cut_95 / 6.0), 1e-15);
  EXPECT_EQ(zero.theta_ci_low, 0.0);
  EXPECT_EQ(zero.theta_ci_high, infinity);
  EXPECT_EQ(zero.lr_statistic, 0.0);
  EXPECT_EQ(zero.lr_p_value, 1.0);

  // theta at 0: the beta-binomial is the binomial, LR = 0 with p-value 1, and the theta interval
  // starts at 0 and ends where the profile's deviance reaches the cut.
  const DataSetResult binomial = analyse(units({5, 5, 4, 6, 5, 5}, {10, 10, 10, 10, 10, 10}), AnalysisOptions{});
  EXPECT_EQ(binomial.theta_ml, 0.0);
  EXPECT_EQ(binomial.lr_statistic, 0.0);
  EXPECT_EQ(binomial.lr_p_value, 1.0);
  EXPECT_EQ(binomial.loglik_bb, binomial.loglik_binomial);
  EXPECT_EQ(binomial.theta_ci_low, 0.0);
  EXPECT_GT(binomial.theta_ci_high, 0.0);
  EXPECT_TRUE(std::isfinite(binomial.theta_ci_high));

  // Whole units: theta = Inf, rho = 1, and the upper end of theta's interval is never reached.
  const DataSetResult whole = analyse(units({0, 5, 0}, {5, 5, 8}), AnalysisOptions{});
  EXPECT_EQ(whole.theta_ml, infinity);
  EXPECT_EQ(whole.rho_ml, 1.0);
  EXPECT_EQ(whole.theta_ci_high, infinity);
  EXPECT_GT(whole.lr_statistic, 0.0);
}

TEST(analyse, tests_that_say_nothing_give_no_p_value) {
  // Every n = 1: sum (x_i - p)^2 / (p q) = N whatever the data (here 10 on 9 df), so no p-value.
  const DataSetResult ones = analyse(units({1, 0, 0, 1, 0, 0, 0, 1, 0, 0}, std::vector<std::int32_t>(10, 1)),
                                     AnalysisOptions{});
  EXPECT_EQ(ones.status, FitStatus::theta_not_identifiable);
  EXPECT_NEAR(ones.homogeneity_chisq, 10.0, 1e-13);
  EXPECT_TRUE(std::isnan(ones.homogeneity_p_value));
  EXPECT_NE(ones.message.find("no homogeneity p-value"), std::string::npos);
  // Every unit all or nothing: the moment correlation is 1, so theta's moment estimate is infinite, not
  // the report's cap of 1e6.
  const DataSetResult whole = analyse(units({0, 5, 0, 5, 0}, {5, 5, 5, 5, 5}), AnalysisOptions{});
  EXPECT_EQ(whole.status, FitStatus::theta_at_infinity);
  EXPECT_EQ(whole.p_moment, 0.4);
  EXPECT_EQ(whole.theta_moment, infinity);
}

TEST(analyse, both_goodness_of_fit_tests_pool_by_one_rule) {
  // Five units: the expected frequencies of either model sum to exactly the minimum of 5 but for
  // rounding, on either side of it. Each test keeps its one class and gets a statistic of 0, not the
  // square of a rounding residue; df = 1 - 1 - parameters.
  struct Case { std::vector<std::int32_t> x, n; };
  // Each was pooled away by one test and kept by the other, or kept with a residue of 1e-31 or so.
  const Case cases[] = {{{4, 1, 1, 5, 3}, {6, 6, 6, 6, 6}},      {{8, 7, 6, 10, 2}, {10, 10, 10, 10, 10}},
                        {{2, 0, 7, 1, 3}, {8, 8, 8, 8, 8}},      {{0, 1, 5, 2, 9}, {11, 11, 11, 11, 11}},
                        {{1, 1, 2, 0, 3}, {3, 3, 3, 3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n[0]);
    const DataSetResult r = analyse(units(c.x, c.n), AnalysisOptions{});
    EXPECT_EQ(r.gof_bb.statistic, 0.0);
    EXPECT_EQ(r.gof_bb.df, -2);
    EXPECT_EQ(r.gof_binomial.statistic, 0.0);
    EXPECT_EQ(r.gof_binomial.df, -1);
    for (std::size_t x = 0; x < r.table.class_bb.size(); ++x) {
      EXPECT_EQ(r.table.class_bb[x], 1);
      EXPECT_EQ(r.table.class_binomial[x], 1);
    }
  }
}

TEST(analyse, generation_mode_gives_expected_frequencies_only) {
  DataSet data;
  data.generation = true;
  data.given_p = 0.25;
  data.given_theta = 0.5;
  data.generated_units = 40;
  data.generated_size = 3;
  const DataSetResult r = analyse(data, AnalysisOptions{});
  EXPECT_EQ(r.status, FitStatus::generated);
  EXPECT_TRUE(r.table.observed.empty());
  EXPECT_TRUE(std::isnan(r.p_ml));
  // By hand, a = p / theta = 1/2 and b = (1 - p) / theta = 3/2: P(0) = b (b + 1) (b + 2) / ((a + b)
  // (a + b + 1) (a + b + 2)) = (3/2)(5/2)(7/2) / (2 * 3 * 4) = 105 / 192; the binomial's is (3/4)^3.
  ASSERT_EQ(r.table.expected_bb.size(), 4U);
  EXPECT_NEAR(r.table.expected_bb[0], 40.0 * 105.0 / 192.0, 1e-12);
  EXPECT_NEAR(r.table.expected_binomial[0], 40.0 * 27.0 / 64.0, 1e-12);
}

// The figure's profile points: increasing theta from where the deviance is off the figure's top (or
// from 0, where it is the LR statistic) to a quarter beyond the upper end, each the full profile's
// value to far below a pixel, for an interval above 0, one from 0, theta at 0 and no interval at all.
TEST(analyse, theta_profile_points_are_the_profile_across_the_figure) {
  struct Case {
    const char* name;
    DataSet data;
    bool intervals;
    FitStatus status;
    bool from_zero;  // the interval starts at 0, or there is none
  };
  const Case cases[] = {
      {"interval above 0", units({1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16}, std::vector<std::int32_t>(12, 20)), true,
       FitStatus::converged, false},
      {"interval from 0", units({2, 5, 3, 7, 4, 1, 6, 3, 5, 4, 8, 2}, std::vector<std::int32_t>(12, 10)), true,
       FitStatus::converged, true},
      {"theta at 0", units({5, 5, 4, 6, 5, 5}, {10, 10, 10, 10, 10, 10}), true, FitStatus::theta_at_zero, true},
      {"no intervals", units({1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16}, std::vector<std::int32_t>(12, 20)), false,
       FitStatus::converged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisOptions options;
    options.profile_points = 15;
    options.intervals = c.intervals;
    const DataSetResult r = analyse(c.data, options);
    ASSERT_EQ(r.status, c.status);
    if (c.intervals) {
      EXPECT_EQ(r.theta_ci_low == 0.0, c.from_zero);
    }
    const auto& theta = r.profile.theta;
    const auto& deviance = r.profile.deviance;
    // the cut-off the figure draws across, at the intervals' level (0.95 here)
    EXPECT_NEAR(r.profile.cutoff, cut_95, 1e-13);
    ASSERT_GE(theta.size(), 15U);
    ASSERT_EQ(deviance.size(), theta.size());
    for (std::size_t i = 1; i < theta.size(); ++i) EXPECT_GT(theta[i], theta[i - 1]) << i;
    if (c.from_zero) {
      EXPECT_EQ(theta.front(), 0.0);
      // at theta = 0 the profile is the binomial's maximum
      EXPECT_NEAR(deviance.front(), r.lr_statistic, 1e-9);
    } else {
      EXPECT_GT(theta.front(), 0.0);
      EXPECT_GT(deviance.front(), 3.0 * cut_95);
    }
    if (c.intervals) {
      EXPECT_NEAR(theta.back(), 1.25 * r.theta_ci_high, 1e-12 * theta.back());
    } else {
      EXPECT_NEAR(theta.back(), 3.0 * r.theta_ml, 1e-12 * theta.back());
    }
    const Likelihood likelihood(c.data.rows);
    for (std::size_t i = 0; i < theta.size(); ++i) {
      double p = r.p_ml;
      const double exact = std::max(0.0, 2.0 * (r.loglik_bb - likelihood.profile_at_theta(theta[i], p)));
      EXPECT_NEAR(deviance[i], exact, 1e-7 * std::max(1.0, exact)) << "theta " << theta[i];
    }
  }
}

// The band of the size figure: at n = 5 with p = 0.25 and theta = 0.2 (a = 1.25, b = 3.75), P(X = 0) =
// prod over j < 5 of (b + j) / (a + b + j) = 0.35436 >= 0.025, P(X <= 3) = 0.93834 and P(X <= 4) =
// 0.98651 (by lgamma), so the band runs from x = 0 to 4; with more distinct sizes than asked for, the
// smallest and the largest are kept and the others spread between them.
TEST(size_band, holds_the_central_95_percent_at_sizes_spread_over_the_range) {
  const auto rows_of = [](std::vector<std::int32_t> sizes) {
    UnitRowList rows;
    for (const std::int32_t n : sizes) rows.push_back({0, n, 1});
    return rows;
  };
  const SizeBand small = size_band(rows_of({7, 5, 5, 7}), 0.25, 0.2, 0.25, 240);
  ASSERT_EQ(small.n, (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(small.x_low[0], 0);
  EXPECT_EQ(small.x_high[0], 4);
  // the binomial at p = 0.25, n = 5: P(X = 0) = 0.2373, P(X <= 2) = 0.8965, P(X <= 3) = 0.9844
  ASSERT_EQ(small.binomial_low.size(), 2U);
  EXPECT_EQ(small.binomial_low[0], 0);
  EXPECT_EQ(small.binomial_high[0], 3);

  // an almost binomial band at n = 100, p = 0.5: the central 95 % of Binomial(100, 0.5) is 40..60
  const SizeBand binomial = size_band(rows_of({100, 3}), 0.5, 1e-12, 0.5, 240);
  ASSERT_EQ(binomial.n.size(), 2U);
  EXPECT_EQ(binomial.x_low[1], 40);
  EXPECT_EQ(binomial.x_high[1], 60);
  EXPECT_EQ(binomial.binomial_low[1], 40);
  EXPECT_EQ(binomial.binomial_high[1], 60);

  std::vector<std::int32_t> many;
  for (std::int32_t n = 1000; n >= 1; --n) many.push_back(n);
  const SizeBand spread = size_band(rows_of(many), 0.3, 0.5, not_available, 240);
  ASSERT_EQ(spread.n.size(), 240U);
  EXPECT_TRUE(spread.binomial_low.empty());  // no binomial p, no binomial limits
  EXPECT_EQ(spread.n.front(), 1);
  EXPECT_EQ(spread.n.back(), 1000);
  for (std::size_t k = 1; k < spread.n.size(); ++k) EXPECT_GT(spread.n[k], spread.n[k - 1]);
  for (std::size_t k = 0; k < spread.n.size(); ++k) {
    EXPECT_LE(spread.x_low[k], spread.x_high[k]);
    EXPECT_LE(spread.x_high[k], spread.n[k]);
  }
}

// Units by class of x/n: x = 0 alone, then tenths, each unit's probabilities summed into the classes
// of its own size. At n = 5 the x of 1 to 5 fall into the classes 2, 4, 6, 8, 10 (x/n = 0.2 is in
// (0.1, 0.2]); Binomial(5, 0.25) gives P(X = 1) = 5 (0.25) (0.75)^4 = 0.3955078125. At n = 20,
// x = 1 and 2 both fall into (0, 0.1].
TEST(proportion_classes, count_units_by_tenths_of_x_over_n) {
  EXPECT_EQ(proportion_class(0, 7), 0U);
  EXPECT_EQ(proportion_class(1, 5), 2U);
  EXPECT_EQ(proportion_class(1, 20), 1U);
  EXPECT_EQ(proportion_class(2, 20), 1U);
  EXPECT_EQ(proportion_class(3, 20), 2U);
  EXPECT_EQ(proportion_class(20, 20), 10U);
  const UnitRowList rows{{1, 5, 3}, {0, 20, 1}, {2, 20, 2}};
  const ProportionClasses classes = proportion_classes(rows, 0.25, 0.2, 0.25);
  ASSERT_EQ(classes.observed.size(), proportion_class_count);
  EXPECT_EQ(classes.observed[0], 1);
  EXPECT_EQ(classes.observed[1], 2);
  EXPECT_EQ(classes.observed[2], 3);
  double bb = 0.0;
  double binomial = 0.0;
  for (std::size_t k = 0; k < proportion_class_count; ++k) bb += classes.expected_bb[k], binomial += classes.expected_binomial[k];
  // every unit's probabilities sum to 1 (to rounding)
  EXPECT_NEAR(bb, 6.0, 1e-12);
  EXPECT_NEAR(binomial, 6.0, 1e-12);
  // class 4 holds x = 2 of n = 5 and x = 7, 8 of n = 20; class 2 holds x = 1 of n = 5 and x = 3, 4 of n = 20
  std::vector<double> pmf5(6);
  std::vector<double> pmf20(21);
  binomial_pmf(5, 0.25, pmf5);
  binomial_pmf(20, 0.25, pmf20);
  EXPECT_NEAR(pmf5[1], 0.3955078125, 1e-15);
  EXPECT_NEAR(classes.expected_binomial[2], 3.0 * pmf5[1] + 3.0 * (pmf20[3] + pmf20[4]), 1e-12);
  EXPECT_NEAR(classes.expected_binomial[4], 3.0 * pmf5[2] + 3.0 * (pmf20[7] + pmf20[8]), 1e-12);
}

// One data set's error becomes its own status and message; the others' results are untouched.
TEST(run_or_fail, turns_an_error_into_the_data_sets_status) {
  struct Case {
    const char* name;
    void (*step)();
    FitStatus status;
    const char* message;
  };
  const Case cases[] = {
      {"no error", [] {}, FitStatus::converged, "as the step left it"},
      {"an error", [] { throw std::runtime_error("a quantile out of range"); }, FitStatus::failed,
       "could not analyse it: a quantile out of range"},
      {"no memory", [] { throw std::bad_alloc(); }, FitStatus::rejected, "not enough memory to analyse it"},
  };
  const DataSet data = units({1, 2, 3}, {5, 5, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetResult result;
    result.status = FitStatus::converged;
    result.message = "as the step left it";
    result.p_ml = 0.4;
    run_or_fail(data, result, "analyse", [&] {
      result.p_ml = 0.5;
      c.step();
    });
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.file, c.status == FitStatus::converged ? "" : "test.csv");
    EXPECT_EQ(result.title, c.status == FitStatus::converged ? "" : "test");
    EXPECT_EQ(result.units, c.status == FitStatus::converged ? 0 : 3);
    EXPECT_EQ(result.affected, c.status == FitStatus::converged ? 0 : 6);
    // a failed data set keeps nothing of the step's half-done work
    if (c.status == FitStatus::converged) EXPECT_EQ(result.p_ml, 0.5);
    else EXPECT_TRUE(std::isnan(result.p_ml));
  }
}

// Counts stand for their units and are never expanded: 2 x 10^9 units in three rows cost what three
// units cost, and the fit is that of the proportions (ln L scales with the counts, its maximum does not
// move).
TEST(analyse, counts_of_billions_of_units_fit_as_their_proportions) {
  const auto rows_times = [](std::int64_t k) {
    DataSet data = units({}, {});
    data.layout = "counts";
    data.rows = {{0, 5, 6 * k}, {1, 5, 3 * k}, {4, 5, 1 * k}};
    return data;
  };
  const DataSetResult once = analyse(rows_times(1), AnalysisOptions{});
  const std::int64_t k = 200000000;
  const DataSetResult many = analyse(rows_times(k), AnalysisOptions{});
  ASSERT_EQ(once.status, FitStatus::converged);
  ASSERT_EQ(many.status, FitStatus::converged) << many.message;
  EXPECT_EQ(many.units, 10 * k);
  EXPECT_EQ(many.observations, 50 * k);
  EXPECT_EQ(many.affected, 7 * k);
  EXPECT_EQ(many.table.observed[4], k);
  // Both maxima to the fits' 1e-10 relative tolerance.
  EXPECT_NEAR(many.p_ml, once.p_ml, 1e-9 * once.p_ml);
  EXPECT_NEAR(many.theta_ml, once.theta_ml, 1e-9 * once.theta_ml);
  EXPECT_NEAR(many.loglik_bb, static_cast<double>(k) * once.loglik_bb, 1e-12 * std::fabs(many.loglik_bb));
  EXPECT_NEAR(many.p_moment, once.p_moment, 1e-14);
  // The intervals shrink as 1/sqrt(k).
  EXPECT_LT(many.p_ci_high - many.p_ci_low, 1e-3 * (once.p_ci_high - once.p_ci_low));
}

// Units of 10^9: the fit costs what the distinct values cost, and the frequency table, a row for each
// x up to n, is not made.
TEST(analyse, sizes_beyond_the_table_limit_are_fitted_without_a_table) {
  DataSet data = units({}, {});
  data.rows = {{300000000, 1000000000, 3}, {520000000, 1000000000, 2}, {90000000, 999999999, 4}, {610000000, 999999999, 1}};
  const DataSetResult r = analyse(data, AnalysisOptions{});
  ASSERT_EQ(r.status, FitStatus::converged) << r.message;
  EXPECT_GT(r.theta_ml, 0.0);
  EXPECT_TRUE(exists(r.theta_ci_high));
  EXPECT_TRUE(r.table.observed.empty());
  EXPECT_TRUE(std::isnan(r.gof_bb.statistic));
  EXPECT_NE(r.message.find("no frequency table"), std::string::npos) << r.message;
}

// Expected frequencies for mixed sizes against the sum over the units of each unit's own pmf, for a
// mix of few sizes (one pmf per size) and of many (the urn recurrence over all sizes).
TEST(expected_frequencies, are_the_sum_of_the_units_probabilities) {
  Xoshiro256StarStar random = test_stream(12);
  struct Case { const char* name; std::int32_t units, smallest, largest; double p, theta; };
  const Case cases[] = {{"few_sizes", 40, 30, 33, 0.2, 0.15}, {"many_sizes", 400, 1, 300, 0.35, 0.8},
                        {"binomial_many_sizes", 300, 1, 250, 0.07, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> n(static_cast<std::size_t>(c.units));
    for (std::int32_t& v : n) v = uniform_between(random, c.smallest, c.largest);
    std::int32_t largest = 0;
    for (const std::int32_t v : n) largest = std::max(largest, v);
    std::vector<double> direct(static_cast<std::size_t>(largest) + 1, 0.0);
    for (const std::int32_t ni : n) {
      std::vector<double> pmf(static_cast<std::size_t>(ni) + 1);
      beta_binomial_pmf(ni, c.p, c.theta, pmf);
      for (std::size_t x = 0; x < pmf.size(); ++x) direct[x] += pmf[x];
    }
    std::vector<double> expected(direct.size());
    expected_frequencies(count_sizes(rows_of_units(n, n), largest), c.p, c.theta, expected);
    double total = 0.0;
    for (std::size_t x = 0; x < direct.size(); ++x) {
      SCOPED_TRACE(x);
      total += expected[x];
      // Both routes lose a few roundings per size; values below 1e-290 are at underflow.
      EXPECT_NEAR(expected[x], direct[x], 1e-11 * direct[x] + 1e-290);
    }
    EXPECT_NEAR(total, c.units, 1e-9 * c.units);
  }
}

TEST(goodness_of_fit, pools_small_classes_from_the_top_and_numbers_them) {
  // By hand, with a minimum of 5: x = 4 (0.5) and x = 3 (3.5 with it) fall into x = 2 (E 11.5,
  // O 12); x = 0 (1.0) joins x = 1 (E 7, O 7). Two classes stand: X2 = 0.5^2 / 11.5.
  const std::vector<double> expected{1.0, 6.0, 8.0, 3.0, 0.5};
  const std::vector<std::int32_t> observed{2, 5, 9, 3, 0};
  std::vector<std::int32_t> classes(5);
  const GoodnessOfFit none_fitted = goodness_of_fit(expected, observed, 4, 5.0, 0, classes);
  EXPECT_NEAR(none_fitted.statistic, 0.25 / 11.5, 1e-15);
  EXPECT_EQ(none_fitted.df, 1);
  EXPECT_EQ(none_fitted.pooled_classes, 3);
  // P(chi-square_1 > X2) = erfc(sqrt(X2 / 2)).
  EXPECT_NEAR(none_fitted.p_value, std::erfc(std::sqrt(0.25 / 11.5 / 2.0)), 1e-14);
  EXPECT_EQ(classes, (std::vector<std::int32_t>{1, 1, 2, 2, 2}));
  // Two fitted parameters leave df = -1: no p-value.
  const GoodnessOfFit two_fitted = goodness_of_fit(expected, observed, 4, 5.0, 2, classes);
  EXPECT_EQ(two_fitted.df, -1);
  EXPECT_TRUE(std::isnan(two_fitted.p_value));
}

TEST(dispersion_tests, agree_with_the_formulas_by_hand) {
  // x = 0 and 4 of 4 each, p = 1/2: X2 = (2^2 + 2^2) / (4 / 4) = 8 with 1 df, P = erfc(2);
  // Z = (8 / (1/4) - 8) / sqrt(2 * 24) = 24 / sqrt(48), one-sided normal tail.
  const std::vector<std::int32_t> x{0, 4};
  const std::vector<std::int32_t> n{4, 4};
  const DispersionTests t = dispersion_tests(rows_of_units(x, n), 0.5);
  EXPECT_NEAR(t.homogeneity_chisq, 8.0, 1e-14);
  EXPECT_EQ(t.homogeneity_df, 1);
  EXPECT_NEAR(t.homogeneity_p_value, std::erfc(2.0), 1e-16);
  EXPECT_NEAR(t.dispersion_index, 8.0, 1e-14);
  EXPECT_NEAR(t.calpha_z, 24.0 / std::sqrt(48.0), 1e-14);
  EXPECT_NEAR(t.calpha_p_value, 0.5 * std::erfc(24.0 / std::sqrt(48.0) / std::sqrt(2.0)), 1e-17);
}

TEST(dispersion_tests, hold_totals_beyond_32_bits) {
  // 200,000 units of 10,000 with x alternately 4,000 and 6,000: sum n (n - 1) = 2e13, beyond 32 bits.
  const std::size_t count = 200000;
  std::vector<std::int32_t> x(count);
  const std::vector<std::int32_t> n(count, 10000);
  for (std::size_t i = 0; i < count; ++i) x[i] = i % 2 == 0 ? 4000 : 6000;
  const DispersionTests t = dispersion_tests(rows_of_units(x, n), 0.5);
  const double units = static_cast<double>(count);
  // Each unit: (x - n p)^2 = 1e6, n p q = 2500.
  EXPECT_NEAR(t.homogeneity_chisq, units * 400.0, 1e-9 * units * 400.0);
  const double z = units * (4e6 - 1e4) / std::sqrt(2.0 * units * 1e4 * 9999.0);
  EXPECT_NEAR(t.calpha_z, z, 1e-9 * z);
}

// Units that all have one proportion give a homogeneity chi-square of 0 (or of rounding), whose upper
// tail is 1: the library's evaluation of it overflows once the df is in the thousands, so this is the
// test's own answer there, and the library's below.
TEST(dispersion_tests, a_chi_square_far_below_a_large_df_has_an_upper_tail_of_1) {
  struct Case {
    const char* name;
    UnitRowList rows;
    double p;
  };
  const Case cases[] = {
      {"5,000 units of one proportion", {{2, 10, 2500}, {1, 5, 2500}}, 0.2},
      {"2^31 - 1 units of one proportion", {{1, 5, 2147483647}}, 0.2},
      {"a hundred units, the library's own", {{1, 4, 100}}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DispersionTests t = dispersion_tests(c.rows, c.p);
    EXPECT_NEAR(t.homogeneity_chisq, 0.0, 1e-9);
    EXPECT_EQ(t.homogeneity_p_value, 1.0);
    EXPECT_NEAR(t.dispersion_index, 0.0, 1e-9);
  }
}

// Random data sets of every shape (few units and many, equal and mixed sizes, p near 0 and 1, little
// and much spread): wherever an interval end is finite and away from a bound, the profile's deviance
// there is the cut, and the maximum is no lower than the likelihood a little way off.
TEST(analyse, interval_ends_lie_on_the_cut_for_random_data) {
  Xoshiro256StarStar random = test_stream(2026);
  int fitted = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const std::int32_t count = uniform_between(random, 2, 60);
    const std::int32_t smallest = uniform_between(random, 1, 30);
    const std::int32_t largest = smallest + uniform_between(random, 0, 40);
    const double p = uniform_between(random, 0.005, 0.995);
    const double theta = std::exp(uniform_between(random, -6.0, 2.0));
    DataSet data = units({}, {});
    for (std::int32_t i = 0; i < count; ++i) {
      const double share = beta_variate(random, p / theta, (1.0 - p) / theta);
      const std::int32_t n = uniform_between(random, smallest, largest);
      data.rows.push_back({binomial_variate(random, n, std::isfinite(share) ? share : p), n, 1});
    }
    const DataSetResult r = analyse(data, AnalysisOptions{});
    ASSERT_NE(r.status, FitStatus::not_converged) << r.message;
    ASSERT_NE(r.status, FitStatus::rejected) << r.message;
    if (r.status != FitStatus::converged && r.status != FitStatus::theta_at_zero) continue;
    ++fitted;
    const Likelihood likelihood(data.rows);
    // Within the rounding of ln L (sums of a few thousand terms): at theta = 0 the likelihood may be
    // flat in theta to that level.
    const double rounding = 1e-12 * std::fabs(r.loglik_bb);
    for (const double step : {-1e-4, 1e-4}) {
      EXPECT_GE(r.loglik_bb + rounding, likelihood.log_likelihood(r.p_ml * (1.0 + step), r.theta_ml));
      EXPECT_GE(r.loglik_bb + rounding, likelihood.log_likelihood(r.p_ml, r.theta_ml * (1.0 + step) + 1e-12));
    }
    // The deviance at an end is cut to the accuracy of the end's location (1e-10 standard errors
    // or so), which moves it by far less than 1e-6.
    for (const double end : {r.p_ci_low, r.p_ci_high}) {
      if (end <= 0.0 || end >= 1.0) continue;
      double theta_here = not_available;
      EXPECT_NEAR(2.0 * (r.loglik_bb - likelihood.profile_at_p(end, theta_here)), cut_95, 1e-6) << end;
    }
    for (const double end : {r.theta_ci_low, r.theta_ci_high}) {
      if (end <= 0.0 || !std::isfinite(end)) continue;
      double p_here = not_available;
      EXPECT_NEAR(2.0 * (r.loglik_bb - likelihood.profile_at_theta(end, p_here)), cut_95, 1e-6) << end;
    }
    if (r.theta_ci_low == 0.0) {
      double p_here = not_available;
      EXPECT_LE(2.0 * (r.loglik_bb - likelihood.profile_at_theta(0.0, p_here)), cut_95 + 1e-9);
    }
    EXPECT_LE(r.theta_ci_low, r.theta_ml);
    EXPECT_GE(r.theta_ci_high, r.theta_ml);
  }
  // Most draws give an ordinary fit; the rest end on a boundary that has its own test.
  EXPECT_GT(fitted, 200);
}

TEST(analyse, threads_sharing_a_data_set_get_the_same_results) {
  const DataSet data = units({1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16}, std::vector<std::int32_t>(12, 20));
  const DataSetResult alone = analyse(data, AnalysisOptions{});
  std::vector<DataSetResult> results(4);
  std::vector<std::thread> threads;
  for (DataSetResult& r : results) threads.emplace_back([&] { r = analyse(data, AnalysisOptions{}); });
  for (std::thread& t : threads) t.join();
  for (const DataSetResult& r : results) {
    EXPECT_EQ(r.p_ml, alone.p_ml);
    EXPECT_EQ(r.theta_ci_high, alone.theta_ci_high);
    EXPECT_EQ(r.loglik_bb, alone.loglik_bb);
  }
}

}  // namespace
}  // namespace quillmere::fittool
