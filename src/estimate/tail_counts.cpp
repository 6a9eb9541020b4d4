#include "estimate/tail_counts.h"
