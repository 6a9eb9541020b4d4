#pragma once
// Data sets written back as a classic fixed-column data file, for the classic report program.

#include <ostream>
#include <string>
#include <string_view>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

// The classic program's capacities that a written data set must keep.
constexpr int fixed_unit_capacity = 999;
constexpr int fixed_largest_unit_size = 199;

// Whether a file that begins with start is taken as a classic file when its format is detected. The
// readers own that rule (detected_as_fixed in read/read_data_sets.h) and the program hands it in: the writer
// then checks a title against the very rule that will read its file back, without depending on the
// readers.
using ReadsAsFixed = bool (*)(std::string_view start);

// Appends data_set to out as one classic data set: its title record, a header record and one
// observation record per unit (line feeds end the records). The equal-sizes layout is written when
// every unit has the same size, unless the data set was read in the varying-sizes layout, which is
// kept; otherwise the varying-sizes layout; a generation data set as its header alone. The header's
// minimum-expected field holds min_expected unless it is the classic default 5; its other settings
// are left at their defaults. When a value does not fit the classic columns or capacities (more than
// 999 units, a unit size above 199, a title the classic program would cut or take as the end of the
// data, a real that no 6-column field gives back exactly), nothing is written, error names the data
// set and says why ("FILE: data set 2 \"TITLE\": what (what fits)"), and the result is false. So is
// a title by which reads_as_fixed would take the file for delimited text.
bool write_fixed_file(std::ostream& out, const DataSet& data_set, ReadsAsFixed reads_as_fixed, std::string& error);

}  // namespace quillmere::fittool
