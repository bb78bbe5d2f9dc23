// Forms made from PDF pages stored in the resource library keldorpimprt, through the host's
// Forms table: a stand-in library built next to this program holds the pages.
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LVPDFTools.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace {

// Checks that LVPDFTools::CreateFormFromResourcePdf turns a PDF held as a resource of a loaded
// library into a form stream of an open document, and gives the null object when it can make none.
// Each case pairs a resource name with whether a form is expected. The fixture opens a host
// document, loads the library and points TMPDIR at an empty folder; the test body then makes the
// call and reads the result back through the host's Cos calls. A separate test makes the same call
// with the library not loaded.
struct ResourceCase {
    const char* name;
    bool makesForm;
};
void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

// Every temporary file the helper makes lands in a folder of the test, which must end empty.
class ResourceForm : public ::testing::TestWithParam<ResourceCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1)));
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        doc_ = lvhost::DocCosDoc(hosted_->Doc());
        // The call under test is given only a document and a resource name, no module handle, so
        // the library has to be in the process before it.
        library_ = LoadLibraryA(LV_TEST_PIMPRT);
        ASSERT_NE(library_, nullptr);
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned. hadTmp_ keeps an unset variable apart from one set to an empty value.
        const char* before = std::getenv("TMPDIR");
        if (before != nullptr) savedTmp_ = before;
        hadTmp_ = before != nullptr;
        ::setenv("TMPDIR", temp_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_)
            ::setenv("TMPDIR", savedTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null here. The unload matters to ResourceFormLibrary, which requires that the library is
        // absent.
        if (library_ != nullptr) FreeLibrary(library_);
    }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(temp_.Path()); }
    // The document lies in dir_, not in temp_, or the emptiness check would count it. Members are
    // initialised in this order, so path_ can use dir_, and hosted_ is destroyed before the folder
    // that holds its file.
    lvtest::TempDir dir_;
    lvtest::TempDir temp_;
    std::string path_ = dir_.File("doc.pdf");
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    host::CosDoc doc_ = nullptr;
    HMODULE library_ = nullptr;
    std::string savedTmp_;
    bool hadTmp_ = false;
};

TEST_P(ResourceForm, MakesAFormOfTheFirstPageWithoutMatrixOrTheNullObjectAndLeavesNoFile) {
    const ResourceCase& c = GetParam();
    host::CosObj form = LVPDFTools::CreateFormFromResourcePdf(doc_, c.name);
    // Checked ahead of the branch, so the cases that make no form must leave the folder empty too.
    EXPECT_TRUE(TempFolderEmpty());
    if (!c.makesForm) {
        EXPECT_EQ(lvhost::CosType(form), host::kCosNull);
        return;
    }
    ASSERT_EQ(lvhost::CosType(form), host::kCosStream);
    host::CosObj dict = lvhost::StreamDict(form);
    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(dict, "Subtype")), "Form");
    host::CosObj bbox = lvhost::DictGet(dict, "BBox");
    ASSERT_EQ(lvhost::ArrayLength(bbox), 4);
    // Entries 2 and 3 of a /BBox are its right and top edges: 40 by 20, the size of the rectangle
    // looked for in the content below.
    EXPECT_EQ(lvhost::IntegerValue(lvhost::ArrayGet(bbox, 2)), 40);
    EXPECT_EQ(lvhost::IntegerValue(lvhost::ArrayGet(bbox, 3)), 20);
    // A turned page gets a matrix from the host; the seal places the form itself.
    EXPECT_FALSE(lvhost::DictKnown(dict, "Matrix"));
    EXPECT_NE(lvhost::StreamDecodedData(form).find("0 0 40 20 re f"), std::string::npos);
    // The form belongs to the open document: it is saved with it.
    host::CosObj holder = lvhost::NewDict(doc_);
    lvhost::DictPut(holder, "Mark", form);
    EXPECT_TRUE(lvhost::CosEqual(lvhost::DictGet(holder, "Mark"), form));
}

INSTANTIATE_TEST_SUITE_P(Resources, ResourceForm,
                         ::testing::Values(ResourceCase{"TEST_MARK_PDF", true}, ResourceCase{"TEST_TURNED_PDF", true},
                                           ResourceCase{"TEST_NOPAGES_PDF", false},
                                           ResourceCase{"TEST_NOT_A_PDF", false}, ResourceCase{"NO_SUCH_PDF", false}),
                         [](const ::testing::TestParamInfo<ResourceCase>& info) {
                             // GoogleTest advises against underscores in test names, so they are
                             // dropped: TEST_MARK_PDF runs as TESTMARKPDF. Two resource names that
                             // differ only in underscores would clash.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (*p != '_') name += *p;
                             return name;
                         });

TEST(ResourceFormLibrary, WithoutTheLoadedLibraryThereIsNoForm) {
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, lvtest::MakeBasePdf(1)));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    // Without this check, a library left loaded by an earlier test would make the null result
    // below prove nothing about a missing library.
    ASSERT_EQ(GetModuleHandleA("keldorpimprt.dll"), nullptr);
    host::CosObj form = LVPDFTools::CreateFormFromResourcePdf(lvhost::DocCosDoc(hosted.Doc()), "TEST_MARK_PDF");
    EXPECT_EQ(lvhost::CosType(form), host::kCosNull);
}

} // namespace
