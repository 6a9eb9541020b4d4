#pragma once
// What the comparisons across the data sets of a run give: one row per test, plain numbers and names.
// The comparisons (resample/comparison.h) fill it; the writers take it and know nothing of fitting.
// The pairwise tests are kept as numbers alone, a few per pair, and their rows are made one at a time
// as they are written, so a run of many data sets never holds the table or its text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fittool/model/result.h"

namespace quillmere::fittool {

// One row of the comparisons table. Overall rows compare all the data sets taken; pairwise rows one
// pair, named in the _a and _b fields (empty and absent in overall rows).
struct ComparisonRow {
  std::string kind;        // "overall" or "pairwise"
  std::string hypothesis;  // "common_p", "common_theta" or "common_model"
  std::int64_t data_sets = 0;
  std::string file_a;
  std::optional<std::int64_t> set_a;
  std::string title_a;
  std::string file_b;
  std::optional<std::int64_t> set_b;
  std::string title_b;
  double p_common = not_available;      // ML estimates under the hypothesis, where it shares them
  double theta_common = not_available;
  double lr_statistic = not_available;  // 2 (sum of the separate maxima - the maximum under the hypothesis)
  std::optional<std::int64_t> df;
  double p_value = not_available;       // P(chi-square with df >= lr_statistic)
  double p_value_holm = not_available;  // pairwise rows: Holm's step-down adjustment over all pairs
  // With a bootstrap (overall rows only).
  std::optional<std::int64_t> bootstrap_replicates;
  std::optional<std::int64_t> bootstrap_failures;
  double p_value_bootstrap = not_available;
};

// The test of a common p for one pair of the data sets compared (1 df); NA where its fit failed.
struct PairTest {
  double p_common = not_available;
  double lr_statistic = not_available;
  double p_value = not_available;
  double p_value_holm = not_available;
};

// A data set the comparisons take, as the pairwise rows name it.
struct ComparedName {
  std::string file;
  std::int64_t set_number = 0;
  std::string title;
};

struct Comparison {
  // The overall tests (common p, common theta, one model for all); none when fewer than two data sets
  // could be compared, and then no pairs either.
  std::vector<ComparisonRow> overall;
  // The data sets compared, in input order, and the test of every pair of them: (0, 1), (0, 2), ...,
  // (0, k - 1), (1, 2), ..., (k - 2, k - 1), so pair (a, b) follows the pairs of every data set
  // before a.
  std::vector<ComparedName> data_sets;
  std::vector<PairTest> pairs;
  // One sentence for each data set left out, and why ("FILE, set N (TITLE): status ...").
  std::vector<std::string> left_out;

  // The rows of the table: the overall tests, then the pairs.
  std::size_t rows() const { return overall.size() + pairs.size(); }

  // Hands every row of the table to visit(const ComparisonRow&) in the table's order. A pairwise row
  // is made only when it is handed on, in one row that every pair refills: a visit that keeps the row
  // must copy it.
  template <typename Visit>
  void for_each_row(Visit&& visit) const {
    for (const ComparisonRow& row : overall) visit(row);
    ComparisonRow row;
    row.kind = "pairwise";
    row.hypothesis = "common_p";
    row.data_sets = 2;
    row.df = 1;
    std::size_t at = 0;
    for (std::size_t a = 0; a < data_sets.size(); ++a) {
      for (std::size_t b = a + 1; b < data_sets.size() && at < pairs.size(); ++b, ++at) {
        row.file_a = data_sets[a].file;
        row.set_a = data_sets[a].set_number;
        row.title_a = data_sets[a].title;
        row.file_b = data_sets[b].file;
        row.set_b = data_sets[b].set_number;
        row.title_b = data_sets[b].title;
        const PairTest& test = pairs[at];
        row.p_common = test.p_common;
        row.lr_statistic = test.lr_statistic;
        row.p_value = test.p_value;
        row.p_value_holm = test.p_value_holm;
        visit(static_cast<const ComparisonRow&>(row));
      }
    }
  }
};

}  // namespace quillmere::fittool
