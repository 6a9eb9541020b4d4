#pragma once
// Delimited text as spreadsheets and R or pandas export it: a header row naming the columns, then one
// row per sampling unit (or per x and n with a count), comma-, tab- or semicolon-separated, RFC 4180
// quoting.

#include "fittool/read/read_context.h"

namespace quillmere::fittool {

// Reads every data set from the open regular file fd (at its start): the rows with one value in the set
// column, wherever they stand, form one data set titled by that value, numbered and delivered in the
// order of first appearance (a first pass notes where each set's rows end, so a set is delivered as
// soon as its last row is read and every set before it is); without a set column the file is one data
// set titled by its file name without folders and extension.
void read_delimited_data_sets(int fd, char delimiter, ReadContext& context);

}  // namespace quillmere::fittool
