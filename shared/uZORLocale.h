// Numbers for the user: the decimal separator of the environment's locale and one-decimal
// formatting with it, independent of the process's own C locale (which Qt changes).
#pragma once

#include <string>

// The decimal separator of the environment's numeric locale (the first set of LC_ALL,
// LC_NUMERIC, LANG), "." when none is set or it cannot be loaded.
std::string ZOREnvironmentDecimalSeparator();

// Value with one decimal, ZOREnvironmentDecimalSeparator() as the separator and halves
// rounded away from zero: 1.25 gives "1.3" ("1,3" under pt_BR), -12.3 gives "-12.3", and a
// value that rounds to zero prints without a sign ("0.0" for -0.04).
std::string ZORFormatOneDecimal(double Value);
