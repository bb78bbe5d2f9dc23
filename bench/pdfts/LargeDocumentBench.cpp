// `lvpdf stamp` and `lvpdf verify` of an object-rich large file (about 50 MB, 4,000 pages, some
// 90,000 objects, laid out by qpdf), beside `openssl dgst -sha512` of the same file, `cp` and
// pdfsig, as whole processes in one run: medians of the rounds, their ratios to the digest, and the
// peak resident memory of each (goals: verify at most 1.3 times the digest, stamp at most 1.5
// times, under 30 MB whatever the size).
//
//   bench_pdfts_large [MEGABYTES] [ROUNDS]   (LVBENCH_KEEP=DIR keeps the source and the stamped
//                                             file in DIR)
#include "BenchSupport.h"
#include "CertStoreSandbox.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Column {
    const char* name;
    std::vector<double> seconds;
    long peakKb = 0;
    int failures = 0;

    void Add(const lvbench::Run& run) {
        if (run.status != 0) ++failures;
        seconds.push_back(run.seconds);
        peakKb = std::max(peakKb, run.peakKb);
    }
    double Median() const { return lvbench::Median(seconds); }
};

void Print(const Column& c, double digest, const char* goal) {
    std::printf("%-24s %8.3f s  %6.2fx digest  %7.1f MB peak%s%s\n", c.name, c.Median(), c.Median() / digest,
                c.peakKb / 1024.0, goal, c.failures ? "  (FAILED in some rounds)" : "");
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    lvbench::TrustedAuthority authority;
    lvtest::TempDir& dir = authority.dir;
    lvtest::TestTsaServer& tsa = authority.tsa;

    const std::string in = dir.File("large.pdf");
    const std::string out = dir.File("stamped.pdf");
    const std::string copy = dir.File("copy.pdf");
    if (!lvbench::MakeObjectRichPdf(in, megabytes)) {
        std::fprintf(stderr, "qpdf could not lay out the generated pages\n");
        return 1;
    }
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const bool pdfsig = lvbench::Available({"pdfsig", "-v"});

    Column stamp{"lvpdf stamp", {}}, verify{"lvpdf verify", {}}, digestIn{"openssl dgst -sha512", {}},
        digestOut{"openssl dgst (stamped)", {}}, cp{"cp", {}}, sig{"pdfsig (stamped)", {}};
    for (int r = 0; r < rounds; ++r) {
        // Each round writes a new file, as cp's does: replacing the last round's output would add
        // the kernel's dropping of its cached pages (tens of ms at 50 MB) to the stamp's time.
        std::filesystem::remove(out);
        stamp.Add(lvbench::RunChild({lvpdf, "stamp", in, out, "--url", tsa.Url(), "--check", "2"}));
        digestIn.Add(lvbench::RunChild({"openssl", "dgst", "-sha512", in}));
        cp.Add(lvbench::RunChild({"cp", in, copy}));
        std::filesystem::remove(copy);
        verify.Add(lvbench::RunChild({lvpdf, "verify", out}));
        digestOut.Add(lvbench::RunChild({"openssl", "dgst", "-sha512", out}));
        if (pdfsig) sig.Add(lvbench::RunChild({"pdfsig", out}));
    }
    // LVBENCH_KEEP=DIR keeps both files there for a profiler.
    if (const char* keep = std::getenv("LVBENCH_KEEP"))
        for (const std::string& file : {in, out})
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::printf("file: %d MB (%.1f MB on disk), %d rounds, medians\n", megabytes,
                static_cast<double>(std::filesystem::file_size(in)) / (1 << 20), rounds);
    Print(digestIn, digestIn.Median(), "");
    Print(stamp, digestIn.Median(), "  (goal: at most 1.5x, under 30 MB)");
    Print(cp, digestIn.Median(), "");
    Print(digestOut, digestOut.Median(), "");
    Print(verify, digestOut.Median(), "  (goal: at most 1.3x, under 30 MB)");
    if (pdfsig) Print(sig, digestOut.Median(), "");
    return stamp.failures || verify.failures ? 1 : 0;
}
