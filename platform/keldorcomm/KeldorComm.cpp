#include "keldorcomm.h"

#include "http/LVHttpClient.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kOk = 1;
constexpr int kBadArgument = 1001;
constexpr int kTooSmall = 1002;
constexpr int kStringTooLong = 1003;
constexpr int kBadReply = 1203;
constexpr long kDefaultTimeoutMs = 15000;

std::mutex g_mutex;
lvhttp::ProxyConfig g_proxy;

bool Terminated(const char* text, std::size_t size) {
    return strnlen(text, size) < size;
}

}  // namespace

extern "C" KELDORCOMM_API int KELDORPRVSetProxy(const ProxySettings* settings) {
    if (settings == nullptr) return kBadArgument;
    const std::int32_t mode = settings->mode;
    if (mode < 0 || mode > 2) return kBadArgument;
    lvhttp::ProxyConfig config;
    config.mode = mode;
    if (mode != 1) {
        if (settings->interactive > 1) return kBadArgument;
        if (mode == 2) {
            if (!Terminated(settings->proxy, sizeof settings->proxy)) return kStringTooLong;
            config.proxy = settings->proxy;
        }
        if (settings->interactive == 0) {
            for (const auto& text : settings->auth)
                if (!Terminated(text, sizeof text)) return kStringTooLong;
            config.user = settings->auth[0];
            config.password = settings->auth[1];
            config.useCredentials = mode == 2 && !config.user.empty();
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_proxy = config;
    return kOk;
}

extern "C" KELDORCOMM_API int KELDORPRVGetHTTPFileEx(const char* url, uint8_t* buffer, uint64_t* length,
                                                     int timeoutMs, void* /*ownerWindow*/) {
    if (url == nullptr || buffer == nullptr || length == nullptr || *length == 0) return kBadArgument;
    lvhttp::Request request;
    request.url = url;
    if (!lvhttp::IsHttpUrl(request.url)) return kBadArgument;
    request.timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    request.maxBody = static_cast<std::size_t>(*length);
    request.followRedirects = true;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        request.proxy = g_proxy;
    }
    const lvhttp::Response response = lvhttp::Perform(request);
    if (response.result != kOk) return response.result;
    if (response.httpStatus != 200) return kBadReply;
    if (response.overflow) return kTooSmall;
    std::memcpy(buffer, response.body.data(), response.body.size());
    *length = response.body.size();
    return kOk;
}
