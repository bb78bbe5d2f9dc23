// The test kit's server keeps to its bounds: loopback only, a request limit and a lifetime.
#include "KeldorFixture.h"
#include "keldorcomm.h"

#include <chrono>
#include <thread>

using namespace keldortest;

namespace {

// The body is dropped and the call's own code is returned, so callers compare it with 1 or with a
// KELDOR_COMM_ value. The length goes in as the size of the buffer.
int Download(const std::string& url) {
    Bytes buffer(1000);
    std::uint64_t length = buffer.size();
    return KELDORPRVGetHTTPFileEx(url.c_str(), buffer.data(), &length, 2000, nullptr);
}

} // namespace

TEST(LoopbackServer, StopsAfterItsRequestLimit) {
    lvtest::LoopbackHttpServer::Limits limits;
    // The found path and the missing one each use up one request, so the third download finds
    // nobody listening.
    limits.maxRequests = 2;
    lvtest::LoopbackHttpServer server(limits);
    server.ServeBytes("/a", lvtest::ToBytes("A"));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(server.BaseUrl().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(Download(server.Url("/a")), 1);
    EXPECT_EQ(Download(server.Url("/b")), KELDOR_COMM_BAD_REPLY) << "404, and counted";
    EXPECT_EQ(server.RequestCount("/a"), 1);
    EXPECT_EQ(server.RequestCount("/b"), 1);
    EXPECT_EQ(server.TotalRequests(), 2);
    // The server may stop a moment after its last reply, so this polls for up to 100 x 10 ms, one
    // second, instead of checking at once.
    for (int i = 0; i < 100 && server.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(server.Running());
    EXPECT_EQ(Download(server.Url("/a")), KELDOR_COMM_CONNECT);
    EXPECT_EQ(server.TotalRequests(), 2);
}

TEST(LoopbackServer, StopsAtTheEndOfItsLifetime) {
    lvtest::LoopbackHttpServer::Limits limits;
    limits.lifetime = std::chrono::milliseconds(200);
    lvtest::LoopbackHttpServer server(limits);
    // Waits for at most about 3 seconds, far more than the 200 ms lifetime.
    for (int i = 0; i < 300 && server.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(server.Running());
    EXPECT_EQ(Download(server.Url("/a")), KELDOR_COMM_CONNECT);
}

TEST(LoopbackServer, StopCutsADelayShort) {
    lvtest::LoopbackHttpServer server;
    server.ServeBytes("/slow", lvtest::ToBytes("S"));
    server.SetFault("/slow", lvtest::HttpFault::Delay, std::chrono::milliseconds(60000));
    // The download blocks until the server answers or closes, so it needs its own thread while
    // this one calls Stop.
    std::thread client([&] { EXPECT_EQ(Download(server.Url("/slow")), KELDOR_COMM_TRANSFER) << "closed unanswered"; });
    // Stop must find the request already waiting. If it came sooner, the client could fail to
    // connect and get a different code.
    while (server.RequestCount("/slow") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.Stop(); // returns long before the delay would end
    EXPECT_FALSE(server.Running());
    client.join();
}
