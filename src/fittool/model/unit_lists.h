#pragma once
// Between a data set's rows and lists of units one by one (x[i] of n[i]): for tests and for small data
// written out unit by unit. The analysis itself never expands rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

// One row of count 1 for each unit.
inline UnitRowList rows_of_units(std::span<const std::int32_t> x, std::span<const std::int32_t> n) {
  UnitRowList rows;
  rows.reserve(x.size());
  for (std::size_t i = 0; i < x.size() && i < n.size(); ++i) rows.push_back({x[i], n[i], 1});
  return rows;
}

// The units' x (or n), each row's value repeated count times, in the rows' order.
inline std::vector<std::int32_t> unit_x(const DataSet& data) {
  std::vector<std::int32_t> x;
  for (const UnitRow& row : data.rows) x.insert(x.end(), static_cast<std::size_t>(row.count), row.x);
  return x;
}
inline std::vector<std::int32_t> unit_n(const DataSet& data) {
  std::vector<std::int32_t> n;
  for (const UnitRow& row : data.rows) n.insert(n.end(), static_cast<std::size_t>(row.count), row.n);
  return n;
}

}  // namespace quillmere::fittool
