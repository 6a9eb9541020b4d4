#include "tests/tail_probability.h"
