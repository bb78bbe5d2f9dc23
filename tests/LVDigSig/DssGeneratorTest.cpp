// The document security store an extension writes, in a document the host program's library
// opened: stamps are filled with validation material as the extension's fetch (or a verifier)
// fills them, the store is written through the host's Cos layer, and the result is read back from
// the open document and, saved, checked by qpdf.
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "DssGenerator.h"
#include "HostCalls.h"
#include "HostedDocument.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TimeStampArrayEx.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

namespace {

using lvtest::Bytes;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Decode(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A list of blobs over the bytes, ended by the all-zero entry (the bytes must outlive it).
std::vector<CertificateBlob> List(const std::vector<const Bytes*>& items) {
    std::vector<CertificateBlob> out;
    for (const Bytes* b : items)
        out.push_back(CertificateBlob{const_cast<std::uint8_t*>(b->data()), static_cast<std::uint32_t>(b->size()), 2});
    out.push_back(CertificateBlob{nullptr, 0, 0});
    return out;
}

// The PKI every case uses; its CRL addresses are never fetched.
lvtest::StandardPki& Pki() {
    static lvtest::TempDir dir;
    static lvtest::StandardPki pki(dir.Path(), "http://127.0.0.1:9");
    return pki;
}

class DssGeneratorTest : public ::testing::Test {
protected:
    // Three signature dictionaries (objects 5, 6, 7) whose /Contents the stamps' ranges frame, and
    // an optional existing store given as the catalogue's /DSS value plus its objects.
    void Build(const std::string& dss, const std::vector<std::pair<int, std::string>>& objects,
               const std::vector<std::pair<int, Bytes>>& streams) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R" + (dss.empty() ? std::string() : " /DSS " + dss) + " >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
        b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Page) Tj ET");
        const char* contents[] = {"3082AA01", "3082BB0203", "3082CC030405"};
        for (int i = 0; i < 3; ++i)
            b.AddObject(5 + i, std::string("<< /Type /DocTimeStamp /Contents <") + contents[i] + "> >>");
        for (const auto& [number, body] : objects)
            b.AddObject(number, body);
        for (const auto& [number, data] : streams)
            b.AddStream(number, "", Text(data));
        b.EndRevision({}, "/Root 1 0 R");
        path_ = dir_.File("doc.pdf");
        ASSERT_TRUE(b.WriteTo(path_));
        const std::string bytes = b.Bytes();
        for (int i = 0; i < 3; ++i) {
            const std::string marker = std::string("<") + contents[i] + ">";
            const std::size_t at = bytes.find(marker);
            ASSERT_NE(at, std::string::npos);
            spans_[i] = {static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + marker.size())};
            keys_[i] = Upper(lvtest::OpensslDigestHex("sha1", Decode(contents[i])));
        }
        fileLength_ = static_cast<std::int64_t>(bytes.size());
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
    }

    // Stamp i (0..2) of the document as the collector would list it.
    void AddStamp(int i, const Bytes& signer, const std::vector<const Bytes*>& chain,
                  const std::vector<const Bytes*>& crls, bool hasVri = false) {
        DocTimeStamp stamp;
        stamp.AddByteRange(HashByteRange(0, spans_[i].first));
        stamp.AddByteRange(HashByteRange(spans_[i].second, fileLength_ - spans_[i].second));
        const std::vector<CertificateBlob> s = List({&signer});
        const std::vector<CertificateBlob> c = List(chain);
        const std::vector<CertificateBlob> r = List(crls);
        stamp.SetValidationMaterial(s.data(), chain.empty() ? nullptr : c.data(), crls.empty() ? nullptr : r.data());
        stamp.SetHasVRIEntry(hasVri);
        stamps_.Add(stamp);
    }

    host::CosObj Store() { return lvhost::DictGet(lvhost::DocRoot(hosted_->Doc()), "DSS"); }
    host::CosObj Entry(int i) { return lvhost::DictGet(lvhost::DictGet(Store(), "VRI"), keys_[i].c_str()); }
    static std::string StreamBytes(host::CosObj s) { return lvhost::StreamDecodedData(s); }
    // The decoded bytes of each stream of an array, in order.
    static std::vector<std::string> Streams(host::CosObj array) {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < lvhost::ArrayLength(array); ++i)
            out.push_back(StreamBytes(lvhost::ArrayGet(array, i)));
        return out;
    }

    void Write() {
        bool raised = false;
        HOST_DURING
        WriteDocumentSecurityStore(hosted_->Doc(), stamps_);
        HOST_HANDLER
        raised = true;
        HOST_END_HANDLER
        ASSERT_FALSE(raised);
    }

    // Saves the document to a new file and runs qpdf --check over it.
    void ExpectQpdfAcceptsTheSavedDocument() {
        const std::string out = dir_.File("saved.pdf");
        ASSERT_TRUE(hosted_->Session().Run("save " + out));
        lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", out});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }

    lvtest::TempDir dir_;
    std::string path_;
    std::pair<std::int64_t, std::int64_t> spans_[3];
    std::string keys_[3];
    std::int64_t fileLength_ = 0;
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    TimeStampArrayEx stamps_;
};

TEST_F(DssGeneratorTest, AnExistingCertsArrayIsKeptAndOnlyNewCertificatesAreAppended) {
    lvtest::StandardPki& pki = Pki();
    const Bytes root = pki.root.Der(), inter = pki.inter.Der(), tsa = pki.tsa.Der();
    // 11 holds the root exactly; 12 begins with the intermediate's bytes but holds more, so it is
    // not the intermediate.
    Bytes interAndMore = inter;
    interAndMore.push_back(0x00);
    Build("9 0 R", {{9, "<< /Type /DSS /Certs 10 0 R >>"}, {10, "[11 0 R 12 0 R]"}}, {{11, root}, {12, interAndMore}});
    AddStamp(0, tsa, {&root, &inter}, {&pki.rootCrl, &pki.interCrl});
    Write();

    host::CosObj certs = lvhost::DictGet(Store(), "Certs");
    EXPECT_EQ(lvhost::ObjNum(certs), 10);
    ASSERT_EQ(lvhost::ArrayLength(certs), 4);
    EXPECT_EQ(lvhost::ObjNum(lvhost::ArrayGet(certs, 0)), 11);
    EXPECT_EQ(lvhost::ObjNum(lvhost::ArrayGet(certs, 1)), 12);
    EXPECT_EQ(Streams(certs), (std::vector<std::string>{Text(root), Text(interAndMore), Text(tsa), Text(inter)}));
    EXPECT_EQ(Streams(lvhost::DictGet(Store(), "CRLs")),
              (std::vector<std::string>{Text(pki.rootCrl), Text(pki.interCrl)}));

    // The entry names the reused root stream and never the longer one.
    host::CosObj cert = lvhost::DictGet(Entry(0), "Cert");
    ASSERT_EQ(lvhost::ArrayLength(cert), 3);
    EXPECT_EQ(lvhost::ObjNum(lvhost::ArrayGet(cert, 0)), 11);
    EXPECT_EQ(Streams(cert), (std::vector<std::string>{Text(root), Text(inter), Text(tsa)}));
    EXPECT_EQ(Streams(lvhost::DictGet(Entry(0), "CRL")),
              (std::vector<std::string>{Text(pki.rootCrl), Text(pki.interCrl)}));
    ExpectQpdfAcceptsTheSavedDocument();
}

TEST_F(DssGeneratorTest, AStampWithAVriEntryGetsNoNewOneButItsCertificatesAreStored) {
    lvtest::StandardPki& pki = Pki();
    const Bytes root = pki.root.Der(), inter = pki.inter.Der(), tsa = pki.tsa.Der(), direct = pki.tsaDirect.Der();
    Build("", {}, {});
    AddStamp(0, direct, {&root}, {&pki.rootCrl}, true);
    AddStamp(1, tsa, {&root, &inter}, {&pki.rootCrl, &pki.interCrl});
    AddStamp(2, tsa, {&root, &inter}, {&pki.rootCrl, &pki.interCrl});
    Write();

    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(Store(), "Type")), "DSS");
    // Each certificate and CRL once, the first stamp's TSA certificate among them.
    EXPECT_EQ(Streams(lvhost::DictGet(Store(), "Certs")),
              (std::vector<std::string>{Text(direct), Text(root), Text(tsa), Text(inter)}));
    EXPECT_EQ(lvhost::ArrayLength(lvhost::DictGet(Store(), "CRLs")), 2);
    EXPECT_TRUE(lvhost::IsNull(Entry(0)));
    ASSERT_EQ(lvhost::CosType(Entry(1)), host::kCosDict);
    ASSERT_EQ(lvhost::CosType(Entry(2)), host::kCosDict);
    // One instant, in UTC, for every entry of the run.
    const std::string tu = lvhost::StringValue(lvhost::DictGet(Entry(1), "TU"));
    EXPECT_TRUE(std::regex_match(tu, std::regex("D:[0-9]{14}Z"))) << tu;
    EXPECT_EQ(lvhost::StringValue(lvhost::DictGet(Entry(2), "TU")), tu);
    // Two stamps of one TSA share the streams.
    EXPECT_TRUE(lvhost::CosEqual(lvhost::ArrayGet(lvhost::DictGet(Entry(1), "Cert"), 2),
                                 lvhost::ArrayGet(lvhost::DictGet(Entry(2), "Cert"), 2)));
    ExpectQpdfAcceptsTheSavedDocument();
}

// ---- the fetch of the material ----

struct FakeFetch {
    static inline int result = 1;
    static inline const Bytes* tsa = nullptr;
    static inline int calls = 0;
    static int Fetch(const TimeStampToken*, int timeoutMs, const ProxySettings* proxy, CertificateBlob* tsaOut,
                     CertificateBlob** cas, CertificateBlob** crls) {
        ++calls;
        EXPECT_EQ(timeoutMs, 0);
        EXPECT_EQ(proxy->interactive, 1u);
        *cas = nullptr;
        *crls = nullptr;
        if (result == 1 || result == 2704)
            *tsaOut = {const_cast<std::uint8_t*>(tsa->data()), static_cast<std::uint32_t>(tsa->size()), 2};
        return result;
    }
    static int Release(CertificateBlob**) { return 1; }
};

TEST_F(DssGeneratorTest, ASelfSignedTsaGivesAnEntryWithItsCertificateOnlyAndNoCrlsAnywhere) {
    lvtest::StandardPki& pki = Pki();
    const Bytes self = pki.tsaSelfSigned.Der();
    Build("", {}, {});
    AddStamp(0, self, {}, {});
    // As the collector lists a stamp without a store entry: no material; the fetch provides it.
    dynamic_cast<DocTimeStamp*>(stamps_.Get(0))->SetValidationMaterial(nullptr, nullptr, nullptr);
    ASSERT_FALSE(HasValidationMaterial(stamps_.Get(0)));
    FakeFetch::result = 2704;
    FakeFetch::tsa = &self;
    bool made = false;
    HOST_DURING
    made = GenerateDSSForExtension(hosted_->Doc(), stamps_, CertificateSource{&FakeFetch::Fetch, &FakeFetch::Release});
    HOST_HANDLER
    HOST_END_HANDLER
    ASSERT_TRUE(made);
    EXPECT_TRUE(HasValidationMaterial(stamps_.Get(0)));
    EXPECT_EQ(Streams(lvhost::DictGet(Entry(0), "Cert")), std::vector<std::string>{Text(self)});
    EXPECT_FALSE(lvhost::DictKnown(Entry(0), "CRL"));
    EXPECT_FALSE(lvhost::DictKnown(Store(), "CRLs"));
    ExpectQpdfAcceptsTheSavedDocument();
}

TEST_F(DssGeneratorTest, AFailedFetchWritesNothingIntoTheDocument) {
    lvtest::StandardPki& pki = Pki();
    const Bytes tsa = pki.tsa.Der();
    Build("", {}, {});
    AddStamp(0, tsa, {}, {});
    AddStamp(1, tsa, {}, {});
    FakeFetch::result = 2701; // no issuer found
    FakeFetch::tsa = &tsa;
    FakeFetch::calls = 0;
    bool made = true;
    HOST_DURING
    made = GenerateDSSForExtension(hosted_->Doc(), stamps_, CertificateSource{&FakeFetch::Fetch, &FakeFetch::Release});
    HOST_HANDLER
    HOST_END_HANDLER
    EXPECT_FALSE(made);
    EXPECT_EQ(FakeFetch::calls, 1);
    EXPECT_TRUE(lvhost::IsNull(Store()));
}

} // namespace
