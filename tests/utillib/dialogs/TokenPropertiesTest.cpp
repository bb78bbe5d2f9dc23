// The token-properties dialog: its eleven fields for real tokens, the TSA certificate in the
// viewer, the store variant's CA certificates and CRLs, and the Time Attribute Certificate dialog.
#include "CDlgTACProp.h"
#include "DialogFixture.h"
#include "DialogTexts.h"

#include <cstring>

namespace dialogtests {
namespace {

const char* const kTitle = "Time-Stamp Token Properties";

TEST_F(DialogTest, TokenFieldsAsTheUserReadsThem) {
    lvtest::TsaOptions options;
    options.accuracySeconds = 1;
    options.accuracyMillis = 5;
    options.ordering = true;
    options.tsaName = true;
    const Bytes token = MakeToken(options);
    const TimeStampToken t = utilcerts::Token(token);
    KELDORTimeStampInfo info{};
    ASSERT_EQ(keldorutil::ReadTokenInfo(&t, info), 1);

    ASSERT_EQ(KELDORUShowTimeStampTokenProp(nullptr, &t), 1);
    auto shown = Shown(kTitle);
    ASSERT_TRUE(shown);
    const std::string& s = *shown;
    EXPECT_EQ(Line(s, "edit 1004:"), "edit 1004:  1");
    EXPECT_EQ(Line(s, "edit 1005:"), "edit 1005:  1.2.3.4.1");
    EXPECT_EQ(Line(s, "edit 1006:"),
              "edit 1006:  " + std::string(keldorutil::FormatHexBytes(info.serial, info.serialLength)));
    EXPECT_EQ(Line(s, "edit 1007:"), "edit 1007:  " + std::string(info.genTime));
    EXPECT_EQ(Line(s, "edit 1008:"), "edit 1008:  TRUE");
    EXPECT_EQ(Line(s, "edit 1010:"), "edit 1010:  1.005000");
    EXPECT_EQ(Line(s, "edit 1021:"), "edit 1021:  " + std::string(info.tsaName));
    EXPECT_TRUE(Has(info.tsaName, "CN=")) << info.tsaName;
    EXPECT_EQ(Line(s, "edit 1011:"), "edit 1011:  2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(Line(s, "edit 1013:"), "edit 1013:  SHA-256");
    const Bytes digest = lvtest::TsaResponder::Digest(data, "sha256");
    EXPECT_EQ(Line(s, "edit 1014:"),
              "edit 1014:  " + std::string(keldorutil::FormatHexBytes(digest.data(), digest.size())));
    EXPECT_EQ(Line(s, "edit 1014:").size(), std::string("edit 1014:  ").size() + 64); // one line
    EXPECT_EQ(Line(s, "edit 1015:"), "edit 1015:  256");
    // The serial number: upper-case pairs, nothing between.
    const std::string serial = Line(s, "edit 1006:").substr(12);
    EXPECT_EQ(serial.size() % 2, 0u);
    EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;
    // No Time Attribute Certificate here; the TSA certificate can be opened.
    EXPECT_EQ(Line(s, "button 1060:"), "button 1060: Time Attribute Certificate (T) (disabled)");
    EXPECT_EQ(Line(s, "button 1003:"), "button 1003: TSA Certificate (S)");
    EXPECT_FALSE(Has(s, "button 6016")); // the plain variant
}

TEST_F(DialogTest, OtherDigestsAndNoAccuracy) {
    lvtest::TsaResponder responder(pki.tsa, {&pki.inter});
    const Bytes token = responder.MakeToken(lvtest::TsaResponder::Digest(data, "sha1"), "sha1");
    const TimeStampToken t = utilcerts::Token(token);
    ASSERT_EQ(KELDORUShowTimeStampTokenProp(nullptr, &t), 1);
    const std::string s = Shown(kTitle).value_or("");
    EXPECT_EQ(Line(s, "edit 1010:"), "edit 1010:  0.000000");
    EXPECT_EQ(Line(s, "edit 1008:"), "edit 1008:  FALSE");
    EXPECT_EQ(Line(s, "edit 1013:"), "edit 1013:  SHA-1");
    EXPECT_EQ(Line(s, "edit 1015:"), "edit 1015:  160");
    EXPECT_EQ(Line(s, "edit 1011:"), "edit 1011:  1.3.14.3.2.26");
}

TEST_F(DialogTest, TsaCertificateOpensInTheViewer) {
    const Bytes token = MakeToken();
    const TimeStampToken t = utilcerts::Token(token);
    Script({"CLICK 1003"});
    ASSERT_EQ(KELDORUShowTimeStampTokenProp(nullptr, &t), 1);
    auto viewers = Entries("CertificateViewer");
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_TRUE(Has(viewers[0].text, "Subject: "));
    EXPECT_TRUE(Has(viewers[0].text, "CN=" + pki.tsa.Name())) << viewers[0].text;
    EXPECT_TRUE(Entries("MessageBox").empty());
}

TEST_F(DialogTest, TokenWithoutTsaCertificateDisablesItsButton) {
    const Bytes token = MakeToken({}, false);
    const TimeStampToken t = utilcerts::Token(token);
    KELDORCertStore* store = KELDORCreateCertStore();
    ASSERT_EQ(KELDORUShowTimeStampTokenPropEx2(nullptr, &t, store), 1);
    KELDORFreeCertStore(store);
    const std::string s = Shown(kTitle).value_or("");
    EXPECT_TRUE(Has(s, "button 1003: TSA Certificate (S) (disabled)"));
    EXPECT_TRUE(Has(s, "button 6017: CA Certificate (C) (disabled)"));
    EXPECT_TRUE(Has(s, "button 6016: Certificate Revocation List (L) (disabled)"));
}

// root -> first -> second -> TSA, with a CRL of each authority in the store.
class StoreVariant : public DialogTest {
protected:
    lvtest::TestPki deep{dir.Path() / "deep"};
    static lvtest::CertOptions Authority() {
        lvtest::CertOptions o;
        o.isCa = true;
        return o;
    }
    static lvtest::CertOptions TimeStamping() {
        lvtest::CertOptions o;
        o.timeStamping = true;
        return o;
    }
    const lvtest::TestCert& root = deep.AddRoot("Deep Root CA", Authority());
    const lvtest::TestCert& first = deep.AddCert("Deep First CA", root, Authority());
    const lvtest::TestCert& second = deep.AddCert("Deep Second CA", first, Authority());
    const lvtest::TestCert& tsa = deep.AddCert("Deep TSA", second, TimeStamping());
    Bytes rootCrl = deep.MakeCrl(root), firstCrl = deep.MakeCrl(first), secondCrl = deep.MakeCrl(second);
    KELDORCertStore* store = KELDORCreateCertStore();

    void SetUp() override {
        DialogTest::SetUp();
        for (const lvtest::TestCert* c : {&second, &first, &root}) {
            const Bytes der = c->Der();
            const CertificateBlob blob = utilcerts::Blob(der);
            ASSERT_EQ(KELDORAddCACert(store, &blob), 1);
        }
        for (const Bytes* crl : {&rootCrl, &firstCrl, &secondCrl}) {
            const CertificateBlob blob = utilcerts::Blob(*crl);
            ASSERT_EQ(KELDORAddCRL(store, &blob), 1);
        }
    }
    void TearDown() override {
        KELDORFreeCertStore(store);
        DialogTest::TearDown();
    }
    Bytes Token() const {
        lvtest::TsaResponder responder(tsa, {&second, &first});
        return responder.MakeTokenForData(data);
    }
};

TEST_F(StoreVariant, ThreeCrlsAreOfferedNewestLineFirst) {
    const Bytes token = Token();
    const TimeStampToken t = utilcerts::Token(token);
    Script({"CLICK 6016", "OK"});
    ASSERT_EQ(KELDORUShowTimeStampTokenPropEx2(nullptr, &t, store), 1);
    const std::string selection = Shown("Certificate Revocation List Selection").value_or("");
    // The list holds the CRLs of the TSA certificate's issuer first: second, first, root.
    EXPECT_EQ(Line(selection, "combo 1082:"),
              "combo 1082: Deep Root CA {Deep Root CA | Deep First CA | Deep Second CA}");
    EXPECT_EQ(Line(selection, "label 1083:"), "label 1083: Certificate Revocation List Selection");
    auto viewers = Entries("CertificateViewer");
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(viewers[0].caption, "Certificate Revocation List");
    EXPECT_TRUE(Has(viewers[0].text, "Issuer: CN=Deep Root CA")) << viewers[0].text;
}

TEST_F(StoreVariant, CaCertificatesAreOfferedTooAndOneIsOpenedDirectly) {
    const Bytes token = Token();
    const TimeStampToken t = utilcerts::Token(token);
    Script({"CLICK 6017", "SELECT 1082 2", "OK"});
    ASSERT_EQ(KELDORUShowTimeStampTokenPropEx2(nullptr, &t, store), 1);
    EXPECT_EQ(Line(Shown("Certificate Selection").value_or(""), "combo 1082:"),
              "combo 1082: Deep Root CA {Deep Root CA | Deep First CA | Deep Second CA}");
    auto viewers = Entries("CertificateViewer");
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_TRUE(Has(viewers[0].text, "Subject: CN=Deep Second CA")) << viewers[0].text;

    // A store with one CRL of the chain: the button opens it at once.
    lvui::ClearTranscript();
    KELDORCertStore* small = KELDORCreateCertStore();
    const Bytes der = second.Der();
    const CertificateBlob ca = utilcerts::Blob(der), crl = utilcerts::Blob(secondCrl);
    ASSERT_EQ(KELDORAddCACert(small, &ca), 1);
    ASSERT_EQ(KELDORAddCRL(small, &crl), 1);
    Script({"CLICK 6016"});
    ASSERT_EQ(KELDORUShowTimeStampTokenPropEx2(nullptr, &t, small), 1);
    KELDORFreeCertStore(small);
    EXPECT_FALSE(Shown("Certificate Revocation List Selection"));
    viewers = Entries("CertificateViewer");
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_TRUE(Has(viewers[0].text, "Issuer: CN=Deep Second CA"));
}

TEST_F(StoreVariant, AViewerThatCannotStartIsReported) {
    AfxSetCertificateViewerCommand("/nonexistent/viewer");
    const Bytes token = Token();
    const TimeStampToken t = utilcerts::Token(token);
    Script({"CLICK 1003"});
    ASSERT_EQ(KELDORUShowTimeStampTokenPropEx2(nullptr, &t, store), 1);
    auto boxes = Entries("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "An error occurred when trying to display TSA certificate.(Error code: 0)");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
}

TEST_F(DialogTest, TimeAttributeCertificateFields) {
    TacCertificateInfo info{};
    info.version = 2;
    std::strcpy(info.holder, "CN=Holder");
    std::strcpy(info.hashAlgorithm, "1.2.3.4.5.6");
    for (int i = 0; i < 20; ++i)
        info.hashValue[i] = static_cast<std::uint8_t>(0xA0 + i);
    info.hashLength = 20;
    std::strcpy(info.issuer, "CN=Audit Authority");
    info.serial[0] = 0;
    info.serial[1] = 0xABC;
    std::strcpy(info.validityStart, "20240101000000Z");
    std::strcpy(info.validityEnd, "20250101000000Z");
    std::strcpy(info.signatureAlgorithm, "1.2.840.113549.1.1.11");
    for (int i = 0; i < 256; ++i)
        info.signatureValue[i] = static_cast<std::uint8_t>(i);
    info.signatureLength = 256;
    TimingMetricsRecord metrics{};
    std::strcpy(metrics.auditedTime, "20240301000000Z");
    metrics.offset = 0.5f;
    metrics.delay = 0.25f;
    std::strcpy(metrics.expiration, "20240401000000Z");
    TimingPolicyRecord policy{};
    std::strcpy(policy.policy, "1.2.3.99");
    policy.offset = 1.0f;
    policy.delay = 2.5f;

    ASSERT_EQ(keldorutil::ShowTimeAttributeCertificate(info, metrics, policy), 1);
    const std::string s = Shown("Time Attribute Certificate Properties").value_or("");
    EXPECT_EQ(Line(s, "edit 1004:"), "edit 1004:  2");
    EXPECT_EQ(Line(s, "edit 1020:"), "edit 1020:  0ABC");
    EXPECT_EQ(Line(s, "edit 1021:"), "edit 1021:  20240101000000Z");
    EXPECT_EQ(Line(s, "edit 1022:"), "edit 1022:  20250101000000Z");
    EXPECT_EQ(Line(s, "edit 1024:"), "edit 1024:  CN=Holder");
    EXPECT_EQ(Line(s, "edit 1025:"), "edit 1025:  1.2.3.4.5.6");
    EXPECT_EQ(Line(s, "edit 1028:"), "edit 1028:  Unknown object identifier");
    EXPECT_EQ(Line(s, "edit 1027:"), "edit 1027:  160");
    EXPECT_EQ(Line(s, "edit 1029:"), "edit 1029:  CN=Audit Authority");
    EXPECT_EQ(Line(s, "edit 1030:"), "edit 1030:  2048");
    EXPECT_EQ(Line(s, "edit 1032:"), "edit 1032:  SHA-256 with RSA Encryption");
    EXPECT_EQ(Line(s, "edit 1033:"), "edit 1033:  0.500000");
    EXPECT_EQ(Line(s, "edit 1034:"), "edit 1034:  0.250000");
    EXPECT_EQ(Line(s, "edit 1035:"), "edit 1035:  20240301000000Z");
    EXPECT_EQ(Line(s, "edit 1038:"), "edit 1038:  1.000000");
    EXPECT_EQ(Line(s, "edit 1039:"), "edit 1039:  2.500000");
    EXPECT_EQ(Line(s, "edit 1005:"), "edit 1005:  1.2.3.99");
    // The signature value: four lines of 128 digits, no leading blank.
    const std::string signature = Line(s, "edit 1037:");
    ASSERT_FALSE(signature.empty());
    EXPECT_EQ(signature.rfind("edit 1037: 000102", 0), 0u) << signature;
    EXPECT_EQ(std::count(signature.begin(), signature.end(), '\n'), 4); // the last break too
    std::string value = keldorutil::HexDump(info.signatureValue, 256).str();
    EXPECT_EQ(std::count(value.begin(), value.end(), '\n'), 4);
    EXPECT_EQ(value.find("\r\n"), 128u);
}

TEST_F(DialogTest, TimeAttributeCertificateLengthsBeyondTheirFieldsAreHeldToThem) {
    TacCertificateInfo info{};
    info.hashLength = 100000;  // more than the 40 bytes the record holds
    info.signatureLength = -5; // nonsense
    TimingMetricsRecord metrics{};
    TimingPolicyRecord policy{};
    ASSERT_EQ(keldorutil::ShowTimeAttributeCertificate(info, metrics, policy), 1);
    const std::string s = Shown("Time Attribute Certificate Properties").value_or("");
    EXPECT_EQ(Line(s, "edit 1023:").size(), std::string("edit 1023:  ").size() + 80);
    EXPECT_EQ(Line(s, "edit 1037:"), "edit 1037: ");
}

} // namespace
} // namespace dialogtests
