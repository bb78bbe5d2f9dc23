// A small HTTP/1.1 server for tests: 127.0.0.1 only, one connection at a time on its own thread,
// bounded in requests and in lifetime (it stops by itself when either runs out, and when destroyed).
//
// Routes map a path (the query string is ignored) to a handler or to fixed bytes; an unknown path
// answers 404. Every request is counted per path, also when a fault or a 404 answers it. A fault
// set for a path changes how its answers go out (HTTP 500, another content type, a cut or
// oversized body, a delay, a closed connection). Handlers run on the server thread.
#ifndef TESTKIT_LOOPBACKHTTPSERVER_H
#define TESTKIT_LOOPBACKHTTPSERVER_H

#include "TestPki.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lvtest {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string contentType;
    Bytes body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/octet-stream";
    Bytes body;
    std::string location; // sent as a Location header when not empty
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

enum class HttpFault {
    None,
    Status500,        // HTTP 500 with a short text body
    WrongContentType, // the handler's body, typed text/html
    Truncated,        // Content-Length of the whole body, then half of it and the connection closes
    TruncatedBody,    // half of the body with a matching Content-Length
    Oversized,        // the handler's body followed by 1 MiB of zeros
    Delay,            // waits `delay` before answering normally
    Close,            // closes the connection without an answer
};

class LoopbackHttpServer {
public:
    struct Limits {
        int maxRequests = 200;                     // 0: no limit
        std::chrono::milliseconds lifetime{60000}; // 0: no limit
        int port = 0;                              // 0: an ephemeral port
    };

    LoopbackHttpServer();
    explicit LoopbackHttpServer(Limits limits);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void Handle(const std::string& path, HttpHandler handler);
    void ServeBytes(const std::string& path, Bytes body, std::string contentType = "application/octet-stream");
    void Remove(const std::string& path);
    void SetFault(const std::string& path, HttpFault fault,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    int Port() const { return m_port; }
    std::string BaseUrl() const;                    // http://127.0.0.1:PORT
    std::string Url(const std::string& path) const; // BaseUrl() + path
    int RequestCount(const std::string& path) const;
    int TotalRequests() const;
    void ResetCounts();
    bool Running() const { return m_running; }
    // Stops accepting and joins the thread; a waiting delay is cut short.
    void Stop();

private:
    struct Route {
        HttpHandler handler;
        HttpFault fault = HttpFault::None;
        std::chrono::milliseconds delay{0};
    };
    void Run();
    void Serve(int fd);
    bool Wait(std::chrono::milliseconds delay);

    Limits m_limits;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_counts;
    int m_total = 0;
};

// A loopback port with nothing listening on it (connections are refused).
int UnusedLoopbackPort();

} // namespace lvtest

#endif
