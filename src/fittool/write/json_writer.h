#pragma once
// The results as one JSON document, {"tool": "quillmere-fit", "version": ..., "data_sets": [...]},
// written from the column tables (columns.h) one data set at a time: the document is never held whole.

#include <functional>
#include <string>
#include <string_view>

#include "fittool/model/across_data_sets.h"
#include "fittool/model/comparison_rows.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// The document's opening, up to the data sets' array.
void append_json_start(std::string& out, std::string_view version);

// One data set's object on a line of its own, with the results table's names as keys (null for NA,
// numbers as numbers, "Inf" and "-Inf" for infinities) and "table" holding the frequency table as
// arrays x, observed, expected_bb, expected_binomial, class_bb, class_binomial (null where the CSV has
// NA). first says whether it is the array's first element. With model, the results table's model
// columns follow, and "regression" holds the coefficients and the term tests as arrays of objects keyed
// by their tables' columns (without file, set and title), the covariance of the coefficients as an
// array of rows in the coefficients' order, and "fitted" the fitted table as arrays (one per column).
void append_json_data_set(std::string& out, const DataSetResult& result, bool first, bool bootstrap,
                          bool model = false);

// Ends the document with what the run found across the data sets, each member where it was asked for:
// ..."data_sets":[...],"comparisons":[{...}, ...],"comparisons_left_out":["...", ...],
// "power_law":{...},"power_law_left_out":["...", ...],"sample_sizes":{"pooling":"ml_common_theta",
// "theta_pooled":...,"theta_data_sets":...,"rows":[{...}, ...]}}, each object keyed by its table's column
// names (null for NA). spill, when given, is called with out after each comparison and may hand its
// text on and empty it, so the comparisons are never held whole.
void append_json_end(std::string& out, const AcrossDataSets& across, bool bootstrap,
                     const std::function<void(std::string& out)>& spill = {});

}  // namespace quillmere::fittool
