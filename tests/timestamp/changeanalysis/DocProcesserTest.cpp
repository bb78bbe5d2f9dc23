// The document processer: its steps and permission gate, resource loading from the own module
// and from the outside resource library, and the object builders.
#include "ChangeAnalysisSupport.h"
#include "KELDORException.h"
#include "LVPoint.h"
#include "PDBArray.h"
#include "PDBBool.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDDocProcesser.h"
#include "PDRPageTree.h"
#include "QpdfFixtures.h"
#include "Win32Api.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using catest::OpenPdf;
using lvtest::PdfFixtureBuilder;

namespace {

// Logs each step that Execute calls. CheckPermission still runs the base class's check, whereas
// the other three replace the base steps altogether.
class Recorder : public PDDocProcesser {
public:
    // The log is kept by reference, so the caller's vector has to outlive the recorder and can be
    // read once Execute has returned.
    Recorder(PDDocEx* doc, std::uint32_t required, std::vector<std::string>& log)
        : PDDocProcesser(doc, required), m_log(log) {}
    void CheckPermission() override {
        // Logged before the base call, so the step would show up even if the check threw.
        m_log.push_back("check");
        PDDocProcesser::CheckPermission();
    }
    void Prepare() override { m_log.push_back("prepare"); }
    void Process() override { m_log.push_back("process"); }
    int Finish() override {
        m_log.push_back("finish");
        // Differs from the 1 that Plain gets from the base class's Finish, so the test can tell
        // whose answer Execute passes on.
        return 42;
    }

private:
    std::vector<std::string>& m_log;
};

// Adds nothing but an empty Process, so the tests can call the base class's helpers directly and
// see its default steps at work.
class Plain : public PDDocProcesser {
public:
    using PDDocProcesser::PDDocProcesser;
    void Process() override {}
};

// Pages: 3 one content stream, 5 an array of two, 8 no contents, 9 contents that is a number,
// 10 /Annots that is not an array; every page 100 x 200 (10 has a crop box 50 x 60).
std::string PagesDocument() {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The media box stands on the page tree node alone, so the pages get their 100 x 200 by
    // inheritance.
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 8 0 R 9 0 R 10 0 R] /Count 5 /MediaBox [0 0 100 200] >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    b.AddStream(4, "", "BT ET");
    b.AddObject(5, "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] /Annots [] >>");
    b.AddStream(6, "", "0 g");
    b.AddStream(7, "", "1 g");
    b.AddObject(8, "<< /Type /Page /Parent 2 0 R >>");
    b.AddObject(9, "<< /Type /Page /Parent 2 0 R /Contents 12 >>");
    // The crop box is smaller than the inherited media box, which lets the rotation test see which
    // of the two is used.
    b.AddObject(10, "<< /Type /Page /Parent 2 0 R /CropBox [0 0 50 60] /Annots 7 >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

// The cast is unchecked, so the number has to be that of a page object in PagesDocument.
PDBDict* Page(PDDocEx* doc, int number) { return static_cast<PDBDict*>(doc->GetObject(number, 0, false, -1)); }

// The object numbers a page's /Contents array refers to.
std::vector<int> ContentNumbers(PDBDict* page) {
    std::vector<int> out;
    PDBaseObj* contents = page->GetValue("Contents");
    // Missing contents and a single stream both give an empty list, so a non-empty result also
    // proves that the entry has become an array.
    if (contents == nullptr || contents->GetType() != PDBTypeArray) return out;
    auto* array = static_cast<PDBArray*>(contents);
    for (std::size_t i = 0; i < array->GetCount(); ++i) {
        // Takes the entry unresolved, because the number sits in the reference. An entry that is
        // not a reference is listed as -1, which no test expects.
        PDBaseObj* raw = array->GetRawAt(i);
        out.push_back(raw->GetType() == PDBTypeIndirectRef ? static_cast<PDBIndirectRef*>(raw)->GetRefObjNum() : -1);
    }
    return out;
}

std::string StreamText(PDDocEx* doc, int number) {
    PDBaseObj* s = doc->GetObject(number, 0, false, -1);
    if (s == nullptr || s->GetType() != PDBTypeStream) return "<none>";
    auto* stream = static_cast<PDBStream*>(s);
    // These are the stored bytes with no filter applied, so "added" reads back as written even
    // where the stream's /Filter says ASCIIHexDecode.
    return std::string(reinterpret_cast<const char*>(stream->GetRawData()),
                       static_cast<std::size_t>(stream->GetRawLength()));
}

std::string NameOf(PDBaseObj* v) {
    return v != nullptr && v->GetType() == PDBTypeName ? static_cast<PDBName*>(v)->GetName() : "<none>";
}

int IntOf(PDBaseObj* v) {
    // A number stored as a real also gives -999, so a size that kept its fraction fails the
    // comparison instead of being rounded here.
    return v != nullptr && v->GetType() == PDBTypeInt ? static_cast<PDBInt*>(v)->GetValue() : -999;
}

TEST(DocProcesser, ExecuteRunsTheStepsInOrderAndAnswersFinish) {
    OpenPdf pdf(PagesDocument());
    std::vector<std::string> log;
    // Asks for every permission bit; the log below shows that the check lets this document through
    // to the last step.
    Recorder recorder(pdf.Doc(), 0xFFFFFFFFu, log);
    EXPECT_EQ(recorder.Execute(), 42);
    EXPECT_EQ(log, (std::vector<std::string>{"check", "prepare", "process", "finish"}));
    Plain plain(pdf.Doc(), 0);
    EXPECT_EQ(plain.Execute(), 1);
}

TEST(DocProcesser, PermissionGate) {
    lvtest::TempDir dir;
    const std::string base = dir.File("base.pdf");
    const std::string enc = dir.File("enc.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(base, lvtest::MakeBasePdf(1)));
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, enc, lvtest::QpdfCrypt::R3, "user", "owner"));
    PDFDocumentFile file;
    PDDocExPassword password;
    // The second argument is the length of the password, 4 for "user".
    password.SetUserPassword("user", 4);
    ASSERT_EQ(file.Open(enc, password, PDFEngineProfile::Library), 1);
    // Makes sure the document really was opened as an encrypted one; otherwise the loop below
    // would pass without testing anything.
    ASSERT_NE(file.GetDocument()->GetSecurity(), nullptr);
    // Bits 1 and 2 are never in /P; the document's permissions were settled when it opened.
    for (std::uint32_t required : {0u, 4u, 0xFFFFFFFFu}) {
        Plain p(file.GetDocument(), required);
        EXPECT_NO_THROW(p.CheckPermission()) << required;
    }
}

TEST(DocProcesser, OwnResources) {
    OpenPdf pdf(PagesDocument());
    Plain p(pdf.Doc(), 0);
    std::uint64_t size = 0;
    // The result is not freed here, unlike the copy that LoadImageResource returns.
    const std::uint8_t* bytes = p.LoadOwnResource("Template", &size, RT_RCDATA);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "q 1 0 0 1 0 0 cm /FRM Do Q");
    struct {
        const char* name;
        const char* text;
    } failures[] = {
        {"NOPE", "resource name NOPE - type #10 cant find from keldorpdf.dll"},
        {"EMPTY", "size of resource name EMPTY is 0 in keldorpdf.dll"},
        {"ZEROFIRST", "first data of resource name ZEROFIRST is NULL in keldorpdf.dll"},
    };
    // Each failure has its own text but shares one code. RT_RCDATA is the number 10 in place of a
    // name, which is why the first message shows the type as #10.
    for (const auto& f : failures) {
        try {
            p.LoadOwnResource(f.name, &size, RT_RCDATA);
            ADD_FAILURE() << f.name;
        } catch (const KAVELMORFormatException& e) {
            EXPECT_EQ(e.GetCode(), 3133);
            EXPECT_EQ(e.GetText(), f.text);
        }
    }
    try {
        // A type given as text appears in the message as it stands, without the # sign. The name
        // exists under RT_RCDATA as "Template", so the type is part of the lookup.
        p.LoadOwnResource("TEMPLATE", &size, "CERT");
        ADD_FAILURE();
    } catch (const KAVELMORFormatException& e) {
        EXPECT_EQ(e.GetText(), "resource name TEMPLATE - type CERT cant find from keldorpdf.dll");
    }
}

TEST(DocProcesser, ImageResourcesComeFromTheLibraryBesideTheModuleWhichIsUnloadedAgain) {
    OpenPdf pdf(PagesDocument());
    Plain p(pdf.Doc(), 0);
    // The checks for unloading mean something only if the library was not already loaded before
    // the first call.
    ASSERT_EQ(GetModuleHandleA("keldorimprt.dll"), nullptr);
    std::uint64_t size = 0;
    // The caller owns the returned array and has to release it with delete[]. It needs to be a
    // copy, because the library has been unloaded by the time the bytes are compared.
    std::unique_ptr<std::uint8_t[]> copy(p.LoadImageResource("SEAL", &size, RT_RCDATA));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.get()), size), "BM seal image of the resource library");
    EXPECT_EQ(GetModuleHandleA("keldorimprt.dll"), nullptr);
    struct {
        const char* name;
        const char* text;
    } failures[] = {
        {"NOPE", "resource name NOPE-type RT_RCDATA cannot find from keldorimprt.dll"},
        {"EMPTY", "size of resource name EMPTY is 0 in keldorimprt.dll"},
        {"ZEROFIRST", "first data of resource name ZEROFIRST is NULL in keldorimprt.dll"},
    };
    for (const auto& f : failures) {
        try {
            // An exception is expected here; the delete[] matters only if the call returns after
            // all, so that a failing test does not leak as well.
            delete[] p.LoadImageResource(f.name, &size, RT_RCDATA);
            ADD_FAILURE() << f.name;
        } catch (const KAVELMORFormatException& e) {
            EXPECT_EQ(e.GetCode(), 3133);
            EXPECT_EQ(e.GetText(), f.text);
        }
        // The library has to be released on the failing paths too, not only after a successful
        // load.
        EXPECT_EQ(GetModuleHandleA("keldorimprt.dll"), nullptr) << f.name;
    }
}

TEST(DocProcesser, AnnotationsAreNumberedAndAppendedToThePage) {
    // Both profiles run because the error code for the broken page differs between them, while the
    // text is the same.
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        OpenPdf pdf(PagesDocument(), profile);
        Plain p(pdf.Doc(), 0);
        // Page 3 has no /Annots, so the array has to be created; page 5 has an empty one that only
        // needs the new entry.
        for (int pageNumber : {3, 5}) {
            PDRPage page(Page(pdf.Doc(), pageNumber), 0);
            PDBDict* annot = p.CreateAnnotation(page, "Square");
            ASSERT_NE(annot, nullptr);
            // The highest number in PagesDocument is 10, so anything above it is newly assigned.
            EXPECT_GT(annot->GetObjNum(), 10);
            EXPECT_EQ(NameOf(annot->GetValue("Type")), "Annot");
            EXPECT_EQ(NameOf(annot->GetValue("Subtype")), "Square");
            // The second argument asks for the reference itself instead of the page it leads to,
            // so that its number can be checked.
            PDBaseObj* pRef = annot->GetValue("P", true);
            ASSERT_EQ(pRef->GetType(), PDBTypeIndirectRef);
            EXPECT_EQ(static_cast<PDBIndirectRef*>(pRef)->GetRefObjNum(), pageNumber);
            auto* annots = static_cast<PDBArray*>(page.GetDict()->GetValue("Annots"));
            ASSERT_EQ(annots->GetType(), PDBTypeArray);
            EXPECT_EQ(annots->GetAt(annots->GetCount() - 1), annot);
            EXPECT_TRUE(page.GetDict()->IsModified());
        }
        // On this page /Annots is the number 7, so there is no array to append to.
        PDRPage broken(Page(pdf.Doc(), 10), 4);
        try {
            p.CreateAnnotation(broken, "Square");
            ADD_FAILURE();
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetText(), "bad dict (array does not exist)");
            EXPECT_EQ(e.GetCode(), profile == PDFEngineProfile::Library ? 3400 : 1000);
        }
    }
}

TEST(DocProcesser, FontsAndTheirEncoding) {
    OpenPdf pdf(PagesDocument());
    Plain p(pdf.Doc(), 0);
    std::unique_ptr<PDBDict> encoding(p.CreateFontEncoding());
    EXPECT_EQ(NameOf(encoding->GetValue("Type")), "Encoding");
    auto* differences = static_cast<PDBArray*>(encoding->GetValue("Differences"));
    ASSERT_EQ(differences->GetType(), PDBTypeArray);
    // Code of every name, from the runs.
    std::map<int, std::string> codes;
    int code = -1, names = 0, starts = 0;
    for (std::size_t i = 0; i < differences->GetCount(); ++i) {
        PDBaseObj* item = differences->GetAt(i);
        if (item->GetType() == PDBTypeInt) {
            // A number starts a run and each name after it takes the next code, so 49 /one /two
            // would give 49 and 50.
            code = IntOf(item);
            ++starts;
        } else {
            codes[code++] = NameOf(item);
            ++names;
        }
    }
    // Twelve runs with 128 names in all; splitting or joining a run would change the first count
    // even if every code kept its name.
    EXPECT_EQ(starts, 12);
    EXPECT_EQ(names, 128);
    EXPECT_EQ(codes[24], "breve");
    EXPECT_EQ(codes[31], "tilde");
    EXPECT_EQ(codes[39], "quotesingle");
    EXPECT_EQ(codes[128], "bullet");
    EXPECT_EQ(codes[158], "zcaron");
    EXPECT_EQ(codes[160], "Euro");
    EXPECT_EQ(codes[173], ".notdef");
    EXPECT_EQ(codes[181], "mu");
    EXPECT_EQ(codes[186], "ordmasculine");
    EXPECT_EQ(codes[190], "threequarters");
    EXPECT_EQ(codes[192], "Agrave");
    EXPECT_EQ(codes[255], "ydieresis");
    // Uses count because reading codes[159] would add the missing code. Unlike 173, which is
    // filled with .notdef, 159 has no entry at all.
    EXPECT_EQ(codes.count(159), 0u);

    struct {
        int kind;
        const char* baseFont;
        bool encoded;
    } fonts[] = {{0, "ZapfDingbats", false}, {1, "Helvetica", true}, {2, "Courier", true}};
    for (const auto& f : fonts) {
        // The font takes the encoding value only when it uses one.
        PDBName* encodingName = f.encoded ? new PDBName(pdf.Doc(), "WinAnsiEncoding") : nullptr;
        std::unique_ptr<PDBDict> font(p.CreateStandardFont(f.kind, encodingName));
        EXPECT_EQ(NameOf(font->GetValue("Type")), "Font");
        EXPECT_EQ(NameOf(font->GetValue("Subtype")), "Type1");
        EXPECT_EQ(NameOf(font->GetValue("BaseFont")), f.baseFont);
        EXPECT_EQ(font->HasKey("Encoding"), f.encoded);
    }
    // The refused call has to leave the name with its caller, which releases it here; if the
    // function freed it as well, it would be deleted twice.
    std::unique_ptr<PDBName> unused(new PDBName(pdf.Doc(), "WinAnsiEncoding"));
    try {
        p.CreateStandardFont(3, unused.get());
        ADD_FAILURE();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetText(), "invalid font is specified.");
        EXPECT_EQ(e.GetCode(), 1000);
    }
}

TEST(DocProcesser, ImageAndFormXObjects) {
    OpenPdf pdf(PagesDocument());
    Plain p(pdf.Doc(), 0);
    // The space after \xD8 ends the hex escape. The length passed below is one less than the array
    // size, which leaves out the closing zero byte.
    const char data[] = "\xFF\xD8 not really a jpeg";
    // Sizes lose their fraction instead of being rounded: 10.7 is stored as 10, as the Width check
    // shows.
    std::unique_ptr<PDBStream> image(p.CreateImageXObject(10.7, 20.2, data, sizeof data - 1, "DCTDecode", "DeviceRGB"));
    PDBDict* d = image->GetDict();
    EXPECT_EQ(NameOf(d->GetValue("Type")), "XObject");
    EXPECT_EQ(NameOf(d->GetValue("Subtype")), "Image");
    EXPECT_EQ(IntOf(d->GetValue("Width")), 10);
    EXPECT_EQ(IntOf(d->GetValue("Height")), 20);
    EXPECT_EQ(IntOf(d->GetValue("BitsPerComponent")), 8);
    ASSERT_EQ(d->GetValue("Interpolate")->GetType(), PDBTypeBool);
    EXPECT_FALSE(static_cast<PDBBool*>(d->GetValue("Interpolate"))->GetValue());
    EXPECT_EQ(NameOf(d->GetValue("Filter")), "DCTDecode");
    EXPECT_EQ(NameOf(d->GetValue("ColorSpace")), "DeviceRGB");
    EXPECT_EQ(image->GetRawLength(), sizeof data - 1);
    EXPECT_EQ(std::memcmp(image->GetRawData(), data, sizeof data - 1), 0);
    // A null filter or colour space leaves the key out instead of writing an empty name.
    std::unique_ptr<PDBStream> bare(p.CreateImageXObject(1, 1, "x", 1, nullptr, nullptr));
    EXPECT_FALSE(bare->GetDict()->HasKey("Filter"));
    EXPECT_FALSE(bare->GetDict()->HasKey("ColorSpace"));

    // The 5 is the length of the content. The box is cut to whole numbers like the image size, so
    // 33.9 becomes 33 and 44.1 becomes 44.
    std::unique_ptr<PDBStream> form(p.CreateFormXObject("0 0 m", 5, 33.9, 44.1, 1));
    PDBDict* f = form->GetDict();
    EXPECT_EQ(NameOf(f->GetValue("Subtype")), "Form");
    EXPECT_EQ(IntOf(f->GetValue("FormType")), 1);
    auto* bbox = static_cast<PDBArray*>(f->GetValue("BBox"));
    ASSERT_EQ(bbox->GetCount(), 4u);
    EXPECT_EQ(IntOf(bbox->GetAt(2)), 33);
    EXPECT_EQ(IntOf(bbox->GetAt(3)), 44);
    auto* matrix = static_cast<PDBArray*>(f->GetValue("Matrix"));
    ASSERT_EQ(matrix->GetCount(), 6u);
    EXPECT_EQ(IntOf(matrix->GetAt(0)), 1);
    EXPECT_EQ(IntOf(matrix->GetAt(3)), 1);
    auto* resources = static_cast<PDBDict*>(f->GetValue("Resources"));
    auto* procSet = static_cast<PDBArray*>(resources->GetValue("ProcSet"));
    EXPECT_EQ(NameOf(procSet->GetAt(0)), "PDF");
    std::unique_ptr<PDBArray> four(p.CreateFourIntegerArray(1, -2, 3, 4));
    ASSERT_EQ(four->GetCount(), 4u);
    EXPECT_EQ(IntOf(four->GetAt(1)), -2);
}

TEST(DocProcesser, PageContentsGrowAtEitherEnd) {
    OpenPdf pdf(PagesDocument());
    PDDocEx* doc = pdf.Doc();
    Plain p(doc, 0);
    // Asking for a number uses it up, so the first stream made afterwards gets the one above it.
    const int next = doc->AllocateObjectNumber() + 1; // the number the first new stream gets
    struct {
        const char* name;
        int page;
        bool atEnd;
        std::vector<int> expected; // 0 stands for the new stream
    } cases[] = {
        {"stream, at end", 3, true, {4, 0}},
        {"array, at start", 5, false, {0, 6, 7}},
        {"none", 8, true, {0}},
    };
    // Runs on through the cases, since they share one document and each call creates exactly one
    // stream.
    int made = next;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDRPage page(Page(doc, c.page), 0);
        p.AddPageContents(page, "added", 5, "ASCIIHexDecode", c.atEnd);
        std::vector<int> expected = c.expected;
        // Puts the actual number in place of the 0, which can serve as a marker because no object
        // carries it.
        for (int& e : expected)
            if (e == 0) e = made;
        EXPECT_EQ(ContentNumbers(page.GetDict()), expected);
        EXPECT_EQ(StreamText(doc, made), "added");
        auto* stream = static_cast<PDBStream*>(doc->GetObject(made, 0, false, -1));
        EXPECT_EQ(NameOf(stream->GetDict()->GetValue("Filter")), "ASCIIHexDecode");
        EXPECT_TRUE(page.GetDict()->IsModified());
        ++made;
    }
    // Contents of another kind stay as they are; the stream is made all the same.
    PDRPage odd(Page(doc, 9), 0);
    p.AddPageContents(odd, "added", 5, nullptr, true);
    EXPECT_EQ(IntOf(odd.GetDict()->GetValue("Contents")), 12);
    EXPECT_EQ(StreamText(doc, made), "added");
    ++made;

    // Wrapping a single stream: q, the old content, Q.
    OpenPdf fresh(PagesDocument());
    // Needs a fresh document, as the first case has already turned the contents of page 3 into an
    // array.
    Plain wrap(fresh.Doc(), 0);
    PDRPage page(Page(fresh.Doc(), 3), 0);
    wrap.WrapPageContents(page);
    std::vector<int> numbers = ContentNumbers(page.GetDict());
    ASSERT_EQ(numbers.size(), 3u);
    // The line break keeps the operator apart from its neighbour, since the streams of a contents
    // array are read as one. The closing Q restores the graphics state that the old content may
    // have changed.
    EXPECT_EQ(StreamText(fresh.Doc(), numbers[0]), "q\r\n");
    EXPECT_EQ(numbers[1], 4);
    EXPECT_EQ(StreamText(fresh.Doc(), numbers[2]), "Q\r\n");
}

TEST(DocProcesser, RotatePointOverTheCropBox) {
    OpenPdf pdf(PagesDocument());
    Plain p(pdf.Doc(), 0);
    struct {
        int page, rotation, x, y;
    } cases[] = {{3, 0, 10, 20}, {3, 90, 80, 10}, {3, 180, 90, 180}, {3, 270, 20, 190}, {10, 90, 30, 10}};
    // On the 100 x 200 page, (10,20) turned by 90 becomes (100-20, 10), by 180 (100-10, 200-20)
    // and by 270 (20, 200-10). Page 10 gives (50-20, 10), so the width comes from its crop box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        PDRPage page(Page(pdf.Doc(), c.page), 0);
        LVPoint point(10, 20);
        p.RotatePoint(page, point, c.rotation);
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
    }
    PDRPage page(Page(pdf.Doc(), 3), 0);
    LVPoint point(10, 20);
    try {
        p.RotatePoint(page, point, 45);
        ADD_FAILURE();
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetText(), "invalid rotate");
        EXPECT_EQ(e.GetCode(), 3400);
    }
    // The point is changed in place, so a refused angle has to leave it as it was.
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, 20);
}

TEST(DocProcesser, ExpandLineEscapes) {
    struct {
        std::string in;
        std::size_t length;
        std::string out;
    } cases[] = {
        {"a\\rb", 4, "a\rb"},  {"a\\nb\\r\\n", 8, "a\nb\r\n"}, {"a\\tb", 4, "a\\tb"},
        {"end\\", 4, "end\\"}, {"a\\\\n", 4, "a\\\n"},         {"a\\rb", 2, "a\\"},
        {"", 0, ""},
    };
    // Only \r and \n are expanded, and \t stays as two characters. In a\\n the first backslash is
    // kept and the second pairs with the n. A length of 2 cuts a\rb right after the backslash,
    // which then stays alone.
    for (const auto& c : cases) {
        // Starts with old text to show that the result replaces it, for empty input too.
        std::string out = "stale";
        PDDocProcesser::ExpandLineEscapes(c.in.data(), c.length, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

} // namespace
