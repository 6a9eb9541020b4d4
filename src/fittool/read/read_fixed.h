#pragma once
// Classic fixed-column data files, read record by record by the classic program's own reader and
// field rules, into data sets of any size.

#include "fittool/read/read_context.h"

namespace quillmere::fittool {

// Reads every data set from the open file fd (at its start) until the file ends or a title begins
// with four blanks, as the classic program does, and checks each value the analysis relies on.
void read_fixed_data_sets(int fd, ReadContext& context);

}  // namespace quillmere::fittool
