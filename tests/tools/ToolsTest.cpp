// lvtsa and lvtoken end to end: a token from the local TSA passes openssl ts -verify and the core.
#include "ToolProcess.h"
#include "KeldorFixture.h"

#include <cstdlib>
#include <string>

using namespace keldortest;

// Requests a token, stops the server, checks the token with three independent readers, then starts
// the server again on the same folder.
TEST(Tools, TokenFromTheLocalTsaPassesOpensslAndTheCore) {
    lvtest::TempDir dir;
    const std::filesystem::path folder = dir.Path() / "tsa";
    const std::filesystem::path file = dir.Path() / "doc.txt";
    const std::filesystem::path token = dir.Path() / "doc.tst";
    const Bytes content = lvtest::ToBytes("a document to stamp\n");
    lvtest::WriteFileBytes(file, content);
    std::string url;
    std::string out;
    {
        // The block ends the server before any checking, so openssl, lvtoken info and the core
        // work from the files alone. It also frees the port, which the second run must take again.
        lvtest::LocalTsaProcess tsa(folder);
        ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
        url = tsa.Url();
        for (const char* name : {"root.pem", "tsa.pem", "tsa.key", "root.crl"})
            EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
        ASSERT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " request --url " + url + " --hash sha384 " +
                                       lvtest::ShellQuote(file) + " -o " + lvtest::ShellQuote(token),
                                   out),
                  0)
            << out;
    }
    // -token_in tells openssl that the input is a bare token, not a whole time stamp response.
    ASSERT_EQ(
        lvtest::RunShell("openssl ts -verify -data " + lvtest::ShellQuote(file) + " -in " + lvtest::ShellQuote(token) +
                             " -token_in -CAfile " + lvtest::ShellQuote(folder / "root.pem"),
                         out),
        0)
        << out;

    ASSERT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " info " + lvtest::ShellQuote(token), out), 0) << out;
    // The OID is that of SHA-384, matching --hash above. The time and the serial differ from run
    // to run, so only the start of their lines is compared.
    for (const char* line : {"policy: 1.2.3.4.1\n", "digest-oid: 2.16.840.1.101.3.4.2.2\n", "gentime: 20",
                             "serial: ", "tsa: CN=tsa,O=LV Local TSA\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    const Bytes tokenBytes = lvtest::ReadFileBytes(token);
    const TimeStampToken t = Token(tokenBytes);
    // The digest must use the same content and the same hash as the request, or the core would
    // compare different imprints.
    const DigestRecord digest = DigestOf(content, KELDOR_HASH_SHA384);
    Store store;
    store.Ca(lvtest::ReadFileBytes(folder / "root.pem")).Crl(lvtest::ReadFileBytes(folder / "root.crl"));
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    // One bit of byte 5 is turned over in a copy, so the first digest stays intact. The result may
    // be any code from 2001 to 2005; the test does not fix which.
    DigestRecord flipped = digest;
    flipped.digest[5] ^= 0x04;
    const int rc = KELDORVerifyTimeStampTokenEx(&t, &flipped, nullptr, store.Get());
    EXPECT_TRUE(rc >= 2001 && rc <= 2005) << rc;

    // A second run keeps the authority and its address.
    const Bytes root = lvtest::ReadFileBytes(folder / "root.pem");
    {
        // Started on the folder of the first run, it must come up at the same URL, since the
        // request below uses the old one.
        lvtest::LocalTsaProcess again(folder);
        EXPECT_EQ(again.Url(), url);
        const std::filesystem::path second = dir.Path() / "second.tst";
        ASSERT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " request --url " + url + " " +
                                       lvtest::ShellQuote(file) + " -o " + lvtest::ShellQuote(second),
                                   out),
                  0)
            << out;
        // The new token is checked against root.pem in the same folder, which must still be the
        // issuer's root.
        EXPECT_EQ(lvtest::RunShell("openssl ts -verify -data " + lvtest::ShellQuote(file) + " -in " +
                                       lvtest::ShellQuote(second) + " -token_in -CAfile " +
                                       lvtest::ShellQuote(folder / "root.pem"),
                                   out),
                  0)
            << out;
    }
    // Compared byte for byte with the copy read before the restart, so a root made anew under the
    // same name would fail here.
    EXPECT_EQ(lvtest::ReadFileBytes(folder / "root.pem"), root);
}

// Covers two failures: a server that cannot be reached, with an older token at the output path,
// and an input that is no token.
TEST(Tools, FailedRequestLeavesNoTokenFile) {
    lvtest::TempDir dir;
    const std::filesystem::path file = dir.Path() / "doc.txt";
    const std::filesystem::path token = dir.Path() / "doc.tst";
    lvtest::WriteFileBytes(file, lvtest::ToBytes("x"));
    lvtest::WriteFileBytes(token, lvtest::ToBytes("an older token"));
    // No server listens on this port, so the request fails at the connection, before any token
    // exists.
    const std::string url = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/tsa";
    std::string out;
    EXPECT_NE(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " request --url " + url + " " + lvtest::ShellQuote(file) +
                                   " -o " + lvtest::ShellQuote(token),
                               out),
              0);
    EXPECT_NE(out.find("[1202]"), std::string::npos) << out;
    EXPECT_EQ(lvtest::ReadFileBytes(token), lvtest::ToBytes("an older token")) << "kept as it was";
    // The document holds the single byte "x", which cannot be parsed as a token.
    EXPECT_NE(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " info " + lvtest::ShellQuote(file), out), 0);
    EXPECT_NE(out.find("[2001]"), std::string::npos) << out;
}
