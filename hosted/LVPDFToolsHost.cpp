// The host half of LVPDFTools: version check, owner window, document flags, password prompt,
// file path and the signature-field count.
#include "HostCalls.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The -1 ends the list for the loop in CheckHostVersion and must stay last.
constexpr int kSupportedMajors[] = {24, 23, 22, 21, 20, 19, 18, 17, -1};
// Majors below this are answered as too old without a look at the list, so it has to match the
// lowest entry there.
constexpr int kMinimumMajor = 17;

void* gMainWindow = nullptr;
void* gDialogWindow = nullptr;

// Only the text is lowered, so tail must be given in lower case; a text shorter than the tail
// never matches.
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

} // namespace

int LVPDFTools::CheckHostVersion(const char** product, const char** version) {
    static std::string productText;
    static std::string versionText;
    // 0x18010005 splits into major 24, minor 1 and update 5 and reads 24.1.5; with update 0 the
    // text is just 24.1.
    const std::uint32_t word = GetHostVersionWord();
    const int major = static_cast<int>(word >> 16);
    const int minor = static_cast<int>((word >> 8) & 0xFF);
    const int update = static_cast<int>(word & 0xFF);
    if (product != nullptr) {
        productText = IsReaderHost() ? "Adobe Reader" : "Acrobat";
        *product = productText.c_str();
    }
    // Stays 4 for a major at or above the minimum that the list lacks, for example 25.
    int result = 4;
    if (major < kMinimumMajor) {
        result = 3;
    } else {
        for (const int* m = kSupportedMajors; *m != -1; ++m)
            if (*m == major) result = 1;
    }
    if (version != nullptr) {
        char text[64];
        if (update != 0) {
            std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, update);
        } else {
            std::snprintf(text, sizeof text, "%d.%d", major, minor);
        }
        versionText = text;
        *version = versionText.c_str();
    }
    return result;
}

const char* LVPDFTools::GetMinimumHostVersionText() {
    static char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", kMinimumMajor, 0, 0);
    return text;
}

void LVPDFTools::SetMainWindow(void* window) { gMainWindow = window; }

void* LVPDFTools::GetOwnerWindow(host::PDDoc doc) {
    // The main window remains the answer when no document view is found or the host fails before
    // one is.
    void* window = gMainWindow;
    HOST_DURING
    host::AVDoc av =
        doc != nullptr ? host::Call<host::view::kDocFromPDDoc>(doc) : host::Call<host::view::kGetActiveDoc>();
    if (av != nullptr) {
        host::AVPageView pv = host::Call<host::view::kDocGetPageView>(av);
        // Cleared before the page view is asked for, so that a document without one answers null
        // and not the main window.
        window = nullptr;
        if (pv != nullptr) {
            void* port = host::Call<host::view::kPageViewAcquirePort>(pv);
            window = port;
            host::Call<host::view::kPageViewReleasePort>(pv, port);
        }
    }
    HOST_HANDLER
    HOST_END_HANDLER
    return window;
}

// There is no protected section here: a host error raised by DocFlags reaches the caller, who
// needs one.
bool LVPDFTools::DocumentNeedsSave(host::PDDoc doc) { return (lvhost::DocFlags(doc) & host::kDocNeedsSave) != 0; }

// The slot this has always read is the external-application query, whose answer it passes on.
bool LVPDFTools::RequestPermission(host::AVDoc doc, std::int32_t, std::int32_t, std::int32_t) {
    if (doc == nullptr) return true;
    return host::Call<host::view::kDocIsExternal>(doc);
}

int LVPDFTools::RequestDocumentPassword(host::PDDoc doc, char* password) {
    for (;;) {
        // Cleared anew each round: text left from a refused try would make a later cancel look
        // like another refusal.
        char typed[128] = {};
        const bool answered = host::Call<host::view::kDocDoPassword>(doc, 2, typed);
        // Copied before the outcome is known, all 128 bytes, so a refused or cancelled entry
        // reaches the caller too.
        if (password != nullptr) std::memcpy(password, typed, sizeof typed);
        // The host answers false both for a cancelled dialog (nothing typed) and for a password it
        // refused; only the first ends the loop.
        if (!answered && typed[0] == '\0') return 2;
        if (answered) {
            // A true answer from the dialog is not enough; only 0 from the permission request ends
            // the loop with 1.
            const std::int32_t denied = host::Call<host::pdmodel::kDocPermRequest>(doc, host::CosObj{}, 1, typed);
            if (denied == 0) return 1;
        }
        CString text;
        LoadResourceString(5141, text);
        ShowProductMessage(static_cast<HWND>(GetOwnerWindow(doc)), text.GetString(), MB_OK | MB_ICONWARNING);
    }
}

CString LVPDFTools::ToWindowsPath(const char* hostPath) {
    std::string s = hostPath != nullptr ? hostPath : "";
    if (s.size() >= 3 && s[0] == '/' && s[2] == '/') {
        s = std::string(1, s[1]) + ":\\" + s.substr(3);
    } else if (!s.empty() && s[0] == '/') {
        s = "\\" + s;
    }
    for (char& c : s)
        if (c == '/') c = '\\';
    return CString(s);
}

bool LVPDFTools::GetDocumentFilePath(host::PDDoc doc, CString& out) {
    // The local path leaves out untouched when the host path cannot be had.
    CString path;
    if (!GetDocumentHostPath(doc, path)) return false;
    out = ToWindowsPath(path.GetString());
    return true;
}

bool LVPDFTools::GetDocumentHostPath(host::PDDoc doc, CString& out) {
    bool ok = false;
    HOST_DURING
    host::FileHandle file = host::PDDocGetFile(doc);
    // The slots are all fetched before the path is acquired, so a failed fetch leaves no path
    // unreleased.
    auto acquire = host::Slot<host::support::kFileAcquirePath>();
    auto nameOf = host::Slot<host::support::kPathGetFileName>();
    auto text = host::Slot<host::support::kPathGetText>();
    auto freeText = host::Slot<host::support::kFree>();
    auto release = host::Slot<host::support::kPathRelease>();
    host::PathName path = acquire(file);
    if (path != nullptr) {
        char name[260] = {};
        // The host answers 0 or the name's length on success; a negative answer is a failure.
        const bool named = nameOf(path, name, sizeof name) >= 0;
        const std::string n = name;
        if (named && n.size() >= 4 && (EndsWithNoCase(n, ".pdf") || EndsWithNoCase(n, ".tmp"))) {
            char* t = text(path);
            if (t != nullptr) {
                out = CString(t);
                freeText(t);
                ok = true;
            }
        }
        release(path);
    }
    // An error after the copy, for instance from release, still answers false although out is
    // already filled.
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    return ok;
}

namespace {
bool CountField(host::PDDoc, host::CosObj field, void* data) {
    // The data pointer is the counter in CountSignedFields; answering true afterwards keeps the
    // walk going to the next field.
    if (lvhost::DictKnown(field, "V")) ++*static_cast<int*>(data);
    return true;
}
} // namespace

int LVPDFTools::CountSignedFields(host::PDDoc doc) {
    int count = 0;
    HOST_DURING
    lvhost::EnumSignatureFields(doc, &CountField, &count);
    HOST_HANDLER
    HOST_END_HANDLER
    return count;
}

bool LVPDFTools::HasSignaturesFlag(host::PDDoc doc) {
    bool flag = false;
    HOST_DURING
    host::CosObj form = lvhost::DictGet(lvhost::DocRoot(doc), "AcroForm");
    if (lvhost::CosType(form) == host::kCosDict) {
        host::CosObj flags = lvhost::DictGet(form, "SigFlags");
        // Only the lowest bit counts: 3 answers true, 2 false. The type is checked first, so a
        // missing or non-integer entry is false.
        flag = lvhost::CosType(flags) == host::kCosInteger && (lvhost::IntegerValue(flags) & 1) != 0;
    }
    HOST_HANDLER
    flag = false;
    HOST_END_HANDLER
    return flag;
}

void LVPDFTools::SetDialogWindow(void* window) { gDialogWindow = window; }
void* LVPDFTools::GetDialogWindow() { return gDialogWindow; }
