#pragma once
// Data sets written back as a classic fixed-column data file, for the classic report program.

#include <ostream>
#include <string>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

// The classic program's capacities that a written data set must keep.
constexpr int fixed_unit_capacity = 999;
constexpr int fixed_largest_unit_size = 199;

// Appends data_set to out as one classic data set: its title record, a header record and one
// observation record per unit (line feeds end the records). The equal-sizes layout is written when
// every unit has the same size, unless the data set was read in the varying-sizes layout, which is
// kept; otherwise the varying-sizes layout; a generation data set as its header alone. The header's
// minimum-expected field holds min_expected unless it is the classic default 5; its other settings
// are left at their defaults. When a value does not fit the classic columns or capacities (more than
// 999 units, a unit size above 199, a title the classic program would cut or take as the end of the
// data, a real that no 6-column field gives back exactly), nothing is written, error names the data
// set and says why ("FILE: data set 2 \"TITLE\": what (what fits)"), and the result is false.
bool write_fixed_file(std::ostream& out, const DataSet& data_set, std::string& error);

}  // namespace quillmere::fittool
