#pragma once
// The columns of the results table, in their order: one list that the CSV header, the CSV rows and the
// JSON keys all come from, so the formats cannot disagree on a name or a value.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "fittool/model/result.h"

namespace quillmere::fittool {

// One value of one data set's row.
struct ColumnValue {
  enum class Kind : std::uint8_t { text, integer, real };
  Kind kind = Kind::real;
  std::string_view text;                // kind text: refers into the result
  std::optional<std::int64_t> integer;  // kind integer: absent is NA
  double real = not_available;          // kind real: not_available is NA, infinities are values
};

struct ResultColumn {
  std::string_view name;
  ColumnValue (*value)(const DataSetResult& result);
};

// The columns of the results table; with bootstrap, the bootstrap's columns follow the others.
std::span<const ResultColumn> result_columns(bool bootstrap);

}  // namespace quillmere::fittool
