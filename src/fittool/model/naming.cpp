#include "fittool/model/naming.h"

#include <cstdio>

namespace quillmere::fittool {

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

std::string quoted_title(std::string_view title) { return quoted(title, title_shown); }

std::string data_set_name(std::string_view file, std::int64_t set_number, std::string_view title) {
  std::string name(file);
  name += ": data set ";
  name += std::to_string(set_number);
  name += ' ';
  name += quoted_title(title);
  return name;
}

std::string base_title(std::string_view display_name) {
  std::string_view name = display_name;
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // a leading dot names a hidden file, not an extension
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace quillmere::fittool
