#include "keldorcomm.h"

#include "http/LVHttpClient.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kOk = 1;
constexpr int kBadArgument = 1001;
constexpr int kTooSmall = 1002;
constexpr int kBadReply = 1203;
constexpr long kDefaultTimeoutMs = 15000;

std::mutex g_mutex;
lvhttp::ProxyConfig g_proxy;

}  // namespace

extern "C" KELDORCOMM_API int KELDORPRVSetProxy(const ProxySettings* settings) {
    lvhttp::ProxyConfig config;
    const int rc = lvhttp::ReadProxySettings(settings, config);
    if (rc != kOk) return rc;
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
