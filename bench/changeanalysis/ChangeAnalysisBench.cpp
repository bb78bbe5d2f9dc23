// Whole `lvpdf stamps` runs over files with 50, 100, 200 and 400 incremental updates after a
// time stamp, beside `pdfsig` on the same files: wall time and peak memory (the child's maximum
// resident set) of each process, their ratios, and the growth per doubling of the updates. Two
// files per size: every update another time stamp of the system (every rule runs), and updates
// alternating validation data and document time stamps. Then a 10 MB file of zeros, which the
// header search must reject at the speed of reading it.
//
// Both programs run as whole processes on the one core the bench is pinned to, ROUNDS times each;
// the fastest time and the largest peak are printed. Each is started by a small copy of the bench
// so that its peak does not include the memory of the bench that made the files.
//
//   bench_changeanalysis [--files DIR] [ROUNDS] [UPDATES...]
//   (--files keeps the files made in DIR)
#include "BenchSupport.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One process through the benchmarks' shared runner: its own time and peak, its output.
struct Run {
    int exitCode = -1;
    double seconds = 0;
    long peakKiB = 0;
    std::string output;
};

Run RunMeasured(const std::vector<std::string>& argv) {
    const lvbench::Run r = lvbench::RunChild(argv, true);
    return Run{r.status, r.seconds, r.peakKb, r.output};
}

Run Best(const std::vector<std::string>& argv, int rounds) {
    Run best;
    for (int i = 0; i < rounds; ++i) {
        Run r = RunMeasured(argv);
        if (i == 0 || r.seconds < best.seconds) {
            const long peak = std::max(best.peakKiB, r.peakKiB);
            best = r;
            best.peakKiB = peak;
        } else {
            best.peakKiB = std::max(best.peakKiB, r.peakKiB);
        }
    }
    return best;
}

// The verdict column of the first stamp's line.
std::string FirstVerdict(const std::string& output) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) continue;
        const std::size_t tab = line.rfind('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }
    return "?";
}

void MakeFile(const lvtest::TsaResponder& tsa, const lvtest::Bytes& cert, int updates, bool mixed,
              const std::string& path) {
    lvtest::StampedPdfMaker maker(tsa);
    lvtest::StampOptions first;
    first.fieldName = "Stamp0";
    maker.AddStamp(first);
    for (int i = 1; i <= updates; ++i) {
        if (mixed && i % 2 == 1) {
            maker.AddValidationData(cert, lvtest::ToBytes("crl"));
            continue;
        }
        lvtest::StampOptions o;
        o.fieldName = "Stamp" + std::to_string(i);
        o.page = i % 2;
        if (mixed) {
            o.kind = lvtest::StampKind::DocTimeStamp;
            o.buildName = "lumi_VESKO.KAVELMOR";
        }
        maker.AddStamp(o);
    }
    maker.WriteTo(path);
}

struct Row {
    int updates;
    Run ours;
    Run pdfsig;
};

void PrintTable(const char* name, const std::vector<Row>& rows, bool pdfsig) {
    std::printf("\n%s\n", name);
    std::printf("%8s %10s %10s %9s %9s %8s %8s %9s %9s  %s\n", "updates", "lvpdf s", "pdfsig s", "lvpdf MiB",
                "pdfsig MiB", "time x", "mem x", "lvpdf/2x", "pdfsig/2x", "verdict of the first stamp");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const double oursMiB = static_cast<double>(r.ours.peakKiB) / 1024.0;
        const double sigMiB = static_cast<double>(r.pdfsig.peakKiB) / 1024.0;
        std::string growth = "-", sigGrowth = "-";
        if (i > 0 && rows[i - 1].updates * 2 == r.updates) {
            growth = std::to_string(r.ours.seconds / rows[i - 1].ours.seconds).substr(0, 5);
            if (pdfsig) sigGrowth = std::to_string(r.pdfsig.seconds / rows[i - 1].pdfsig.seconds).substr(0, 5);
        }
        if (pdfsig)
            std::printf("%8d %10.3f %10.3f %9.1f %9.1f %8.2f %8.2f %9s %9s  %s\n", r.updates, r.ours.seconds,
                        r.pdfsig.seconds, oursMiB, sigMiB, r.ours.seconds / r.pdfsig.seconds, oursMiB / sigMiB,
                        growth.c_str(), sigGrowth.c_str(), FirstVerdict(r.ours.output).c_str());
        else
            std::printf("%8d %10.3f %10s %9.1f %9s %8s %8s %9s %9s  %s\n", r.updates, r.ours.seconds, "-", oursMiB, "-",
                        "-", "-", growth.c_str(), "-", FirstVerdict(r.ours.output).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    std::string keep;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--files") {
        keep = argv[2];
        first = 3;
    }
    const int rounds = argc > first ? std::max(1, std::atoi(argv[first])) : 3;
    std::vector<int> sizes;
    for (int i = first + 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {50, 100, 200, 400};

    // One core for the bench and every process it starts.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string lvpdf = (std::filesystem::path(self).parent_path() / "lvpdf").string();
    if (!std::filesystem::exists(lvpdf)) {
        std::fprintf(stderr, "lvpdf is not built next to the bench: %s\n", lvpdf.c_str());
        return 1;
    }
    const bool pdfsig = lvbench::Available({"pdfsig", "-v"});

    lvtest::TempDir dir;
    auto fileIn = [&](const std::string& name) {
        if (keep.empty()) return dir.File(name);
        std::filesystem::create_directories(keep);
        return (std::filesystem::path(keep) / name).string();
    };
    lvtest::TestPki pki(dir.Path() / "pki");
    const lvtest::TestCert& root = pki.AddRoot("root");
    lvtest::CertOptions tsaOptions;
    tsaOptions.timeStamping = true;
    const lvtest::TestCert& tsaCert = pki.AddCert("tsa", root, tsaOptions);
    lvtest::TsaResponder tsa(tsaCert, {&root});

    for (bool mixed : {false, true}) {
        std::vector<Row> rows;
        for (int updates : sizes) {
            const std::string path = fileIn((mixed ? "mixed-" : "stamps-") + std::to_string(updates) + ".pdf");
            MakeFile(tsa, tsaCert.Der(), updates, mixed, path);
            Row row{updates, Best({lvpdf, "stamps", path}, rounds), {}};
            if (row.ours.exitCode != 0) {
                std::fprintf(stderr, "lvpdf stamps failed on %s:\n%s\n", path.c_str(), row.ours.output.c_str());
                return 1;
            }
            if (pdfsig) row.pdfsig = Best({"pdfsig", path}, rounds);
            rows.push_back(row);
        }
        PrintTable(mixed ? "validation data and document time stamps after the first stamp"
                         : "own time stamps after the first stamp",
                   rows, pdfsig);
    }
    std::printf(
        "\n(time x, mem x: lvpdf over pdfsig; lvpdf/2x, pdfsig/2x: time growth per doubling of the "
        "updates, 2 is linear)\n");
    if (!pdfsig) std::printf("(pdfsig is not installed: no side-by-side figures)\n");

    const std::string zeros = fileIn("zeros.pdf");
    {
        std::ofstream out(zeros, std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 10; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const Run z = Best({lvpdf, "stamps", zeros}, rounds);
    std::printf("\n10 MB of zeros: lvpdf stamps exits %d after %.1f ms (peak %.1f MiB)", z.exitCode, z.seconds * 1e3,
                static_cast<double>(z.peakKiB) / 1024.0);
    if (pdfsig) {
        const Run zs = Best({"pdfsig", zeros}, rounds);
        std::printf("; pdfsig exits %d after %.1f ms", zs.exitCode, zs.seconds * 1e3);
    }
    std::printf("\n");
    return 0;
}
