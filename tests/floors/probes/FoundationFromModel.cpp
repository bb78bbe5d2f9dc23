// The control: a model file reaches the floors below it.
#include "LVResultCodes.h"
#include "PDBDict.h"
