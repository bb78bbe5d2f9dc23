// What the seal appearance tests share: a processer that only builds, a one-page document opened
// with the library's profile, and the engine's written form of a value.
#ifndef TESTS_PDFTS_SEALTESTSUPPORT_H
#define TESTS_PDFTS_SEALTESTSUPPORT_H

#include "CArchive.h"
#include "CMemFile.h"
#include "PDBDict.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDDocProcesser.h"
#include "PDFDocumentFile.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace sealtest {

// Loads the resource library built from resources/ by its path and keeps it for the process, so
// that the processer's search by name finds it. The library itself finds it beside its own
// module (both live in the build's lib/); a test program lives in bin/, and in a sanitizer build
// a search by name does not see the program's run path.
inline bool UseBuiltImprintLibrary() {
    static const bool loaded = [] {
        // CTest names the build folder; run by hand, the program lies in its bin/.
        const char* build = std::getenv("LV_BUILD_DIR");
        const std::filesystem::path folder =
            build != nullptr ? std::filesystem::path(build)
                             : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        const std::string path = (folder / "lib" / "libkeldorimprt.so").string();
        return LoadLibraryA(path.c_str()) != nullptr;
    }();
    return loaded;
}

// The creation side's processer stands in here as one that only builds objects.
class BuildingProcesser : public PDDocProcesser {
public:
    explicit BuildingProcesser(PDDocEx* document) : PDDocProcesser(document, 0) {}
    void Process() override {}
};

// A one-page document of width x height points with the page turned by rotation, as revision 1
// of builder (which can write further revisions after it).
inline void AddBaseRevision(lvtest::PdfFixtureBuilder& builder, int rotation, int width = 595, int height = 842) {
    builder.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                       std::to_string(height) + "] /Contents 4 0 R";
    if (rotation != 0) page += " /Rotate " + std::to_string(rotation);
    builder.AddObject(3, page + " >>");
    // A thin grey line far from any seal, so that the page is not blank.
    builder.AddStream(4, "", "0.5 g 20 20 10 10 re f");
    builder.EndRevision({}, "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

// A file opened with the library's profile from bytes written into its own folder.
class OpenedPdf {
public:
    explicit OpenedPdf(const std::string& bytes) {
        m_path = m_dir.File("doc.pdf");
        EXPECT_TRUE(lvtest::WriteFileText(m_path, bytes));
        m_rc = m_file.Open(m_path, PDDocExPassword(), PDFEngineProfile::Library);
    }
    PDDocEx* Doc() const { return m_file.GetDocument(); }
    int Result() const { return m_rc; }
    const lvtest::TempDir& Dir() const { return m_dir; }

private:
    lvtest::TempDir m_dir;
    std::string m_path;
    PDFDocumentFile m_file;
    int m_rc = 0;
};

// The engine's written form of a value.
inline std::string Written(PDBaseObj* value) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        value->Write(archive, false);
        archive.Close();
    }
    return std::string(reinterpret_cast<const char*>(file.GetData()), static_cast<std::size_t>(file.GetLength()));
}

} // namespace sealtest

#endif
