// Finding the seal's layer stream (the one holding the date and time texts) under a widget.
#ifndef HOSTED_SEALLAYERACCESS_H
#define HOSTED_SEALLAYERACCESS_H

#include "HostCos.h"

namespace lvsig {

// Walks "AP" "N" "Resources" "XObject" "FRM" "Resources" "XObject" "n2" from the widget. When a step
// is missing (or not a dictionary or stream) the walk stops and `layer` is left untouched. Host
// errors are raised as host errors; callers run this inside a protected section.
void GetSealLayerStream(host::CosObj widget, host::CosObj& layer);

} // namespace lvsig

#endif
