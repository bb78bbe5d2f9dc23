/*
 * Serves HTTP from one background thread. The constructor binds and listens before it starts Run,
 * so the port is known and clients can connect once it returns. Run accepts connections one by one
 * and hands each to Serve, which parses the request, counts it, copies its route, applies the
 * fault and sends one answer before the connection closes. Routes and counts are shared with the
 * test's threads under m_mutex, which is not held while a handler runs. Stop ends the thread
 * before closing the listening socket.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lvtest {

namespace {

constexpr std::size_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
// Bounds each single wait for data, not the request as a whole.
constexpr int kIoTimeoutMs = 5000;

int BindLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("testkit: socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close may overwrite errno.
        const int reason = errno;
        ::close(fd);
        throw std::runtime_error("testkit: cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
                                 std::strerror(reason) + ")");
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // Read back from the socket, since binding to port 0 lets the kernel choose the number.
    return ntohs(addr.sin_port);
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both count as not readable. A hang-up counts as
    // readable, and the recv that follows then reports it.
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool SendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a departed peer into an error instead of a SIGPIPE that
        // would kill the test program. send may take only part of the data, hence the loop.
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads one request; false when the peer sends nothing usable in time.
bool ReadRequest(int fd, HttpRequest& request) {
    std::string data;
    std::size_t headerEnd = std::string::npos;
    char buf[8192];
    // One recv may bring the end of the headers together with the start of the body; the surplus
    // stays in data and is picked up below.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHeader || !WaitReadable(fd, kIoTimeoutMs)) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // "GET /a.crl?x=1 HTTP/1.1" has its spaces at 3 and 14, so the path is first the 10 characters
    // from 4, "/a.crl?x=1", and then loses its query to become "/a.crl".
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.path.substr(0, request.path.find('?'));
    std::size_t contentLength = 0;
    // lineEnd is the CRLF before the next header, so each line starts two past it. The last header
    // has no CRLF inside head and runs to its end.
    while (lineEnd != std::string::npos) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line =
            head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string value = Trim(line.substr(colon + 1));
            // Without this header, or with a value that is not a number, the length is 0 and the
            // body ends up empty.
            if (name == "content-length") contentLength = std::strtoul(value.c_str(), nullptr, 10);
            if (name == "content-type") request.contentType = value;
        }
        lineEnd = next;
    }
    // Checked before the rest of the body is read, so an excessive length costs no further memory.
    if (contentLength > kMaxBody) return false;
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < contentLength) {
        if (!WaitReadable(fd, kIoTimeoutMs)) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        body.append(buf, static_cast<std::size_t>(n));
    }
    // Drops bytes that arrived beyond the declared length.
    body.resize(contentLength);
    request.body.assign(body.begin(), body.end());
    return true;
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Limits{}) {}

LoopbackHttpServer::LoopbackHttpServer(Limits limits) : m_limits(limits) {
    m_listen = BindLoopback(limits.port);
    if (::listen(m_listen, 16) != 0) {
        ::close(m_listen);
        throw std::runtime_error("testkit: listen");
    }
    m_port = PortOf(m_listen);
    m_running = true;
    // Started last, because Run uses the socket, the limits and m_running at once.
    m_thread = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::Stop() {
    {
        // m_stop is atomic, yet it is set under the mutex so that Wait cannot test it, miss the
        // notification and then sleep out its whole delay.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before the close, so Run never polls a closed descriptor. The joinable and m_listen
    // checks let the destructor call Stop again after a test did.
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) {
        ::close(m_listen);
        m_listen = -1;
    }
    m_running = false;
}

void LoopbackHttpServer::Handle(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces only the handler; a fault set earlier for the path stays in force.
    m_routes[path].handler = std::move(handler);
}

void LoopbackHttpServer::ServeBytes(const std::string& path, Bytes body, std::string contentType) {
    // Copies of the handler share this one response, so copying a route does not copy the body.
    // Each request gets its own copy of the response, which a fault can then alter freely.
    auto shared = std::make_shared<HttpResponse>();
    shared->body = std::move(body);
    shared->contentType = std::move(contentType);
    Handle(path, [shared](const HttpRequest&) { return *shared; });
}

void LoopbackHttpServer::Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes the path's fault away along with its handler.
    m_routes.erase(path);
}

void LoopbackHttpServer::SetFault(const std::string& path, HttpFault fault, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Creates the route if there is none, so a fault can be set before its handler; until then the
    // path counts as unknown.
    Route& route = m_routes[path];
    route.fault = fault;
    route.delay = delay;
}

std::string LoopbackHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string LoopbackHttpServer::Url(const std::string& path) const { return BaseUrl() + path; }

int LoopbackHttpServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

int LoopbackHttpServer::TotalRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

void LoopbackHttpServer::ResetCounts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counts.clear();
}

bool LoopbackHttpServer::Wait(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // True when the full delay passed, false when Stop cut it short.
    return !m_wake.wait_for(lock, delay, [this] { return m_stop.load(); });
}

void LoopbackHttpServer::Run() {
    const auto deadline = std::chrono::steady_clock::now() + m_limits.lifetime;
    int served = 0;
    while (!m_stop) {
        if (m_limits.lifetime.count() > 0 && std::chrono::steady_clock::now() >= deadline) break;
        if (m_limits.maxRequests > 0 && served >= m_limits.maxRequests) break;
        // The short poll brings the loop back to the stop and lifetime checks even when no client
        // connects.
        if (!WaitReadable(m_listen, 50)) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counts accepted connections against maxRequests, including those that never send a
        // usable request; m_total counts parsed requests only.
        ++served;
        Serve(fd);
        ::close(fd);
    }
    // Refuse further connections at once rather than letting them hang in the backlog.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::shutdown(m_listen, SHUT_RDWR);
    }
    m_running = false;
}

void LoopbackHttpServer::Serve(int fd) {
    HttpRequest request;
    if (!ReadRequest(fd, request)) return;
    Route route;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_counts[request.path];
        ++m_total;
        auto it = m_routes.find(request.path);
        if (it != m_routes.end()) {
            // Copied so that the lock can be released before the delay and the handler, which
            // would otherwise block tests that use the server meanwhile.
            route = it->second;
            known = static_cast<bool>(route.handler);
        }
    }
    if (route.fault == HttpFault::Delay && !Wait(route.delay)) return;
    if (route.fault == HttpFault::Close) return;

    HttpResponse response;
    if (!known) {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = ToBytes("not found\n");
    } else {
        response = route.handler(request);
    }
    // declared goes into Content-Length and sendBytes is what is really sent. Only Truncated makes
    // them differ: a 1000-byte body is announced as 1000 and cut at 500, while TruncatedBody uses
    // 500 for both.
    std::size_t sendBytes = response.body.size();
    std::size_t declared = response.body.size();
    switch (route.fault) {
    case HttpFault::Status500:
        response.status = 500;
        response.contentType = "text/plain";
        response.body = ToBytes("internal error\n");
        sendBytes = declared = response.body.size();
        break;
    case HttpFault::WrongContentType:
        response.contentType = "text/html";
        break;
    case HttpFault::Truncated:
        sendBytes = response.body.size() / 2;
        break;
    case HttpFault::TruncatedBody:
        sendBytes = declared = response.body.size() / 2;
        break;
    case HttpFault::Oversized:
        response.body.resize(response.body.size() + 1024 * 1024, 0);
        sendBytes = declared = response.body.size();
        break;
    default:
        break;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n" +
                       "Content-Type: " + response.contentType + "\r\n" +
                       (response.location.empty() ? std::string() : "Location: " + response.location + "\r\n") +
                       "Content-Length: " + std::to_string(declared) + "\r\n" + "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) return;
    SendAll(fd, reinterpret_cast<const char*>(response.body.data()), sendBytes);
    ::shutdown(fd, SHUT_WR);
    // Let the peer read everything before the socket goes away.
    char buf[256];
    // Closing a socket with unread input can reset the connection and lose the end of the answer.
    // The loop ends when the peer closes, or after 200 ms of silence.
    while (WaitReadable(fd, 200) && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
}

int UnusedLoopbackPort() {
    // Port 0 has the kernel pick a free port; the socket never listens.
    const int fd = BindLoopback(0);
    const int port = PortOf(fd);
    ::close(fd);
    return port;
}

} // namespace lvtest
