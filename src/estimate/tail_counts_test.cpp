#include <gtest/gtest.h>

#include "estimate/tail_counts.h"
