// Developer trace logs: named files appended to line by line, found by path in a per-module
// registry that the module marks alive at load (InitDebugLogs) and closes at unload
// (CloseDebugLogs). The folder of DebugLogPath is a setting: SetDebugLogFolder, else the
// environment variable LV_DEBUG_LOG_DIR, else the temporary folder.
#ifndef COMMON_FOUNDATION_DEBUGLOGDIRECTOR_H
#define COMMON_FOUNDATION_DEBUGLOGDIRECTOR_H

#include "LogDirector.h"

#include <cstdint>

class DebugLogDirector : public LogDirector {
public:
    DebugLogDirector();
    ~DebugLogDirector() override;
    // "[category    ]<T:time>message... (FILE:name Line:n)"; unless the registry is alive shows a
    // box and answers its result; else answers the result of Add.
    int Write(const char* category, const char* message, const char* sourceFile, int line, bool withTime);
    int WriteValue(const char* category, const char* text, std::int64_t value, const char* sourceFile, int line,
                   bool withTime);
};

void InitDebugLogs();
void CloseDebugLogs();
// The folder followed by the name, in a buffer that the next call overwrites.
const char* DebugLogPath(const char* name);
// The director of that path (made on first use). The first call in the process shows a notice.
DebugLogDirector* GetDebugLog(const char* path);

void SetDebugLogFolder(const char* folder); // null: back to the environment or temporary folder
CString GetDebugLogFolder();                // ends with "/"

#endif
