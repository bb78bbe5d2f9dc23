// One HTTP exchange over libcurl, shared by the core and the communication libraries.
//
// Only http:// and https:// are spoken (also on redirects, which are followed only when asked).
// A reply body larger than maxBody ends the transfer at once: it is never held in full. Results use
// the communication codes of keldor.h: 1 done (any HTTP status; the caller judges it),
// KELDOR_COMM_CONNECT [1202] no connection or time-out, KELDOR_COMM_TRANSFER [1204] the transfer
// broke, KELDOR_COMM_PROXY_AUTH [1205] the proxy wants credentials, and `overflow` set with 1 when
// the body was cut at maxBody. libcurl is opened with the first exchange; when it cannot be, every
// exchange answers KELDOR_COMM_CONNECT. Everything runs on the caller's thread: host names are looked
// up here (a name that does not resolve gives KELDOR_COMM_CONNECT), never by libcurl's resolver.
#ifndef PLATFORM_HTTP_LVHTTPCLIENT_H
#define PLATFORM_HTTP_LVHTTPCLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProxySettings;

namespace lvhttp {

// Proxy use of one exchange (see ProxySettings in keldor.h for the modes).
struct ProxyConfig {
    int mode = 0;
    std::string proxy;
    bool useCredentials = false;
    std::string user;
    std::string password;
};

struct Request {
    std::string url;
    bool post = false;
    std::string contentType; // of the POST body
    const std::uint8_t* body = nullptr;
    std::size_t bodyLength = 0;
    long timeoutMs = 15000;
    std::size_t maxBody = 256 * 1024;
    bool followRedirects = false;
    ProxyConfig proxy;
};

struct Response {
    int result = 0;
    long httpStatus = 0;
    std::string contentType; // lower case, without parameters
    std::vector<std::uint8_t> body;
    bool overflow = false;
};

// The proxy use a caller's ProxySettings record asks for (keldor.h), read only up to `parent`
// (callers may hand in a record that ends there). 1 with out set; KELDOR_ERR_BAD_ARGUMENT [1001] no
// record, mode not 0..2 or interactive not 0/1; KELDOR_ERR_STRING_TOO_LONG [1003] a text not ended
// within its field. out is untouched on failure.
int ReadProxySettings(const ProxySettings* settings, ProxyConfig& out);

// True for a URL that starts with http:// or https:// (any case) and has a host part.
bool IsHttpUrl(const std::string& url);

Response Perform(const Request& request);

} // namespace lvhttp

#endif
