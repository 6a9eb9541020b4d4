#include "fittool/read/read_context.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::fittool {
namespace {

// A value in a message is cut after a number of characters, never inside a UTF-8 character, and a
// byte that belongs to no character is shown by its value, like a control character.
TEST(quoted, counts_utf8_characters_and_shows_other_bytes_by_value) {
  struct Case {
    const char* name;
    std::string value;
    std::size_t shown;
    std::string expected;
  };
  const Case cases[] = {
      {"ASCII cut", "abcdef", 3, "\"abc...\""},
      {"whole", "abc", 3, "\"abc\""},
      {"two-byte characters count once", "\xC3\xA9t\xC3\xA9 2024", 3, "\"\xC3\xA9t\xC3\xA9...\""},
      {"a cut never splits a character", "a\xE2\x82\xAC\xE2\x82\xAC", 2, "\"a\xE2\x82\xAC...\""},
      {"four bytes, one character", "\xF0\x9F\x8C\xB1x", 1, "\"\xF0\x9F\x8C\xB1...\""},
      {"Latin-1 bytes", "caf\xE9", 10, "\"caf\\xE9\""},
      {"a lead byte without its continuation", "\xC3(", 10, "\"\\xC3(\""},
      {"a stray continuation byte", "\x80x", 10, "\"\\x80x\""},
      {"an overlong form", "\xC0\xAF", 10, "\"\\xC0\\xAF\""},
      {"a surrogate", "\xED\xA0\x80", 10, "\"\\xED\\xA0\\x80\""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 10, "\"\\xF4\\x90\\x80\\x80\""},
      {"a byte shown by value counts as one", "\xFF\xFEPlot", 3, "\"\\xFF\\xFEP...\""},
      {"controls, quotes and backslashes", "a\tb\"c\\", 10, "\"a\\x09b\\\"c\\\\\""},
      {"a character cut short at the end", "ab\xE2\x82", 10, "\"ab\\xE2\\x82\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted(c.value, c.shown), c.expected);
  }
}

}  // namespace
}  // namespace quillmere::fittool
