/*
 * Formats results as CSV by walking a list of columns per table, which gives both the names in the
 * header and the values in the rows. Header and rows line up only when both get the same bootstrap
 * flag. The results and frequency tables leave it to the caller to append the header once before
 * the rows; the other tables write their own.
 */
#include "fittool/write/csv_writer.h"

#include <cstddef>

#include "fittool/write/number_format.h"

namespace quillmere::fittool {

void append_csv_text(std::string& out, std::string_view text) {
  // A lone CR also forces quotes. Empty text matches nothing here and stays an empty field, not
  // NA.
  if (text.find_first_of(",\"\r\n;\t") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    // Doubling keeps an inner quote from closing the field: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_value(std::string& out, const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::text: append_csv_text(out, value.text); break;
    case ColumnValue::Kind::integer: append_integer(out, value.integer); break;
    case ColumnValue::Kind::real: append_real(out, value.real); break;
    case ColumnValue::Kind::absent: out += "NA"; break;
  }
}

void append_results_header(std::string& out, bool bootstrap) { append_csv_header(out, result_columns(), bootstrap); }

void append_results_row(std::string& out, const DataSetResult& result, bool bootstrap) {
  append_csv_row(out, result_columns(), result, bootstrap);
}

void append_tables_header(std::string& out) { append_csv_header(out, frequency_columns(), false); }

void append_tables_rows(std::string& out, const DataSetResult& result) {
  // Counted from the expected frequencies because a generated data set has no observed ones; its
  // rows still appear, with observed as NA.
  const std::size_t rows = result.table.expected_bb.size();
  for (std::size_t x = 0; x < rows; ++x) append_csv_row(out, frequency_columns(), FrequencyRow{result, x}, false);
}

void append_comparison_csv(std::string& out, const Comparison& comparison, bool with_bootstrap,
                           const std::function<void(std::string& out)>& spill) {
  append_csv_header(out, comparison_columns(), with_bootstrap);
  comparison.for_each_row([&](const ComparisonRow& row) {
    append_csv_row(out, comparison_columns(), row, with_bootstrap);
    // The first call also carries the header. An empty std::function would throw if called, hence
    // the test.
    if (spill) spill(out);
  });
}

void append_power_law_csv(std::string& out, const PowerLawFit& fit) {
  append_csv_header(out, power_law_columns(), false);
  append_csv_row(out, power_law_columns(), fit, false);
}

void append_sample_size_csv(std::string& out, const SampleSizes& sizes) {
  append_csv_header(out, sample_size_columns(), false);
  for (const SampleSizeRow& row : sizes.rows) append_csv_row(out, sample_size_columns(), row, false);
}

}  // namespace quillmere::fittool
