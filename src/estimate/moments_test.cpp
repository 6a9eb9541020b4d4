#include <gtest/gtest.h>

#include "estimate/moments.h"
