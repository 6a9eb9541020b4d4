#pragma once
// The analysis of one data set along its path, with its report lines.

#include "driver/run_state.h"
#include "io/output.h"

namespace quillmere {

// Reports the data set read last: generation mode (frequencies from the header's p and theta), a
// data set beyond a capacity (its heading and why it is not analysed), or the settings, the fit and
// its estimates, then the fitted path (the beta-binomial and binomial tables and tests) or the no-fit
// path (what can be formed without a fitted beta-binomial distribution).
void analyse_data_set(DataSet& data_set, RunStorage& storage, ReportWriter& report);

}  // namespace quillmere
