/*
 * Checks the download call KELDORPRVGetHTTPFileEx against a loopback server, and then which
 * arguments it and KELDORPRVSetProxy refuse. CommTest serves a body of known bytes, which the
 * tests fetch whole, into too small a buffer and through faults. The length argument works both
 * ways: it holds the buffer's capacity before the call and the received size after a success.
 */
#include "KeldorFixture.h"
#include "keldorcomm.h"

#include <chrono>

using namespace keldortest;
using lvtest::HttpFault;

namespace {

class CommTest : public ::testing::Test {
protected:
    CommTest() {
        crl.resize(15000);
        // Byte i is 7 times i modulo 256, so index 37 holds 259 - 256 = 3. Neighbouring bytes
        // differ, which makes a lost or repeated byte show in the comparison.
        for (std::size_t i = 0; i < crl.size(); ++i)
            crl[i] = static_cast<std::uint8_t>(i * 7);
        server.ServeBytes("/crl/big.crl", crl, "application/pkix-crl");
    }
    // Sets length anew from the buffer on each call, so a value left by an earlier download cannot
    // pass for the capacity.
    int Get(const std::string& url, Bytes& buffer, std::uint64_t& length, int timeoutMs = 5000) {
        length = buffer.size();
        return KELDORPRVGetHTTPFileEx(url.c_str(), buffer.data(), &length, timeoutMs, nullptr);
    }
    lvtest::LoopbackHttpServer server;
    Bytes crl;
};

} // namespace

TEST_F(CommTest, DownloadsIntoTheCallersBuffer) {
    Bytes buffer(20000);
    std::uint64_t length = 0;
    ASSERT_EQ(Get(server.Url("/crl/big.crl"), buffer, length), 1);
    ASSERT_EQ(length, crl.size());
    EXPECT_TRUE(std::equal(crl.begin(), crl.end(), buffer.begin()));

    // A capacity equal to the size must do, so the download may not ask for a spare byte.
    Bytes exact(crl.size());
    EXPECT_EQ(Get(server.Url("/crl/big.crl?x=1"), exact, length), 1) << "a buffer of exactly the size";
    EXPECT_EQ(exact, crl);
    // The count goes by path without the query, and 2 shows that both downloads reached the
    // server.
    EXPECT_EQ(server.RequestCount("/crl/big.crl"), 2);
}

TEST_F(CommTest, SmallBufferIsReportedAndUntouchedBeyondItsEnd) {
    Bytes buffer(10001, 0xEE);
    // The capacity is given as one byte less than the buffer really has, so buffer[10000] is a
    // guard byte. Get would pass 10001, hence the direct call.
    std::uint64_t length = 10000;
    EXPECT_EQ(KELDORPRVGetHTTPFileEx(server.Url("/crl/big.crl").c_str(), buffer.data(), &length, 5000, nullptr),
              KELDOR_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer[10000], 0xEE);
}

TEST_F(CommTest, FailuresGiveCommunicationCodes) {
    Bytes buffer(20000);
    std::uint64_t length = 0;
    EXPECT_EQ(Get(server.Url("/missing.crl"), buffer, length), KELDOR_COMM_BAD_REPLY);
    server.SetFault("/crl/big.crl", HttpFault::Status500);
    EXPECT_EQ(Get(server.Url("/crl/big.crl"), buffer, length), KELDOR_COMM_BAD_REPLY);
    server.SetFault("/crl/big.crl", HttpFault::Truncated);
    EXPECT_EQ(Get(server.Url("/crl/big.crl"), buffer, length), KELDOR_COMM_TRANSFER);
    // The peer waits 3000 ms against a limit of 300, so the call times out. That gives the same
    // code as the refused connection below.
    server.SetFault("/crl/big.crl", HttpFault::Delay, std::chrono::milliseconds(3000));
    EXPECT_EQ(Get(server.Url("/crl/big.crl"), buffer, length, 300), KELDOR_COMM_CONNECT);
    const std::string refused = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/a.crl";
    EXPECT_EQ(Get(refused, buffer, length), KELDOR_COMM_CONNECT);
}

TEST_F(CommTest, Arguments) {
    Bytes buffer(100);
    std::uint64_t length = 100;
    EXPECT_EQ(KELDORPRVGetHTTPFileEx(nullptr, buffer.data(), &length, 0, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORPRVGetHTTPFileEx("http://127.0.0.1/", nullptr, &length, 0, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORPRVGetHTTPFileEx("http://127.0.0.1/", buffer.data(), nullptr, 0, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    length = 0;
    EXPECT_EQ(KELDORPRVGetHTTPFileEx("http://127.0.0.1/", buffer.data(), &length, 0, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    // The capacity is made valid again, so that the addresses in the loop are refused for their
    // own sake.
    length = 100;
    for (const char* url : {"file:///etc/hostname", "ldap://127.0.0.1/cn=x", "ftp://127.0.0.1/x", ""})
        EXPECT_EQ(KELDORPRVGetHTTPFileEx(url, buffer.data(), &length, 0, nullptr), KELDOR_ERR_BAD_ARGUMENT) << url;

    ProxySettings p{};
    p.mode = 5;
    EXPECT_EQ(KELDORPRVSetProxy(&p), KELDOR_ERR_BAD_ARGUMENT);
    p.mode = 0;
    p.interactive = 1;
    EXPECT_EQ(KELDORPRVSetProxy(&p), 1);
    EXPECT_EQ(KELDORPRVSetProxy(nullptr), KELDOR_ERR_BAD_ARGUMENT);
}
