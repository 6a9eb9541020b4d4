#pragma once
// A stage that includes only itself and the standard library: the check accepts it.
#include <string>
