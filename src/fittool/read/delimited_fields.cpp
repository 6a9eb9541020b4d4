/*
 * Cuts a line already in memory into fields, and refills the buffer that DelimitedParser drains;
 * its readers call fill once position_ reaches available_, and a true result promises at least one
 * unread byte.
 */
#include "fittool/read/delimited_fields.h"

#include "io/input.h"

namespace quillmere::fittool {

std::vector<std::string> split_line(std::string_view line, char delimiter) {
  // An empty line gives one empty field, and a,,b split at commas gives three.
  std::vector<std::string> fields(1);
  bool in_quotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_quotes) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        fields.back() += c;
      }
    } else if (c == delimiter) {
      fields.emplace_back();
    } else if (c == '"' && trim(fields.back()).empty()) {
      fields.back().clear();
      in_quotes = true;
    } else {
      fields.back() += c;
    }
  }
  for (std::string& field : fields) field = std::string(trim(field));
  return fields;
}

bool DelimitedParser::fill() {
  if (at_end_) return false;
  while (true) {
    available_ = read_block(fd_, *block_, error_);
    position_ = 0;
    if (available_ == 0) {
      at_end_ = true;
      return false;
    }
    if (!started_) {
      started_ = true;
      // a byte-order mark is no part of the first field, nor of its columns
      if (std::string_view(block_->data(), available_).starts_with(byte_order_mark))
        position_ = byte_order_mark.size();
      // A first read of just the 3 mark bytes leaves nothing to parse, so another block is read;
      // returning true here would let next_byte read past the data.
      if (position_ == available_) continue;
    }
    return true;
  }
}

}  // namespace quillmere::fittool
