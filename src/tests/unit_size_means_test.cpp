#include <gtest/gtest.h>

#include "tests/unit_size_means.h"
