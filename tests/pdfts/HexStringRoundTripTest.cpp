// Hex strings read into the document model and written again in an incremental update: a stamp's
// /Contents keeps its exact text (its stamp still verifies with openssl over the signed ranges),
// and the hex strings of an encrypted document decrypt to the same bytes for qpdf.
#include "DocumentHandle.h"
#include "LocalAuthority.h"
#include "DocumentOperations.h"
#include "LibraryDocument.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PdfFixtureBuilder.h"
#include "PdfValueAccess.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

namespace {

lvtest::LocalAuthority& Authority() { return lvtest::SharedLocalAuthority(); }

// Opens source, lets change mark what to write, and writes the source with one update into out.
void WriteUpdate(const std::string& source, const std::string& out, const PDFPasswordsEx3* passwords,
                 const std::function<void(PDDocEx*)>& change) {
    KELDORPDFDocument* in = nullptr;
    KELDORPDFDocument* output = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(source.c_str(), DocumentOpenRead, &in), 1);
    ASSERT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output), 1);
    {
        keldorpdf::LibraryDocument document;
        EXPECT_EQ(document.Open(keldorpdf::SourceStream(in), passwords), 1);
        change(document.Get());
        PDFOutputRequest request{output, ""};
        EXPECT_EQ(
            keldorpdf::WriteOutput(
                &request,
                [&](CFile& file) { return keldorpdf::WriteDocumentUpdate(document.Get(), *document.Stream(), file); }),
            1);
    }
    KELDORPDFDocClose(in);
    EXPECT_EQ(KELDORPDFDocClose(output), 1);
}

void ExpectQpdfCheck(const std::string& path, const std::string& password = "") {
    std::vector<std::string> args{"qpdf", "--check"};
    if (!password.empty()) args.push_back("--password=" + password);
    args.push_back(path);
    const lvtest::ToolResult check = lvtest::RunTool(args);
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

struct ContentsCase {
    const char* name;
    lvtest::StampKind kind;
    bool lowerCase; // the /Contents digits rewritten in lower case (outside the signed ranges)
};

void PrintTo(const ContentsCase& c, std::ostream* os) { *os << c.name; }

class RewrittenSignature : public ::testing::TestWithParam<ContentsCase> {
protected:
    lvtest::TempDir dir;
};

// The signature dictionary written again in an update: its /Contents text is the text as read,
// the file passes qpdf --check and openssl verifies the token over the /ByteRange pieces.
TEST_P(RewrittenSignature, KeepsItsContentsTextAndTheStampVerifies) {
    const ContentsCase& c = GetParam();
    lvtest::StampedPdfMaker maker(Authority().responder);
    lvtest::StampOptions options;
    options.kind = c.kind;
    if (c.kind == lvtest::StampKind::DocTimeStamp) {
        options.filter = "Adobe.PPKLite";
        options.buildName.clear();
    }
    const lvtest::MadeStamp made = maker.AddStamp(options);
    std::string bytes = maker.Pdf();
    ASSERT_GE(made.byteRange.size(), 4u);
    // The hole between two ranges that holds "<" digits ">" (another may hold the date).
    std::size_t open = 0;
    std::size_t close = 0;
    for (std::size_t i = 0; i + 2 < made.byteRange.size() && close == 0; i += 2) {
        open = static_cast<std::size_t>(made.byteRange[i] + made.byteRange[i + 1]);
        if (bytes[open] == '<') close = static_cast<std::size_t>(made.byteRange[i + 2]) - 1;
    }
    ASSERT_NE(close, 0u);
    ASSERT_EQ(bytes[close], '>');
    if (c.lowerCase)
        for (std::size_t i = open + 1; i < close; ++i)
            bytes[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
    const std::string text = bytes.substr(open + 1, close - open - 1);
    const std::string source = dir.File("stamped.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(source, bytes));

    const std::string out = dir.File("rewritten.pdf");
    WriteUpdate(source, out, nullptr, [&](PDDocEx* doc) {
        PDBDict* signature = keldorpdf::AsDict(doc->GetObject(made.signature, 0, false, -1));
        ASSERT_NE(signature, nullptr);
        PDBString* contents = keldorpdf::AsString(signature->GetValue("Contents"));
        ASSERT_NE(contents, nullptr);
        EXPECT_TRUE(contents->IsHeldDecoded());
        signature->MarkModified();
    });
    const std::string written = lvtest::ReadFileText(out);
    ASSERT_GT(written.size(), bytes.size());
    EXPECT_EQ(written.compare(0, bytes.size(), bytes), 0) << "the source comes first, unchanged";
    const std::string update = written.substr(bytes.size());
    EXPECT_NE(update.find(std::to_string(made.signature) + " 0 obj"), std::string::npos);
    EXPECT_NE(update.find("/Contents<" + text + ">"), std::string::npos);
    ExpectQpdfCheck(out);

    std::string signedBytes;
    for (std::size_t i = 0; i + 1 < made.byteRange.size(); i += 2)
        signedBytes += written.substr(static_cast<std::size_t>(made.byteRange[i]),
                                      static_cast<std::size_t>(made.byteRange[i + 1]));
    const std::string data = dir.File("signed.bin");
    const std::string token = dir.File("token.der");
    ASSERT_TRUE(lvtest::WriteFileText(data, signedBytes));
    ASSERT_TRUE(lvtest::WriteFileText(token, std::string(made.token.begin(), made.token.end())));
    const lvtest::ToolResult ts = lvtest::RunTool({"openssl", "ts", "-verify", "-data", data, "-in", token, "-token_in",
                                                   "-CAfile", Authority().root.CertPath().string()});
    EXPECT_EQ(ts.exitCode, 0) << ts.output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RewrittenSignature,
                         ::testing::Values(ContentsCase{"Token", lvtest::StampKind::Token, false},
                                           ContentsCase{"TokenLowerCase", lvtest::StampKind::Token, true},
                                           ContentsCase{"DocTimeStamp", lvtest::StampKind::DocTimeStamp, false},
                                           ContentsCase{"DocTimeStampLowerCase", lvtest::StampKind::DocTimeStamp,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

class EncryptedHexStrings : public ::testing::TestWithParam<lvtest::QpdfCrypt> {
protected:
    lvtest::TempDir dir;

    // A one-page file whose /Info (object 4) is info, encrypted by qpdf with the user password
    // "user" (objects in object streams where it can); its path.
    std::string EncryptedWithInfo(const std::string& info, bool objectStreams) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        b.AddObject(4, info);
        b.EndRevision({},
                      "/Root 1 0 R /Info 4 0 R /ID [<00112233445566778899aabbccddeeff> "
                      "<00112233445566778899aabbccddeeff>]");
        const std::string base = dir.File("base.pdf");
        const std::string encrypted = dir.File("encrypted.pdf");
        EXPECT_TRUE(lvtest::WriteFileText(base, b.Bytes()));
        EXPECT_TRUE(lvtest::QpdfEncrypt(base, encrypted, GetParam(), "user", "owner", objectStreams));
        return encrypted;
    }
};

// Hex strings of an encrypted object, read and written again in an update, decrypt for qpdf to
// the bytes they held before.
TEST_P(EncryptedHexStrings, DecryptToTheSameBytesAfterAnUpdate) {
    const std::string encrypted = EncryptedWithInfo(
        "<< /Title <4C4F574552> /Subject <6c6f776572> /Keywords <4d49584564> /Author <414> "
        "/Creator <41 42> /Producer <> /Zeros <3082010000000000> >>",
        false);

    const PDFPasswordsEx3 passwords = stamptest::Passwords("user", "");
    int info = 0;
    const std::string out = dir.File("updated.pdf");
    WriteUpdate(encrypted, out, &passwords, [&](PDDocEx* doc) {
        PDBDict* dict = keldorpdf::AsDict(doc->GetTrailerValue("Info"));
        ASSERT_NE(dict, nullptr);
        info = dict->GetObjNum();
        PDBString* title = keldorpdf::AsString(dict->GetValue("Title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetDecodedText(), "LOWER");
        EXPECT_TRUE(title->IsEncryptedOnWrite());
        EXPECT_TRUE(title->IsHeldDecoded());
        dict->MarkModified();
    });
    ASSERT_GT(info, 0);
    ExpectQpdfCheck(out, "user");
    const std::string before = lvtest::QpdfShowObject(encrypted, std::to_string(info), "user");
    std::string after = lvtest::QpdfShowObject(out, std::to_string(info), "user");
    // The update also stamps the document's modification date.
    const std::size_t date = after.find("/ModDate (");
    ASSERT_NE(date, std::string::npos) << after;
    after.erase(date, after.find(") ", date) + 2 - date);
    EXPECT_NE(before.find("LOWER"), std::string::npos) << before;
    EXPECT_EQ(after, before);
    const std::string written = lvtest::ReadFileText(out);
    EXPECT_NE(written.find(std::to_string(info) + " 0 obj", lvtest::ReadFileText(encrypted).size()), std::string::npos)
        << "the object is in the update";
}

// The same when the dictionary came from an object stream (decrypted as a whole, its strings in
// the clear): written as an object of its own, its hex strings are encrypted with its key.
TEST_P(EncryptedHexStrings, OfAnObjectStreamDecryptToTheSameBytesAfterAnUpdate) {
    const std::string encrypted = EncryptedWithInfo(
        "<< /Creator <FEFF00430072006500610074006F0072> /Producer <feff0050003a00e9> "
        "/Keywords [<4142> << /Inner <4344> >>] /Title (literal) >>",
        true);

    const PDFPasswordsEx3 passwords = stamptest::Passwords("user", "");
    const std::string out = dir.File("updated.pdf");
    std::string info; // qpdf numbers the objects anew
    WriteUpdate(encrypted, out, &passwords, [&](PDDocEx* doc) {
        PDBDict* dict = keldorpdf::AsDict(doc->GetTrailerValue("Info"));
        ASSERT_NE(dict, nullptr);
        info = std::to_string(dict->GetObjNum());
        ASSERT_EQ(doc->FindEntryAsOf(dict->GetObjNum(), 0)->type, XRefEntry::kCompressed)
            << "the fixture has /Info in an object stream";
        PDBString* creator = keldorpdf::AsString(dict->GetValue("Creator"));
        ASSERT_NE(creator, nullptr);
        EXPECT_TRUE(creator->IsEncryptedOnWrite());
        dict->MarkModified();
    });
    ASSERT_FALSE(info.empty());
    ExpectQpdfCheck(out, "user");
    const std::string before = lvtest::QpdfShowObject(encrypted, info, "user");
    std::string after = lvtest::QpdfShowObject(out, info, "user");
    const std::size_t date = after.find("/ModDate (");
    ASSERT_NE(date, std::string::npos) << after;
    after.erase(date, after.find(") ", date) + 2 - date);
    EXPECT_NE(before.find("/Inner (CD)"), std::string::npos) << before;
    EXPECT_EQ(after, before);
    const std::string written = lvtest::ReadFileText(out);
    EXPECT_NE(written.find(info + " 0 obj", lvtest::ReadFileText(encrypted).size()), std::string::npos)
        << "the object is in the update, outside any stream";
}

INSTANTIATE_TEST_SUITE_P(AllRevisions, EncryptedHexStrings, ::testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const auto& info) { return std::string(lvtest::QpdfCryptName(info.param)); });

} // namespace
