/*
 * Turns data ranges into axis ticks and numbers into the text a reader sees. nice_ticks and
 * log_ticks replace unusable ranges by a default before choosing round values that enclose the
 * span; log_ticks also supplies labels, while linear ticks get theirs from tick_label, given the
 * step. Text is produced with std::to_chars, so it does not vary with the locale.
 */
#include "fittool/figures/scales.h"

#include <algorithm>
#include <cmath>
#include <charconv>

namespace quillmere::fittool {

double LinearScale::operator()(double value) const {
  const double span = domain_high - domain_low;
  // Written as a negation so that a NaN span also lands in the middle. Values outside the domain
  // are extrapolated, not clamped.
  if (!(std::abs(span) > 0.0)) return 0.5 * (range_low + range_high);
  return range_low + (value - domain_low) / span * (range_high - range_low);
}

Ticks nice_ticks(double low, double high, int target_count) {
  if (!std::isfinite(low) || !std::isfinite(high)) low = 0.0, high = 1.0;
  if (high < low) std::swap(low, high);
  // Without a usable width the logarithm of the step below would break down: 50 to 50 becomes 45
  // to 55, and 0 to 0 becomes -1 to 1.
  if (high - low <= 1e-12 * std::max(std::abs(low), std::abs(high))) {
    const double pad = low == 0.0 ? 1.0 : 0.1 * std::abs(low);
    low -= pad;
    high += pad;
  }
  target_count = std::max(target_count, 2);
  const double raw = (high - low) / target_count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // Used when even 5 times the magnitude is too small. For 0 to 97 and a target of 5, raw is 19.4
  // and the magnitude 10, so the step is 20 and the ticks run from 0 to 100.
  double step = 10.0 * magnitude;
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= raw * (1.0 - 1e-9)) {
      step = factor * magnitude;
      break;
    }
  }
  Ticks ticks;
  ticks.step = step;
  // counted in whole steps from zero, so that every tick is an exact multiple and labels come out round
  const double first = std::floor(low / step + 1e-9);
  const double last = std::ceil(high / step - 1e-9);
  for (double k = first; k <= last; k += 1.0) ticks.values.push_back(k * step);
  return ticks;
}

Ticks log_ticks(double low, double high) {
  if (!(low > 0.0) || !std::isfinite(low) || !(high > low) || !std::isfinite(high)) low = 1.0, high = 10.0;
  const double decades = std::log10(high) - std::log10(low);
  std::vector<double> factors{1.0};
  if (decades < 3.2) factors = {1.0, 2.0, 5.0};
  if (decades < 0.8) factors = {1.0, 1.5, 2.0, 3.0, 5.0, 7.0};
  // every decade a tick when they are few, every second or third when there are many
  const int decade_step = decades > 12 ? 3 : decades > 7 ? 2 : 1;
  Ticks ticks;
  ticks.step = decade_step;
  const int first = static_cast<int>(std::floor(std::log10(low) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(high) - 1e-9));
  std::vector<double> values;
  // One decade_step more at each end, so that a kept power of ten lies beyond the span even when
  // decades are skipped.
  for (int k = first - decade_step; k <= last + decade_step; ++k) {
    if (((k % decade_step) + decade_step) % decade_step != 0 && decade_step > 1) continue;
    for (const double factor : factors) values.push_back(factor * std::pow(10.0, k));
  }
  // the widest run of values whose ends just cover the span
  std::size_t begin = 0;
  while (begin + 1 < values.size() && values[begin + 1] <= low * (1.0 + 1e-9)) ++begin;
  // For 3 to 40 the run is 2, 5, 10, 20, 50: begin stops at the last value not above 3, end at the
  // first that reaches 40.
  std::size_t end = begin;
  while (end + 1 < values.size() && values[end] < high * (1.0 - 1e-9)) ++end;
  for (std::size_t i = begin; i <= end; ++i) {
    ticks.values.push_back(std::log10(values[i]));
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, values[i], std::chars_format::general, 3);
    std::string label(buffer, written.ptr);
    ticks.labels.push_back(label);
  }
  return ticks;
}

std::string tick_label(double value, double step) {
  // Turns rounding residue near zero, and -0.0, into a plain 0.
  if (std::abs(value) < 0.5 * step) value = 0.0;
  char buffer[64];
  std::to_chars_result written{};
  if (std::abs(value) >= 1e6 || (step < 1e-4 && value != 0.0)) {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
  } else {
    // A step of 0.05 needs 2 decimals; the 1e-9 keeps rounding from giving 0.1 a second one.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  }
  return std::string(buffer, written.ptr);
}

std::string format_number(double value, int significant_digits) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  if (value == 0.0) return "0";
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                     std::max(significant_digits, 1));
  return std::string(buffer, written.ptr);
}

std::string format_p_value(double p, int significant_digits) {
  // NaN is not equal to 0, so it goes on to format_number and reads "NA".
  if (p == 0.0) return "< 1e-300";
  return format_number(p, significant_digits);
}

std::string shown_title(const std::string& title) {
  return title.find_first_not_of(" \t\r\n") == std::string::npos ? std::string("(untitled)") : title;
}

}  // namespace quillmere::fittool
