#include "distrib/binomial.h"
