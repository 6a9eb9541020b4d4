#pragma once
// The analysis of one data set: maximum likelihood to full precision, inference, tests. It writes
// nothing and keeps nothing, so the bootstrap and the comparisons may call it again and again, and
// threads share nothing but their input.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

struct AnalysisOptions {
  double level = 0.95;  // confidence level of the profile-likelihood intervals, 0 < level < 1
  bool intervals = true;
  int profile_points = 0;  // points of the theta profile kept for figures; 0 keeps none
  // Unit sizes at which the band of x/n is computed for figures (varying sizes only); 0 computes none.
  int band_sizes = 0;
};

DataSetResult analyse(const DataSet& data, const AnalysisOptions& options);

// The row of a data set that is not analysed, for the reason why: its name, its number of units and
// the totals of n and x as they were read, status rejected. Needs no memory beyond the row, so it
// serves when the analysis ran out of it.
DataSetResult rejected(const DataSet& data, std::string why);

// Runs step, a piece of data's analysis (analyse, the bootstrap) that fills result. When step ends with
// an error, result becomes data's rejected row (above) with the message "not enough memory to STEP it"
// when memory ran out, and with status failed and the message "could not STEP it: WHAT" for any other
// error: the error is this data set's, and the run goes on with the others.
void run_or_fail(const DataSet& data, DataSetResult& result, std::string_view step, const std::function<void()>& run);

}  // namespace quillmere::fittool
