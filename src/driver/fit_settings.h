#pragma once
// The fit settings of a data set: iteration limit and convergence threshold from its header.

#include <cstdint>

namespace quillmere {

struct FitSettings {
  std::int32_t max_iterations = 9;
  double convergence_threshold = static_cast<double>(0.01f);
};

// The settings every data set starts from: 9 iterations, threshold 0.01 in single precision.
constexpr FitSettings default_fit_settings() { return {}; }

// A requested iteration limit kept within 4 to 99.
std::int32_t clamped_iterations(std::int32_t requested);

// 10 raised to the exponent, kept within 1e-5 and 0.1 (both in single precision); an exponent of -5
// keeps the power itself, the double nearest 1e-5.
double clamped_threshold(std::int32_t exponent);

}  // namespace quillmere
