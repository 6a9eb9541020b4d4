#pragma once
// What the comparisons across the data sets of a run give: one row per test, plain numbers and names.
// The comparisons (resample/comparison.h) fill it; the writers take it and know nothing of fitting.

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

struct Comparison {
  std::vector<ComparisonRow> rows;
  // One sentence for each data set left out, and why ("FILE, set N (TITLE): status ...").
  std::vector<std::string> left_out;
};

}  // namespace quillmere::fittool
