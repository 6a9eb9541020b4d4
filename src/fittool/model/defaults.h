#pragma once
// The data tool's defaults, named once: the options of the command line, the api, the analysis and the
// readers all start from these.

namespace quillmere::fittool {

// Confidence level of the profile-likelihood intervals.
inline constexpr double default_level = 0.95;

// Smallest expected frequency with which a class stands alone in the goodness-of-fit tests; also the
// classic file's default (a header's blank field).
inline constexpr double default_min_expected = 5.0;

}  // namespace quillmere::fittool
