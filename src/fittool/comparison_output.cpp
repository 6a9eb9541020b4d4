/*
 * Writes the rows of a comparison as CSV text and as a JSON array from a single table of columns.
 * Each column carries its name and two functions, one giving a row's CSV field and one its JSON
 * value, so a column added to the table appears in both outputs. The small converters above the
 * table decide how absent and infinite values look in each format. Both writers ask for the
 * columns with the same flag, which adds the bootstrap's columns at the end.
 */
#include "fittool/comparison_output.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fittool {

namespace {

// RFC 4180 ends lines with CR LF. A stream in text mode on Windows would turn the LF into another
// CR LF, so the output stream should be binary there.
constexpr std::string_view line_end = "\r\n";

// Without a precision std::to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 stays 0.1. NaN and the infinities are taken out first, as to_chars
// would spell them nan and inf. The longest such text, as of -2.2250738585072014e-308, has 24
// characters, so the buffer of 32 cannot overflow.
std::string real_field(double value) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0.0 ? "Inf" : "-Inf";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string integer_field(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("NA");
}

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled; an absent name
// is NA.
std::string text_field(const std::string& text) {
  // Tested before the quoting, so NA itself is never quoted.
  if (text.empty()) return "NA";
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // The extra quote goes in ahead of the one being copied: 5" pot becomes "5"" pot".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// A column: its name and its value in a row, as CSV text and as JSON.
struct Column {
  // Plain function pointers are enough because the lambdas in the table capture nothing; a lambda
  // with a capture would not convert.
  const char* name;
  std::string (*csv)(const ComparisonRow&);
  nlohmann::json (*json)(const ComparisonRow&);
};

// JSON has no number for NaN or infinity, so NaN becomes null and an infinity the string the CSV
// has. A reader of a real column must therefore be ready for a number, a string or null.
nlohmann::json json_real(double value) {
  if (std::isnan(value)) return nullptr;
  if (std::isinf(value)) return value > 0.0 ? "Inf" : "-Inf";
  return value;
}
nlohmann::json json_integer(const std::optional<std::int64_t>& value) {
  // Both branches are wrapped as json since the conditional operator needs a common type.
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}
nlohmann::json json_text(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

// The order of the entries is the order of the CSV's columns. Both lists are built once, on the
// first call, and live until the program ends, so the returned reference stays valid.
const std::vector<Column>& columns(bool with_bootstrap) {
  static const std::vector<Column> plain = {
      {"kind", [](const ComparisonRow& r) { return text_field(r.kind); }, [](const ComparisonRow& r) { return json_text(r.kind); }},
      {"hypothesis", [](const ComparisonRow& r) { return text_field(r.hypothesis); },
       [](const ComparisonRow& r) { return json_text(r.hypothesis); }},
      {"data_sets", [](const ComparisonRow& r) { return std::to_string(r.data_sets); },
       [](const ComparisonRow& r) { return nlohmann::json(r.data_sets); }},
      {"file_a", [](const ComparisonRow& r) { return text_field(r.file_a); }, [](const ComparisonRow& r) { return json_text(r.file_a); }},
      {"set_a", [](const ComparisonRow& r) { return integer_field(r.set_a); }, [](const ComparisonRow& r) { return json_integer(r.set_a); }},
      {"title_a", [](const ComparisonRow& r) { return text_field(r.title_a); }, [](const ComparisonRow& r) { return json_text(r.title_a); }},
      {"file_b", [](const ComparisonRow& r) { return text_field(r.file_b); }, [](const ComparisonRow& r) { return json_text(r.file_b); }},
      {"set_b", [](const ComparisonRow& r) { return integer_field(r.set_b); }, [](const ComparisonRow& r) { return json_integer(r.set_b); }},
      {"title_b", [](const ComparisonRow& r) { return text_field(r.title_b); }, [](const ComparisonRow& r) { return json_text(r.title_b); }},
      {"p_common", [](const ComparisonRow& r) { return real_field(r.p_common); }, [](const ComparisonRow& r) { return json_real(r.p_common); }},
      {"theta_common", [](const ComparisonRow& r) { return real_field(r.theta_common); },
       [](const ComparisonRow& r) { return json_real(r.theta_common); }},
      {"lr_statistic", [](const ComparisonRow& r) { return real_field(r.lr_statistic); },
       [](const ComparisonRow& r) { return json_real(r.lr_statistic); }},
      {"df", [](const ComparisonRow& r) { return integer_field(r.df); }, [](const ComparisonRow& r) { return json_integer(r.df); }},
      {"p_value", [](const ComparisonRow& r) { return real_field(r.p_value); }, [](const ComparisonRow& r) { return json_real(r.p_value); }},
      {"p_value_holm", [](const ComparisonRow& r) { return real_field(r.p_value_holm); },
       [](const ComparisonRow& r) { return json_real(r.p_value_holm); }},
  };
  // Starts from a copy of plain, so it must be declared after it; the shared columns then keep
  // their places and the bootstrap's follow them.
  static const std::vector<Column> bootstrapped = [] {
    std::vector<Column> all = plain;
    all.push_back({"bootstrap_replicates", [](const ComparisonRow& r) { return integer_field(r.bootstrap_replicates); },
                   [](const ComparisonRow& r) { return json_integer(r.bootstrap_replicates); }});
    all.push_back({"bootstrap_failures", [](const ComparisonRow& r) { return integer_field(r.bootstrap_failures); },
                   [](const ComparisonRow& r) { return json_integer(r.bootstrap_failures); }});
    all.push_back({"p_value_bootstrap", [](const ComparisonRow& r) { return real_field(r.p_value_bootstrap); },
                   [](const ComparisonRow& r) { return json_real(r.p_value_bootstrap); }});
    return all;
  }();
  return with_bootstrap ? bootstrapped : plain;
}

}  // namespace

void write_comparison_csv(std::ostream& out, const Comparison& comparison, bool with_bootstrap) {
  const std::vector<Column>& all = columns(with_bootstrap);
  // The names are written as they are, without text_field, so a new name must need no quoting.
  // With no rows the output is just this header line.
  for (std::size_t c = 0; c < all.size(); ++c) out << (c > 0 ? "," : "") << all[c].name;
  out << line_end;
  for (const ComparisonRow& row : comparison.rows) {
    for (std::size_t c = 0; c < all.size(); ++c) out << (c > 0 ? "," : "") << all[c].csv(row);
    out << line_end;
  }
}

nlohmann::json comparison_json(const Comparison& comparison, bool with_bootstrap) {
  // Made an array explicitly, so that a comparison without rows gives [] and not null.
  nlohmann::json rows = nlohmann::json::array();
  for (const ComparisonRow& row : comparison.rows) {
    nlohmann::json object = nlohmann::json::object();
    // The default nlohmann object sorts its keys, so the JSON's keys come out by name and not in
    // the order of the columns.
    for (const Column& column : columns(with_bootstrap)) object[column.name] = column.json(row);
    rows.push_back(std::move(object));
  }
  return rows;
}

}  // namespace quillmere::fittool
