// Bounded text logs and the error log.
//
// A LogDirector keeps its file's lines in memory (oldest first), adds one, drops the oldest beyond
// the maximum and rewrites the file; with a maximum of 0 it only appends. Files are 8-bit text
// (UTF-8 here) with CR LF line ends. Save writes a temporary file next to the log and renames it
// over the log, so a failed write leaves the previous file intact.
//
// The error log (OpenSystemLog/GetSystemLog/CloseSystemLog) is one SystemLogDirector per module.
// Several modules write the same file, so WriteError reads the file again before it adds a line.
#ifndef COMMON_FOUNDATION_LOGDIRECTOR_H
#define COMMON_FOUNDATION_LOGDIRECTOR_H

#include "Afx.h"

#include <ctime>
#include <vector>

class LogDirector {
public:
    LogDirector();
    LogDirector(const LogDirector&) = delete;
    LogDirector& operator=(const LogDirector&) = delete;

    // Adds a line (Load, AddLine, Save; or AppendToFile without a maximum). A failure is written
    // to the standard error stream and answers false.
    virtual bool Add(const char* line);
    virtual ~LogDirector();
    virtual void SetMaxLines(int count); // a negative count is ignored
    // Reads the file's lines up to the end or the first empty line; answers their number. A file
    // that cannot be opened answers 0 and keeps the lines in memory. A line over 3,999
    // characters raises std::runtime_error("log line is too long") and keeps them too.
    virtual int Load();

    void SetPath(const char* path); // null is ignored
    void AddLine(const char* line);
    // The text as one log line: every CR and LF becomes a space, since the file holds one entry per
    // line and a line break inside an entry would end the file's readable part on the next load.
    static CString AsSingleLine(const char* text);
    bool Save();
    // Raises std::runtime_error("can not append line at log") when the write fails.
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
