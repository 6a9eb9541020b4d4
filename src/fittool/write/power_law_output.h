#pragma once
// The power law's fit and the sample sizes as CSV and as members of the JSON document, with the
// results table's conventions (RFC 4180 quoting, LF line ends, shortest round-trip reals, NA where a
// value does not exist; null, "Inf" and "-Inf" in JSON).

#include <string>

#include "fittool/analysis/power_law.h"
#include "fittool/analysis/sample_size.h"

namespace quillmere::fittool {

// The header row and the fit's one row (--power-law).
void append_power_law_csv(std::string& out, const PowerLawFit& fit);

// The header row and one row per unit size, p and cv (--sample-size).
void append_sample_size_csv(std::string& out, const SampleSizes& sizes);

// The JSON members ,"power_law":{...},"power_law_left_out":["...", ...], keyed as the CSV's columns.
void append_power_law_json(std::string& out, const PowerLawFit& fit);

// The JSON member ,"sample_sizes":{"pooling":...,"theta_pooled":...,"theta_data_sets":...,"rows":[...]}.
void append_sample_size_json(std::string& out, const SampleSizes& sizes);

}  // namespace quillmere::fittool
