// `lvpdf verify`, `lvpdf verify --ltv`, `lvpdf stamps` and `lvpdf extend` of files with many
// successive document time stamps, beside pdfsig on the same files, as whole processes in one run.
// The files are made by the library itself in this process: document time stamps appended one
// after another against the local TSA, with an extension of validity (validation data in /DSS and
// /VRI, then a stamp) every 50 stamps, as a real chain carries it; at each size asked for the file
// is measured before the chain goes on. Printed: medians of the rounds in CPU time (user and system;
// on a shared machine steadier than wall time), the ratio to pdfsig, the
// growth per doubling of the stamps (2 is linear; goal at most 2.2), extend's time over the time of
// extending one stamp (goal at most 3 at 100 stamps; past 200 stamps extend runs once per size) and
// the peak resident memory of verify and extend (goal: flat, under 30 MB however long the chain).
// Goal for verify: 1,000 stamps in at most a twentieth of pdfsig's time for the same file.
//
//   bench_pdfts_many_stamps [ROUNDS] [STAMPS...]   (default: 3 rounds; 1 10 100 200 500 1000 stamps)
//   (LVBENCH_KEEP=DIR keeps each measured file in DIR; LVBENCH_HOLD=1 then keeps the TSA, its CRLs
//   and the certificate folders up until standard input ends, for a profiler's runs of lvpdf)
#include "BenchSupport.h"
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An extension of validity every this many stamps; the others are plain document time stamps.
constexpr int kExtensionEvery = 50;
// extend is measured in every round up to this many stamps, once beyond (each run verifies every
// earlier stamp long-term).
constexpr int kExtendUpTo = 200;

struct Row {
    int stamps = 0;
    double verify = 0, ltv = 0, list = 0, pdfsig = 0, extend = 0;
    long verifyPeakKb = 0, extendPeakKb = 0;
};

double MedianOf(const std::vector<std::string>& argv, int rounds, long* peakKb = nullptr, int* status = nullptr) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const lvbench::Run run = lvbench::RunChild(argv);
        times.push_back(run.cpuSeconds);
        if (peakKb != nullptr) *peakKb = std::max(*peakKb, run.peakKb);
        if (status != nullptr && run.status != 0) *status = run.status;
    }
    return lvbench::Median(times);
}

std::string Growth(const std::vector<Row>& rows, std::size_t i, double Row::*field) {
    if (i == 0 || rows[i - 1].stamps * 2 != rows[i].stamps || rows[i - 1].*field <= 0 || rows[i].*field <= 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", rows[i].*field / (rows[i - 1].*field));
    return text;
}

// Appends one stamp to `in` into `out` through the library: an invisible document time stamp, or
// an extension of validity. The library's result code (1 for a written stamp; an extension also
// writes with 3002 and 3003).
int AppendStamp(const std::string& in, const std::string& out, const std::string& url, bool extension) {
    KELDORPDFDocument* source = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return rc;
    KELDORPDFDocument* output = nullptr;
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        KELDORPDFDocClose(source);
        return rc;
    }
    PDFPasswordsEx3 passwords{};
    if (extension) {
        LTVTimeStampRequestEx request{};
        request.request.useHTTP3161 = 1;
        std::memcpy(request.request.tsaUrl, url.c_str(), url.size() + 1);
        request.request.checkMode = TimeStampCheckFull;
        request.request.source = {source, &passwords};
        request.request.output.output = output;
        std::uint32_t status = 0;
        rc = KELDORPDFCreateLTVTimeStampEx2(CreationModeCreate, &request, &status, nullptr);
        if (rc == 3002 || rc == 3003) rc = 1;
    } else {
        HTTP3161CreationRequestEx3 request{};
        std::memcpy(request.request.tsaUrl, url.c_str(), url.size() + 1);
        // The token was just issued by the bench's own TSA; the verification under test checks it.
        request.request.checkMode = TimeStampCheckNone;
        request.request.source = {source, &passwords};
        request.request.output.output = output;
        request.request.zoneKey = 1;
        request.request.seal.sealKind = 1;
        rc = KELDORPDFHTTP3161CreateTimeStampEx3(&request, nullptr);
    }
    KELDORPDFDocClose(source);
    const int closed = KELDORPDFDocClose(output);
    return rc == 1 ? closed : rc;
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1, 10, 100, 200, 500, 1000};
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
    const auto building = std::chrono::steady_clock::now();
    for (int size : sizes) {
        while (stamps < size) {
            const std::string next = dir.File("stamps-" + std::to_string(stamps + 1) + ".pdf");
            const bool extension = stamps > 0 && (stamps + 1) % kExtensionEvery == 0;
            const int made = AppendStamp(current, next, tsa.Url(), extension);
            if (made != 1) {
                std::fprintf(stderr, "making stamp %d failed [%d]\n", stamps + 1, made);
                return 1;
            }
            std::filesystem::remove(current);
            current = next;
            ++stamps;
        }
        const double built = std::chrono::duration<double>(std::chrono::steady_clock::now() - building).count();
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
        row.ltv = MedianOf({lvpdf, "verify", "--ltv", current}, rounds);
        row.list = MedianOf({lvpdf, "stamps", current}, rounds);
        if (pdfsig) row.pdfsig = MedianOf({"pdfsig", current}, rounds);
        {
            const std::string extended = dir.File("extended.pdf");
            int extendStatus = 0;
            row.extend = MedianOf({lvpdf, "extend", current, extended, "--url", tsa.Url()},
                                  stamps <= kExtendUpTo ? rounds : 1, &row.extendPeakKb, &extendStatus);
            if (extendStatus != 0)
                std::fprintf(stderr, "lvpdf extend of %d stamps failed [%d]\n", stamps, extendStatus);
            std::filesystem::remove(extended);
        }
        rows.push_back(row);
        std::printf("%d stamps: file %.1f MB, chain built in %.1f s so far\n", stamps,
                    static_cast<double>(std::filesystem::file_size(current)) / (1 << 20), built);
        std::fflush(stdout);
    }

    std::printf("\n%7s %10s %8s %10s %8s %6s %9s %9s %10s %8s %10s %10s\n", "stamps", "verify cpu", "/2x", "pdfsig cpu",
                "/2x", "ratio", "ltv s", "stamps s", "extend s", "x one", "verify MB", "extend MB");
    const double one = rows.front().extend;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        char extend[32] = "-", times[32] = "-";
        if (r.extend > 0) {
            std::snprintf(extend, sizeof extend, "%.3f", r.extend);
            std::snprintf(times, sizeof times, "%.2f", r.extend / one);
        }
        std::printf("%7d %10.3f %8s %10.3f %8s %6.3f %9.3f %9.3f %10s %8s %10.1f %10.1f\n", r.stamps, r.verify,
                    Growth(rows, i, &Row::verify).c_str(), r.pdfsig, Growth(rows, i, &Row::pdfsig).c_str(),
                    r.pdfsig > 0 ? r.verify / r.pdfsig : 0.0, r.ltv, r.list, extend, times, r.verifyPeakKb / 1024.0,
                    r.extendPeakKb / 1024.0);
    }
    const auto find = [&](int count) -> const Row* {
        for (const Row& r : rows)
            if (r.stamps == count) return &r;
        return nullptr;
    };
    const Row* thousand = find(1000);
    if (thousand != nullptr && thousand->pdfsig > 0)
        std::printf("\nverify of 1000 stamps over pdfsig of the same file: %.4f = 1/%.0f (goal at most 1/20)\n",
                    thousand->verify / thousand->pdfsig, thousand->pdfsig / thousand->verify);
    std::printf(
        "\n(/2x: growth per doubling of the stamps, 2 is linear, goal at most 2.2; ratio: verify over "
        "pdfsig; ltv: verify --ltv; stamps: lvpdf stamps; x one: extend over extending one stamp, goal at most 3 "
        "at 100)\n");
    lvbench::HoldIfAsked();
    return 0;
}
