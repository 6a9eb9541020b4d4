#pragma once
// Reading data files into data sets: the classic fixed-column file (through the classic reader) and
// delimited text from a spreadsheet. Readers know nothing of statistics.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fittool/data_set.h"

namespace quillmere::fittool {

enum class InputFormat : std::uint8_t { automatic, fixed, delimited };

struct ReadOptions {
  InputFormat format = InputFormat::automatic;
  double min_expected = 5.0;  // --min-expected; a classic header's own field of 1.0 or more overrides it
};

// What reading one file found. errors are whole diagnostics without the program's name, as
// "FILE:LINE:COLUMN: what is wrong (what was expected)"; a file with errors has none of its data sets
// analysed.
struct ReadSummary {
  bool unreadable = false;  // the file could not be opened or read (errors says why)
  std::vector<std::string> errors;
  std::int64_t data_sets = 0;
};

// Reads the data sets of the file at path in order and hands each to sink as soon as it is complete,
// so memory is set by the largest data set, not by the file's length. display_name is the name used in
// DataSet::file and in messages (the command line's "-" for a copy of standard input).
ReadSummary read_data_sets(const std::string& path, const std::string& display_name, const ReadOptions& options,
                           const std::function<void(DataSet&&)>& sink);

}  // namespace quillmere::fittool
