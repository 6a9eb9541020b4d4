#include "distrib/log_factorial.h"
