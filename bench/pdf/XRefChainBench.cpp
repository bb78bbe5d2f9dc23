// Opens a large PDF (tens of MB, 30,000+ objects, made by merging distinct copies with qpdf) and walks its whole
// cross-reference chain with the engine, then runs `qpdf --show-xref` on the same file, and prints both times and their
// ratio.
//
//   bench_pdf_xref [PAGES_PER_COPY] [COPIES] [ROUNDS]
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PDFSXRef.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "ToolRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string MakeBase(int pages, unsigned seed) {
    lvtest::PdfFixtureBuilder b("1.7");
    // The lambda captures seed by reference, so the sequence runs on from page to page and the
    // texts differ, while the same starting seed gives the same file again.
    b.AddPages(pages, [&](int) {
        std::string text;
        for (int line = 0; line < 60; ++line) {
            // Lines go down by 12 units: the first is at 800, the sixtieth at 800 - 59 * 12 = 92.
            text += "BT /F1 9 Tf 40 " + std::to_string(800 - line * 12) + " Td (";
            for (int c = 0; c < 40; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The letter is
                // taken from bit 16 upwards because the lowest bits of such a sequence repeat
                // after very few steps.
                seed = seed * 1103515245u + 12345u;
                text += static_cast<char>('a' + (seed >> 16) % 26);
            }
            text += ") Tj ET\n";
        }
        return text;
    });
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int copies = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    lvtest::TempDir dir;
    // Distinct copies, so qpdf keeps every object; streams stay uncompressed for a file of tens of MB.
    std::vector<std::string> args{"--compress-streams=n", "--empty", "--pages"};
    for (int i = 0; i < copies; ++i) {
        const std::string base = dir.File("base" + std::to_string(i) + ".pdf");
        // Copy i starts from seed 12345 + i, which is what makes the copies distinct.
        lvtest::WriteFileText(base, MakeBase(pages, 12345u + static_cast<unsigned>(i)));
        args.push_back(base);
    }
    // Ends qpdf's list of input files; the name pushed after it is the output.
    args.push_back("--");
    const std::string merged = dir.File("merged.pdf");
    args.push_back(merged);
    if (lvtest::RunQpdf(args) != 0) {
        std::fprintf(stderr, "qpdf could not merge the copies\n");
        return 1;
    }
    // Read for its size alone, and before the clock starts, so this cost is in neither figure.
    const std::string bytes = lvtest::ReadFileText(merged);
    const std::string& big = merged;

    long long entries = 0;
    int revisions = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        // Declared inside the loop, so each round opens the file anew and the time includes
        // tearing the document down.
        PDFDocumentFile file;
        PDDocExPassword none;
        if (file.Open(big, none, PDFEngineProfile::Library) != 1) {
            std::fprintf(stderr, "the engine could not open the file\n");
            return 1;
        }
        // Reset each round, so the printed total is that of one walk. An object listed in several
        // sections is counted once for each.
        entries = 0;
        for (PDFSXRef* s = file.GetDocument()->GetXRefSection(-1); s != nullptr; s = s->GetNext())
            entries += s->GetCount();
        revisions = file.GetDocument()->GetRevisionCount();
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        lvtest::ToolResult q = lvtest::RunTool({"qpdf", "--show-xref", big});
        // Any nonzero status ends the bench, including 3, which qpdf uses for mere warnings.
        if (q.exitCode != 0) {
            std::fprintf(stderr, "qpdf --show-xref failed\n");
            return 1;
        }
    }
    auto t2 = std::chrono::steady_clock::now();
    // The engine's share is work inside this process, while qpdf's also holds a process start per
    // round; the ratio should be read with that in mind.
    const double engine = Seconds(t0, t1) / rounds;
    const double qpdf = Seconds(t1, t2) / rounds;
    std::printf("file: %.1f MB, %lld cross-reference entries, %d revision(s)\n",
                static_cast<double>(bytes.size()) / 1e6, entries, revisions);
    std::printf("engine open + chain walk: %.4f s\n", engine);
    std::printf("qpdf --show-xref:         %.4f s\n", qpdf);
    std::printf("ratio engine/qpdf: %.2f\n", engine / qpdf);
    return 0;
}
