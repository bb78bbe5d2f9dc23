/*
 * Starts an outside program, gathers its output and exit code, and measures on top of that how
 * dark a region of a rendered PDF page is. RunTool wires the child's output to a pipe, drains it
 * to the end and then reaps the child. PageDarkShare runs pdftoppm through RunTool, then reads
 * back the grey image it wrote and counts pixels. Failures come back as -1 in the exit code or the
 * share, not as exceptions of their own.
 */
#include "ToolRunner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace lvtest {

ToolResult RunTool(const std::vector<std::string>& argv, const ToolRunOptions& options) {
    ToolResult result;
    if (argv.empty()) return result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // stderr kept apart goes to an unnamed file, read after the program ends: no second pipe
    // that could fill up while the first is read.
    FILE* errors = options.stderrApart ? std::tmpfile() : nullptr;
    if (options.stderrApart && errors == nullptr) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added, so the copies onto 1 and 2
    // must come before the originals are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors != nullptr ? fileno(errors) : fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (errors != nullptr) posix_spawn_file_actions_addclose(&actions, fileno(errors));
    if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the loop below: while it is open, read
    // never reports end of file and the loop would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        if (errors != nullptr) std::fclose(errors);
        return result;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // A child ended by a signal fails WIFEXITED, so exitCode keeps its initial -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (errors != nullptr) {
        // The child wrote through a duplicate that shares this file's offset, which now stands at
        // the end.
        std::rewind(errors);
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, errors)) > 0)
            result.errors.append(buf, n);
        std::fclose(errors);
    }
    return result;
}

double PageDarkShare(const std::string& pdf, const std::string& prefix, double left, double bottom, double right,
                     double top, const std::string& userPassword) {
    // The crop box, as a viewer shows the page.
    std::vector<std::string> args{"pdftoppm", "-r", "72", "-gray", "-singlefile", "-cropbox"};
    if (!userPassword.empty()) args.insert(args.end(), {"-upw", userPassword});
    args.insert(args.end(), {pdf, prefix});
    if (RunTool(args).exitCode != 0) return -1;
    std::ifstream in(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    // Skips the single whitespace byte between the header and the pixels; left in, it would shift
    // every pixel by one.
    in.get();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (magic != "P5" || !in) return -1;
    int dark = 0, all = 0;
    // Only the part of the box that lies on the page (a cropped page is smaller).
    const int yEnd = std::min(height, height - static_cast<int>(bottom));
    const int xEnd = std::min(width, static_cast<int>(right));
    // Image rows run down while PDF y runs up: with height 792, bottom 600 and top 626 select rows
    // 166 to 191.
    for (int y = std::max(0, height - static_cast<int>(top)); y < yEnd; ++y)
        for (int x = std::max(0, static_cast<int>(left)); x < xEnd; ++x, ++all)
            dark +=
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] <
                128;
    // A box wholly off the page counts no pixels and gives 0, distinct from the -1 of a failed
    // rendering.
    return all == 0 ? 0 : static_cast<double>(dark) / all;
}

} // namespace lvtest
