#include "fittool/write/number_format.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quillmere::fittool {

void append_real(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NA";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0.0 ? "Inf" : "-Inf";
    return;
  }
  // std::to_chars never consults the locale, and without a precision it gives the shortest digits
  // that read back to the same double.
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void append_integer(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) append_integer(out, *value);
  else out += "NA";
}

std::string real_text(double value) {
  std::string text;
  append_real(text, value);
  return text;
}

}  // namespace quillmere::fittool
