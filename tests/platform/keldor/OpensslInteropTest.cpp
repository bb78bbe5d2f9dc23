// What the core library makes and accepts must agree with OpenSSL's own RFC 3161 tool.
#include "ToolProcess.h"
#include "KeldorFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace keldortest;

TEST_F(KeldorTest, OpensslTsVerifyAcceptsOurTokenAndRejectsAnAlteredFile) {
    const std::filesystem::path file = dir.Path() / "document.bin";
    const std::filesystem::path tokenFile = dir.Path() / "document.tsr";
    lvtest::WriteFileBytes(file, data);
    const DigestRecord digest = DigestOf(data);
    const Created made = Create(tsa.Url(), Request(digest));
    ASSERT_EQ(made.rc, 1);
    lvtest::WriteFileBytes(tokenFile, made.token);

    std::string out;
    // The input is a bare token and not a whole response, hence -token_in. Only the root is given
    // to OpenSSL, so certificates between it and the signer have to come from the token itself.
    const std::string verify = "openssl ts -verify -token_in -in " + lvtest::ShellQuote(tokenFile) + " -CAfile " +
                               lvtest::ShellQuote(pki.root.CertPath());
    ASSERT_EQ(lvtest::RunShell(verify + " -data " + lvtest::ShellQuote(file), out), 0) << out;
    // Both the exit status and the printed verdict have to agree.
    EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;

    // Only the data file changes. The token and the command stay as they were, so the failure can
    // come only from the altered content.
    lvtest::WriteFileBytes(file, lvtest::ToBytes("the document's signed bytez"));
    EXPECT_NE(lvtest::RunShell(verify + " -data " + lvtest::ShellQuote(file), out), 0) << out;
}

TEST_F(KeldorTest, CoreAcceptsATokenMadeByOpensslsResponder) {
    const std::filesystem::path file = dir.Path() / "document.bin";
    const std::filesystem::path query = dir.Path() / "q.tsq";
    const std::filesystem::path token = dir.Path() / "t.der";
    const std::filesystem::path config = dir.Path() / "tsa.cnf";
    lvtest::WriteFileBytes(file, data);
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // complete on disk before OpenSSL reads it. The serial file is placed in the test's own
    // folder.
    std::ofstream(config) << "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " << (dir.Path() / "serial").string()
                          << "\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                             "digests = sha256\ness_cert_id_alg = sha256\n";
    std::string out;
    // With -cert the query asks the responder to put its signing certificate into the token, where
    // the core library can find it.
    ASSERT_EQ(lvtest::RunShell("openssl ts -query -sha256 -cert -data " + lvtest::ShellQuote(file) + " -out " +
                                   lvtest::ShellQuote(query),
                               out),
              0)
        << out;
    // The -chain option adds the intermediate certificate to the token, and -token_out writes the
    // bare token that the core library takes.
    ASSERT_EQ(
        lvtest::RunShell("openssl ts -reply -config " + lvtest::ShellQuote(config) + " -queryfile " +
                             lvtest::ShellQuote(query) + " -signer " + lvtest::ShellQuote(pki.tsa.CertPath()) +
                             " -inkey " + lvtest::ShellQuote(pki.tsa.KeyPath()) + " -chain " +
                             lvtest::ShellQuote(pki.inter.CertPath()) + " -token_out -out " + lvtest::ShellQuote(token),
                         out),
        0)
        << out;
    const lvtest::Bytes bytes = lvtest::ReadFileBytes(token);
    const TimeStampToken t = Token(bytes);
    const DigestRecord digest = DigestOf(data);
    Store store;
    // The store holds the root and two revocation lists, but neither the intermediate nor the
    // signer, which must be taken from the token.
    store.Ca(pki.root.Der()).Crl(pki.rootCrl).Crl(pki.interCrl);
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    DigestRecord other = digest;
    // Exclusive-or flips one bit, so this digest differs from the real one whatever its value, and
    // the same token must now fail on the imprint.
    other.digest[0] ^= 0x80;
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &other, nullptr, store.Get()), KELDOR_VERIFY_IMPRINT);
}
