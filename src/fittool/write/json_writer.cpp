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

Json table_json(const FrequencyRows& table) {
  const std::size_t rows = table.expected_bb.size();
  Json x = Json::array();
  Json observed = Json::array();
  Json expected_bb = Json::array();
  Json expected_binomial = Json::array();
  Json class_bb = Json::array();
  Json class_binomial = Json::array();
  const auto pooled_class = [](const std::vector<std::int32_t>& classes, std::size_t i) {
    return i < classes.size() && classes[i] > 0 ? Json(classes[i]) : Json(nullptr);
  };
  for (std::size_t i = 0; i < rows; ++i) {
    x.push_back(i);
    observed.push_back(i < table.observed.size() ? Json(table.observed[i]) : Json(nullptr));
    expected_bb.push_back(real_json(table.expected_bb[i]));
    expected_binomial.push_back(real_json(i < table.expected_binomial.size() ? table.expected_binomial[i]
                                                                            : not_available));
    class_bb.push_back(pooled_class(table.class_bb, i));
    class_binomial.push_back(pooled_class(table.class_binomial, i));
  }
  return Json{{"x", std::move(x)},
              {"observed", std::move(observed)},
              {"expected_bb", std::move(expected_bb)},
              {"expected_binomial", std::move(expected_binomial)},
              {"class_bb", std::move(class_bb)},
              {"class_binomial", std::move(class_binomial)}};
}

// Titles and file names are bytes as the file had them; JSON needs UTF-8, so a byte that is not
// becomes U+FFFD rather than ending the run.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void append_json_start(std::string& out, std::string_view version) {
  out += "{\"tool\":\"quillmere-fit\",\"version\":";
  out += dumped(Json(std::string(version)));
  out += ",\"data_sets\":[";
}

void append_json_data_set(std::string& out, const DataSetResult& result, bool first, bool bootstrap) {
  Json object = Json::object();
  for (const ResultColumn& column : result_columns(bootstrap)) {
    const ColumnValue value = column.value(result);
    Json& entry = object[std::string(column.name)];
    switch (value.kind) {
      case ColumnValue::Kind::text: entry = std::string(value.text); break;
      case ColumnValue::Kind::integer: entry = integer_json(value.integer); break;
      case ColumnValue::Kind::real: entry = real_json(value.real); break;
    }
  }
  object["table"] = table_json(result.table);
  out += first ? "\n" : ",\n";
  out += dumped(object);
}

void append_json_data_sets_end(std::string& out) { out += "\n]"; }

void append_json_end(std::string& out) { out += "}\n"; }

}  // namespace quillmere::fittool
