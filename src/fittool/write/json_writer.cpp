#include "fittool/write/json_writer.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fittool/write/columns.h"
#include "fittool/write/regression_tables.h"

namespace quillmere::fittool {

namespace {

using Json = nlohmann::ordered_json;

Json json_of(const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::text: return std::string(value.text);
    case ColumnValue::Kind::integer: return value.integer ? Json(*value.integer) : Json(nullptr);
    case ColumnValue::Kind::real:
      // JSON has no infinities and no NaN: the library would write both as null, which would make an
      // interval end never reached look like a missing one.
      if (std::isnan(value.real)) return nullptr;
      if (std::isinf(value.real)) return value.real > 0.0 ? "Inf" : "-Inf";
      return value.real;
    case ColumnValue::Kind::absent: return nullptr;
  }
  return nullptr;
}

// Titles and file names are bytes as the file had them; JSON needs UTF-8, so a byte that is not
// becomes U+FFFD rather than ending the run.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Whether the library writes text as it is between quotes: printable ASCII without a quote or a
// backslash (every other byte it escapes, or checks as UTF-8).
bool plain(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_text(std::string& out, std::string_view text) {
  if (!plain(text)) {
    out += dumped(Json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A data set's object is put together as text from scalars, each written as the library writes it
// (names, plain texts, integers and null directly, the rest dumped by the library): a library array
// or object of a large frequency table needs memory again to be destroyed (its destructor keeps a
// stack of its elements), so memory running out while one was built would end the process instead
// of throwing. The bytes are those the library writes for the whole object.
void append_key(std::string& out, std::string_view key, bool first) {
  if (!first) out += ',';
  append_text(out, key);
  out += ':';
}

void append_value(std::string& out, const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::text: return append_text(out, value.text);
    case ColumnValue::Kind::integer:
      if (!value.integer) break;
      out += std::to_string(*value.integer);
      return;
    case ColumnValue::Kind::real:
      if (std::isnan(value.real)) break;
      out += dumped(json_of(value));
      return;
    case ColumnValue::Kind::absent: break;
  }
  out += "null";
}

// One row as an object keyed by the names of the columns written, left open for more members.
template <typename Row>
void append_object(std::string& out, std::span<const Column<Row>> columns, const Row& row, bool bootstrap) {
  out += '{';
  bool first = true;
  for (const Column<Row>& column : columns) {
    if (!written(column, bootstrap)) continue;
    append_key(out, column.name, first);
    append_value(out, column.value(row));
    first = false;
  }
}

// A data set's frequency table as one array per column, without the columns its object already has.
void append_table(std::string& out, const DataSetResult& result) {
  const std::size_t rows = result.table.expected_bb.size();
  out += '{';
  bool first = true;
  for (const Column<FrequencyRow>& column : frequency_columns()) {
    if (column.per_data_set) continue;
    append_key(out, column.name, first);
    first = false;
    out += '[';
    for (std::size_t x = 0; x < rows; ++x) {
      if (x > 0) out += ',';
      append_value(out, column.value(FrequencyRow{result, x}));
    }
    out += ']';
  }
  out += '}';
}

// The power law's and the sample sizes' few rows, written through the library.
template <typename Row>
Json object_of(std::span<const Column<Row>> columns, const Row& row, bool bootstrap) {
  Json object = Json::object();
  for (const Column<Row>& column : columns)
    if (written(column, bootstrap)) object[std::string(column.name)] = json_of(column.value(row));
  return object;
}

bool names_the_data_set(std::string_view name) { return name == "file" || name == "set" || name == "title"; }

// A data set's regression: its coefficients, term tests, covariance and fitted rows (null without it).
Json regression_json(const DataSetResult& result, bool bootstrap) {
  const RegressionResult* m = result.regression.get();
  if (m == nullptr) return nullptr;
  Json out = Json::object();
  Json coefficients = Json::array();
  for (const Coefficient& c : m->coefficients) {
    Json object = Json::object();
    for (const Column<CoefficientRow>& column : coefficient_columns())
      if (!names_the_data_set(column.name))
        object[std::string(column.name)] = json_of(column.value(CoefficientRow{result, c, m->ci_level}));
    coefficients.push_back(std::move(object));
  }
  out["coefficients"] = std::move(coefficients);
  Json tests = Json::array();
  for (const TermTest& t : m->term_tests) {
    Json object = Json::object();
    for (const Column<TermTestRow>& column : term_test_columns())
      if (!names_the_data_set(column.name) && written(column, bootstrap))
        object[std::string(column.name)] = json_of(column.value(TermTestRow{result, t}));
    tests.push_back(std::move(object));
  }
  out["term_tests"] = std::move(tests);
  const std::size_t size = m->coefficients.size();
  Json covariance = Json::array();
  if (m->covariance.size() == size * size) {
    for (std::size_t i = 0; i < size; ++i) {
      Json row = Json::array();
      for (std::size_t j = 0; j < size; ++j) row.push_back(json_of(column_values::real(m->covariance[i * size + j])));
      covariance.push_back(std::move(row));
    }
  }
  out["covariance"] = std::move(covariance);
  Json fitted = Json::object();
  if (!m->row_cell.empty()) {
    for (const Column<FittedRow>& column : fitted_columns()) {
      if (column.name == "file" || column.name == "set") continue;
      Json values = Json::array();
      for (std::size_t row = 0; row < m->rows.size(); ++row) values.push_back(json_of(column.value(FittedRow{result, row})));
      fitted[std::string(column.name)] = std::move(values);
    }
  }
  out["fitted"] = std::move(fitted);
  return out;
}

}  // namespace

void append_json_start(std::string& out, std::string_view version) {
  out += "{\"tool\":\"quillmere-fit\",\"version\":";
  out += dumped(Json(std::string(version)));
  out += ",\"data_sets\":[";
}

void append_json_data_set(std::string& out, const DataSetResult& result, bool first, bool bootstrap, bool model) {
  out += first ? "\n" : ",\n";
  append_object(out, result_columns(), result, bootstrap);
  append_key(out, "table", false);
  append_table(out, result);
  if (model) {
    for (const Column<DataSetResult>& column : model_result_columns()) {
      append_key(out, column.name, false);
      append_value(out, column.value(result));
    }
    append_key(out, "regression", false);
    out += dumped(regression_json(result, bootstrap));
  }
  out += '}';
}

void append_json_end(std::string& out, const AcrossDataSets& across, bool bootstrap,
                     const std::function<void(std::string& out)>& spill) {
  const auto texts = [](const std::vector<std::string>& sentences) {
    Json array = Json::array();
    for (const std::string& sentence : sentences) array.push_back(sentence);
    return array;
  };
  out += "\n]";
  if (across.comparison != nullptr) {
    // an array of the rows' objects, as the library writes one, a row at a time
    out += ",\"comparisons\":[";
    bool first = true;
    across.comparison->for_each_row([&](const ComparisonRow& row) {
      if (!first) out += ',';
      first = false;
      append_object(out, comparison_columns(), row, bootstrap);
      out += '}';
      if (spill) spill(out);
    });
    out += ']';
    out += ",\"comparisons_left_out\":";
    out += dumped(texts(across.comparison->left_out));
  }
  if (across.power_law != nullptr) {
    out += ",\"power_law\":";
    out += dumped(object_of(power_law_columns(), *across.power_law, false));
    out += ",\"power_law_left_out\":";
    out += dumped(texts(across.power_law->left_out));
  }
  if (across.sample_sizes != nullptr) {
    Json rows = Json::array();
    for (const SampleSizeRow& row : across.sample_sizes->rows) rows.push_back(object_of(sample_size_columns(), row, false));
    Json sizes = Json::object();
    sizes["pooling"] = "ml_common_theta";
    sizes["theta_pooled"] = json_of(ColumnValue{ColumnValue::Kind::real, {}, {}, across.sample_sizes->theta_pooled});
    sizes["theta_data_sets"] = across.sample_sizes->theta_data_sets;
    sizes["rows"] = std::move(rows);
    out += ",\"sample_sizes\":";
    out += dumped(sizes);
  }
  out += "}\n";
}

}  // namespace quillmere::fittool
