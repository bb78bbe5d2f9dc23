// Stamps a file of about 50 MB with `lvpdf stamp` against testkit's TSA on loopback, then runs
// `openssl dgst -sha512` over the same file, and prints both times, their ratio (goal: at most 1.5)
// and the peak resident memory of the stamping process (goal: under 30 MB whatever the file size).
//
//   bench_pdfts_stamp [MEGABYTES] [ROUNDS]
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// One child, no shell; its output goes to /dev/null.
Run RunChild(const std::vector<std::string>& argv) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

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
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    lvtest::TempDir dir;
    lvtest::TestTsaServer tsa;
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
        const Run s = RunChild({lvpdf, "stamp", in, out, "--url", tsa.Url(), "--check", "2"});
        if (s.status != 0) {
            std::fprintf(stderr, "lvpdf stamp failed (%d)\n", s.status);
            return 1;
        }
        const Run d = RunChild({"openssl", "dgst", "-sha512", in});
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
