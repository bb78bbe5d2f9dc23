// Link-time defaults for the stamp tool's entry points: the tool itself replaces them with its
// own definitions. Until then Generate has no tool to switch to, so entering and leaving it do
// nothing.
#include "StampTool.h"

__attribute__((weak)) void EnterStampTool() {}
__attribute__((weak)) void LeaveStampTool() {}
__attribute__((weak)) void RedrawAllPageViews() {}
