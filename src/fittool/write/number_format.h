#pragma once
// Numbers as the data tool's tables write them: every real in its shortest form that reads back to the
// same double, a point as decimal mark whatever the locale, NA where a value does not exist.

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::fittool {

// Appends value: shortest round-trip digits ("0.1", "1e-05", "3.0000000000000004"), "Inf" and "-Inf"
// for infinities, "NA" for not_available (any NaN).
void append_real(std::string& out, double value);

// Appends value in decimal digits.
void append_integer(std::string& out, std::int64_t value);

// Appends value, or "NA" when there is none.
void append_integer(std::string& out, const std::optional<std::int64_t>& value);

// The text append_real gives.
std::string real_text(double value);

}  // namespace quillmere::fittool
