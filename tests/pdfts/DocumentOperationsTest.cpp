// Document operations: information entries (code page 932 and UTF-16), the values the writing
// operations will write, images of the pages and the plug-ins' three queries, over hand-made
// documents and qpdf-encrypted copies.
#include "CodePageText.h"
#include "DocumentOperations.h"
#include "LocalAuthority.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestNames.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <regex>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using lvtest::PdfFixtureBuilder;

// "日本語テキスト" in UTF-16BE and in code page 932.
const std::string kJapaneseUtf16("\x65\xE5\x67\x2C\x8A\x9E\x30\xC6\x30\xAD\x30\xB9\x30\xC8", 14);
// Seven characters of two bytes each, as in UTF-16. Several second bytes, such as 4C and 58, lie
// in the ASCII range, so a cut in the middle of a character would leave bytes that read as
// something else.
const std::string kJapaneseCp932("\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67", 14);

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that bytes from 80 upwards give an index between 0 and 15.
    // FE gives 15 and 14 and so becomes "FE"; a signed char would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A one-page document with the given /Info body ("" for none) and extra objects.
std::string MakeDocument(const std::string& info, const std::string& pageExtra = "") {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R" + pageExtra + " >>");
    b.AddStream(4, "", "q Q");
    std::string trailer = "/Root 1 0 R";
    // Without a body the trailer gets no /Info at all, which is a different case from an empty
    // dictionary "<< >>". Tests use both.
    if (!info.empty()) {
        b.AddObject(5, info);
        trailer += " /Info 5 0 R";
    }
    b.EndRevision({}, trailer);
    return b.Bytes();
}

// Writes the bytes to a file, opens it for reading and owns the handle until destruction. Two
// documents in one test need different names, because the default name would overwrite the first
// file while it is open.
class Document {
public:
    Document(const lvtest::TempDir& dir, const std::string& bytes, const std::string& name = "doc.pdf") {
        m_path = dir.File(name);
        std::ofstream(m_path, std::ios::binary) << bytes;
        EXPECT_EQ(KELDORPDFDocOpenFile(m_path.c_str(), DocumentOpenRead, &m_doc), 1);
    }
    ~Document() {
        if (m_doc != nullptr) KELDORPDFDocClose(m_doc);
    }
    // The request carries the handle itself and no passwords, so it may be used only while this
    // object lives.
    PDFDocumentRequestEx3 Request() const { return {m_doc, nullptr}; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    KELDORPDFDocument* m_doc = nullptr;
};

class Operations : public testing::Test {
protected:
    lvtest::TempDir dir;
};

TEST_F(Operations, OperatorInUtf16IsGivenInCodePage932) {
    // FEFF is the byte order mark that makes a PDF text string UTF-16BE; the digits after it are
    // the characters.
    Document doc(dir, MakeDocument("<< /Operator <FEFF" + Hex(kJapaneseUtf16) + "> >>"));
    PDFDocumentRequestEx3 request = doc.Request();
    char text[129] = {};
    ASSERT_EQ(KELDORPDFGetOperator(&request, text), 1);
    EXPECT_EQ(std::string(text), kJapaneseCp932);
}

TEST_F(Operations, LongUtf16OperatorStopsAt128BytesWithoutSplittingACharacter) {
    std::string units;
    for (int i = 0; i < 100; ++i)
        units += kJapaneseUtf16.substr(0, 2); // 100 x "日": 200 bytes in 932
    Document doc(dir, MakeDocument("<< /Operator <FEFF" + Hex(units) + "> >>"));
    PDFDocumentRequestEx3 request = doc.Request();
    char text[129];
    // The buffer is filled so that bytes the call leaves unwritten cannot pass for a terminator.
    // Byte 128 must still be 0 on entry, since the call refuses a buffer in which it is set.
    std::memset(text, 'x', 128);
    text[128] = 0;
    ASSERT_EQ(KELDORPDFGetOperator(&request, text), 1);
    // The limit of 128 bytes holds 64 whole characters of two bytes; the other 36 of the 100 are
    // dropped.
    EXPECT_EQ(std::strlen(text), 128u);
    EXPECT_EQ(std::string(text, 2), kJapaneseCp932.substr(0, 2));
}

TEST_F(Operations, PlainOperatorIsCutAt128Bytes) {
    Document doc(dir, MakeDocument("<< /Operator (" + std::string(200, 'a') + ") >>"));
    PDFDocumentRequestEx3 request = doc.Request();
    char text[129] = {};
    ASSERT_EQ(KELDORPDFGetOperator(&request, text), 1);
    // Text without a byte order mark is cut by plain bytes: 200 go in, 128 come out, and byte 128
    // remains the terminator.
    EXPECT_EQ(std::string(text), std::string(128, 'a'));
}

TEST_F(Operations, BufferWithByte128SetIsRefusedAndMissingEntriesAre3404) {
    Document doc(dir, MakeDocument("<< /Producer (x) >>"));
    PDFDocumentRequestEx3 request = doc.Request();
    char text[129] = {};
    // The caller provides 129 bytes with the last one 0. A value there is taken as a wrong buffer
    // and gives 1006 before the entry is looked up; with it cleared, the same document gives 3404.
    text[128] = 1;
    EXPECT_EQ(KELDORPDFGetOperator(&request, text), 1006);
    text[128] = 0;
    EXPECT_EQ(KELDORPDFGetOperator(&request, text), 3404);
    CustomProperty property{};
    std::strcpy(property.name, "Producer");
    ASSERT_EQ(KELDORPDFGetCustomProperty(&request, &property), 1);
    EXPECT_STREQ(property.value, "x");
    Document none(dir, MakeDocument(""), "none.pdf");
    PDFDocumentRequestEx3 noInfo = none.Request();
    // A document with no /Info gives the same 3404 as one whose /Info lacks the entry, so callers
    // need not tell the two apart.
    EXPECT_EQ(KELDORPDFGetCustomProperty(&noInfo, &property), 3404);
}

// The label is separate from the name under test because GoogleTest accepts only letters, digits
// and underscores in a parameter's name, while the tested names are chosen to break such rules.
struct NameCase {
    const char* label;
    const char* name;
    int result;
};
// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class PropertyNames : public testing::TestWithParam<NameCase> {};

TEST_P(PropertyNames, OnlyNamesThatNeedNoEscapingAreWritten) {
    EXPECT_EQ(keldorpdf::CheckPropertyName(GetParam().name), GetParam().result);
}

// One name is accepted, and each other row gives one reason for 1001: empty, white space, the
// escape character #, delimiters, and bytes outside printable ASCII. In a PDF name these would
// have to be written as # and two hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(Table, PropertyNames,
                         testing::Values(NameCase{"plain", "Operator", 1}, NameCase{"empty", "", 1001},
                                         NameCase{"leading_space", " Name", 1001}, NameCase{"inner_space", "A B", 1001},
                                         NameCase{"tab", "A\tB", 1001}, NameCase{"hash", "A#20B", 1001},
                                         NameCase{"slash", "A/B", 1001}, NameCase{"parenthesis", "A(B", 1001},
                                         NameCase{"bracket", "A]", 1001}, NameCase{"percent", "A%", 1001},
                                         NameCase{"high_byte", "A\x93\xFA", 1001}, NameCase{"control", "A\x01", 1001}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(Operations, SetCustomPropertyRefusesABadNameBeforeTouchingTheOutput) {
    Document doc(dir, MakeDocument("<< >>"));
    PDFDocumentRequestEx3 source = doc.Request();
    PDFOutputRequest output{};
    const std::string target = dir.File("out.pdf");
    ASSERT_EQ(KELDORPDFDocOpenFile(target.c_str(), DocumentOpenUpdate, &output.output), 1);
    CustomProperty property{};
    std::strcpy(property.name, " Name");
    std::strcpy(property.value, "v");
    // The output handle is used three times on purpose. The bad name must leave it unused, the
    // good name then writes it, and the repeated good request gets 3055 because an output takes
    // only one result.
    EXPECT_EQ(KELDORPDFSetCustomProperty(&source, &output, &property), 1001);
    // Still unwritten: the good request that follows writes one incremental update.
    std::strcpy(property.name, "Name");
    EXPECT_EQ(KELDORPDFSetCustomProperty(&source, &output, &property), 1);
    EXPECT_EQ(KELDORPDFSetCustomProperty(&source, &output, &property), 3055);
    // The file is read only after the handle is closed, so everything written is in it.
    EXPECT_EQ(KELDORPDFDocClose(output.output), 1);
    std::ifstream written(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // White space between the key and its value is optional in PDF, so the pattern accepts both
    // "/Name(v)" and "/Name (v)".
    EXPECT_TRUE(std::regex_search(bytes, std::regex(R"(/Name\s*\(v\))"))) << "the entry is in the update";
    EXPECT_EQ(lvtest::RunQpdf({"--check", target}), 0);
}

TEST(InformationText, AsciiStaysPlainAndCodePage932BecomesUtf16) {
    // Text of ASCII characters alone is returned byte for byte. Anything else becomes the mark FE
    // FF followed by UTF-16BE, so the 14 bytes of code page 932 become 16. The last line takes the
    // way back, with a limit of 128 that 14 bytes do not reach.
    EXPECT_EQ(keldorpdf::EncodeInformationText("Taro"), "Taro");
    EXPECT_EQ(keldorpdf::EncodeInformationText(kJapaneseCp932.c_str()), std::string("\xFE\xFF", 2) + kJapaneseUtf16);
    EXPECT_EQ(keldorpdf::Utf16BEToCp932(kJapaneseUtf16, 128), kJapaneseCp932);
}

TEST_F(Operations, AttachedFilesAreOrderedByTheirUtf16NamesWithTheirValues) {
    std::ofstream(dir.File("b.txt")) << "bee";
    std::ofstream(dir.File("a.txt")) << "abc";
    std::vector<keldorpdf::AttachedFile> files(2);
    // The files are read in the wrong order, b before a, so the sort has to move them for the test
    // to pass.
    ASSERT_EQ(keldorpdf::ReadAttachedFile(dir.File("b.txt").c_str(), files[0]), 1);
    ASSERT_EQ(keldorpdf::ReadAttachedFile(dir.File("a.txt").c_str(), files[1]), 1);
    keldorpdf::SortAttachedFiles(files);
    EXPECT_EQ(files[0].name, "a.txt");
    EXPECT_EQ(files[1].name, "b.txt");
    // The length is given because the text contains zero bytes, at the first of which a plain
    // literal would end: 2 bytes of mark and 5 characters of 2 bytes make 12.
    EXPECT_EQ(files[0].utf16Name, std::string("\xFE\xFF\0a\0.\0t\0x\0t", 12));
    EXPECT_EQ(files[0].hexName, "FEFF0061002E007400780074");
    EXPECT_EQ(files[0].mimeType, "text/plain");
    // This is the published MD5 test value for the input "abc".
    EXPECT_EQ(Hex(keldorpdf::Md5Of(files[0].content)), "900150983CD24FB0D6963F7D28E17F72");
    const std::string packed = keldorpdf::Deflate(files[0].content);
    char unpacked[16] = {};
    // For uncompress, size is the capacity on entry and the unpacked length on return. The
    // function expects the zlib header and checksum, so Deflate must produce that format and not a
    // bare deflate stream.
    uLongf size = sizeof unpacked;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked), &size, reinterpret_cast<const Bytef*>(packed.data()),
                         packed.size()),
              Z_OK);
    EXPECT_EQ(std::string(unpacked, size), "abc");
}

TEST(AttachedFileChecks, PathsAndExtensions) {
    keldorpdf::AttachedFile file;
    EXPECT_EQ(keldorpdf::ReadAttachedFile(nullptr, file), 1006);
    // A path of 300 characters is refused for its length with 1003, while the missing file and the
    // folder below both count as unreadable and give 1101.
    EXPECT_EQ(keldorpdf::ReadAttachedFile(std::string(300, 'a').c_str(), file), 1003);
    EXPECT_EQ(keldorpdf::ReadAttachedFile("/no/such/folder/file.txt", file), 1101);
    EXPECT_EQ(keldorpdf::ReadAttachedFile("/tmp", file), 1101);
    // A name that consists only of an extension has no type, just like a name with none. The
    // comparison ignores case, as scan.JPG shows, and an unknown extension gives an empty string
    // instead of an error.
    EXPECT_EQ(keldorpdf::MimeTypeOf(".txt"), "");
    EXPECT_EQ(keldorpdf::MimeTypeOf("readme"), "");
    EXPECT_EQ(keldorpdf::MimeTypeOf("scan.JPG"), "image/jpeg");
    EXPECT_EQ(keldorpdf::MimeTypeOf("data.unknownext"), "");
}

// ---- images ----

std::string ImagePages(int pages, const std::string& width = "300") {
    // Each page takes three consecutive objects, namely the page, its content and its image: 3, 4,
    // 5 for the first and 6, 7, 8 for the second. The width is passed as text so that a test can
    // also write a number that is not an integer.
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    b.AddObject(2,
                "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 72 144] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 3 * i;
        b.AddObject(page, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 " + std::to_string(page + 2) +
                              " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        // The matrix stretches the image over the whole page of 72 by 144 points, which is 1 by 2
        // inches. An image of 300 by 600 pixels therefore has 300 dots per inch both ways.
        b.AddStream(page + 1, "", "q 72 0 0 144 0 0 cm /Im1 Do Q");
        b.AddStream(page + 2,
                    "/Type /XObject /Subtype /Image /Width " + width +
                        " /Height 600 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    "x");
    }
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

TEST_F(Operations, ImagesOfTwoPagesNeedACapacityOfTwo) {
    Document doc(dir, ImagePages(2));
    PDFDocumentRequestEx3 request = doc.Request();
    PDFImageEntry entries[2] = {};
    // The count is the array's capacity on entry and the number of images on return. Room for one
    // cannot hold the two images and gives 1002, so the count is set again before the second call.
    uint32_t count = 1;
    EXPECT_EQ(KELDORPDFGetImages(&request, entries, &count), 1002);
    count = 2;
    ASSERT_EQ(KELDORPDFGetImages(&request, entries, &count), 1);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[1].page, 2);
    EXPECT_EQ(entries[0].dpi, 300);
    EXPECT_EQ(entries[0].colour, 2);
    EXPECT_EQ(entries[0].levels, 256);
    // 72 points are one inch or 25.4 mm, and 144 points are 50.8 mm. The tolerance allows for
    // rounding in the conversion.
    EXPECT_NEAR(entries[0].widthMm, 25.4, 1e-9);
    EXPECT_NEAR(entries[0].heightMm, 50.8, 1e-9);
}

TEST_F(Operations, UnequalResolutionsGiveMinusOneAndMalformedImagesSkipThePage) {
    // 100 pixels over 1 inch give 100 dots per inch across, while 600 over 2 inches give 300 down.
    // No single number describes both, so dpi becomes -1 and the call still succeeds.
    Document unequal(dir, ImagePages(1, "100"), "unequal.pdf");
    PDFDocumentRequestEx3 request = unequal.Request();
    PDFImageEntry entry{};
    uint32_t count = 1;
    ASSERT_EQ(KELDORPDFGetImages(&request, &entry, &count), 1);
    EXPECT_EQ(entry.dpi, -1);
    // A /Width of 300.0 is a real number where an integer is required, so the image counts as
    // malformed and its page is skipped. That was the only page, so no image is left and the
    // result is 3405.
    Document real(dir, ImagePages(1, "300.0"), "real.pdf");
    request = real.Request();
    EXPECT_EQ(KELDORPDFGetImages(&request, &entry, &count), 3405);
}

// ---- the plug-ins' queries ----

TEST_F(Operations, SecurityHandlerRevisionWithoutPasswords) {
    const std::string plain = dir.File("plain.pdf");
    std::ofstream(plain, std::ios::binary) << MakeDocument("");
    PDFDocumentRequest request{nullptr, nullptr};
    int32_t revision = -1;
    {
        KELDORPDFDocument* handle = nullptr;
        ASSERT_EQ(KELDORPDFDocOpenFile(plain.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &handle), 1);
        request.document = handle;
        // An unencrypted document has no security handler to ask about, which is reported as 3455.
        EXPECT_EQ(KELDORPDFGetSecurityHandlerRevision(&request, &revision), 3455);
        KELDORPDFDocClose(handle);
    }
    const std::string encrypted = dir.File("r4.pdf");
    // The copy needs a password to open, yet the request below gives none. The revision stands
    // unencrypted in the encryption dictionary and must be readable all the same.
    ASSERT_TRUE(lvtest::QpdfEncrypt(plain, encrypted, lvtest::QpdfCrypt::R4Aes, "user", "owner"));
    KELDORPDFDocument* handle = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(encrypted.c_str(), DocumentOpenRead, &handle), 1);
    request.document = handle;
    EXPECT_EQ(KELDORPDFGetSecurityHandlerRevision(&request, &revision), 1);
    EXPECT_EQ(revision, 4);
    KELDORPDFDocClose(handle);
}

// /R as the trailer's /Encrypt holds it; the document is read without its password.
struct RevisionCase {
    const char* name;
    const char* r; // the /R entry, "" for none
    int result;
    int32_t revision;
};
void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.name; }

class SecurityRevision : public Operations, public testing::WithParamInterface<RevisionCase> {};

TEST_P(SecurityRevision, IsReadFromAnIntegerOrANumberInText) {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The encryption dictionary holds no password entries, so a query that tried to unlock the
    // document could not succeed. Only the form of /R differs from case to case.
    b.EndRevision({}, std::string("/Root 1 0 R /Encrypt << /Filter /Standard /V 2 ") + GetParam().r + " /P -4 >>");
    const std::string path = dir.File("r.pdf");
    std::ofstream(path, std::ios::binary) << b.Bytes();
    KELDORPDFDocument* handle = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &handle), 1);
    PDFDocumentRequest request{handle, nullptr};
    // The start value -1 differs from the 0 that the failing cases expect, so the query has to
    // clear its output when it answers 3451.
    int32_t revision = -1;
    EXPECT_EQ(KELDORPDFGetSecurityHandlerRevision(&request, &revision), GetParam().result);
    EXPECT_EQ(revision, GetParam().revision);
    KELDORPDFDocClose(handle);
}

// A string works if it is a whole number after blanks are trimmed: <36> is the single byte for the
// digit 6. A sign, a trailing letter, a value beyond 32 bits or an empty string is refused, and so
// is the real 4.0 although its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Forms, SecurityRevision,
    testing::Values(RevisionCase{"Integer", "/R 3", 1, 3}, RevisionCase{"LiteralText", "/R (4)", 1, 4},
                    RevisionCase{"HexText", "/R <36>", 1, 6}, RevisionCase{"TextWithBlanks", "/R ( 5 )", 1, 5},
                    RevisionCase{"TextNotANumber", "/R (4a)", 3451, 0},
                    RevisionCase{"NegativeText", "/R (-4)", 3451, 0},
                    RevisionCase{"TextTooLarge", "/R (99999999999)", 3451, 0},
                    RevisionCase{"EmptyText", "/R ()", 3451, 0}, RevisionCase{"Real", "/R 4.0", 3451, 0},
                    RevisionCase{"Name", "/R /Four", 3451, 0}, RevisionCase{"Missing", "", 3451, 0}),
    [](const testing::TestParamInfo<RevisionCase>& info) { return std::string(info.param.name); });

TEST_F(Operations, StreamOffsetIsWhereTheDataBegins) {
    const std::string bytes = MakeDocument("");
    Document doc(dir, bytes);
    PDFDocumentRequestEx3 request = doc.Request();
    uint64_t offset = 0;
    ASSERT_EQ(KELDORPDFGetStreamOffsetEx3(&request, 4, 0, &offset), 1);
    // The offset counts from the start of the file to the first data byte, past the stream keyword
    // and its line end. Cutting the original bytes there must give the content that MakeDocument
    // wrote into object 4.
    EXPECT_EQ(bytes.substr(offset, 3), "q Q");
    EXPECT_EQ(KELDORPDFGetStreamOffsetEx3(&request, 3, 0, &offset), 1001); // a dictionary
    EXPECT_EQ(KELDORPDFGetStreamOffsetEx3(&request, 4, 1, &offset), 1001); // another generation
    EXPECT_EQ(KELDORPDFGetStreamOffsetEx3(&request, 99, 0, &offset), 1001);
}

TEST_F(Operations, LatestSignatureFieldOfAStampedDocument) {
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::StampOptions options;
    options.imprintInfo = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]";
    maker.AddStamp(options);
    // Two stamps are made with the same options, so only their object numbers tell them apart; the
    // query must return those of the second.
    const lvtest::MadeStamp last = maker.AddStamp(options);
    Document doc(dir, maker.Pdf());
    PDFDocumentRequestEx3 request = doc.Request();
    SigFieldInfoEx3 info{};
    ASSERT_EQ(KELDORPDFGetLatestSigFieldInfoEx3(&request, &info), 1);
    EXPECT_EQ(info.fieldObjectNumber, static_cast<uint32_t>(last.widget));
    EXPECT_EQ(info.signatureObjectNumber, static_cast<uint32_t>(last.signature));
    // Both offsets point at the opening delimiter of the value and not at its first character: "<"
    // for the hexadecimal contents, "(" for the date.
    EXPECT_EQ(maker.Pdf().substr(info.contentsOffset, 1), "<");
    EXPECT_EQ(maker.Pdf().substr(info.signingTimeOffset, 3), "(D:");
    // The document is not encrypted, so there is no /O entry and its length is 0.
    EXPECT_EQ(info.encryptOLength, 0u);
}

TEST_F(Operations, SignatureFlagsWithoutBitZeroMeanNoSignatureForm) {
    // The catalog built here has no /AcroForm, so there are no signature flags to find and the
    // query answers 3200.
    Document doc(dir, MakeDocument(""));
    PDFDocumentRequestEx3 request = doc.Request();
    SigFieldInfoEx3 info{};
    EXPECT_EQ(KELDORPDFGetLatestSigFieldInfoEx3(&request, &info), 3200);
}

} // namespace
