#pragma once
// The fields of delimited text: the blanks and quotes around a value, one line split for the detection of
// a file's format, and the tokenizer that splits a whole file into rows of fields for the reader.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/model/naming.h"
#include "fittool/read/read_context.h"

namespace quillmere::fittool {

// The UTF-8 byte-order mark a spreadsheet may write before a file's first byte.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Whether c may stand around a value: a space or a tab.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// text without the blanks before and after it.
inline std::string_view trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_blank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// c in lower case when it is an ASCII capital, else c.
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether a and b are the same text but for the case of ASCII letters.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The fields of one line split by delimiter, quotes removed ("" inside quotes is a quote), blanks
// around each trimmed.
// The detection splits a file's first lines with this rather than with DelimitedParser: it is given a
// line already cut at its line end, keeps what follows a closing quote as it stands and reports nothing.
std::vector<std::string> split_line(std::string_view line, char delimiter);

// One field of a row as the parser found it: text without its quotes, kept up to field_capacity bytes.
struct Field {
  std::int64_t index = 0;  // from 0
  std::string_view text;
  bool quoted = false;
  bool truncated = false;
  Place place;
};

// Bytes kept of one field; a longer field is cut (and marked), so a line costs no more memory than this.
constexpr std::size_t field_capacity = 4096;

// The tokenizer: the rows of the open file fd split into fields by delimiter, a block at a time, with
// RFC 4180 quoting (a quoted value may hold line ends); faults of quoting go to context.
class DelimitedParser {
 public:
  DelimitedParser(int fd, char delimiter, ReadContext& context)
      : fd_(fd), delimiter_(delimiter), context_(context), block_(std::make_unique<std::array<char, 1 << 16>>()) {
    text_.reserve(field_capacity);
    for (const char c : {delimiter, '"', '\r', '\n'}) special_[static_cast<unsigned char>(c)] = true;
  }

  // Reads the next row, calling on_field for each of its fields; false at the end of the file.
  template <typename OnField>
  bool next_row(OnField&& on_field);
  // The bytes read and not yet parsed (empty at the end of the file), for a reading of the next row
  // that needs no copy of its fields; take_plain_row moves past a row of length bytes and its line
  // feed, the rest being for next_row.
  std::string_view unparsed() {
    if (position_ == available_ && !fill()) return {};
    return {block_->data() + position_, available_ - position_};
  }
  void take_plain_row(std::size_t length) {
    position_ += length + 1;
    row_line_ = line_++;
    row_fault_ = false;
  }
  std::int64_t row_line() const { return row_line_; }
  // Whether the row just read had a fault of quoting (reported already).
  bool row_fault() const { return row_fault_; }
  bool failed() const { return error_ != 0; }
  int error_number() const { return error_; }

 private:
  enum class State : std::uint8_t { field_start, unquoted, quoted, quote_seen, after_quote };

  // The next byte, or -1 at the end of the file.
  int next_byte() {
    if (position_ == available_ && !fill()) return -1;
    return static_cast<unsigned char>((*block_)[position_++]);
  }
  int peek_byte() {
    if (position_ == available_ && !fill()) return -1;
    return static_cast<unsigned char>((*block_)[position_]);
  }
  bool fill();
  void append_run(const char* bytes, std::size_t length) {
    const std::size_t room = field_capacity - text_.size();
    text_.append(bytes, std::min(length, room));
    if (length > room) truncated_ = true;
  }
  void append(int c) {
    if (text_.size() < field_capacity) text_ += static_cast<char>(c);
    else truncated_ = true;
  }
  // Counts a line end (a line feed, a carriage return, or both as one) that c begins.
  void end_line(int c) {
    if (c == '\r' && peek_byte() == '\n') ++position_;
    ++line_;
  }
  template <typename OnField>
  void emit(OnField& on_field) {
    on_field(Field{index_++, text_, quoted_, truncated_, field_place_});
    text_.clear();
    quoted_ = false;
    truncated_ = false;
  }
  void after_closing_quote(int c) {
    if (!row_fault_) {
      context_.error(field_place_,
                     "character " + quoted(std::string(1, static_cast<char>(c))) + " after a closing quote",
                     "the delimiter or the end of the line after a quoted value");
    }
    row_fault_ = true;
  }

  // Where the field that begins now is: its line and its number in the row.
  Place place_of_next_field() const { return Place{line_, 0, index_ + 1, {}}; }

  int fd_;
  char delimiter_;
  std::array<bool, 256> special_{};  // bytes that end a run of a field's ordinary bytes
  ReadContext& context_;
  std::unique_ptr<std::array<char, 1 << 16>> block_;
  std::size_t position_ = 0;
  std::size_t available_ = 0;
  bool at_end_ = false;
  bool started_ = false;
  int error_ = 0;
  std::int64_t line_ = 1;
  std::int64_t row_line_ = 0;
  bool row_fault_ = false;
  std::int64_t index_ = 0;
  std::string text_;
  bool quoted_ = false;
  bool truncated_ = false;
  Place field_place_;
};

template <typename OnField>
bool DelimitedParser::next_row(OnField&& on_field) {
  if (peek_byte() < 0) return false;
  row_line_ = line_;
  row_fault_ = false;
  index_ = 0;
  State state = State::field_start;
  field_place_ = place_of_next_field();
  while (true) {
    if (position_ == available_ && !fill()) {
      if (state == State::quoted) {
        context_.error(field_place_, "a quoted value is not closed by the end of the file",
                       "a closing double quote");
        row_fault_ = true;
      }
      emit(on_field);
      return true;
    }
    if (state == State::field_start || state == State::unquoted) {
      // the bytes of a field up to the next delimiter, quote or line end, taken as one run
      const char* const begin = block_->data() + position_;
      const char* const end = block_->data() + available_;
      const char* at = begin;
      while (at < end && !special_[static_cast<unsigned char>(*at)]) ++at;
      if (at > begin) {
        const auto length = static_cast<std::size_t>(at - begin);
        append_run(begin, length);
        bool blanks_only = true;
        for (const char* c = begin; c < at && blanks_only; ++c) blanks_only = is_blank(*c);
        if (!blanks_only) state = State::unquoted;
        position_ += length;
        continue;
      }
    }
    const int c = next_byte();
    const bool line_end = c == '\n' || c == '\r';
    if (state == State::quoted) {
      if (c == '"') {
        state = State::quote_seen;
      } else {
        append(c);
        if (line_end) end_line(c);
      }
      continue;
    }
    if (line_end) {
      emit(on_field);
      end_line(c);
      return true;
    }
    if (c == delimiter_) {
      emit(on_field);
      state = State::field_start;
      field_place_ = place_of_next_field();
      continue;
    }
    switch (state) {
      case State::field_start:
        if (c == '"') {
          state = State::quoted;
          quoted_ = true;
          text_.clear();  // blanks before the quote are no part of the value
        } else {
          append(c);
          if (!is_blank(static_cast<char>(c))) state = State::unquoted;
        }
        break;
      case State::unquoted:
        append(c);
        break;
      case State::quote_seen:
        if (c == '"') {
          append(c);
          state = State::quoted;
        } else if (is_blank(static_cast<char>(c))) {
          state = State::after_quote;
        } else {
          after_closing_quote(c);
          append(c);
          state = State::unquoted;
        }
        break;
      case State::after_quote:
        if (!is_blank(static_cast<char>(c))) {
          after_closing_quote(c);
          append(c);
          state = State::unquoted;
        }
        break;
      case State::quoted:
        break;
    }
  }
}

}  // namespace quillmere::fittool
