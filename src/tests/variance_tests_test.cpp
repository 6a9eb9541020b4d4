#include <gtest/gtest.h>

#include "tests/variance_tests.h"
