// Every road of lvpdf over a generated object-rich document, as classic tables and as object streams
// (`qpdf --object-streams=generate` of the same file): 5,000 pages of 98 link annotations each
// (some 500,000 objects). Per form: stamp (invisible, and a visible seal on the last page), verify
// after one stamp and after a second, extend, verify --ltv after extend, each beside `openssl dgst
// -sha512` of the file it reads, in CPU time in the same run, with peak memory; then the object-stream
// form's CPU time over the table form's per road (goal: within 1.25x). Last, a seal on page 0 and on
// the last page of a 20,000-page document (balanced page tree and one flat /Kids array): the cost of
// a seal on the last page against one on page 0 (goal: the same).
//
//   bench_pdfts_object_rich [PAGES] [ANNOTATIONS] [ROUNDS] [SEAL_PAGES]   (5000 98 3 20000)
//   (LVBENCH_KEEP=DIR keeps the generated sources, their stamped, twice stamped and extended files
//   and the sealed many-page files in DIR; LVBENCH_HOLD=1 then keeps the authority and its stores
//   until standard input ends)
#include "BenchSupport.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using lvbench::Column;

// Object numbers: 1 catalog, 2 root node, 3 font, then per page the page, its contents and its
// annotations; the inner nodes of a tree of `fanout` kids (0: one flat /Kids array) last.
bool MakeDocument(const std::string& path, int pages, int annotations, int fanout, long long* objects) {
    lvtest::PdfFixtureBuilder b("1.7");
    const int perPage = 2 + annotations;
    std::vector<int> level;
    for (int p = 0; p < pages; ++p)
        level.push_back(4 + p * perPage);
    int next = 4 + pages * perPage;
    std::vector<int> parentOf(static_cast<std::size_t>(next), 2);
    while (fanout > 1 && level.size() > static_cast<std::size_t>(fanout)) {
        std::vector<int> up;
        for (std::size_t i = 0; i < level.size(); i += static_cast<std::size_t>(fanout)) {
            const int node = next++;
            parentOf.resize(static_cast<std::size_t>(next), 2);
            for (std::size_t j = i; j < level.size() && j < i + static_cast<std::size_t>(fanout); ++j)
                parentOf[static_cast<std::size_t>(level[j])] = node;
            up.push_back(node);
        }
        level = up;
    }
    // The counts from the pages up: each node's pages are the pages whose parent chain reaches it.
    std::vector<long long> under(static_cast<std::size_t>(next), 0);
    std::vector<std::vector<int>> kidsOf(static_cast<std::size_t>(next));
    for (int p = 0; p < pages; ++p) {
        const int page = 4 + p * perPage;
        kidsOf[static_cast<std::size_t>(parentOf[static_cast<std::size_t>(page)])].push_back(page);
        for (int n = parentOf[static_cast<std::size_t>(page)]; n != 2; n = parentOf[static_cast<std::size_t>(n)])
            ++under[static_cast<std::size_t>(n)];
    }
    for (int n = 4 + pages * perPage; n < next; ++n)
        kidsOf[static_cast<std::size_t>(parentOf[static_cast<std::size_t>(n)])].push_back(n);
    auto kidsText = [&](int node) {
        std::string text;
        for (int kid : kidsOf[static_cast<std::size_t>(node)])
            text += std::to_string(kid) + " 0 R ";
        return text;
    };
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [" + kidsText(2) + "] /Count " + std::to_string(pages) + " >>");
    b.AddObject(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < pages; ++p) {
        const int page = 4 + p * perPage;
        std::string annots;
        for (int a = 0; a < annotations; ++a) {
            const int n = page + 2 + a;
            annots += std::to_string(n) + " 0 R ";
            b.AddObject(n, "<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(700 - (a % 90) * 7) + " 300 " +
                               std::to_string(706 - (a % 90) * 7) + "] /Border [0 0 0] /A << /S /URI /URI (https://" +
                               "example.invalid/" + std::to_string(p) + "/" + std::to_string(a) + ") >> >>");
        }
        b.AddObject(page, "<< /Type /Page /Parent " + std::to_string(parentOf[static_cast<std::size_t>(page)]) +
                              " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                              " 0 R /Resources << /Font << /F1 3 0 R >> >> /Annots [" + annots + "] >>");
        b.AddStream(page + 1, "", "BT /F1 12 Tf 72 740 Td (page " + std::to_string(p) + ") Tj ET");
    }
    for (int n = 4 + pages * perPage; n < next; ++n)
        b.AddObject(n, "<< /Type /Pages /Parent " + std::to_string(parentOf[static_cast<std::size_t>(n)]) +
                           " 0 R /Kids [" + kidsText(n) + "] /Count " +
                           std::to_string(under[static_cast<std::size_t>(n)]) + " >>");
    b.EndRevision({}, "/Root 1 0 R");
    *objects = next - 1;
    return b.WriteTo(path);
}

struct Road {
    Column digest;
    Column run;
};

double Cpu(const Column& c) { return lvbench::Median(c.cpu); }

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int annotations = argc > 2 ? std::max(0, std::atoi(argv[2])) : 98;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int sealPages = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20000;
    lvbench::TrustedAuthority authority;
    const lvtest::TempDir& dir = authority.dir;
    const std::string url = authority.tsa.Url();
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const std::vector<std::string> seal = {"--seal", "2", "--page", "-1", "--x", "100", "--y", "100"};

    long long objects = 0;
    const std::string tables = dir.File("tables.pdf"), streams = dir.File("objstm.pdf");
    if (!MakeDocument(tables, pages, annotations, 32, &objects)) return 1;
    if (!lvbench::Tool({"qpdf", "--object-streams=generate", tables, streams})) return 1;

    // What the measured runs write, removed before each round (the tools refuse an existing OUT).
    std::vector<std::string> outputs;
    struct Form {
        const char* name;
        std::string source;
        std::vector<Road> roads;
        std::vector<std::string> made; // the source and the files stamped from it, for LVBENCH_KEEP
    };
    std::vector<Form> forms{{"tables", tables, {}, {}}, {"object streams", streams, {}, {}}};
    static const char* const kRoads[] = {
        "stamp",  "stamp --seal (last page)", "verify (one stamp)", "verify (second stamp)",
        "extend", "verify --ltv (extended)"};
    for (Form& f : forms) {
        const std::string base = f.source.substr(0, f.source.size() - 4);
        const std::string one = base + "_one.pdf", two = base + "_two.pdf", sealed = base + "_seal.pdf",
                          extended = base + "_extended.pdf";
        if (!lvbench::Tool({lvpdf, "stamp", f.source, one, "--url", url}) ||
            !lvbench::Tool({lvpdf, "stamp", one, two, "--url", url}) ||
            !lvbench::Tool({lvpdf, "extend", one, extended, "--url", url}))
            return 1;
        f.made = {f.source, one, two, extended};
        auto dgst = [](const std::string& file) {
            return Column{"openssl dgst -sha512", {"openssl", "dgst", "-sha512", file}};
        };
        std::vector<std::string> sealArgs{lvpdf, "stamp", f.source, sealed, "--url", url};
        sealArgs.insert(sealArgs.end(), seal.begin(), seal.end());
        for (const char* suffix : {"_again.pdf", "_seal.pdf", "_extend_again.pdf"})
            outputs.push_back(base + suffix);
        f.roads.push_back(
            {dgst(f.source), Column{kRoads[0], {lvpdf, "stamp", f.source, base + "_again.pdf", "--url", url}}});
        f.roads.push_back({dgst(f.source), Column{kRoads[1], sealArgs}});
        f.roads.push_back({dgst(one), Column{kRoads[2], {lvpdf, "verify", one}}});
        f.roads.push_back({dgst(two), Column{kRoads[3], {lvpdf, "verify", two}}});
        f.roads.push_back(
            {dgst(one), Column{kRoads[4], {lvpdf, "extend", one, base + "_extend_again.pdf", "--url", url}}});
        f.roads.push_back({dgst(extended), Column{kRoads[5], {lvpdf, "verify", "--ltv", extended}}});
    }

    // The seal on page 0 and on the last page of a many-page document.
    struct SealCase {
        std::string name;
        std::string source;
        Column first, last, verifyFirst, verifyLast;
    };
    std::vector<SealCase> sealCases;
    for (const int fanout : {16, 0}) {
        const std::string name = fanout > 0 ? "balanced tree" : "flat tree";
        const std::string source = dir.File(fanout > 0 ? "pages_balanced.pdf" : "pages_flat.pdf");
        long long count = 0;
        if (!MakeDocument(source, sealPages, 0, fanout, &count)) return 1;
        const std::string first = source + ".first.pdf", last = source + ".last.pdf";
        auto stamp = [&](const char* page, const std::string& out) {
            return std::vector<std::string>{lvpdf, "stamp",  source, out,   "--url", url,   "--seal",
                                            "2",   "--page", page,   "--x", "100",   "--y", "100"};
        };
        if (!lvbench::Tool(stamp("0", first)) || !lvbench::Tool(stamp("-1", last))) return 1;
        outputs.push_back(first + ".again");
        outputs.push_back(last + ".again");
        sealCases.push_back({name, source, Column{"seal on page 0 (" + name + ")", stamp("0", first + ".again")},
                             Column{"seal on the last page (" + name + ")", stamp("-1", last + ".again")},
                             Column{"verify, seal on page 0 (" + name + ")", {lvpdf, "verify", first}},
                             Column{"verify, seal on the last page (" + name + ")", {lvpdf, "verify", last}}});
    }

    for (int r = 0; r < rounds; ++r) {
        for (const std::string& file : outputs)
            std::filesystem::remove(file);
        for (Form& f : forms)
            for (Road& road : f.roads) {
                road.digest.Measure();
                road.run.Measure();
            }
        for (SealCase& s : sealCases)
            for (Column* c : {&s.first, &s.last, &s.verifyFirst, &s.verifyLast})
                c->Measure();
    }
    if (const char* keep = std::getenv("LVBENCH_KEEP")) {
        std::vector<std::string> kept;
        for (const Form& f : forms)
            kept.insert(kept.end(), f.made.begin(), f.made.end());
        for (const SealCase& s : sealCases)
            for (const std::string& file : {s.source, s.source + ".first.pdf", s.source + ".last.pdf"})
                kept.push_back(file);
        for (const std::string& file : kept)
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    std::printf("generated: %d pages x %d link annotations, %lld objects; %d rounds, CPU medians\n", pages, annotations,
                objects, rounds);
    int failures = 0;
    for (const Form& f : forms) {
        std::printf("-- %s: %.1f MB\n", f.name, static_cast<double>(std::filesystem::file_size(f.source)) / (1 << 20));
        for (const Road& road : f.roads) {
            lvbench::Print(road.digest, road.digest, "");
            lvbench::Print(road.run, road.digest, "");
            failures += road.run.failures;
        }
    }
    for (std::size_t i = 0; i < forms[0].roads.size(); ++i) {
        const double table = Cpu(forms[0].roads[i].run);
        std::printf("%-44s %8.2fx the table form's cpu (goal: at most 1.25x)\n", kRoads[i],
                    table > 0 ? Cpu(forms[1].roads[i].run) / table : 0.0);
    }
    for (const SealCase& s : sealCases) {
        std::printf("-- %d pages, %s: %.1f MB\n", sealPages, s.name.c_str(),
                    static_cast<double>(std::filesystem::file_size(s.source)) / (1 << 20));
        for (const Column* c : {&s.first, &s.last, &s.verifyFirst, &s.verifyLast}) {
            std::printf("%-52s %8.3f s cpu %7.1f MB peak%s\n", c->name.c_str(), Cpu(*c), c->peakKb / 1024.0,
                        c->failures ? "  (FAILED in some rounds)" : "");
            failures += c->failures;
        }
        std::printf("%-52s %8.2fx stamp, %.2fx verify (goal: 1x)\n", "last page over page 0",
                    Cpu(s.first) > 0 ? Cpu(s.last) / Cpu(s.first) : 0.0,
                    Cpu(s.verifyFirst) > 0 ? Cpu(s.verifyLast) / Cpu(s.verifyFirst) : 0.0);
    }
    std::fflush(stdout);
    lvbench::HoldIfAsked();
    return failures != 0 ? 1 : 0;
}
