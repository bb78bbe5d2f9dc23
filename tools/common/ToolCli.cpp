/*
 * Gives the command-line tools their common behaviour: parsing arguments, checking and reading
 * input files, wording errors and cleaning up when a signal ends them. Constructing a Tool changes
 * signal handling for the whole process, so it belongs before work files are created. Checks that
 * fail print their own message and return false, leaving the caller just to exit. Usage errors
 * yield 2 and other failures 1. File contents flow from CheckInput through StreamInput, which
 * hands out pieces, to ReadInput, which collects them.
 */
#include "ToolCli.h"

#include "LVHttpClient.h"
#include "ResultMeaning.h"
#include "Win32Api.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace lvtool {

bool ParsedArgs::Has(const std::string& name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

// When an option is repeated the last value wins; All returns every one in the order given.
std::string ParsedArgs::Get(const std::string& name, const std::string& fallback) const {
    std::string value = fallback;
    for (const auto& option : options)
        if (option.first == name) value = option.second;
    return value;
}

std::vector<std::string> ParsedArgs::All(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& option : options)
        if (option.first == name) values.push_back(option.second);
    return values;
}

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
// Fixed slots, because a signal handler must not allocate. They fill from the front, and a null
// marks a free one.
void (*volatile gAlsoOnSignal[4])() = {};

// Runs in a signal handler: only async-signal-safe calls.
void EndBySignal(int signal) {
    lvwin32::RemoveListedWorkFiles();
    for (void (*volatile & also)() : gAlsoOnSignal)
        if (also != nullptr) also();
    // The same signal again, now with its default action: the parent sees how the tool ended.
    ::signal(signal, SIG_DFL);
    // A signal is blocked while its own handler runs, so the raise below would stay pending
    // without this.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

void CleanUpOnEndingSignals() {
    for (const int signal : kEndingSignals) {
        struct sigaction old {};
        // A signal that was already ignored stays ignored, so a tool started under nohup survives
        // the hangup.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &EndBySignal;
        sigemptyset(&action.sa_mask);
        // Blocking the other ending signals keeps a second one from interrupting the clean-up and
        // starting it again.
        for (const int other : kEndingSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

// The details come as a function, so their text is built only if the help is printed.
Tool::Tool(std::string name, std::string usage, std::string (*details)())
    : m_name(std::move(name)), m_usage(std::move(usage)), m_details(details) {
    // A write past the file-size limit then fails with EFBIG and is reported like any failed
    // write, instead of killing the tool silently with its work files left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    CleanUpOnEndingSignals();
}

std::string OutputErrorText(int error) {
    if (error == ENXIO) return "nothing reads it: a FIFO without a reader, or a socket";
    return std::strerror(error);
}

void Tool::AlsoOnSignal(void (*removeWorkFiles)()) {
    for (void (*volatile & also)() : gAlsoOnSignal) {
        // Registering the same function twice takes one slot.
        if (also == removeWorkFiles) return;
        if (also == nullptr) {
            also = removeWorkFiles;
            return;
        }
    }
}

int Tool::Help() const {
    std::fputs(m_usage.c_str(), stdout);
    if (m_details != nullptr) std::fputs(m_details().c_str(), stdout);
    return 0;
}

int Tool::Version() const {
    std::printf("%s %s\n", m_name.c_str(), LV_TOOLS_VERSION);
    return 0;
}

bool Tool::VersionCall(int argc, char** argv) const {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
    Version();
    return true;
}

// With an empty first argument only the usage text is printed.
int Tool::UsageError(const std::string& what, const std::string& value) const {
    if (!what.empty())
        std::fprintf(stderr, "%s: %s%s%s\n", m_name.c_str(), what.c_str(), value.empty() ? "" : ": ", value.c_str());
    std::fputs(m_usage.c_str(), stderr);
    return 2;
}

int Tool::Fail(const std::string& what, const std::string& subject, int code) const {
    std::string line = m_name + ": " + what;
    if (!subject.empty()) line += ": " + subject;
    if (code != 0) line += " [" + std::to_string(code) + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

// For example, code 3131 with subject "a.pdf" and detail "page 9." prints "NAME: no such page
// (page 9): a.pdf [3131]".
int Tool::FailCode(int code, const std::string& subject, const std::string& detail) const {
    return Fail(WithDetail(ResultMeaning(code), detail), subject, code);
}

// Closing stops, spaces and newlines are cut so that the parenthesis follows the last word. A
// detail made of nothing else adds no parentheses.
std::string WithDetail(const std::string& what, std::string detail) {
    while (!detail.empty() && (detail.back() == '.' || detail.back() == ' ' || detail.back() == '\n'))
        detail.pop_back();
    return detail.empty() ? what : what + " (" + DetailWords(detail) + ")";
}

bool Tool::ParseArgs(int argc, char** argv, int first, std::initializer_list<OptionSpec> specs, ParsedArgs& out) const {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as operands, as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (arg == s.name) spec = &s;
        if (spec == nullptr) {
            UsageError("unknown option", arg);
            return false;
        }
        if (!spec->takesValue) {
            out.options.emplace_back(arg, std::string());
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like, so a value may begin with a dash,
            // as in "--zone -5".
            out.options.emplace_back(arg, argv[++i]);
        } else {
            UsageError("option needs a value", arg);
            return false;
        }
    }
    return true;
}

bool Tool::Number(const std::string& what, const std::string& text, long long min, long long max,
                  long long& out) const {
    long long value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // A number too big for long long still has all its digits consumed, so it passes this test and
    // gets the range message below. "12a" stops at the letter and is refused here.
    if (text.empty() || ec == std::errc::invalid_argument || stop != end) {
        UsageError("not a whole number for " + what, text);
        return false;
    }
    if (ec == std::errc::result_out_of_range || value < min || value > max) {
        UsageError(what + " must be from " + std::to_string(min) + " to " + std::to_string(max), text);
        return false;
    }
    out = value;
    return true;
}

bool Tool::Url(const std::string& option, const std::string& text, std::size_t maxLength) const {
    if (!lvhttp::IsHttpUrl(text)) {
        UsageError(option + " is not an http:// or https:// address", text);
        return false;
    }
    if (text.size() > maxLength) {
        UsageError(option + " has at most " + std::to_string(maxLength) + " characters", text);
        return false;
    }
    return true;
}

namespace {

std::string EmptyText(const std::string& notA) { return notA.empty() ? "empty file" : "empty file, not " + notA; }

std::string UnreadableText(int error) { return std::string("cannot read the file (") + std::strerror(error) + ")"; }

} // namespace

bool Tool::CheckInput(const std::string& path, const std::string& notA) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        Fail(error == ENOENT ? std::string("no such file") : UnreadableText(error), path);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        Fail("is a directory", path);
        return false;
    }
    // Size 0 means empty only for a regular file; a pipe can report 0 and still deliver data.
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        Fail(EmptyText(notA), path);
        return false;
    }
    // Opened once to learn whether it can be read; not blocking on a pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(UnreadableText(errno), path);
        return false;
    }
    ::close(fd);
    return true;
}

// The sink may have received pieces before a later failure, so its caller must discard them when
// this returns false.
bool Tool::StreamInput(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& sink,
                       const std::string& notA, std::size_t maxSize) const {
    if (!CheckInput(path, notA)) return false;
    // Opened without O_NONBLOCK this time, so a pipe is waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(UnreadableText(errno), path);
        return false;
    }
    // Only now is it known to be no directory: a folder that took its place after the check
    // fails the read below.
    std::uint8_t buffer[64 * 1024];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            Fail(error == EISDIR ? std::string("is a directory") : UnreadableText(error), path);
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        // Tested before the sink is called, so the sink never gets more than maxSize bytes in all.
        if (total > maxSize) {
            ::close(fd);
            Fail("larger than " + std::to_string(maxSize) + " bytes", path);
            return false;
        }
        sink(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Catches an empty pipe, which the size check in CheckInput cannot see.
    if (total == 0) {
        Fail(EmptyText(notA), path);
        return false;
    }
    return true;
}

bool Tool::ReadInput(const std::string& path, std::vector<std::uint8_t>& out, const std::string& notA,
                     std::size_t maxSize) const {
    out.clear();
    const bool ok = StreamInput(
        path, [&out](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); }, notA,
        maxSize);
    // Pieces collected before a failure are thrown away, so the caller gets the whole input or
    // nothing.
    if (!ok) out.clear();
    return ok;
}

} // namespace lvtool
