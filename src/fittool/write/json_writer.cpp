#include "fittool/write/json_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fittool/write/columns.h"

namespace quillmere::fittool {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no infinities and no NaN: the library would write both as null, which would make an
// interval end never reached look like a missing one.
Json real_json(double value) {
  if (std::isnan(value)) return nullptr;
  if (std::isinf(value)) return value > 0.0 ? "Inf" : "-Inf";
  return value;
}

Json integer_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// Titles and file names are bytes as the file had them; JSON needs UTF-8, so a byte that is not
// becomes U+FFFD rather than ending the run.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The document is put together as text from scalars, each dumped by the library: a library array or
// object of a large table needs memory again to be destroyed (its destructor keeps a stack of its
// elements), so memory running out while one was built would end the process instead of throwing.
void append_key(std::string& out, std::string_view key, bool first) {
  if (!first) out += ',';
  out += dumped(Json(std::string(key)));
  out += ':';
}

template <typename Element>
void append_array(std::string& out, std::string_view key, bool first, std::size_t rows, const Element& element) {
  append_key(out, key, first);
  out += '[';
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) out += ',';
    out += dumped(element(i));
  }
  out += ']';
}

void append_table(std::string& out, const FrequencyRows& table) {
  const std::size_t rows = table.expected_bb.size();
  const auto pooled_class = [](const std::vector<std::int32_t>& classes, std::size_t i) {
    return i < classes.size() && classes[i] > 0 ? Json(classes[i]) : Json(nullptr);
  };
  out += '{';
  append_array(out, "x", true, rows, [](std::size_t i) { return Json(i); });
  append_array(out, "observed", false, rows, [&](std::size_t i) {
    return i < table.observed.size() ? Json(table.observed[i]) : Json(nullptr);
  });
  append_array(out, "expected_bb", false, rows, [&](std::size_t i) { return real_json(table.expected_bb[i]); });
  append_array(out, "expected_binomial", false, rows, [&](std::size_t i) {
    return real_json(i < table.expected_binomial.size() ? table.expected_binomial[i] : not_available);
  });
  append_array(out, "class_bb", false, rows, [&](std::size_t i) { return pooled_class(table.class_bb, i); });
  append_array(out, "class_binomial", false, rows, [&](std::size_t i) { return pooled_class(table.class_binomial, i); });
  out += '}';
}

}  // namespace

void append_json_start(std::string& out, std::string_view version) {
  out += "{\"tool\":\"quillmere-fit\",\"version\":";
  out += dumped(Json(std::string(version)));
  out += ",\"data_sets\":[";
}

void append_json_data_set(std::string& out, const DataSetResult& result, bool first, bool bootstrap) {
  out += first ? "\n{" : ",\n{";
  bool first_member = true;
  for (const ResultColumn& column : result_columns(bootstrap)) {
    const ColumnValue value = column.value(result);
    append_key(out, column.name, first_member);
    first_member = false;
    switch (value.kind) {
      case ColumnValue::Kind::text: out += dumped(Json(std::string(value.text))); break;
      case ColumnValue::Kind::integer: out += dumped(integer_json(value.integer)); break;
      case ColumnValue::Kind::real: out += dumped(real_json(value.real)); break;
    }
  }
  append_key(out, "table", false);
  append_table(out, result.table);
  out += '}';
}

void append_json_end(std::string& out) { out += "\n]}\n"; }

}  // namespace quillmere::fittool
