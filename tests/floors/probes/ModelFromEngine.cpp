// Compiled as a file of the PDF engine's floor: the time-stamp model is a floor above it.
#include "TimeStamp.h"
