#pragma once
// The data tool's tables as CSV (RFC 4180 quoting, a header row, lines ending in LF), written from
// their column tables (columns.h) and appended to a caller's buffer a data set at a time, so a run
// holds one data set's rows, never a table.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "fittool/model/comparison_rows.h"
#include "fittool/model/result.h"
#include "fittool/write/columns.h"

namespace quillmere::fittool {

// Appends text as one CSV field: as it is, or in double quotes with its quotes doubled when it holds a
// comma, a quote, a line end or a semicolon or tab (which a reader may take as the delimiter).
void append_csv_text(std::string& out, std::string_view text);

// Appends one value as a CSV field (NA where it does not exist).
void append_csv_value(std::string& out, const ColumnValue& value);

// A table's header row and one of its rows: the columns written with or without the bootstrap. The
// fields alone (without the line end) continue a row that another list of columns began.
template <typename Row>
void append_csv_names(std::string& out, std::span<const Column<Row>> columns, bool bootstrap, bool first = true) {
  for (const Column<Row>& column : columns) {
    if (!written(column, bootstrap)) continue;
    if (!first) out += ',';
    first = false;
    out += column.name;
  }
}
template <typename Row>
void append_csv_fields(std::string& out, std::span<const Column<Row>> columns, const Row& row, bool bootstrap,
                       bool first = true) {
  for (const Column<Row>& column : columns) {
    if (!written(column, bootstrap)) continue;
    if (!first) out += ',';
    first = false;
    append_csv_value(out, column.value(row));
  }
}
template <typename Row>
void append_csv_header(std::string& out, std::span<const Column<Row>> columns, bool bootstrap) {
  append_csv_names(out, columns, bootstrap);
  out += '\n';
}
template <typename Row>
void append_csv_row(std::string& out, std::span<const Column<Row>> columns, const Row& row, bool bootstrap) {
  append_csv_fields(out, columns, row, bootstrap);
  out += '\n';
}

// The results table: its header row, then one row per data set (the bootstrap's columns with bootstrap).
void append_results_header(std::string& out, bool bootstrap);
void append_results_row(std::string& out, const DataSetResult& result, bool bootstrap);

// The frequency tables (--tables): a header row, then one row per data set and x = 0..largest n with
// the observed and expected numbers of units and the pooled class of each test (NA where x was in none).
void append_tables_header(std::string& out);
void append_tables_rows(std::string& out, const DataSetResult& result);

// The comparisons table: the header row and one row per test; with_bootstrap adds
// bootstrap_replicates, bootstrap_failures and p_value_bootstrap. spill, when given, is called with out
// after each row and may hand its text on and empty it, so the table is never held whole.
void append_comparison_csv(std::string& out, const Comparison& comparison, bool with_bootstrap,
                           const std::function<void(std::string& out)>& spill = {});

// The power law's table: the header row and the fit's one row.
void append_power_law_csv(std::string& out, const PowerLawFit& fit);

// The sample sizes' table: the header row and one row per unit size, p and cv.
void append_sample_size_csv(std::string& out, const SampleSizes& sizes);

}  // namespace quillmere::fittool
