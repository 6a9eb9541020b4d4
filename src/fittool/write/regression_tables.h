#pragma once
// The regression's tables: the results table's model columns, the coefficients (--coefficients), the
// term tests (--term-tests) and the fitted values per row (--fitted), each one list of columns that the
// CSV and the JSON document both take, and the regression's part of a data set's JSON object.

#include <cstddef>
#include <span>
#include <string>

#include "fittool/model/regression_result.h"
#include "fittool/model/result.h"
#include "fittool/write/columns.h"

namespace quillmere::fittool {

// The results table's columns that a model adds (NA for a data set without its fit).
std::span<const Column<DataSetResult>> model_result_columns();

struct CoefficientRow {
  const DataSetResult& result;
  const Coefficient& coefficient;
  double ci_level;
};
std::span<const Column<CoefficientRow>> coefficient_columns();

struct TermTestRow {
  const DataSetResult& result;
  const TermTest& test;
};
// p_value_bootstrap is a bootstrap column.
std::span<const Column<TermTestRow>> term_test_columns();

// One row of the data set as the file had it (a row with a count stands for that many units).
struct FittedRow {
  const DataSetResult& result;
  std::size_t row;
};
std::span<const Column<FittedRow>> fitted_columns();

// The tables' header rows and one data set's rows (none without its regression).
void append_coefficients_header(std::string& out);
void append_coefficients_rows(std::string& out, const DataSetResult& result);
void append_term_tests_header(std::string& out, bool bootstrap);
void append_term_tests_rows(std::string& out, const DataSetResult& result, bool bootstrap);
void append_fitted_header(std::string& out);
void append_fitted_rows(std::string& out, const DataSetResult& result);

}  // namespace quillmere::fittool
