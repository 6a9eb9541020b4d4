#include <gtest/gtest.h>

#include "tests/tail_probability.h"
