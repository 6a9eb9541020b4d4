#include "tests/variance_tests.h"
