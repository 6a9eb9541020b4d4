#pragma once
// Reading CSV back for the tests: records of RFC 4180 fields, written here apart from the writers so a
// quoting fault in either shows as a difference.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fittool::testing {

using Record = std::vector<std::string>;

// The records of text: fields split at commas outside quotes, "" inside quotes a quote, records ended
// by LF or CR LF outside quotes. ok turns false on a quote in an unquoted field or an open quote.
inline std::vector<Record> csv_records(std::string_view text, bool& ok) {
  ok = true;
  std::vector<Record> records;
  Record record;
  std::string field;
  bool quoted = false;
  bool was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      if (!field.empty() || was_quoted) ok = false;
      quoted = true;
      was_quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
      was_quoted = false;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      was_quoted = false;
    } else {
      if (was_quoted) ok = false;
      field += c;
    }
  }
  if (quoted) ok = false;
  if (!field.empty() || !record.empty()) {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
}

// The rows of a table with a header row, each as column name to field.
inline std::vector<std::map<std::string, std::string>> csv_rows(std::string_view text, bool& ok) {
  const std::vector<Record> records = csv_records(text, ok);
  std::vector<std::map<std::string, std::string>> rows;
  if (records.empty()) return rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() != records[0].size()) ok = false;
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < records[0].size() && c < records[r].size(); ++c) row[records[0][c]] = records[r][c];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace quillmere::fittool::testing
