#include "fittool/write/csv_writer.h"

#include <cstddef>
#include <cstdint>

#include "fittool/write/columns.h"
#include "fittool/write/number_format.h"

namespace quillmere::fittool {

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n;\t") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_results_header(std::string& out, bool bootstrap) {
  bool first = true;
  for (const ResultColumn& column : result_columns(bootstrap)) {
    if (!first) out += ',';
    first = false;
    out += column.name;
  }
  out += '\n';
}

void append_results_row(std::string& out, const DataSetResult& result, bool bootstrap) {
  bool first = true;
  for (const ResultColumn& column : result_columns(bootstrap)) {
    if (!first) out += ',';
    first = false;
    const ColumnValue value = column.value(result);
    switch (value.kind) {
      case ColumnValue::Kind::text: append_csv_text(out, value.text); break;
      case ColumnValue::Kind::integer: append_integer(out, value.integer); break;
      case ColumnValue::Kind::real: append_real(out, value.real); break;
    }
  }
  out += '\n';
}

}  // namespace quillmere::fittool
