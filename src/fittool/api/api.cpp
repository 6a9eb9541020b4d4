/*
 * Carries units from a caller's columns to finished tables. Rows are checked and sorted into data
 * sets, the data sets are analysed over a pool of workers, with a regression, bootstrap and
 * comparison where asked for, and the results are turned into typed columns by one shared table
 * builder. Faults of the input come back as text beside the result, while an error inside an
 * analysis stays with its own data set. The regression entry points work on a single data set and
 * return the same kind of result, so the same table functions serve them.
 */
#include "fittool/api/api.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "fittool/model/naming.h"

namespace quillmere::fittool {

namespace {

// The whole number in row i of column, when it is one (not missing, no fraction, within 2^62, beyond
// every unit size and count, and a double that converts exactly).
inline bool whole_number(const InputColumn& column, std::size_t i, std::int64_t& value) {
  // The first span that is not empty decides the type. The column must be given and i within it,
  // since the last case reads the doubles unasked.
  if (!column.int32.empty()) {
    value = column.int32[i];
    return value != std::numeric_limits<std::int32_t>::min();
  }
  if (!column.int64.empty()) {
    value = column.int64[i];
    return true;
  }
  const double real = column.real[i];
  // Written as a negation so that NaN, which fails every comparison, is refused too. The bound
  // comes before the cast, which is undefined for a double outside the range of int64. 2.5 is
  // refused because its floor is 2; -3.0 passes, and its sign is left to the caller.
  if (!(std::fabs(real) <= 4.611686018427388e18) || real != std::floor(real)) return false;
  value = static_cast<std::int64_t>(real);
  return true;
}

// What keeps row i of column from being a whole number.
std::string not_whole(const InputColumn& column, std::size_t i) {
  const bool missing = column.int32.empty() ? column.int64.empty() && std::isnan(column.real[i])
                                            : column.int32[i] == std::numeric_limits<std::int32_t>::min();
  // Called only once whole_number has refused the row. A 32-bit column is refused for a missing
  // value alone, so the text of the double is reached only for a column of doubles.
  return missing ? "missing (NA)" : shortest_text(column.real[i]) + " is not a whole number";
}

std::string at_row(const InputColumn& column, std::size_t i, std::int64_t first_row) {
  return std::string(column.name) + ", row " + std::to_string(static_cast<std::int64_t>(i) + first_row) + ": ";
}

// Why the rows' columns cannot be read together, or empty.
std::string size_fault(const UnitRows& rows) {
  // The length of x is the measure for the other columns. An empty counts or set_of_row means not
  // given and is no mismatch.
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

// An absent value counts as text because the example row a table takes its kinds from may lack an
// optional text.
TableColumn::Kind kind_of(ColumnValue::Kind kind) {
  switch (kind) {
    case ColumnValue::Kind::text:
    case ColumnValue::Kind::absent: return TableColumn::Kind::text;
    case ColumnValue::Kind::integer: return TableColumn::Kind::integer;
    case ColumnValue::Kind::real: return TableColumn::Kind::real;
  }
  return TableColumn::Kind::real;
}

// Adds one value to the vector of the column's own kind. Texts and integers also get a missing
// flag each time, so the flags stay level with the values; a real carries its own NaN and has no
// flag.
void append(TableColumn& column, const ColumnValue& value) {
  switch (column.kind) {
    case TableColumn::Kind::text:
      column.texts.emplace_back(value.text);
      column.missing.push_back(value.kind == ColumnValue::Kind::absent);
      break;
    case TableColumn::Kind::integer:
      // The 0 only holds the place; the flag pushed next marks it as NA.
      column.integers.push_back(value.integer.value_or(0));
      column.missing.push_back(!value.integer.has_value());
      break;
    case TableColumn::Kind::real: column.reals.push_back(value.real); break;
  }
}

}  // namespace

std::string check_options(const FitOptions& options) {
  // The negated form also refuses NaN, and both ends are excluded: a level of exactly 1 is a
  // fault.
  if (!(options.level > 0.0 && options.level < 1.0)) return "level is " + shortest_text(options.level) + " (a number between 0 and 1)";
  // Infinity passes the test for being above 0, so it is asked for separately.
  if (!(options.min_expected > 0.0) || std::isinf(options.min_expected)) {
    return "min_expected is " + shortest_text(options.min_expected) + " (a number above 0)";
  }
  if (options.bootstrap < 0) return "bootstrap is " + std::to_string(options.bootstrap) + " (0 or more replicates)";
  return {};
}

// Makes one pass that only tests the rows and stores them. The text of a fault is built after a
// row has failed, by going through that row again, so sound rows cost no string work.
DataSetsOrError data_sets_from_rows(const UnitRows& rows, double min_expected, std::int64_t first_row) {
  DataSetsOrError out;
  out.error = size_fault(rows);
  if (!out.error.empty()) return out;
  // With set_of_row the titles fix the number of sets, so a title that no row refers to still
  // yields a data set, with no rows.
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
  // With several sets the share of each is not known beforehand, so only a single one is reserved
  // for.
  if (set_count == 1) out.sets[0].rows.reserve(rows.x.size());
  // Why row i is refused, the checks of the loop below in their order.
  const auto fault = [&](std::size_t i) {
    std::int64_t x = 0;
    std::int64_t n = 0;
    std::int64_t count = 1;
    const auto at = [&](const InputColumn& column, const std::string& what) {
      return at_row(column, i, first_row) + what;
    };
    if (!whole_number(rows.n, i, n)) return at(rows.n, not_whole(rows.n, i));
    if (n < 1) return at(rows.n, std::to_string(n) + " is below 1 (a unit size is at least 1)");
    if (n > std::numeric_limits<std::int32_t>::max()) {
      return at(rows.n, std::to_string(n) + " is above 2147483647, the largest unit size");
    }
    if (!whole_number(rows.x, i, x)) return at(rows.x, not_whole(rows.x, i));
    if (x < 0) return at(rows.x, std::to_string(x) + " is negative");
    if (x > n) return at(rows.x, std::to_string(x) + " is above " + std::string(rows.n.name) + " (" + std::to_string(n) + ")");
    if (rows.counts.given() && !whole_number(rows.counts, i, count)) return at(rows.counts, not_whole(rows.counts, i));
    if (count < 1) return at(rows.counts, std::to_string(count) + " is below 1 (a row's number of units)");
    if (!rows.set_of_row.empty() && (rows.set_of_row[i] < 0 || static_cast<std::size_t>(rows.set_of_row[i]) >= set_count)) {
      return "set, row " + std::to_string(static_cast<std::int64_t>(i) + first_row) + ": no such data set";
    }
    // Reached when every check above has passed, which leaves the total of units as the only
    // reason for refusal. A check added to the loop below needs its own message above this line.
    return at(rows.counts.given() ? rows.counts : rows.x,
              "the data set reaches more than 2147483647 units at this row (at most 2147483647 in one data set)");
  };
  const auto fail = [&](std::size_t i) {
    out.error = fault(i);
    // A fault leaves no half-filled data sets behind: the caller gets the error and an empty list.
    out.sets.clear();
    return out;
  };
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  const bool counted = rows.counts.given();
  std::vector<std::int64_t> units(set_count, 0);
  for (std::size_t i = 0; i < rows.x.size(); ++i) {
    std::int64_t x = 0;
    std::int64_t n = 0;
    std::int64_t count = 1;
    // Each whole_number call must come before the comparisons of its value, which stays 0 when the
    // call refuses. With n at most 2147483647 and x between 0 and n, the casts to 32 bits further
    // down lose nothing.
    if (!whole_number(rows.n, i, n) || n < 1 || n > most || !whole_number(rows.x, i, x) || x < 0 || x > n ||
        (counted && (!whole_number(rows.counts, i, count) || count < 1))) {
      return fail(i);
    }
    std::size_t k = 0;
    if (!rows.set_of_row.empty()) {
      if (rows.set_of_row[i] < 0 || static_cast<std::size_t>(rows.set_of_row[i]) >= set_count) return fail(i);
      k = static_cast<std::size_t>(rows.set_of_row[i]);
    }
    units[k] += count;
    // The limit is on units, not rows: one row with a count of 2147483647 fills a data set, and
    // the next row of that set is refused.
    if (units[k] > most) return fail(i);
    out.sets[k].rows.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(n), count});
  }
  return out;
}

void analyse_data_sets(std::span<const DataSet> sets, std::span<DataSetResult> results,
                       const AnalysisOptions& analysis, const RegressionModel* model,
                       const BootstrapOptions& bootstrap, WorkerPool& pool,
                       const std::function<void(std::size_t)>& done) {
  const auto count = static_cast<std::int64_t>(sets.size());
  const bool bootstrapped = bootstrap.replicates > 0;
  // Each job writes only the result at its own index, so the jobs share no result and their order
  // does not matter.
  pool.run(count, [&](unsigned, std::int64_t index) {
    const auto at = static_cast<std::size_t>(index);
    // an error is this data set's (status failed), never the run's
    run_or_fail(sets[at], results[at], "analyse", [&] {
      // The assignment replaces the whole result, so the regression can be attached only after it.
      results[at] = analyse(sets[at], analysis);
      if (model != nullptr) {
        results[at].regression = std::make_shared<const RegressionResult>(
            fit_regression(sets[at], model->p_model, model->theta_model, model->options));
      }
    });
    // With a bootstrap to come the result is not complete yet, and the call waits for the last
    // step below.
    if (done && !bootstrapped) done(at);
  });
  if (bootstrapped) {
    // The data sets take turns here because each bootstrap is handed the whole pool. The calls of
    // done follow in a pass of their own, after the last bootstrap.
    for (std::size_t at = 0; at < sets.size(); ++at)
      run_or_fail(sets[at], results[at], "bootstrap", [&] { bootstrap_data_set(sets[at], results[at], bootstrap, pool); });
    if (done) pool.run(count, [&](unsigned, std::int64_t index) { done(static_cast<std::size_t>(index)); });
  }
}

namespace {

// The columns written with or without the bootstrap, each of the kind its value has on example (a
// text that may be absent is a text), filled row by row.
// each_row(add) hands every row to add in turn.
template <typename Row, typename EachRow>
Table table_of(std::span<const Column<Row>> columns, const EachRow& each_row, const Row& example, bool bootstrap) {
  Table table;
  for (const Column<Row>& column : columns) {
    if (!written(column, bootstrap)) continue;
    TableColumn out;
    out.name = column.name;
    // The kind comes from the example and not from the data, so a table without rows still has
    // typed columns.
    out.kind = kind_of(column.value(example).kind);
    table.columns.push_back(std::move(out));
  }
  each_row([&](const Row& row) {
    // Counts the written columns only. The test for writing must be the same as in the loop above,
    // or values would land in the wrong column.
    std::size_t at = 0;
    for (const Column<Row>& column : columns)
      if (written(column, bootstrap)) append(table.columns[at++], column.value(row));
    ++table.rows;
  });
  return table;
}
template <typename Row>
Table table_of(std::span<const Column<Row>> columns, std::span<const Row> rows, const Row& example, bool bootstrap) {
  return table_of(
      columns,
      [&](const auto& add) {
        for (const Row& row : rows) add(row);
      },
      example, bootstrap);
}

}  // namespace

Table results_table(std::span<const DataSetResult> results, bool bootstrap) {
  return table_of(result_columns(), results, DataSetResult{}, bootstrap);
}

Table frequency_table(std::span<const DataSetResult> results) {
  std::vector<FrequencyRow> rows;
  // A result with no expected frequencies adds no rows. Otherwise x runs from 0 to one less than
  // their number.
  for (const DataSetResult& result : results)
    for (std::size_t x = 0; x < result.table.expected_bb.size(); ++x) rows.push_back({result, x});
  DataSetResult example;
  // The example row is at x = 0, so its result needs one entry there.
  example.table.expected_bb.assign(1, not_available);
  return table_of(frequency_columns(), std::span<const FrequencyRow>(rows), FrequencyRow{example, 0}, false);
}

Table comparison_table(const Comparison& comparison, bool bootstrap) {
  return table_of(
      comparison_columns(), [&](const auto& add) { comparison.for_each_row(add); }, ComparisonRow{}, bootstrap);
}

namespace {

// Checks a side's matrix and copies its columns into design's columns.
std::string side_columns(const DesignMatrix& side, std::string_view which, std::size_t rows,
                         std::vector<RegressionDesign::Column>& columns) {
  const std::size_t width = side.names.size();
  // The sizes are settled first because everything below indexes these vectors by column and row.
  if (width == 0 || side.assign.size() != width || side.levels.size() != width || side.values.size() != rows * width) {
    return "the " + std::string(which) + " design does not have a column per coefficient and a row per row of data";
  }
  if (side.assign[0] != 0) return "the " + std::string(which) + " model has no intercept (it needs one)";
  for (std::size_t c = 0; c < width; ++c) {
    const std::int32_t term = side.assign[c];
    // Term 0 belongs to the first column alone, and the others may go up to the number of terms.
    // With two terms, 0 1 1 2 is accepted, while 0 1 0 and 0 3 are refused.
    if (term < 0 || static_cast<std::size_t>(term) > side.terms.size() || (c > 0 && term == 0)) {
      return "the " + std::string(which) + " design's column " + side.names[c] + " names no term";
    }
    for (std::size_t r = 0; r < rows; ++r) {
      // Values lie column by column: with 3 rows, column 1 at row 2 is element 5.
      if (!std::isfinite(side.values[c * rows + r])) {
        return "the " + std::string(which) + " design's column " + side.names[c] + " is not finite in row " +
               std::to_string(r + 1);
      }
    }
    RegressionDesign::Column column;
    column.name = side.names[c];
    // Terms are numbered from 1 and stored from 0, so term 1 has the label of terms[0].
    column.term = term == 0 ? "(Intercept)" : side.terms[static_cast<std::size_t>(term) - 1].label;
    column.level = side.levels[c];
    column.term_index = static_cast<std::size_t>(term);
    columns.push_back(std::move(column));
  }
  return {};
}

// Flattens one list of every regression, chosen by the member pointer items, into rows that keep
// their data set's result. Results without a regression are passed over.
template <typename Row, typename Item>
Table regression_rows(std::span<const DataSetResult> results, std::span<const Column<Row>> columns,
                      const Row& example, const std::vector<Item> RegressionResult::*items) {
  std::vector<Row> rows;
  for (const DataSetResult& result : results) {
    if (result.regression == nullptr) continue;
    for (const Item& item : (*result.regression).*items) {
      // A coefficient's row also takes the level of its intervals, which is held by the fit and
      // not by the coefficient.
      if constexpr (std::is_same_v<Row, CoefficientRow>) rows.push_back(Row{result, item, result.regression->ci_level});
      else rows.push_back(Row{result, item});
    }
  }
  return table_of(columns, std::span<const Row>(rows), example, false);
}

}  // namespace

DataSetResult fit_regression_on(const DataSet& set, const RegressionCall& call, std::string& error) {
  // The result returned when a design is at fault: it has no regression, and the reason is in
  // error.
  DataSetResult result = rejected(set, "");
  const std::size_t rows = set.rows.size();
  RegressionDesign design;
  error = side_columns(call.p, "p", rows, design.p_columns);
  if (error.empty()) error = side_columns(call.theta, "theta", rows, design.theta_columns);
  if (!error.empty()) return result;
  // rows that share every value of both designs form one cell
  const std::size_t p_width = design.p_columns.size();
  const std::size_t width = p_width + design.theta_columns.size();
  std::unordered_map<std::string, std::int32_t> cells;
  // One row of both designs, the p columns first. With two p columns and one of theta, values[2]
  // is the first theta column.
  std::vector<double> values(width);
  design.row_cell.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < width; ++c)
      values[c] = c < p_width ? call.p.values[c * rows + r] : call.theta.values[(c - p_width) * rows + r];
    // The key is the bytes of the doubles, so rows share a cell only when they agree bit for bit;
    // 0.0 and -0.0 make two cells.
    std::string key(reinterpret_cast<const char*>(values.data()), width * sizeof(double));
    // Cells are numbered as they first appear. Rows with values A, B, A get cells 0, 1, 0, and
    // cell_rows holds A and B once each.
    const auto [at, added] = cells.try_emplace(std::move(key), static_cast<std::int32_t>(design.cells));
    if (added) {
      design.cell_rows.insert(design.cell_rows.end(), values.begin(), values.end());
      ++design.cells;
    }
    design.row_cell[r] = at->second;
  }
  RegressionResult fit = fit_regression_design(set, design, call.p.terms, call.theta.terms, call.options);
  fit.p_model = call.p_model;
  fit.theta_model = call.theta_model;
  // Status and message are copied before fit is moved into the shared pointer.
  result.status = fit.status;
  result.message = fit.message;
  result.regression = std::make_shared<const RegressionResult>(std::move(fit));
  return result;
}

DataSetResult fit_regression_formulas(const DataSet& set, std::string_view p_model, std::string_view theta_model,
                                      const RegressionOptions& options, std::string& error) {
  DataSetResult result = rejected(set, "");
  const std::pair<std::string_view, std::string_view> sides[] = {{"p", p_model}, {"theta", theta_model}};
  Formula formulas[2];
  for (std::size_t k = 0; k < 2; ++k) {
    // An empty model is the intercept alone.
    const std::string_view text = sides[k].second.empty() ? std::string_view("1") : sides[k].second;
    std::string fault;
    const std::optional<Formula> formula = parse_formula(text, fault);
    if (!formula) {
      error = "the " + std::string(sides[k].first) + " model: " + fault;
      return result;
    }
    formulas[k] = *formula;
  }
  RegressionDesign design;
  // This design serves only to bring out its fault as text; the fit below is given the formulas,
  // not the design.
  if (!build_regression_design(set, formulas[0], formulas[1], design, error)) return result;
  RegressionResult fit = fit_regression(set, formulas[0], formulas[1], options);
  result.status = fit.status;
  result.message = fit.message;
  result.regression = std::make_shared<const RegressionResult>(std::move(fit));
  return result;
}

Table model_table(std::span<const DataSetResult> results) {
  return table_of(model_result_columns(), results, DataSetResult{}, false);
}

Table coefficient_table(std::span<const DataSetResult> results) {
  const DataSetResult example;
  const Coefficient coefficient;
  // The 0.0 is a placeholder for the level, since the example decides only the kinds of the
  // columns.
  return regression_rows(results, coefficient_columns(), CoefficientRow{example, coefficient, 0.0},
                         &RegressionResult::coefficients);
}

Table term_test_table(std::span<const DataSetResult> results) {
  const DataSetResult example;
  const TermTest test;
  return regression_rows(results, term_test_columns(), TermTestRow{example, test}, &RegressionResult::term_tests);
}

Table fitted_table(std::span<const DataSetResult> results) {
  std::vector<FittedRow> rows;
  for (const DataSetResult& result : results)
    if (result.regression != nullptr)
      for (std::size_t r = 0; r < result.regression->rows.size(); ++r) rows.push_back({result, r});
  // the kinds of the fitted columns from a fit of one row
  RegressionResult one;
  // One row in cell 0, with a p and a theta for that cell, so that every index the example row
  // leads to exists.
  one.rows.push_back({0, 1, 1});
  one.lines.assign(1, 1);
  one.row_cell.assign(1, 0);
  one.cell_p.assign(1, 0.5);
  one.cell_theta.assign(1, 0.5);
  DataSetResult example;
  example.regression = std::make_shared<const RegressionResult>(std::move(one));
  return table_of(fitted_columns(), std::span<const FittedRow>(rows), FittedRow{example, 0}, false);
}

PowerLawPoint power_law_point(const DataSetResult& result) {
  return {result.file, result.set_number, result.title, result.p_binomial, result.var_observed, result.var_binomial};
}

PowerLawFit power_law_across(std::span<const DataSetResult> results, double level) {
  std::vector<PowerLawPoint> points;
  points.reserve(results.size());
  // Every result gives a point, whatever its status; none is filtered out before the fit.
  for (const DataSetResult& result : results) points.push_back(power_law_point(result));
  return fit_power_law(points, level);
}

Table power_law_table(const PowerLawFit& fit) {
  // The fit is viewed as a span of length one, which gives the table its single row.
  return table_of(power_law_columns(), std::span<const PowerLawFit>(&fit, 1), PowerLawFit{}, false);
}

FitRun fit_data_sets(std::span<const DataSet> sets, const FitOptions& options, bool compare) {
  FitRun run;
  // One pool serves the analyses, the bootstraps and the comparisons of the call.
  WorkerPool pool(options.threads > 0 ? options.threads : default_thread_count());
  AnalysisOptions analysis;
  analysis.level = options.level;
  analysis.intervals = options.intervals;
  const BootstrapOptions bootstrap{options.bootstrap, options.seed};
  // Must precede the analysis, which writes its results by index and does not grow the vector.
  run.results.resize(sets.size());
  analyse_data_sets(sets, run.results, analysis, nullptr, bootstrap, pool);
  // Comes after the analysis because it is handed the finished results.
  if (compare) run.comparison = compare_data_sets(sets, run.results, bootstrap, pool);
  return run;
}

}  // namespace quillmere::fittool
