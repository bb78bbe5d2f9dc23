// Proxy and user settings, kept for every later request.
#include "KeldorSettings.h"

#include "KeldorInternal.h"

#include <cstring>
#include <optional>

namespace {

lvhttp::ProxyConfig g_proxy;
// Empty until KELDORSetUser first succeeds, which lets KELDORGetUser tell "never set" from a
// stored record of zero bytes.
std::optional<KELDORUser> g_user;

} // namespace

namespace keldor {

lvhttp::ProxyConfig CurrentProxy() { return g_proxy; }

} // namespace keldor

extern "C" KELDOR_API int KELDORSetProxy(const ProxySettings* settings) {
    // Filled as a local copy first: when ReadProxySettings refuses the record, g_proxy is not
    // touched and the earlier settings stay in force.
    lvhttp::ProxyConfig config;
    const int rc = lvhttp::ReadProxySettings(settings, config);
    if (rc != KELDOR_OK) return rc;
    g_proxy = config;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORSetUser(const KELDORUser* user) {
    if (user == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    g_user = *user;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORGetUser(KELDORUser* out) {
    if (out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    if (!g_user) return KELDOR_USER_NOT_SET;
    *out = *g_user;
    return KELDOR_OK;
}
