#include <gtest/gtest.h>

#include "driver/run_program.h"
