// `lvpdf verify` and `lvpdf extend` of files with many successive document time stamps, beside
// pdfsig on the same files, as whole processes in one run. The files are made by the library
// itself: one stamp (`lvpdf stamp`), then one `lvpdf extend` after another, each adding validation
// data and a document time stamp; at each size asked for the file is measured before the chain
// goes on. Printed: medians of the rounds, the ratio to pdfsig, the growth per doubling of the
// stamps (2 is linear; goal at most 2.2) and extend's time over the time of extending one stamp
// (goal at most 3 at 100 stamps). Goal for verify: 1,000 stamps under pdfsig's time for 100.
//
//   bench_pdfts_many_stamps [ROUNDS] [STAMPS...]   (default: 3 rounds; 1 10 100 200 400 stamps)
//   (LVBENCH_KEEP=DIR keeps each measured file in DIR)
#include "BenchSupport.h"
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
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

struct Row {
    int stamps = 0;
    double verify = 0, pdfsig = 0, extend = 0;
    long verifyPeakKb = 0;
    std::string firstLine;
};

double MedianOf(const std::vector<std::string>& argv, int rounds, long* peakKb = nullptr, int* status = nullptr) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const lvbench::Run run = lvbench::RunChild(argv);
        times.push_back(run.seconds);
        if (peakKb != nullptr) *peakKb = std::max(*peakKb, run.peakKb);
        if (status != nullptr && run.status != 0) *status = run.status;
    }
    return lvbench::Median(times);
}

std::string Growth(const std::vector<Row>& rows, std::size_t i, double Row::*field) {
    if (i == 0 || rows[i - 1].stamps * 2 != rows[i].stamps) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", rows[i].*field / (rows[i - 1].*field));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1, 10, 100, 200, 400};
    std::sort(sizes.begin(), sizes.end());

    lvbench::TrustedAuthority authority;
    lvtest::TempDir& dir = authority.dir;
    lvtest::TestTsaServer& tsa = authority.tsa;
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const bool pdfsig = lvbench::Available({"pdfsig", "-v"});

    std::string current = dir.File("stamps-0.pdf");
    lvtest::WriteFileText(current, lvtest::MakeBasePdf(1));

    std::vector<Row> rows;
    int stamps = 0;
    for (int size : sizes) {
        while (stamps < size) {
            const std::string next = dir.File("stamps-" + std::to_string(stamps + 1) + ".pdf");
            const lvbench::Run made =
                stamps == 0 ? lvbench::RunChild({lvpdf, "stamp", current, next, "--url", tsa.Url()}, true)
                            : lvbench::RunChild({lvpdf, "extend", current, next, "--url", tsa.Url()}, true);
            if (made.status != 0) {
                std::fprintf(stderr, "making stamp %d failed (%d):\n%s\n", stamps + 1, made.status,
                             made.output.c_str());
                return 1;
            }
            std::filesystem::remove(current);
            current = next;
            ++stamps;
        }
        // LVBENCH_KEEP=DIR keeps each measured file there for a profiler.
        if (const char* keep = std::getenv("LVBENCH_KEEP"))
            std::filesystem::copy_file(current,
                                       std::filesystem::path(keep) / ("stamps-" + std::to_string(stamps) + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        Row row;
        row.stamps = stamps;
        int status = 0;
        row.verify = MedianOf({lvpdf, "verify", current}, rounds, &row.verifyPeakKb, &status);
        // Exit 1 is the verdict (stamps followed by updates read 2509); anything else is a failure.
        if (status != 0 && status != 1) {
            const lvbench::Run shown = lvbench::RunChild({lvpdf, "verify", current}, true);
            std::fprintf(stderr, "lvpdf verify of %d stamps failed:\n%s\n", stamps, shown.output.c_str());
            return 1;
        }
        if (pdfsig) row.pdfsig = MedianOf({"pdfsig", current}, rounds);
        const std::string extended = dir.File("extended.pdf");
        row.extend = MedianOf({lvpdf, "extend", current, extended, "--url", tsa.Url()}, rounds);
        std::filesystem::remove(extended);
        rows.push_back(row);
        std::printf("%d stamps: file %.1f MB\n", stamps,
                    static_cast<double>(std::filesystem::file_size(current)) / (1 << 20));
        std::fflush(stdout);
    }

    std::printf("\n%7s %10s %8s %10s %8s %6s %10s %8s %10s\n", "stamps", "verify s", "/2x", "pdfsig s", "/2x", "ratio",
                "extend s", "x one", "verify MB");
    const double one = rows.front().extend;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        std::printf("%7d %10.3f %8s %10.3f %8s %6.2f %10.3f %8.2f %10.1f\n", r.stamps, r.verify,
                    Growth(rows, i, &Row::verify).c_str(), r.pdfsig, Growth(rows, i, &Row::pdfsig).c_str(),
                    r.pdfsig > 0 ? r.verify / r.pdfsig : 0.0, r.extend, r.extend / one, r.verifyPeakKb / 1024.0);
    }
    std::printf(
        "\n(/2x: growth per doubling of the stamps, 2 is linear, goal at most 2.2; ratio: verify over "
        "pdfsig; x one: extend over extending one stamp, goal at most 3 at 100)\n");
    return 0;
}
