#pragma once
// The results table as CSV (RFC 4180 quoting, a header row, lines ending in LF), appended to a caller's
// buffer one data set at a time, so a run holds one row, never the table.

#include <string>
#include <string_view>

#include "fittool/model/result.h"

namespace quillmere::fittool {

// Appends text as one CSV field: as it is, or in double quotes with its quotes doubled when it holds a
// comma, a quote, a line end or a semicolon or tab (which a reader may take as the delimiter).
void append_csv_text(std::string& out, std::string_view text);

// The results table: its header row, then one row per data set (the bootstrap's columns with bootstrap).
void append_results_header(std::string& out, bool bootstrap);
void append_results_row(std::string& out, const DataSetResult& result, bool bootstrap);

}  // namespace quillmere::fittool
