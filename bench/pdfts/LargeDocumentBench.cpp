// `lvpdf stamp`, `lvpdf verify` and `lvpdf extend` of an object-rich large file (about 50 MB,
// 4,000 pages, some 90,000 objects, laid out by qpdf; or as many MB as asked), beside `openssl dgst
// -sha512` of the same file, `cp` and pdfsig, as whole processes in one run: medians of the rounds
// in CPU time (user and system) and wall time, the median ratio to the digest run in the same
// round, and the peak resident memory of each. Goals in CPU time: verify of one stamp at most 1.15
// times the digest (also of the file after a second stamp and after extend), stamp at most 1.4
// times, extend at most 2.3 times; every peak under 30 MB whatever the size.
//
//   bench_pdfts_large [MEGABYTES] [ROUNDS]   (LVBENCH_KEEP=DIR keeps the source, the stamped, the
//                                             twice stamped and the extended file in DIR;
//                                             LVBENCH_HOLD=1 then keeps the authority and its
//                                             stores until standard input ends; LVBENCH_LARGE=FILE
//                                             takes a copy of FILE, e.g. a real document, instead
//                                             of the generated file)
#include "BenchSupport.h"
#include "CertStoreSandbox.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Column {
    explicit Column(const char* label) : name(label) {}
    const char* name;
    std::vector<double> seconds;
    std::vector<double> cpu;
    long peakKb = 0;
    int failures = 0;

    void Add(const lvbench::Run& run) {
        if (run.status != 0) ++failures;
        seconds.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
        peakKb = std::max(peakKb, run.peakKb);
    }
    double Median() const { return lvbench::Median(seconds); }
    double Cpu() const { return lvbench::Median(cpu); }
};

// The median over the rounds of each round's ratio to the digest run in the same round: a machine
// that others share drifts between rounds, less within one.
double PairedRatio(const std::vector<double>& runs, const std::vector<double>& digests) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < runs.size() && i < digests.size(); ++i)
        if (digests[i] > 0) ratios.push_back(runs[i] / digests[i]);
    return lvbench::Median(ratios);
}

// Ratios to the digest of the same file, in CPU time and in wall time.
void Print(const Column& c, const Column& digest, const char* goal) {
    std::printf("%-30s cpu %7.3f s %6.2fx   wall %7.3f s %6.2fx   %7.1f MB peak%s%s\n", c.name, c.Cpu(),
                PairedRatio(c.cpu, digest.cpu), c.Median(), PairedRatio(c.seconds, digest.seconds), c.peakKb / 1024.0,
                goal, c.failures ? "  (FAILED in some rounds)" : "");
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
    const std::string second = dir.File("second.pdf");
    const std::string extended = dir.File("extended.pdf");
    const std::string copy = dir.File("copy.pdf");
    if (!lvbench::MakeLargePdf(in, megabytes)) return 1;
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const bool pdfsig = lvbench::Available({"pdfsig", "-v"});

    Column stamp{"lvpdf stamp"}, verify{"lvpdf verify (1 stamp)"}, digestIn{"openssl dgst -sha512"},
        digestOut{"openssl dgst (stamped)"}, cp{"cp"}, sig{"pdfsig (stamped)"}, verifySecond{"lvpdf verify (2 stamps)"},
        extend{"lvpdf extend"}, digestExtended{"openssl dgst (extended)"},
        verifyExtended{"lvpdf verify --ltv (extended)"};
    for (int r = 0; r < rounds; ++r) {
        // Each round writes new files, as cp's does: replacing the last round's output would add
        // the kernel's dropping of its cached pages (tens of ms at 50 MB) to the stamp's time.
        for (const std::string& file : {out, second, extended})
            std::filesystem::remove(file);
        stamp.Add(lvbench::RunChild({lvpdf, "stamp", in, out, "--url", tsa.Url(), "--check", "2"}));
        digestIn.Add(lvbench::RunChild({"openssl", "dgst", "-sha512", in}));
        cp.Add(lvbench::RunChild({"cp", in, copy}));
        std::filesystem::remove(copy);
        verify.Add(lvbench::RunChild({lvpdf, "verify", out}));
        digestOut.Add(lvbench::RunChild({"openssl", "dgst", "-sha512", out}));
        if (pdfsig) sig.Add(lvbench::RunChild({"pdfsig", out}));
        // A second stamp, then the extension of both (their validation data, then a stamp).
        lvbench::RunChild({lvpdf, "stamp", out, second, "--url", tsa.Url(), "--check", "2"});
        verifySecond.Add(lvbench::RunChild({lvpdf, "verify", second}));
        extend.Add(lvbench::RunChild({lvpdf, "extend", second, extended, "--url", tsa.Url(), "--check", "2"}));
        digestExtended.Add(lvbench::RunChild({"openssl", "dgst", "-sha512", extended}));
        verifyExtended.Add(lvbench::RunChild({lvpdf, "verify", "--ltv", extended}));
    }
    // LVBENCH_KEEP=DIR keeps the files there for a profiler.
    if (const char* keep = std::getenv("LVBENCH_KEEP"))
        for (const std::string& file : {in, out, second, extended})
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    std::printf("file: %s (%.1f MB on disk), %d rounds, medians (ratios: of each round's pair)\n",
                lvbench::LargePdfName(megabytes).c_str(),
                static_cast<double>(std::filesystem::file_size(in)) / (1 << 20), rounds);
    Print(digestIn, digestIn, "");
    Print(stamp, digestIn, "  (goal: cpu at most 1.4x, under 30 MB)");
    Print(cp, digestIn, "");
    Print(digestOut, digestOut, "");
    Print(verify, digestOut, "  (goal: cpu at most 1.15x, under 30 MB)");
    if (pdfsig) Print(sig, digestOut, "");
    Print(verifySecond, digestOut, "  (goal: cpu at most 1.15x, under 30 MB)");
    Print(extend, digestOut, "  (goal: cpu at most 2.3x, under 30 MB)");
    Print(digestExtended, digestExtended, "");
    Print(verifyExtended, digestExtended, "  (goal: cpu at most 1.15x, under 30 MB)");
    lvbench::HoldIfAsked();
    return stamp.failures || verify.failures || verifySecond.failures || extend.failures || verifyExtended.failures ? 1
                                                                                                                    : 0;
}
