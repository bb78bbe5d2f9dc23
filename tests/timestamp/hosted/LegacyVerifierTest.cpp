// The legacy verifier's results 1 to 7 on legacy records over a real saved file: the record is
// signed with a test RSA key over the digest of the file's byte ranges, as an issuing server did.
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFHashFactory.h"
#include "PDFTimeStampInfo.h"
#include "PDFTimeStampVerifier.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <fstream>
#include <functional>
#include <map>
#include <ostream>

namespace {

constexpr std::uint32_t kKeyId = 7;
constexpr std::uint32_t kStampTime = 1740830400; // the maker's /M: D:20250301120000Z

// A key store in memory. A miss returns false and leaves the caller's key as it was.
class MapKeyStore : public LegacyKeyStore {
public:
    bool FindKey(std::uint32_t id, std::vector<std::uint8_t>& key) const override {
        auto it = keys.find(id);
        if (it == keys.end()) return false;
        key = it->second;
        return true;
    }
    std::map<std::uint32_t, std::vector<std::uint8_t>> keys;
};

// Generated on first use and then shared by the whole run, so signatures and the exported public
// key belong together. A 2048-bit key gives signatures of 256 bytes.
EVP_PKEY* ServerKey() {
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

std::vector<std::uint8_t> PublicKeyDer() {
    unsigned char* out = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself; it is copied and must then be
    // released with OPENSSL_free.
    const int n = i2d_PUBKEY(ServerKey(), &out);
    std::vector<std::uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
}

// The server's signature: RSA PKCS #1 v1.5 over the SHA-1 of the 52-byte record.
std::vector<std::uint8_t> Sign(const std::vector<std::uint8_t>& data) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), digest);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(ServerKey(), nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    // EVP_PKEY_sign takes a finished digest, not the message. Naming the hash here makes the
    // padding include the SHA-1 identifier that a PKCS #1 v1.5 check expects.
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    std::size_t length = 0;
    // The call without a buffer only asks for the largest possible length. The second call writes
    // the signature and sets the real length, to which the vector is then cut.
    EVP_PKEY_sign(ctx, nullptr, &length, digest, sizeof digest);
    std::vector<std::uint8_t> signature(length);
    EVP_PKEY_sign(ctx, signature.data(), &length, digest, sizeof digest);
    EVP_PKEY_CTX_free(ctx);
    signature.resize(length);
    return signature;
}

// One way of spoiling a good record, with the result VerifyAll must give for it. A case that sets
// nothing but its name and result runs the record unchanged.
struct LegacyCase {
    const char* name;
    int expected;
    bool appendAfterStamp = false;                          // the file goes on after the record
    std::function<void(PDFTimeStampInfo&)> beforeSigning{}; // changes the record signs over
    std::function<void(PDFTimeStampInfo&)> afterSigning{};  // changes made after the signature
    // The record always names kKeyId, so a store that files the key under another number has no
    // key for it.
    std::uint32_t storeKeyId = kKeyId;
};
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.name; }

class LegacyVerifier : public ::testing::TestWithParam<LegacyCase> {};

// Plays the issuing server first and the verifier second: it fills in a record for the stamp,
// digests the file, signs the serialized record, takes the digest out again and then verifies.
TEST_P(LegacyVerifier, GivesItsResultOnTheNewestRecord) {
    const LegacyCase& c = GetParam();
    lvtest::TempDir dir;
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp made = maker.AddStamp({});
    std::string bytes = maker.Pdf();
    // The extra line is in the file before it is opened and digested, so the signature is made
    // with the file already in its final state.
    if (c.appendAfterStamp) bytes += "% a later update\n";
    const std::string path = dir.File("legacy.pdf");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    host::CosObj field = lvhost::ObjByNum(lvhost::DocCosDoc(hosted.Doc()), made.widget, 0);

    PDFTimeStampInfo info(hosted.Doc(), field);
    info.SetFormatVersion(1, 2);
    LVByteRangeArray ranges;
    ranges.SetFromPairs(made.byteRange.data(), made.byteRange.size());
    info.SetByteRanges(ranges);
    info.SetStampTime(kStampTime);
    info.SetZoneCode(0);
    info.SetZoneId(0);
    info.SetZoneLabel("UTC");
    info.SetVerificationKeyId(kKeyId);
    // The block is a fixed pattern in which each byte value occurs once: i = 0 gives 0x5A, i = 1
    // gives 0x5B. Its SHA-1 is stored beside it, so the two agree unless a case breaks the match.
    std::vector<std::uint8_t> check(256);
    for (std::size_t i = 0; i < check.size(); ++i)
        check[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    info.SetCheckBlock(check.data(), 256);
    unsigned char checkDigest[SHA_DIGEST_LENGTH];
    SHA1(check.data(), check.size(), checkDigest);
    info.SetCheckDigest(LVHashValue(checkDigest, sizeof checkDigest));
    // A change made here is covered by the signature, so the case tests the verifier's view of the
    // value itself and not a broken signature.
    if (c.beforeSigning) c.beforeSigning(info);

    // What the server signed: the record with the digest of the file's ranges.
    LVHashValue digest;
    ASSERT_TRUE(PDFHashFactory(hosted.Doc(), &info, 8192).ComputeDigest(digest));
    info.SetDocumentDigest(digest);
    BinarySerializer server(false);
    // The digest has to be set before this call, because the signed bytes are the record with the
    // digest in it.
    info.WriteServerRecord(server, true);
    std::vector<std::uint8_t> record(server.GetSize());
    server.GetBuffer(record.data(), static_cast<std::uint32_t>(record.size()));
    ASSERT_EQ(record.size(), 52u);
    std::vector<std::uint8_t> signature = Sign(record);
    info.SetSignatureBlock(signature.data(), static_cast<int>(signature.size()));
    // The digest served only for signing. The record goes to the verifier without it.
    info.SetDocumentDigest(LVHashValue());
    // A change made here comes too late for the signature, which still belongs to the earlier
    // values.
    if (c.afterSigning) c.afterSigning(info);

    MapKeyStore keys;
    keys.keys[c.storeKeyId] = PublicKeyDer();
    LegacySecurityValues security;
    PDFTimeStampVerifier verifier(keys, security);
    std::vector<PDFTimeStampInfo> records{info};
    EXPECT_EQ(verifier.VerifyAll(hosted.Doc(), records), c.expected);
    // Result 1 also drops the record from the list; with the other results it stays.
    EXPECT_EQ(records.size(), c.expected == 1 ? 0u : 1u);
}

// Results 2 and up leave the record in place. Several different faults share result 2: an altered
// signature, a check digest that does not match, a stamp time 60 seconds off and a major version
// of 0.
INSTANTIATE_TEST_SUITE_P(
    Records, LegacyVerifier,
    ::testing::Values(
        LegacyCase{"Valid", 3}, LegacyCase{"ChangedAfterTheStamp", 4, true},
        LegacyCase{"SignatureAltered", 2, false, nullptr,
                   [](PDFTimeStampInfo& r) {
                       std::uint8_t block[256];
                       r.GetSignatureBlock(block, 256);
                       // Flipping a single bit of the 256-byte block is enough to spoil the
                       // signature.
                       block[10] ^= 1;
                       r.SetSignatureBlock(block, 256);
                   }},
        LegacyCase{"CheckBlockAltered", 2, false, nullptr,
                   [](PDFTimeStampInfo& r) { r.SetCheckDigest(LVHashValue()); }},
        LegacyCase{"StampTimeNotTheM", 2, false, [](PDFTimeStampInfo& r) { r.SetStampTime(kStampTime + 60); }},
        LegacyCase{"NewerFormat", 5, false, nullptr, [](PDFTimeStampInfo& r) { r.SetFormatVersion(1, 3); }},
        LegacyCase{"FormatZeroMajor", 2, false, nullptr, [](PDFTimeStampInfo& r) { r.SetFormatVersion(0, 5); }},
        LegacyCase{"NoKeyWithTheId", 6, false, nullptr, nullptr, kKeyId + 1},
        LegacyCase{"ZoneNotInTheTable", 7, false, [](PDFTimeStampInfo& r) { r.SetZoneId(30); }},
        LegacyCase{"NoLongerInTheDocument", 1, false, nullptr,
                   [](PDFTimeStampInfo& r) { r.SetSignatureField(host::CosObj{}); }}),
    [](const ::testing::TestParamInfo<LegacyCase>& info) { return lvtest::TestNamePart(info.param.name); });

TEST(LegacyRecordSignature, AKeyThatIsNoRsaKeyOrHasALongLengthFormIsRefused) {
    const std::vector<std::uint8_t> data(52, 1);
    std::vector<std::uint8_t> signature = Sign(data);
    std::vector<std::uint8_t> key = PublicKeyDer();
    // 0 means that the signature holds. This call sets the baseline: the two below change one
    // input each.
    EXPECT_EQ(PDFTimeStampVerifier::VerifyRecordSignature(key.data(), static_cast<int>(key.size()), signature.data(),
                                                          static_cast<int>(signature.size()), data.data(), 52),
              0);
    // Only the first of the 52 bytes differs, 2 in place of 1, which changes the digest the
    // signature is compared with.
    std::vector<std::uint8_t> other = data;
    other[0] = 2;
    EXPECT_EQ(PDFTimeStampVerifier::VerifyRecordSignature(key.data(), static_cast<int>(key.size()), signature.data(),
                                                          static_cast<int>(signature.size()), other.data(), 52),
              2);
    // The DER header still announces the full length while only 20 bytes follow, so no key can be
    // read. The result is the same 2 as for a wrong signature.
    std::vector<std::uint8_t> truncated(key.begin(), key.begin() + 20);
    EXPECT_EQ(PDFTimeStampVerifier::VerifyRecordSignature(truncated.data(), 20, signature.data(),
                                                          static_cast<int>(signature.size()), data.data(), 52),
              2);
}

} // namespace
