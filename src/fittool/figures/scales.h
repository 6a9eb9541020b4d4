#pragma once
// Scales and ticks: from data values to figure coordinates, and axis ticks at round numbers.

#include <string>
#include <vector>

namespace quillmere::fittool {

// Maps [domain_low, domain_high] linearly onto [range_low, range_high] (a range may run downwards, as
// the vertical axis does). A domain of zero width maps everything to the middle of the range.
struct LinearScale {
  double domain_low = 0.0;
  double domain_high = 1.0;
  double range_low = 0.0;
  double range_high = 1.0;

  double operator()(double value) const;
};

// Ticks at round numbers: multiples of a step of 1, 2 or 5 times a power of ten, about target_count of
// them, covering [low, high] (the first tick <= low, the last >= high), so that an axis may run from the
// first to the last. low <= high, both finite; a zero-width span is widened around its value.
struct Ticks {
  std::vector<double> values;
  double step = 1.0;
  std::vector<std::string> labels;  // when not empty, the label of each value (a log axis's)
};
Ticks nice_ticks(double low, double high, int target_count);

// Ticks of a log axis over [low, high] (0 < low < high), as values of log10: at the powers of ten
// and, when the span is under about three decades, at 2 and 5 times them as well; labelled with the
// values themselves ("0.5", "10", "2000"). The first tick is <= log10(low), the last >= log10(high).
Ticks log_ticks(double low, double high);

// The label of a tick value with as many decimals as the step needs ("0.25", "1e+06" only beyond the
// fixed range), never "-0".
std::string tick_label(double value, double step);

// A value for reading, to a number of significant digits ("0.0123", "1.23e-05"): "NA" when it does not
// exist, "Inf" and "-Inf" for infinities, as the results table writes them.
std::string format_number(double value, int significant_digits);

// A p-value for reading, as format_number; one that underflowed to 0 is "< 1e-300", which is true of
// every tail probability that double precision cannot hold.
std::string format_p_value(double p, int significant_digits);

// A title for reading: "(untitled)" when it is blank.
std::string shown_title(const std::string& title);

}  // namespace quillmere::fittool
