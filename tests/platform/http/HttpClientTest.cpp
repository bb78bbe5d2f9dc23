/*
 * Runs lvhttp::Perform against a loopback server inside the test process, so the outcome does not
 * depend on an outside network. A test scripts what a path answers, fills in a request and checks
 * the response. One post is checked from both ends, and two tables of cases drive faulty peers and
 * chains of redirects. The remaining tests cover addresses other than http and https. A result of
 * 1 means that a reply was obtained, not that its status was 200 or its body complete.
 */
#include "LVHttpClient.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

lvtest::Bytes BytesOf(const std::string& text) { return lvtest::Bytes(text.begin(), text.end()); }

TEST(HttpClient, PostsTheBodyWithItsTypeAndReadsTheReply) {
    lvtest::LoopbackHttpServer server;
    lvtest::HttpRequest seen;
    // The handler fills seen while Perform is running, so seen is checked only after Perform has
    // returned.
    server.Handle("/tsa", [&](const lvtest::HttpRequest& r) {
        seen = r;
        lvtest::HttpResponse reply;
        reply.contentType = "application/timestamp-reply; charset=x";
        reply.body = BytesOf("reply");
        return reply;
    });
    const std::string body = "query";
    lvhttp::Request request;
    request.url = server.Url("/tsa");
    request.post = true;
    request.contentType = "application/timestamp-query";
    // The request holds a bare pointer and a length, so the string body must stay alive and
    // unchanged until Perform returns.
    request.body = reinterpret_cast<const std::uint8_t*>(body.data());
    request.bodyLength = body.size();
    lvhttp::Response response = lvhttp::Perform(request);
    EXPECT_EQ(response.result, 1);
    EXPECT_EQ(response.httpStatus, 200);
    EXPECT_EQ(response.contentType, "application/timestamp-reply") << "lower case, parameters dropped";
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "reply");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/timestamp-query");
    EXPECT_EQ(std::string(seen.body.begin(), seen.body.end()), "query");
}

// One row: the fault, the time the client may take, and the result and overflow flag that must
// come out.
struct FaultCase {
    const char* name;
    lvtest::HttpFault fault;
    long timeoutMs;
    int result;
    bool overflow;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HttpClientFaults : public testing::TestWithParam<FaultCase> {};

// A peer that misbehaves never yields a whole reply: the transfer is cut, refused or timed out.
TEST_P(HttpClientFaults, GiveTheirCommunicationCode) {
    const FaultCase& c = GetParam();
    lvtest::LoopbackHttpServer server;
    // These 1000 bytes fit well under the 4096 cap set below, so an overflow can come only from
    // the fault.
    server.ServeBytes("/x", BytesOf(std::string(1000, 'a')));
    server.SetFault("/x", c.fault, std::chrono::milliseconds(5000));
    lvhttp::Request request;
    request.url = server.Url("/x");
    request.timeoutMs = c.timeoutMs;
    request.maxBody = 4096;
    lvhttp::Response response = lvhttp::Perform(request);
    // A body cut at the cap still has result 1, so only the overflow flag tells it from a complete
    // reply. Both are therefore checked.
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.overflow, c.overflow);
    EXPECT_LE(response.body.size(), request.maxBody) << "never more than the cap is held";
}

// The lambda turns the row's name into the test's suffix, so names must be unique and use only
// letters, digits and underscores. In the last row the peer waits 5000 ms while the client gives
// up after 300.
INSTANTIATE_TEST_SUITE_P(
    Peers, HttpClientFaults,
    testing::Values(FaultCase{"OversizedBodyIsCutAtTheCap", lvtest::HttpFault::Oversized, 5000, 1, true},
                    FaultCase{"TruncatedTransferBreaks", lvtest::HttpFault::Truncated, 5000, 1204, false},
                    FaultCase{"SilentPeerTimesOut", lvtest::HttpFault::Delay, 300, 1202, false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

struct RedirectCase {
    const char* name;
    int redirects; // replies that send the client on before the one with the body
    bool follow;
    int result;
    long status;
    const char* body;
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class HttpClientRedirects : public testing::TestWithParam<RedirectCase> {};

// Redirects are followed only when asked and at most three times; a fourth gets no reply.
TEST_P(HttpClientRedirects, AreFollowedAsFarAsAllowed) {
    const RedirectCase& c = GetParam();
    lvtest::LoopbackHttpServer server;
    // Sets up one path more than there are redirects: with 3, the paths /r0 to /r2 send the client
    // on and /r3 answers "end". The handler captures i by value because it runs after the loop is
    // over.
    for (int i = 0; i <= c.redirects; ++i)
        server.Handle("/r" + std::to_string(i), [&server, &c, i](const lvtest::HttpRequest&) {
            lvtest::HttpResponse reply;
            if (i < c.redirects) {
                reply.status = 302;
                reply.location = server.Url("/r" + std::to_string(i + 1));
                // The redirect has a body of its own, so a test can tell that an unfollowed 302 is
                // handed back as it came.
                reply.body = BytesOf("moved");
            } else {
                reply.body = BytesOf("end");
            }
            return reply;
        });
    lvhttp::Request request;
    request.url = server.Url("/r0");
    request.followRedirects = c.follow;
    lvhttp::Response response = lvhttp::Perform(request);
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.httpStatus, c.status);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body);
}

// With four redirects the client goes from /r0 to /r3, and the 302 found there would be the fourth
// hop. The caller then gets 1202 with status 0 and no body, rather than that last 302.
INSTANTIATE_TEST_SUITE_P(Chains, HttpClientRedirects,
                         testing::Values(RedirectCase{"OneIsFollowed", 1, true, 1, 200, "end"},
                                         RedirectCase{"ThreeAreFollowed", 3, true, 1, 200, "end"},
                                         RedirectCase{"AFourthIsRefused", 4, true, 1202, 0, ""},
                                         RedirectCase{"NoneIsFollowedUnlessAsked", 1, false, 1, 302, "moved"}),
                         [](const testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

// A redirect to anything but http or https is not followed.
TEST(HttpClient, ARedirectToAFileIsRefused) {
    lvtest::LoopbackHttpServer server;
    server.Handle("/crl", [](const lvtest::HttpRequest&) {
        lvtest::HttpResponse reply;
        reply.status = 301;
        reply.location = "file:///etc/passwd";
        return reply;
    });
    lvhttp::Request request;
    request.url = server.Url("/crl");
    // Following is switched on so that the refusal must come from the target's scheme and not from
    // this setting.
    request.followRedirects = true;
    lvhttp::Response response = lvhttp::Perform(request);
    EXPECT_EQ(response.result, 1202);
    EXPECT_TRUE(response.body.empty());
}

TEST(HttpClient, NothingButHttpIsSpoken) {
    EXPECT_TRUE(lvhttp::IsHttpUrl("HTTPS://tsa.example/x"));
    EXPECT_TRUE(lvhttp::IsHttpUrl("http://127.0.0.1:8080/tsa"));
    EXPECT_FALSE(lvhttp::IsHttpUrl("file:///etc/passwd"));
    EXPECT_FALSE(lvhttp::IsHttpUrl("ftp://host/x"));
    // The scheme is right here, but the host between the slashes is empty.
    EXPECT_FALSE(lvhttp::IsHttpUrl("http:///nohost"));
    lvhttp::Request request;
    request.url = "file:///etc/passwd";
    lvhttp::Response response = lvhttp::Perform(request);
    // Perform has to refuse the address by itself, without a prior call of IsHttpUrl. The exact
    // code is left open; it just must not be 1.
    EXPECT_NE(response.result, 1);
    EXPECT_TRUE(response.body.empty());
}

} // namespace
