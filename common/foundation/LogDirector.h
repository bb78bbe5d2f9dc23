// Bounded text logs and the error log.
//
// A LogDirector keeps its file's lines in memory (oldest first), adds one, drops the oldest beyond
// the maximum and rewrites the file; with a maximum of 0 it only appends. Files are 8-bit text
// (UTF-8 here) with CR LF line ends, one entry a line: every entry is written as one non-empty
// line of at most 3,999 characters, in either mode. Save replaces the file through the platform's
// one file replacement, so a failed write leaves the previous file intact. A file that exists but
// cannot be read is never rewritten: Load raises LogReadError and Add answers false.
//
// The error log (OpenSystemLog/GetSystemLog/CloseSystemLog) is one SystemLogDirector per module.
// Several modules write the same file, so WriteError reads the file again before it adds a line.
#ifndef COMMON_FOUNDATION_LOGDIRECTOR_H
#define COMMON_FOUNDATION_LOGDIRECTOR_H

#include "Afx.h"

#include <ctime>
#include <stdexcept>
#include <vector>

// Load's failure for a log file that exists but cannot be read (not for a missing one).
class LogReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LogDirector {
public:
    LogDirector();
    LogDirector(const LogDirector&) = delete;
    LogDirector& operator=(const LogDirector&) = delete;

    // Adds a line (Load, AddLine, Save; or AppendToFile without a maximum). A failure (the file
    // could not be read, or the save or append failed) is written to the standard error stream
    // and answers false.
    virtual bool Add(const char* line);
    virtual ~LogDirector();
    virtual void SetMaxLines(int count); // a negative count is ignored
    // Reads the file's lines up to the end or the first empty line; answers their number. A missing
    // file answers 0 and keeps the lines in memory. A file that exists but cannot be read raises
    // LogReadError("can not read log"); a line over 3,999 characters raises
    // std::runtime_error("log line is too long"); both keep the lines in memory.
    virtual int Load();

    void SetPath(const char* path); // null is ignored
    void AddLine(const char* line);
    // The text as one log line: every CR and LF becomes a space, since the file holds one entry per
    // line and a line break inside an entry would end the file's readable part on the next load.
    static CString AsSingleLine(const char* text);
    // The entry as it is stored: one line, cut to 3,999 bytes (never inside a UTF-8 character), and
    // a single space for an empty entry, since an empty line ends the file's readable part.
    CString AsLogLine(const char* text) const;
    // False when the file could not be replaced (it is then as it was).
    bool Save();
    // Raises std::runtime_error("can not append line at log") when the file cannot be opened or
    // the write fails.
    void AppendToFile(const char* line);

    const CString& GetPath() const { return m_path; }
    const CString& GetFolder() const { return m_folder; }
    const CString& GetDrive() const { return m_drive; }
    int GetMaxLines() const { return m_maxLines; }
    CStringList& GetLines() { return m_lines; }
    const CStringList& GetLines() const { return m_lines; }

protected:
    int m_lineBufferSize = 4000;
    int m_maxLines = 0;
    std::vector<char> m_lineBuffer;
    CString m_path;
    CString m_folder;
    CString m_drive;
    CStringList m_lines;
};

class SystemLogDirector : public LogDirector {
public:
    // One error line "[time]<code>text" (5194) or "[time]<code>text(source Line:n)" (5195); the
    // time is UTC plus 9 hours. CR and LF are removed and the text is cut before "（コード".
    // A failure shows string 5193 and writes nothing.
    void WriteError(const char* text, int code, bool withSource = false, const char* sourceFile = nullptr,
                    int line = 0);

    // The clock of the log (seconds since 1970, UTC); null restores the system clock.
    using Clock = std::time_t (*)();
    static void SetClock(Clock clock);
};

int OpenSystemLog(const char* path, int maxLines);
SystemLogDirector* GetSystemLog(); // null unless the error log is open
void CloseSystemLog();

// The liveness words of the foundation's process-wide objects.
inline constexpr unsigned kSingletonAlive = 0xABCDEFA;
inline constexpr unsigned kSingletonFinalised = 0xAFEDCBA;

#endif
