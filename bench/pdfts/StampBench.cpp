// Stamps a file of about 50 MB with `lvpdf stamp` against testkit's TSA on loopback, then runs
// `openssl dgst -sha512` over the same file, and prints both times, their ratio (goal: at most 1.5)
// and the peak resident memory of the stamping process (goal: under 30 MB whatever the file size).
//
//   bench_pdfts_stamp [MEGABYTES] [ROUNDS]
#include "BenchSupport.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string MakeLargePdf(std::size_t megabytes) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    std::string data(megabytes << 20, ' ');
    unsigned seed = 12345u;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    b.AddStream(4, "", data);
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    lvbench::AcceptTestAuthorityPolicy();
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    lvtest::TempDir dir;
    // No request or lifetime limit: every round asks the TSA and fetches CRLs, and a run over a
    // large file outlasts the test server's default minute (its cap once failed the last rounds).
    lvtest::TestTsaServer tsa(lvtest::LoopbackHttpServer::Limits{0, std::chrono::milliseconds(0), 0});
    lvtest::StandardPki pki(dir.Path() / "pki", tsa.Http().BaseUrl());
    tsa.SetSigner(pki.tsa, {&pki.inter});
    // The library takes the test authority's tokens only under its arc.
    ::setenv("LV_MAKER_POLICY_ARCS", "1.2.3.4.", 1);
    const std::string in = (dir.Path() / "large.pdf").string();
    const std::string out = (dir.Path() / "stamped.pdf").string();
    {
        std::ofstream file(in, std::ios::binary);
        file << MakeLargePdf(static_cast<std::size_t>(megabytes));
    }
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    std::vector<double> stamp, digest;
    long peak = 0;
    for (int i = 0; i < rounds; ++i) {
        const lvbench::Run s = lvbench::RunChild({lvpdf, "stamp", in, out, "--url", tsa.Url(), "--check", "2"}, true);
        if (s.status != 0) {
            std::fprintf(stderr, "lvpdf stamp failed (%d): %s\n", s.status, s.output.c_str());
            return 1;
        }
        const lvbench::Run d = lvbench::RunChild({"openssl", "dgst", "-sha512", in});
        if (d.status != 0) {
            std::fprintf(stderr, "openssl dgst failed (%d)\n", d.status);
            return 1;
        }
        stamp.push_back(s.seconds);
        digest.push_back(d.seconds);
        peak = std::max(peak, s.peakKb);
    }
    std::sort(stamp.begin(), stamp.end());
    std::sort(digest.begin(), digest.end());
    const double s = stamp[stamp.size() / 2];
    const double d = digest[digest.size() / 2];
    std::printf("file: %d MB, %d rounds (medians)\n", megabytes, rounds);
    std::printf("lvpdf stamp:          %.3f s\n", s);
    std::printf("openssl dgst -sha512: %.3f s\n", d);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", s / d);
    std::printf("peak resident memory of the stamping process: %.1f MB (goal: under 30 MB)\n", peak / 1024.0);
    return 0;
}
