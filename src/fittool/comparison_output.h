#pragma once
// The comparisons table as CSV and as JSON: one table, a row per test, with the results table's
// conventions (RFC 4180, shortest round-trip reals, NA where a value does not exist).

#include <nlohmann/json.hpp>
#include <ostream>

#include "fittool/comparison.h"

namespace quillmere::fittool {

// The header and one line per row, CR LF line ends as the results table has them; with_bootstrap
// adds bootstrap_replicates, bootstrap_failures and p_value_bootstrap.
void write_comparison_csv(std::ostream& out, const Comparison& comparison, bool with_bootstrap);

// The rows as an array of objects keyed by the CSV's column names (null for NA).
nlohmann::json comparison_json(const Comparison& comparison, bool with_bootstrap);

}  // namespace quillmere::fittool
