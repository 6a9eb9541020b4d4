#include "fittool/read/detect_format.h"

#include <array>
#include <string>
#include <vector>

#include "fittool/read/delimited_fields.h"

namespace quillmere::fittool {

namespace {

// The delimiters tried, in the order they are preferred.
constexpr std::array<char, 3> delimiters = {'\t', ';', ','};

// The first lines of start that hold more than blanks, separators and line ends, at most count.
std::vector<std::string_view> first_lines(std::string_view start, std::size_t count) {
  if (start.starts_with(byte_order_mark)) start.remove_prefix(byte_order_mark.size());
  std::vector<std::string_view> lines;
  while (!start.empty() && lines.size() < count) {
    const std::size_t end = start.find_first_of("\r\n");
    const std::string_view line = start.substr(0, end);
    if (line.find_first_not_of(" \t,;") != std::string_view::npos) lines.push_back(line);
    if (end == std::string_view::npos) break;
    start.remove_prefix(end + 1);
  }
  return lines;
}

// Whether names hold x_name and n_name, without regard to case.
bool names_x_and_n(const std::vector<std::string>& names, std::string_view x_name, std::string_view n_name) {
  bool x = false;
  bool n = false;
  for (const std::string& name : names) {
    x = x || equals_ignoring_case(name, x_name);
    n = n || equals_ignoring_case(name, n_name);
  }
  return x && n;
}

// Whether text is digits with an optional sign.
bool is_integer_text(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether text is digits with an optional sign and an optional decimal point.
bool is_number_text(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return is_integer_text(text);
  const std::string digits = std::string(text.substr(0, point)) + std::string(text.substr(point + 1));
  return is_integer_text(digits);
}

}  // namespace

char choose_delimiter(std::string_view start, std::string_view x_name, std::string_view n_name) {
  const std::vector<std::string_view> lines = first_lines(start, 1);
  if (lines.empty()) return ',';
  char most = ',';
  std::size_t most_fields = 1;
  for (const char delimiter : delimiters) {
    const std::vector<std::string> fields = split_line(lines[0], delimiter);
    if (names_x_and_n(fields, x_name, n_name)) return delimiter;
    if (fields.size() > most_fields || (fields.size() == most_fields && delimiter == ',')) {
      most = delimiter;
      most_fields = fields.size();
    }
  }
  return most;
}

InputFormat detect_format(std::string_view start, std::string_view x_name, std::string_view n_name) {
  const std::vector<std::string_view> lines = first_lines(start, 2);
  if (lines.empty()) return InputFormat::fixed;
  for (const char delimiter : delimiters) {
    const std::vector<std::string> names = split_line(lines[0], delimiter);
    if (names_x_and_n(names, x_name, n_name)) return InputFormat::delimited;
  }
  // A classic file's title may hold a delimiter, but its header record of blank-separated numbers
  // does not split into as many fields as the title.
  for (const char delimiter : delimiters) {
    const std::vector<std::string> names = split_line(lines[0], delimiter);
    if (names.size() < 2) continue;
    if (lines.size() == 2 && split_line(lines[1], delimiter).size() != names.size()) continue;
    bool a_name = false;
    for (const std::string& name : names) a_name = a_name || !is_number_text(name);
    if (a_name) return InputFormat::delimited;
  }
  return InputFormat::fixed;
}

bool detected_as_fixed(std::string_view start) { return detect_format(start) == InputFormat::fixed; }

}  // namespace quillmere::fittool
