// Visible seals made through the creation exports: placement on the page, the form resources, the
// catalog version, the signed layout of a seal (8 byte-range values, the contents header, the seal
// reference in /ImprintInfo) and the token's time written into /M and the seal text, on every
// kind of source; checked by the library's lists, qpdf, openssl ts and pdftoppm.
#include "LibraryVerification.h"
#include "KELDORException.h"
#include "KeldorPdfCreation.h"
#include "LibraryTimeText.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "SealAppearance.h"
#include "SealPlacement.h"
#include "SealTestSupport.h"
#include "StampTestSupport.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldor.h"
#include "keldorpdf.h"
#include "keldorutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using keldorpdf::PageBox;
using keldorpdf::PDDocPoint;
using keldorpdf::SealRect;

// ---- placement, without a document ----

struct UnitCase {
    // Appears as the test's name suffix through the generator lambda, so it may hold letters,
    // digits and underscores only and must be unique within the suite.
    const char* name;
    // The unit number as it stands in the record: 1 is millimetres, 2 inches, 3 points. The
    // conversion always goes to points.
    std::uint32_t from;
    // Used for both coordinates, so a conversion that handles only x or only y fails its case.
    std::uint32_t value;
    double points;
};
// googletest finds this overload by argument-dependent lookup and prints the case by its name.
// Without it the struct would be dumped as raw bytes, including the pointer, which changes from
// run to run. The other PrintTo functions here serve the same purpose.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class SealPointUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(SealPointUnits, ConvertToPoints) {
    PDDocPoint point;
    // The record's order is unit, origin, x, y. The origin is set to 1, which differs from most of
    // the unit numbers in the cases, so swapped elements show up.
    const std::uint32_t record[4] = {GetParam().from, 1, GetParam().value, GetParam().value};
    point.Assign(record);
    EXPECT_EQ(point.extra, 1u) << "the origin travels with the point";
    point.ConvertTo(keldorpdf::kUnitPoint);
    EXPECT_NEAR(point.x, GetParam().points, 1e-9);
    EXPECT_NEAR(point.y, GetParam().points, 1e-9);
    EXPECT_EQ(point.unit, keldorpdf::kUnitPoint);
}

// One inch is 72 points and 25.4 millimetres: 254 mm are 10 inches and so 720 points, and 3 inches
// are 216 points. The last case is the largest 32-bit value, which would come out as -1 if the
// coordinate passed through a signed 32-bit integer on its way to double.
INSTANTIATE_TEST_SUITE_P(Cases, SealPointUnits,
                         testing::Values(UnitCase{"Millimetres", 1, 254, 720.0}, UnitCase{"Inches", 2, 3, 216.0},
                                         UnitCase{"Points", 3, 100, 100.0},
                                         UnitCase{"LargestUnsigned", 3, 4294967295u, 4294967295.0}),
                         [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

// Units 1 to 3 are known, so 4 is the first number past them. Assign must take the record without
// complaint, because it is called outside the try block; the refusal belongs to ConvertTo. FAIL is
// reached only when nothing was thrown, and the test pins both the text and the code of the
// exception.
TEST(SealPlacement, AnUnknownUnitIsRefused) {
    PDDocPoint point;
    const std::uint32_t record[4] = {4, 1, 10, 10};
    point.Assign(record);
    try {
        point.ConvertTo(keldorpdf::kUnitPoint);
        FAIL();
    } catch (const KAVELMORFormatException& e) {
        EXPECT_EQ(e.GetText(), "bad unit was set.");
        EXPECT_EQ(e.GetCode(), 1000);
    }
}

// Fills the point directly instead of through Assign, so coordinates need not be unsigned
// integers. Origin 1 measures y from the top of the page as shown, origin 2 from its bottom.
PDDocPoint PointsAt(double x, double y, std::uint32_t origin) {
    PDDocPoint p;
    p.x = x;
    p.y = y;
    p.unit = keldorpdf::kUnitPoint;
    p.extra = origin;
    return p;
}

// With origin 1 the result is the seal's lower edge: page height minus y minus seal height, here
// 842 - 0 - 26 = 816. Turned by 90 the shown height is 595, which gives 595 - 26 = 569.
TEST(SealPlacement, KindThreeAtTheTopLeftOfAnA4Page) {
    const SealRect seal = keldorpdf::PlaceSeal(PointsAt(0, 0, 1), 205, 26, PageBox{0, 0, 595, 842}, 0);
    EXPECT_EQ(seal.x, 0);
    EXPECT_EQ(seal.y, 816);
    // A page turned by 90 shows its box's width as its height.
    EXPECT_EQ(keldorpdf::PlaceSeal(PointsAt(0, 0, 1), 205, 26, PageBox{0, 0, 595, 842}, 90).y, 569);
    // With origin 2 the y value is already the lower edge and passes through unchanged, whatever
    // the seal's height.
    EXPECT_EQ(keldorpdf::PlaceSeal(PointsAt(10, 20, 2), 70, 70, PageBox{0, 0, 595, 842}, 0).y, 20);
}

struct OutsideCase {
    const char* name;
    double x, y;
    std::uint32_t origin;
    int rotation;
    // 3132 stands for a seal that does not lie wholly on the page as shown, 1000 for an origin
    // number that is not known.
    int code;
};
void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.name; }

class SealPlacementRefusal : public testing::TestWithParam<OutsideCase> {};

// Each case places a 205 x 26 seal on a 595 x 842 box. A seal that sticks out is refused rather
// than moved or clipped, and the caller tells the reasons apart by the exception's code alone.
TEST_P(SealPlacementRefusal, NamesTheFault) {
    const OutsideCase& c = GetParam();
    try {
        keldorpdf::PlaceSeal(PointsAt(c.x, c.y, c.origin), 205, 26, PageBox{0, 0, 595, 842}, c.rotation);
        FAIL();
    } catch (const KAVELMORFormatException& e) {
        EXPECT_EQ(e.GetCode(), c.code) << e.GetText();
    }
}

// RightEdge is one point too far: 391 + 205 = 596 against a width of 595. BelowTheBottomFromTheTop
// misses by one as well: 842 - 817 - 26 = -1. On the page turned by 90 the shown width is 842, and
// 700 + 205 = 905 goes past it.
INSTANTIATE_TEST_SUITE_P(Cases, SealPlacementRefusal,
                         testing::Values(OutsideCase{"RightEdge", 391, 0, 2, 0, 3132},
                                         OutsideCase{"BelowTheBottomFromTheTop", 0, 817, 1, 0, 3132},
                                         OutsideCase{"TurnedPageIsNarrower", 700, 0, 2, 90, 3132},
                                         OutsideCase{"UnknownOrigin", 0, 0, 3, 0, 1000}),
                         [](const testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });

struct WidgetCase {
    int rotation;
    // Left, bottom, right, top in the page's own unturned space, with the box origin already
    // added.
    double rect[4];
};
void PrintTo(const WidgetCase& c, std::ostream* os) { *os << "rotation " << c.rotation; }

class SealWidgetRect : public testing::TestWithParam<WidgetCase> {};

// PlaceSeal works on the page as the reader sees it, while a widget's /Rect is in unturned page
// space. WidgetRect bridges the two, and width and height change places at 90 and 270. The box
// origin is not zero here, so a forgotten offset is noticed in every rotation.
TEST_P(SealWidgetRect, TurnsBackIntoThePageSpaceAndMovesByTheBoxOrigin) {
    double rect[4];
    // A 70 x 26 seal at (10, 20) of the page as shown, on a box at (5, 7) of 600 x 800.
    keldorpdf::WidgetRect(SealRect{10, 20, 70, 26}, PageBox{5, 7, 600, 800}, GetParam().rotation, rect);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(rect[i], GetParam().rect[i]) << i;
}

// At 90 the left edge is 5 + 600 - 20 - 26 = 559 and the bottom 7 + 10 = 17. At 180 they are 5 +
// 600 - 10 - 70 = 525 and 7 + 800 - 20 - 26 = 761. At 270 they are 5 + 20 = 25 and 7 + 800 - 10 -
// 70 = 727.
INSTANTIATE_TEST_SUITE_P(Cases, SealWidgetRect,
                         testing::Values(WidgetCase{0, {15, 27, 85, 53}}, WidgetCase{90, {559, 17, 585, 87}},
                                         WidgetCase{180, {525, 761, 595, 787}}, WidgetCase{270, {25, 727, 51, 797}}),
                         [](const testing::TestParamInfo<WidgetCase>& info) {
                             return "Rotation" + std::to_string(info.param.rotation);
                         });

// ---- stamps made through the exports ----

using stamptest::Authority;
using stamptest::SharedAuthority;

// What one stamp is made with; a test changes only the members it is about. CheckSealFile takes
// the same object and reads the seal kind, the passwords and the zone from it, so those must match
// how the file was stamped.
struct SealArgs {
    // By default a kind 2 seal on the first page, at (100, 100) in points (unit 3) measured from
    // the bottom (origin 2), with date format 1 and time format 1.
    SealOptions seal{2, 1, 0, 3, 2, 100, 100, 1, 1, 0};
    // An empty password means that none is given; both stay empty for a source that is not
    // encrypted.
    std::string user;
    std::string owner;
    std::uint32_t zoneKey = 1;
    // 540 minutes are 9 hours, which the update writes as +09:00. PdfDateText takes seconds
    // instead, so callers multiply this by 60.
    std::int32_t zoneOffsetMinutes = 540;
    std::uint32_t mode = CreationModeCreate;
};

// Stamps in into out through KELDORPDFCreateTimeStampEx4 (plain HTTP); answers the result.
int StampSeal(const std::string& in, const std::string& out, const SealArgs& args) {
    // An EXPECT and not an ASSERT: googletest's fatal assertions return without a value and so
    // compile only in functions returning void. The other helpers with a result do the same, so a
    // failure in them is recorded but the helper runs on.
    EXPECT_TRUE(sealtest::UseBuiltImprintLibrary());
    // The lambda runs with both documents open and its result becomes that of StampSeal, so tests
    // can compare export codes such as 3132 directly. The request holds pointers to the local
    // passwords and documents, which is why it is built and used within this one call.
    return stamptest::WriteFromTo(in, out, [&](KELDORPDFDocument* source, KELDORPDFDocument* output) {
        PDFPasswordsEx3 passwords = stamptest::Passwords(args.user, args.owner);
        // Zero-initialised, so members not set below reach the export as 0 or null and not as
        // leftovers of the stack.
        TimeStampCreationRequestEx4 request{};
        request.useHTTP3161 = 1;
        std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s",
                      SharedAuthority().server.Url().c_str());
        request.request.checkMode = TimeStampCheckSignatureOnly;
        request.request.source.document = source;
        request.request.source.passwords = &passwords;
        request.request.output.output = output;
        request.request.zoneKey = args.zoneKey;
        request.request.zoneOffsetMinutes = args.zoneOffsetMinutes;
        request.request.seal = args.seal;
        std::uint32_t status = 0;
        return KELDORPDFCreateTimeStampEx4(args.mode, &request, &status, nullptr);
    });
}

// The newest stamp as the library lists it.
struct Listed {
    // Stays 0 when the document cannot be opened, which no caller takes for success.
    int result = 0;
    std::vector<std::uint8_t> token;
    std::vector<std::uint8_t> digest;
    std::vector<std::uint8_t> imprint;
    // Stays -1 when the list holds no token or the token's information cannot be read.
    std::int64_t time = -1; // the token's generation time
};

// Reads the stamp list and then the token itself. The digest comes from the document's entry and
// the imprint from inside the token, so a caller that compares the two checks that the token was
// issued for this very document.
Listed ListNewest(const std::string& path, const std::string& user, const std::string& owner) {
    Listed listed;
    KELDORPDFDocument* doc = nullptr;
    if (KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc) != 1) return listed;
    PDFPasswordsEx3 passwords = stamptest::Passwords(user, owner);
    PDFDocumentRequestEx3 request{doc, &passwords};
    TimeStampVRIEntryEx head{};
    listed.result = KELDORPDFGetTimeStampsWithVRIEx(&request, &head);
    // Each round overwrites the copies of the one before, so the last entry of the list is what
    // remains. The head is a local and the first entry at once; the loop does not run at all when
    // the listing failed.
    for (TimeStampVRIEntryEx* e = &head; e != nullptr && listed.result == 1; e = e->next) {
        // Deep copies, because the list is released below while the result outlives this function.
        listed.token.assign(e->token, e->token + e->tokenLength);
        listed.digest.assign(e->documentDigest.digest, e->documentDigest.digest + e->documentDigest.length);
    }
    // Called after a failed listing too; the head was zero-initialised, so it holds no stray
    // pointers then. The document is closed only after its list was released.
    KELDORPDFFreeTimeStampsWithVRIEx(&head);
    KELDORPDFDocClose(doc);
    if (!listed.token.empty()) {
        // Borrows the bytes of listed.token, which must not change while the token is being read.
        TimeStampToken t{listed.token.data(), static_cast<std::uint32_t>(listed.token.size())};
        KELDORTimeStampInfo info{};
        info.size = sizeof info;
        if (KELDORGetTimeStampInfoEx(&t, &info) == 1) {
            listed.imprint.assign(info.digest, info.digest + info.digestLength);
            // Ends the text at the array's last byte whatever was filled in, so the conversion
            // cannot read past it.
            info.genTime[sizeof info.genTime - 1] = '\0';
            listed.time = KELDORUGeneralizedTimeToTimeT(info.genTime);
        }
    }
    return listed;
}

// The numbers of the newest array after key in the file as written.
std::vector<long long> LastNumbers(const std::string& pdf, const std::string& key) {
    // Matches only arrays made of numbers: digits, signs, points and white space. An array that
    // holds a string or a reference such as "5 0 R" is passed over. The key goes into the pattern
    // unescaped, so it must not contain characters with a meaning in regular expressions.
    const std::regex pattern("/" + key + R"(\s*\[([-\d\s.]*)\])");
    std::vector<long long> out;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), pattern); it != std::sregex_iterator(); ++it) {
        // Cleared at each match, so only the last array in the file is returned. Incremental
        // updates are appended, which makes the last one the newest. Without a match the result is
        // empty, and callers therefore check the size before they index.
        out.clear();
        std::istringstream numbers((*it)[1].str());
        // Read as double because a rectangle may be written with decimals, then rounded to the
        // nearest integer. A double holds integers up to 2^53 exactly, so file offsets do not lose
        // digits on the way.
        double v = 0;
        while (numbers >> v)
            out.push_back(std::llround(v));
    }
    return out;
}

// The data of object number as qpdf decodes it (decrypted).
std::string QpdfStreamData(const std::string& path, long long number, const std::string& password) {
    // Given a bare number, qpdf shows the object of generation 0.
    std::vector<std::string> args{"qpdf", "--show-object=" + std::to_string(number), "--filtered-stream-data"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    lvtest::ToolRunOptions options;
    // Keeps qpdf's warnings out of the output, which is returned as the stream's bytes and is
    // later hashed and indexed by offset.
    options.stderrApart = true;
    const lvtest::ToolResult r = lvtest::RunTool(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
}

// What the seal text check of a verifier compares: the seal text stream's texts at the places
// /ImprintInfo names against the token's time in the stamp's zone and formats.
bool SealTextsShowTheTokenTime(const std::string& seal, const std::vector<long long>& imprint, std::int64_t time,
                               const keldorpdf::LibraryZone& zone) {
    // Must come first: the elements up to index 16 are read below without further checks.
    if (imprint.size() != 17) return false;
    // Elements 9 and 12 are the numbers of the date and time formats. The expected texts are made
    // anew from the token's time, so nothing written in the seal is taken as given.
    const keldorpdf::SealTexts texts =
        keldorpdf::MakeSealTexts(time, zone, static_cast<int>(imprint[9]), static_cast<int>(imprint[12]));
    // Cuts one text out of the seal. A place that lies outside gives a marker that equals none of
    // the expected texts, so the comparison fails instead of substr throwing.
    auto at = [&](long long offset, long long length) {
        return offset >= 0 && length >= 0 && static_cast<std::size_t>(offset + length) <= seal.size()
                   ? seal.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length))
                   : std::string("(outside)");
    };
    return at(imprint[10], imprint[11]) == texts.date && at(imprint[13], imprint[14]) == texts.time &&
           at(imprint[15], imprint[16]) == texts.zone;
}

// Everything a visible stamp's file must show, checked by the library's list and outside readers.
void CheckSealFile(const std::string& path, const lvtest::TempDir& dir, const SealArgs& args) {
    // Names the file in each failure below, since one test may check several. The ASSERTs here
    // leave only this function; the calling test goes on.
    SCOPED_TRACE(path);
    // The owner password wins when both are given. An empty result means the file is not
    // encrypted, and the checks below rely on that.
    const std::string password = !args.owner.empty() ? args.owner : args.user;
    const Listed listed = ListNewest(path, args.user, args.owner);
    ASSERT_EQ(listed.result, 1);
    ASSERT_FALSE(listed.token.empty());
    EXPECT_EQ(listed.imprint, listed.digest) << "the token's imprint is the document digest";
    EXPECT_EQ(VerifyNewestWithLibrary(SharedAuthority().pki, path, args.user, args.owner), 2501);

    std::vector<std::string> qpdf = {"qpdf", "--check"};
    if (!password.empty()) qpdf.push_back("--password=" + password);
    qpdf.push_back(path);
    const lvtest::ToolResult check = lvtest::RunTool(qpdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const std::string pdf = lvtest::ReadFileText(path);
    // Offsets in /ByteRange count from the "%PDF-" header and not from the start of the file, so
    // header is added to each of them. With ten bytes of junk in front, an offset of 100 is byte
    // 110 of the file.
    const std::size_t header = pdf.find("%PDF-");
    ASSERT_NE(header, std::string::npos);
    const std::vector<long long> ranges = LastNumbers(pdf, "ByteRange");
    // Four pairs of offset and length. They are stored in the order in which they are signed,
    // which is not their order in the file.
    ASSERT_EQ(ranges.size(), 8u);
    // After /Contents up to /M, after the seal text up to /Contents, after /M to the end, the start
    // up to the seal text.
    EXPECT_EQ(pdf[header + ranges[0] - 1], '>') << "the first range starts after /Contents";
    EXPECT_EQ(pdf[header + ranges[2] + ranges[3]], '<') << "the second range ends at /Contents";
    EXPECT_EQ(ranges[6], 0);
    EXPECT_EQ(static_cast<std::size_t>(ranges[4] + ranges[5]) + header, pdf.size());
    // The gap between the second range and the first is the whole /Contents string with its angle
    // brackets: 8194 characters are 8192 hex digits, or 4096 bytes, plus 2 brackets.
    const std::string contents = pdf.substr(header + ranges[2] + ranges[3], ranges[0] - ranges[2] - ranges[3]);
    ASSERT_EQ(contents.size(), 8194u);
    char expectedHeader[25];
    const std::uint32_t n = static_cast<std::uint32_t>(listed.token.size());
    // The contents begin with 12 bytes: a 2, seven zeros and the token's length with its lowest
    // byte first. A token of 3000 bytes (0x0BB8) ends the header with "b80b0000". The buffer has
    // room for the 24 digits and the terminating zero.
    std::snprintf(expectedHeader, sizeof expectedHeader, "0200000000000000%02x%02x%02x%02x", n & 0xFF, (n >> 8) & 0xFF,
                  (n >> 16) & 0xFF, n >> 24);
    // Starts at 1 to skip the opening angle bracket.
    EXPECT_EQ(contents.substr(1, 24), expectedHeader);

    // /ImprintInfo names the seal text stream, which fills the gap before the second range.
    const std::vector<long long> imprint = LastNumbers(pdf, "ImprintInfo");
    ASSERT_EQ(imprint.size(), 17u);
    EXPECT_EQ(imprint[0], args.seal.sealKind);
    EXPECT_NE(imprint[7], 4294967295LL);
    EXPECT_EQ(imprint[8], 0);
    // Element 7 is the object number of the seal text stream. Its offsets count in the decrypted
    // data, so the text is taken from qpdf and not cut from the file.
    const std::string seal = QpdfStreamData(path, imprint[7], password);
    ASSERT_FALSE(seal.empty());
    const keldorpdf::LibraryZone zone = keldorpdf::MakeZone(static_cast<int>(args.zoneKey), args.zoneOffsetMinutes);
    EXPECT_TRUE(SealTextsShowTheTokenTime(seal, imprint, listed.time, zone)) << seal;
    // In an encrypted file the string in /M is ciphertext and a plain search cannot find it; the
    // SealEncrypted test reads it through qpdf instead.
    if (password.empty()) {
        EXPECT_NE(pdf.find(std::string("/M(") + keldorpdf::PdfDateText(listed.time, args.zoneOffsetMinutes * 60) + ")"),
                  std::string::npos)
            << "the token's time in /M";
    }

    // openssl ts: the ranges in their order, then the seal text without its date and time.
    std::string signedBytes;
    // Rebuilds the signed bytes without the library, from the file alone. The ranges are joined in
    // stored order, so the start of the file comes last of the four; sorting them by offset would
    // give another digest and the token would not verify.
    for (int i = 0; i < 8; i += 2)
        signedBytes += pdf.substr(header + ranges[i], ranges[i + 1]);
    // The date and time are left out because they are filled in from the token, which exists only
    // after the digest was made. With a date at 100 of length 10 and a time at 130 of length 8,
    // the kept parts are [0, 100), [110, 130) and everything from 138 on. The zone text stays in.
    // This needs the date to come before the time.
    const std::size_t dateEnd = imprint[10] + imprint[11], timeEnd = imprint[13] + imprint[14];
    signedBytes += seal.substr(0, imprint[10]) + seal.substr(dateEnd, imprint[13] - dateEnd) + seal.substr(timeEnd);
    const lvtest::ToolResult ts = stamptest::OpensslVerifyToken(SharedAuthority(), dir, signedBytes, listed.token);
    EXPECT_NE(ts.output.find("Verification: OK"), std::string::npos) << ts.output;
}

// Builds the unsigned source of most tests. The rotation is applied to the single-page form only;
// with more pages it is ignored.
std::string SealPdf(int rotation, int pages = 1, const char* junk = "") {
    EXPECT_TRUE(sealtest::UseBuiltImprintLibrary());
    lvtest::PdfFixtureBuilder b("1.4", junk);
    // The single page uses the base revision shared with the other seal tests.
    if (pages == 1) {
        sealtest::AddBaseRevision(b, rotation);
        return b.Bytes();
    }
    // Page i is object 10 + i, so the third page is object 12. Tests that look for a page in the
    // update depend on this numbering.
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(10 + i) + " 0 R ";
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        b.AddObject(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// ---- round trips ----

enum class Source { Classic, ObjectStreams, JunkBeforeHeader, Rotated90, Rotated180, Rotated270, AfterADocTimeStamp };

// One kind of source together with one look of the seal. The cases pair them so that each source
// is stamped at least once, without running every combination.
struct RoundTripCase {
    const char* name;
    Source source;
    std::uint32_t sealKind;
    std::uint32_t background;
    const char* version; // /Version the update writes, "" for none
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SealRoundTrip : public testing::TestWithParam<RoundTripCase> {
protected:
    lvtest::TempDir dir;
    std::string Path(const char* name) const { return dir.File(name); }
};

// The source kinds that are not about rotation give 0.
int RotationOf(Source s) {
    return s == Source::Rotated90 ? 90 : s == Source::Rotated180 ? 180 : s == Source::Rotated270 ? 270 : 0;
}

TEST_P(SealRoundTrip, IsSignedOverItsLayoutAndShowsTheTokenTime) {
    const RoundTripCase& c = GetParam();
    const std::string base = Path("base.pdf"), in = Path("in.pdf"), out = Path("out.pdf");
    lvtest::WriteFileText(base,
                          SealPdf(RotationOf(c.source), 1, c.source == Source::JunkBeforeHeader ? "0123456789" : ""));
    // Each branch leaves the document to be stamped in in.pdf; base.pdf is only the raw material.
    if (c.source == Source::ObjectStreams) {
        ASSERT_EQ(lvtest::RunQpdf({"--object-streams=generate", base, in}), 0);
    } else if (c.source == Source::AfterADocTimeStamp) {
        SealArgs invisible;
        // Kind 1 is the stamp without a visible seal. The file then already has a signed revision,
        // and the seal must be added behind it.
        invisible.seal.sealKind = 1;
        ASSERT_EQ(StampSeal(base, in, invisible), 1);
    } else {
        lvtest::WriteFileText(in, lvtest::ReadFileText(base));
    }
    SealArgs args;
    args.seal.sealKind = c.sealKind;
    args.seal.background = c.background;
    ASSERT_EQ(StampSeal(in, out, args), 1);
    CheckSealFile(out, dir, args);
    // The stamp is an incremental update, so the output must begin with the source byte for byte;
    // otherwise earlier signatures in it would no longer hold.
    const std::string source = lvtest::ReadFileText(in), result = lvtest::ReadFileText(out);
    EXPECT_EQ(result.compare(0, source.size(), source), 0) << "the source is the untouched start";
    // Only the appended part is searched from here on, so an entry that the source already had
    // cannot satisfy or spoil a check.
    const std::string update = result.substr(source.size());
    EXPECT_NE(update.find("/TimeStampFlags 0"), std::string::npos);
    EXPECT_TRUE(std::regex_search(update, std::regex(R"(/TimeZoneInfo\[\s*1\s+540\s*\(\+09:00\)\s*\])")));
    std::smatch version;
    if (*c.version == '\0')
        EXPECT_FALSE(std::regex_search(update, version, std::regex(R"(/Version/)")));
    else
        EXPECT_NE(update.find(std::string("/Version/") + c.version), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealRoundTrip,
    // qpdf writes object streams into a 1.5 document; the document time stamp already wrote 1.7.
    testing::Values(RoundTripCase{"ClassicKind2Opaque", Source::Classic, 2, 1, "1.5"},
                    RoundTripCase{"ClassicKind3Transparent", Source::Classic, 3, 2, "1.5"},
                    RoundTripCase{"ObjectStreamsKind2SemiTransparent", Source::ObjectStreams, 2, 3, ""},
                    RoundTripCase{"JunkBeforeHeaderKind3", Source::JunkBeforeHeader, 3, 1, "1.5"},
                    RoundTripCase{"Rotated90Kind3", Source::Rotated90, 3, 1, "1.5"},
                    RoundTripCase{"Rotated180Kind2", Source::Rotated180, 2, 2, "1.5"},
                    RoundTripCase{"Rotated270Kind3", Source::Rotated270, 3, 3, "1.5"},
                    RoundTripCase{"AfterADocTimeStampKind2", Source::AfterADocTimeStamp, 2, 1, ""}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Runs once for each encryption that the qpdf fixtures offer, with the file set up and read
// through the owner password alone.
class SealEncrypted : public testing::TestWithParam<lvtest::QpdfCrypt> {
protected:
    lvtest::TempDir dir;
};

TEST_P(SealEncrypted, TheTokenTimeIsWrittenEncryptedInPlace) {
    const std::string base = dir.File("base.pdf");
    const std::string in = dir.File("in.pdf");
    const std::string out = dir.File("out.pdf");
    lvtest::WriteFileText(base, SealPdf(0));
    // Different user and owner passwords, so that one taken for the other does not go unnoticed.
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, in, GetParam(), "user", "owner"));
    SealArgs args;
    args.seal.sealKind = 3;
    args.owner = "owner";
    ASSERT_EQ(StampSeal(in, out, args), 1);
    CheckSealFile(out, dir, args);
    // /M is the token's time, encrypted in the file and decrypted by qpdf.
    const Listed listed = ListNewest(out, "", "owner");
    // The offset is in seconds here: 540 * 60 = 32400.
    const std::string date = keldorpdf::PdfDateText(listed.time, 540 * 60);
    EXPECT_EQ(lvtest::ReadFileText(out).find(date), std::string::npos) << "never in the clear";
    // The signature dictionary is the field's /V: qpdf decrypts its /M.
    const std::string update = lvtest::ReadFileText(out).substr(lvtest::ReadFileText(in).size());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(update, m, std::regex(R"(/V\s+(\d+) 0 R)")));
    const std::string signature = lvtest::QpdfShowObject(out, m[1].str(), "owner");
    EXPECT_NE(signature.find(std::string("/M (") + date + ")"), std::string::npos) << signature;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SealEncrypted, testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const testing::TestParamInfo<lvtest::QpdfCrypt>& info) {
                             return std::string(lvtest::QpdfCryptName(info.param));
                         });

// ---- what the seal's texts protect ----

class SealCreation : public testing::Test {
protected:
    lvtest::TempDir dir;
    std::string Path(const char* name) const { return dir.File(name); }
};

// Shows who guards the date in the seal. It lies outside the signed bytes, so changing it leaves
// the token and the digest valid, and only the comparison with the token's time can notice.
TEST_F(SealCreation, AChangedDateDigitNoLongerShowsTheTokenTime) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    SealArgs args;
    ASSERT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    std::string pdf = lvtest::ReadFileText(Path("out.pdf"));
    const std::vector<long long> imprint = LastNumbers(pdf, "ImprintInfo");
    ASSERT_EQ(imprint.size(), 17u);
    const std::vector<long long> ranges = LastNumbers(pdf, "ByteRange");
    ASSERT_EQ(ranges.size(), 8u);
    // The seal text's data fills the gap [ranges[7], ranges[2]); its date begins at element 10.
    const std::size_t header = pdf.find("%PDF-");
    // Works because this file is not encrypted and the seal text is stored as plain bytes, so an
    // offset in the stream's data is also an offset in the file. The assertion below confirms that
    // a digit was hit.
    const std::size_t digit = header + ranges[7] + imprint[10];
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(pdf[digit]))) << pdf.substr(digit, 20);
    // Swaps one digit for another, '9' for '8' and otherwise the next higher. The length stays the
    // same, so neither the ranges nor the cross-reference offsets move.
    pdf[digit] = pdf[digit] == '9' ? '8' : static_cast<char>(pdf[digit] + 1);
    lvtest::WriteFileText(Path("changed.pdf"), pdf);

    const keldorpdf::LibraryZone zone = keldorpdf::MakeZone(1, 540);
    const Listed before = ListNewest(Path("out.pdf"), "", "");
    const Listed after = ListNewest(Path("changed.pdf"), "", "");
    EXPECT_TRUE(SealTextsShowTheTokenTime(QpdfStreamData(Path("out.pdf"), imprint[7], ""), imprint, before.time, zone));
    EXPECT_FALSE(
        SealTextsShowTheTokenTime(QpdfStreamData(Path("changed.pdf"), imprint[7], ""), imprint, after.time, zone));
    // The digest leaves the date out (it is written after the token): the verifier's seal check sees it.
    EXPECT_EQ(after.digest, before.digest);
    // Both files have the same digest, so the change from 2501 to 2508 can come only from the
    // check of the seal's texts.
    EXPECT_EQ(VerifyNewestWithLibrary(SharedAuthority().pki, Path("out.pdf")), 2501);
    EXPECT_EQ(VerifyNewestWithLibrary(SharedAuthority().pki, Path("changed.pdf")), 2508);
}

// ---- page, resources and refusals ----

TEST_F(SealCreation, MinusOneSelectsTheLastPage) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0, 3));
    SealArgs args;
    // Pages are counted from 0, and -1 is the one negative index with a meaning.
    args.seal.pageIndex = -1;
    ASSERT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    const std::string update =
        lvtest::ReadFileText(Path("out.pdf")).substr(lvtest::ReadFileText(Path("in.pdf")).size());
    EXPECT_TRUE(std::regex_search(update, std::regex(R"(/P\s+12 0 R)"))) << "the widget lies on the third page";
    // Both directions are needed: the widget's /P names the page, and the page's rewritten object
    // names the widget in /Annots.
    EXPECT_TRUE(std::regex_search(update, std::regex(R"(12 0 obj\s*<<[\s\S]*?/Annots\s*\[)"))) << "page 12 lists it";
    CheckSealFile(Path("out.pdf"), dir, args);
}

TEST_F(SealCreation, KindThreeAtTheTopLeftLiesAt816AndTurnedPagesExchangeTheBox) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    SealArgs args;
    // Kind 3 at (0, 0) in points from the top, the same placement that the test without a document
    // computes.
    args.seal = SealOptions{3, 1, 0, 3, 1, 0, 0, 1, 1, 0};
    ASSERT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    const std::vector<long long> rect = LastNumbers(lvtest::ReadFileText(Path("out.pdf")), "Rect");
    ASSERT_EQ(rect.size(), 4u);
    // 842 - 26 = 816 is the lower edge, and the upper edge touches the top of the page.
    // PlaceSeal's result thus reaches /Rect unchanged on an unturned page whose box starts at 0.
    EXPECT_EQ(rect[1], 816);
    EXPECT_EQ(rect[3], 842);
    EXPECT_EQ(rect[2] - rect[0], 205);

    lvtest::WriteFileText(Path("turned.pdf"), SealPdf(90));
    ASSERT_EQ(StampSeal(Path("turned.pdf"), Path("turned-out.pdf"), args), 1);
    const std::string turned = lvtest::ReadFileText(Path("turned-out.pdf"));
    EXPECT_TRUE(std::regex_search(turned, std::regex(R"(/BBox\[\s*0\s+0\s+26\s+205\s*\])")))
        << "the normal appearance is h x w";
    const std::vector<long long> turnedRect = LastNumbers(turned, "Rect");
    ASSERT_EQ(turnedRect.size(), 4u);
    // In unturned page space the seal stands upright: 26 wide and 205 high, where it was 205 x 26
    // before. The viewer's turn of the page lays it flat again.
    EXPECT_EQ(turnedRect[2] - turnedRect[0], 26);
    EXPECT_EQ(turnedRect[3] - turnedRect[1], 205);
}

TEST_F(SealCreation, APageTurnedByItsParentIsShownTurned) {
    EXPECT_TRUE(sealtest::UseBuiltImprintLibrary());
    lvtest::PdfFixtureBuilder b("1.4");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // /Rotate is an inheritable page attribute. It stands on the page tree node here and not on
    // the page, so the value is found only by going up through /Parent.
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("in.pdf"), b.Bytes());
    SealArgs args;
    args.seal = SealOptions{3, 1, 0, 3, 2, 600, 0, 1, 1, 0}; // x 600 fits only the turned page
    // Success alone is already evidence: 600 + 205 = 805 fits the turned width of 842 but not the
    // unturned 595, where the result would be 3132.
    ASSERT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    const std::string out = lvtest::ReadFileText(Path("out.pdf"));
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(/BBox\[\s*0\s+0\s+26\s+205\s*\])")));
    const std::vector<long long> rect = LastNumbers(out, "Rect");
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_EQ(rect, (std::vector<long long>{569, 600, 595, 805})) << "x' = 595 - 0 - 26, y' = 600";
}

// Three sources in turn: no form at all, a form whose font is an object of its own, and a form
// whose font is written directly into the resources. Only the first gets new default resources;
// the others keep what they have.
TEST_F(SealCreation, FormResources) {
    // Without /AcroForm: the status marks and the Courier font.
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    SealArgs args;
    ASSERT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    const std::string out = lvtest::ReadFileText(Path("out.pdf"));
    // The pattern closes both dictionaries right after the listed names, so an additional font or
    // mark makes it fail as well.
    EXPECT_TRUE(std::regex_search(
        out,
        std::regex(
            R"(/DR\s*<<\s*/Font\s*<<\s*/Cour\s+\d+ 0 R\s*>>\s*/XObject\s*<<\s*/DSx\s+\d+ 0 R\s*/DSy\s+\d+ 0 R\s*/DSz\s+\d+ 0 R\s*>>\s*>>)")))
        << out.substr(lvtest::ReadFileText(Path("in.pdf")).size(), 3000);
    EXPECT_NE(out.find("/BaseFont/Courier"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(/DSx (\d+) 0 R)")));
    // rfind with position 0 can match only at the start, so the stream must begin with this text.
    EXPECT_EQ(QpdfStreamData(Path("out.pdf"), std::stoll(m[1]), "").rfind("% DSInvalid", 0), 0u);
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(/DSy (\d+) 0 R)")));
    EXPECT_EQ(QpdfStreamData(Path("out.pdf"), std::stoll(m[1]), "").rfind("% DSUnknown", 0), 0u);

    // An existing /DR without the marks stays without them; its Courier font is used.
    lvtest::PdfFixtureBuilder b("1.4");
    // The font is an indirect object, so the seal's own resources can refer to the same object 5.
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Cour 5 0 R >> >> >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    b.AddObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("dr.pdf"), b.Bytes());
    ASSERT_EQ(StampSeal(Path("dr.pdf"), Path("dr-out.pdf"), args), 1);
    const std::string update = lvtest::ReadFileText(Path("dr-out.pdf")).substr(b.Bytes().size());
    EXPECT_EQ(update.find("/DSx"), std::string::npos);
    EXPECT_TRUE(std::regex_search(update, std::regex(R"(/T1_0\s+5 0 R)"))) << "the seal text uses the form's Courier";
    CheckSealFile(Path("dr-out.pdf"), dir, args);

    // A Courier written inside the resources stays there; the seal's text gets a font of its own.
    lvtest::PdfFixtureBuilder d("1.4");
    d.AddObject(1,
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Cour << /Type /Font "
                "/Subtype /Type1 /BaseFont /Courier >> >> >> >> >>");
    d.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    d.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    d.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("direct.pdf"), d.Bytes());
    ASSERT_EQ(StampSeal(Path("direct.pdf"), Path("direct-out.pdf"), args), 1);
    const std::string direct = lvtest::ReadFileText(Path("direct-out.pdf")).substr(d.Bytes().size());
    // A font without an object number cannot be referred to from elsewhere, which is why the
    // seal's /T1_0 must point to another object.
    EXPECT_TRUE(std::regex_search(direct, std::regex(R"(/Cour\s*<<)"))) << "left where it was";
    EXPECT_TRUE(std::regex_search(direct, std::regex(R"(/T1_0\s+\d+ 0 R)")));
    CheckSealFile(Path("direct-out.pdf"), dir, args);
}

struct VersionCase {
    const char* name;
    const char* header;
    const char* catalogEntries; // more entries of the catalog
    const char* expected;       // /Version of the written catalog, "" for none
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class SealVersion : public testing::TestWithParam<VersionCase> {
protected:
    lvtest::TempDir dir;
};

// The version a seal needs is 1.5, or 1.7 once the document lists a document time stamp. A
// document that already has it gets no /Version from the update, and none is ever lowered.
TEST_P(SealVersion, OnlyOlderDocumentsAreRaised) {
    const VersionCase& c = GetParam();
    lvtest::PdfFixtureBuilder b(c.header);
    b.AddObject(1, std::string("<< /Type /Catalog /Pages 2 0 R ") + c.catalogEntries + " >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    // Another signer's document time stamp (used by the catalogs that list it).
    b.AddObject(4,
                "<< /FT /Sig /T (dts) /V << /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 "
                "/ByteRange [0 0 0 0] /Contents <00> >> >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    lvtest::WriteFileText(in, b.Bytes());
    ASSERT_EQ(StampSeal(in, out, SealArgs{}), 1);
    const std::string update = lvtest::ReadFileText(out).substr(b.Bytes().size());
    std::smatch m;
    // The pattern has no space between key and value. The source is built with one, so together
    // with the cut above only what the update wrote can match.
    const bool found = std::regex_search(update, m, std::regex(R"(/Version/(\d\.\d))"));
    if (*c.expected == '\0') {
        EXPECT_FALSE(found) << m[0];
    } else {
        ASSERT_TRUE(found);
        EXPECT_EQ(m[1].str(), c.expected);
    }
}

// Header14Declares16 keeps its 1.6 because the catalog's entry outranks the older header.
// Header16WithADocTimeStamp is the counterpart of Header16: the same header, raised to 1.7 only
// because of the listed time stamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealVersion,
    testing::Values(VersionCase{"Header14", "1.4", "", "1.5"}, VersionCase{"Header12", "1.2", "", "1.5"},
                    VersionCase{"Header16", "1.6", "", ""},
                    VersionCase{"Header14Declares16", "1.4", "/Version /1.6", "1.6"},
                    VersionCase{"Header17", "1.7", "", ""},
                    VersionCase{"WithADocTimeStamp", "1.4", "/AcroForm << /Fields [4 0 R] /SigFlags 3 >>", "1.7"},
                    VersionCase{"Header16WithADocTimeStamp", "1.6", "/AcroForm << /Fields [4 0 R] /SigFlags 3 >>",
                                "1.7"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// Each refusal is checked twice, by its code and by the absence of out.pdf. No call in this test
// succeeds, so the file can never be a leftover of an earlier step.
TEST_F(SealCreation, RefusalsWriteNothing) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    SealArgs args;
    args.seal.x = 400; // 400 + 205 > 595
    args.seal.sealKind = 3;
    EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 3132);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
    args = SealArgs{};
    // The only page has index 0, so 1 is the first index past the end. -2 is refused although -1
    // is accepted, and INT32_MIN is the value whose negation overflows.
    args.seal.pageIndex = 1;
    EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 3131);
    args.seal.pageIndex = -2;
    EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 3131);
    args.seal.pageIndex = INT32_MIN;
    EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 3131);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());

    // A page turned by a value that is no multiple of 90.
    lvtest::PdfFixtureBuilder b("1.4");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 45 >>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("rot.pdf"), b.Bytes());
    // Default arguments again, so that neither the page index nor the place of the seal can be the
    // reason for the result.
    EXPECT_EQ(StampSeal(Path("rot.pdf"), Path("out.pdf"), SealArgs{}), 3400);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
}

// A page whose /Annots is no array fails the stamp only when the widget is added to it, after the
// signature dictionary and the seal's appearance were made: the failure is malformed PDF, nothing is
// written and nothing made on the way is lost (the leak check of the sanitizer build sees it).
TEST_F(SealCreation, AWidgetThatCannotBeAddedFailsWithoutLosingWhatWasMade) {
    lvtest::PdfFixtureBuilder b("1.4");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots 5 >>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::WriteFileText(Path("annots.pdf"), b.Bytes());
    // Kind 1 takes the same way: a stamp without a visible seal has a widget on the page too, and
    // so fails at the same /Annots.
    for (std::uint32_t kind : {1u, 2u, 3u}) {
        SealArgs args;
        args.seal.sealKind = kind;
        EXPECT_EQ(StampSeal(Path("annots.pdf"), Path("out.pdf"), args), 3400) << "seal kind " << kind;
        EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
    }
}

TEST_F(SealCreation, DryRunAsksNoTsa) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    // The responder is shared by the tests, so its counter need not be 0 here and only the
    // difference counts.
    const int before = SharedAuthority().server.Requests();
    SealArgs args;
    args.mode = CreationModeDryRun;
    // A dry run that finds nothing to object to answers 1 like a real stamp, so callers cannot
    // tell from the result that no file was written.
    EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1);
    EXPECT_EQ(SharedAuthority().server.Requests(), before);
    EXPECT_FALSE(std::ifstream(Path("out.pdf")).good());
}

// Mode 2 verifies the seal just written with the library's own verification: both kinds, and an
// AES-encrypted file whose seal text is longer in the file than as read.
TEST_F(SealCreation, VerifyingModeAcceptsTheSealsItWrites) {
    // Must exist before the authority is trusted and stay alive until the last call, since the
    // verification in this mode looks up its trust there.
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, SharedAuthority().pki);
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    // AES puts a 16-byte initialisation vector in front of the data and pads it to full blocks: a
    // text of 100 bytes takes 16 + 112 = 128 bytes in the file. Lengths in the file and lengths in
    // the text must therefore not be mixed up.
    ASSERT_TRUE(lvtest::QpdfEncrypt(Path("in.pdf"), Path("aes.pdf"), lvtest::QpdfCrypt::R6, "user", "owner"));
    for (std::uint32_t kind : {2u, 3u}) {
        SealArgs args;
        args.seal.sealKind = kind;
        args.mode = CreationModeCreateAndVerify;
        EXPECT_EQ(StampSeal(Path("in.pdf"), Path("out.pdf"), args), 1) << "kind " << kind;
        // Set only after in.pdf was stamped, because that file has no password.
        args.owner = "owner";
        EXPECT_EQ(StampSeal(Path("aes.pdf"), Path("aesout.pdf"), args), 1) << "kind " << kind;
    }
}

// ---- the stamped page as pdftoppm shows it ----

struct RenderCase {
    std::uint32_t sealKind;
    int rotation;
};
void PrintTo(const RenderCase& c, std::ostream* os) { *os << "kind " << c.sealKind << ", rotation " << c.rotation; }

class SealRendering : public testing::TestWithParam<RenderCase> {
protected:
    lvtest::TempDir dir;
};

// Compares the page before and after the stamp as a separate renderer draws it. This covers what
// the other tests cannot: that placement, widget rectangle and appearance together put the seal
// where the user asked for it.
TEST_P(SealRendering, OnlyTheSealRectangleChanges) {
    const RenderCase& c = GetParam();
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    lvtest::WriteFileText(in, SealPdf(c.rotation));
    SealArgs args;
    // Origin 1 counts from the top like the raster's rows, so the same (120, 200) serves for the
    // request and for the comparison, in each rotation.
    args.seal = SealOptions{c.sealKind, 2, 0, 3, 1, 120, 200, 1, 1, 0}; // from the top of the page as shown
    ASSERT_EQ(StampSeal(in, out, args), 1);
    sealtest::Raster before, after;
    ASSERT_TRUE(sealtest::Render(in, dir.File("before"), before));
    ASSERT_TRUE(sealtest::Render(out, dir.File("after"), after));
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    double w = 0, h = 0;
    // Fills w and h with the size of this kind as shown, which does not depend on the page's
    // rotation. For kind 3 the rectangle runs from (120, 200) to (325, 226).
    keldorpdf::GetSealSize(static_cast<int>(c.sealKind), w, h);
    // The raster shows the page as turned: the seal lies at (120, 200) from its top left.
    const sealtest::PixelChanges changes = sealtest::CompareRasters(before, after, 120, 200, 120 + w, 200 + h);
    EXPECT_EQ(changes.changedOutside, 0);
    // More than a tenth of the rectangle has to change, so an empty or nearly invisible seal does
    // not pass. Not all of it can be asked for, as the background need not be opaque.
    EXPECT_GT(changes.changedInside, changes.inside / 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, SealRendering,
                         testing::Values(RenderCase{2, 0}, RenderCase{3, 0}, RenderCase{3, 90}, RenderCase{2, 180},
                                         RenderCase{3, 270}),
                         [](const testing::TestParamInfo<RenderCase>& info) {
                             return "Kind" + std::to_string(info.param.sealKind) + "Rotation" +
                                    std::to_string(info.param.rotation);
                         });

// ---- lvpdf stamp --seal ----

TEST_F(SealCreation, LvpdfStampMakesBothSeals) {
    lvtest::WriteFileText(Path("in.pdf"), SealPdf(0));
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    for (const char* kind : {"2", "3"}) {
        const std::string out = Path(kind) + ".pdf";
        const lvtest::ToolResult r = lvtest::RunTool(
            {lvpdf,           "stamp", Path("in.pdf"),  out,     "--url",        SharedAuthority().server.Url(),
             "--check",       "2",     "--zone",        "1:540", "--seal",       kind,
             "--page",        "0",     "--x",           "20",    "--y",          "30",
             "--unit",        "mm",    "--origin",      "top",   "--background", "3",
             "--date-format", "1",     "--time-format", "1"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("result: 1\n"), std::string::npos) << r.output;
        // Only the kind is set. The zone 1:540 equals the default of SealArgs, and CheckSealFile
        // does not look at the background or the position, which differ here.
        SealArgs args;
        args.seal.sealKind = static_cast<std::uint32_t>(std::stoi(kind));
        CheckSealFile(out, dir, args);
        const std::vector<long long> imprint = LastNumbers(lvtest::ReadFileText(out), "ImprintInfo");
        ASSERT_EQ(imprint.size(), 17u);
        // The first six elements keep the request as it was given: kind, background 3, x 20, y 30,
        // unit 1 for mm and origin 1 for top. The coordinates stay in millimetres and are not the
        // converted points, which would be about 56.7 and 85.0.
        EXPECT_EQ(std::vector<long long>(imprint.begin(), imprint.begin() + 6),
                  (std::vector<long long>{std::stoll(kind), 3, 20, 30, 1, 1}));
    }
    // Three command lines that are refused with exit code 2: a unit the tool does not know, a seal
    // without the rest of its placement, and a placement option without a seal. None of them may
    // leave an output file behind.
    const lvtest::ToolResult refused =
        lvtest::RunTool({lvpdf, "stamp", Path("in.pdf"), Path("x.pdf"), "--url", "u", "--seal", "2", "--page", "0",
                         "--x", "0", "--y", "0", "--unit", "cm"});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    const lvtest::ToolResult missing =
        lvtest::RunTool({lvpdf, "stamp", Path("in.pdf"), Path("x.pdf"), "--url", "u", "--seal", "3", "--x", "0"});
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    const lvtest::ToolResult alone =
        lvtest::RunTool({lvpdf, "stamp", Path("in.pdf"), Path("x.pdf"), "--url", "u", "--x", "0"});
    EXPECT_EQ(alone.exitCode, 2) << alone.output;
    EXPECT_FALSE(std::ifstream(Path("x.pdf")).good());
}

} // namespace
