// The control: a file of the host-bound floor reaches the time-stamp model and the host interface.
#include "HostSlots.h"
#include "TimeStamp.h"
