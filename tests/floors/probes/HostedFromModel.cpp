// Compiled as a file of the time-stamp model: the code that runs only inside the host is a floor
// above it.
#include "AcrobatDocumentInfo.h"
