// What the seal tests share: a processer that only builds, a one-page document opened with the
// library's profile, the engine's written form of a value, and a page rendered by pdftoppm.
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
#include "ToolRunner.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// The bytes of a one-page document as revision 1 alone.
inline std::string OnePagePdf(int rotation = 0) {
    lvtest::PdfFixtureBuilder builder("1.4");
    AddBaseRevision(builder, rotation);
    return builder.Bytes();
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

// The raster of a page (PPM from pdftoppm at 72 dpi: one pixel a point).
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    bool Same(const Raster& other, int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return rgb[i] == other.rgb[i] && rgb[i + 1] == other.rgb[i + 1] && rgb[i + 2] == other.rgb[i + 2];
    }
};

// Page page (1-based) of pdf rendered into prefix.ppm and read into out.
inline bool Render(const std::string& pdf, const std::string& prefix, Raster& out, int page = 1) {
    const std::string number = std::to_string(page);
    lvtest::ToolResult r =
        lvtest::RunTool({"pdftoppm", "-r", "72", "-f", number, "-l", number, "-singlefile", pdf, prefix});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "pdftoppm: " << r.output;
        return false;
    }
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> out.width >> out.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || out.width <= 0 || out.height <= 0) return false;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    return static_cast<bool>(in);
}

// Pixels that differ between two rasters of one size, inside the rectangle [left, right) x
// [top, bottom) of the raster (widened by one pixel for anti-aliasing) and outside it.
struct PixelChanges {
    long inside = 0;
    long changedInside = 0;
    long changedOutside = 0;
};

inline PixelChanges CompareRasters(const Raster& before, const Raster& after, double left, double top, double right,
                                   double bottom) {
    PixelChanges c;
    for (int py = 0; py < after.height; ++py) {
        for (int px = 0; px < after.width; ++px) {
            const bool in = px >= left - 1 && px < right + 1 && py >= top - 1 && py < bottom + 1;
            const bool changed = !after.Same(before, px, py);
            if (in) {
                ++c.inside;
                c.changedInside += changed ? 1 : 0;
            } else if (changed) {
                ++c.changedOutside;
            }
        }
    }
    return c;
}

} // namespace sealtest

#endif
