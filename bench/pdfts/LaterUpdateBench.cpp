// What judging later updates costs: `lvpdf verify` and `lvpdf verify --ltv` of an object-rich
// large file (about 50 MB, laid out by qpdf) stamped once, stamped a second time and extended by
// `lvpdf extend`, and of files whose objects sit in object streams (20,000 objects packed by
// `qpdf --object-streams=generate`, the same in one object stream of their own, and the same
// uncompressed), each stamped twice. Beside every file `openssl dgst -sha512` of it, as whole
// processes in one run: medians of the rounds of CPU time (user and system) and wall time, the
// peak resident memory, and the ratio of CPU time to the digest's. Goals: after a second stamp or
// an extension at most 1.2 times the digest's CPU time and under 30 MB on the large file; object
// streams in linear time (the packed files close to the uncompressed one). `lvpdf stamps` beside
// them is the judge's own share: it judges the later updates and digests nothing. A small stamped
// file followed by many one-object updates, beside qpdf --check of it: goal under 64 MB.
//
//   bench_pdfts_later_updates [MEGABYTES] [ROUNDS] [OBJECTS] [UPDATES]
//   (default 50 MB, 5 rounds, 20000 objects, 300000 appended one-object updates)
//   (LVBENCH_KEEP=DIR keeps the files in DIR; LVBENCH_LARGE=FILE takes a copy of FILE, e.g. a real
//   document, as the large file instead of the generated one)
#include "BenchSupport.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using lvbench::Column;
using lvbench::Print;
using lvbench::Tool;

// A one-page document with `objects` small dictionaries that an array in the catalog names (so
// that qpdf keeps them), written plain or with all of them in one object stream.
bool MakeManyObjects(const std::string& path, int objects, bool oneObjectStream) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /Items 5 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (many objects) Tj ET");
    std::string items = "[";
    for (int i = 0; i < objects; ++i)
        items += std::to_string(6 + i) + " 0 R ";
    b.AddObject(5, items + "]");
    for (int i = 0; i < objects; ++i) {
        b.AddObject(6 + i, "<< /I " + std::to_string(i) + " /Name (item " + std::to_string(i) + ") >>");
        if (oneObjectStream) b.Compress(6 + i);
    }
    lvtest::PdfFixtureBuilder::XRefOptions options;
    options.kind =
        oneObjectStream ? lvtest::PdfFixtureBuilder::XRefKind::Stream : lvtest::PdfFixtureBuilder::XRefKind::Table;
    b.EndRevision(options, "/Root 1 0 R");
    return b.WriteTo(path);
}

// Appends `count` incremental updates to the file at from, each a classic table of one object
// (object 6 written again), as a long-lived form filled in field by field would. False when the
// file cannot be read or written or names no startxref.
bool AppendOneObjectUpdates(const std::string& from, const std::string& to, int count) {
    std::string bytes = lvtest::ReadFileText(from);
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string::npos) return false;
    unsigned long long prev = std::strtoull(bytes.c_str() + at + 9, nullptr, 10);
    const std::size_t header = bytes.find("%PDF-");
    const std::size_t sizeAt = bytes.rfind("/Size");
    if (header == std::string::npos || sizeAt == std::string::npos) return false;
    const long size = std::strtol(bytes.c_str() + sizeAt + 5, nullptr, 10);
    if (bytes.empty()) return false;
    if (bytes.back() != '\n') bytes += '\n';
    char line[160];
    for (int i = 0; i < count; ++i) {
        const std::size_t object = bytes.size() - header;
        std::snprintf(line, sizeof line, "6 0 obj\n<< /I %d /Name (item 0) >>\nendobj\n", i);
        bytes += line;
        const std::size_t table = bytes.size() - header;
        std::snprintf(line, sizeof line,
                      "xref\n0 1\n0000000000 65535 f \n6 1\n%010zu 00000 n \ntrailer\n<< /Size %ld /Root 1 0 R "
                      "/Prev %llu >>\nstartxref\n%zu\n%%%%EOF\n",
                      object, size, prev, table);
        bytes += line;
        prev = table;
    }
    return lvtest::WriteFileText(to, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (const int measured = lvbench::MeasureIfAsked(argc, argv); measured >= 0) return measured;
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int objects = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20000;
    const int updates = argc > 4 ? std::max(1, std::atoi(argv[4])) : 300000;
    lvbench::TrustedAuthority authority;
    const lvtest::TempDir& dir = authority.dir;
    const std::string url = authority.tsa.Url();
    const std::string lvpdf = lvtest::BuildTool("lvpdf");

    // The large file: stamped, stamped again, extended.
    const std::string large = dir.File("large.pdf"), one = dir.File("large_one.pdf"), two = dir.File("large_two.pdf"),
                      extended = dir.File("large_extended.pdf");
    if (!lvbench::MakeLargePdf(large, megabytes)) return 1;
    if (!Tool({lvpdf, "stamp", large, one, "--url", url}) || !Tool({lvpdf, "stamp", one, two, "--url", url}) ||
        !Tool({lvpdf, "extend", one, extended, "--url", url}))
        return 1;

    // The object-stream files, each stamped twice.
    struct Packed {
        const char* name;
        std::string source, stamped;
    };
    std::vector<Packed> packed{{"qpdf object streams", dir.File("objstm_source.pdf"), dir.File("objstm.pdf")},
                               {"one object stream", dir.File("one_objstm.pdf"), dir.File("one_objstm_stamped.pdf")},
                               {"uncompressed", dir.File("plain.pdf"), dir.File("plain_stamped.pdf")}};
    const std::string plain = dir.File("plain.pdf");
    if (!MakeManyObjects(plain, objects, false) || !MakeManyObjects(packed[1].source, objects, true)) return 1;
    if (!Tool({"qpdf", "--object-streams=generate", plain, packed[0].source})) return 1;
    for (Packed& p : packed) {
        const std::string first = p.stamped + ".first.pdf";
        if (!Tool({lvpdf, "stamp", p.source, first, "--url", url}) ||
            !Tool({lvpdf, "stamp", first, p.stamped, "--url", url}))
            return 1;
    }

    // A stamped file followed by many one-object updates: what every section keeps costs memory.
    const std::string small = dir.File("small.pdf"), smallStamped = dir.File("small_stamped.pdf"),
                      appended = dir.File("appended_updates.pdf");
    if (!MakeManyObjects(small, 10, false) || !Tool({lvpdf, "stamp", small, smallStamped, "--url", url}) ||
        !AppendOneObjectUpdates(smallStamped, appended, updates))
        return 1;

    auto digest = [](const std::string& file, const std::string& name) {
        return Column{"openssl dgst -sha512 (" + name + ")", {"openssl", "dgst", "-sha512", file}};
    };
    std::vector<std::pair<Column, std::vector<Column>>> groups;
    groups.push_back({digest(one, "one stamp"), {Column{"lvpdf verify (one stamp)", {lvpdf, "verify", one}}}});
    groups.push_back({digest(two, "second stamp"),
                      {Column{"lvpdf verify (second stamp)", {lvpdf, "verify", two}},
                       Column{"lvpdf verify --ltv (second stamp)", {lvpdf, "verify", "--ltv", two}},
                       Column{"lvpdf stamps (second stamp)", {lvpdf, "stamps", two}}}});
    groups.push_back({digest(extended, "extended"),
                      {Column{"lvpdf verify (extended)", {lvpdf, "verify", extended}},
                       Column{"lvpdf verify --ltv (extended)", {lvpdf, "verify", "--ltv", extended}},
                       Column{"lvpdf stamps (extended)", {lvpdf, "stamps", extended}}}});
    for (const Packed& p : packed)
        groups.push_back({digest(p.stamped, p.name),
                          {Column{std::string("lvpdf verify (") + p.name + ")", {lvpdf, "verify", p.stamped}}}});
    const std::size_t packedEnd = groups.size(); // the uncompressed file's group is the last of them
    const std::string updatesName = std::to_string(updates) + " one-object updates";
    groups.push_back({digest(appended, updatesName),
                      {Column{"lvpdf verify (" + updatesName + ")", {lvpdf, "verify", appended}},
                       Column{"qpdf --check (" + updatesName + ")", {"qpdf", "--check", appended}}}});

    for (int r = 0; r < rounds; ++r)
        for (auto& [base, columns] : groups) {
            base.Measure();
            for (Column& c : columns)
                c.Measure();
        }

    if (const char* keep = std::getenv("LVBENCH_KEEP"))
        for (const std::string& file :
             {one, two, extended, packed[0].stamped, packed[1].stamped, packed[2].stamped, appended})
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);

    std::printf("large file: %s (%.1f MB on disk); %d objects in the object-stream files; %d rounds, medians\n",
                lvbench::LargePdfName(megabytes).c_str(),
                static_cast<double>(std::filesystem::file_size(large)) / (1 << 20), objects, rounds);
    std::printf("appended updates: %d sections after the stamp (%.1f MB on disk; goal under 64 MB)\n", updates,
                static_cast<double>(std::filesystem::file_size(appended)) / (1 << 20));
    int failures = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& [base, columns] = groups[g];
        Print(base, base, "");
        const bool large = g < 3;
        for (const Column& c : columns) {
            const bool verify = c.argv.size() > 1 && c.argv[1] == "verify";
            const char* goal = large && g > 0 && verify ? "  (goal: at most 1.2x, under 30 MB)" : "";
            if (g >= packedEnd && verify) goal = "  (goal: under 64 MB)";
            Print(c, base, goal);
            failures += c.failures;
        }
    }
    // Linear time on object streams: the packed files beside the same objects uncompressed.
    const double uncompressed = lvbench::Median(groups[packedEnd - 1].second.front().cpu);
    for (std::size_t g = packedEnd - packed.size(); g + 1 < packedEnd; ++g)
        std::printf("%-44s %8.2fx the uncompressed file's verify (cpu)\n", groups[g].second.front().name.c_str(),
                    uncompressed > 0 ? lvbench::Median(groups[g].second.front().cpu) / uncompressed : 0.0);
    return failures != 0 ? 1 : 0;
}
