#pragma once
// The results as one JSON document, {"tool": "quillmere-fit", "version": ..., "data_sets": [...]},
// written one data set at a time: the document is never held whole.

#include <string>
#include <string_view>

#include "fittool/model/result.h"

namespace quillmere::fittool {

// The document's opening, up to the data sets' array.
void append_json_start(std::string& out, std::string_view version);

// One data set's object on a line of its own, with the results table's names as keys (null for NA,
// numbers as numbers, "Inf" and "-Inf" for infinities) and "table" holding the frequency table as
// arrays x, observed, expected_bb, expected_binomial, class_bb, class_binomial (null where the CSV has
// NA). first says whether it is the array's first element.
void append_json_data_set(std::string& out, const DataSetResult& result, bool first, bool bootstrap);

// The end of the data sets' array; the document's other members (comparisons, power law, sample
// sizes) may follow it.
void append_json_data_sets_end(std::string& out);

// The document's end.
void append_json_end(std::string& out);

}  // namespace quillmere::fittool
