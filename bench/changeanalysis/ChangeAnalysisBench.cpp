// Analyses the revisions after the first time stamp of a file that holds UPDATES incremental
// updates after it, and prints the time per revision: opening the file, finding the stamp,
// building the change table, classifying every revision and checking that each is a stamp or
// validation data. Two files: every update another time stamp of the system (the accepted path,
// where every rule runs), and updates alternating validation data and document time stamps.
// When pdfsig is installed, its run over the same files is timed beside ours.
//
//   bench_changeanalysis [UPDATES] [ROUNDS]
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "RevisionChangeTable.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Subject {
    const char* name;
    std::string path;
    lvtest::Bytes token;
};

Subject MakeFile(const lvtest::TempDir& dir, const lvtest::TsaResponder& tsa, const lvtest::Bytes& cert, int updates,
                 bool mixed) {
    lvtest::StampedPdfMaker maker(tsa);
    lvtest::StampOptions first;
    first.fieldName = "Stamp0";
    Subject s{mixed ? "validation data and document time stamps" : "own time stamps", dir.File(mixed ? "mixed.pdf" : "stamps.pdf"),
              maker.AddStamp(first).token};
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
    maker.WriteTo(s.path);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const int updates = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    lvtest::TempDir dir;
    lvtest::TestPki pki(dir.Path() / "pki");
    const lvtest::TestCert& root = pki.AddRoot("root");
    lvtest::CertOptions tsaOptions;
    tsaOptions.timeStamping = true;
    const lvtest::TestCert& tsaCert = pki.AddCert("tsa", root, tsaOptions);
    lvtest::TsaResponder tsa(tsaCert, {&root});

    const bool pdfsig = lvtest::RunTool({"pdfsig", "-v"}).exitCode == 0;
    for (bool mixed : {false, true}) {
        Subject s = MakeFile(dir, tsa, tsaCert.Der(), updates, mixed);
        const std::string bytes = lvtest::ReadFileText(s.path);
        const char* verdict = "?";
        int revisions = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            PDFDocumentFile file;
            PDDocExPassword none;
            if (file.Open(s.path, none, PDFEngineProfile::Library) != 1) {
                std::fprintf(stderr, "the engine could not open the file\n");
                return 1;
            }
            TimeStampToken token{s.token.data(), static_cast<std::uint32_t>(s.token.size())};
            StampChangeVerdict v = StampChangeVerdict::Changed;
            int stampRevision = -1;
            const int rc = AnalyseChangesAfterStamp(file.GetDocument(), &token, &v, &stampRevision);
            if (rc != 1) {
                std::fprintf(stderr, "analysis failed: %d\n", rc);
                return 1;
            }
            verdict = StampChangeVerdictName(v);
            revisions = stampRevision;
        }
        auto t1 = std::chrono::steady_clock::now();
        const double perRun = Seconds(t0, t1) / rounds;
        std::printf("%s: %.1f MB, %d revisions after the stamp, verdict %s\n", s.name,
                    static_cast<double>(bytes.size()) / 1e6, revisions, verdict);
        std::printf("  engine: %.1f ms per file, %.3f ms per revision\n", perRun * 1e3, perRun * 1e3 / revisions);
        if (pdfsig) {
            auto p0 = std::chrono::steady_clock::now();
            for (int r = 0; r < rounds; ++r) lvtest::RunTool({"pdfsig", s.path});
            auto p1 = std::chrono::steady_clock::now();
            const double perPdfsig = Seconds(p0, p1) / rounds;
            std::printf("  pdfsig: %.1f ms per file, %.3f ms per revision\n", perPdfsig * 1e3,
                        perPdfsig * 1e3 / revisions);
        }
    }
    if (!pdfsig) std::printf("(pdfsig is not installed: no side-by-side figure)\n");
    return 0;
}
