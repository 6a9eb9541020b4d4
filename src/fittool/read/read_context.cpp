#include "fittool/read/read_context.h"

#include <cstdio>

namespace quillmere::fittool {

std::string ReadContext::diagnostic(Place place, std::string_view what, std::string_view expected) const {
  std::string text = display_name_;
  if (place.line > 0) {
    text += ':';
    text += std::to_string(place.line);
    if (place.column > 0) {
      text += ':';
      text += std::to_string(place.column);
    }
  }
  text += ": ";
  if (place.field > 0) {
    text += "field ";
    text += std::to_string(place.field);
    if (!place.field_name.empty()) {
      text += " (";
      text += place.field_name;
      text += ')';
    }
    text += ": ";
  }
  text += what;
  if (!expected.empty()) {
    text += " (";
    text += expected;
    text += ')';
  }
  return text;
}

void ReadContext::error(Place place, std::string_view what, std::string_view expected) {
  ++error_count_;
  if (summary_.errors.size() < error_limit) summary_.errors.push_back(diagnostic(place, what, expected));
}

void ReadContext::warning(Place place, std::string_view what, std::string_view expected) {
  ++warning_count_;
  if (summary_.warnings.size() < error_limit) summary_.warnings.push_back(diagnostic(place, what, expected));
}

void ReadContext::unreadable(std::string_view reason) {
  summary_.unreadable = true;
  error({}, std::string("cannot read: ") + std::string(reason), {});
}

void ReadContext::deliver(DataSet&& data_set) {
  if (has_errors()) return;
  ++summary_.data_sets;
  sink_(std::move(data_set));
}

void ReadContext::finish() {
  const auto shown = static_cast<std::int64_t>(summary_.errors.size());
  if (error_count_ > shown) {
    summary_.errors.push_back(display_name_ + ": ... and " + std::to_string(error_count_ - shown) + " more errors");
  }
  const auto warned = static_cast<std::int64_t>(summary_.warnings.size());
  if (warning_count_ > warned) {
    summary_.warnings.push_back(display_name_ + ": ... and " + std::to_string(warning_count_ - warned) +
                                " more warnings");
  }
}

std::string quoted(std::string_view value, std::size_t shown) {
  std::string text = "\"";
  for (std::size_t i = 0; i < value.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (value.size() > shown) text += "...";
  text += '"';
  return text;
}

std::string base_title(std::string_view display_name) {
  std::string_view name = display_name;
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // a leading dot names a hidden file, not an extension
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace quillmere::fittool
