#pragma once
// Run-time errors: a condition the run cannot continue from ends it with one message on the standard
// error stream and exit status 1.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quillmere {

// The message of a run-time error, with its line feed.
struct RunError {
  std::array<char, 512> message{};
  std::size_t length = 0;
  std::string_view text() const { return {message.data(), length}; }
};

// Builds a run-time error message piece by piece, cutting it before the buffer's end: "quillmere: ",
// the operation and what it worked on, then the caller's pieces; raise() ends it with a line feed
// and throws it to the run's one handler.
class ErrorText {
 public:
  // A name longer than this shows its first and last characters around "...", so that the condition
  // after it is not cut off.
  static constexpr std::size_t longest_subject = 200;

  ErrorText(std::string_view operation, std::string_view subject) {
    *this << "quillmere: " << operation << " ";
    if (subject.size() <= longest_subject) {
      put_name(subject);
    } else {
      put_name(subject.substr(0, longest_subject - 60));
      *this << "...";
      put_name(subject.substr(subject.size() - 57));
    }
  }
  ErrorText& operator<<(std::string_view text) {
    // the last byte stays free for the line feed
    const std::size_t room = error_.message.size() - 1 - error_.length;
    const std::size_t take = std::min(text.size(), room);
    std::memcpy(error_.message.data() + error_.length, text.data(), take);
    error_.length += take;
    return *this;
  }
  ErrorText& operator<<(long value) {
    std::array<char, 24> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(converted.ptr - digits.data()));
  }
  // Text from the data file, with control characters, bytes outside printable ASCII and the
  // backslash escaped (\x1b, \x00, \\), so that no byte of the data reaches the terminal as it is.
  ErrorText& quoted(std::string_view text) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\\') *this << "\\\\";
      else if (byte < 0x20 || byte > 0x7e) put_escape(byte);
      else *this << std::string_view(&c, 1);
    }
    return *this;
  }
  [[noreturn]] void raise() {
    error_.message[error_.length++] = '\n';
    throw error_;
  }

 private:
  // A file name: its control characters escaped; other bytes, those of UTF-8 names among them, as
  // they are.
  void put_name(std::string_view name) {
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) put_escape(byte);
      else *this << std::string_view(&c, 1);
    }
  }
  void put_escape(unsigned char byte) {
    constexpr std::string_view hex = "0123456789abcdef";
    const std::array<char, 4> escape{'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    *this << std::string_view(escape.data(), escape.size());
  }

  RunError error_;
};

}  // namespace quillmere
