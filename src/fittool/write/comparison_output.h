#pragma once
// The comparisons table as CSV and in the JSON document, with the results table's conventions (RFC 4180
// quoting, LF line ends, shortest round-trip reals, NA where a value does not exist).

#include <string>

#include "fittool/resample/comparison.h"

namespace quillmere::fittool {

// The header row and one row per test; with_bootstrap adds bootstrap_replicates, bootstrap_failures
// and p_value_bootstrap.
void append_comparison_csv(std::string& out, const Comparison& comparison, bool with_bootstrap);

// The JSON document's members after the data sets: ,"comparisons":[{...}, ...],"comparisons_left_out":
// ["...", ...], each object keyed by the CSV's column names (null for NA); between
// append_json_data_sets_end and append_json_end.
void append_comparison_json(std::string& out, const Comparison& comparison, bool with_bootstrap);

}  // namespace quillmere::fittool
