/*
 * Writes a data set's frequency table as CSV, one line for each x from 0 up. The length of
 * expected_bb decides how many lines there are, and the other vectors are read through entry,
 * which lets them be shorter or empty and yields NA for what they lack. The header is a literal,
 * so its names must be kept in step with the order of the appends in append_tables_rows.
 */
#include "fittool/write/tables_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fittool/write/csv_writer.h"
#include "fittool/write/number_format.h"

namespace quillmere::fittool {

void append_tables_header(std::string& out) {
  out += "file,set,x,observed,expected_bb,expected_binomial,class_bb,class_binomial\n";
}

namespace {

template <typename T>
const T* entry(const std::vector<T>& values, std::size_t i) {
  // The pointer leads into the vector and holds only as long as the vector is not changed.
  return i < values.size() ? &values[i] : nullptr;
}

// Pooled classes count from 1; a missing entry and a class of 0 or less both give NA.
void append_class(std::string& out, const std::int32_t* pooled_class) {
  if (pooled_class != nullptr && *pooled_class > 0) append_integer(out, *pooled_class);
  else out += "NA";
}

}  // namespace

void append_tables_rows(std::string& out, const DataSetResult& result) {
  const FrequencyRows& table = result.table;
  // the file's name and the set's number are the same on every row of the data set
  std::string where;
  append_csv_text(where, result.file);
  where += ',';
  append_integer(where, result.set_number);
  where += ',';
  const std::size_t rows = table.expected_bb.size();
  for (std::size_t x = 0; x < rows; ++x) {
    out += where;
    append_integer(out, static_cast<std::int64_t>(x));
    out += ',';
    if (const std::int64_t* observed = entry(table.observed, x)) append_integer(out, *observed);
    else out += "NA";
    out += ',';
    append_real(out, table.expected_bb[x]);
    out += ',';
    const double* binomial = entry(table.expected_binomial, x);
    append_real(out, binomial != nullptr ? *binomial : not_available);
    out += ',';
    append_class(out, entry(table.class_bb, x));
    out += ',';
    append_class(out, entry(table.class_binomial, x));
    out += '\n';
  }
}

}  // namespace quillmere::fittool
