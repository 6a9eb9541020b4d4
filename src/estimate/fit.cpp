#include "estimate/fit.h"
