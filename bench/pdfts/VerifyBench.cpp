// Verifies one document time stamp that signs a large file (about 50 MB: an unreferenced stream
// object, then the stamp's update) through KELDORPDFVerifyTimeStampEx2, and runs `openssl dgst
// -sha256` over the same file in the same run; prints both times and their ratio (goal: at most
// 1.15), then the peak memory of `lvpdf verify` on the file (goal: under 30 MB).
//
//   bench_pdfts_verify [MEGABYTES] [ROUNDS]
#include "BenchSupport.h"
#include "CertStoreSandbox.h"
#include "StampedPdfMaker.h"
#include "ToolProcess.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The using-declarations make the base's two members public here, because main reads both
// directly.
struct Pki : lvtest::StoredPki {
    Pki() : lvtest::StoredPki(false) {}
    using lvtest::StoredPki::dir;
    using lvtest::StoredPki::pki;
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    // A result of zero or more is the exit status of a run that ends here, before any PKI or large
    // file is made.
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    Pki pki;
    lvtest::TsaResponder responder(pki.pki.tsa, {&pki.pki.inter});

    std::string path = (pki.dir.Path() / "large.pdf").string();
    {
        // The block ends the maker's life before the timed rounds, so the document it built does
        // not stay in memory.
        lvtest::StampedPdfMaker maker(responder);
        std::string data(static_cast<std::size_t>(megabytes) << 20, '\0');
        unsigned seed = 12345u;
        for (char& c : data) {
            // Unsigned arithmetic wraps, and the fixed seed gives the same bytes on each run. The
            // top byte is taken because the low bits of such a generator repeat quickly: the first
            // step gives 3554416254, whose top byte is 211.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        // The bulk goes in before the stamp so that the signed ranges cover it. /Length must equal
        // the byte count, as random data can hold any sequence.
        maker.AddRawUpdate({{maker.NextObjectNumber(),
                             "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"}});
        data.clear();
        // clear() alone keeps the capacity; this asks for the memory back before stamping.
        data.shrink_to_fit();
        lvtest::StampOptions o;
        o.fieldName = "Archive";
        o.kind = lvtest::StampKind::DocTimeStamp;
        o.filter = "Adobe.PPKLite";
        o.buildName.clear();
        maker.AddStamp(o);
        if (!maker.WriteTo(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    KELDORPDFSetVerifyTarget(0);

    // Starting values far above a real time, so the first round replaces them.
    double library = 1e9, openssl = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        KELDORPDFDocument* doc = nullptr;
        if (KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc) != 1) return 1;
        PDFVerifyRequestEx3 request{doc, nullptr, 5, 0, nullptr};
        const int status = KELDORPDFVerifyTimeStampEx2(&request, nullptr);
        KELDORPDFDocClose(doc);
        auto t1 = std::chrono::steady_clock::now();
        // Any other status ends the run, so that a verification that stopped early is not counted
        // as a fast one.
        if (status != 2501) {
            std::fprintf(stderr, "verification answered %d\n", status);
            return 1;
        }
        std::string output;
        auto t2 = std::chrono::steady_clock::now();
        if (lvtest::RunShell("openssl dgst -sha256 " + lvtest::ShellQuote(path) + " > /dev/null", output) != 0)
            return 1;
        auto t3 = std::chrono::steady_clock::now();
        // Each minimum is kept on its own, so the ratio may pair times from different rounds.
        library = std::min(library, Seconds(t0, t1));
        openssl = std::min(openssl, Seconds(t2, t3));
    }
    std::printf("file: %ld MB, best of %d rounds\n", megabytes, rounds);
    std::printf("library verify (SHA-256 over the signed ranges, token, checks): %.3f s\n", library);
    std::printf("openssl dgst -sha256 over the same file:                      %.3f s\n", openssl);
    std::printf("ratio: %.2f (goal: at most 1.15)\n", library / openssl);

    // Peak memory is taken from a separate process, since this one has held the whole generated
    // file.
    const lvbench::Run run = lvbench::RunChild({lvtest::BuildTool("lvpdf"), "verify", path, "--target", "0"});
    std::printf("lvpdf verify peak memory: %.1f MB (exit %d; goal: under 30 MB)\n", run.peakKb / 1024.0, run.status);
    return 0;
}
