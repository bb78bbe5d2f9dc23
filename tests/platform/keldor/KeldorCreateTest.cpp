/*
 * Runs token creation over HTTP against the fixture's loopback server, from a good round trip
 * through broken replies, refusals, proxies and bad arguments. Most tests call Create, which sends
 * a request and returns the code, the token and the reported length; the token then goes to the
 * verify or information calls. Faults and tweaks set on the server stay until they are changed.
 * The proxy settings, the last refusal and the user record live in the library beyond a single
 * call, so a test that sets them affects what runs after it.
 */
#include "KeldorFixture.h"

#include <chrono>

using namespace keldortest;
using lvtest::HttpFault;
using lvtest::TsaTweak;

TEST_F(KeldorTest, CreatesAVerifiableTokenOverHttp) {
    const DigestRecord digest = DigestOf(data);
    const Created made = Create(tsa.Url(), Request(digest));
    ASSERT_EQ(made.rc, 1);
    // One creation costs one request: a silent retry would show up here as 2.
    EXPECT_EQ(tsa.Requests(), 1);
    EXPECT_EQ(made.length, made.token.size());
    Store store;
    // The root is the anchor and the intermediate comes from the token. Once a store holds a CRL,
    // the chain is checked for revocation, so the lists of both issuers are needed.
    store.Ca(pki.root.Der()).Crl(pki.rootCrl).Crl(pki.interCrl);
    const TimeStampToken t = Token(made.token);
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);

    KELDORTimeStampInfo info{};
    // The size goes in before the call; a record announcing another size, such as 1040 for 1048,
    // is refused as a bad argument.
    info.size = sizeof info;
    ASSERT_EQ(KELDORGetTimeStampInfoEx(&t, &info), 1);
    EXPECT_STREQ(info.policy, "1.2.3.4.1");
    EXPECT_STREQ(info.hashAlgorithm, digest.oid);
    ASSERT_EQ(info.digestLength, 32);
    EXPECT_EQ(std::memcmp(info.digest, digest.digest, 32), 0);
    EXPECT_EQ(info.nonceLength > 0, true) << "a nonce was sent and answered";
}

TEST_F(KeldorTest, EveryDigestAlgorithmAndARequestedPolicy) {
    for (int algorithm :
         {KELDOR_HASH_SHA1, KELDOR_HASH_MD5, KELDOR_HASH_SHA256, KELDOR_HASH_SHA384, KELDOR_HASH_SHA512}) {
        const DigestRecord digest = DigestOf(data, algorithm);
        const Created made = Create(tsa.Url(), Request(digest));
        ASSERT_EQ(made.rc, 1) << algorithm;
        const TimeStampToken t = Token(made.token);
        // Without a store no trust anchor is sought, so this checks the token against its digest
        // whatever the algorithm.
        EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, nullptr), 1) << algorithm;
    }
    // The first test gets 1.2.3.4.1 when it asks for no policy, so reading 1.2.3.4.77 back shows
    // that the request's policy reached the server.
    const Created withPolicy = Create(tsa.Url(), Request(DigestOf(data), "1.2.3.4.77"));
    ASSERT_EQ(withPolicy.rc, 1);
    KELDORTimeStampInfo info{};
    info.size = sizeof info;
    const TimeStampToken t = Token(withPolicy.token);
    ASSERT_EQ(KELDORGetTimeStampInfoEx(&t, &info), 1);
    EXPECT_STREQ(info.policy, "1.2.3.4.77");
}

TEST_F(KeldorTest, ShortBufferTellsTheLengthNeeded) {
    const Created small = Create(tsa.Url(), Request(DigestOf(data)), 100);
    ASSERT_EQ(small.rc, KELDOR_ERR_BUFFER_TOO_SMALL);
    // The length goes in as the capacity, here 100, and comes back with this error as the size
    // needed.
    ASSERT_GT(small.length, 100u);
    // Signatures and nonces vary a little in length from one token to the next.
    const Created enough = Create(tsa.Url(), Request(DigestOf(data)), small.length + 16);
    EXPECT_EQ(enough.rc, 1);
    EXPECT_LE(enough.length, small.length + 16);
}

TEST_F(KeldorTest, BadRepliesGiveTheirCodes) {
    struct Case {
        const char* name;
        HttpFault fault;
        TsaTweak tweak;
        int expected;
    };
    // A fault acts on the HTTP exchange, a tweak on the time-stamp reply inside it. A connection
    // that breaks off gives the transfer code, a reply that arrives but can't be used gives the
    // bad-reply code, and a well-formed rejection gives the service code.
    const Case cases[] = {
        {"HTTP 500", HttpFault::Status500, TsaTweak::None, KELDOR_COMM_BAD_REPLY},
        {"wrong content type", HttpFault::WrongContentType, TsaTweak::None, KELDOR_COMM_BAD_REPLY},
        {"connection cut mid-body", HttpFault::Truncated, TsaTweak::None, KELDOR_COMM_TRANSFER},
        {"truncated reply", HttpFault::TruncatedBody, TsaTweak::None, KELDOR_COMM_BAD_REPLY},
        {"oversized reply", HttpFault::Oversized, TsaTweak::None, KELDOR_COMM_BAD_REPLY},
        {"connection closed", HttpFault::Close, TsaTweak::None, KELDOR_COMM_TRANSFER},
        {"wrong nonce", HttpFault::None, TsaTweak::WrongNonce, KELDOR_COMM_BAD_REPLY},
        {"wrong imprint", HttpFault::None, TsaTweak::WrongImprint, KELDOR_COMM_BAD_REPLY},
        {"not DER", HttpFault::None, TsaTweak::Garbage, KELDOR_COMM_BAD_REPLY},
        {"rejection", HttpFault::None, TsaTweak::Reject, KELDOR_ERR_SERVICE},
    };
    for (const Case& c : cases) {
        // Both are set in each pass, because the server would otherwise keep the setting of the
        // case before.
        tsa.SetFault(c.fault);
        tsa.SetTweak(c.tweak);
        const Created made = Create(tsa.Url(), Request(DigestOf(data)));
        EXPECT_EQ(made.rc, c.expected) << c.name;
    }
    tsa.SetFault(HttpFault::None);
    tsa.SetTweak(TsaTweak::None);
    EXPECT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, 1) << "the server still answers";
    EXPECT_EQ(Create(tsa.Http().Url("/elsewhere"), Request(DigestOf(data))).rc, KELDOR_COMM_BAD_REPLY) << "404";
}

// A refusal keeps the authority's own reasons for the caller; the next creation clears them.
TEST_F(KeldorTest, ARefusalKeepsTheStatusFailureInfoAndText) {
    tsa.SetTweak(TsaTweak::Reject);
    ASSERT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, KELDOR_ERR_SERVICE);
    KELDORRefusal refusal{};
    ASSERT_EQ(KELDORGetLastRefusal(&refusal), 1);
    EXPECT_EQ(refusal.status, 2);
    // Bit number 15 of the reply's failure information lands in the record as 1u << 15, which is
    // 32768.
    EXPECT_EQ(refusal.failureInfo, 1u << 15) << "unacceptedPolicy";
    EXPECT_STREQ(refusal.text, "policy not served here");
    tsa.SetTweak(TsaTweak::None);
    ASSERT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, 1);
    // The record still holds the refusal read above, so the zeros below must have been written by
    // this call.
    ASSERT_EQ(KELDORGetLastRefusal(&refusal), 1);
    EXPECT_EQ(refusal.status, 0);
    EXPECT_EQ(refusal.failureInfo, 0u);
    EXPECT_EQ(KELDORGetLastRefusal(nullptr), KELDOR_ERR_BAD_ARGUMENT);
}

TEST_F(KeldorTest, NoConnectionOrTimeOutIsWorthRetrying) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/tsa";
    EXPECT_EQ(Create(refused, Request(DigestOf(data))).rc, KELDOR_COMM_CONNECT);
    // The server waits 3000 ms and the caller allows 300, so the time-out comes first. It shares
    // its code with the refused connection, which lets a caller decide on a retry from one value.
    tsa.SetFault(HttpFault::Delay, std::chrono::milliseconds(3000));
    EXPECT_EQ(Create(tsa.Url(), Request(DigestOf(data)), 8192, 300).rc, KELDOR_COMM_CONNECT);
}

TEST_F(KeldorTest, CreationArguments) {
    const TimeStampRequest request = Request(DigestOf(data));
    Bytes buffer(8192);
    TimeStampTokenBuffer out{buffer.data(), 8192, 0, 0};
    KELDORConnection c = Connection(tsa.Url());
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(nullptr, &request, &out), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&c, nullptr, &out), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&c, &request, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    TimeStampTokenBuffer noData{nullptr, 8192, 0, 0};
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&c, &request, &noData), KELDOR_ERR_BAD_ARGUMENT);
    // An empty URL, two foreign schemes, a missing host and a missing scheme are turned down
    // before a connection is tried.
    for (const char* url : {"", "ftp://127.0.0.1/tsa", "file:///etc/passwd", "http://", "127.0.0.1/tsa"}) {
        KELDORConnection bad = Connection(url);
        EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&bad, &request, &out), KELDOR_ERR_BAD_ARGUMENT) << url;
    }
    KELDORConnection unterminated{};
    // This fills all 256 bytes of the field and leaves no terminating zero, so the library has to
    // look for the end within the field.
    std::memset(unterminated.url, 'h', sizeof unterminated.url);
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&unterminated, &request, &out), KELDOR_ERR_BAD_ARGUMENT);
    TimeStampRequest wrongLength = request;
    // A SHA-256 digest has 32 bytes; 31 contradicts the algorithm named beside it.
    wrongLength.digest.length = 31;
    EXPECT_EQ(KELDORHTTP3161CreateTimeStampToken(&c, &wrongLength, &out), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(tsa.Requests(), 0) << "nothing went out";
    // out is reused without being refilled, so the refused calls above must have left its pointer
    // and capacity usable.
    EXPECT_EQ(KELDORCreateTimeStampTokenEx(nullptr, &c, &request, &out), 1) << "the service road";
    EXPECT_EQ(KELDORFreeMemory(&out), 1);
    EXPECT_EQ(out.data, buffer.data()) << "the caller's memory is never freed";
    EXPECT_EQ(KELDORFreeMemory(nullptr), KELDOR_ERR_BAD_ARGUMENT);
}

// Proxy settings are process-wide: put them back whatever happens.
struct DirectAgain {
    // Runs even when a failed ASSERT leaves the test early. The zeroed record means mode 0, a
    // direct connection.
    ~DirectAgain() {
        ProxySettings direct{};
        direct.interactive = 1;
        KELDORSetProxy(&direct);
    }
};

TEST_F(KeldorTest, ProxySettings) {
    DirectAgain restore;
    ProxySettings p{};
    p.mode = 3;
    EXPECT_EQ(KELDORSetProxy(&p), KELDOR_ERR_BAD_ARGUMENT);
    p.mode = 0;
    p.interactive = 2;
    EXPECT_EQ(KELDORSetProxy(&p), KELDOR_ERR_BAD_ARGUMENT);
    // interactive is still 2, the value just refused with mode 0, so success here shows that mode
    // 1 doesn't look at it.
    p.mode = 1;
    EXPECT_EQ(KELDORSetProxy(&p), 1) << "mode 1 takes the system's settings as they are";
    p.mode = 2;
    p.interactive = 0;
    std::memset(p.proxy, 'x', sizeof p.proxy);
    EXPECT_EQ(KELDORSetProxy(&p), KELDOR_ERR_STRING_TOO_LONG);
    std::strcpy(p.proxy, "http://127.0.0.1:1");
    // The proxy string is valid again by now, so the error can come only from the unterminated
    // auth entry.
    std::memset(p.auth[2], 'y', sizeof p.auth[2]);
    EXPECT_EQ(KELDORSetProxy(&p), KELDOR_ERR_STRING_TOO_LONG);
    EXPECT_EQ(KELDORSetProxy(nullptr), KELDOR_ERR_BAD_ARGUMENT);

    // A proxy that wants credentials, and one that is not there.
    lvtest::LoopbackHttpServer proxy;
    // A client asks a plain HTTP proxy for the absolute URL, so the handler is registered under
    // the full address of the TSA and not under a path.
    proxy.Handle(tsa.Url(), [](const lvtest::HttpRequest&) {
        lvtest::HttpResponse r;
        r.status = 407;
        return r;
    });
    ProxySettings viaProxy{};
    viaProxy.mode = 2;
    viaProxy.interactive = 1;
    std::strcpy(viaProxy.proxy, proxy.BaseUrl().c_str());
    ASSERT_EQ(KELDORSetProxy(&viaProxy), 1);
    EXPECT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, KELDOR_COMM_PROXY_AUTH);
    // The 407 ends the attempt: the proxy sees one request and no second try.
    EXPECT_EQ(proxy.RequestCount(tsa.Url()), 1);
    std::strcpy(viaProxy.proxy, ("http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort())).c_str());
    ASSERT_EQ(KELDORSetProxy(&viaProxy), 1);
    EXPECT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, KELDOR_COMM_CONNECT);

    ProxySettings direct{};
    direct.interactive = 1;
    ASSERT_EQ(KELDORSetProxy(&direct), 1);
    EXPECT_EQ(Create(tsa.Url(), Request(DigestOf(data))).rc, 1);
}

TEST(KeldorUser, KeptUntilReplaced) {
    KELDORUser user{};
    // Holds as long as nothing earlier in the process has set a user.
    EXPECT_EQ(KELDORGetUser(&user), KELDOR_USER_NOT_SET);
    KELDORUser set{};
    set.kind = 1;
    // This byte lies at the far end of the 520-byte record, so a copy that stopped short would
    // lose it.
    set.data[515] = 7;
    EXPECT_EQ(KELDORSetUser(&set), 1);
    EXPECT_EQ(KELDORGetUser(&user), 1);
    EXPECT_EQ(user.kind, 1u);
    EXPECT_EQ(user.data[515], 7);
    EXPECT_EQ(KELDORSetUser(nullptr), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORGetUser(nullptr), KELDOR_ERR_BAD_ARGUMENT);
}
