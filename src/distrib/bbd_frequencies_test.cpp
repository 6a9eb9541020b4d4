#include <gtest/gtest.h>

#include "distrib/bbd_frequencies.h"
