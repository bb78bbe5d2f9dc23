// Proxy and user settings, kept for every later request.
#include "KeldorSettings.h"

#include "KeldorInternal.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
lvhttp::ProxyConfig g_proxy;
std::optional<KELDORUser> g_user;

bool Terminated(const char* text, std::size_t size) {
    return strnlen(text, size) < size;
}

}  // namespace

namespace keldor {

lvhttp::ProxyConfig CurrentProxy() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_proxy;
}

}  // namespace keldor

extern "C" KELDOR_API int KELDORSetProxy(const ProxySettings* settings) {
    if (settings == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    // Only the fields before `parent` are read: callers may hand in a record that ends there.
    const std::int32_t mode = settings->mode;
    if (mode < 0 || mode > 2) return KELDOR_ERR_BAD_ARGUMENT;
    lvhttp::ProxyConfig config;
    config.mode = mode;
    if (mode != 1) {
        const std::uint32_t interactive = settings->interactive;
        if (interactive > 1) return KELDOR_ERR_BAD_ARGUMENT;
        if (mode == 2) {
            if (!Terminated(settings->proxy, sizeof settings->proxy)) return KELDOR_ERR_STRING_TOO_LONG;
            config.proxy = settings->proxy;
        }
        if (interactive == 0) {
            for (const auto& text : settings->auth)
                if (!Terminated(text, sizeof text)) return KELDOR_ERR_STRING_TOO_LONG;
            config.user = settings->auth[0];
            config.password = settings->auth[1];
            config.useCredentials = mode == 2 && !config.user.empty();
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_proxy = config;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORSetUser(const KELDORUser* user) {
    if (user == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_user = *user;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORGetUser(KELDORUser* out) {
    if (out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_user) return KELDOR_USER_NOT_SET;
    *out = *g_user;
    return KELDOR_OK;
}
