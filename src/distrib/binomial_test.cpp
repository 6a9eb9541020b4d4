#include <gtest/gtest.h>

#include "distrib/binomial.h"
