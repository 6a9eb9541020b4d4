// A writer that reads: the stage_includes check must refuse it.
#include "fittool/model/data_set.h"

#include "fittool/read/read_data_sets.h"
