/*
 * Turns a C call into one lvhttp request and copies the body out only when the transfer, the HTTP
 * status and the size have all passed. The proxy set beforehand is kept in g_proxy, and each
 * request takes its own copy when it is built.
 */
#include "keldorcomm.h"

#include "LVHttpClient.h"

#include <cstring>
#include <string>

namespace {

constexpr long kDefaultTimeoutMs = 15000;

lvhttp::ProxyConfig g_proxy;

} // namespace

extern "C" KELDORCOMM_API int KELDORPRVSetProxy(const ProxySettings* settings) {
    lvhttp::ProxyConfig config;
    // Read into a local first, so a rejected record leaves the earlier proxy in force.
    const int rc = lvhttp::ReadProxySettings(settings, config);
    if (rc != KELDOR_OK) return rc;
    g_proxy = config;
    return KELDOR_OK;
}

extern "C" KELDORCOMM_API int KELDORPRVGetHTTPFileEx(const char* url, uint8_t* buffer, uint64_t* length, int timeoutMs,
                                                     void* /*ownerWindow*/) {
    if (url == nullptr || buffer == nullptr || length == nullptr || *length == 0) return KELDOR_ERR_BAD_ARGUMENT;
    lvhttp::Request request;
    request.url = url;
    if (!lvhttp::IsHttpUrl(request.url)) return KELDOR_ERR_BAD_ARGUMENT;
    request.timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    request.maxBody = static_cast<std::size_t>(*length);
    request.followRedirects = true;
    request.proxy = g_proxy;
    const lvhttp::Response response = lvhttp::Perform(request);
    if (response.result != KELDOR_OK) return response.result;
    // The status is tested before the size, so an oversized 404 page reports a bad reply.
    if (response.httpStatus != 200) return KELDOR_COMM_BAD_REPLY;
    if (response.overflow) return KELDOR_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, response.body.data(), response.body.size());
    *length = response.body.size();
    return KELDOR_OK;
}
