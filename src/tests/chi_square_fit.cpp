#include "tests/chi_square_fit.h"
