// Reads a page whose /Annots holds many references, once with numbers and generations chosen to
// collide under a multiplicative hash and once with random ones of the same range, with the engine
// and with `qpdf --show-object`, and prints the times and the ratio colliding/random of each. The
// engine's reference table should give both in about the same time (within 2x).
//
//   bench_pdf_references [REFERENCES] [ROUNDS]
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PdfFixtureBuilder.h"
#include "ToolRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string PageWithReferences(const std::vector<std::pair<int, int>>& refs) {
    std::string annots;
    annots.reserve(refs.size() * 17);
    for (const auto& [n, g] : refs)
        annots += std::to_string(n) + " " + std::to_string(g) + " R ";
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Seconds per round of the engine opening the file and reading the page's /Annots; -1 on failure.
double EngineSeconds(const std::string& path, int rounds, std::size_t expected) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        PDFDocumentFile file;
        if (file.Open(path, PDDocExPassword(), PDFEngineProfile::Library) != 1) return -1;
        PDBDict* page = file.GetDocument()->GetPage(0);
        PDBaseObj* annots = page != nullptr ? page->GetValue("Annots") : nullptr;
        if (annots == nullptr || annots->GetType() != PDBTypeArray ||
            static_cast<PDBArray*>(annots)->GetCount() != expected)
            return -1;
    }
    return Seconds(t0, std::chrono::steady_clock::now()) / rounds;
}

double QpdfSeconds(const std::string& path, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        if (lvtest::RunTool({"qpdf", "--show-object=3", path}).exitCode != 0) return -1;
    return Seconds(t0, std::chrono::steady_clock::now()) / rounds;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::vector<std::pair<int, int>> colliding = lvtest::CollidingReferences(count);
    std::mt19937 random(12345);
    std::vector<std::pair<int, int>> spread;
    for (std::size_t i = 0; i < colliding.size(); ++i)
        spread.emplace_back(std::uniform_int_distribution<int>(1, 8388607)(random),
                            std::uniform_int_distribution<int>(1, 65535)(random));
    lvtest::TempDir dir;
    const std::string collidingPath = dir.File("colliding.pdf");
    const std::string spreadPath = dir.File("random.pdf");
    lvtest::WriteFileText(collidingPath, PageWithReferences(colliding));
    lvtest::WriteFileText(spreadPath, PageWithReferences(spread));

    const double engineColliding = EngineSeconds(collidingPath, rounds, colliding.size());
    const double engineRandom = EngineSeconds(spreadPath, rounds, spread.size());
    const double qpdfColliding = QpdfSeconds(collidingPath, rounds);
    const double qpdfRandom = QpdfSeconds(spreadPath, rounds);
    if (engineColliding < 0 || engineRandom < 0 || qpdfColliding < 0 || qpdfRandom < 0) {
        std::fprintf(stderr, "a reading failed\n");
        return 1;
    }
    std::printf("%zu references in one page's /Annots (%.1f MB)\n", colliding.size(),
                static_cast<double>(lvtest::ReadFileText(collidingPath).size()) / 1e6);
    std::printf("engine open + /Annots: colliding %.4f s, random %.4f s, ratio %.2f\n", engineColliding, engineRandom,
                engineColliding / engineRandom);
    std::printf("qpdf --show-object=3:  colliding %.4f s, random %.4f s, ratio %.2f\n", qpdfColliding, qpdfRandom,
                qpdfColliding / qpdfRandom);
    return 0;
}
