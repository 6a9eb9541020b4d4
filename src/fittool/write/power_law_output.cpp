/*
 * Turns a power law fit and a list of sample sizes into CSV rows and JSON members. Both formats
 * are driven by the same two column lists: each column pairs a name with a function that takes a
 * row and gives a tagged ColumnValue, which append_row writes as a CSV field and json_of as a JSON
 * value. A column added to a list therefore reaches both formats under the same name. The
 * functions append to the caller's string and keep no state.
 */
#include "fittool/write/power_law_output.h"

#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fittool/write/columns.h"
#include "fittool/write/csv_writer.h"
#include "fittool/write/number_format.h"

namespace quillmere::fittool {

namespace {

using Json = nlohmann::ordered_json;

ColumnValue text(std::string_view value) { return {ColumnValue::Kind::text, value, {}, not_available}; }
// An empty optional keeps the kind integer, and the writers turn it into NA in CSV and null in
// JSON.
ColumnValue integer(std::optional<std::int64_t> value) { return {ColumnValue::Kind::integer, {}, value, not_available}; }
ColumnValue real(double value) { return {ColumnValue::Kind::real, {}, {}, value}; }

// The value member is a plain function pointer, so the lambdas in the lists must capture nothing;
// that also lets the lists be constexpr.
template <typename Row>
struct Column {
  std::string_view name;
  ColumnValue (*value)(const Row& row);
};

using F = const PowerLawFit&;
// The order here is the order of the CSV fields and of the JSON keys. The size has to match the
// number of entries: with a larger one the remaining columns would have an empty name and a null
// function pointer, which append_row would call.
constexpr std::array<Column<PowerLawFit>, 18> fit_columns{{
    {"data_sets", [](F f) { return integer(f.data_sets); }},
    {"excluded", [](F f) { return integer(f.excluded); }},
    {"ci_level", [](F f) { return real(f.ci_level); }},
    {"ln_a", [](F f) { return real(f.ln_a); }},
    {"se_ln_a", [](F f) { return real(f.se_ln_a); }},
    {"ln_a_ci_low", [](F f) { return real(f.ln_a_ci_low); }},
    {"ln_a_ci_high", [](F f) { return real(f.ln_a_ci_high); }},
    {"b", [](F f) { return real(f.b); }},
    {"se_b", [](F f) { return real(f.se_b); }},
    {"b_ci_low", [](F f) { return real(f.b_ci_low); }},
    {"b_ci_high", [](F f) { return real(f.b_ci_high); }},
    {"cov_ln_a_b", [](F f) { return real(f.cov_ln_a_b); }},
    {"residual_variance", [](F f) { return real(f.residual_variance); }},
    {"r_squared", [](F f) { return real(f.r_squared); }},
    {"residual_df", [](F f) { return integer(f.residual_df); }},
    {"p_value_b_equals_1", [](F f) { return real(f.p_value_b_equals_1); }},
    {"p_value_ln_a_equals_0", [](F f) { return real(f.p_value_ln_a_equals_0); }},
    {"message", [](F f) { return text(f.message); }},
}};

// theta_pooled is the table's, the same on every row
struct SizeRow {
  // A reference, so a SizeRow must not outlive the SampleSizes it was made from; the callers build
  // it as a temporary for one call.
  const SampleSizeRow& row;
  double theta_pooled;
};
using S = const SizeRow&;
constexpr std::array<Column<SizeRow>, 6> size_columns{{
    {"n", [](S s) { return integer(s.row.n); }},
    {"p", [](S s) { return real(s.row.p); }},
    {"cv", [](S s) { return real(s.row.cv); }},
    {"units_power_law", [](S s) { return real(s.row.units_power_law); }},
    {"units_beta_binomial", [](S s) { return real(s.row.units_beta_binomial); }},
    {"theta_pooled", [](S s) { return real(s.theta_pooled); }},
}};

template <typename Row, std::size_t size>
void append_header(std::string& out, const std::array<Column<Row>, size>& columns) {
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) out += ',';
    out += columns[i].name;
  }
  out += '\n';
}

template <typename Row, std::size_t size>
void append_row(std::string& out, const std::array<Column<Row>, size>& columns, const Row& row) {
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) out += ',';
    const ColumnValue value = columns[i].value(row);
    // Only text goes through the CSV quoting; the number texts hold no comma, quote or line end.
    switch (value.kind) {
      case ColumnValue::Kind::text: append_csv_text(out, value.text); break;
      case ColumnValue::Kind::integer: append_integer(out, value.integer); break;
      case ColumnValue::Kind::real: append_real(out, value.real); break;
    }
  }
  out += '\n';
}

// JSON has no NaN or infinity and the library would dump both as null, so infinities become
// strings to stay distinct from a missing value.
Json json_of(const ColumnValue& value) {
  switch (value.kind) {
    case ColumnValue::Kind::text: return std::string(value.text);
    case ColumnValue::Kind::integer: return value.integer ? Json(*value.integer) : Json(nullptr);
    case ColumnValue::Kind::real:
      if (std::isnan(value.real)) return nullptr;
      if (std::isinf(value.real)) return value.real > 0.0 ? "Inf" : "-Inf";
      return value.real;
  }
  // Reached only by a kind outside the three cases; append_row leaves such a field empty.
  return nullptr;
}

template <typename Row, std::size_t size>
Json json_object(const std::array<Column<Row>, size>& columns, const Row& row) {
  Json object = Json::object();
  // Json is the ordered variant, so the keys keep the order of the columns instead of being
  // sorted.
  for (const Column<Row>& column : columns) object[std::string(column.name)] = json_of(column.value(row));
  return object;
}

// The -1 puts everything on one line, and false leaves UTF-8 text unescaped. The replace handler
// puts U+FFFD in place of invalid UTF-8, where the default handler would throw on a message with
// such bytes.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void append_power_law_csv(std::string& out, const PowerLawFit& fit) {
  append_header(out, fit_columns);
  append_row(out, fit_columns, fit);
}

// Without rows the output is the header alone.
void append_sample_size_csv(std::string& out, const SampleSizes& sizes) {
  append_header(out, size_columns);
  for (const SampleSizeRow& row : sizes.rows) append_row(out, size_columns, SizeRow{row, sizes.theta_pooled});
}

// Both members start with a comma, so the caller must have an object open in out that already
// holds a member, and must close it afterwards.
void append_power_law_json(std::string& out, const PowerLawFit& fit) {
  Json left_out = Json::array();
  for (const std::string& why : fit.left_out) left_out.push_back(why);
  out += ",\"power_law\":";
  out += dumped(json_object(fit_columns, fit));
  out += ",\"power_law_left_out\":";
  out += dumped(left_out);
}

void append_sample_size_json(std::string& out, const SampleSizes& sizes) {
  Json rows = Json::array();
  for (const SampleSizeRow& row : sizes.rows) rows.push_back(json_object(size_columns, SizeRow{row, sizes.theta_pooled}));
  Json object = Json::object();
  object["pooling"] = "ml_common_theta";
  // Goes through json_of so that a NaN or infinite theta follows the same rules as the columns.
  // The value stands here once and again in each row, as in the CSV.
  object["theta_pooled"] = json_of(real(sizes.theta_pooled));
  object["theta_data_sets"] = sizes.theta_data_sets;
  object["rows"] = std::move(rows);
  out += ",\"sample_sizes\":";
  out += dumped(object);
}

}  // namespace quillmere::fittool
