#include "distrib/bbd_frequencies.h"
