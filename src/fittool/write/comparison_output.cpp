/*
 * Appends the comparisons to a string the caller owns, as a CSV table or as two members of a JSON
 * object the caller has begun. Both forms walk the same column list, cut to length by columns_of,
 * and turn each row into tagged values that the writer then formats by kind. Text values are views
 * into the row, so each is used up before the next row is read.
 */
#include "fittool/write/comparison_output.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fittool/write/csv_writer.h"
#include "fittool/write/number_format.h"

namespace quillmere::fittool {

namespace {

using Json = nlohmann::ordered_json;

// One value of a row, as the results table's columns give theirs.
struct Value {
  enum class Kind : std::uint8_t { text, integer, real };
  Kind kind = Kind::real;
  std::string_view text;  // empty is NA: every text column names something that may be absent
  std::optional<std::int64_t> integer;
  double real = not_available;
};

Value text(std::string_view value) { return {Value::Kind::text, value, {}, not_available}; }
Value integer(std::optional<std::int64_t> value) { return {Value::Kind::integer, {}, value, not_available}; }
Value real(double value) { return {Value::Kind::real, {}, {}, value}; }

struct Column {
  std::string_view name;
  Value (*value)(const ComparisonRow& row);
};

using R = const ComparisonRow&;

// The order here is the order of CSV fields and JSON keys. The bootstrap's columns must stay last,
// since columns_of leaves them out by shortening the list.
constexpr std::array columns{
    Column{"kind", [](R r) { return text(r.kind); }},
    Column{"hypothesis", [](R r) { return text(r.hypothesis); }},
    Column{"data_sets", [](R r) { return integer(r.data_sets); }},
    Column{"file_a", [](R r) { return text(r.file_a); }},
    Column{"set_a", [](R r) { return integer(r.set_a); }},
    Column{"title_a", [](R r) { return text(r.title_a); }},
    Column{"file_b", [](R r) { return text(r.file_b); }},
    Column{"set_b", [](R r) { return integer(r.set_b); }},
    Column{"title_b", [](R r) { return text(r.title_b); }},
    Column{"p_common", [](R r) { return real(r.p_common); }},
    Column{"theta_common", [](R r) { return real(r.theta_common); }},
    Column{"lr_statistic", [](R r) { return real(r.lr_statistic); }},
    Column{"df", [](R r) { return integer(r.df); }},
    Column{"p_value", [](R r) { return real(r.p_value); }},
    Column{"p_value_holm", [](R r) { return real(r.p_value_holm); }},
    // with --bootstrap only
    Column{"bootstrap_replicates", [](R r) { return integer(r.bootstrap_replicates); }},
    Column{"bootstrap_failures", [](R r) { return integer(r.bootstrap_failures); }},
    Column{"p_value_bootstrap", [](R r) { return real(r.p_value_bootstrap); }},
};
// Must equal the number of entries at the end of the list that belong to the bootstrap.
constexpr std::size_t bootstrap_columns = 3;

// Of the 18 columns all are given with the bootstrap, and the first 15, up to p_value_holm,
// without it.
std::span<const Column> columns_of(bool with_bootstrap) {
  return {columns.data(), columns.size() - (with_bootstrap ? 0 : bootstrap_columns)};
}

Json json_of(const Value& value) {
  switch (value.kind) {
    case Value::Kind::text: return value.text.empty() ? Json(nullptr) : Json(std::string(value.text));
    case Value::Kind::integer: return value.integer ? Json(*value.integer) : Json(nullptr);
    case Value::Kind::real:
      // JSON has neither infinities nor NaN; the results' document writes them the same way.
      if (std::isnan(value.real)) return nullptr;
      // Infinities become strings, so a reader of a real column has to expect a number, a string
      // or null.
      if (std::isinf(value.real)) return value.real > 0.0 ? "Inf" : "-Inf";
      return value.real;
  }
  return nullptr;
}

// Compact, on one line, with non-ASCII characters kept. Invalid UTF-8, possible in a file name or
// title, is replaced; the library's default handler would throw.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// The header is written even when there are no rows.
void append_comparison_csv(std::string& out, const Comparison& comparison, bool with_bootstrap) {
  bool first = true;
  for (const Column& column : columns_of(with_bootstrap)) {
    if (!first) out += ',';
    first = false;
    out += column.name;
  }
  out += '\n';
  for (const ComparisonRow& row : comparison.rows) {
    first = true;
    for (const Column& column : columns_of(with_bootstrap)) {
      if (!first) out += ',';
      first = false;
      const Value value = column.value(row);
      switch (value.kind) {
        case Value::Kind::text:
          // A bare NA, written without going through append_csv_text.
          if (value.text.empty()) {
            out += "NA";
          } else {
            append_csv_text(out, value.text);
          }
          break;
        case Value::Kind::integer: append_integer(out, value.integer); break;
        case Value::Kind::real: append_real(out, value.real); break;
      }
    }
    out += '\n';
  }
}

// The output starts with a comma, so the caller's object must already hold a member, and the
// caller closes it. With nothing to report both arrays are still written, as [].
void append_comparison_json(std::string& out, const Comparison& comparison, bool with_bootstrap) {
  Json rows = Json::array();
  for (const ComparisonRow& row : comparison.rows) {
    Json object = Json::object();
    // ordered_json keeps keys in the order of insertion, which is the column order.
    for (const Column& column : columns_of(with_bootstrap)) object[std::string(column.name)] = json_of(column.value(row));
    rows.push_back(std::move(object));
  }
  Json left_out = Json::array();
  for (const std::string& why : comparison.left_out) left_out.push_back(why);
  out += ",\"comparisons\":";
  out += dumped(rows);
  out += ",\"comparisons_left_out\":";
  out += dumped(left_out);
}

}  // namespace quillmere::fittool
