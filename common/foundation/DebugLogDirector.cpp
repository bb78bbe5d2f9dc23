/*
 * Formats debug log lines and keeps one director per path in a process-wide registry.
 * InitDebugLogs must run before Write accepts lines; after CloseDebugLogs it shows a message
 * instead, until InitDebugLogs runs again. A typical caller builds a path with DebugLogPath, gets
 * the director from GetDebugLog and writes through it. The registry owns the directors, so their
 * pointers end with CloseDebugLogs.
 */
#include "DebugLogDirector.h"

#include "LVMessageManager.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The word starts at 0 and is then set to alive or finalised by InitDebugLogs and CloseDebugLogs;
// Write reads it to choose its message.
struct Registry {
    unsigned word = 0;
    bool noticeShown = false;
    CMap<CString, const char*, DebugLogDirector*, DebugLogDirector*> logs{10};
    CString folder; // empty: not set
    std::string pathBuffer;
    void DeleteAll() {
        POSITION pos = logs.GetStartPosition();
        while (pos) {
            CString key;
            DebugLogDirector* d = nullptr;
            logs.GetNextAssoc(pos, key, d);
            delete d;
        }
        // Emptying the map after the deletes lets the destructor call this again after
        // CloseDebugLogs without deleting twice.
        logs.RemoveAll();
    }
    ~Registry() { DeleteAll(); }
};

Registry& Logs() {
    // Built on first use, so it exists whenever a caller needs it.
    static Registry r;
    return r;
}

constexpr std::size_t kMaxLine = 1999;

} // namespace

DebugLogDirector::DebugLogDirector() { SetMaxLines(0); }
DebugLogDirector::~DebugLogDirector() = default;

int DebugLogDirector::Write(const char* category, const char* message, const char* sourceFile, int line,
                            bool withTime) {
    Registry& r = Logs();
    if (r.word != kSingletonAlive) {
        const char* text = r.word == kSingletonFinalised ? "デバッグログはファイナライズされています。"
                                                         : "デバッグログが初期化されていません。";
        return ShowProductMessage(GetActiveWindow(), text, MB_OK | MB_ICONWARNING);
    }
    char prefix[64] = "";
    if (withTime) {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        if (::localtime_r(&now, &parts) != nullptr)
            std::strftime(prefix, sizeof prefix, "<T:%Y/%m/%d %H:%M:%S>", &parts);
    }
    CString file = sourceFile ? sourceFile : "";
    // ReverseFind gives -1 when nothing is found, so the larger index is the last separator of
    // either kind: C:\src/a.cpp has 2 and 6, leaving a.cpp.
    int cut = std::max(file.ReverseFind('\\'), file.ReverseFind('/'));
    if (cut >= 0) file = file.Mid(cut + 1);
    CString text;
    if (category != nullptr && *category != '\0')
        text.Format("[%-12s]%s%-70s (FILE:%s Line:%d)", category, prefix, message ? message : "", file.GetString(),
                    line);
    else
        text.Format("%s%-70s (FILE:%s Line:%d)", prefix, message ? message : "", file.GetString(), line);
    // Cutting from the right keeps the category and time; the file and line part is lost first.
    if (static_cast<std::size_t>(text.GetLength()) > kMaxLine) text = text.Left(static_cast<int>(kMaxLine));
    return Add(text) ? 1 : 0;
}

int DebugLogDirector::WriteValue(const char* category, const char* text, std::int64_t value, const char* sourceFile,
                                 int line, bool withTime) {
    CString message;
    message.Format("%s(VALUE:%lld)", text ? text : "", static_cast<long long>(value));
    return Write(category, message, sourceFile, line, withTime);
}

void InitDebugLogs() { Logs().word = kSingletonAlive; }

void CloseDebugLogs() {
    Registry& r = Logs();
    r.DeleteAll();
    r.word = kSingletonFinalised;
}

void SetDebugLogFolder(const char* folder) { Logs().folder = folder ? folder : ""; }

CString GetDebugLogFolder() {
    // A folder set by SetDebugLogFolder wins, then a non-empty environment variable, then the
    // system's temporary folder, with /tmp/ as the last resort.
    CString folder = Logs().folder;
    if (folder.IsEmpty()) {
        if (const char* env = std::getenv("LV_DEBUG_LOG_DIR"); env != nullptr && *env != '\0') {
            folder = env;
        } else {
            char temp[MAX_PATH];
            DWORD n = GetTempPathA(sizeof temp, temp);
            // A result of at least the buffer size means the path did not fit.
            folder = (n > 0 && n < sizeof temp) ? CString(temp) : CString("/tmp/");
        }
    }
    if (folder.Right(1) != "/") folder += '/';
    return folder;
}

const char* DebugLogPath(const char* name) {
    Registry& r = Logs();
    // The text lives in one shared buffer, so the returned pointer holds only until the next call.
    r.pathBuffer = (GetDebugLogFolder() + (name ? name : "")).GetString();
    return r.pathBuffer.c_str();
}

DebugLogDirector* GetDebugLog(const char* path) {
    Registry& r = Logs();
    if (!r.noticeShown) {
        // Set before the message is shown, and not reset by CloseDebugLogs, so the notice appears
        // once per process.
        r.noticeShown = true;
        ShowProductMessage(GetActiveWindow(), "デバッグログを出力します", MB_OK | MB_ICONINFORMATION);
    }
    CString key = path ? path : "";
    DebugLogDirector* d = nullptr;
    // Paths are compared as plain text, so two spellings of the same file get two directors.
    if (r.logs.Lookup(key, d)) return d;
    d = new DebugLogDirector;
    d->SetPath(key);
    r.logs.SetAt(key, d);
    return d;
}
