#include <gtest/gtest.h>

#include "estimate/fit.h"
