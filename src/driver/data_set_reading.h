#pragma once
// Reading one data set from the data file: its title, its header and its observation records.

#include "driver/run_state.h"

namespace quillmere {

// Reads the next data set into data_set and storage: the title, the header (with min_expected and
// top_class set from it) and, except in generation mode, the observations in either layout, with the
// capacity they exceed, if any, in data_set.overflow. Records beyond a capacity are read and checked
// but not kept. False, with nothing more read, at the end of the data sets: the end of the file, or a
// title whose first four characters are blanks. Raises a run-time error when reading fails, when the
// file ends within a data set or when a numeric field is not a number.
bool read_data_set(RunFiles& files, DataSet& data_set, RunStorage& storage);

}  // namespace quillmere
