// Embedded files written by KELDORPDFAttachFiles and lvpdf attach, read back by the engine and by
// qpdf; lvpdf property --set; and the library's exact set of exports.
#include "DocumentHandle.h"
#include "DocumentOperations.h"
#include "KELDORException.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "PdfFixtureBuilder.h"
#include "PdfValueAccess.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string OnePageDocument(const std::string& catalogExtra = "", const std::string& pageExtra = "",
                            const std::string& trailerExtra = "") {
    lvtest::PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 4 0 R" + pageExtra + " >>");
    b.AddStream(4, "", "q Q");
    b.EndRevision({}, "/Root 1 0 R" + trailerExtra);
    return b.Bytes();
}

// One embedded file as the engine reads the output.
struct Embedded {
    std::string key; // the name tree's key (UTF-16BE with FE FF)
    std::string fileName;
    std::string unicodeName;
    std::string content;
    std::string checkSum;
    std::string subtype;
    long long size = -1;
    long long dl = -1;
    bool flate = false;
};

std::vector<Embedded> ReadEmbedded(const std::string& path) {
    std::vector<Embedded> out;
    KELDORPDFDocument* handle = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &handle), 1);
    {
        keldorpdf::LibraryDocument document;
        EXPECT_EQ(document.Open(keldorpdf::SourceStream(handle), static_cast<const PDFPasswordsEx3*>(nullptr)), 1);
        using namespace keldorpdf;
        PDBaseObj* tree = Get(Get(document.Get()->GetTrailerValue("Root"), "Names"), "EmbeddedFiles");
        PDBArray* names = AsArray(Get(tree, "Names"));
        for (std::size_t i = 0; names != nullptr && i + 1 < names->GetCount(); i += 2) {
            Embedded e;
            if (PDBString* key = AsString(names->GetAt(i))) e.key = StringBytes(*key);
            PDBaseObj* spec = names->GetAt(i + 1);
            if (PDBString* f = AsString(Get(spec, "F"))) e.fileName = StringBytes(*f);
            if (PDBString* uf = AsString(Get(spec, "UF"))) e.unicodeName = StringBytes(*uf);
            if (PDBStream* stream = AsStream(Get(Get(spec, "EF"), "F"))) {
                e.flate = NameIs(stream->GetDict()->GetValue("Filter"), "FlateDecode");
                stream->Decode();
                e.content.assign(reinterpret_cast<const char*>(stream->GetDecodedData()), stream->GetDecodedLength());
                if (PDBName* subtype = AsName(stream->GetDict()->GetValue("Subtype"))) e.subtype = subtype->GetName();
                if (PDBInt* dl = AsInt(stream->GetDict()->GetValue("DL"))) e.dl = dl->GetValue64();
                PDBaseObj* params = stream->GetDict()->GetValue("Params");
                if (PDBString* sum = AsString(Get(params, "CheckSum"))) e.checkSum = StringBytes(*sum);
                if (PDBInt* size = AsInt(Get(params, "Size"))) e.size = size->GetValue64();
            }
            out.push_back(e);
        }
    }
    KELDORPDFDocClose(handle);
    return out;
}

class AttachFiles : public testing::Test {
protected:
    std::string Attach(const std::string& source, const std::vector<std::string>& files, int& rc) {
        const std::string in = dir.File("in.pdf");
        const std::string out = dir.File("out.pdf");
        lvtest::WriteFileText(in, source);
        KELDORPDFDocument* input = nullptr;
        KELDORPDFDocument* output = nullptr;
        EXPECT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &input), 1);
        EXPECT_EQ(KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output), 1);
        std::vector<std::string> paths;
        for (const std::string& f : files)
            paths.push_back(dir.File(f));
        std::vector<char*> pointers;
        for (std::string& p : paths)
            pointers.push_back(p.data());
        PDFDocumentRequestEx3 request{input, nullptr};
        PDFOutputRequest target{};
        target.output = output;
        rc = KELDORPDFAttachFiles(&request, &target, pointers.data(), static_cast<std::int32_t>(pointers.size()));
        KELDORPDFDocClose(input);
        EXPECT_EQ(KELDORPDFDocClose(output), 1);
        return out;
    }

    void ExpectQpdf(const std::string& path) {
        const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }

    lvtest::TempDir dir;
};

TEST_F(AttachFiles, NamesAreOrderedAndReadBackByQpdf) {
    lvtest::WriteFileText(dir.File("b.txt"), "second file\n");
    lvtest::WriteFileText(dir.File("a.txt"), std::string(5000, 'a'));
    int rc = 0;
    const std::string out = Attach(OnePageDocument(" /Names << /Dests << >> >>"), {"b.txt", "a.txt"}, rc);
    ASSERT_EQ(rc, 1);
    ExpectQpdf(out);

    const std::vector<Embedded> files = ReadEmbedded(out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fileName, "a.txt");
    EXPECT_EQ(files[1].fileName, "b.txt");
    EXPECT_EQ(files[0].key, std::string("\xFE\xFF\0a\0.\0t\0x\0t", 12));
    EXPECT_EQ(files[0].unicodeName, files[0].key);
    EXPECT_EQ(files[0].content, std::string(5000, 'a'));
    EXPECT_TRUE(files[0].flate);
    EXPECT_EQ(files[0].checkSum, Md5(files[0].content));
    EXPECT_EQ(files[0].size, 5000);
    EXPECT_EQ(files[0].dl, 5000);
    EXPECT_EQ(files[0].subtype, "text/plain");
    EXPECT_NE(lvtest::ReadFileText(out).find("/Subtype/text#2Fplain"), std::string::npos) << "the slash escaped";
    EXPECT_EQ(files[1].content, "second file\n");
    EXPECT_EQ(files[1].checkSum, Md5("second file\n"));

    // qpdf reads the same tree and the same bytes.
    const lvtest::ToolResult list = lvtest::RunTool({"qpdf", "--list-attachments", out});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("a.txt"), std::string::npos) << list.output;
    const lvtest::ToolResult shown = lvtest::RunTool({"qpdf", "--show-attachment=b.txt", out});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("second file"), std::string::npos);
}

TEST_F(AttachFiles, DocumentWithoutNamesGetsThemAndUnknownExtensionsNoSubtype) {
    lvtest::WriteFileText(dir.File("data.unknownext"), "x");
    int rc = 0;
    const std::string out = Attach(OnePageDocument(), {"data.unknownext"}, rc);
    ASSERT_EQ(rc, 1);
    ExpectQpdf(out);
    const std::vector<Embedded> files = ReadEmbedded(out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].content, "x");
    EXPECT_TRUE(files[0].subtype.empty());
}

TEST_F(AttachFiles, MissingFileLeavesTheTargetAlone) {
    lvtest::WriteFileText(dir.File("out.pdf"), "keep");
    int rc = 0;
    Attach(OnePageDocument(), {"missing.txt"}, rc);
    EXPECT_EQ(rc, 1101);
    EXPECT_EQ(lvtest::ReadFileText(dir.File("out.pdf")), "keep");
}

// Documents files may not be attached to are refused before anything is written, each with its
// reason.
struct RefusedCase {
    const char* name;
    std::string catalogExtra;
    std::string pageExtra;
    std::string trailerExtra;
    int expected;
    const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class AttachRefused : public AttachFiles, public testing::WithParamInterface<RefusedCase> {
protected:
    std::string Source() const {
        return OnePageDocument(GetParam().catalogExtra, GetParam().pageExtra, GetParam().trailerExtra);
    }
};

TEST_P(AttachRefused, TargetStaysUntouched) {
    lvtest::WriteFileText(dir.File("a.txt"), "a");
    lvtest::WriteFileText(dir.File("out.pdf"), "keep");
    int rc = 0;
    Attach(Source(), {"a.txt"}, rc);
    EXPECT_EQ(rc, GetParam().expected);
    EXPECT_EQ(lvtest::ReadFileText(dir.File("out.pdf")), "keep");
}

TEST_P(AttachRefused, TheCheckNamesTheReason) {
    const std::string in = dir.File("in.pdf");
    lvtest::WriteFileText(in, Source());
    KELDORPDFDocument* handle = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &handle), 1);
    {
        keldorpdf::LibraryDocument document;
        ASSERT_EQ(document.OpenWithoutSecurity(keldorpdf::SourceStream(handle)), 1);
        try {
            keldorpdf::CheckAttachable(document.Get());
            ADD_FAILURE() << "not refused";
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetCode(), GetParam().expected);
            EXPECT_EQ(e.GetText(), GetParam().reason);
        }
    }
    KELDORPDFDocClose(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttachRefused,
    testing::Values(
        RefusedCase{"SignedForm", " /AcroForm << /Fields [] /SigFlags 3 >>", "", "", 3410, "Can not attach file."},
        RefusedCase{"SigFlagsNotAnInteger", " /AcroForm << /Fields [] /SigFlags /Three >>", "", "", 3400,
                    "SigFlags must be int."},
        RefusedCase{"FilesAlreadyEmbedded", " /Names << /EmbeddedFiles << /Names [(x) << /Type /Filespec >>] >> >>", "",
                    "", 3410, "Can not attach file."},
        RefusedCase{"FileAttachmentAnnotation", "",
                    " /Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS << /F (x) >> >>]", "", 3410,
                    "Can not attach file."},
        RefusedCase{"EncryptDictionary", "", "", " /Encrypt << /Filter /Standard /V 1 /R 2 >>", 3410,
                    "Can not attach file."},
        RefusedCase{"EncryptNotADictionary", "", "", " /Encrypt 7", 3400, "Encrypt must be dict."},
        RefusedCase{"NamesNotADictionary", " /Names [1]", "", "", 3400, "Names must be dict."},
        RefusedCase{"FormWithoutFields", " /AcroForm << >>", "", "", 3400,
                    "Missing Field entry in AcroForm dictionary."},
        RefusedCase{"VersionNotAName", " /Version 1.7", "", "", 3400, "version object is not the type of name."}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A file qpdf gave an attachment keeps it: the library and the tool refuse, and nothing is written.
TEST_F(AttachFiles, AnAttachmentMadeByQpdfIsKeptAndTheAttachIsRefused) {
    const std::string base = dir.File("base.pdf");
    lvtest::WriteFileText(base, OnePageDocument());
    lvtest::WriteFileText(dir.File("a.txt"), "first attachment\n");
    lvtest::WriteFileText(dir.File("b.txt"), "b");
    const std::string attached = dir.File("attached.pdf");
    const lvtest::ToolResult added =
        lvtest::RunTool({"qpdf", base, "--add-attachment", dir.File("a.txt"), "--", attached});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const std::string original = lvtest::ReadFileText(attached);

    lvtest::WriteFileText(dir.File("out.pdf"), "keep");
    int rc = 0;
    Attach(original, {"b.txt"}, rc);
    EXPECT_EQ(rc, 3410);
    EXPECT_EQ(lvtest::ReadFileText(dir.File("out.pdf")), "keep");

    std::string output;
    const int exit = lvtest::RunShell(
        lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " attach " + lvtest::ShellQuote(attached) + " " +
            lvtest::ShellQuote(dir.File("tool.pdf")) + " " + lvtest::ShellQuote(dir.File("b.txt")) + " 2>&1",
        output);
    EXPECT_EQ(exit, 1) << output;
    EXPECT_NE(output.find("files cannot be attached to this document"), std::string::npos) << output;
    EXPECT_FALSE(std::ifstream(dir.File("tool.pdf")).good()) << output;
    EXPECT_EQ(lvtest::ReadFileText(attached), original);
    const lvtest::ToolResult list = lvtest::RunTool({"qpdf", "--list-attachments", attached});
    EXPECT_NE(list.output.find("a.txt"), std::string::npos) << list.output;
}

TEST_F(AttachFiles, EncryptedDocumentIsRefusedWithOrWithoutAnOpenPassword) {
    const std::string base = dir.File("base.pdf");
    lvtest::WriteFileText(base, OnePageDocument());
    lvtest::WriteFileText(dir.File("a.txt"), "a");
    for (const char* user : {"", "user"}) {
        ASSERT_TRUE(lvtest::QpdfEncrypt(base, dir.File("encrypted.pdf"), lvtest::QpdfCrypt::R4Aes, user, "owner"));
        lvtest::WriteFileText(dir.File("out.pdf"), "keep");
        int rc = 0;
        Attach(lvtest::ReadFileText(dir.File("encrypted.pdf")), {"a.txt"}, rc);
        EXPECT_EQ(rc, 3410) << "user password '" << user << "'";
        EXPECT_EQ(lvtest::ReadFileText(dir.File("out.pdf")), "keep");
    }
}

// The drivers.
class DocumentCommands : public AttachFiles {
protected:
    int Lvpdf(const std::string& arguments, std::string& output) {
        return lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " " + arguments + " 2>&1", output);
    }
    std::string Q(const std::string& name) { return lvtest::ShellQuote(dir.File(name)); }
};

TEST_F(DocumentCommands, AttachAndPropertySet) {
    lvtest::WriteFileText(dir.File("in.pdf"), OnePageDocument());
    lvtest::WriteFileText(dir.File("z.csv"), "1,2\n");
    lvtest::WriteFileText(dir.File("y.txt"), "y\n");
    std::string output;
    EXPECT_EQ(Lvpdf("attach " + Q("in.pdf") + " " + Q("att.pdf") + " " + Q("z.csv") + " " + Q("y.txt"), output), 0)
        << output;
    ExpectQpdf(dir.File("att.pdf"));
    const std::vector<Embedded> files = ReadEmbedded(dir.File("att.pdf"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].fileName, "y.txt");
    EXPECT_EQ(files[1].subtype, "text/csv");

    EXPECT_EQ(Lvpdf("property " + Q("att.pdf") + " --set Operator=Tanaka " + Q("prop.pdf"), output), 0) << output;
    ExpectQpdf(dir.File("prop.pdf"));
    EXPECT_EQ(Lvpdf("property " + Q("prop.pdf"), output), 0) << output;
    EXPECT_EQ(output, "Operator: Tanaka\n");
    EXPECT_EQ(ReadEmbedded(dir.File("prop.pdf")).size(), 2u) << "the attachments stay";

    // A name that cannot be written and a missing file leave no output.
    EXPECT_EQ(Lvpdf("property " + Q("in.pdf") + " --set 'Bad Name=x' " + Q("bad.pdf"), output), 1) << output;
    EXPECT_FALSE(std::ifstream(dir.File("bad.pdf")).good());
    EXPECT_EQ(Lvpdf("attach " + Q("in.pdf") + " " + Q("bad.pdf") + " " + Q("none.txt"), output), 1) << output;
    EXPECT_FALSE(std::ifstream(dir.File("bad.pdf")).good());
    EXPECT_EQ(Lvpdf("property " + Q("in.pdf") + " --set NoEquals " + Q("bad.pdf"), output), 2) << output;
}

// The library's face: exactly its 49 exports and six for the system's own programs (the judgement
// of later updates they print, alone or from the verification's run, and its release; the removal
// of work files when a tool is ended by a signal; the words of the last failure).
TEST(PdfLibraryExports, ExactlyTheLibrarysFunctions) {
    std::vector<std::string> exports = lvtest::DynamicExports(lvtest::BuildDir() / "lib" / "libkeldorpdfnd.so");
    std::sort(exports.begin(), exports.end());
    const std::vector<std::string> expected = {
        "KELDORPDFAttachFiles",
        "KELDORPDFCheckIncUpd",
        "KELDORPDFCreateLTVTimeStamp",
        "KELDORPDFCreateLTVTimeStampEx",
        "KELDORPDFCreateLTVTimeStampEx2",
        "KELDORPDFCreateTimeStamp",
        "KELDORPDFCreateTimeStampEx2",
        "KELDORPDFCreateTimeStampEx3",
        "KELDORPDFCreateTimeStampEx4",
        "KELDORPDFDocClose",
        "KELDORPDFDocOpenFile",
        "KELDORPDFDocOpenMemory",
        "KELDORPDFFreeIncUpdate",
        "KELDORPDFFreeTimeStampList",
        "KELDORPDFFreeTimeStampListEx",
        "KELDORPDFFreeTimeStampsWithVRI",
        "KELDORPDFFreeTimeStampsWithVRIEx",
        "KELDORPDFGetCustomProperty",
        "KELDORPDFGetImages",
        "KELDORPDFGetIncUpdates",
        "KELDORPDFGetLatestSigFieldInfoEx3",
        "KELDORPDFGetLibVersion",
        "KELDORPDFGetOperator",
        "KELDORPDFGetSecurityHandlerRevision",
        "KELDORPDFGetStreamOffsetEx3",
        "KELDORPDFGetTimeStampList",
        "KELDORPDFGetTimeStampListEx",
        "KELDORPDFGetTimeStampListEx2",
        "KELDORPDFGetTimeStampsWithVRI",
        "KELDORPDFGetTimeStampsWithVRIEx",
        "KELDORPDFGetVerifyMode",
        "KELDORPDFGetVerifyTarget",
        "KELDORPDFHTTP3161CreateTimeStampEx2",
        "KELDORPDFHTTP3161CreateTimeStampEx3",
        "KELDORPDFIsDefectData",
        "KELDORPDFIsDefectData2",
        "KELDORPDFIsValidity",
        "KELDORPDFPRVFreeLaterUpdateNotes",
        "KELDORPDFPRVGetFailureDetail",
        "KELDORPDFPRVJudgeLaterUpdates",
        // For a tool's signal handler: a tool ended by a signal leaves no work file.
        "KELDORPDFPRVRemoveWorkFiles",
        "KELDORPDFPRVVerifyJudged",
        "KELDORPDFPRVVerifyLTVJudged",
        "KELDORPDFRepairPDF",
        "KELDORPDFSetCustomProperty",
        "KELDORPDFSetOperator",
        "KELDORPDFSetVerifyMode",
        "KELDORPDFSetVerifyTarget",
        "KELDORPDFVerifyLTVTimeStamp",
        "KELDORPDFVerifyLTVTimeStampAtTime",
        "KELDORPDFVerifyLTVTimeStampEx",
        "KELDORPDFVerifyLTVTimeStampEx2",
        "KELDORPDFVerifyTimeStamp",
        "KELDORPDFVerifyTimeStampEx",
        "KELDORPDFVerifyTimeStampEx2",
    };
    ASSERT_EQ(expected.size(), 55u);
    EXPECT_EQ(exports, expected);
}

} // namespace
