#pragma once
// The comparisons table as CSV and in the JSON document, with the results table's conventions (RFC 4180
// quoting, LF line ends, shortest round-trip reals, NA where a value does not exist).

#include <string>

#include "fittool/resample/comparison.h"

namespace quillmere::fittool {

// The header row and one row per test; with_bootstrap adds bootstrap_replicates, bootstrap_failures
// and p_value_bootstrap.
void append_comparison_csv(std::string& out, const Comparison& comparison, bool with_bootstrap);

// Ends the JSON document of append_json_start with the comparisons after the data sets:
// ..."data_sets":[...],"comparisons":[{...}, ...],"comparisons_left_out":["...", ...]}, each object
// keyed by the CSV's column names (null for NA). Takes the place of append_json_end.
void append_json_end_with_comparisons(std::string& out, const Comparison& comparison, bool with_bootstrap);

}  // namespace quillmere::fittool
