// The command-line conventions every tool keeps, in one place.
//
// Use: make one Tool with the tool's name and its usage text (the usage ends with an example);
// read the arguments with ParseArgs; report through the Tool. Every report goes to stderr as
// "tool: what happened: the file or value" with the system's result code in brackets when there is
// one, and answers the exit status the tool returns from main:
//   0  success (Help() too: the usage on stdout; Version() for "tool --version");
//   1  the work failed (Fail, FailCode, a file argument that cannot be used);
//   2  the call was wrong (UsageError: unknown option, missing value, malformed number).
// Nothing here throws: file reads use read(2), so a directory or an I/O error is a message, never
// an uncaught stream exception. Making a Tool ignores SIGXFSZ for the process: a write past the
// file-size limit fails with EFBIG through the tool's normal error path. It also makes SIGTERM,
// SIGHUP, SIGINT, SIGQUIT and SIGPIPE (those the tool was not started ignoring) first remove every
// work file still listed (lvwin32::ListWorkFile, and a library's through AlsoOnSignal), then end
// the tool by the same signal: a tool ended by a signal leaves neither a work file nor an OUT.
#ifndef TOOLS_COMMON_TOOLCLI_H
#define TOOLS_COMMON_TOOLCLI_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace lvtool {

// An option of a command: "--port" with a value, or a flag without one.
struct OptionSpec {
    const char* name;
    bool takesValue;
};

// What ParseArgs found: options in the order given (an option may repeat) and the other arguments.
struct ParsedArgs {
    bool help = false; // "--help" or "-h" where an option may stand
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    bool Has(const std::string& name) const;
    // The last value given for the option, or `fallback`.
    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    std::vector<std::string> All(const std::string& name) const;
};

// Why an output could not be written, from the errno of the failure: the system's words, but
// for an OUT that nothing reads (a FIFO without a reader, a socket), which is said plainly.
std::string OutputErrorText(int error);
// what + " (detail)", or what alone for an empty detail (trailing dots and spaces dropped).
std::string WithDetail(const std::string& what, std::string detail);

class Tool {
public:
    // `details`, when given, is called by Help only: the meaning of every value, too long to
    // follow each usage error.
    Tool(std::string name, std::string usage, std::string (*details)() = nullptr);

    const std::string& Name() const { return m_name; }

    // A library's own removal of its work files (async-signal-safe), run by the signal cleanup
    // after the tool's own; at most four.
    static void AlsoOnSignal(void (*removeWorkFiles)());

    // The usage and the details on stdout; 0.
    int Help() const;
    // "name VERSION" (the build's version) on stdout; 0.
    int Version() const;
    // True after Version() when the call is "tool --version".
    bool VersionCall(int argc, char** argv) const;
    // "tool: what: value" (": value" only when given) and the usage on stderr; 2. With an empty
    // `what` only the usage.
    int UsageError(const std::string& what = std::string(), const std::string& value = std::string()) const;
    // "tool: what: subject [code]" on stderr (": subject" only when given, " [code]" only when code
    // is not 0); 1.
    int Fail(const std::string& what, const std::string& subject = std::string(), int code = 0) const;
    // Fail with the meaning of a result code of the shared result space as `what`, followed by
    // " (detail)" when a library gave words for its failure (trailing dots and spaces dropped).
    int FailCode(int code, const std::string& subject, const std::string& detail = std::string()) const;

    // Reads argv[first..argc): "--" ends the options; any other argument starting with '-' (but
    // "-" alone) must be one of `specs` or "--help"/"-h"; an option that takes a value takes the
    // next argument whatever it is. False after a UsageError message (the caller returns 2).
    bool ParseArgs(int argc, char** argv, int first, std::initializer_list<OptionSpec> specs, ParsedArgs& out) const;

    // A whole decimal number within [min, max] (no sign '+', no spaces); false after a UsageError
    // message naming `what` and the text (the caller returns 2).
    bool Number(const std::string& what, const std::string& text, long long min, long long max, long long& out) const;
    // An authority's address: http:// or https:// with a host, at most maxLength characters; false
    // after a UsageError message naming `option` and the text (the caller returns 2).
    bool Url(const std::string& option, const std::string& text, std::size_t maxLength) const;

    // Input files. Each problem has its own message: "no such file", "is a directory", "cannot
    // read the file (reason)", "empty file" (with ", not " + `notA` when given, e.g. "a PDF").
    // False after the message (the caller returns 1). Pipes and other non-directories are read
    // as they come.
    bool CheckInput(const std::string& path, const std::string& notA = std::string()) const;
    // The whole file; one longer than maxSize (or endless, like a device) is refused as "larger
    // than N bytes" after reading at most one piece past the cap.
    bool ReadInput(const std::string& path, std::vector<std::uint8_t>& out, const std::string& notA = std::string(),
                   std::size_t maxSize = SIZE_MAX) const;
    // Hands the file to `sink` in pieces; on false what was handed must be dropped (a read broke
    // off, the file passed maxSize, or a pipe gave nothing).
    bool StreamInput(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& sink,
                     const std::string& notA = std::string(), std::size_t maxSize = SIZE_MAX) const;

private:
    std::string m_name;
    std::string m_usage;
    std::string (*m_details)() = nullptr;
};

} // namespace lvtool

#endif
