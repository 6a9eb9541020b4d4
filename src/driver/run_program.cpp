#include "driver/run_program.h"
