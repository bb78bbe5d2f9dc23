// Compiled as a file of the foundation floor: the time-stamp model is a floor above it.
#include "TimeStamp.h"
