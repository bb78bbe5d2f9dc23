// What the library's benchmarks share: whole processes run side by side with their wall time and
// peak resident memory, medians of rounds, and an object-rich large PDF made from generated pages.
//
// RunChild starts one program without a shell, its output thrown away (or kept), and waits for it;
// the peak is the child's own maximum resident set as wait4 reports it in a small measuring copy
// of the benchmark. Nothing here asserts a
// time: the benchmarks print figures and ratios.
#ifndef BENCH_PDFTS_BENCHSUPPORT_H
#define BENCH_PDFTS_BENCHSUPPORT_H

#include "CertStoreSandbox.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace lvbench {

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the program and the children it waited for
    long peakKb = 0;
    int status = -1;
    std::string output; // stdout and stderr when asked for
};

// The program's run, measured by a small copy of the benchmark (so that the peak is the
// program's own and not what it inherits from the benchmark that made the files).
Run RunChild(const std::vector<std::string>& argv, bool keepOutput = false);
// Every benchmark's main calls this first: in the measuring copy it runs the program and answers
// the exit status to return; otherwise -1.
int MeasureIfAsked(int argc, char** argv);

// The median of the values (0 for none).
double Median(std::vector<double> values);

// Writes a PDF of about `megabytes` MB: 80 pages per MB up to 22,000 pages, each page with a
// compressed text content stream, an incompressible image (larger on larger files) and twenty link
// annotations (about 23 objects a page), rewritten by `qpdf --empty --pages` as a real tool lays
// such a file out. False when qpdf fails.
bool MakeObjectRichPdf(const std::string& path, int megabytes);
// The benchmarks' large file at path: a copy of the file LVBENCH_LARGE names (a real document), or
// else MakeObjectRichPdf's. False, with the reason on standard error, when neither can be had.
bool MakeLargePdf(const std::string& path, int megabytes);
// What MakeLargePdf took, for a benchmark's report: the file's name, or "N MB generated".
std::string LargePdfName(int megabytes);

// Lets the tools take tokens of testkit's TSA, which issues under the demo policy arc (the
// setting is inherited by every program the benchmark starts).
void AcceptTestAuthorityPolicy();

// testkit's TSA on loopback without a request or lifetime limit (a run of many stamps asks it and
// its CRL server many times), its standard PKI trusted through the user's stores for the life of
// the object, and its demo policy arc accepted by the tools.
struct TrustedAuthority {
    TrustedAuthority();
    lvtest::TempDir dir;
    lvtest::TestTsaServer tsa{lvtest::LoopbackHttpServer::Limits{0, std::chrono::milliseconds(0), 0}};
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    lvtest::CertStoreSandbox stores;
};

// One program measured round after round: CPU and wall times, its peak and how often it failed
// (an exit status above 1 or none: verify exits 1 for a stamp that does not hold).
struct Column {
    Column(std::string n, std::vector<std::string> a) : name(std::move(n)), argv(std::move(a)) {}
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> cpu, wall;
    long peakKb = 0;
    int failures = 0;

    void Measure();
};

// One line: c's medians, peak and CPU ratio to digest's median, then goal.
void Print(const Column& c, const Column& digest, const char* goal);

// With LVBENCH_HOLD set, prints the settings the tools need (the certificate folders, the policy
// arc) and waits until standard input ends, so that a profiler can run lvpdf on the kept files
// while the authority and its stores still live.
void HoldIfAsked();

// Runs a program that makes a file; false, with its output on stderr, when it fails.
bool Tool(const std::vector<std::string>& argv);

// Whether a program answers on this machine (so its column can be left out when it is missing).
bool Available(const std::vector<std::string>& argv);

} // namespace lvbench

#endif
