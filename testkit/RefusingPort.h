// A loopback port that refuses every connection for as long as the object lives: a TCP socket bound
// to 127.0.0.1 that never listens. Unlike a port closed after use, no other test can take it over
// meanwhile, so "no connection" stays what a test sees.
#ifndef TESTKIT_REFUSINGPORT_H
#define TESTKIT_REFUSINGPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace lvtest {

class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("no loopback port to hold");
        }
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int Port() const { return port_; }
    // A time-stamping address on that port.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tsa"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace lvtest

#endif
