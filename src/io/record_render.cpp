#include "io/record_render.h"
