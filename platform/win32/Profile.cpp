// Private-profile (ini) files. The file is read afresh for every call and rewritten as a whole
// for every change, so several writers (plug-ins, documents) see each other's last value.
#include "Win32Api.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// One line of the file as found, with what it declares.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string text;  // the line without its line end
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed
};

// Larger files are refused as unreadable rather than read into memory whole.
constexpr std::size_t kMaxProfileFileSize = 16u << 20;

// The file's lines. A missing file has none (exists false); a file that exists but cannot be read
// whole has none either and sets readError, so that no caller takes it for an empty one.
std::vector<Line> ReadLines(const char* file, bool& exists, int& readError) {
    std::vector<Line> lines;
    exists = false;
    readError = 0;
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!lvwin32::ReadFileBounded(file, kMaxProfileFileSize, bytes, &error)) {
        if (error != ENOENT) readError = error;
        return lines;
    }
    exists = true;
    const std::string content(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        std::string text = content.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? content.size() : end + 1;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line;
        line.text = text;
        std::string t = Trim(text);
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
        lines.push_back(std::move(line));
    }
    return lines;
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

// Replaces file with the lines through a temporary file in the same folder.
bool WriteLines(const char* file, const std::vector<Line>& lines, bool existed) {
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
    std::string content;
    for (const Line& l : lines) {
        content += l.text;
        content += "\r\n";
    }
    int error = 0;
    if (!lvwin32::ReplaceFileContents(file, content, mode, &error)) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    return true;
}

Line MakeKeyLine(const char* key, const char* value) {
    Line l;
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
    std::vector<Line> lines = ReadLines(file, exists, readError);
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
    std::vector<Line> lines = ReadLines(file, exists, readError);
    // A file that could not be read is never rewritten from what little was read.
    if (readError != 0) {
        SetLastError(ReadErrorFromErrno(readError));
        return FALSE;
    }
    long header = FindSection(lines, section);
    if (!exists && (key == nullptr || value == nullptr)) return TRUE; // nothing to remove
    if (key == nullptr) {
        if (header >= 0) {
            std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
            lines.erase(lines.begin() + header, lines.begin() + static_cast<long>(end));
        }
    } else if (value == nullptr) {
        if (header >= 0) {
            long at = FindKey(lines, static_cast<std::size_t>(header), key);
            if (at >= 0) lines.erase(lines.begin() + at);
        }
    } else if (header < 0) {
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{});
        Line h;
        h.kind = Line::kSection;
        h.name = section;
        h.text = std::string("[") + section + "]";
        lines.push_back(h);
        lines.push_back(MakeKeyLine(key, value));
    } else {
        long at = FindKey(lines, static_cast<std::size_t>(header), key);
        if (at >= 0) {
            lines[static_cast<std::size_t>(at)] = MakeKeyLine(key, value);
        } else {
            // After the section's last non-blank line.
            std::size_t end = SectionEnd(lines, static_cast<std::size_t>(header));
            std::size_t insert = end;
            while (insert > static_cast<std::size_t>(header) + 1 && Trim(lines[insert - 1].text).empty())
                --insert;
            lines.insert(lines.begin() + static_cast<long>(insert), MakeKeyLine(key, value));
        }
    }
    if (!WriteLines(file, lines, exists)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
