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

// Builds a run-time error message piece by piece, cutting it at the buffer's end: "quillmere: ",
// the operation and what it worked on, then the caller's pieces; raise() ends it with a line feed
// and throws it to the run's one handler.
class ErrorText {
 public:
  ErrorText(std::string_view operation, std::string_view subject) {
    *this << "quillmere: " << operation << " " << subject;
  }
  ErrorText& operator<<(std::string_view text) {
    const std::size_t take = std::min(text.size(), error_.message.size() - error_.length);
    std::memcpy(error_.message.data() + error_.length, text.data(), take);
    error_.length += take;
    return *this;
  }
  ErrorText& operator<<(long value) {
    std::array<char, 24> digits{};
    const auto converted = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(converted.ptr - digits.data()));
  }
  [[noreturn]] void raise() {
    *this << "\n";
    throw error_;
  }

 private:
  RunError error_;
};

}  // namespace quillmere
