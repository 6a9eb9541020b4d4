#include "fittool/resample/bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/resample/random.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/resample/worker_pool.h"

namespace quillmere::fittool {
namespace {

// A data set from its frequency table: frequencies[x] units with x affected, all of size n.
DataSet equal_sizes(const char* file, std::int64_t set_number, std::int32_t n, const std::vector<int>& frequencies) {
  DataSet data;
  data.file = file;
  data.set_number = set_number;
  data.title = file;
  data.layout = "units";
  for (std::size_t x = 0; x < frequencies.size(); ++x) {
    for (int k = 0; k < frequencies[x]; ++k) data.rows.push_back({static_cast<std::int32_t>(x), n, 1});
  }
  return data;
}

// Dogwood anthracnose 1990: 168 plots of 10 trees, counted by diseased trees 0..9.
DataSet dogwood_1990() { return equal_sizes("dogwood_anthracnose_1990.csv", 1, 10, {92, 15, 16, 13, 6, 9, 9, 5, 2, 1}); }

// The bootstrap needs the status of the data set's own fit; the likelihood gives it directly.
DataSetResult fitted(const DataSet& data) {
  DataSetResult result;
  FitScratch scratch;
  result.status = fit_statistics(data.rows, UnitSizes(data.rows), data.min_expected, StatisticsWanted::all, scratch).status;
  return result;
}

// Every bootstrap field, bit for bit.
void expect_same_bootstrap(const DataSetResult& a, const DataSetResult& b) {
  EXPECT_EQ(a.bootstrap_replicates, b.bootstrap_replicates);
  EXPECT_EQ(a.bootstrap_failures, b.bootstrap_failures);
  for (const auto field : {&DataSetResult::lr_p_value_bootstrap, &DataSetResult::gof_bb_p_value_bootstrap,
                           &DataSetResult::gof_binomial_p_value_bootstrap}) {
    EXPECT_EQ(std::memcmp(&(a.*field), &(b.*field), sizeof(double)), 0) << a.*field << " against " << b.*field;
  }
}

TEST(fit_statistics, are_those_of_the_results_table) {
  // The bootstrap's own refit path against the analysis, on the seven reference data sets: the same
  // likelihood and the same pooled tests, so the same statistics but for the last bits of the maximum
  // (the analysis starts from the moment estimates).
  const std::filesystem::path folder = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "src" / "fittool" / "testdata" / "reference";
  for (const char* name : {"budworm", "carrots", "prinia", "huggins89", "dogwood_anthracnose_1990",
                           "pyrethrum_ray_blight", "tobacco_viruses"}) {
    SCOPED_TRACE(name);
    std::vector<DataSet> sets;
    const std::string path = (folder / (std::string(name) + ".csv")).string();
    const ReadSummary summary =
        read_data_sets(path, path, ReadOptions{}, [&](DataSet&& data) { sets.push_back(std::move(data)); });
    ASSERT_TRUE(summary.errors.empty());
    ASSERT_EQ(sets.size(), 1u);
    const DataSetResult table = analyse(sets[0], AnalysisOptions{0.95, false, 0});
    FitScratch scratch;
    const FitStatistics s =
        fit_statistics(sets[0].rows, UnitSizes(sets[0].rows), sets[0].min_expected, StatisticsWanted::all, scratch);
    EXPECT_EQ(s.status, table.status);
    EXPECT_NEAR(s.lr_statistic, table.lr_statistic, 1e-8);
    EXPECT_NEAR(s.gof_bb, table.gof_bb.statistic, 1e-8 * (1.0 + table.gof_bb.statistic));
    EXPECT_NEAR(s.gof_binomial, table.gof_binomial.statistic, 1e-12 * (1.0 + table.gof_binomial.statistic));
  }
}

TEST(bootstrap, gives_the_same_p_values_for_every_number_of_threads) {
  const DataSet data = dogwood_1990();
  const BootstrapOptions options{199, 20261222};
  std::vector<DataSetResult> results;
  for (const unsigned threads : {1u, 2u, 8u}) {
    WorkerPool pool(threads);
    DataSetResult result = fitted(data);
    bootstrap_data_set(data, result, options, pool);
    results.push_back(result);
  }
  ASSERT_TRUE(results[0].bootstrap_replicates.has_value());
  EXPECT_EQ(*results[0].bootstrap_replicates, 199);
  for (const DataSetResult& other : results) expect_same_bootstrap(results[0], other);
  // Dogwood 1990 is strongly over-dispersed (LR near 100): no binomial replicate reaches it.
  EXPECT_EQ(results[0].lr_p_value_bootstrap, 1.0 / 200.0);
  EXPECT_EQ(results[0].gof_binomial_p_value_bootstrap, 1.0 / 200.0);
  EXPECT_GT(results[0].gof_bb_p_value_bootstrap, 0.01);
}

TEST(bootstrap, gives_no_p_value_to_a_goodness_of_fit_test_without_degrees_of_freedom) {
  // 12 units of 20 pool into 2 classes under either model: df 2 - 1 - 2 and 2 - 1 - 1 are <= 0.
  const DataSet data = equal_sizes("small.csv", 1, 20, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 2, 2, 1, 1});
  const DataSetResult analysed = analyse(data, AnalysisOptions{});
  ASSERT_EQ(analysed.gof_bb.df, -1);
  ASSERT_EQ(analysed.gof_binomial.df, 0);
  DataSetResult result = analysed;
  WorkerPool pool(2);
  bootstrap_data_set(data, result, BootstrapOptions{99, 1}, pool);
  EXPECT_EQ(result.bootstrap_replicates, 99);
  EXPECT_TRUE(std::isfinite(result.lr_p_value_bootstrap));
  EXPECT_TRUE(std::isnan(result.gof_bb_p_value_bootstrap));
  EXPECT_TRUE(std::isnan(result.gof_binomial_p_value_bootstrap));
}

TEST(bootstrap, draws_a_row_with_a_count_as_its_units_one_by_one) {
  // Dogwood 1990 as ten rows with counts: the same streams, in the same order, the same p-values.
  const DataSet units = dogwood_1990();
  std::vector<UnitRow> merged;
  for (const UnitRow& row : units.rows) {
    if (!merged.empty() && merged.back().x == row.x) {
      ++merged.back().count;
    } else {
      merged.push_back(row);
    }
  }
  DataSet counted = units;
  counted.rows.clear();
  for (const UnitRow& row : merged) counted.rows.push_back(row);
  ASSERT_EQ(counted.rows.size(), 10u);
  const BootstrapOptions options{99, 7};
  WorkerPool pool(2);
  DataSetResult one_by_one = fitted(units);
  bootstrap_data_set(units, one_by_one, options, pool);
  DataSetResult by_rows = fitted(counted);
  bootstrap_data_set(counted, by_rows, options, pool);
  expect_same_bootstrap(one_by_one, by_rows);
}

TEST(bootstrap, of_a_data_set_depends_on_its_key_alone) {
  // The same units under another set number draw other streams; under the same key, the same p-values
  // whatever ran before on the pool.
  const BootstrapOptions options{99, 5};
  WorkerPool pool(4);
  DataSet first = equal_sizes("field.csv", 1, 6, {3, 5, 4, 2, 1, 0, 1});
  DataSetResult alone = fitted(first);
  bootstrap_data_set(first, alone, options, pool);

  DataSet other = dogwood_1990();
  DataSetResult other_result = fitted(other);
  bootstrap_data_set(other, other_result, options, pool);
  DataSetResult again = fitted(first);
  bootstrap_data_set(first, again, options, pool);
  expect_same_bootstrap(alone, again);
}

// Calibration of the LR test's bootstrap p-values under the null: data sets simulated from a binomial,
// each bootstrapped with B replicates.
//
// The LR statistic has an atom at 0 (theta at 0, about half of null data sets), where p = 1; above the
// atom the statistic is continuous, so by the exchangeability of the data set with its replicates
// P(p <= k / (B + 1)) = k / (B + 1) at every grid point below the atom's share. The empirical CDF of
// M p-values is checked at the grid points up to 0.3 against the uniform: by the Dvoretzky-Kiefer-
// Wolfowitz inequality with Massart's constant, P(sup |F_M - F| > eps) <= 2 exp(-2 M eps^2), so
// eps = sqrt(ln(2 / alpha) / (2 M)) bounds the distance with chance 1 - alpha. M = 400 and alpha = 1e-3
// give eps = 0.0975. The replicates' null is the fitted binomial, not the true one, which adds an
// error of order 1/N to the p-values, far below eps.
TEST(bootstrap, lr_p_values_are_uniform_under_the_null_and_small_under_over_dispersion) {
  constexpr int data_sets = 400;
  constexpr std::int64_t replicates = 99;
  constexpr double alpha = 1e-3;
  const double eps = std::sqrt(std::log(2.0 / alpha) / (2.0 * data_sets));
  WorkerPool pool(4);
  const BootstrapOptions options{replicates, 42};

  const auto simulated = [](std::int64_t number, double p, double theta) {
    DataSet data;
    data.file = "calibration";
    data.set_number = number;
    Xoshiro256StarStar stream(static_cast<std::uint64_t>(number) * 7919u + 17u);
    for (int i = 0; i < 30; ++i) {
      data.rows.push_back({beta_binomial_variate(stream, 10, p, theta), 10, 1});
    }
    return data;
  };

  std::vector<double> p_values;
  std::int64_t failures = 0;
  for (int k = 1; k <= data_sets; ++k) {
    const DataSet data = simulated(k, 0.2, 0.0);
    DataSetResult result = fitted(data);
    bootstrap_data_set(data, result, options, pool);
    ASSERT_TRUE(result.bootstrap_failures.has_value());
    failures += *result.bootstrap_failures;
    p_values.push_back(result.lr_p_value_bootstrap);
  }
  // A replicate whose variance is the binomial's to the last bit has a theta-gradient at 0 of rounding
  // size, where a refit may end not converged: counted, and rare.
  EXPECT_LE(failures, data_sets * replicates / 1000);
  std::sort(p_values.begin(), p_values.end());
  double distance = 0.0;
  for (std::int64_t grid = 1; grid <= 30; ++grid) {
    const double u = static_cast<double>(grid) / static_cast<double>(replicates + 1);
    const auto below = std::upper_bound(p_values.begin(), p_values.end(), u + 1e-12) - p_values.begin();
    distance = std::max(distance, std::fabs(static_cast<double>(below) / data_sets - u));
  }
  EXPECT_LT(distance, eps);

  // theta = 0.3 at 30 plots of 10: the LR test's power at the 5 % level is near 1; a bootstrap that
  // simulated from the wrong model or compared the wrong way round would put these p-values near 1.
  int small = 0;
  constexpr int over_dispersed = 40;
  for (int k = 1; k <= over_dispersed; ++k) {
    const DataSet data = simulated(10000 + k, 0.2, 0.3);
    DataSetResult result = fitted(data);
    bootstrap_data_set(data, result, options, pool);
    if (result.lr_p_value_bootstrap <= 0.05) ++small;
  }
  EXPECT_GE(small, over_dispersed - 3);
}

}  // namespace
}  // namespace quillmere::fittool
