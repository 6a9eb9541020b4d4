#pragma once
// The analysis of one data set: maximum likelihood to full precision, inference, tests. It writes
// nothing and keeps nothing, so the bootstrap and the comparisons may call it again and again, and
// threads share nothing but their input.

#include <cstdint>
#include <string>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// The frequency table has a row for each x from 0 to the largest n, and its expected frequencies cost
// a pass over them for each distinct size: above this largest n there is no table and no goodness of
// fit (the likelihood's cost is set by the distinct values, not by n, and has no such limit).
inline constexpr std::int32_t frequency_table_largest_size = 1000000;

struct AnalysisOptions {
  double level = 0.95;  // confidence level of the profile-likelihood intervals, 0 < level < 1
  bool intervals = true;
  int profile_points = 0;  // points of the theta profile kept for figures; 0 keeps none
};

DataSetResult analyse(const DataSet& data, const AnalysisOptions& options);

// The row of a data set that is not analysed, for the reason why: its name, its number of units and
// the totals of n and x as they were read, status rejected. Needs no memory beyond the row, so it
// serves when the analysis ran out of it.
DataSetResult rejected(const DataSet& data, std::string why);

}  // namespace quillmere::fittool
