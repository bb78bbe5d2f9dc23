// The certificate viewer: what the transcript shows, the private copy a configured viewer gets,
// and that nothing is left behind.
#include "DialogTestSupport.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// Owns a new P-256 key for the length of one builder function. The encoded result is plain bytes
// and does not need the key afterwards.
struct Key {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ~Key() { EVP_PKEY_free(key); }
};

// The caller frees the result. The OpenSSL setters it is passed to make their own copy, so it can
// be freed straight after use.
X509_NAME* Name(const char* cn) {
    X509_NAME* n = X509_NAME_new();
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return n;
}

// Builds a self-signed certificate, with the same name as subject and issuer, valid for one day
// from now.
std::string CertificateDer(const char* cn) {
    Key k;
    X509* c = X509_new();
    // The transcript prints the serial in hexadecimal, so the test looks for "1ABC".
    ASN1_INTEGER_set(X509_get_serialNumber(c), 0x1ABC);
    X509_NAME* n = Name(cn);
    X509_set_subject_name(c, n);
    X509_set_issuer_name(c, n);
    X509_NAME_free(n);
    X509_gmtime_adj(X509_getm_notBefore(c), 0);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, k.key);
    X509_sign(c, k.key, EVP_sha256());
    // A null pointer makes the encoder allocate the buffer itself, which must then go back through
    // OPENSSL_free.
    unsigned char* der = nullptr;
    int len = i2d_X509(c, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    X509_free(c);
    return out;
}

// The issuer is only a name here: the list is signed with a new key that matches no certificate. A
// count of zero gives a list without entries.
std::string CrlDer(const char* issuer, int revoked) {
    Key k;
    X509_CRL* crl = X509_CRL_new();
    // The field counts from zero, so 1 stands for version 2.
    X509_CRL_set_version(crl, 1);
    X509_NAME* n = Name(issuer);
    X509_CRL_set_issuer_name(crl, n);
    X509_NAME_free(n);
    // Given null, the call creates a new time object that this function must free. It stays alive
    // past the setters because each revoked entry uses it as its date.
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    for (int i = 0; i < revoked; ++i) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        // Serials run up from 100, so three entries get 100, 101 and 102 and none repeats.
        ASN1_INTEGER_set(serial, 100 + i);
        X509_REVOKED_set_serialNumber(r, serial);
        X509_REVOKED_set_revocationDate(r, now);
        // The list takes over the entry, which must not be freed here. The serial was copied by
        // its setter and is still ours.
        X509_CRL_add0_revoked(crl, r);
        ASN1_INTEGER_free(serial);
    }
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    X509_CRL_sign(crl, k.key, EVP_sha256());
    unsigned char* der = nullptr;
    int len = i2d_X509_CRL(crl, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    X509_CRL_free(crl);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own folder and points TMPDIR at a subfolder of it. Temporary files made by
// the viewer code land in that subfolder, while scripts and their output sit beside it and do not
// disturb the emptiness check.
class ViewerTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "lvviewtestXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // mkdtemp has written the real name into the pattern by now, so the copy must come after
        // it.
        m_dir = pattern;
        std::filesystem::create_directory(m_dir + "/tmp");
        const char* old = std::getenv("TMPDIR");
        // The text is copied because setenv may invalidate the pointer. An empty optional records
        // that the variable was not set, so that TearDown unsets it again.
        m_oldTmp = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", (m_dir + "/tmp").c_str(), 1);
    }
    void TearDown() override {
        // The viewer command and the environment belong to the whole process and would otherwise
        // carry over into later tests.
        AfxSetCertificateViewerCommand(nullptr);
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // With an error code the removal does not throw, so the base class is still torn down when
        // cleaning fails.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        DialogTest::TearDown();
    }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(m_dir + "/tmp"); }

    std::string m_dir;
    std::optional<std::string> m_oldTmp;
};

TEST_F(ViewerTest, WithoutAViewerTheTranscriptShowsTheCertificate) {
    AfxSetCertificateViewerCommand("");
    std::string der = CertificateDer("Viewer Test TSA");
    EXPECT_TRUE(AfxShowCertificateViewer(nullptr, der.data(), der.size(), LVViewerItem::Certificate));
    auto t = Entries("CertificateViewer");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].caption, "Certificate");
    // One unbroken string checks the order and the line breaks as well as the values. It stops
    // before the date, which depends on the clock.
    EXPECT_TRUE(
        Has(t[0].text, "Subject: CN=Viewer Test TSA\nIssuer: CN=Viewer Test TSA\nSerial number: 1ABC\nValid from: "));
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(ViewerTest, RevocationListsShowTheirIssuerAndEntries) {
    AfxSetCertificateViewerCommand("");
    std::string der = CrlDer("Viewer Test CA", 3);
    EXPECT_TRUE(AfxShowCertificateViewer(nullptr, der.data(), der.size(), LVViewerItem::RevocationList));
    auto t = Entries("CertificateViewer");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].caption, "Certificate Revocation List");
    EXPECT_TRUE(Has(t[0].text, "Issuer: CN=Viewer Test CA\nEffective date: "));
    EXPECT_TRUE(Has(t[0].text, "\nRevoked certificates: 3"));
}

TEST_F(ViewerTest, ConfiguredViewerGetsAPrivateCopyThatIsRemovedAfterwards) {
    std::string der = CertificateDer("Viewer Test TSA");
    // The viewer copies what it was given and notes the modes of the file and its folder.
    std::ofstream(m_dir + "/viewer.sh") << "cp \"$1\" '" << m_dir << "/seen.cer'; echo \"$1\" > '" << m_dir
                                        << "/path'; stat -c %a \"$1\" \"$(dirname \"$1\")\" > '" << m_dir
                                        << "/modes'\n";
    // The command is a shell line, and the script receives the path of the certificate file as its
    // first argument.
    AfxSetCertificateViewerCommand(("sh '" + m_dir + "/viewer.sh'").c_str());
    // The files read below exist only if the script ran, so a failure ends the test here. They are
    // read at once, which also requires the call to wait until the viewer has finished.
    ASSERT_TRUE(AfxShowCertificateViewer(nullptr, der.data(), der.size(), LVViewerItem::Certificate));
    EXPECT_EQ(ReadAll(m_dir + "/seen.cer"), der);
    // stat lists the file first and its folder second, and both must be open to their owner only.
    EXPECT_EQ(ReadAll(m_dir + "/modes"), "600\n700\n");
    std::string given = ReadAll(m_dir + "/path");
    // The copy must lie in a folder of its own below the redirected TMPDIR.
    EXPECT_EQ(given.rfind(m_dir + "/tmp/lvviewer", 0), 0u) << given;
    EXPECT_TRUE(Has(given, "/keldorutil"));
    // echo ends the path with a newline, so this matches the extension only at the end of the
    // name.
    EXPECT_TRUE(Has(given, ".cer\n"));
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(ViewerTest, AViewerThatCannotStartFailsAndLeavesNothing) {
    AfxSetCertificateViewerCommand("/nonexistent/viewer --flag");
    std::string der = CrlDer("Viewer Test CA", 0);
    // A command that cannot be run has to be reported as false, and the copy made for it must be
    // gone as well.
    EXPECT_FALSE(AfxShowCertificateViewer(nullptr, der.data(), der.size(), LVViewerItem::RevocationList));
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(ViewerTest, EnvironmentNamesTheViewerWhenNothingIsSet) {
    ::setenv("LV_CERT_VIEWER", ("sh " + m_dir + "/env.sh").c_str(), 1);
    std::ofstream(m_dir + "/env.sh") << "cp \"$1\" '" << m_dir << "/env.crl'\n";
    std::string der = CrlDer("Viewer Test CA", 1);
    // The result is kept so that the variable is unset before anything is checked and does not
    // reach later tests.
    bool shown = AfxShowCertificateViewer(nullptr, der.data(), der.size(), LVViewerItem::RevocationList);
    ::unsetenv("LV_CERT_VIEWER");
    EXPECT_TRUE(shown);
    EXPECT_EQ(ReadAll(m_dir + "/env.crl"), der);
}

} // namespace
