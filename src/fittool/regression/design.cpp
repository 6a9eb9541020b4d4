/*
 * Turns the model formulas for p and theta into numeric design columns for one data set. Each
 * distinct variable is evaluated once per distinct text of its column, then the terms of each side
 * are expanded into columns that point back to those evaluations. Units that agree in every column
 * used share a cell, and one row is computed per cell from its first unit, with the p columns
 * before the theta columns. Last, each side is checked for linear dependence. The evaluations must
 * stay in place while the sides are in use, as the sides hold pointers to them.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <unordered_map>

#include "fittool/model/naming.h"
#include "fittool/regression/regression.h"

namespace quillmere::fittool {

namespace {

// Columns whose part outside the span of those before them is below this share of their length are
// linear combinations of them.
constexpr double dependence_tolerance = 1e-9;

// Folds A to Z by hand, so the result does not depend on the locale; other bytes must match
// exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The whole text has to be a finite number: "1.5x" fails because strtod stops at the x, "nan" and
// "1e999" fail the isfinite test, and an empty text is refused. value is written even when the
// result is false.
bool parse_number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// A number as R's as.character writes it: 15 significant digits, no trailing zeros.
std::string r_number_label(double value) {
  // The longest output, with sign, point, 15 digits and a three-digit exponent, takes 22
  // characters, so it is not cut.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// One variable evaluated on a data set: per distinct text of its column, a number (numeric) or a
// level (factor).
struct EvaluatedVariable {
  Variable variable;
  // Points into the data set's covariates, so the data set must outlive this.
  const CovariateColumn* column = nullptr;
  std::size_t column_index = 0;
  bool factor = false;
  // Indexed by the number of the text within the column, not by row; a row reaches its value
  // through row_values. Just one of this and level_of_text is filled, as factor says.
  std::vector<double> value_of_text;       // numeric
  std::vector<std::int32_t> level_of_text;  // factor
  std::vector<std::string> levels;          // factor, sorted
};

// Gives error what is wrong with the variable and line the line of the row at fault (0 for none).
bool evaluate_variable(const DataSet& data_set, const Variable& variable, EvaluatedVariable& out,
                       std::string& error, std::int64_t& line) {
  out.variable = variable;
  // The first column whose name matches wins; the loop ends once it is found.
  for (std::size_t k = 0; k < data_set.covariates.size() && out.column == nullptr; ++k)
    if (equals_ignoring_case(data_set.covariates[k].name, variable.column)) {
      out.column = &data_set.covariates[k];
      out.column_index = k;
    }
  if (out.column == nullptr) {
    error = "no column " + variable.column +
            (data_set.layout == "units" || data_set.layout == "counts" ? " in the file"
                                                                        : " (a classic file has no covariates)");
    return false;
  }
  const CovariateColumn& column = *out.column;
  std::vector<double> numbers(column.values.size());
  // A column is numeric when every distinct text parses. The loop below stops at the first that
  // does not, leaving later entries of numbers at 0, so numbers may be used only while numeric is
  // true.
  bool numeric = true;
  for (std::size_t t = 0; t < column.values.size() && numeric; ++t) numeric = parse_number(column.values[t], numbers[t]);
  if (variable.transform == Variable::Transform::log) {
    if (!numeric) {
      error = variable.column + " is not numeric (a number in every row for a logarithm)";
      return false;
    }
    for (std::size_t t = 0; t < numbers.size(); ++t) {
      if (numbers[t] > 0.0) continue;
      // Looks up the first row holding the offending text, so that the message can name its line.
      const auto row = static_cast<std::size_t>(
          std::find(column.row_values.begin(), column.row_values.end(), static_cast<std::int32_t>(t)) -
          column.row_values.begin());
      if (row < data_set.lines.size()) line = data_set.lines[row];
      error = variable.column + " is " + column.values[t] + " (a value above 0 for a logarithm)";
      return false;
    }
    // Logarithms are taken after all values have passed, so none is taken of 0 or a negative
    // number.
    for (double& v : numbers) v = std::log(v);
  }
  // Text becomes a factor without being asked. A logarithm cannot get here as a factor, since a
  // column that is not numeric was refused above.
  out.factor = variable.transform == Variable::Transform::factor || !numeric;
  if (!out.factor) {
    out.value_of_text = std::move(numbers);
    return true;
  }
  // levels as R sorts them in the C locale: numbers numerically, text byte by byte
  std::vector<std::size_t> order(column.values.size());
  // Sorts indices of texts, not the texts, because row_values refers to them by position.
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (numeric) {
    // Numerically 2 comes before 10; as text, below, "10" comes before "2". The first level
    // matters, as it is the one that contrasts leave out.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return numbers[a] < numbers[b]; });
  } else {
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return column.values[a] < column.values[b]; });
  }
  out.level_of_text.assign(column.values.size(), 0);
  for (const std::size_t t : order) {
    const std::string label = numeric ? r_number_label(numbers[t]) : column.values[t];
    // Equal labels are neighbours after sorting, so comparing with the last level is enough. The
    // texts "2", "1.0" and "1" give the levels 1 and 2, with level_of_text 1, 0, 0. Numbers that
    // differ only beyond 15 digits also share a level.
    if (out.levels.empty() || out.levels.back() != label) out.levels.push_back(label);
    out.level_of_text[t] = static_cast<std::int32_t>(out.levels.size() - 1);
  }
  // With contrasts a single level would leave term_columns no part to index.
  if (out.levels.size() < 2) {
    error = "a factor with one level, " + out.levels.front() + " (a factor of 2 or more levels)";
    return false;
  }
  return true;
}

// A term's columns: every combination of the parts of its variables, the first varying fastest.
struct TermColumns {
  std::vector<RegressionDesign::Column> columns;
  // per column, per variable of the term: the level (factor) or -1 (numeric)
  std::vector<std::vector<std::int32_t>> levels;
};

// vars must follow the order of the term's own variables, because the margin test picks from
// term.variables by the same positions.
TermColumns term_columns(const Formula& formula, std::size_t term_index, const std::vector<const EvaluatedVariable*>& vars) {
  const Term& term = formula.terms[term_index];
  // a factor is coded by contrasts when the term without it is in the model (the intercept counts as
  // the empty term), by an indicator for each level otherwise
  std::vector<std::vector<std::int32_t>> parts(vars.size());
  for (std::size_t v = 0; v < vars.size(); ++v) {
    if (!vars[v]->factor) {
      // A numeric variable has one part, marked -1, which design_value takes as a sign to multiply
      // by the value.
      parts[v] = {-1};
      continue;
    }
    Term rest;
    for (std::size_t w = 0; w < vars.size(); ++w)
      if (w != v) rest.variables.push_back(term.variables[w]);
    bool margin_present = rest.variables.empty();
    // Containment in both directions means the same variables, whatever their order. With A of 2
    // levels, B of 3 and the model A + A:B, B is coded by contrasts, as A is present, but A by
    // indicators, as B is not. That gives 2 x 2 columns, and with the intercept and A's one column
    // 6, as many as there are combinations.
    for (const Term& other : formula.terms) margin_present = margin_present || (rest.within(other) && other.within(rest));
    const auto levels = static_cast<std::int32_t>(vars[v]->levels.size());
    // Starting at 1 drops the first level, which becomes the baseline.
    for (std::int32_t l = margin_present ? 1 : 0; l < levels; ++l) parts[v].push_back(l);
  }
  TermColumns out;
  // Counts through the combinations like an odometer, one position per variable.
  std::vector<std::size_t> at(vars.size(), 0);
  while (true) {
    RegressionDesign::Column column;
    column.term = term.label();
    // Terms are numbered from 1 because 0 belongs to the intercept.
    column.term_index = term_index + 1;
    std::vector<std::int32_t> levels(vars.size());
    for (std::size_t v = 0; v < vars.size(); ++v) {
      levels[v] = parts[v][at[v]];
      column.name += (v == 0 ? "" : ":") + vars[v]->variable.label();
      if (levels[v] >= 0) {
        const std::string& level = vars[v]->levels[static_cast<std::size_t>(levels[v])];
        column.name += level;
        column.level += (column.level.empty() ? "" : ":") + level;
      }
    }
    out.columns.push_back(column);
    out.levels.push_back(levels);
    // Advances the first position and carries to the next when it wraps. With 2 and 3 parts the
    // order is (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); a carry past the last variable ends the
    // loop.
    std::size_t v = 0;
    while (v < vars.size() && ++at[v] == parts[v].size()) at[v++] = 0;
    if (v == vars.size()) break;
  }
  return out;
}

// The columns of one side, and a function of a cell's representative unit giving its row.
struct SideDesign {
  // The three vectors run in parallel, one entry per column, and must grow together.
  std::vector<RegressionDesign::Column> columns;
  std::vector<std::vector<const EvaluatedVariable*>> column_variables;
  std::vector<std::vector<std::int32_t>> column_levels;
};

SideDesign side_design(const Formula& formula, const std::vector<EvaluatedVariable>& evaluated) {
  SideDesign side;
  side.columns.push_back({"(Intercept)", "(Intercept)", "", 0});
  // With no variables the product in design_value stays 1, which is the intercept's value in every
  // row.
  side.column_variables.emplace_back();
  side.column_levels.emplace_back();
  for (std::size_t t = 0; t < formula.terms.size(); ++t) {
    std::vector<const EvaluatedVariable*> vars;
    // The outer loop keeps the term's order, and each variable finds one match, as evaluated holds
    // no duplicates.
    for (const Variable& v : formula.terms[t].variables)
      for (const EvaluatedVariable& e : evaluated)
        if (e.variable == v) vars.push_back(&e);
    TermColumns columns = term_columns(formula, t, vars);
    for (std::size_t c = 0; c < columns.columns.size(); ++c) {
      side.columns.push_back(columns.columns[c]);
      side.column_variables.push_back(vars);
      side.column_levels.push_back(columns.levels[c]);
    }
  }
  return side;
}

// The product over the column's variables: a numeric value of 2.5 beside a factor gives 2.5 where
// the row has the column's level and 0 elsewhere. row has to be a row of the data set, not a cell
// number.
double design_value(const SideDesign& side, std::size_t column, std::size_t row) {
  double value = 1.0;
  const auto& vars = side.column_variables[column];
  for (std::size_t v = 0; v < vars.size(); ++v) {
    const auto text = static_cast<std::size_t>(vars[v]->column->row_values[row]);
    const std::int32_t level = side.column_levels[column][v];
    if (level < 0) value *= vars[v]->value_of_text[text];
    else value *= vars[v]->level_of_text[text] == level ? 1.0 : 0.0;
  }
  return value;
}

// The first column of rows (cells by columns, a column every stride values from offset) that lies in
// the span of those before it, or -1.
std::int64_t dependent_column(const std::vector<double>& rows, std::size_t cells, std::size_t stride,
                              std::size_t offset, std::size_t columns) {
  // Gram-Schmidt: basis holds orthonormal vectors spanning the columns accepted so far. It cannot
  // grow beyond the number of cells, so a side with more columns than cells is caught here too.
  // Cells count once however many units they hold, since repeated rows do not change which columns
  // are dependent.
  std::vector<std::vector<double>> basis;
  for (std::size_t c = 0; c < columns; ++c) {
    std::vector<double> v(cells);
    for (std::size_t r = 0; r < cells; ++r) v[r] = rows[r * stride + offset + c];
    const double length = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
    // The second pass removes what rounding left along the basis when a column nearly lies in its
    // span.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::vector<double>& b : basis) {
        const double along = std::inner_product(v.begin(), v.end(), b.begin(), 0.0);
        for (std::size_t r = 0; r < cells; ++r) v[r] -= along * b[r];
      }
    }
    const double rest = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
    // Negated so that a column of zeros, where 0 > 0 is false, and a NaN both count as dependent.
    // For a column of length 10 the limit is 1e-8.
    if (!(rest > dependence_tolerance * length)) return static_cast<std::int64_t>(c);
    for (double& value : v) value /= rest;
    basis.push_back(std::move(v));
  }
  return -1;
}

}  // namespace

// On false, error holds the message and design may be partly filled, so it must not be used.
bool build_regression_design(const DataSet& data_set, const Formula& p_model, const Formula& theta_model,
                             RegressionDesign& design, std::string& error) {
  design = RegressionDesign{};
  std::vector<EvaluatedVariable> evaluated;
  for (const Formula* formula : {&p_model, &theta_model}) {
    for (const Term& term : formula->terms) {
      for (const Variable& v : term.variables) {
        // A variable used in several terms or on both sides is evaluated once; an error therefore
        // names the first option and term that use it.
        if (std::any_of(evaluated.begin(), evaluated.end(), [&](const EvaluatedVariable& e) { return e.variable == v; }))
          continue;
        EvaluatedVariable e;
        std::int64_t line = 0;
        if (!evaluate_variable(data_set, v, e, error, line)) {
          const std::string place = line > 0 ? data_set.file + ":" + std::to_string(line)
                                             : data_set_name(data_set.file, data_set.set_number, data_set.title);
          error = place + ": " + (formula == &p_model ? "--p-model" : "--theta-model") + " term " + term.label() +
                  ": " + error;
          return false;
        }
        evaluated.push_back(std::move(e));
      }
    }
  }
  // From here evaluated must not change, as both sides keep pointers to its elements.
  const SideDesign p_side = side_design(p_model, evaluated);
  const SideDesign theta_side = side_design(theta_model, evaluated);
  design.p_columns = p_side.columns;
  design.theta_columns = theta_side.columns;

  // cells: the units with the same texts in every column used
  std::vector<std::size_t> used;
  // x and its logarithm read the same column, which then enters the key once.
  for (const EvaluatedVariable& e : evaluated)
    if (std::find(used.begin(), used.end(), e.column_index) == used.end()) used.push_back(e.column_index);
  const std::size_t units = data_set.rows.size();
  design.row_cell.assign(units, 0);
  std::vector<std::size_t> representative;
  // The number of possible keys. If it fits in 64 bits, the text numbers of a row pack into one
  // integer; otherwise the vectors themselves serve as keys.
  std::uint64_t radix_product = 1;
  bool radix_fits = true;
  for (const std::size_t k : used) {
    const std::uint64_t size = std::max<std::uint64_t>(data_set.covariates[k].values.size(), 1);
    // Divides before multiplying, so the product cannot overflow unnoticed; once false, radix_fits
    // stays false.
    radix_fits = radix_fits && radix_product <= std::numeric_limits<std::uint64_t>::max() / size;
    if (radix_fits) radix_product *= size;
  }
  if (radix_fits) {
    std::unordered_map<std::uint64_t, std::int32_t> cell_of_key;
    for (std::size_t i = 0; i < units; ++i) {
      // A mixed-radix number: with columns of 3 and 4 texts, the pair (2, 1) gives 2 x 4 + 1 = 9,
      // and no other pair does. With no columns used every key is 0, and all units fall into one
      // cell.
      std::uint64_t key = 0;
      for (const std::size_t k : used)
        key = key * std::max<std::uint64_t>(data_set.covariates[k].values.size(), 1) +
              static_cast<std::uint64_t>(data_set.covariates[k].row_values[i]);
      // The number offered is the count of cells so far, so cells are numbered by first
      // appearance, and representative[c] is the first unit of cell c.
      const auto [at, added] = cell_of_key.try_emplace(key, static_cast<std::int32_t>(representative.size()));
      if (added) representative.push_back(i);
      design.row_cell[i] = at->second;
    }
  } else {
    // Numbers the cells in the same way as the branch above, so the result does not depend on
    // which one ran.
    std::map<std::vector<std::int32_t>, std::int32_t> cell_of_key;
    std::vector<std::int32_t> key(used.size());
    for (std::size_t i = 0; i < units; ++i) {
      for (std::size_t u = 0; u < used.size(); ++u) key[u] = data_set.covariates[used[u]].row_values[i];
      const auto [at, added] = cell_of_key.try_emplace(key, static_cast<std::int32_t>(representative.size()));
      if (added) representative.push_back(i);
      design.row_cell[i] = at->second;
    }
  }
  design.cells = representative.size();
  // A cell's row holds the p columns and then the theta columns; whoever reads cell_rows needs
  // this stride and offset.
  const std::size_t stride = design.p_columns.size() + design.theta_columns.size();
  design.cell_rows.assign(design.cells * stride, 0.0);
  for (std::size_t c = 0; c < design.cells; ++c) {
    for (std::size_t j = 0; j < design.p_columns.size(); ++j)
      design.cell_rows[c * stride + j] = design_value(p_side, j, representative[c]);
    for (std::size_t j = 0; j < design.theta_columns.size(); ++j)
      design.cell_rows[c * stride + design.p_columns.size() + j] = design_value(theta_side, j, representative[c]);
  }
  const std::pair<const char*, const std::vector<RegressionDesign::Column>*> sides[] = {
      {"--p-model", &design.p_columns}, {"--theta-model", &design.theta_columns}};
  // Each side is checked by itself: theta may use the same columns as p, because they belong to
  // separate predictors. offset moves past the p columns for the second round.
  std::size_t offset = 0;
  for (const auto& [option, columns] : sides) {
    const std::int64_t dependent = dependent_column(design.cell_rows, design.cells, stride, offset, columns->size());
    if (dependent >= 0) {
      const RegressionDesign::Column& column = (*columns)[static_cast<std::size_t>(dependent)];
      error = data_set_name(data_set.file, data_set.set_number, data_set.title) + ": " + option + " term " +
              column.term + ": column " + column.name +
              " is a linear combination of the columns before it (a design whose columns are linearly independent)";
      return false;
    }
    offset += columns->size();
  }
  return true;
}

}  // namespace quillmere::fittool
