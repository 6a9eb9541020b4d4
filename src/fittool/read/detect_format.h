#pragma once
// A file's format when --format is automatic, and the delimiter of delimited text, decided from the
// file's first lines.

#include <string_view>

#include "fittool/read/read_data_sets.h"

namespace quillmere::fittool {

// The delimiter of a file whose first bytes are start: the first of tab, semicolon and comma by which
// the first line that is not blank names columns x and n; without one, the one that splits that line
// into the most fields (comma on a tie, or when none splits it).
// x_name and n_name are the names of those columns (--x, --n).
char choose_delimiter(std::string_view start, std::string_view x_name = "x", std::string_view n_name = "n");

// The format of a file whose first bytes (through its second line that holds a value) are start, a
// byte-order mark included: delimited when the first line that is not blank, split by tab, semicolon
// or comma, names columns x and n (in any case, blanks and quotes around a name ignored); delimited
// too when that line splits by one of them into two or more fields of which one is not a number and
// the next line that is not blank, if any, splits into as many (a header whose x or n is missing,
// which then gets its error rather than a reading as fixed columns); fixed otherwise.
// x_name and n_name as for choose_delimiter.
InputFormat detect_format(std::string_view start, std::string_view x_name = "x", std::string_view n_name = "n");

}  // namespace quillmere::fittool
