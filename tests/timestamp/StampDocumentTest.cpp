// The stamp operations that read the open document through the host: the VRI key from the saved
// file (with the header offset), and the legacy record's field and widget checks.
#include "BinaryTextConverter.h"
#include "DocTimeStamp.h"
#include "FakeHostDocument.h"
#include "MfcExceptions.h"
#include "PDFTimeStampInfo.h"
#include "StampFileAccess.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TimeStampSignatureFormat.h"
#include "TsaResponder.h"
#include "VESKO3161TimeStamp.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using lvtest::Bytes;

// A saved file with bytes before its header and one signature dictionary whose "/Contents"
// placeholder holds `digits`; positions count from "%PDF-".
struct SignedFile {
    std::filesystem::path path;
    std::int64_t headerOffset = 0;
    std::int64_t mAt = 0; // "(" of "/M"
    std::int64_t mLength = 0;
    std::int64_t contentsAt = 0; // "<" of "/Contents"
    std::int64_t size = 0;       // from the header to the end
};

SignedFile WriteSignedFile(const std::filesystem::path& path, const std::string& digits, const std::string& junk) {
    SignedFile f;
    f.path = path;
    f.headerOffset = static_cast<std::int64_t>(junk.size());
    std::string body = "%PDF-1.7\n1 0 obj\n<< /Type /Sig /Filter /lumi_VESKO.KAVELMOR /M ";
    f.mAt = static_cast<std::int64_t>(body.size());
    const std::string m = "(D:20400630123456Z)";
    f.mLength = static_cast<std::int64_t>(m.size());
    body += m + " /Contents ";
    f.contentsAt = static_cast<std::int64_t>(body.size());
    body += "<" + digits + "> /ByteRange [0 0 0 0 0 0] >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
    f.size = static_cast<std::int64_t>(body.size());
    lvtest::WriteFileBytes(path, lvtest::ToBytes(junk + body));
    return f;
}

std::string ExpectedKey(const std::string& digits) {
    const std::vector<std::uint8_t> bytes = lvhex::Decode(digits);
    std::uint8_t md[SHA_DIGEST_LENGTH];
    SHA1(bytes.data(), bytes.size(), md);
    return lvhex::Encode(md, sizeof md);
}

class StampDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new lvtest::TempDir;
        s_pki = new lvtest::StandardPki(s_dir->Path() / "pki", "http://127.0.0.1:9");
        lvtest::TsaResponder responder(s_pki->tsa, {&s_pki->inter});
        s_token = new Bytes(responder.MakeTokenForData(lvtest::ToBytes("signed ranges"), "sha256", true));
    }
    static void TearDownTestSuite() {
        delete s_token;
        delete s_pki;
        delete s_dir;
    }
    void UseFile(const SignedFile& f) {
        host.SetFile(f.path);
        header = f.headerOffset;
    }

    // Own-format ranges: up to "/M", from after "/M" to "<", and from `gap` bytes after "<".
    static LVByteRangeArray OwnRanges(const SignedFile& f, std::int64_t gap) {
        LVByteRangeArray r;
        const std::int64_t afterM = f.mAt + f.mLength;
        r.push_back(HashByteRange(0, f.mAt));
        r.push_back(HashByteRange(afterM, f.contentsAt - afterM));
        r.push_back(HashByteRange(f.contentsAt + gap, f.size - f.contentsAt - gap));
        return r;
    }
    static LVByteRangeArray DocRanges(const SignedFile& f) {
        LVByteRangeArray r;
        r.push_back(HashByteRange(0, f.contentsAt));
        const std::int64_t next = f.contentsAt + 2 + static_cast<std::int64_t>(lvsig::kContentsDigits);
        r.push_back(HashByteRange(next, f.size - next));
        return r;
    }

    static lvtest::TempDir* s_dir;
    static lvtest::StandardPki* s_pki;
    static Bytes* s_token;
    FakeHostDocument host;
    std::int64_t header = -1; // where the file's "%PDF-" lies, as the document code would answer
};
lvtest::TempDir* StampDocumentTest::s_dir = nullptr;
lvtest::StandardPki* StampDocumentTest::s_pki = nullptr;
Bytes* StampDocumentTest::s_token = nullptr;

TEST_F(StampDocumentTest, VRIKeyOfAnOwnStampFromTheSavedFile) {
    std::string digits;
    ASSERT_TRUE(lvsig::BuildRfc3161Contents(s_token->data(), s_token->size(), lvsig::kContentsDigits, digits));
    const std::string expected = ExpectedKey(digits);
    const SignedFile f = WriteSignedFile(s_dir->Path() / "own.pdf", digits, "garbage before the header\r\n");
    UseFile(f);

    struct Case {
        const char* producer;
        int revision;
        std::int64_t gap; // what the ranges leave between "<" and the third range
        int rc;
    } cases[] = {
        {"lumi_VESKO.KAVELMOR", 16, 8194, 1}, // hole = "<" digits ">"
        {"lumi_VESKO.KAVELMOR", 17, 8195, 1}, // newer writers leave one byte more
        {"lumi_VESKO.KAVELMOR_Pentrel", 3, 8195, 1},
        {"lumi_VESKO.KAVELMOR", 16, 8195, 8000}, // the ">" and a blank would be digits
    };
    for (const Case& c : cases) {
        VESKO3161TimeStamp stamp;
        stamp.m_producerName = c.producer;
        stamp.m_producerRevision = c.revision;
        stamp.SetByteRanges(OwnRanges(f, c.gap));
        CString key = "untouched";
        EXPECT_EQ(stamp.ComputeVRIKey(key, host.Doc(), header), c.rc) << c.producer << " " << c.revision;
        EXPECT_EQ(key.str(), c.rc == 1 ? expected : std::string("untouched")) << c.producer << " " << c.revision;
    }
}

TEST_F(StampDocumentTest, VRIKeyOfADocumentTimeStamp) {
    std::string digits = lvhex::Encode(s_token->data(), s_token->size());
    digits.resize(lvsig::kContentsDigits, '0');
    const SignedFile f = WriteSignedFile(s_dir->Path() / "doc.pdf", digits, "%junk%");
    UseFile(f);

    DocTimeStamp stamp;
    CString key = "untouched";
    EXPECT_EQ(stamp.ComputeVRIKey(key, host.Doc(), header), 0); // no ranges
    EXPECT_EQ(key, CString("untouched"));

    stamp.SetByteRanges(DocRanges(f));
    ASSERT_EQ(stamp.ComputeVRIKey(key, host.Doc(), header), 1);
    EXPECT_EQ(key.str(), ExpectedKey(digits));
    EXPECT_EQ(key.GetLength(), 40);

    LVByteRangeArray one;
    one.push_back(HashByteRange(0, f.contentsAt));
    stamp.SetByteRanges(one);
    EXPECT_THROW(stamp.ComputeVRIKey(key, host.Doc(), header), CInvalidArgException);
}

TEST_F(StampDocumentTest, TheHeaderOffsetIsAddedAndNeverGuessed) {
    std::string digits = lvhex::Encode(s_token->data(), s_token->size());
    digits.resize(lvsig::kContentsDigits, '0');
    const SignedFile f = WriteSignedFile(s_dir->Path() / "offset.pdf", digits, "0123456789");
    host.SetFile(f.path);
    DocTimeStamp stamp;
    stamp.SetByteRanges(DocRanges(f));
    CString key = "untouched";

    // An unknown header: nothing is read.
    EXPECT_EQ(stamp.ComputeVRIKey(key, host.Doc(), INT64_MIN), 0);
    EXPECT_EQ(stamp.ComputeVRIKey(key, host.Doc(), -1), 0);
    EXPECT_EQ(key, CString("untouched"));

    // Ten bytes off: the text read is no longer the contents.
    const int rc = stamp.ComputeVRIKey(key, host.Doc(), 0);
    EXPECT_TRUE(rc != 1 || key.str() != ExpectedKey(digits));

    key = "untouched";
    ASSERT_EQ(stamp.ComputeVRIKey(key, host.Doc(), 10), 1);
    EXPECT_EQ(key.str(), ExpectedKey(digits));
}

TEST_F(StampDocumentTest, RangesBeyondTheFileReadNothing) {
    std::string digits(lvsig::kContentsDigits, '0');
    const SignedFile f = WriteSignedFile(s_dir->Path() / "short.pdf", digits, "");
    UseFile(f);

    std::string out = "x";
    EXPECT_FALSE(lvts::ReadDocumentBytes(host.Doc(), header, f.size - 4, 5, out)); // one past the end
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(lvts::ReadDocumentBytes(host.Doc(), header, f.size - 4, 4, out));
    EXPECT_EQ(out, "EOF\n");
    EXPECT_FALSE(lvts::ReadDocumentBytes(host.Doc(), header, -1, 4, out));
    EXPECT_FALSE(lvts::ReadDocumentBytes(host.Doc(), header, INT64_MAX - 1, 4, out));
    EXPECT_FALSE(lvts::ReadDocumentBytes(host.Doc(), 10, INT64_MAX - 1, 4, out)); // header + position overflows
    // A document the host does not know raises inside the read: no bytes.
    EXPECT_FALSE(lvts::ReadDocumentBytes(reinterpret_cast<host::PDDoc>(&out), header, 0, 4, out));

    // A document time stamp whose second range starts a terabyte away: no key and no allocation
    // of that size.
    DocTimeStamp doc;
    LVByteRangeArray ranges;
    ranges.push_back(HashByteRange(0, f.contentsAt));
    ranges.push_back(HashByteRange(std::int64_t{1} << 40, 10));
    doc.SetByteRanges(ranges);
    CString key = "untouched";
    EXPECT_EQ(doc.ComputeVRIKey(key, host.Doc(), header), 0);

    // An own stamp whose third range lies past the end of the file.
    VESKO3161TimeStamp own;
    own.m_producerName = lvsig::kFilterName;
    own.m_producerRevision = 16;
    LVByteRangeArray ownRanges = OwnRanges(f, 8194);
    ownRanges[2] = HashByteRange(f.size + 100000, 10);
    own.SetByteRanges(ownRanges);
    EXPECT_EQ(own.ComputeVRIKey(key, host.Doc(), header), 0);
    EXPECT_EQ(key, CString("untouched"));
}

// ---- the legacy record over the host ----

TEST_F(StampDocumentTest, LegacyFieldStillInDocument) {
    const host::CosObj page = host.NewDict();
    host.Put(page, "Parent", host.NewDict());
    const host::CosObj sig = host.NewDict();
    const host::CosObj field = host.NewDict();
    host.Put(field, "P", page);
    host.Put(field, "V", sig);

    PDFTimeStampInfo info(host.Doc(), field);
    EXPECT_EQ(info.GetDocument(), host.Doc());
    EXPECT_EQ(info.GetV().a, sig.a);
    EXPECT_TRUE(info.IsStillInDocument());

    host.Remove(field, "V"); // the signature was cleared
    EXPECT_FALSE(info.IsStillInDocument());
    host.Put(field, "V", sig);

    host.Put(field, "P", host.NewInt()); // "/P" no dictionary
    EXPECT_FALSE(info.IsStillInDocument());
    host.Put(field, "P", host.NewDict(/*broken=*/true)); // looking up "/Parent" raises
    EXPECT_FALSE(info.IsStillInDocument());
    host.Remove(field, "P");
    EXPECT_FALSE(info.IsStillInDocument());

    // A record without a field answers the host's null object for "/V".
    PDFTimeStampInfo empty;
    EXPECT_EQ(host::CosObjGetType(empty.GetV()), host::kCosNull);
    EXPECT_FALSE(empty.IsStillInDocument());
}

host::FixedRect Rect(double l, double t, double r, double b) {
    auto fx = [](double v) { return static_cast<host::Fixed>(v * 65536.0); };
    return host::FixedRect{fx(l), fx(t), fx(r), fx(b)};
}

TEST(LegacyOverlap, RoundedRectanglesShareAnArea) {
    struct Case {
        host::FixedRect widget, annot;
        bool overlap;
    } cases[] = {
        {Rect(0, 0, 100, 50), Rect(50, 25, 150, 75), true},
        {Rect(0, 0, 100, 50), Rect(100, 0, 200, 50), false}, // a common edge only
        {Rect(0, 50, 100, 0), Rect(150, 75, 50, 25), true},  // corners in any order
        {Rect(0, 0, 100, 50), Rect(50, 25, 50, 75), false},  // annotation without width
        {Rect(0, 0, 100, 50), Rect(120, 0, 200, 50), false},
        {Rect(0, 0, 10.4, 10), Rect(10.6, 0, 20, 10), false},      // 10 and 11
        {Rect(0, 0, 10.5, 10), Rect(10, 0, 20, 10), true},         // halves round up: 11
        {Rect(-10, -10, -0.5, 10), Rect(-0.4, -10, 5, 10), false}, // -0.5 rounds up to 0
        {Rect(-10, -10, -0.4, 10), Rect(-1, -10, 5, 10), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDFTimeStampInfo::RectanglesOverlap(c.widget, c.annot), c.overlap)
            << c.widget.left << "," << c.widget.right << " / " << c.annot.left << "," << c.annot.right;
}

TEST_F(StampDocumentTest, LegacyOverlapReadsBothRectanglesFromTheHost) {
    PDFTimeStampInfo info(host.Doc(), host.NewDict());
    info.SetWidget(host.NewAnnot(Rect(100, 100, 200, 150)));
    EXPECT_TRUE(info.OverlapsAnnotation(host.NewAnnot(Rect(150, 120, 300, 300))));
    EXPECT_FALSE(info.OverlapsAnnotation(host.NewAnnot(Rect(200, 100, 300, 150))));
}

} // namespace
