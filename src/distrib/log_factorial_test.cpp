#include <gtest/gtest.h>

#include "distrib/log_factorial.h"
