/*
 * Checks the PDF standard security handler: which password opens a document, what file key and
 * permissions follow, and how strings are encrypted. The parameterised tests let qpdf encrypt a
 * small PDF, read back its encryption values, and pass them through FromQpdf and Open, so a
 * failure there points at the handler and not at the PDF parser. The later tests call the key,
 * hash and password functions directly, or set up a SecurityData by hand with SetUpAesV2. Each
 * test builds its own handler, and the settings must be in place before Authenticate, Encrypt or
 * Decrypt is called.
 */
#include "PDDocExPassword.h"
#include "PDFStdSecurityOperation.h"
#include "SecurityData.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "QpdfFixtures.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using lvtest::QpdfCrypt;

namespace {

// Builds the handler state from what qpdf reports, without going through the PDF parser.
std::unique_ptr<SecurityData> FromQpdf(const lvtest::QpdfEncryptValues& v, PDDocExPassword* pw) {
    auto sd = std::make_unique<SecurityData>(v.id0.data(), static_cast<int>(v.id0.size()), pw);
    StdEncryptData& s = sd->EditStdEncryptData();
    EncryptDictInfo& info = sd->EditEncryptDictInfo();
    s.m_revision = v.r;
    s.m_permissions = v.p;
    s.m_encryptMetadata = v.encryptMetadata;
    // A key that qpdf did not report leaves both the buffer and its length as they were, as with
    // /OE and /UE before revision 5. At most 48 bytes are copied, the length of /O and /U in
    // revisions 5 and 6.
    auto put = [&](const char* key, std::uint8_t* dest, int& len) {
        auto it = v.strings.find(key);
        if (it == v.strings.end()) return;
        len = static_cast<int>(it->second.size());
        std::memcpy(dest, it->second.data(), std::min<std::size_t>(48, it->second.size()));
    };
    put("/O", s.m_o, s.m_oLength);
    put("/U", s.m_u, s.m_uLength);
    put("/OE", s.m_oe, s.m_oeLength);
    put("/UE", s.m_ue, s.m_ueLength);
    put("/Perms", s.m_perms, s.m_permsLength);
    // Must follow the copies above: in revisions 5 and 6 the salts are the last 16 bytes of the
    // 48-byte /O and /U strings.
    if (v.r >= 5) s.TakeSalts();
    info.m_version = v.v;
    info.m_filter = "Standard";
    // In bytes: 5 (40 bits) for revision 2, 32 (256 bits) from revision 5 on, and 16 (128 bits)
    // for revisions 3 and 4.
    info.m_keyLength = v.r == 2 ? 5 : v.r >= 5 ? 32 : 16;
    // Crypt filters exist only from version 4 on. Strings and streams both refer to the one filter
    // by its name, so the three "StdCF" spellings must agree.
    if (v.v >= 4) {
        auto f = std::make_unique<CryptFilterInfo>("StdCF");
        f->m_method = v.cfm;
        f->m_keyLength = info.m_keyLength;
        info.m_cryptFilters.push_back(std::move(f));
        info.m_strF = info.m_stmF = "StdCF";
    }
    sd->CheckConsistency();
    return sd;
}

// The outcome of one attempt. The key and permissions are filled in whatever rc is, so look at rc
// before relying on them.
struct Opened {
    int rc;
    std::vector<unsigned char> key;
    std::int32_t granted;
};

// Makes a new handler for each attempt, so no key or permission carries over from an earlier one.
// An empty string is still set as a password, with length 0. The passwords are declared before the
// handler, which holds a pointer to them, and so outlive it.
Opened Open(const lvtest::QpdfEncryptValues& v, const std::string& user, const std::string& owner, int required = 0) {
    PDDocExPassword pw;
    pw.SetUserPassword(user.data(), static_cast<int>(user.size()));
    pw.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
    auto sd = FromQpdf(v, &pw);
    std::uint8_t scratch[32] = {};
    Opened o;
    o.rc = sd->Authenticate(required, scratch);
    std::uint8_t key[32];
    int n = sd->GetFileKey(key);
    // Only the n bytes reported are kept, so comparing with qpdf's key checks the length too.
    o.key.assign(key, key + n);
    o.granted = sd->GetGrantedPermissions();
    return o;
}

class StdSecurityQpdf : public ::testing::TestWithParam<QpdfCrypt> {};

} // namespace

TEST_P(StdSecurityQpdf, FileKeyAndPermissionsMatchQpdf) {
    lvtest::TempDir dir;
    const std::string base = dir.File("base.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(base, lvtest::MakeBasePdf(2)));
    const std::string enc = dir.File("enc.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, enc, GetParam(), "user", "owner"));
    lvtest::QpdfEncryptValues v;
    ASSERT_TRUE(lvtest::QpdfReadEncryptValues(enc, "user", v));
    ASSERT_FALSE(v.key.empty());

    Opened byUser = Open(v, "user", "");
    EXPECT_EQ(byUser.rc, lv::kOk);
    EXPECT_EQ(byUser.key, v.key);
    EXPECT_EQ(byUser.granted, v.p);

    // The empty user password does not fit this file, so the owner password decides, and it grants
    // the owner's full permissions instead of P.
    Opened byOwner = Open(v, "", "owner");
    EXPECT_EQ(byOwner.rc, lv::kOk);
    EXPECT_EQ(byOwner.key, v.key);
    EXPECT_EQ(byOwner.granted, SecurityData::kOwnerPermissions);

    // With both passwords wrong, the error is still the one for the user password.
    EXPECT_EQ(Open(v, "wrong", "").rc, lv::kErrUserPassword);
    EXPECT_EQ(Open(v, "wrong", "bad").rc, lv::kErrUserPassword);
    // Required permissions that P lacks (qpdf's P grants everything, so ask for a bit outside P)
    // need the owner password.
    const int missing = ~v.p & 0x3;
    // For example, P = -4 has its two lowest bits clear, so ~P & 3 is 3 and both bits are asked
    // for. If P has both set, there is nothing to ask for.
    if (missing != 0) {
        EXPECT_EQ(Open(v, "user", "", missing).rc, lv::kErrOwnerPassword);
    }
    // One character more than the 32 bytes a padded password holds. As owner password it gives its
    // own error, unlike the short wrong one above.
    const std::string tooLong(33, 'x');
    EXPECT_EQ(Open(v, tooLong, "").rc, lv::kErrUserPassword);
    EXPECT_EQ(Open(v, "wrong", tooLong).rc, lv::kErrOwnerPassword);
}

TEST_P(StdSecurityQpdf, EmptyUserPasswordOpensWithoutAnyPassword) {
    lvtest::TempDir dir;
    const std::string base = dir.File("base.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(base, lvtest::MakeBasePdf(1)));
    const std::string enc = dir.File("enc.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, enc, GetParam(), "", "owner"));
    lvtest::QpdfEncryptValues v;
    ASSERT_TRUE(lvtest::QpdfReadEncryptValues(enc, "", v));
    // A wrong user password makes no difference here: the empty one still opens the file, with the
    // same key and with P.
    for (const char* user : {"", "anything"}) {
        Opened o = Open(v, user, "");
        EXPECT_EQ(o.rc, lv::kOk) << user;
        EXPECT_EQ(o.key, v.key);
        EXPECT_EQ(o.granted, v.p);
    }
    // The empty user password is tried first, so the owner password alone also gets P.
    EXPECT_EQ(Open(v, "", "owner").granted, v.p);
}

// The suffix must be unique for each parameter and use only letters, digits and underscores, or
// GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(AllRevisions, StdSecurityQpdf, ::testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const auto& info) { return std::string(lvtest::QpdfCryptName(info.param)); });

TEST(StdSecurityOperation, ObjectKeyRefusesObjectZeroAndLongKeys) {
    std::uint8_t key[16] = {1, 2, 3, 4, 5};
    std::uint8_t out[16];
    try {
        PDFStdSecurityOperation::ComputeObjectKey(key, 5, 0, 0, false, out);
        FAIL();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetCode(), lv::kErrInternal);
        EXPECT_EQ(e.GetText(), "bad object id is set.");
    }
    try {
        // The array holds 16 bytes, so a length of 17 has to be refused before the key is read.
        PDFStdSecurityOperation::ComputeObjectKey(key, 17, 1, 0, false, out);
        FAIL();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetCode(), lv::kErrBadKeyLength);
    }
    // An object key is five bytes longer than the file key, up to 16: 5 + 5 gives 10, while 16 + 5
    // is cut to 16.
    EXPECT_EQ(PDFStdSecurityOperation::ComputeObjectKey(key, 5, 1, 0, false, out), 10);
    EXPECT_EQ(PDFStdSecurityOperation::ComputeObjectKey(key, 16, 1, 0, true, out), 16);
}

TEST(StdSecurityOperation, OwnerEntryRoundTripsThroughRecovery) {
    for (int r : {2, 3, 4}) {
        const int n = r == 2 ? 5 : 16;
        std::uint8_t o[32], recovered[32], padded[32];
        PDFStdSecurityOperation::ComputeOwnerEntry(r, n, reinterpret_cast<const std::uint8_t*>("own"), 3,
                                                   reinterpret_cast<const std::uint8_t*>("usr"), 3, o);
        PDFStdSecurityOperation::RecoverUserPassword(r, n, reinterpret_cast<const std::uint8_t*>("own"), 3, o,
                                                     recovered);
        // Recovery yields the padded 32-byte form, not the three characters, so the expected value
        // is padded as well.
        PDFStdSecurityOperation::PadPassword(reinterpret_cast<const std::uint8_t*>("usr"), 3, padded);
        EXPECT_EQ(0, std::memcmp(recovered, padded, 32)) << r;
    }
}

TEST(StdSecurityOperation, HashR6OfEmptyPasswordGives32Bytes) {
    std::uint8_t salt[8] = {};
    std::uint8_t a[32], b[32];
    // Hashing twice shows that the result depends on the input alone; revision 5 must then differ,
    // as revision 6 adds further hashing rounds.
    PDFStdR5SecurityOperation::ComputePasswordHash(6, nullptr, 0, salt, nullptr, a);
    PDFStdR5SecurityOperation::ComputePasswordHash(6, nullptr, 0, salt, nullptr, b);
    EXPECT_EQ(0, std::memcmp(a, b, 32));
    std::uint8_t r5[32];
    PDFStdR5SecurityOperation::ComputePasswordHash(5, nullptr, 0, salt, nullptr, r5);
    EXPECT_NE(0, std::memcmp(a, r5, 32));
}

TEST(StdSecurityOperation, Utf8PasswordLimits) {
    std::uint8_t out[128];
    // Starts at -1 so that a call that never sets the length is noticed.
    int n = -1;
    const std::string ascii(32, 'a');
    PDFStdR5SecurityOperation::ToUtf8Password(reinterpret_cast<const std::uint8_t*>(ascii.data()), 32, 32, out, n);
    EXPECT_EQ(n, 32);
    // 11 three-byte characters: 33 UTF-8 bytes do not fit 32.
    std::string cjk;
    for (int i = 0; i < 11; ++i)
        cjk += "\xE6\x97\xA5";
    PDFStdR5SecurityOperation::ToUtf8Password(reinterpret_cast<const std::uint8_t*>(cjk.data()), 33, 32, out, n);
    // A password over the limit gives length 0; it is not cut to fit. The same 33 bytes pass below
    // with a limit of 127.
    EXPECT_EQ(n, 0);
    PDFStdR5SecurityOperation::ToUtf8Password(reinterpret_cast<const std::uint8_t*>(cjk.data()), 33, 127, out, n);
    EXPECT_EQ(n, 33);
    // Neither byte can occur in UTF-8.
    const std::string bad = "\xFF\xFE";
    PDFStdR5SecurityOperation::ToUtf8Password(reinterpret_cast<const std::uint8_t*>(bad.data()), 2, 32, out, n);
    EXPECT_EQ(n, 0);
}

namespace {

// Revision 4, version 4, a 16-byte key and one crypt filter "StdCF" of method AESV2 (its own key
// length left unset); the filters chosen for strings and streams are left to the test.
EncryptDictInfo& SetUpAesV2(SecurityData& sd) {
    sd.EditStdEncryptData().m_revision = 4;
    EncryptDictInfo& info = sd.EditEncryptDictInfo();
    info.m_version = 4;
    info.m_keyLength = 16;
    auto f = std::make_unique<CryptFilterInfo>("StdCF");
    f->m_method = "AESV2";
    info.m_cryptFilters.push_back(std::move(f));
    // Refers into sd, so tests can go on changing the handler through it, but only while sd lives.
    return info;
}

} // namespace

TEST(SecurityDataCrypt, AesStringLengthsAndPadding) {
    PDDocExPassword pw;
    SecurityData sd(nullptr, 0, &pw);
    auto& info = SetUpAesV2(sd);
    info.m_cryptFilters.back()->m_keyLength = 16;
    info.m_strF = info.m_stmF = "StdCF";
    const std::uint8_t key[16] = {9, 8, 7};
    sd.SetFileKey(key, 16);

    const std::string plain = "hello, encrypted world";
    std::vector<std::uint8_t> enc =
        sd.Encrypt(7, 0, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), false);
    // The 22 characters are padded to 32, and the 16-byte initialisation vector goes in front: 48.
    EXPECT_EQ(enc.size(), 48u);
    sd.Decrypt(7, 0, enc, false);
    EXPECT_EQ(std::string(enc.begin(), enc.end()), plain);

    // After the 16-byte vector only 4 bytes remain, which is no whole block.
    std::vector<std::uint8_t> short20(20, 1);
    try {
        sd.Decrypt(7, 0, short20, false);
        FAIL();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetText(), "AES Crypt Error");
        EXPECT_EQ(e.GetCode(), lv::kErrPdfSyntax);
    }
    // The length is valid here, one vector and one block, but the padding is wrong after
    // decryption. That depends on the fixed key above; another key could by chance yield valid
    // padding.
    std::vector<std::uint8_t> badPad(32, 0x33);
    try {
        sd.Decrypt(7, 0, badPad, false);
        FAIL();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetCode(), lv::kErrInternal);
    }
    // Identity string filter: nothing happens.
    sd.EditEncryptDictInfo().m_strF = "Identity";
    // Five bytes would fail as AES data, so coming back unchanged shows that the string filter was
    // bypassed.
    std::vector<std::uint8_t> same(5, 'z');
    sd.Decrypt(7, 0, same, false);
    EXPECT_EQ(same, std::vector<std::uint8_t>(5, 'z'));
}

TEST(SecurityDataAuth, IdentityFiltersOpenWithoutPasswordOnlyWithEFOpenForTheLibrary) {
    PDDocExPassword pw;
    SecurityData sd(nullptr, 0, &pw);
    auto& info = SetUpAesV2(sd);
    std::uint8_t scratch[32];
    EXPECT_EQ(sd.Authenticate(0, scratch), lv::kOk);
    sd.SetLibraryRules(true);
    // DocOpen: the (unmatched) passwords decide.
    EXPECT_EQ(sd.Authenticate(0, scratch), lv::kErrUserPassword);
    // The same handler is asked again after each change, so Authenticate must decide afresh from
    // the current settings.
    info.m_cryptFilters[0]->m_authEvent = "EFOpen";
    EXPECT_EQ(sd.Authenticate(0, scratch), lv::kOk);
}
