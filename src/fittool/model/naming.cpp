#include "fittool/model/naming.h"

#include <charconv>
#include <cstdio>

namespace quillmere::fittool {

namespace {

// The length of the UTF-8 character that begins value, or 0 when its first byte begins none (a stray
// continuation byte, a lead byte without its continuations, an overlong form, a surrogate, or a code
// point beyond U+10FFFF).
std::size_t utf8_character_length(std::string_view value) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(value[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // the second byte's range rules out overlong forms, surrogates and code points beyond U+10FFFF
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (value.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void append_escaped_byte(std::string& text, unsigned char c) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
  text += escaped;
}

}  // namespace

std::string quoted(std::string_view value, std::size_t shown) {
  std::string text = "\"";
  std::size_t characters = 0;
  while (!value.empty() && characters < shown) {
    const auto c = static_cast<unsigned char>(value[0]);
    const std::size_t length = utf8_character_length(value);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || length == 0) {
      append_escaped_byte(text, c);
    } else {
      text.append(value.substr(0, length));
    }
    value.remove_prefix(length == 0 ? 1 : length);
    ++characters;
  }
  if (!value.empty()) text += "...";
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

std::string shortest_text(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string base_title(std::string_view display_name) {
  std::string_view name = display_name;
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // a leading dot names a hidden file, not an extension
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace quillmere::fittool
