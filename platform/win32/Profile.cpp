// Private-profile (ini) files. Every call looks at the file again, so several writers (plug-ins,
// documents) see each other's last value; its lines are parsed again only when the file changed
// (a large settings file would otherwise be parsed for every key). A change rewrites the file as a
// whole, keeping the line ends it has.
#include "Win32Api.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string_view Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// How a line ended in the file; a line without one gets the file's usual end when written.
enum class LineEnd : unsigned char { kNone, kLf, kCrLf };

// One line of the file as found, with what it declares.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    LineEnd end = LineEnd::kNone;
    std::string text;  // the line without its line end
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed
};

// What a file holds: its lines and the line end new lines get (the first line's, CR LF for a file
// without one).
struct Lines {
    std::vector<Line> lines;
    LineEnd usualEnd = LineEnd::kCrLf;
};

// Larger files are refused as unreadable rather than read into memory whole, and never written.
constexpr std::size_t kMaxProfileFileSize = 16u << 20;

// A file as stat finds it; any write changes at least one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

bool StampOf(const char* file, FileStamp& stamp) {
    struct stat st {};
    if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// File times advance in ticks of the kernel's clock: a file changed in the tick in which it was
// read may change again without a new time. Only lines read a while after the file's last change
// are taken again on the strength of its stamp.
bool SettledAt(const FileStamp& stamp, const timespec& now) {
    constexpr long long kSettleNs = 100'000'000;
    const long long age = (static_cast<long long>(now.tv_sec) - stamp.modified.tv_sec) * 1'000'000'000LL +
                          (now.tv_nsec - stamp.modified.tv_nsec);
    return age >= kSettleNs;
}

// The last file read or written (no threads: one caller at a time).
struct ParsedFile {
    bool valid = false;
    bool settled = false; // the lines may be taken again while the stamp is the same
    std::string path;
    FileStamp stamp;
    Lines content;
};

ParsedFile& LastFile() {
    static ParsedFile parsed;
    return parsed;
}

Lines ParseLines(const std::string& content) {
    Lines parsed;
    parsed.lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    bool sawEnd = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        std::string text = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? content.size() : end + 1;
        const bool crlf = !text.empty() && text.back() == '\r';
        if (crlf) text.pop_back();
        Line line;
        if (end != std::string::npos) {
            line.end = crlf ? LineEnd::kCrLf : LineEnd::kLf;
            if (!sawEnd) parsed.usualEnd = line.end;
            sawEnd = true;
        }
        line.text = std::move(text);
        const std::string_view t = Trim(line.text);
        if (!t.empty() && t[0] == '[') {
            std::size_t close = t.find(']');
            line.kind = Line::kSection;
            line.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        } else if (!t.empty() && t[0] != ';') {
            std::size_t eq = t.find('=');
            line.kind = Line::kKey;
            line.name = Trim(t.substr(0, eq));
            if (eq != std::string::npos) line.value = Trim(t.substr(eq + 1));
        }
        parsed.lines.push_back(std::move(line));
    }
    return parsed;
}

// The file's lines. A missing file has none (exists false); a file that exists but cannot be read
// whole has none either and sets readError, so that no caller takes it for an empty one. The
// answer is the kept parse itself: a writer changes it in place and then writes it or drops it.
Lines& ReadLines(const char* file, bool& exists, int& readError) {
    exists = false;
    readError = 0;
    ParsedFile& last = LastFile();
    FileStamp stamp;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The stamp is taken before the bytes are read: a change in between makes the next stamp differ.
    const bool stamped = StampOf(file, stamp);
    if (stamped && last.valid && last.settled && last.path == file && SameStamp(last.stamp, stamp)) {
        exists = true;
        return last.content;
    }
    last.valid = false;
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!lvwin32::ReadFileBounded(file, kMaxProfileFileSize, bytes, &error)) {
        if (error != ENOENT) readError = error;
        last.content = Lines{};
        return last.content;
    }
    exists = true;
    last.content = ParseLines(std::string(bytes.begin(), bytes.end()));
    last.path = file;
    last.stamp = stamp;
    last.settled = stamped && SettledAt(stamp, now);
    last.valid = stamped;
    return last.content;
}

// Index of the section header, or -1.
long FindSection(const std::vector<Line>& lines, const char* section) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) return static_cast<long>(i);
    return -1;
}

// One past the last line that belongs to the section starting at header.
std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::kSection)
        ++i;
    return i;
}

long FindKey(const std::vector<Line>& lines, std::size_t header, const char* key) {
    std::size_t end = SectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return static_cast<long>(i);
    return -1;
}

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

DWORD CopyValue(const std::string& value, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const std::string& item : items) {
        if (pos + item.size() + 2 > size) {
            // Cut: copy what fits and end with two NULs. The item before may already have filled
            // the buffer up to its last byte.
            std::size_t room = pos < size - 2 ? size - 2 - pos : 0;
            std::memcpy(buffer + pos, item.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, item.data(), item.size());
        pos += item.size();
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    return static_cast<DWORD>(pos);
}

DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// A file that exists but could not be read.
DWORD ReadErrorFromErrno(int e) {
    return e == EACCES || e == EPERM || e == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
}

const char* EndText(LineEnd end) { return end == LineEnd::kLf ? "\n" : "\r\n"; }

std::size_t EndSize(LineEnd end) { return end == LineEnd::kLf ? 1 : 2; }

// What the line takes in the file when written: a line without an end gets the usual one.
std::size_t WrittenSize(const Line& line, LineEnd usualEnd) {
    return line.text.size() + EndSize(line.end == LineEnd::kNone ? usualEnd : line.end);
}

// Replaces file with the lines (the kept parse, see ReadLines) through a temporary file in the
// same folder; the parse is kept as the file's when that worked.
bool WriteLines(const char* file, Lines& lines, bool existed) {
    ParsedFile& last = LastFile();
    last.valid = false; // the lines are the file's again only once written
    std::string path = file;
    std::string folder = lvwin32::FolderOfPath(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    mode_t mode = 0;
    if (existed) {
        struct stat fst {};
        if (::access(file, W_OK) != 0 || ::stat(file, &fst) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
        mode = fst.st_mode & 07777;
    } else {
        mode = lvwin32::OutputFileMode(path);
    }
    std::size_t size = 0;
    for (Line& l : lines.lines) {
        if (l.end == LineEnd::kNone) l.end = lines.usualEnd;
        size += WrittenSize(l, lines.usualEnd);
    }
    std::string content;
    content.reserve(size);
    for (const Line& l : lines.lines) {
        content += l.text;
        content += EndText(l.end);
    }
    int error = 0;
    if (!lvwin32::ReplaceFileContents(file, content, mode, &error)) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    // What was just written is what the file holds: the next read need not parse it again.
    FileStamp stamp;
    if (&lines == &last.content && StampOf(file, stamp)) {
        last.path = file;
        last.stamp = stamp;
        last.settled = true;
        last.valid = true;
    }
    return true;
}

Line MakeKeyLine(const char* key, const char* value, LineEnd end = LineEnd::kNone) {
    Line l;
    l.end = end;
    l.kind = Line::kKey;
    l.name = key;
    l.value = value;
    l.text = std::string(key) + "=" + value;
    return l;
}

} // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size, LPCSTR file) {
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyValue(std::string(), buffer, size);
    }
    bool exists = false;
    int readError = 0;
    const std::vector<Line>& lines = ReadLines(file, exists, readError).lines;
    SetLastError(exists ? ERROR_SUCCESS : readError != 0 ? ReadErrorFromErrno(readError) : ERROR_FILE_NOT_FOUND);
    if (section == nullptr) {
        std::vector<std::string> names;
        for (const Line& l : lines)
            if (l.kind == Line::kSection) names.push_back(l.name);
        return CopyList(names, buffer, size);
    }
    long header = FindSection(lines, section);
    if (key == nullptr) {
        std::vector<std::string> names;
        if (header >= 0) {
            std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
            for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i)
                if (lines[i].kind == Line::kKey) names.push_back(lines[i].name);
        }
        return CopyList(names, buffer, size);
    }
    if (header >= 0) {
        long at = FindKey(lines, static_cast<std::size_t>(header), key);
        if (at >= 0) return CopyValue(Unquote(lines[static_cast<std::size_t>(at)].value), buffer, size);
    }
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ')
        def.pop_back();
    return CopyValue(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file) {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    char buffer[256];
    DWORD n = GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, file);
    if (n == 0) return static_cast<UINT>(defaultValue);
    const char* p = buffer;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    std::uint32_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
    return negative ? static_cast<UINT>(0u - value) : static_cast<UINT>(value);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (section == nullptr || file == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool exists = false;
    int readError = 0;
    Lines& content = ReadLines(file, exists, readError);
    std::vector<Line>& lines = content.lines;
    // A file that could not be read is never rewritten from what little was read.
    if (readError != 0) {
        SetLastError(ReadErrorFromErrno(readError));
        return FALSE;
    }
    long header = FindSection(lines, section);
    if (!exists && (key == nullptr || value == nullptr)) return TRUE; // nothing to remove
    // The change replaces lines [from, to) with `added`.
    std::size_t from = lines.size(), to = lines.size();
    std::vector<Line> added;
    if (key == nullptr) {
        if (header >= 0) {
            from = static_cast<std::size_t>(header);
            to = SectionEnd(lines, from);
        }
    } else if (value == nullptr) {
        if (header >= 0) {
            long at = FindKey(lines, static_cast<std::size_t>(header), key);
            if (at >= 0) {
                from = static_cast<std::size_t>(at);
                to = from + 1;
            }
        }
    } else if (header < 0) {
        if (!lines.empty() && !Trim(lines.back().text).empty()) added.push_back(Line{});
        Line h;
        h.kind = Line::kSection;
        h.name = section;
        h.text = std::string("[") + section + "]";
        added.push_back(h);
        added.push_back(MakeKeyLine(key, value));
    } else {
        long at = FindKey(lines, static_cast<std::size_t>(header), key);
        if (at >= 0) {
            from = static_cast<std::size_t>(at);
            to = from + 1;
            added.push_back(MakeKeyLine(key, value, lines[from].end));
        } else {
            // After the section's last non-blank line.
            std::size_t insert = SectionEnd(lines, static_cast<std::size_t>(header));
            while (insert > static_cast<std::size_t>(header) + 1 && Trim(lines[insert - 1].text).empty())
                --insert;
            from = to = insert;
            added.push_back(MakeKeyLine(key, value));
        }
    }
    // Never write what the readers would refuse: the file is kept as it is.
    std::size_t size = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i < from || i >= to) size += WrittenSize(lines[i], content.usualEnd);
    for (const Line& l : added)
        size += WrittenSize(l, content.usualEnd);
    if (size > kMaxProfileFileSize) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return FALSE;
    }
    lines.erase(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(to));
    lines.insert(lines.begin() + static_cast<long>(from), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    if (!WriteLines(file, content, exists)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
