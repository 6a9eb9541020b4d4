#pragma once
// One data set as the data tool reads it: rows of (x, n, count), with where they came from.

#include <cstdint>
#include <string>
#include <vector>

#include "fittool/model/unit_row_list.h"

namespace quillmere::fittool {

// A column of a delimited file that a model uses, as read for one data set: its distinct texts in the
// order of first appearance, and which of them each row has (so a factor of few levels costs 4 bytes
// a row; the units of a row with a count share its value). Whether the column is numeric or a factor
// is the model's to decide from the texts.
struct CovariateColumn {
  std::string name;  // as the model names it
  std::vector<std::string> values;
  std::vector<std::int32_t> row_values;  // per row of DataSet::rows, an index into values
};

// A data set of incidence data as rows of units, in the order the file gives them (a row may repeat
// another's x and n; rows are never merged, so that what a row carries besides, its line and its
// covariates, stays with it). Readers fill it and know nothing of statistics; the analysis reads it
// and never changes it.
struct DataSet {
  std::string file;           // the file name as given on the command line ("-" for standard input)
  std::int64_t set_number = 0;  // its place in the file, from 1
  std::string title;
  // "equal", "varying", "pairs" or "generation" for classic fixed-column files; "units" (one row per
  // unit) or "counts" (a count column) for delimited files.
  std::string layout;
  UnitRowList rows;
  // Per row, the line of the row in the file (delimited files read with ReadOptions::unit_lines or
  // covariates; empty otherwise).
  std::vector<std::int64_t> lines;
  // The columns ReadOptions::covariates names, in that order (delimited files only).
  std::vector<CovariateColumn> covariates;

  // The number of units, the sum of the rows' counts.
  std::int64_t units() const {
    std::int64_t total = 0;
    for (const UnitRow& row : rows) total += row.count;
    return total;
  }

  // Smallest expected frequency with which a class stands alone in the goodness-of-fit tests.
  double min_expected = 5.0;

  // Generation mode of classic files: no observations, only the frequencies that p and theta give for
  // generated_units units of size generated_size.
  bool generation = false;
  double given_p = 0.0;
  double given_theta = 0.0;
  std::int64_t generated_units = 0;
  std::int32_t generated_size = 0;
};

}  // namespace quillmere::fittool
