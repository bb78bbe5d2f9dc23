/*
 * Runs programs as measured child processes and prepares the large PDFs and the test authority
 * that benches feed them. A measurement passes through two processes: RunChild starts this same
 * executable with a marker argument, and that copy, in MeasureIfAsked, runs the real program and
 * leaves its figures in a scratch file, which RunChild reads and deletes. A bench's main must
 * therefore call MeasureIfAsked before anything else and exit with its result unless it is
 * negative. Columns, tool checks and the PDF maker all go through RunChild.
 */
#include "BenchSupport.h"

#include "PdfFixtureBuilder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

extern char** environ;

namespace lvbench {

namespace {

constexpr const char* kMeasure = "--lvbench-measure";

// Spawns argv with stdout and stderr going to fd (or /dev/null for -1); answers the pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, int fd, int closeFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd >= 0) {
        // Both output streams share one descriptor, so error messages land in the kept output
        // among the normal lines.
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        posix_spawn_file_actions_addclose(&actions, fd);
        // The child has no use for the pipe's reading end, which belongs to the parent.
        if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The spawn call finds the end of the arguments by this null. The other pointers borrow from
    // argv, which outlives the call.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

int MeasureIfAsked(int argc, char** argv) {
    // Four words are the least: the executable, the marker, the scratch path and a program. With
    // "bench --lvbench-measure out qpdf --version", program becomes {"qpdf", "--version"}. The -1
    // tells main that this is an ordinary start.
    if (argc < 4 || std::string(argv[1]) != kMeasure) return -1;
    const std::vector<std::string> program(argv + 3, argv + argc);
    const auto start = std::chrono::steady_clock::now();
    std::vector<char*> args;
    for (const std::string& a : program)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Returns before the scratch file is written, so RunChild finds none and hands back a Run with
    // its initial figures.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 127;
    int status = 0;
    struct rusage usage {};
    // Reports the usage of this one child, where getrusage would lump together all children waited
    // for.
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    // Adds user and system time: 1 s 250000 us and 0 s 500000 us give 1 + 0.75 = 1.75 s.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A program ended by a signal has no exit status and is written as -1, which Column::Measure
    // counts as a failure.
    std::fprintf(out, "%d %.6f %ld %.6f\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, usage.ru_maxrss,
                 cpu);
    // Buffered text may fail to reach the disk only at the close, so its result decides the
    // status.
    return std::fclose(out) == 0 ? 0 : 1;
}

Run RunChild(const std::vector<std::string>& argv, bool keepOutput) {
    Run run;
    // The name depends on the process id alone, so calls within one process must follow one
    // another; two at once would share the file.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("lvbench-" + std::to_string(getpid()) + ".measured")).string();
    // On Linux a process's peak memory survives exec, so a program spawned straight from a bench
    // holding big buffers could report the bench's peak. The fresh copy in between is small.
    std::vector<std::string> through{std::filesystem::read_symlink("/proc/self/exe").string(), kMeasure, scratch};
    through.insert(through.end(), argv.begin(), argv.end());
    int fds[2] = {-1, -1};
    if (keepOutput && pipe(fds) != 0) return run;
    const pid_t pid = Spawn(through, keepOutput ? fds[1] : -1, keepOutput ? fds[0] : -1);
    // While the parent held this writing end open, the read loop below would never see the end of
    // the output.
    if (keepOutput) close(fds[1]);
    if (pid < 0) {
        if (keepOutput) close(fds[0]);
        return run;
    }
    if (keepOutput) {
        char buf[65536];
        // Drains the pipe before waiting: a child with more output than the pipe holds would block
        // in its write, and the parent in waitpid.
        for (;;) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            run.output.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FILE* in = std::fopen(scratch.c_str(), "r");
    if (in == nullptr) return run;
    // A line with fewer than four figures is turned into a failure, even if its first number was
    // read as 0.
    if (std::fscanf(in, "%d %lf %ld %lf", &run.status, &run.seconds, &run.peakKb, &run.cpuSeconds) != 4)
        run.status = -1;
    std::fclose(in);
    std::filesystem::remove(scratch);
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Takes the upper middle value for an even count: {1, 2, 3, 4} gives 3. Sorting works on the
    // by-value copy, so the caller's order stays.
    return values[values.size() / 2];
}

void HoldIfAsked() {
    if (std::getenv("LVBENCH_HOLD") == nullptr) return;
    std::printf("\nheld until standard input ends: LV_CERTSTORE_DIR=%s LV_MAKER_POLICY_ARCS=%s\n",
                std::getenv("LV_CERTSTORE_DIR"), std::getenv("LV_MAKER_POLICY_ARCS"));
    // The loop below blocks, and text to a pipe or file would otherwise sit in the buffer unseen.
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
}

// Replaces any value already set. Children inherit it, since both spawn calls pass on environ.
void AcceptTestAuthorityPolicy() { setenv("LV_MAKER_POLICY_ARCS", "1.2.3.4.", 1); }

// Sets up both sides of one test chain: the responder signs and serves the two revocation lists,
// while the stores receive the root and the intermediate certificate.
TrustedAuthority::TrustedAuthority() {
    tsa.SetSigner(pki.tsa, {&pki.inter});
    tsa.ServeCrl(lvtest::StandardPki::kInterCrlPath, pki.interCrl);
    tsa.ServeCrl(lvtest::StandardPki::kRootCrlPath, pki.rootCrl);
    stores.Install("ROOT", "root.cer", pki.root.Cert());
    stores.Install("CA", "inter.cer", pki.inter.Cert());
    AcceptTestAuthorityPolicy();
}

void Column::Measure() {
    const Run run = RunChild(argv);
    // Exit statuses 0 and 1 both pass. The figures of a failed run still enter the medians, which
    // is why Print marks the row.
    if (run.status < 0 || run.status > 1) ++failures;
    cpu.push_back(run.cpuSeconds);
    wall.push_back(run.seconds);
    peakKb = std::max(peakKb, run.peakKb);
}

void Print(const Column& c, const Column& digest, const char* goal) {
    // The ratio compares CPU medians, not wall time: 0.6 s against a digest of 0.2 s prints 3.00x.
    // A zero base prints 0.00x instead of dividing.
    const double base = Median(digest.cpu);
    std::printf("%-44s %8.3f s cpu %8.3f s wall %7.1f MB peak %8.2fx digest%s%s\n", c.name.c_str(), Median(c.cpu),
                Median(c.wall), c.peakKb / 1024.0, base > 0 ? Median(c.cpu) / base : 0.0, goal,
                c.failures ? "  (FAILED in some rounds)" : "");
}

bool Tool(const std::vector<std::string>& argv) {
    const Run run = RunChild(argv, true);
    if (run.status == 0) return true;
    std::string line;
    for (const std::string& a : argv)
        line += a + " ";
    std::fprintf(stderr, "%sfailed:\n%s\n", line.c_str(), run.output.c_str());
    return false;
}

bool Available(const std::vector<std::string>& argv) { return RunChild(argv).status == 0; }

bool MakeLargePdf(const std::string& path, int megabytes) {
    // A file named in the environment takes precedence, and megabytes is then ignored;
    // LargePdfName makes the same choice for the label.
    if (const char* given = std::getenv("LVBENCH_LARGE")) {
        std::error_code error;
        std::filesystem::copy_file(given, path, std::filesystem::copy_options::overwrite_existing, error);
        if (error) std::fprintf(stderr, "%s cannot be copied: %s\n", given, error.message().c_str());
        return !error;
    }
    if (MakeObjectRichPdf(path, megabytes)) return true;
    std::fprintf(stderr, "qpdf could not lay out the generated pages\n");
    return false;
}

std::string LargePdfName(int megabytes) {
    const char* given = std::getenv("LVBENCH_LARGE");
    return given != nullptr ? given : std::to_string(megabytes) + " MB generated";
}

bool MakeObjectRichPdf(const std::string& path, int megabytes) {
    // Eighty pages per megabyte, so 10 gives 800. From 275 upwards the count stays at 22000 and
    // the images grow instead; the lower bound of 1 keeps the division below from hitting zero.
    const int pages = std::clamp(megabytes * 80, 1, 22000);
    const std::size_t bytesPerPage = (static_cast<std::size_t>(megabytes) << 20) / static_cast<std::size_t>(pages);
    // What the text, the annotations and the page leave of a page's share goes to its image.
    const std::size_t imageBytes = bytesPerPage > 6000 ? bytesPerPage - 5000 : 1000;
    const int annotations = 20;
    // A fixed start makes every run produce the same file. It must not be zero, since xorshift
    // would then yield zeros forever.
    unsigned seed = 2463534242u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    static const char* const kWords[] = {"stamp", "range", "digest", "token", "page",   "object",
                                         "table", "field", "update", "layer", "stream", "window"};

    lvtest::PdfFixtureBuilder b("1.7");
    // 1 catalog, 2 page tree, 3 font; then per page: page, contents, image, annotations.
    const int perPage = 3 + annotations;
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(4 + p * perPage) + " 0 R ";
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.AddObject(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < pages; ++p) {
        // Each page takes 23 numbers: page 0 is object 4, its contents 5, image 6 and annotations
        // 7 to 26, and page 1 starts at 27. The kids list above uses the same formula and must
        // change with it.
        const int page = 4 + p * perPage;
        std::string annots;
        for (int a = 0; a < annotations; ++a) {
            const int n = page + 3 + a;
            annots += std::to_string(n) + " 0 R ";
            b.AddObject(n, "<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(700 - a * 30) + " 300 " +
                               std::to_string(715 - a * 30) + "] /Border [0 0 0] /A << /S /URI /URI (https://" +
                               "example.invalid/doc/" + std::to_string(p) + "/" + std::to_string(a) + ") >> >>");
        }
        b.AddObject(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                              " 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 " + std::to_string(page + 2) +
                              " 0 R >> >> /Annots [" + annots + "] >>");
        std::string text = "BT /F1 9 Tf 72 760 Td 11 TL\n";
        for (int line = 0; line < 60; ++line) {
            text += "(";
            for (int w = 0; w < 10; ++w)
                text += std::string(kWords[next() % 12]) + " ";
            // The quote operator moves down by the 11 units set with TL and then shows the string,
            // so no line needs its own position.
            text += ") '\n";
        }
        text += "ET q 100 0 0 100 400 40 cm /Im1 Do Q\n";
        b.AddStream(page + 1, "/Filter /FlateDecode", lvtest::PdfFixtureBuilder::Deflate(text));
        // Three bytes make one RGB pixel: a budget of 8107 bytes gives a row 2702 pixels wide,
        // 8106 bytes long. Width and data must agree, as the image has one row.
        const std::size_t side = std::max<std::size_t>(1, static_cast<std::size_t>(imageBytes / 3));
        std::string pixels(side * 3, '\0');
        // Noise hardly compresses, so the images keep their size even if qpdf deflates them.
        for (char& c : pixels)
            c = static_cast<char>(next() >> 24);
        b.AddStream(page + 2,
                    "/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                        " /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                    pixels);
    }
    b.EndRevision({}, "/Root 1 0 R");
    const std::string generated = path + ".generated.pdf";
    if (!b.WriteTo(generated)) return false;
    const Run qpdf = RunChild({"qpdf", "--empty", "--pages", generated, "--", path});
    std::filesystem::remove(generated);
    // 3: qpdf's warnings only; the file is written.
    return qpdf.status == 0 || qpdf.status == 3;
}

} // namespace lvbench
