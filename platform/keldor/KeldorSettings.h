// Process-wide connection settings of the core library.
#ifndef PLATFORM_KELDOR_KELDORSETTINGS_H
#define PLATFORM_KELDOR_KELDORSETTINGS_H

#include "LVHttpClient.h"

namespace keldor {

// The proxy use that KELDORSetProxy last set (direct connection until then).
lvhttp::ProxyConfig CurrentProxy();

} // namespace keldor

#endif
