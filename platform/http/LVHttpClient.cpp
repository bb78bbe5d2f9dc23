#include "LVHttpClient.h"

#include "keldor.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace lvhttp {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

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
    Response response;
    GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        response.result = KELDOR_COMM_CONNECT;
        return response;
    }
    CURL* c = curl.get();
    Sink sink{&response.body, request.maxBody};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeoutMs);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "keldor/1.0");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
    if (request.followRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    }

    switch (request.proxy.mode) {
    case 1:
        break; // libcurl reads the http_proxy family of variables itself
    case 2:
        curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.proxy.c_str());
        if (request.proxy.useCredentials) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        }
        break;
    default:
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // direct, whatever the environment says
        break;
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (request.post) {
        std::string type = "Content-Type: " + request.contentType;
        curl_slist* list = curl_slist_append(nullptr, type.c_str());
        if (list != nullptr) list = curl_slist_append(list, "Expect:");
        if (list == nullptr) {
            response.result = KELDOR_COMM_CONNECT;
            return response;
        }
        headers.reset(list);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.httpStatus);
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    response.contentType = BareContentType(type);

    long proxyStatus = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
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
