// What the core library makes and accepts must agree with OpenSSL's own RFC 3161 tool.
#include "KeldorFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace keldortest;

namespace {

// Runs a command; its exit status and everything it printed.
int RunCommand(const std::string& command, std::string& output) {
    // Emptied first so that a caller reusing one string across commands never sees text from an
    // earlier run, even when the pipe cannot be opened.
    output.clear();
    // The appended redirect sends error text down the same pipe, so a failed check can print what
    // openssl complained about.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
    const int status = ::pclose(pipe);
    // A command that ended by a signal has no exit status and is reported as -1, which the
    // callers' comparisons with 0 treat as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and shell characters in the path literal; the path itself must hold no
// single quote.
std::string Quote(const std::filesystem::path& p) {
    std::string quoted = "'";
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

}  // namespace

TEST_F(KeldorTest, OpensslTsVerifyAcceptsOurTokenAndRejectsAnAlteredFile) {
    const std::filesystem::path file = dir.Path() / "document.bin";
    const std::filesystem::path tokenFile = dir.Path() / "document.tsr";
    lvtest::WriteFileBytes(file, data);
    const DigestRecord digest = Digest(data);
    const Created made = Create(tsa.Url(), Request(digest));
    ASSERT_EQ(made.rc, 1);
    lvtest::WriteFileBytes(tokenFile, made.token);

    std::string out;
    // Only the root goes in as a CA, so an intermediate certificate has to come from the token
    // itself. The -token_in switch says the file is a bare token and not a whole response.
    const std::string verify = "openssl ts -verify -token_in -in " + Quote(tokenFile) + " -CAfile " +
                               Quote(pki.root.CertPath());
    ASSERT_EQ(RunCommand(verify + " -data " + Quote(file), out), 0) << out;
    EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;

    // The token, the CA and the command stay as they were in the passing run, so the changed
    // content alone must cause the failure.
    lvtest::WriteFileBytes(file, lvtest::ToBytes("the document's signed bytez"));
    EXPECT_NE(RunCommand(verify + " -data " + Quote(file), out), 0) << out;

}

TEST_F(KeldorTest, CoreAcceptsATokenMadeByOpensslsResponder) {
    const std::filesystem::path file = dir.Path() / "document.bin";
    const std::filesystem::path query = dir.Path() / "q.tsq";
    const std::filesystem::path token = dir.Path() / "t.der";
    const std::filesystem::path config = dir.Path() / "tsa.cnf";
    lvtest::WriteFileBytes(file, data);
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // complete on disk before openssl reads it.
    std::ofstream(config) << "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " << (dir.Path() / "serial").string()
                          << "\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                             "digests = sha256\ness_cert_id_alg = sha256\n";
    std::string out;
    // The query's sha256 has to be among the configured digests, and -cert asks for the signer's
    // certificate in the reply.
    ASSERT_EQ(RunCommand("openssl ts -query -sha256 -cert -data " + Quote(file) + " -out " + Quote(query), out), 0) << out;
    ASSERT_EQ(RunCommand("openssl ts -reply -config " + Quote(config) + " -queryfile " + Quote(query) + " -signer " +
                      Quote(pki.tsa.CertPath()) + " -inkey " + Quote(pki.tsa.KeyPath()) + " -chain " +
                      Quote(pki.inter.CertPath()) + " -token_out -out " + Quote(token),
                  out),
              0)
        << out;
    const lvtest::Bytes bytes = lvtest::ReadFileBytes(token);
    const TimeStampToken t = Token(bytes);
    const DigestRecord digest = Digest(data);
    Store store;
    // The store gets the root and both CRLs but not the intermediate certificate, which -chain put
    // into the token.
    store.Ca(pki.root.Der()).Crl(pki.rootCrl).Crl(pki.interCrl);
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    DigestRecord other = digest;
    // One flipped bit keeps the digest's length and algorithm, so the imprint comparison is what
    // has to fail.
    other.digest[0] ^= 0x80;
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &other, nullptr, store.Get()), KELDOR_VERIFY_IMPRINT);
}
