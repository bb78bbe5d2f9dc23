/*
 * Checks how the certificate of a time-stamp signer is fetched from a token into the application's
 * work buffer, slot 0. When the buffer is too small it grows by 10000 bytes and the call is
 * repeated, up to a fixed number of calls. The fixture makes tokens whose certificates are padded
 * to a chosen size, and the result points into the slot instead of owning memory.
 */
#include "TsaCertificateFetch.h"

#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using keldorutil::FetchTsaCertificate;
using lvtest::Bytes;

namespace {

class FetchTest : public ::testing::Test {
protected:
    FetchTest() : pki(dir.Path()), root(pki.AddRoot("root")) {}

    // The padding makes the certificate larger. With certReq false the token is made without the
    // signer's certificate.
    Bytes TokenSignedBy(const std::string& name, std::size_t padding, bool certReq = true) {
        lvtest::CertOptions o;
        o.timeStamping = true;
        o.paddingBytes = padding;
        const lvtest::TestCert& tsa = pki.AddCert(name, root, o);
        lvtest::TsaResponder responder(tsa);
        return responder.MakeTokenForData(lvtest::ToBytes("data"), "sha256", certReq);
    }

    // The record only borrows the bytes, so the vector must outlive it; the tests therefore keep
    // each token in a named variable.
    static TimeStampToken Token(const Bytes& b) {
        return TimeStampToken{const_cast<std::uint8_t*>(b.data()), static_cast<std::uint32_t>(b.size())};
    }

    // The order of declaration matters: the PKI needs the directory, and root refers to a
    // certificate made by the PKI.
    lvtest::TempDir dir;
    lvtest::TestPki pki;
    const lvtest::TestCert& root;
    CTovrinutilApp app;
};

} // namespace

TEST_F(FetchTest, LargeCertificateGrowsSlotZeroWhichKeepsItsSize) {
    // 12000 bytes of padding exceed the first 10000, and a single growth to 20000 is enough.
    const Bytes big = TokenSignedBy("big", 12000);
    const TimeStampToken token = Token(big);
    CertificateBlob blob{};
    ASSERT_EQ(FetchTsaCertificate(app, &token, blob), 1);
    EXPECT_EQ(app.Buffer(0).size, 20000u);
    EXPECT_EQ(blob.data, app.Buffer(0).data);
    const Bytes expected = pki.Get("big").Der();
    ASSERT_EQ(blob.length, expected.size());
    EXPECT_EQ(Bytes(blob.data, blob.data + blob.length), expected);
    EXPECT_EQ(app.Buffer(1).size, 10000u) << "slot 1 untouched";

    const Bytes small = TokenSignedBy("small", 0);
    const TimeStampToken smallToken = Token(small);
    ASSERT_EQ(FetchTsaCertificate(app, &smallToken, blob), 1);
    EXPECT_EQ(app.Buffer(0).size, 20000u) << "grown once, stays grown";
    EXPECT_EQ(Bytes(blob.data, blob.data + blob.length), pki.Get("small").Der());
}

TEST_F(FetchTest, FiveCallsAtMost) {
    // The sizes tried are 10000, 20000, 30000, 40000 and 50000, so a certificate above 60000 bytes
    // never fits.
    const Bytes huge = TokenSignedBy("huge", 60000);
    const TimeStampToken token = Token(huge);
    CertificateBlob blob{};
    EXPECT_EQ(FetchTsaCertificate(app, &token, blob), 1002);
    EXPECT_EQ(app.Buffer(0).size, 50000u) << "four growths between five calls";
}

TEST_F(FetchTest, CoreAnswersPassThrough) {
    const Bytes bare = TokenSignedBy("bare", 0, /*certReq=*/false);
    const TimeStampToken token = Token(bare);
    CertificateBlob blob{};
    EXPECT_EQ(FetchTsaCertificate(app, &token, blob), 1700);
    const Bytes garbage = lvtest::ToBytes("garbage");
    const TimeStampToken bad = Token(garbage);
    EXPECT_EQ(FetchTsaCertificate(app, &bad, blob), 2001);

    // The memory is released before the pointer is cleared, so nothing leaks. The same token gave
    // 1700 above; 1005 shows that the missing buffer is noticed first.
    std::free(app.Buffer(0).data);
    app.Buffer(0).data = nullptr; // as after a failed growth
    EXPECT_EQ(FetchTsaCertificate(app, &token, blob), 1005);
}
