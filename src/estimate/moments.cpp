#include "estimate/moments.h"
