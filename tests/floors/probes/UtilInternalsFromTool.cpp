// Compiled as a tool over the utility library: only its face (include/) is reachable.
#include "RecordChecks.h"
int main() { return 0; }
