#include <gtest/gtest.h>

#include "tests/chi_square_fit.h"
