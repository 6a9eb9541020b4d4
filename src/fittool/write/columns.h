#pragma once
// The data tool's column tables: the results table, the frequency tables and the comparisons table,
// each one list of columns in their order. The CSV header, the CSV rows and the JSON keys all come from
// these lists, so the formats cannot disagree on a name, a value or which columns the bootstrap adds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "fittool/model/across_data_sets.h"
#include "fittool/model/comparison_rows.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// One value of one row.
struct ColumnValue {
  enum class Kind : std::uint8_t { text, integer, real, absent };
  Kind kind = Kind::real;
  std::string_view text;                // kind text: refers into the row
  std::optional<std::int64_t> integer;  // kind integer: absent is NA
  double real = not_available;          // kind real: not_available is NA, infinities are values
  // kind absent: a text that does not exist (NA in CSV, null in JSON), as against an empty text
};

// The values of the column tables' cells, by kind.
namespace column_values {
inline ColumnValue text(std::string_view value) { return {ColumnValue::Kind::text, value, {}, not_available}; }
// Empty is NA: the text names something that may be absent.
inline ColumnValue text_or_absent(std::string_view value) {
  return {value.empty() ? ColumnValue::Kind::absent : ColumnValue::Kind::text, value, {}, not_available};
}
inline ColumnValue integer(std::optional<std::int64_t> value) {
  return {ColumnValue::Kind::integer, {}, value, not_available};
}
inline ColumnValue real(double value) { return {ColumnValue::Kind::real, {}, {}, value}; }
}  // namespace column_values

// One column of a table whose rows are Row.
template <typename Row>
struct Column {
  std::string_view name;
  ColumnValue (*value)(const Row& row);
  bool bootstrap = false;  // written only when the bootstrap was run
  // The same on every row of a data set: the JSON document holds it once, in the data set's object.
  bool per_data_set = false;
};

// Whether a column is written, with or without the bootstrap.
template <typename Row>
constexpr bool written(const Column<Row>& column, bool bootstrap) {
  return bootstrap || !column.bootstrap;
}

// The results table: one row per data set.
std::span<const Column<DataSetResult>> result_columns();

// The frequency tables: one row per data set and x = 0..largest n.
struct FrequencyRow {
  const DataSetResult& result;
  std::size_t x;
};
std::span<const Column<FrequencyRow>> frequency_columns();

// The comparisons table: one row per test.
std::span<const Column<ComparisonRow>> comparison_columns();

// The power law's table: its one row (--power-law).
std::span<const Column<PowerLawFit>> power_law_columns();

// The sample sizes' table: one row per unit size, p and cv (--sample-size).
std::span<const Column<SampleSizeRow>> sample_size_columns();

}  // namespace quillmere::fittool
