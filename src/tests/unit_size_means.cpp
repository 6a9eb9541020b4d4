#include "tests/unit_size_means.h"
