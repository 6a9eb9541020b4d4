#pragma once
// How messages name the things of a run: a value of a file, a data set, a title made from a file name.
// Every stage that names a data set in a message does it here, so the messages agree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::fittool {

// A value of the file as a message shows it, on one line: in double quotes, a quote or backslash
// escaped, a control character or a byte that is no part of a UTF-8 character as \xHH, and cut with
// "..." after shown characters (a UTF-8 character counts as one and is never cut).
std::string quoted(std::string_view value, std::size_t shown = 40);
// Titles are shown whole: a classic title has 72 characters.
constexpr std::size_t title_shown = 80;

// A data set's title as a message shows it: quoted, cut after title_shown characters.
std::string quoted_title(std::string_view title);

// A data set as messages name it: FILE: data set N "TITLE".
std::string data_set_name(std::string_view file, std::int64_t set_number, std::string_view title);

// A real in a message: the shortest digits that read back to the same double (std::to_chars, so no
// locale; NaN and infinities as to_chars writes them). Tables write theirs with write/number_format.h.
std::string shortest_text(double value);

// The file name without its folders and its last extension ("data/survey.csv" gives "survey").
std::string base_title(std::string_view display_name);

}  // namespace quillmere::fittool
