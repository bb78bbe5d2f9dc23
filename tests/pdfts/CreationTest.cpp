// Time-stamp creation: invisible document time stamps on every kind of source, checked by the
// library's own lists and by outside readers (qpdf, openssl ts, pdfsig), and the request checks.
#include "CertStoreSandbox.h"
#include "CFile.h"
#include "CreationCore.h"
#include "IncrementalUpdateWriter.h"
#include "LibraryVerification.h"
#include "PDBDict.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "RangeDigest.h"
#include "ScopedEnv.h"
#include "StampTestSupport.h"
#include "TempDir.h"
#include "TestNames.h"
#include "TestPki.h"
#include "TokenAcquisition.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldor.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using stamptest::Authority;
using stamptest::SharedAuthority;

// One set of options for Stamp. The defaults describe a complete creation with an explicit zone
// offset of +540 minutes; a test changes just the fields it is about. The two pointers at the end
// are borrowed, so what they point at has to outlive the call.
struct StampArgs {
    std::uint32_t mode = CreationModeCreate;
    std::string user;
    std::string owner;
    std::uint32_t checkMode = TimeStampCheckSignatureOnly;
    // Key 1 is the one under which zoneOffsetMinutes is checked: the ZoneLimits cases accept -720
    // to 840 with it, while key 23 goes through with 99999.
    std::uint32_t zoneKey = 1;
    std::int32_t zoneOffsetMinutes = 540;
    std::uint32_t timeoutSeconds = 0;
    std::string url; // empty: the shared authority
    TimeStampTokenBuffer* token = nullptr;
    // May stay null; Stamp then hands the library a local status of its own. A test that sets it
    // can compare the value before and after the call.
    std::uint32_t* verifyStatus = nullptr;
};

// Stamps in into out through KELDORPDFCreateTimeStampEx4 (plain HTTP); answers the result.
int Stamp(const std::string& in, const std::string& out, const StampArgs& args = {}) {
    return stamptest::WriteFromTo(in, out, [&](KELDORPDFDocument* source, KELDORPDFDocument* output) {
        // The request keeps the address of these passwords, so they are a local of the lambda that
        // also makes the library call and live until that call has returned.
        PDFPasswordsEx3 passwords = stamptest::Passwords(args.user, args.owner);
        TimeStampCreationRequestEx4 request{};
        request.useHTTP3161 = 1;
        const std::string url = args.url.empty() ? SharedAuthority().server.Url() : args.url;
        // The URL field is a fixed array inside the request. snprintf stays within it and ends it
        // with a zero; a longer URL would be cut silently, not refused here.
        std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s", url.c_str());
        request.request.timeoutSeconds = args.timeoutSeconds;
        request.request.checkMode = args.checkMode;
        request.request.source.document = source;
        request.request.source.passwords = &passwords;
        request.request.output.output = output;
        request.request.zoneKey = args.zoneKey;
        request.request.zoneOffsetMinutes = args.zoneOffsetMinutes;
        // With kind 1 the other seal fields do not matter, as SealKindOneIgnoresTheOtherSealFields
        // checks, so they can stay zero.
        request.request.seal.sealKind = 1;
        std::uint32_t status = 0;
        return KELDORPDFCreateTimeStampEx4(args.mode, &request, args.verifyStatus ? args.verifyStatus : &status,
                                           args.token);
    });
}

// The newest /ByteRange of the file as written.
std::vector<long long> LastByteRange(const std::string& pdf) {
    // Walks every match in file order and keeps the last one. Updates are appended, so in a file
    // stamped twice the second array is the newest. A file without a match gives an empty vector,
    // which is why callers check for four values before they index it. Numbers padded with zeros
    // are read as decimal.
    static const std::regex pattern(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    std::vector<long long> out;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), pattern); it != std::sregex_iterator(); ++it) {
        // Dropping the earlier match leaves exactly four numbers at the end, however many stamps
        // the file has.
        out.clear();
        for (int i = 1; i <= 4; ++i)
            out.push_back(std::stoll((*it)[i].str()));
    }
    return out;
}

// The library's list of the output: the newest stamp's token and document digest.
struct Listed {
    // Stays 0 when the file cannot be opened; otherwise it is the listing's own code, 1 for
    // success. AnEarlierStampThatCannotBeReadIsRefusedBeforeAnyWork uses a failing code as the
    // value that creation has to repeat.
    int result = 0;
    int count = 0;
    std::vector<std::uint8_t> token;
    std::vector<std::uint8_t> digest;
    // The digest carried inside the token, while digest above is the one listed for the document.
    // They come by different roads, so their equality ties the token to this file. It stays empty
    // when there is no token or its information cannot be read.
    std::vector<std::uint8_t> imprint;
};

// Lists the stamps of a file and copies what the tests compare. Each entry overwrites the token
// and digest of the one before, so the last entry of the list remains, while count covers all of
// them. When the listing fails, result holds its code and the rest stays empty.
Listed ListStamps(const std::string& path, const std::string& user = "", const std::string& owner = "") {
    Listed listed;
    KELDORPDFDocument* doc = nullptr;
    if (KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc) != 1) return listed;
    PDFPasswordsEx3 passwords = stamptest::Passwords(user, owner);
    PDFDocumentRequestEx3 request{doc, &passwords};
    // The target is set without naming a document, so it would outlast this function. The old
    // value is read first and put back after the listing, or later tests would run under a target
    // they did not choose.
    const int target = KELDORPDFGetVerifyTarget();
    KELDORPDFSetVerifyTarget(1);
    TimeStampVRIEntryEx head{};
    listed.result = KELDORPDFGetTimeStampsWithVRIEx(&request, &head);
    // The first entry is head itself, on the stack, and the others hang from next. Testing the
    // result in the loop condition keeps a failed listing from counting head as a stamp.
    for (TimeStampVRIEntryEx* e = &head; e != nullptr && listed.result == 1; e = e->next) {
        ++listed.count;
        // Copied, because the list is given back right after the loop and the document is closed;
        // pointers into the entries would not survive that.
        listed.token.assign(e->token, e->token + e->tokenLength);
        listed.digest.assign(e->documentDigest.digest, e->documentDigest.digest + e->documentDigest.length);
    }
    KELDORPDFFreeTimeStampsWithVRIEx(&head);
    KELDORPDFSetVerifyTarget(target);
    KELDORPDFDocClose(doc);
    // Works on the copied token, so it can run after the document is closed.
    if (!listed.token.empty()) {
        TimeStampToken t{listed.token.data(), static_cast<std::uint32_t>(listed.token.size())};
        KELDORTimeStampInfo info{};
        info.size = sizeof info;
        if (KELDORGetTimeStampInfoEx(&t, &info) == 1)
            listed.imprint.assign(info.digest, info.digest + info.digestLength);
    }
    return listed;
}

// Where the library's verification of a written stamp joins the round trips.
// The library verifies what it wrote.
void VerifyWithLibrary(const std::string& path, const std::string& user, const std::string& owner) {
    // The authority's PKI is handed over because the result depends on trust: where its root is
    // missing, VerifyingModeReportsTheStatusOnlyWhenTheStampFailsIt expects a status other than
    // 2501.
    EXPECT_EQ(VerifyNewestWithLibrary(SharedAuthority().pki, path, user, owner), 2501);
}

// Every output is read by the library and by the outside readers.
void CheckStampedFile(const std::string& path, const lvtest::TempDir& dir, const std::string& user = "",
                      const std::string& owner = "", int expectedStamps = 1) {
    // A failed ASSERT in here ends this helper and not the test that called it. The path in the
    // trace tells which file a failure belongs to when a test checks several.
    SCOPED_TRACE(path);
    const Listed listed = ListStamps(path, user, owner);
    ASSERT_EQ(listed.result, 1);
    EXPECT_EQ(listed.count, expectedStamps);
    ASSERT_FALSE(listed.token.empty());
    EXPECT_EQ(listed.imprint, listed.digest) << "the token's imprint is the document digest";
    VerifyWithLibrary(path, user, owner);

    std::vector<std::string> qpdf = {"qpdf", "--check"};
    // The owner password wins when both are given. qpdf takes either kind through the same option,
    // whereas pdfsig further down has one option for each kind.
    if (!owner.empty())
        qpdf.push_back("--password=" + owner);
    else if (!user.empty())
        qpdf.push_back("--password=" + user);
    qpdf.push_back(path);
    const lvtest::ToolResult check = lvtest::RunTool(qpdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const std::string pdf = lvtest::ReadFileText(path);
    // The numbers in /ByteRange count from "%PDF-", not from the first byte of the file. For a
    // source with ten junk bytes header is 10, and each offset below has to be moved by that much.
    const std::size_t header = pdf.find("%PDF-");
    ASSERT_NE(header, std::string::npos);
    const std::vector<long long> ranges = LastByteRange(pdf);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[0], 0);
    // The second range has to end exactly at the end of the file, or bytes after it would not be
    // covered. For example, with header 10 and the ranges 0 1000 1200 300 the file must be 1200 +
    // 300 + 10 = 1510 bytes long.
    EXPECT_EQ(static_cast<std::size_t>(ranges[2] + ranges[3]) + header, pdf.size());
    // The gap between the two ranges is the place of /Contents. The token stored there cannot be
    // part of the bytes it signs, so openssl gets the two pieces joined without it.
    const std::string signedBytes =
        pdf.substr(header + ranges[0], ranges[1]) + pdf.substr(header + ranges[2], ranges[3]);
    const lvtest::ToolResult ts = stamptest::OpensslVerifyToken(SharedAuthority(), dir, signedBytes, listed.token);
    EXPECT_EQ(ts.exitCode, 0) << ts.output;
    EXPECT_NE(ts.output.find("Verification: OK"), std::string::npos) << ts.output;

    std::vector<std::string> sig = {"pdfsig"};
    if (!owner.empty())
        sig.insert(sig.end(), {"-opw", owner});
    else if (!user.empty())
        sig.insert(sig.end(), {"-upw", user});
    sig.push_back(path);
    const lvtest::ToolResult listedBySig = lvtest::RunTool(sig);
    // pdfsig numbers the signatures from 1, so finding the number of the last expected stamp shows
    // that the earlier ones were listed too: a file stamped twice must show "Signature #2".
    EXPECT_NE(listedBySig.output.find("Signature #" + std::to_string(expectedStamps)), std::string::npos)
        << listedBySig.output;
}

// ---- sources of every kind ----

enum class SourceKind {
    Classic,
    XRefStream,
    ObjectStreams,
    Linearized,
    JunkBeforeHeader,
    AlreadyStamped,
    // Its source spans several of the writer's copy blocks, see SeveralCopyBlocksPdf.
    SeveralCopyBlocks
};

// The text becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. A new kind needs its own case here, or it falls through to the question mark, which
// is not valid in a test name.
const char* Name(SourceKind kind) {
    switch (kind) {
    case SourceKind::Classic:
        return "Classic";
    case SourceKind::XRefStream:
        return "XRefStream";
    case SourceKind::ObjectStreams:
        return "ObjectStreams";
    case SourceKind::Linearized:
        return "Linearized";
    case SourceKind::JunkBeforeHeader:
        return "JunkBeforeHeader";
    case SourceKind::AlreadyStamped:
        return "AlreadyStamped";
    case SourceKind::SeveralCopyBlocks:
        return "SeveralCopyBlocks";
    }
    return "?";
}

// gtest finds this through the argument's namespace, so it has to stay in the same namespace as
// SourceKind.
void PrintTo(const SourceKind& kind, std::ostream* os) { *os << Name(kind); }

// A one-page document with ten bytes before its header. Its trailer has no /ID, and
// IdentifierRules relies on that as well: adding one here would make that test check something
// else.
std::string JunkPdf() {
    lvtest::PdfFixtureBuilder b("1.4", "0123456789");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// Longer than two of the writer's copy blocks and not a multiple of one, with junk before the
// header: the signed bytes are digested while they are copied, across blocks, from the header on.
std::string SeveralCopyBlocksPdf() {
    lvtest::PdfFixtureBuilder b("1.7", "junk before the header\n");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
    // Multiplied before it is divided, because 5 / 2 alone would be 2. With a block of 1,000 bytes
    // this gives 2,507: two full blocks and a part of a third.
    std::string data(keldorpdf::PDDocWriter::kBufferSize * 5 / 2 + 7, ' ');
    // 7919 leaves 15 when divided by 26, so the letters run a, p, e and so on and repeat only
    // after 26 bytes. Neighbouring bytes differ, and a block copied to a slightly wrong place
    // changes the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + (i * 7919u) % 26);
    b.AddStream(4, "", data);
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// gtest builds a new fixture for each parameter, so every kind works in its own directory and the
// fixed file names below do not clash.
class StampSources : public testing::TestWithParam<SourceKind> {
protected:
    lvtest::TempDir dir;
    std::string Path(const char* name) const { return dir.File(name); }
};

// Brings the source into the wanted form, stamps it once and hands the output to CheckStampedFile.
// The two kinds made by the fixture builder do not use the base file.
TEST_P(StampSources, OutputIsReadByTheLibraryAndOutsideReaders) {
    const std::string base = Path("base.pdf");
    const std::string in = Path("in.pdf");
    const std::string out = Path("out.pdf");
    lvtest::WriteFileText(base, lvtest::MakeBasePdf(2));
    int stamps = 1;
    switch (GetParam()) {
    case SourceKind::Classic:
        lvtest::WriteFileText(in, lvtest::ReadFileText(base));
        break;
    case SourceKind::XRefStream:
        // Object streams bring a cross-reference stream with them. Here qpdf leaves the streams
        // uncompressed, while the ObjectStreams case below keeps qpdf's default compression, so
        // the two cases make the library read different data.
        ASSERT_EQ(lvtest::RunQpdf({"--object-streams=generate", "--compress-streams=n", base, in}), 0);
        break;
    case SourceKind::ObjectStreams:
        ASSERT_EQ(lvtest::RunQpdf({"--object-streams=generate", base, in}), 0);
        break;
    case SourceKind::Linearized:
        ASSERT_EQ(lvtest::RunQpdf({"--linearize", base, in}), 0);
        break;
    case SourceKind::JunkBeforeHeader:
        lvtest::WriteFileText(in, JunkPdf());
        break;
    case SourceKind::AlreadyStamped:
        // The source itself comes from the library, so the output holds two stamps.
        // CheckStampedFile uses the 2 both for the library's count and for the signature number in
        // pdfsig's output.
        ASSERT_EQ(Stamp(base, in), 1);
        stamps = 2;
        break;
    case SourceKind::SeveralCopyBlocks:
        lvtest::WriteFileText(in, SeveralCopyBlocksPdf());
        break;
    }
    ASSERT_EQ(Stamp(in, out), 1);
    CheckStampedFile(out, dir, "", "", stamps);
    // The source is the untouched start of the output.
    const std::string source = lvtest::ReadFileText(in);
    const std::string result = lvtest::ReadFileText(out);
    // Tested first, because the comparison below would also pass for an output that equals the
    // source. The unchanged start matters most for AlreadyStamped: the earlier stamp signs those
    // bytes, and a single changed one would break it.
    ASSERT_GT(result.size(), source.size());
    EXPECT_EQ(result.compare(0, source.size(), source), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StampSources,
                         testing::Values(SourceKind::Classic, SourceKind::XRefStream, SourceKind::ObjectStreams,
                                         SourceKind::Linearized, SourceKind::JunkBeforeHeader,
                                         SourceKind::AlreadyStamped, SourceKind::SeveralCopyBlocks),
                         [](const testing::TestParamInfo<SourceKind>& info) { return std::string(Name(info.param)); });

// ---- encrypted sources, with the user and with the owner password ----

struct CryptCase {
    lvtest::QpdfCrypt crypt;
    // True opens the source with the owner password, false with the user password. Just one of the
    // two is passed on, so each has to be enough by itself for stamping and for reading back.
    bool owner;
};

void PrintTo(const CryptCase& c, std::ostream* os) {
    *os << lvtest::QpdfCryptName(c.crypt) << (c.owner ? "_owner" : "_user");
}

class StampEncrypted : public testing::TestWithParam<CryptCase> {
protected:
    lvtest::TempDir dir;
};

// Each source is encrypted with both passwords, but the stamp and all readers in CheckStampedFile
// get the one under test.
TEST_P(StampEncrypted, StringsOfNewObjectsAreEncryptedAndReadersAgree) {
    const std::string base = dir.File("base.pdf");
    const std::string in = dir.File("in.pdf");
    const std::string out = dir.File("out.pdf");
    lvtest::WriteFileText(base, lvtest::MakeBasePdf(1));
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, in, GetParam().crypt, "user", "owner"));
    StampArgs args;
    if (GetParam().owner)
        args.owner = "owner";
    else
        args.user = "user";
    ASSERT_EQ(Stamp(in, out, args), 1);
    CheckStampedFile(out, dir, GetParam().owner ? "" : "user", GetParam().owner ? "owner" : "");
    // The field name is a literal string of a new object: never in the clear in an encrypted file.
    EXPECT_EQ(lvtest::ReadFileText(out).find("lumivane KAVELMOR3161_1"), std::string::npos);
    // qpdf decrypts it back.
    std::string json;
    // Opened with the user password in the owner cases too: strings written under one password
    // must also be readable with the other.
    lvtest::RunQpdf({"--password=user", "--json", "--json-key=acroform", out}, &json);
    EXPECT_NE(json.find("lumivane KAVELMOR3161_1"), std::string::npos) << json;
}

// Two cases for each kind of encryption, so a kind added to AllQpdfCrypts is tested with both
// passwords without a change here.
std::vector<CryptCase> AllCryptCases() {
    std::vector<CryptCase> out;
    for (lvtest::QpdfCrypt c : lvtest::AllQpdfCrypts()) {
        out.push_back({c, false});
        out.push_back({c, true});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StampEncrypted, testing::ValuesIn(AllCryptCases()),
                         [](const testing::TestParamInfo<CryptCase>& info) {
                             return std::string(lvtest::QpdfCryptName(info.param.crypt)) +
                                    (info.param.owner ? "_owner" : "_user");
                         });

// ---- field numbering and the pre-checks ----

// Objects 1 to 3: a catalog whose form lists the fields, over one page.
void AddFormOverOnePage(lvtest::PdfFixtureBuilder& b, const std::string& fields, const std::string& sigFlags) {
    // The form is a direct dictionary inside the catalog, so a new field means a new definition of
    // object 1. The objects named in fields are not written here; the caller adds them, from
    // number 10 up.
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] " + sigFlags + " >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
}

// All five field objects are written every time, but just the ones named in fields belong to the
// form. A test that lists 10 and 11 must get number 8, even though object 12, with the largest int
// in its name, is in the file.
std::string PdfWithFields(const std::string& fields, const std::string& sigFlags = "/SigFlags 1") {
    lvtest::PdfFixtureBuilder b("1.4");
    AddFormOverOnePage(b, fields, sigFlags);
    b.AddObject(10, "<< /FT /Sig /T (lumivane KAVELMOR3161_1) >>");
    b.AddObject(11, "<< /FT /Sig /T (lumivane KAVELMOR3161_7) >>");
    b.AddObject(12, "<< /FT /Sig /T (lumivane KAVELMOR3161_2147483647) >>");
    // The value is a signature with a /Reference array. Listing this field is enough to make
    // creation answer 3130, in a real run and in a dry run.
    b.AddObject(13, "<< /FT /Sig /T (sig) /V << /Type /Sig /Reference [<< /TransformMethod /DocMDP >>] >> >>");
    b.AddObject(14, "<< /FT /Sig /T (lumivane KAVELMOR3161_99999999999999999999) >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// 0 means that the name carries no number: another prefix, no digits, a letter or a sign after the
// underscore. Numbers too large for an int become INT_MAX, so they still count as the largest.
TEST(FieldNumbers, ParsedWithOverflowClamp) {
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_7"), 7);
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_"), 0);
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_x"), 0);
    EXPECT_EQ(keldorpdf::FieldNumberOf("other 12"), 0);
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_-5"), 0);
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_2147483647"), INT_MAX);
    // This is 2^32 + 1. Cut to 32 bits it would be 1, and the next field would be number 2 instead
    // of the request being refused.
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_4294967297"), INT_MAX);
    EXPECT_EQ(keldorpdf::FieldNumberOf("lumivane KAVELMOR3161_99999999999999999999"), INT_MAX);
}

// Each test starts with an empty directory of its own. Tests that count the files left behind rely
// on this, so a helper file added to the fixture would change their numbers.
class Creation : public testing::Test {
protected:
    lvtest::TempDir dir;
    std::string Path(const char* name) const { return dir.File(name); }
};

// The form has the numbers 1 and 7, so the new field is 8: gaps such as 2 are not filled.
TEST_F(Creation, NextFieldNumberFollowsTheLargest) {
    lvtest::WriteFileText(Path("in.pdf"), PdfWithFields("10 0 R 11 0 R"));
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 1);
    const std::string out = lvtest::ReadFileText(Path("out.pdf"));
    EXPECT_NE(out.find("(lumivane KAVELMOR3161_8)"), std::string::npos);
    // The source says 1, the flag for existing signatures. The stamp adds 2, the flag for
    // append-only, which gives 3.
    EXPECT_NE(out.find("/SigFlags 3"), std::string::npos);
    CheckStampedFile(Path("out.pdf"), dir);
}

// Field names count as the text they stand for, however a writer stored them (hex, UTF-16, or
// encrypted), and the new field never takes a full name the document already has.
struct NamedFieldCase {
    const char* name;
    std::string fields; // objects 10 and up, in /Fields
    bool encrypted;     // qpdf encrypts the source (user password "user")
    std::string expected;
};
void PrintTo(const NamedFieldCase& c, std::ostream* os) { *os << c.name; }

class NamedFields : public testing::TestWithParam<NamedFieldCase> {
protected:
    lvtest::TempDir dir;
};

// Object 10 is the single top field of each source and its body comes from the case. The new
// field's name is read back through qpdf and not searched in the raw bytes, because in the
// encrypted cases it is not there in the clear.
TEST_P(NamedFields, TheNewFieldFollowsTheLargestNameAndIsUnique) {
    const NamedFieldCase& c = GetParam();
    lvtest::PdfFixtureBuilder b("1.4");
    AddFormOverOnePage(b, "10 0 R", "/SigFlags 1");
    b.AddObject(10, c.fields);
    // Written in every case, but it is a field of the form just where object 10 names it under
    // /Kids. In the other cases nothing leads to it, so its number 1 has no effect on the expected
    // name.
    b.AddObject(11, "<< /FT /Sig /Parent 10 0 R /T (lumivane KAVELMOR3161_1) >>");
    b.EndRevision({}, "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    const std::string plain = dir.File("plain.pdf");
    ASSERT_TRUE(b.WriteTo(plain));
    std::string in = plain;
    StampArgs args;
    if (c.encrypted) {
        in = dir.File("in.pdf");
        // The encrypted copy takes the place of the plain source, and the user password goes with
        // it. Both kinds of case then run through the same lines.
        ASSERT_TRUE(lvtest::QpdfEncrypt(plain, in, lvtest::QpdfCrypt::R4Aes, "user", "owner"));
        args.user = "user";
    }
    const std::string out = dir.File("out.pdf");
    ASSERT_EQ(Stamp(in, out, args), 1);
    std::string json;
    ASSERT_EQ(lvtest::RunQpdf({"--password=user", "--json", "--json-key=acroform", out}, &json), 0);
    EXPECT_NE(json.find("\"fullname\": \"" + c.expected + "\""), std::string::npos) << json;
    // No full name twice.
    std::set<std::string> names;
    for (std::size_t at = json.find("\"fullname\": \""); at != std::string::npos;
         at = json.find("\"fullname\": \"", at + 1)) {
        // 13 is the length of the searched text, from the quote before fullname to the quote that
        // opens the value. The name runs from there to the next quote, and insert reports false
        // when the same name was already seen.
        const std::size_t from = at + 13;
        EXPECT_TRUE(names.insert(json.substr(from, json.find('"', from) - from)).second) << json;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NamedFields,
    testing::Values(
        NamedFieldCase{"HexName", "<< /FT /Sig /T <6C756D6976616E65204B4156454C4D4F52333136315F34> >>", false,
                       "lumivane KAVELMOR3161_5"},
        NamedFieldCase{
            "Utf16Name",
            "<< /FT /Sig /T <FEFF006C0075006D006900760061006E00650020004B004100560045004C004D004F0052003300310036"
            "0031005F0036> >>",
            false, "lumivane KAVELMOR3161_7"},
        NamedFieldCase{"EncryptedName", "<< /FT /Sig /T (lumivane KAVELMOR3161_2) >>", true, "lumivane KAVELMOR3161_3"},
        // A parent without a name gives its kid's name as the full name: number 1 is taken.
        NamedFieldCase{"KidWithoutParentName", "<< /FT /Sig /Kids [11 0 R] >>", false, "lumivane KAVELMOR3161_2"},
        NamedFieldCase{"EncryptedKid", "<< /FT /Sig /Kids [11 0 R] >>", true, "lumivane KAVELMOR3161_2"}),
    [](const testing::TestParamInfo<NamedFieldCase>& info) { return std::string(info.param.name); });

// The scan looks at every field and kid, even through a loop of kids, and gives back what it
// read: a form of thousands of fields stays out of memory while the stamp is made, and what a
// reader held before the scan stays held. A signed field stays with its value: the check of the
// earlier stamps reads them next, and reading each value's /Contents twice would double that
// check's reading in a document of many stamps.
TEST_F(Creation, TheFieldScanNamesEveryFieldAndKeepsNoneItRead) {
    // Object 10 is a signed field, 11 a group with two kids, 12 the field read before the scan,
    // and 13 the start of a loop. Each of them has its own expectation below, so the numbers in
    // the two loops have to follow any change made here.
    lvtest::PdfFixtureBuilder b("1.4");
    AddFormOverOnePage(b, "10 0 R 11 0 R 12 0 R 13 0 R", "");
    b.AddObject(10, "<< /FT /Sig /T (lumivane KAVELMOR3161_4) /V 20 0 R >>");
    b.AddObject(11, "<< /T (group) /Kids [14 0 R 15 0 R] >>");
    b.AddObject(12, "<< /FT /Tx /T (held) >>");
    b.AddObject(13, "<< /FT /Tx /T (loop) /Kids [16 0 R] >>");
    b.AddObject(14, "<< /FT /Sig /Parent 11 0 R /T (lumivane KAVELMOR3161_9) >>");
    b.AddObject(15, "<< /FT /Tx /Parent 11 0 R /T (b) >>");
    // Lists its parent 13 and itself as kids. A walk that did not remember where it had been would
    // not end, and one that merely limited its depth could report names such as "loop.c.loop". The
    // expected names hold "loop.c" once.
    b.AddObject(16, "<< /FT /Tx /Parent 13 0 R /T (c) /Kids [13 0 R 16 0 R] >>");
    b.AddObject(20, "<< /Type /Sig /Filter /Adobe.PPKLite >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string in = Path("fields.pdf");
    ASSERT_TRUE(b.WriteTo(in));
    PDFDocumentFile file;
    PDDocExPassword none;
    ASSERT_EQ(file.Open(in, none, PDFEngineProfile::Library), 1);
    PDDocEx* doc = file.GetDocument();
    // Read before the scan, so the document already holds it; that is what sets object 12 apart
    // from the others the scan visits. The pointer belongs to the document and would dangle if the
    // scan gave the object back.
    auto* held = static_cast<PDBDict*>(doc->GetObject(12, 0, false, -1));
    ASSERT_NE(held, nullptr);
    const keldorpdf::FieldScan scan = keldorpdf::ScanFields(doc);
    // Only the top fields' own names count for the number; every full name is known.
    EXPECT_EQ(scan.largestNumber, 4);
    EXPECT_EQ(scan.names, (std::set<std::string>{"lumivane KAVELMOR3161_4", "group", "group.lumivane KAVELMOR3161_9",
                                                 "group.b", "held", "loop", "loop.c"}));
    for (int n : {11, 13, 14, 15, 16})
        EXPECT_FALSE(doc->HoldsCurrent(n, 0)) << "object " << n << " read by the scan is given back";
    // The field and its value stay together. Giving back just object 20 would make the check of
    // the earlier stamps read it a second time.
    for (int n : {10, 20})
        EXPECT_TRUE(doc->HoldsCurrent(n, 0)) << "the signed field " << n << " stays for the stamps' check";
    EXPECT_TRUE(doc->HoldsCurrent(12, 0));
    // Comparing the addresses shows more than HoldsCurrent can: an object that was dropped and
    // read again would be held too, but not necessarily in the same place.
    auto* again = static_cast<PDBDict*>(doc->GetObject(12, 0, false, -1));
    EXPECT_EQ(again, held) << "what a reader held stays where it was";
    // A second scan reads the same again.
    EXPECT_EQ(keldorpdf::ScanFields(doc).names, scan.names);
}

TEST_F(Creation, DocumentWithoutAcroFormGetsNumberOne) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 1);
    const std::string out = lvtest::ReadFileText(Path("out.pdf"));
    EXPECT_NE(out.find("(lumivane KAVELMOR3161_1)"), std::string::npos);
    // Searched without a blank after the key, which is how the library writes its dictionaries. A
    // change of the writer's spacing would break these checks although the file would mean the
    // same.
    EXPECT_NE(out.find("/Version/1.7"), std::string::npos);
    EXPECT_NE(out.find("/SubFilter/ETSI.RFC3161"), std::string::npos);
    // 132 is 4 + 128: in PDF's annotation flags, the widget is printed and locked.
    EXPECT_NE(out.find("/F 132"), std::string::npos);
}

struct RefusedCase {
    const char* name;
    const char* fields;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedFields : public testing::TestWithParam<RefusedCase> {
protected:
    lvtest::TempDir dir;
};

// Calls the library directly instead of through Stamp, because both documents have to stay open
// for a second creation with the same output.
TEST_P(RefusedFields, FailWith3130BeforeATsaIsAskedAndTheOutputIsUsedUp) {
    const std::string in = dir.File("in.pdf");
    const std::string out = dir.File("out.pdf");
    lvtest::WriteFileText(in, PdfWithFields(GetParam().fields));
    // The server is shared by the suite, so its counter may already be above zero. The tests
    // compare it with the value taken just before the call.
    const int before = SharedAuthority().server.Requests();
    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source), 1);
    // Opening for update succeeds although no such file exists yet. The last check of the test
    // shows that neither opening nor closing leaves one behind when the creation failed.
    ASSERT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate, &output), 1);
    HTTP3161CreationRequest request{};
    std::snprintf(request.tsaUrl, sizeof request.tsaUrl, "%s", SharedAuthority().server.Url().c_str());
    request.checkMode = 2;
    request.source.document = source;
    request.output.output = output;
    request.zoneKey = 10;
    request.seal.sealKind = 1;
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(&request, nullptr), 3130);
    EXPECT_EQ(SharedAuthority().server.Requests(), before);
    // The output was given to that creation: a second one is refused.
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(&request, nullptr), 3055);
    EXPECT_EQ(KELDORPDFDocClose(source), 1);
    EXPECT_EQ(KELDORPDFDocClose(output), 1);
    EXPECT_FALSE(std::ifstream(out).good()) << "nothing is published";
}

// INT_MAX has no next number, and the twenty-digit name is clamped to INT_MAX, so the first two
// cases fail for the same reason. In the third, object 10 alone would be fine; the listed object
// 13 causes the refusal.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedFields,
                         testing::Values(RefusedCase{"LargestNumber", "10 0 R 12 0 R"},
                                         RefusedCase{"NumberAboveInt", "14 0 R"},
                                         RefusedCase{"SignatureWithReference", "13 0 R 10 0 R"}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// ---- request checks ----

struct ZoneCase {
    std::uint32_t key;
    std::int32_t offset;
    int result; // 1: accepted (mode 0 finishes)
};
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << "key" << c.key << "_" << c.offset; }

class ZoneLimits : public testing::TestWithParam<ZoneCase> {
protected:
    lvtest::TempDir dir;
};

TEST_P(ZoneLimits, ExplicitOffsetsWithinMinus720AndPlus840) {
    const std::string in = dir.File("in.pdf");
    lvtest::WriteFileText(in, lvtest::MakeBasePdf(1));
    StampArgs args;
    // A dry run still checks the zone, but asks no authority and writes no file, so the seven
    // cases stay quick.
    args.mode = CreationModeDryRun;
    args.zoneKey = GetParam().key;
    args.zoneOffsetMinutes = GetParam().offset;
    EXPECT_EQ(Stamp(in, dir.File("out.pdf"), args), GetParam().result);
}

// With key 1 both limits belong to the range: 840 and -720 pass, 841 and -721 give 3101. Keys 0
// and 24 lie just outside the accepted keys and give 3100. Key 23 passes with an offset of 99999,
// so the offset is not looked at there.
INSTANTIATE_TEST_SUITE_P(Cases, ZoneLimits,
                         testing::Values(ZoneCase{1, 840, 1}, ZoneCase{1, 841, 3101}, ZoneCase{1, -720, 1},
                                         ZoneCase{1, -721, 3101}, ZoneCase{0, 0, 3100}, ZoneCase{24, 0, 3100},
                                         ZoneCase{23, 99999, 1}),
                         [](const testing::TestParamInfo<ZoneCase>& info) {
                             // A minus sign is not allowed in a test name, so -720 is written as
                             // "minus720". The key has to be part of the name because offset 0
                             // appears with two keys.
                             return "key" + std::to_string(info.param.key) + "_" +
                                    (info.param.offset < 0 ? "minus" + std::to_string(-info.param.offset)
                                                           : std::to_string(info.param.offset));
                         });

TEST_F(Creation, DryRunWritesNothingAndAsksNoTsaYetChecksEverything) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    const int before = SharedAuthority().server.Requests();
    StampArgs args;
    args.mode = CreationModeDryRun;
    EXPECT_EQ(Stamp(Path("in.pdf"), Path("out.pdf"), args), 1);
    EXPECT_EQ(SharedAuthority().server.Requests(), before);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
    // It fails every check a real run fails.
    lvtest::WriteFileText(Path("refs.pdf"), PdfWithFields("13 0 R"));
    EXPECT_EQ(Stamp(Path("refs.pdf"), Path("out.pdf"), args), 3130);
    // One past the check modes 1 to 4 for which VerifyPolicyOf has a policy. The source is the
    // good one again, so the code can come from this field alone.
    args.checkMode = 5;
    EXPECT_EQ(Stamp(Path("in.pdf"), Path("out.pdf"), args), 3103);
    EXPECT_EQ(SharedAuthority().server.Requests(), before);
}

TEST_F(Creation, SealKindOneIgnoresTheOtherSealFields) {
    TimeStampCreationRequest r{};
    r.checkMode = 1;
    r.zoneKey = 10;
    // All fields after the kind get values that do not belong together. No output is set, so the
    // request is expected to fail with 3050; another code would mean that one of these values had
    // been looked at.
    r.seal = SealOptions{1, 77, -99, 77, 77, 1, 2, 99, 99, 99};
    EXPECT_EQ(keldorpdf::CheckCreationRequest(r, true, nullptr, [] { return 1; }), 3050) << "only the output fails";
}

// Each call breaks more than one rule on purpose, so the codes also show the order of the checks:
// the token buffer and the mode are judged before the missing request.
TEST(RequestChecks, TokenBufferAndModes) {
    std::uint8_t data[4096];
    TimeStampTokenBuffer small{data, 4095, 7, 7};
    // One byte below the smallest accepted size of 4096. The request is null as well, yet the
    // answer is 1002 and not 1006.
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(nullptr, &small), 1002);
    // A buffer without data is not refused: the call gets as far as the null request, exactly as
    // with the good buffer below.
    TimeStampTokenBuffer noData{nullptr, 4096, 0, 0};
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(nullptr, &noData), 1006);
    TimeStampTokenBuffer good{data, 4096, 7, 7};
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(nullptr, &good), 1006);
    // The reserved fields went in as 7 and come back as 0, although the call itself failed.
    EXPECT_EQ(good.reserved1, 0u);
    EXPECT_EQ(good.reserved2, 0u);
    // Mode 3 is unknown and gives 1001 before the null request is noticed; with the known mode 2
    // the same null request gives 1006.
    EXPECT_EQ(KELDORPDFCreateTimeStampEx4(3, nullptr, nullptr, nullptr), 1001);
    EXPECT_EQ(KELDORPDFCreateTimeStampEx4(2, nullptr, nullptr, nullptr), 1006);
    // The service road needs a context whose first word is 116.
    TimeStampCreationRequest r{};
    EXPECT_EQ(keldorpdf::CheckCreationRequest(r, false, nullptr, [] { return 1; }), 1300);
    std::uint32_t context = 115;
    r.serviceContext = &context;
    EXPECT_EQ(keldorpdf::CheckCreationRequest(r, false, nullptr, [] { return 1; }), 1300);
    context = 116;
    // Fills the whole array, so no zero ends the text. The check has to stop at the array's size
    // and answer 1201 instead of reading on into the next field.
    std::memset(r.tsaUrl, 'a', sizeof r.tsaUrl);
    EXPECT_EQ(keldorpdf::CheckCreationRequest(r, false, nullptr, [] { return 1; }), 1201);
}

TEST(TokenAcquisition, TimeoutsPoliciesAndCheckModes) {
    // 0 stands for the default of 15 seconds. Other values are seconds turned into milliseconds;
    // the largest input times 1,000 does not fit in 32 bits and would wrap to 4294966296, so the
    // result is held at the maximum.
    EXPECT_EQ(keldorpdf::ConnectionTimeoutMs(0), 15000u);
    EXPECT_EQ(keldorpdf::ConnectionTimeoutMs(30), 30000u);
    EXPECT_EQ(keldorpdf::ConnectionTimeoutMs(4294967295u), 4294967295u) << "bounded, never wrapped";
    EXPECT_EQ(keldorpdf::VerifyPolicyOf(1), 1);
    // The two numberings do not run in step: check mode 2 is policy 3, 3 is policy 4 and 4 is
    // policy 2. A check mode must not be passed on as a policy without this mapping; an unknown
    // one gives 0.
    EXPECT_EQ(keldorpdf::VerifyPolicyOf(2), 3);
    EXPECT_EQ(keldorpdf::VerifyPolicyOf(3), 4);
    EXPECT_EQ(keldorpdf::VerifyPolicyOf(4), 2);
    EXPECT_EQ(keldorpdf::VerifyPolicyOf(5), 0);
}

// The maker's policy arcs as the setting gives them.
struct ArcCase {
    const char* name;
    const char* setting; // null: not set
    std::vector<std::string> arcs;
};
void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.name; }

class MakerPolicyArcs : public testing::TestWithParam<ArcCase> {};

TEST_P(MakerPolicyArcs, ReadFromTheSetting) {
    EXPECT_EQ(keldorpdf::MakerPolicyArcsOf(GetParam().setting), GetParam().arcs);
}

// Commas, semicolons and blanks separate the arcs, a missing final dot is added, and whatever is
// not a dotted number is skipped. "1.1;2.2 3.3" gives two arcs because the third is beyond the
// limit. If nothing usable is left, the default arc applies, just as for an unset or empty
// setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, MakerPolicyArcs,
    testing::Values(ArcCase{"NotSet", nullptr, {"1.2.410.100001.2.1.7."}},
                    ArcCase{"Empty", "", {"1.2.410.100001.2.1.7."}}, ArcCase{"DemoArc", "1.2.3.4.", {"1.2.3.4."}},
                    ArcCase{"FinalDotAdded", "1.2.3.4", {"1.2.3.4."}},
                    ArcCase{"TwoArcs", "1.2.3.4., 1.2.410.100001.2.1.7.", {"1.2.3.4.", "1.2.410.100001.2.1.7."}},
                    ArcCase{"AtMostTwo", "1.1;2.2 3.3", {"1.1.", "2.2."}},
                    ArcCase{"OnlyDottedNumbers", "abc,.,1..2,*,1.2.3.4.", {"1.2.3.4."}},
                    ArcCase{"NothingUsableGivesTheDefault", ", ;x", {"1.2.410.100001.2.1.7."}}),
    [](const testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST(TokenAcquisition, APolicyCountsOnlyUnderAnArcOfTheSetting) {
    {
        lvtest::ScopedEnv setting("LV_MAKER_POLICY_ARCS", "1.2.3.4");
        EXPECT_TRUE(keldorpdf::IsMakerPolicy("1.2.3.4.1"));
        EXPECT_FALSE(keldorpdf::IsMakerPolicy("1.2.3.45.1"));
        EXPECT_FALSE(keldorpdf::IsMakerPolicy("1.2.410.100001.2.1.7.2")) << "the setting replaces the default";
        EXPECT_FALSE(keldorpdf::IsMakerPolicy("1.3.6.1.4.1.99999.1"));
    }
    // The block above has ended, so its value is gone, and here the variable is removed
    // altogether. The answers change within one process, so the setting must not be remembered
    // from the first use.
    lvtest::ScopedEnv unset("LV_MAKER_POLICY_ARCS", nullptr);
    EXPECT_TRUE(keldorpdf::IsMakerPolicy("1.2.410.100001.2.1.7.2"));
    EXPECT_FALSE(keldorpdf::IsMakerPolicy("1.2.3.4.1")) << "the demo arc is no default";
}

// The suites' authority issues under the demo arc: stamping with it works only while the setting
// names that arc.
TEST_F(Creation, TheDemoAuthorityIsTakenOnlyWhenTheSettingNamesItsArc) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    {
        // Holds for the direct call and also for the tool, which is started inside this block and
        // takes over the environment of this process.
        lvtest::ScopedEnv unset("LV_MAKER_POLICY_ARCS", nullptr);
        lvtest::WriteFileText(Path("out.pdf"), "keep me");
        EXPECT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 3156);
        EXPECT_EQ(lvtest::ReadFileText(Path("out.pdf")), "keep me");
        // The tool says which setting decides.
        const lvtest::ToolResult tool = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamp", Path("in.pdf"),
                                                         Path("tool.pdf"), "--url", SharedAuthority().server.Url()});
        EXPECT_EQ(tool.exitCode, 1) << tool.output;
        EXPECT_NE(tool.output.find("LV_MAKER_POLICY_ARCS"), std::string::npos) << tool.output;
        EXPECT_FALSE(std::filesystem::exists(Path("tool.pdf")));
    }
    lvtest::ScopedEnv demo("LV_MAKER_POLICY_ARCS", "1.2.3.4.");
    EXPECT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 1);
    EXPECT_EQ(ListStamps(Path("out.pdf")).count, 1);
}

TEST_F(Creation, ForeignPolicyGives3156AndLeavesTheTargetAlone) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    lvtest::WriteFileText(Path("out.pdf"), "keep me");
    lvtest::TestTsaServer foreign;
    // The same signer as the shared authority, so the certificates cannot be the reason for the
    // refusal. The policy set below is the one difference.
    foreign.SetSigner(SharedAuthority().pki.tsa, {&SharedAuthority().pki.inter});
    lvtest::TsaOptions options;
    options.policy = "1.3.6.1.4.1.99999.1";
    foreign.SetOptions(options);
    StampArgs args;
    args.url = foreign.Url();
    EXPECT_EQ(Stamp(Path("in.pdf"), Path("out.pdf"), args), 3156);
    EXPECT_EQ(lvtest::ReadFileText(Path("out.pdf")), "keep me");
    // The two entries are in.pdf and out.pdf. An unchanged out.pdf alone would not show that the
    // work file was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 2)
        << "no work file is left behind";
}

TEST_F(Creation, TokenBufferReceivesTheTokenWrittenIntoContents) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    std::vector<std::uint8_t> data(8192);
    TimeStampTokenBuffer token{data.data(), static_cast<std::uint32_t>(data.size()), 0, 0};
    StampArgs args;
    args.token = &token;
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf"), args), 1);
    const Listed listed = ListStamps(Path("out.pdf"));
    // On success length has become the size of the token, no longer that of the buffer. This is an
    // ASSERT because the comparison below reads as many bytes from data as the listed token has,
    // without a bound of its own.
    ASSERT_EQ(listed.token.size(), token.length);
    EXPECT_TRUE(std::equal(listed.token.begin(), listed.token.end(), data.begin()));
}

// Mode 2 verifies the output before it reports success: a stamp the user's ROOT store trusts leaves
// the status untouched; without the root there the creation fails with the status kept.
TEST_F(Creation, VerifyingModeReportsTheStatusOnlyWhenTheStampFailsIt) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    // A value that is no result of the verification. The first block has to leave it as it is, and
    // the second relies on that to show that the status was really written.
    std::uint32_t status = 77;
    StampArgs args;
    args.mode = CreationModeCreateAndVerify;
    args.verifyStatus = &status;
    {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, SharedAuthority().pki);
        EXPECT_EQ(Stamp(Path("in.pdf"), Path("trusted.pdf"), args), 1);
        EXPECT_EQ(status, 77u) << "success leaves the status alone";
    }
    {
        // A new sandbox without the authority's root. The stamp is made in the same way as before,
        // so the missing trust is what turns the result into 3161.
        lvtest::CertStoreSandbox empty;
        EXPECT_EQ(Stamp(Path("in.pdf"), Path("untrusted.pdf"), args), 3161);
        EXPECT_NE(status, 77u);
        EXPECT_NE(status, 2501u);
    }
}

TEST_F(Creation, UnreachableTsaFailsAndDiscardsTheWorkFile) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    StampArgs args;
    // Loopback, on a port where no server is expected, so the test does not depend on a network.
    // The timeout of two seconds bounds the wait if the system does not refuse the connection at
    // once.
    args.url = "http://127.0.0.1:9/tsa";
    args.timeoutSeconds = 2;
    const int rc = Stamp(Path("in.pdf"), Path("out.pdf"), args);
    // A range, because the way in which an unreachable address fails can differ from one system to
    // another.
    EXPECT_GE(rc, 1202);
    EXPECT_LE(rc, 1205);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
    // in.pdf is the one file left: neither the output nor the work file exists.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

// ---- the writer's pieces ----

TEST(UpdateWriter, SubsectionsFollowConsecutiveNumbers) {
    // A subsection of a cross-reference table covers numbers without a gap. 12 and 13 share one
    // that starts at 12 with two entries, and 20 needs its own.
    const auto groups = keldorpdf::PDDocWriter::GroupSubsections({{12, {0, 100}}, {13, {0, 200}}, {20, {0, 300}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, 12);
    EXPECT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[1].first, 20);
    EXPECT_EQ(groups[1].entries.size(), 1u);
}

// The digest of the signed ranges when the writer already fed it the source (from the header on)
// while copying: the ranges' remaining bytes complete it, or the ranges are refused.
struct PrefixCase {
    const char* name;
    // Pairs of offset and length, both counted from the header and not from the start of the file.
    std::vector<std::uint64_t> ranges;
    // How many bytes from the header on are already in the digest. They cannot be taken out again,
    // so the first range has to start at 0 and be at least this long.
    std::uint64_t fed;
    bool accepted;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class RangesAfterPrefix : public testing::TestWithParam<PrefixCase> {};

// Feeds the first c.fed bytes as the writer would, then lets FeedRangesAfter add the rest. The
// steps are chained, so the first one that fails leaves out all zero and ok false. The file works
// on a copy because it takes a buffer it may write to.
DigestRecord DigestOf(const std::string& bytes, std::size_t header, const PrefixCase& c, bool* ok) {
    std::string copy = bytes;
    CMemFile file(reinterpret_cast<BYTE*>(copy.data()), static_cast<UINT>(copy.size()));
    keldorpdf::RangeDigest digest(KELDOR_HASH_SHA512);
    DigestRecord out{};
    *ok = digest.Ok() && digest.Update(bytes.data() + header, c.fed) &&
          keldorpdf::FeedRangesAfter(file, static_cast<std::int64_t>(header), c.ranges.data(),
                                     static_cast<int>(c.ranges.size()), c.fed, digest) &&
          digest.Finish(out);
    return out;
}

TEST_P(RangesAfterPrefix, CompleteTheDigestOfTheRangesOrRefuse) {
    const PrefixCase& c = GetParam();
    const std::size_t header = 3;
    std::string bytes = "xyz";
    // Forty different characters, so a byte that is left out, doubled or taken from the wrong
    // place changes the digest.
    for (int i = 0; i < 40; ++i)
        bytes += static_cast<char>('A' + i);
    bool ok = false;
    const DigestRecord got = DigestOf(bytes, header, c, &ok);
    ASSERT_EQ(ok, c.accepted);
    if (!c.accepted) return;
    // The expected digest is built without the code under test, from the ranges joined by hand.
    // For the ranges 0 10 20 5 that is A to J and then U to Y, 15 bytes; with 6 bytes fed,
    // FeedRangesAfter has to add G to J and U to Y.
    std::string signedBytes;
    for (std::size_t i = 0; i + 1 < c.ranges.size(); i += 2)
        signedBytes += bytes.substr(header + c.ranges[i], c.ranges[i + 1]);
    keldorpdf::RangeDigest whole(KELDOR_HASH_SHA512);
    DigestRecord expected{};
    ASSERT_TRUE(whole.Update(signedBytes.data(), signedBytes.size()) && whole.Finish(expected));
    ASSERT_EQ(got.length, expected.length);
    EXPECT_EQ(std::memcmp(got.digest, expected.digest, expected.length), 0);
}

// An empty pair at the end is accepted, even though its offset 0 lies before the other ranges.
// Refused are a first range of 4 when 6 bytes are fed, a start at 2, a second range at 8 when the
// first ends at 10, a range at 12 after one at 20, and 20 + 30 in a file with 40 bytes after the
// header.
INSTANTIATE_TEST_SUITE_P(Cases, RangesAfterPrefix,
                         testing::Values(PrefixCase{"NothingFed", {0, 10, 20, 5}, 0, true},
                                         PrefixCase{"PartOfTheFirstRangeFed", {0, 10, 20, 5}, 6, true},
                                         PrefixCase{"AllOfTheFirstRangeFed", {0, 10, 20, 5}, 10, true},
                                         PrefixCase{"EightValuesWithEmptyTail", {0, 10, 12, 4, 20, 5, 0, 0}, 6, true},
                                         PrefixCase{"FirstRangeShorterThanTheFedBytes", {0, 4, 20, 5}, 6, false},
                                         PrefixCase{"FirstRangeNotAtTheHeader", {2, 10, 20, 5}, 6, false},
                                         PrefixCase{"OverlappingRanges", {0, 10, 8, 5}, 6, false},
                                         PrefixCase{"RangesRunningBackwards", {0, 10, 20, 5, 12, 4}, 6, false},
                                         PrefixCase{"RangePastTheEnd", {0, 10, 20, 30}, 6, false}),
                         [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// A file in memory that counts the bytes read through the stream, by its position or positioned
// reads.
class CountingMemFile : public CMemFile {
public:
    CountingMemFile(BYTE* buffer, UINT size) : CMemFile(buffer, size) {}
    UINT Read(void* buffer, UINT count) override {
        // Counts what was delivered and not what was asked for, so a request that runs past the
        // end adds just the bytes that exist.
        const UINT got = CMemFile::Read(buffer, count);
        read += got;
        return got;
    }
    UINT ReadAt(void* buffer, UINT count, ULONGLONG position) const override {
        const UINT got = CMemFile::ReadAt(buffer, count, position);
        read += got;
        return got;
    }
    // Mutable because ReadAt is const and still has to count.
    mutable std::uint64_t read = 0;
};

// Three bytes before a "header" at 3, then 3,000 bytes, in a counting file with the prefix digests
// over it.
struct PrefixFile {
    static std::string Bytes() {
        std::string bytes = "xyz";
        // The pattern repeats after 53 bytes. With the three bytes in front the file is 3,003
        // bytes long, so 3,000 is the longest first range that can be accepted.
        for (int i = 0; i < 3000; ++i)
            bytes += static_cast<char>('A' + i % 53);
        return bytes;
    }
    static constexpr std::size_t header = 3;
    // The members are built in the order they are declared, and each needs the one before it: copy
    // is made from bytes, file uses the memory of copy, and prefixes reads file. They must not be
    // reordered.
    const std::string bytes = Bytes();
    std::string copy = bytes;
    CountingMemFile file{reinterpret_cast<BYTE*>(copy.data()), static_cast<UINT>(copy.size())};
    keldorpdf::PrefixDigests prefixes{file, static_cast<std::int64_t>(header)};
};

// The digest (finished here) equals the digest of the expected bytes alone.
void ExpectDigestOf(keldorpdf::RangeDigest& digest, int algorithm, std::string_view expectedBytes) {
    DigestRecord got{}, expected{};
    ASSERT_TRUE(digest.Finish(got));
    // A second digest, fed in one piece from memory, so it shares nothing with the reading under
    // test. The lengths are compared before the bytes because the length bounds the comparison.
    keldorpdf::RangeDigest alone(algorithm);
    ASSERT_TRUE(alone.Update(expectedBytes.data(), expectedBytes.size()) && alone.Finish(expected));
    ASSERT_EQ(got.length, expected.length);
    EXPECT_EQ(std::memcmp(got.digest, expected.digest, expected.length), 0);
}

// Stamps of one file asked in any order, with two algorithms: each digest of a first range taken
// from the shared forward reading equals the digest of those bytes alone, and a range past the
// end of the file is refused without spoiling the ones after it.
TEST(PrefixDigests, EveryStartEqualsTheDigestOfItsBytesAlone) {
    PrefixFile f;
    struct Ask {
        int algorithm;
        std::uint64_t length;
        bool accepted;
    };
    // The lengths go up, down and repeat, and the two algorithms alternate, so no ask can count on
    // continuing from the one before. 5000 is more than the 3,000 bytes available; the asks after
    // it show that the refusal left the state usable. Length 0 is valid and stands for no bytes at
    // all.
    const Ask asks[] = {
        {KELDOR_HASH_SHA512, 100, true},  {KELDOR_HASH_SHA512, 2500, true}, {KELDOR_HASH_SHA256, 7, true},
        {KELDOR_HASH_SHA512, 2500, true}, {KELDOR_HASH_SHA512, 40, true},   {KELDOR_HASH_SHA512, 5000, false},
        {KELDOR_HASH_SHA512, 2999, true}, {KELDOR_HASH_SHA256, 3000, true}, {KELDOR_HASH_SHA256, 0, true}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(std::to_string(a.length));
        keldorpdf::RangeDigest digest(a.algorithm);
        ASSERT_EQ(f.prefixes.Start(a.algorithm, a.length, digest), a.accepted);
        if (!a.accepted) continue;
        // Start hands out a digest that can still take more bytes, as the second range of a stamp
        // needs. It also has to be a separate copy: 2500 is asked twice, and the second answer
        // would be wrong if the first "tail" had gone into shared state.
        ASSERT_TRUE(digest.Update("tail", 4));
        ExpectDigestOf(digest, a.algorithm, f.bytes.substr(PrefixFile::header, a.length) + "tail");
    }
}

// The stamps of a chain verified newest first (as the long-term check of an extension does): with
// their first ranges announced, every digest is right and each byte is read once.
TEST(PrefixDigests, AnnouncedLengthsAskedNewestFirstReadEachByteOnce) {
    PrefixFile f;
    const std::uint64_t lengths[] = {100, 700, 1500, 2900};
    // Announcing the lengths lets the one forward reading keep a copy of its state at 100, 700 and
    // 1500 on the way to 2900. The later, shorter asks are then answered without going back in the
    // file.
    for (std::uint64_t length : lengths)
        f.prefixes.Expect(length);
    // 1500 and 2900 come a second time at the end, so a kept state has to survive being used.
    for (std::uint64_t length : {2900, 1500, 700, 100, 1500, 2900}) {
        SCOPED_TRACE(std::to_string(length));
        keldorpdf::RangeDigest digest(KELDOR_HASH_SHA512);
        ASSERT_TRUE(f.prefixes.Start(KELDOR_HASH_SHA512, length, digest));
        ExpectDigestOf(digest, KELDOR_HASH_SHA512, std::string_view(f.bytes).substr(PrefixFile::header, length));
    }
    // Reading from the start for each of the four lengths would cost 2900 + 1500 + 700 + 100 =
    // 5200 bytes.
    EXPECT_EQ(f.file.read, 2900u);
}

// Stamps verified in file order with their lengths announced: a length past the end of the file is
// refused, another algorithm has its own forward reading, each digest is right and each algorithm
// reads each byte once.
TEST(PrefixDigests, AnnouncedLengthsAskedInFileOrderReadEachByteOnce) {
    PrefixFile f;
    // 5000 is announced although the file cannot supply it. It must neither stop the reading for
    // the other lengths nor add to the count.
    for (std::uint64_t length : {100, 700, 1500, 2900, 5000})
        f.prefixes.Expect(length);
    struct Ask {
        int algorithm;
        std::uint64_t length;
        bool accepted;
    };
    // The SHA-256 ask sits in the middle of the SHA-512 ones, so the two readings must not disturb
    // each other's place in the file. The last ask repeats 2900 after the refusal.
    const Ask asks[] = {{KELDOR_HASH_SHA512, 100, true},  {KELDOR_HASH_SHA512, 700, true},
                        {KELDOR_HASH_SHA256, 700, true},  {KELDOR_HASH_SHA512, 1500, true},
                        {KELDOR_HASH_SHA512, 2900, true}, {KELDOR_HASH_SHA512, 5000, false},
                        {KELDOR_HASH_SHA512, 2900, true}};
    for (const Ask& a : asks) {
        SCOPED_TRACE(std::to_string(a.algorithm) + " " + std::to_string(a.length));
        keldorpdf::RangeDigest digest(a.algorithm);
        ASSERT_EQ(f.prefixes.Start(a.algorithm, a.length, digest), a.accepted);
        if (a.accepted)
            ExpectDigestOf(digest, a.algorithm, std::string_view(f.bytes).substr(PrefixFile::header, a.length));
    }
    // SHA-512 up to 2900 (5000 lies past the end and reads nothing), SHA-256 up to 700.
    EXPECT_EQ(f.file.read, 2900u + 700u);
}

// Asks over a file of a few megabytes with junk before its header, larger than the blocks a
// digest reads: every digest equals the one of its bytes alone, also for another algorithm and
// for a reader that counts from another header.
TEST(PrefixDigests, MegabytesAfterJunkGiveTheDigestsOfTheirBytes) {
    std::string bytes = "junk\n%PDF-1.7\n";
    // A fixed seed gives the same bytes in every run. The unsigned product wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat quickly. Without a
    // short pattern, exchanged or shifted blocks cannot go unnoticed.
    unsigned seed = 7u;
    // 7 * 2^19 is three and a half megabytes, enough for the longest ask of 3 megabytes and 200
    // bytes counted from the header.
    while (bytes.size() < (std::size_t{7} << 19)) {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 24);
    }
    std::string copy = bytes;
    CMemFile file(reinterpret_cast<BYTE*>(copy.data()), static_cast<UINT>(copy.size()));
    const std::uint64_t mb = std::uint64_t{1} << 20;
    struct Ask {
        std::int64_t header;
        int algorithm;
        std::uint64_t length;
    };
    const Ask asks[] = {{5, KELDOR_HASH_SHA512, 10},          {5, KELDOR_HASH_SHA512, 2 * mb + 7},
                        {5, KELDOR_HASH_SHA512, mb},          {5, KELDOR_HASH_SHA512, 3 * mb + 100},
                        {5, KELDOR_HASH_SHA256, 2 * mb},      {6, KELDOR_HASH_SHA512, 2 * mb + 1},
                        {5, KELDOR_HASH_SHA512, 3 * mb + 200}};
    // The header position is fixed when the object is made, so each position needs its own object.
    // Both read the same file, and the asks switch between them, so neither can expect the file
    // position to be where it left it.
    keldorpdf::PrefixDigests atFive(file, 5);
    keldorpdf::PrefixDigests atSix(file, 6);
    for (const Ask& a : asks) {
        SCOPED_TRACE(std::to_string(a.length));
        keldorpdf::RangeDigest digest(a.algorithm);
        ASSERT_TRUE((a.header == 5 ? atFive : atSix).Start(a.algorithm, a.length, digest));
        ExpectDigestOf(digest, a.algorithm,
                       std::string_view(bytes).substr(static_cast<std::size_t>(a.header), a.length));
    }
}

// Over a file of hundreds of megabytes (past 32-bit lengths' halves): a digest continued from the
// copy at a shorter length still equals the digest of its bytes, up to the whole file. The file
// is sparse, with a few marks that make every position count.
TEST(PrefixDigests, HundredsOfMegabytesContinueFromShorterCopies) {
    lvtest::TempDir dir;
    const std::string path = dir.File("large.pdf");
    const std::uint64_t mb = std::uint64_t{1} << 20;
    const std::uint64_t size = 300 * mb + 123;
    {
        // The block closes the file before it is opened again for reading, so all that was written
        // is there by then.
        CFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        out.Write("%PDF-1.7\n", 9);
        // Places a mark every 37 megabytes, from 37 to 296, which makes eight. The first ask, a
        // little over 150 megabytes, covers four of them and the second covers all eight, so the
        // digests do not depend on zeros alone.
        for (std::uint64_t at = 37 * mb; at < size; at += 37 * mb) {
            out.Seek(static_cast<LONGLONG>(at), CFile::begin);
            out.Write("mark", 4);
        }
        // The last mark ends before the wanted size, so the length is set explicitly; the third
        // ask needs the file to be exactly this long.
        out.SetLength(size);
    }
    CFile file(path.c_str(), CFile::modeRead | CFile::typeBinary);
    // A second handle for the comparison. Reading through the first one would move its position
    // under the prefix digests.
    CFile plain(path.c_str(), CFile::modeRead | CFile::typeBinary);
    keldorpdf::PrefixDigests prefixes(file, 0);
    for (const std::uint64_t length : {150 * mb + 5, 299 * mb + 17, size}) {
        SCOPED_TRACE(std::to_string(length));
        keldorpdf::RangeDigest digest(KELDOR_HASH_SHA512), alone(KELDOR_HASH_SHA512);
        ASSERT_TRUE(prefixes.Start(KELDOR_HASH_SHA512, length, digest));
        ASSERT_TRUE(keldorpdf::FeedRange(plain, 0, 0, length, alone));
        DigestRecord got{}, expected{};
        ASSERT_TRUE(digest.Finish(got) && alone.Finish(expected));
        ASSERT_EQ(got.length, expected.length);
        EXPECT_EQ(std::memcmp(got.digest, expected.digest, expected.length), 0);
    }
}

// The update has to use the same kind of cross-reference section as its source. Each output is cut
// at the source's length, because otherwise the source's own table or stream would be found.
TEST_F(Creation, ClassicSourceGetsATableAndStreamSourceAStream) {
    lvtest::WriteFileText(Path("classic.pdf"), lvtest::MakeBasePdf(1));
    ASSERT_EQ(Stamp(Path("classic.pdf"), Path("classic-out.pdf")), 1);
    const std::string classic =
        lvtest::ReadFileText(Path("classic-out.pdf")).substr(lvtest::ReadFileText(Path("classic.pdf")).size());
    EXPECT_NE(classic.find("\nxref\n"), std::string::npos);
    EXPECT_NE(classic.find("trailer\n"), std::string::npos);
    EXPECT_EQ(classic.find("/XRef"), std::string::npos);

    ASSERT_EQ(lvtest::RunQpdf({"--object-streams=generate", Path("classic.pdf"), Path("stream.pdf")}), 0);
    ASSERT_EQ(Stamp(Path("stream.pdf"), Path("stream-out.pdf")), 1);
    const std::string stream =
        lvtest::ReadFileText(Path("stream-out.pdf")).substr(lvtest::ReadFileText(Path("stream.pdf")).size());
    EXPECT_EQ(stream.find("\nxref\n"), std::string::npos);
    EXPECT_NE(stream.find("/Type/XRef"), std::string::npos);
    // An entry takes 1 + 4 + 2 = 7 bytes, with four of them for the offset.
    EXPECT_NE(stream.find("/W[1 4 2]"), std::string::npos);
}

TEST_F(Creation, HybridSourceDropsXRefStm) {
    lvtest::PdfFixtureBuilder b("1.5");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    lvtest::PdfFixtureBuilder::XRefOptions hybrid;
    hybrid.kind = lvtest::PdfFixtureBuilder::XRefKind::Hybrid;
    b.EndRevision(hybrid, "/Root 1 0 R");
    lvtest::WriteFileText(Path("in.pdf"), b.Bytes());
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 1);
    // The source's own trailer names XRefStm, so the search may look at the appended part alone.
    const std::string update = lvtest::ReadFileText(Path("out.pdf")).substr(b.Bytes().size());
    EXPECT_EQ(update.find("XRefStm"), std::string::npos);
    EXPECT_NE(update.find("trailer\n"), std::string::npos);
    CheckStampedFile(Path("out.pdf"), dir);
}

TEST_F(Creation, IdentifierRules) {
    // No /ID: two equal new strings.
    lvtest::WriteFileText(Path("in.pdf"), JunkPdf());
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf")), 1);
    std::smatch m;
    // Kept in a named string, because the matches hold positions inside it and m is read again
    // after the second stamp.
    const std::string out = lvtest::ReadFileText(Path("out.pdf"));
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(/ID\[<([0-9a-f]{32})>\s*<([0-9a-f]{32})>\])")));
    EXPECT_EQ(m[1].str(), m[2].str());
    // Stamping again keeps the first and changes the second.
    ASSERT_EQ(Stamp(Path("out.pdf"), Path("again.pdf")), 1);
    // Cuts off the first stamped file, whose /ID has the same form and would otherwise be the
    // first match.
    const std::string again = lvtest::ReadFileText(Path("again.pdf")).substr(out.size());
    std::smatch n;
    ASSERT_TRUE(std::regex_search(again, n, std::regex(R"(/ID\[<([0-9a-f]{32})>\s*<([0-9a-f]{32})>\])")));
    EXPECT_EQ(n[1].str(), m[1].str());
    EXPECT_NE(n[2].str(), m[2].str());
}

TEST_F(Creation, MetadataDatesInTheStampZone) {
    lvtest::PdfFixtureBuilder b("1.4");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    // A date takes 25 characters. The first value has four blanks after it, which must still be
    // there afterwards; the second fits exactly; the third has just five characters, so a date
    // does not fit in.
    b.AddStream(4, "/Type /Metadata /Subtype /XML",
                "<x><pdf:ModDate>2000-01-01T00:00:00+00:00    </pdf:ModDate>"
                "<xap:ModifyDate>2000-01-01T00:00:00+00:00</xap:ModifyDate>"
                "<xap:MetadataDate>short</xap:MetadataDate></x>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("in.pdf"), b.Bytes());
    StampArgs args;
    args.zoneKey = 1;
    // 540 minutes are nine hours, which is why the patterns below expect +09:00 instead of the
    // +00:00 in the source.
    args.zoneOffsetMinutes = 540;
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("out.pdf"), args), 1);
    const std::string update = lvtest::ReadFileText(Path("out.pdf")).substr(b.Bytes().size());
    EXPECT_TRUE(std::regex_search(
        update, std::regex(R"(<pdf:ModDate>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+09:00    </pdf:ModDate>)")))
        << update;
    EXPECT_TRUE(std::regex_search(
        update, std::regex(R"(<xap:ModifyDate>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+09:00</xap:ModifyDate>)")));
    EXPECT_NE(update.find("<xap:MetadataDate>short</xap:MetadataDate>"), std::string::npos) << "too short: left";
    CheckStampedFile(Path("out.pdf"), dir);
}

TEST_F(Creation, MemoryOutputTooSmallIsMemorySmallAndZeroed) {
    const std::string pdf = lvtest::MakeBasePdf(1);
    std::vector<std::uint8_t> source(pdf.begin(), pdf.end());
    // Room for the source and 100 bytes more, which is too little for the update. It starts as
    // zeros, so a byte that is not zero at the end was written by the creation and not cleared.
    std::vector<std::uint8_t> output(pdf.size() + 100, 0);
    KELDORPDFDocument* in = nullptr;
    KELDORPDFDocument* out = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(source.data(), static_cast<std::uint32_t>(source.size()), DocumentOpenRead, &in),
              1);
    ASSERT_EQ(
        KELDORPDFDocOpenMemory(output.data(), static_cast<std::uint32_t>(output.size()), DocumentOpenUpdate, &out), 1);
    HTTP3161CreationRequest request{};
    std::snprintf(request.tsaUrl, sizeof request.tsaUrl, "%s", SharedAuthority().server.Url().c_str());
    request.checkMode = 2;
    request.source.document = in;
    request.output.output = out;
    request.zoneKey = 10;
    request.seal.sealKind = 1;
    EXPECT_EQ(KELDORPDFHTTP3161CreateTimeStampEx2(&request, nullptr), 3054);
    EXPECT_EQ(KELDORPDFDocClose(in), 1);
    EXPECT_EQ(KELDORPDFDocClose(out), 1);
    for (std::size_t i = 0; i < output.size(); ++i)
        if (output[i] != 0) {
            // Reports the first such byte and stops, so that a copied source does not give
            // thousands of failures.
            ADD_FAILURE() << "byte " << i << " kept";
            break;
        }
}

TEST_F(Creation, MemoryOutputRoundTrip) {
    const std::string pdf = lvtest::MakeBasePdf(1);
    std::vector<std::uint8_t> source(pdf.begin(), pdf.end());
    // 64 KiB beyond the source leave enough room for the length in front and the whole update.
    std::vector<std::uint8_t> output(pdf.size() + 64 * 1024, 0);
    KELDORPDFDocument* in = nullptr;
    KELDORPDFDocument* out = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenMemory(source.data(), static_cast<std::uint32_t>(source.size()), DocumentOpenRead, &in),
              1);
    ASSERT_EQ(
        KELDORPDFDocOpenMemory(output.data(), static_cast<std::uint32_t>(output.size()), DocumentOpenUpdate, &out), 1);
    HTTP3161CreationRequestEx3 request{};
    std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s", SharedAuthority().server.Url().c_str());
    request.request.checkMode = 3;
    request.request.source.document = in;
    request.request.output.output = out;
    request.request.zoneKey = 10;
    request.request.seal.sealKind = 1;
    ASSERT_EQ(KELDORPDFHTTP3161CreateTimeStampEx3(&request, nullptr), 1);
    EXPECT_EQ(KELDORPDFDocClose(in), 1);
    EXPECT_EQ(KELDORPDFDocClose(out), 1);
    std::uint32_t length = 0;
    // A memory output starts with four bytes that hold the length of the document, and the PDF
    // itself begins at byte 4. The buffer is larger than the result, so this length is the way to
    // know where the document ends.
    std::memcpy(&length, output.data(), 4);
    ASSERT_GT(length, pdf.size());
    lvtest::WriteFileText(Path("out.pdf"), std::string(output.begin() + 4, output.begin() + 4 + length));
    CheckStampedFile(Path("out.pdf"), dir);
}

} // namespace

namespace {

// lvpdf stamp: prints the result and the new field, writes OUT only on success.
TEST_F(Creation, LvpdfStampWritesOutOnlyOnSuccess) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    // The zone is given as key and offset, here the same 1 and 540 that Stamp uses by default.
    lvtest::ToolResult ok = lvtest::RunTool({lvpdf, "stamp", Path("in.pdf"), Path("out.pdf"), "--url",
                                             SharedAuthority().server.Url(), "--check", "2", "--zone", "1:540"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(ok.output.find("result: 1\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("field: lumivane KAVELMOR3161_1\n"), std::string::npos) << ok.output;
    CheckStampedFile(Path("out.pdf"), dir);

    // The target already exists, so the test can tell a run that leaves it alone from one that
    // empties it before it fails.
    lvtest::WriteFileText(Path("kept.pdf"), "keep me");
    lvtest::ToolResult refused = lvtest::RunTool(
        {lvpdf, "stamp", Path("in.pdf"), Path("kept.pdf"), "--url", "http://127.0.0.1:9/tsa", "--check", "2"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(lvtest::ReadFileText(Path("kept.pdf")), "keep me");
    lvtest::ToolResult usage =
        lvtest::RunTool({lvpdf, "stamp", Path("in.pdf"), Path("x.pdf"), "--url", "u", "--mode", "3"});
    // Wrong arguments end with 2 and a failed creation with 1, so a script can tell them apart.
    // Mode 3 is unknown to the library too.
    EXPECT_EQ(usage.exitCode, 2) << usage.output;
}

// An earlier stamp whose /Contents is all zeros, blank or holds a digit that is not hexadecimal
// makes every list and verification of the document fail as a whole: a stamp added over it could
// never be read. Creation refuses such a document with the same code, in every mode, before it
// asks the authority or writes anything.
TEST_F(Creation, AnEarlierStampThatCannotBeReadIsRefusedBeforeAnyWork) {
    lvtest::WriteFileText(Path("in.pdf"), lvtest::MakeBasePdf(1));
    ASSERT_EQ(Stamp(Path("in.pdf"), Path("stamped.pdf")), 1);
    const std::string stamped = lvtest::ReadFileText(Path("stamped.pdf"));
    std::smatch hole;
    // The pattern needs a hexadecimal string after the key, so a page's reference to its content
    // stream does not match. Group 1 holds the digits without the brackets.
    ASSERT_TRUE(std::regex_search(stamped, hole, std::regex(R"(/Contents\s*<([0-9A-Fa-f]+)>)")));
    const std::size_t open = static_cast<std::size_t>(hole.position(1));
    const std::size_t digits = static_cast<std::size_t>(hole.length(1));
    struct Case {
        const char* name;
        std::string contents;
    };
    // Each damaged text has the length of the original. All offsets in the file and in /ByteRange
    // stay right, and the contents of the stamp are the one thing that is wrong.
    std::string badDigit = stamped.substr(open, digits);
    badDigit[10] = 'G';
    const Case cases[] = {{"all zeros", std::string(digits, '0')},
                          {"blank", std::string(digits, ' ')},
                          {"a digit that is not hexadecimal", badDigit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = stamped;
        damaged.replace(open, digits, c.contents);
        lvtest::WriteFileText(Path("damaged.pdf"), damaged);
        // The listing's code is the reference: creation has to answer the same one for the same
        // file. Either of the two codes is accepted, because the kinds of damage need not share
        // one.
        const int listed = ListStamps(Path("damaged.pdf")).result;
        EXPECT_TRUE(listed == 2508 || listed == 3400) << listed;
        const int before = SharedAuthority().server.Requests();
        for (std::uint32_t mode : {CreationModeDryRun, CreationModeCreate}) {
            StampArgs args;
            args.mode = mode;
            EXPECT_EQ(Stamp(Path("damaged.pdf"), Path("out.pdf"), args), listed) << "mode " << mode;
            EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
            char detail[512];
            // Goes in as the size of the buffer and comes back as the length of the text, which is
            // then used to build the string.
            std::uint32_t length = sizeof detail;
            ASSERT_EQ(KELDORPDFPRVGetFailureDetail(detail, &length), 1);
            EXPECT_NE(std::string(detail, length).find("an earlier time stamp of the document cannot be read"),
                      std::string::npos)
                << detail;
        }
        EXPECT_EQ(SharedAuthority().server.Requests(), before);
    }
}

} // namespace
