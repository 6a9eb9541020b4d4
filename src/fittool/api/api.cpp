#include "fittool/api/api.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace quillmere::fittool {

namespace {

std::string shortest(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The whole number in row i of column, or false with what keeps it from being one in fault.
bool whole_number(const InputColumn& column, std::size_t i, std::int64_t& value, std::string& fault) {
  if (!column.int32.empty()) {
    if (column.int32[i] == std::numeric_limits<std::int32_t>::min()) {
      fault = "missing (NA)";
      return false;
    }
    value = column.int32[i];
    return true;
  }
  if (!column.int64.empty()) {
    value = column.int64[i];
    return true;
  }
  const double real = column.real[i];
  if (std::isnan(real)) {
    fault = "missing (NA)";
    return false;
  }
  // 2^62 is beyond every unit size and count, and its double converts exactly
  if (real != std::floor(real) || std::fabs(real) > 4.611686018427388e18) {
    fault = shortest(real) + " is not a whole number";
    return false;
  }
  value = static_cast<std::int64_t>(real);
  return true;
}

std::string at_row(const InputColumn& column, std::size_t i, std::int64_t first_row) {
  return std::string(column.name) + ", row " + std::to_string(static_cast<std::int64_t>(i) + first_row) + ": ";
}

// Why the rows' columns cannot be read together, or empty.
std::string size_fault(const UnitRows& rows) {
  const std::size_t size = rows.x.size();
  const auto differs = [&](std::string_view name, std::size_t other) {
    return std::string(rows.x.name) + " has " + std::to_string(size) + " rows and " + std::string(name) + " " +
           std::to_string(other);
  };
  if (rows.n.size() != size) return differs(rows.n.name, rows.n.size());
  if (rows.counts.given() && rows.counts.size() != size) return differs(rows.counts.name, rows.counts.size());
  if (!rows.set_of_row.empty() && rows.set_of_row.size() != size) return differs("the sets", rows.set_of_row.size());
  return {};
}

// Where the analysis runs out of memory, it is that data set's analysis that cannot be done.
DataSetResult analyse_or_reject(const DataSet& data_set, const AnalysisOptions& options) {
  try {
    return analyse(data_set, options);
  } catch (const std::bad_alloc&) {
    DataSetResult result;
    result.file = data_set.file;
    result.set_number = data_set.set_number;
    result.title = data_set.title;
    result.layout = data_set.layout;
    result.units = static_cast<std::int64_t>(data_set.x.size());
    result.status = FitStatus::rejected;
    result.message = "not enough memory to analyse it";
    return result;
  }
}

TableColumn::Kind kind_of(ColumnValue::Kind kind) {
  switch (kind) {
    case ColumnValue::Kind::text: return TableColumn::Kind::text;
    case ColumnValue::Kind::integer: return TableColumn::Kind::integer;
    case ColumnValue::Kind::real: return TableColumn::Kind::real;
  }
  return TableColumn::Kind::real;
}

void append(TableColumn& column, const ColumnValue& value) {
  switch (column.kind) {
    case TableColumn::Kind::text:
      column.texts.emplace_back(value.text);
      column.missing.push_back(false);
      break;
    case TableColumn::Kind::integer:
      column.integers.push_back(value.integer.value_or(0));
      column.missing.push_back(!value.integer.has_value());
      break;
    case TableColumn::Kind::real: column.reals.push_back(value.real); break;
  }
}

}  // namespace

std::string check_options(const FitOptions& options) {
  if (!(options.level > 0.0 && options.level < 1.0)) return "level is " + shortest(options.level) + " (a number between 0 and 1)";
  if (!(options.min_expected > 0.0) || std::isinf(options.min_expected)) {
    return "min_expected is " + shortest(options.min_expected) + " (a number above 0)";
  }
  if (options.bootstrap < 0) return "bootstrap is " + std::to_string(options.bootstrap) + " (0 or more replicates)";
  return {};
}

DataSetsOrError data_sets_from_rows(const UnitRows& rows, double min_expected, std::int64_t first_row) {
  DataSetsOrError out;
  out.error = size_fault(rows);
  if (!out.error.empty()) return out;
  const std::size_t set_count = rows.set_of_row.empty() ? 1 : rows.titles.size();
  out.sets.resize(set_count);
  for (std::size_t k = 0; k < set_count; ++k) {
    DataSet& set = out.sets[k];
    set.file = rows.file;
    set.set_number = static_cast<std::int64_t>(k) + 1;
    if (k < rows.titles.size()) set.title = rows.titles[k];
    set.layout = rows.counts.given() ? "counts" : "units";
    set.min_expected = min_expected;
  }
  if (set_count == 1 && !rows.counts.given()) {
    out.sets[0].x.reserve(rows.x.size());
    out.sets[0].n.reserve(rows.x.size());
  }
  const auto fail = [&](const InputColumn& column, std::size_t i, const std::string& fault) {
    out.sets.clear();
    out.error = at_row(column, i, first_row) + fault;
    return out;
  };
  std::string fault;
  for (std::size_t i = 0; i < rows.x.size(); ++i) {
    std::int64_t x = 0;
    std::int64_t n = 0;
    std::int64_t count = 1;
    if (!whole_number(rows.n, i, n, fault)) return fail(rows.n, i, fault);
    if (n < 1) return fail(rows.n, i, std::to_string(n) + " is below 1 (a unit size is at least 1)");
    if (n > std::numeric_limits<std::int32_t>::max()) {
      return fail(rows.n, i, std::to_string(n) + " is above 2147483647, the largest unit size");
    }
    if (!whole_number(rows.x, i, x, fault)) return fail(rows.x, i, fault);
    if (x < 0) return fail(rows.x, i, std::to_string(x) + " is negative");
    if (x > n) return fail(rows.x, i, std::to_string(x) + " is above " + std::string(rows.n.name) + " (" + std::to_string(n) + ")");
    if (rows.counts.given()) {
      if (!whole_number(rows.counts, i, count, fault)) return fail(rows.counts, i, fault);
      if (count < 0) return fail(rows.counts, i, std::to_string(count) + " is negative");
    }
    std::size_t k = 0;
    if (!rows.set_of_row.empty()) {
      if (rows.set_of_row[i] < 0 || static_cast<std::size_t>(rows.set_of_row[i]) >= set_count) {
        out.sets.clear();
        out.error = "set, row " + std::to_string(static_cast<std::int64_t>(i) + first_row) + ": no such data set";
        return out;
      }
      k = static_cast<std::size_t>(rows.set_of_row[i]);
    }
    DataSet& set = out.sets[k];
    for (std::int64_t c = 0; c < count; ++c) {
      set.x.push_back(static_cast<std::int32_t>(x));
      set.n.push_back(static_cast<std::int32_t>(n));
    }
  }
  return out;
}

void analyse_data_sets(std::span<const DataSet> sets, std::span<DataSetResult> results,
                       const AnalysisOptions& analysis, const BootstrapOptions& bootstrap, WorkerPool& pool) {
  pool.run(static_cast<std::int64_t>(sets.size()), [&](unsigned, std::int64_t index) {
    const auto at = static_cast<std::size_t>(index);
    results[at] = analyse_or_reject(sets[at], analysis);
  });
  if (bootstrap.replicates > 0) {
    for (std::size_t at = 0; at < sets.size(); ++at) bootstrap_data_set(sets[at], results[at], bootstrap, pool);
  }
}

namespace {

// Columns named and kinded by the first row, filled row by row.
template <typename Row, typename Columns>
Table table_of(const Columns& columns, std::span<const Row> rows, const Row& example) {
  Table table;
  table.rows = rows.size();
  for (const auto& column : columns) {
    TableColumn out;
    out.name = column.name;
    out.kind = kind_of(column.value(example).kind);
    table.columns.push_back(std::move(out));
  }
  for (const Row& row : rows) {
    std::size_t at = 0;
    for (const auto& column : columns) append(table.columns[at++], column.value(row));
  }
  return table;
}

}  // namespace

Table results_table(std::span<const DataSetResult> results, bool bootstrap) {
  return table_of(result_columns(bootstrap), results, DataSetResult{});
}

namespace {

struct FrequencyRow {
  const DataSetResult* result;
  std::size_t x;
};

ColumnValue text_value(std::string_view value) { return {ColumnValue::Kind::text, value, {}, not_available}; }
ColumnValue integer_value(std::optional<std::int64_t> value) {
  return {ColumnValue::Kind::integer, {}, value, not_available};
}
ColumnValue real_value(double value) { return {ColumnValue::Kind::real, {}, {}, value}; }

template <typename T>
std::optional<T> entry(const std::vector<T>& values, std::size_t i) {
  return i < values.size() ? std::optional<T>(values[i]) : std::nullopt;
}
std::optional<std::int64_t> pooled_class(const std::vector<std::int32_t>& classes, std::size_t x) {
  const auto value = entry(classes, x);
  return value && *value > 0 ? std::optional<std::int64_t>(*value) : std::nullopt;
}

template <typename Row>
struct LocalColumn {
  std::string_view name;
  ColumnValue (*value)(const Row& row);
};
using F = const FrequencyRow&;
const LocalColumn<FrequencyRow> frequency_columns[] = {
    {"file", [](F f) { return text_value(f.result->file); }},
    {"set", [](F f) { return integer_value(f.result->set_number); }},
    {"x", [](F f) { return integer_value(static_cast<std::int64_t>(f.x)); }},
    {"observed", [](F f) { return integer_value(entry(f.result->table.observed, f.x)); }},
    {"expected_bb", [](F f) { return real_value(entry(f.result->table.expected_bb, f.x).value_or(not_available)); }},
    {"expected_binomial",
     [](F f) { return real_value(entry(f.result->table.expected_binomial, f.x).value_or(not_available)); }},
    {"class_bb", [](F f) { return integer_value(pooled_class(f.result->table.class_bb, f.x)); }},
    {"class_binomial", [](F f) { return integer_value(pooled_class(f.result->table.class_binomial, f.x)); }},
};
using C = const ComparisonRow&;
const LocalColumn<ComparisonRow> comparison_columns[] = {
    {"kind", [](C r) { return text_value(r.kind); }},
    {"hypothesis", [](C r) { return text_value(r.hypothesis); }},
    {"data_sets", [](C r) { return integer_value(r.data_sets); }},
    {"file_a", [](C r) { return text_value(r.file_a); }},
    {"set_a", [](C r) { return integer_value(r.set_a); }},
    {"title_a", [](C r) { return text_value(r.title_a); }},
    {"file_b", [](C r) { return text_value(r.file_b); }},
    {"set_b", [](C r) { return integer_value(r.set_b); }},
    {"title_b", [](C r) { return text_value(r.title_b); }},
    {"p_common", [](C r) { return real_value(r.p_common); }},
    {"theta_common", [](C r) { return real_value(r.theta_common); }},
    {"lr_statistic", [](C r) { return real_value(r.lr_statistic); }},
    {"df", [](C r) { return integer_value(r.df); }},
    {"p_value", [](C r) { return real_value(r.p_value); }},
    {"p_value_holm", [](C r) { return real_value(r.p_value_holm); }},
    {"bootstrap_replicates", [](C r) { return integer_value(r.bootstrap_replicates); }},
    {"bootstrap_failures", [](C r) { return integer_value(r.bootstrap_failures); }},
    {"p_value_bootstrap", [](C r) { return real_value(r.p_value_bootstrap); }},
};

}  // namespace

Table frequency_table(std::span<const DataSetResult> results) {
  std::vector<FrequencyRow> rows;
  for (const DataSetResult& result : results)
    for (std::size_t x = 0; x < result.table.expected_bb.size(); ++x) rows.push_back({&result, x});
  const DataSetResult example;
  return table_of(frequency_columns, std::span<const FrequencyRow>(rows), FrequencyRow{&example, 0});
}

Table comparison_table(const Comparison& comparison, bool bootstrap) {
  const std::span<const LocalColumn<ComparisonRow>> columns(comparison_columns, bootstrap ? 18 : 15);
  Table table = table_of(columns, std::span<const ComparisonRow>(comparison.rows), ComparisonRow{});
  // every text of the comparisons names something that may be absent: empty is NA
  for (TableColumn& column : table.columns)
    for (std::size_t i = 0; i < column.texts.size(); ++i) column.missing[i] = column.texts[i].empty();
  return table;
}

FitRun fit_data_sets(std::span<const DataSet> sets, const FitOptions& options, bool compare) {
  FitRun run;
  WorkerPool pool(options.threads > 0 ? options.threads : default_thread_count());
  AnalysisOptions analysis;
  analysis.level = options.level;
  analysis.intervals = options.intervals;
  const BootstrapOptions bootstrap{options.bootstrap, options.seed};
  run.results.resize(sets.size());
  analyse_data_sets(sets, run.results, analysis, bootstrap, pool);
  if (compare) run.comparison = compare_data_sets(sets, run.results, bootstrap, pool);
  return run;
}

}  // namespace quillmere::fittool
