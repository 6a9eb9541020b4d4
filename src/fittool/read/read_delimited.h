#pragma once
// Delimited text as spreadsheets and R or pandas export it: a header row naming the columns, then one
// row per sampling unit (or per x and n with a count), comma-, tab- or semicolon-separated, RFC 4180
// quoting.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>

#include "fittool/read/read_context.h"

namespace quillmere::fittool {

// Where one set's rows end: its number in the order of first appearance (from 0) and the number of the
// last row that has it.
struct SetPlan {
  std::int64_t order = 0;
  std::int64_t last_row = 0;
};

struct SetSurvey {
  // the file surveyed: a later reading takes the survey only while these are unchanged
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  std::unordered_map<std::string, SetPlan> sets;  // by title
};

// Reads every data set from the open regular file fd (at its start): the rows with one value in the set
// column, wherever they stand, form one data set titled by that value, numbered and delivered in the
// order of first appearance (a first pass notes where each set's rows end, so a set is delivered as
// soon as its last row is read and every set before it is); without a set column the file is one data
// set titled by its file name without folders and extension. The survey given by the context's options
// is taken instead of that first pass when the file is unchanged since it was made; the survey used is
// kept in the context's summary.
void read_delimited_data_sets(int fd, char delimiter, ReadContext& context);

}  // namespace quillmere::fittool
