/*
 * Keeps a text log as a list of lines and mirrors it to a file. With a line limit, Add reads the
 * file afresh, adds the entry, trims the list and replaces the whole file; without one it appends
 * directly. Both paths shape the entry with AsLogLine, so that Load can read it back. The error
 * log builds on this: OpenSystemLog creates one shared director, GetSystemLog hands it out while
 * the liveness word says it is open, and WriteError formats an entry and sends it through the same
 * load, add and save steps.
 */
#include "LogDirector.h"

#include "LVMessageManager.h"
#include "Win32Api.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kStrErrorLine = 5194;
constexpr UINT kStrErrorLineWithSource = 5195;
constexpr UINT kStrSystemLogFailed = 5193;
constexpr std::time_t kLogClockOffset = 9 * 3600;
// A log is a few thousand lines at most; anything far larger is not read into memory.
constexpr std::size_t kMaxLogFileSize = 64u << 20;
// "（コード": where a message repeats its code; the line carries the code already.
const char kCodeMarker[] = "\xEF\xBC\x88\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89";

SystemLogDirector::Clock gClock = nullptr;

// The word is 0 until the first open, so GetSystemLog answers null before opening as well as after
// closing.
struct SystemLogState {
    unsigned word = 0;
    SystemLogDirector* director = nullptr;
};
SystemLogState& SystemLog() {
    static SystemLogState s;
    return s;
}

std::time_t Now() { return gClock ? gClock() : std::time(nullptr); }

} // namespace

// m_lineBufferSize is declared before m_lineBuffer and so already holds 4000 here; swapping the
// two members would size the buffer from an uninitialised value.
LogDirector::LogDirector() : m_lineBuffer(static_cast<std::size_t>(m_lineBufferSize)), m_lines(10) {}

LogDirector::~LogDirector() = default;

void LogDirector::SetPath(const char* path) {
    if (path == nullptr) return;
    m_path = path;
    int slash = m_path.ReverseFind('/');
    // "/var/x.log" gives "/var", "/x.log" gives "/", and "x.log" gives an empty folder, for which
    // Save skips the folder check.
    m_folder = slash > 0 ? m_path.Left(slash) : (slash == 0 ? CString("/") : CString());
    m_drive = m_path.Left(1) == "/" ? CString("/") : CString();
}

void LogDirector::SetMaxLines(int count) {
    if (count >= 0) m_maxLines = count;
}

// Lines are collected in a local list and moved to m_lines only at the end, so an exception on the
// way leaves the old lines untouched.
int LogDirector::Load() {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!lvwin32::ReadFileBounded(m_path.GetString(), kMaxLogFileSize, bytes, &error)) {
        // A missing file is no failure, which lets the first Add create it.
        if (error == ENOENT || error == ENOTDIR) return 0;
        throw LogReadError("can not read log");
    }
    CStringList lines(10);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
        // Steps over the line feed, or stops at the end of the data, so a last line without a line
        // end still counts.
        pos = end < bytes.size() ? end + 1 : end;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The same limit as in AsLogLine, checked after the CR is gone, so an entry of full length
        // written here loads again.
        if (line.size() > static_cast<std::size_t>(m_lineBufferSize - 1))
            throw std::runtime_error("log line is too long");
        if (line.empty()) break;
        lines.AddTail(line.c_str());
    }
    m_lines.RemoveAll();
    m_lines.AddTail(&lines);
    return static_cast<int>(m_lines.GetCount());
}

CString LogDirector::AsSingleLine(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return CString(line.c_str());
}

CString LogDirector::AsLogLine(const char* text) const {
    std::string line = AsSingleLine(text).GetString();
    const std::size_t limit = static_cast<std::size_t>(m_lineBufferSize - 1);
    // line[cut] is the first byte dropped. If a three-byte character fills positions 3998 to 4000,
    // line[3999] is a continuation byte, so the cut moves back to 3998 and the whole character
    // goes.
    if (line.size() > limit) {
        std::size_t cut = limit;
        // Back to the first byte of the character that would be cut in two.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    if (line.empty()) line = " ";
    return CString(line.c_str());
}

void LogDirector::AddLine(const char* line) {
    m_lines.AddTail(AsLogLine(line));
    // A loop, since Load may bring in more lines than the limit: with 250 loaded and a limit of
    // 100, the new line makes 251 and 151 are dropped.
    while (m_lines.GetCount() > m_maxLines && m_lines.GetCount() > 0)
        m_lines.RemoveHead();
}

bool LogDirector::Save() {
    if (m_path.IsEmpty()) return false;
    if (!m_folder.IsEmpty() && GetFileAttributesA(m_folder) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryExA(m_drive.IsEmpty() ? nullptr : m_drive.GetString(), m_folder, nullptr);
    std::string content;
    for (POSITION pos = m_lines.GetHeadPosition(); pos;) {
        content += m_lines.GetNext(pos).GetString();
        content += "\r\n";
    }
    struct stat st {};
    unsigned mode = 0644;
    // An existing file's permission bits are passed on to its replacement; 0644 serves a new file.
    if (::stat(m_path, &st) == 0) mode = st.st_mode & 0777;
    const bool ok = lvwin32::ReplaceFileContents(m_path.GetString(), content, mode);
    return ok;
}

void LogDirector::AppendToFile(const char* line) {
    const int fd = ::open(m_path.GetString(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("can not append line at log");
    // The line end an appended entry may bring is the file's own.
    std::string entry = line ? line : "";
    // Without this, "abc" with a line feed would be stored with a trailing space, since AsLogLine
    // turns line breaks into spaces.
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    std::string text = AsLogLine(entry.c_str()).GetString();
    text += "\r\n";
    struct stat st {};
    // The size before the write is the point to cut back to. If it is unknown, nothing is cut,
    // because st_size would still be 0 and truncating would empty the log.
    const bool sized = ::fstat(fd, &st) == 0;
    bool failed = !lvwin32::WriteAll(fd, text.data(), text.size());
    // Part of a line would join the next entry: a failed append takes back what it wrote.
    if (failed && sized) (void)::ftruncate(fd, st.st_size);
    // close can report a write error that was delayed until then, so it counts as a failed append.
    if (::close(fd) != 0) failed = true;
    if (failed) throw std::runtime_error("can not append line at log");
}

bool LogDirector::Add(const char* line) {
    try {
        if (m_maxLines < 1) {
            AppendToFile(line);
        } else {
            // Must precede AddLine: Save replaces the whole file, so lines others have written
            // since the last call would otherwise be lost.
            Load();
            AddLine(line);
            if (!Save()) throw std::runtime_error("can not save log");
        }
    } catch (const std::exception& e) {
        std::cerr << "error at add log : " << e.what() << "\n";
        return false;
    }
    return true;
}

// ---- error log ----

void SystemLogDirector::SetClock(Clock clock) { gClock = clock; }

void SystemLogDirector::WriteError(const char* text, int code, bool withSource, const char* sourceFile, int line) {
    if (text == nullptr) return;
    try {
        // The shift is added before a UTC conversion, so the stamp does not depend on the
        // machine's time zone: 20:00 UTC on 31 December prints as 05:00 on 1 January.
        std::time_t t = Now() + kLogClockOffset;
        std::tm parts{};
        if (::gmtime_r(&t, &parts) == nullptr) throw std::runtime_error("time conversion");
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &parts);

        CString message = text;
        message.Remove('\r');
        message.Remove('\n');
        int marker = message.Find(kCodeMarker);
        if (marker >= 0) message = message.Left(marker);

        CString format;
        CString entry;
        if (withSource) {
            // A resource string must take the same arguments in the same order as the fallback
            // below. Code 102 prints as <00102>.
            format.LoadString(kStrErrorLineWithSource);
            if (format.IsEmpty()) format = "[%s]<%05d>%s(%s Line:%d)";
            entry.Format(format, stamp, code, message.GetString(), sourceFile ? sourceFile : "", line);
        } else {
            format.LoadString(kStrErrorLine);
            if (format.IsEmpty()) format = "[%s]<%05d>%s";
            entry.Format(format, stamp, code, message.GetString());
        }
        // Other modules write the same file: start from what it holds now. A file that cannot be
        // read is left as it is (the failure is shown below), never rewritten from the lines this
        // module knew.
        Load();
        AddLine(entry);
        Save();
    } catch (...) {
        CString failed;
        LoadResourceString(static_cast<int>(kStrSystemLogFailed), failed);
        ShowProductMessage(GetActiveWindow(), failed, MB_OK | MB_ICONERROR);
    }
}

int OpenSystemLog(const char* path, int maxLines) {
    SystemLogState& s = SystemLog();
    s.word = kSingletonAlive;
    // Opening again destroys the earlier director, so pointers obtained from GetSystemLog before
    // that must not be used any more.
    delete s.director;
    s.director = new SystemLogDirector;
    s.director->SetPath(path);
    s.director->SetMaxLines(maxLines);
    try {
        return s.director->Load();
    } catch (const std::exception&) {
        // The log stays open even if its file could not be read.
        return 0;
    }
}

SystemLogDirector* GetSystemLog() {
    SystemLogState& s = SystemLog();
    return s.word == kSingletonAlive ? s.director : nullptr;
}

void CloseSystemLog() {
    SystemLogState& s = SystemLog();
    delete s.director;
    s.director = nullptr;
    s.word = kSingletonFinalised;
}
