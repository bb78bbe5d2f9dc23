#include "LVHttpClient.h"

#include "LateLibrary.h"
#include "keldor.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lvhttp {

namespace {

// The libcurl functions used here. libcurl (and the TLS, name-service and protocol libraries it
// pulls in) is loaded with the first exchange, not with every program that links the stand-ins.
// clang-format off
#define LV_CURL_FUNCTIONS(X) \
    X(global_init) X(easy_init) X(easy_setopt) X(easy_perform) X(easy_getinfo) X(easy_cleanup) \
    X(slist_append) X(slist_free_all)
// clang-format on

struct CurlApi {
#define LV_CURL_SLOT(member) LV_LATE_SLOT(curl_, member)
    LV_CURL_FUNCTIONS(LV_CURL_SLOT)
#undef LV_CURL_SLOT
};

// The loaded library's functions, initialised once; null when libcurl cannot be loaded.
const CurlApi* Curl() {
    static const CurlApi* const api = []() -> const CurlApi* {
        static CurlApi table;
        const lvlate::Library lib("libcurl.so.4");
        bool ok = lib.Loaded();
#define LV_CURL_BIND(member) LV_LATE_BIND(lib, table, ok, curl_, member)
        LV_CURL_FUNCTIONS(LV_CURL_BIND)
#undef LV_CURL_BIND
        if (!ok || table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &table;
    }();
    return api;
}

struct Sink {
    std::vector<std::uint8_t>* body;
    std::size_t max;
    bool overflow = false;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->max) {
        sink->overflow = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body->insert(sink->body->end(), data, data + n);
    return n;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string BareContentType(const char* type) {
    if (type == nullptr) return {};
    std::string s(type);
    s = s.substr(0, s.find(';'));
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    if (first == std::string::npos) return {};
    return Lower(s.substr(first, last - first + 1));
}

int MapCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return KELDOR_OK;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return KELDOR_COMM_TRANSFER;
    default:
        return KELDOR_COMM_CONNECT; // could not connect, resolve, agree on TLS, or ran out of time
    }
}

struct EasyDeleter {
    void operator()(CURL* c) const { Curl()->easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { Curl()->slist_free_all(l); }
};

// libcurl resolves a host name on a thread of its own (its threaded resolver). The names an
// exchange may connect to are resolved here instead, on the caller's thread, and handed to libcurl
// as fixed addresses (CURLOPT_RESOLVE), which it finds in its cache: it starts nothing.
struct Endpoint {
    std::string host;
    std::vector<std::string> ports;
};

// The host and the ports a URL or a proxy text ("[scheme://][user@]host[:port][/...]") may be
// reached on; false for no host or an address written out (libcurl looks nothing up for it).
bool EndpointOf(const std::string& text, bool proxy, Endpoint& out) {
    const std::size_t separator = text.find("://");
    const std::string scheme = separator == std::string::npos ? std::string() : Lower(text.substr(0, separator));
    const std::size_t start = separator == std::string::npos ? 0 : separator + 3;
    const std::size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos) authority.erase(0, user + 1);
    if (authority.empty() || authority[0] == '[') return false;
    const std::size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    in_addr numeric{};
    if (out.host.empty() || inet_pton(AF_INET, out.host.c_str(), &numeric) == 1) return false;
    out.ports.clear();
    if (colon != std::string::npos && colon + 1 < authority.size())
        out.ports.push_back(authority.substr(colon + 1));
    else if (scheme == "https")
        out.ports.push_back("443");
    else if (!proxy)
        out.ports.push_back("80");
    else // a proxy without a port: libcurl's default, or the scheme's
        out.ports = {"1080", "80"};
    return true;
}

// Adds "host:port:address,..." for every port of the endpoint; false when the name does not
// resolve.
bool Pin(const CurlApi& api, const Endpoint& endpoint, std::unique_ptr<curl_slist, ListDeleter>& list) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &found) != 0) return false;
    std::string addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (a->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (raw == nullptr || inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
        const std::string one = a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
        if (("," + addresses + ",").find("," + one + ",") != std::string::npos) continue;
        addresses += (addresses.empty() ? "" : ",") + one;
    }
    freeaddrinfo(found);
    if (addresses.empty()) return false;
    for (const std::string& port : endpoint.ports) {
        const std::string entry = endpoint.host + ":" + port + ":" + addresses;
        curl_slist* grown = api.slist_append(list.get(), entry.c_str());
        if (grown == nullptr) return false;
        list.release();
        list.reset(grown);
    }
    return true;
}

// The addresses of what the exchange connects to: the host of the URL when it goes direct, the
// proxy's otherwise (under the environment's proxies, any of them, and the host as well). 1, or
// KELDOR_COMM_CONNECT [1202] when a name that must be reached does not resolve.
int PinNames(const CurlApi& api, const Request& request, std::unique_ptr<curl_slist, ListDeleter>& list) {
    Endpoint endpoint;
    auto pin = [&](const std::string& text, bool proxy, bool needed) {
        if (!EndpointOf(text, proxy, endpoint)) return true;
        return Pin(api, endpoint, list) || !needed;
    };
    bool ok = true;
    switch (request.proxy.mode) {
    case 1:
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') pin(value, true, false);
        pin(request.url, false, false);
        break;
    case 2:
        ok = request.proxy.proxy.empty() ? pin(request.url, false, true) : pin(request.proxy.proxy, true, true);
        break;
    default:
        ok = pin(request.url, false, true);
        break;
    }
    return ok ? KELDOR_OK : KELDOR_COMM_CONNECT;
}

// One exchange with request.url; `location` receives the target of a redirect reply.
Response PerformOne(const Request& request, std::string& location) {
    Response response;
    const CurlApi* api = Curl();
    std::unique_ptr<CURL, EasyDeleter> curl(api != nullptr ? api->easy_init() : nullptr);
    if (!curl) { // libcurl missing or out of memory: no exchange can be made
        response.result = KELDOR_COMM_CONNECT;
        return response;
    }
    CURL* c = curl.get();
    Sink sink{&response.body, request.maxBody};

    std::unique_ptr<curl_slist, ListDeleter> pinned;
    if ((response.result = PinNames(*api, request, pinned)) != KELDOR_OK) return response;
    if (pinned) api->easy_setopt(c, CURLOPT_RESOLVE, pinned.get());
    api->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeoutMs);
    api->easy_setopt(c, CURLOPT_USERAGENT, "keldor/1.0");
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    api->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));

    switch (request.proxy.mode) {
    case 1:
        break; // libcurl reads the http_proxy family of variables itself
    case 2:
        api->easy_setopt(c, CURLOPT_PROXY, request.proxy.proxy.c_str());
        if (request.proxy.useCredentials) {
            api->easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            api->easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            api->easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
        break;
    default:
        api->easy_setopt(c, CURLOPT_PROXY, ""); // direct, whatever the environment says
        break;
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (request.post) {
        std::string type = "Content-Type: " + request.contentType;
        // A failed append leaves the list as it was: keep what was made so it is freed.
        headers.reset(api->slist_append(nullptr, type.c_str()));
        curl_slist* list = headers ? api->slist_append(headers.get(), "Expect:") : nullptr;
        if (list == nullptr) {
            response.result = KELDOR_COMM_CONNECT;
            return response;
        }
        headers.release();
        headers.reset(list);
        api->easy_setopt(c, CURLOPT_HTTPHEADER, list);
        api->easy_setopt(c, CURLOPT_POST, 1L);
        api->easy_setopt(c, CURLOPT_POSTFIELDS, request.body);
        api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }

    const CURLcode code = api->easy_perform(c);
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.httpStatus);
    char* type = nullptr;
    api->easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    response.contentType = BareContentType(type);

    if (response.httpStatus >= 300 && response.httpStatus < 400) {
        char* target = nullptr;
        api->easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
        if (target != nullptr) location = target;
    }

    long proxyStatus = 0;
    api->easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    if (response.httpStatus == 407 || proxyStatus == 407) {
        response.result = KELDOR_COMM_PROXY_AUTH;
    } else if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        response.overflow = true;
        response.result = KELDOR_OK;
    } else {
        response.result = MapCurlCode(code);
    }
    return response;
}

} // namespace

bool IsHttpUrl(const std::string& url) {
    const std::string lower = Lower(url.substr(0, 8));
    std::size_t skip = 0;
    if (lower.rfind("http://", 0) == 0)
        skip = 7;
    else if (lower.rfind("https://", 0) == 0)
        skip = 8;
    else
        return false;
    return url.size() > skip && url[skip] != '/';
}

Response Perform(const Request& request) {
    // Redirects are followed here (at most three, to http and https only) and each hop's name is
    // resolved like the first: libcurl following them would look a new host up on its own thread.
    Request hop = request;
    for (int redirects = 0;; ++redirects) {
        std::string location;
        Response response = PerformOne(hop, location);
        if (!request.followRedirects || location.empty() || response.result != KELDOR_OK) return response;
        if (redirects == 3 || !IsHttpUrl(location)) {
            Response refused;
            refused.result = KELDOR_COMM_CONNECT;
            return refused;
        }
        hop.url = location;
        // As a browser does: only 307 and 308 repeat a POST.
        if (hop.post && response.httpStatus != 307 && response.httpStatus != 308) {
            hop.post = false;
            hop.body = nullptr;
            hop.bodyLength = 0;
        }
    }
}

int ReadProxySettings(const ProxySettings* settings, ProxyConfig& out) {
    if (settings == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    auto terminated = [](const char* text, std::size_t size) { return strnlen(text, size) < size; };
    const std::int32_t mode = settings->mode;
    if (mode < 0 || mode > 2) return KELDOR_ERR_BAD_ARGUMENT;
    ProxyConfig config;
    config.mode = mode;
    if (mode != 1) {
        const std::uint32_t interactive = settings->interactive;
        if (interactive > 1) return KELDOR_ERR_BAD_ARGUMENT;
        if (mode == 2) {
            if (!terminated(settings->proxy, sizeof settings->proxy)) return KELDOR_ERR_STRING_TOO_LONG;
            config.proxy = settings->proxy;
        }
        if (interactive == 0) {
            for (const auto& text : settings->auth)
                if (!terminated(text, sizeof text)) return KELDOR_ERR_STRING_TOO_LONG;
            config.user = settings->auth[0];
            config.password = settings->auth[1];
            config.useCredentials = mode == 2 && !config.user.empty();
        }
    }
    out = config;
    return KELDOR_OK;
}

} // namespace lvhttp
