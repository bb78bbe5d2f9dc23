// Reads keys of a large settings file (LF ends, many sections, written an hour ago as by an earlier
// run): one key, then as many keys as a stamping reads, and prints both times and their ratio. The
// file is parsed once while it is unchanged, so the many keys should take about as long as the
// one (within 2x), not that many times as long.
//
//   bench_ini_profile [MEGABYTES] [KEYS]
#include "Win32Api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 8;
    const long keys = argc > 2 ? std::atol(argv[2]) : 40;
    if (megabytes < 1 || megabytes > 15 || keys < 1) {
        std::fprintf(stderr, "usage: bench_ini_profile [MEGABYTES 1..15] [KEYS]\n");
        return 2;
    }
    char folder[] = "/tmp/lvbench-ini-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    const std::string ini = std::string(folder) + "/settings.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[BASE]\nReadOnly=0\nNumMaxLog=500\n";
        const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
        for (std::size_t written = 0, i = 0; written < size; ++i) {
            const std::string section = "[Section" + std::to_string(i) + "]\nKey=value of a section\n";
            out << section;
            written += section.size();
        }
    }
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, ini.c_str(), anHourAgo, 0);

    const auto t0 = std::chrono::steady_clock::now();
    const UINT first = GetPrivateProfileIntA("BASE", "NumMaxLog", 0, ini.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    UINT sum = 0;
    for (long i = 0; i < keys; ++i)
        sum += GetPrivateProfileIntA(i % 2 ? "BASE" : "Section7", i % 2 ? "ReadOnly" : "Missing", 1, ini.c_str());
    const auto t2 = std::chrono::steady_clock::now();
    const double one = Seconds(t0, t1), many = Seconds(t1, t2);
    std::printf("settings file: %ld MiB; one key %.4f s; %ld more keys %.4f s; ratio many/one %.2f (value %u, %u)\n",
                megabytes, one, keys, many, one > 0 ? many / one : 0.0, first, sum);
    ::unlink(ini.c_str());
    ::rmdir(folder);
    return 0;
}
