#pragma once
// The frequency tables (--tables) as CSV, one data set at a time.

#include <string>

#include "fittool/model/result.h"

namespace quillmere::fittool {

// The frequency tables (--tables): a header row, then one row per data set and x = 0..largest n with
// the observed and expected numbers of units and the pooled class of each test (NA where x was in none).
void append_tables_header(std::string& out);
void append_tables_rows(std::string& out, const DataSetResult& result);

}  // namespace quillmere::fittool
