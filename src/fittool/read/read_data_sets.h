#pragma once
// Reading data files into data sets: the classic fixed-column file (through the classic reader) and
// delimited text from a spreadsheet. Readers know nothing of statistics.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

enum class InputFormat : std::uint8_t { automatic, fixed, delimited };

// Where each data set of a delimited file with a set column ends, as a reading's first pass over the
// file found it (read_delimited.h), with what the file was then (its identity, length and time of
// change).
struct SetSurvey;

struct ReadOptions {
  InputFormat format = InputFormat::automatic;
  double min_expected = 5.0;  // --min-expected; a classic header's own field of 1.0 or more overrides it
  // Most units one data set may have (the sum of its counts); more is an error. A count is never
  // expanded, so the limit bounds the arithmetic (the tail counts of the estimates hold 32 bits), not
  // the memory, which is set by the rows read.
  std::int64_t unit_limit = 2147483647;
  // The names of the columns of delimited text in their roles (--x, --n, --count, --set), matched
  // without regard to case.
  std::string x_column = "x";
  std::string n_column = "n";
  std::string count_column = "count";
  std::string set_column = "set";
  // Further columns to keep per unit, as the models name them (matched without regard to case): a file
  // without one of them, or a row whose cell in one is empty or NA, is an error.
  std::vector<std::string> covariates;
  // Whether to keep each row's line (DataSet::lines), for tables that point back to the rows.
  bool unit_lines = false;
  // Whether a delimited file's data sets hold their rows, lines and covariates; a reading that only checks
  // a file for errors, and needs of each data set no more than its title and number, leaves them out.
  bool keep_rows = true;
  // With keep_rows, the most rows a reading of a delimited file keeps in all: at the row beyond, the
  // data sets drop the rows they hold and keep none from then on (on_rows_dropped is called then, and
  // the data sets delivered after it come without rows), so that a reading that holds data sets only
  // while they are small never holds a large one.
  std::int64_t kept_rows_limit = std::numeric_limits<std::int64_t>::max();
  std::function<void()> on_rows_dropped;
  // The rows each data set of a delimited file had when it was read before (ReadSummary::set_rows), by
  // its number from 1: room for them is made at its first row, so that holding them takes no more
  // memory than they need (a file changed since is read as it is now).
  std::vector<std::int64_t> set_rows;
  // The survey of an earlier reading of the file (ReadSummary::survey): a file that is still what it was
  // then is not surveyed again (one that changed since is).
  std::shared_ptr<const SetSurvey> survey;
  // When given (and no survey is), a delimited file is read in one pass on the guess that each set's
  // rows stand together, a data set delivered as soon as a row of another set follows it. A file in
  // which a set comes back after another is then read again from its start, surveyed first as
  // described below, and every data set delivered again, after on_sets_apart is called: the data sets
  // delivered before it are to be forgotten (the summary forgets them, and the diagnostics).
  std::function<void()> on_sets_apart;
};

// Errors kept per file; beyond them a last line gives how many more there were.
constexpr std::size_t error_limit = 20;

// What reading one file found. errors are whole diagnostics without the program's name, as
// "FILE:LINE:COLUMN: what is wrong (what was expected)"; a file with errors has none of its data sets
// analysed.
struct ReadSummary {
  bool unreadable = false;  // the file could not be opened or read (errors says why)
  std::vector<std::string> errors;
  // Diagnostics in the same form about data that is read but may not be what was meant (lines after the
  // end of a classic file's data, a set that comes back after others); they do not stop the analysis.
  std::vector<std::string> warnings;
  std::int64_t data_sets = 0;  // data sets handed to sink: every one before the file's first error
  // The rows of each data set of a delimited file handed to sink, by its number from 1.
  std::vector<std::int64_t> set_rows;
  // The survey of a delimited file, for a later reading of it (ReadOptions::survey); null for others.
  std::shared_ptr<const SetSurvey> survey;
};

// The format, when automatic, is decided from the file's first line that is not blank: delimited when,
// split by tab, semicolon or comma, it names the columns of x and n (x and n unless options rename them) (in any case, blanks and quotes around a
// name ignored), or when it splits into two or more fields, one of them not a number, and the next
// such line splits into as many fields, at least one an integer (a header whose x or n is missing, which then
// gets its error); fixed otherwise. The delimiter is the first of tab, semicolon and comma that names
// x and n, else the one that splits the first line into the most fields (comma on a tie).
//
// Reads the data sets of the file at path and hands each to sink as soon as it is complete, in the order
// of first appearance. A delimited file's data set is every row with one value of the set column,
// wherever the rows stand; the rows of a data set are kept from its first row until its last (found by
// a first pass that notes each set's last row), so memory is set by the data sets whose rows overlap in
// the file, not by the file's length: one data set when the file holds each set's rows together. display_name is the name used in
// DataSet::file and in messages (the command line's "-" for a copy of standard input).
ReadSummary read_data_sets(const std::string& path, const std::string& display_name, const ReadOptions& options,
                           const std::function<void(DataSet&&)>& sink);

// Whether a file whose first bytes are start is read as a classic fixed-column file when its format
// is automatic (the rule above); a writer of classic files checks its titles with it.
bool detected_as_fixed(std::string_view start);

}  // namespace quillmere::fittool
