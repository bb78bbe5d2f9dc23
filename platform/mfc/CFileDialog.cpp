/*
 * Plays a file dialog as a loop over scripted answers instead of showing a window. DoModal records
 * the dialog, takes one action at a time from the broker, turns it into an absolute path and
 * checks it; an answer that fails a check sends the loop round for the next one. Only an accepted
 * path reaches m_path, from which the getters cut the name, extension, title and folder. All of
 * them therefore answer empty text before a successful run and after a cancelled one.
 */
#include "CFileDialog.h"

#include "UiBroker.h"
#include "Win32Api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

// The template name handed to CDialog is null: DoModal is replaced here and builds no window. The
// last two parameters are accepted and ignored.
CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent, DWORD, BOOL)
    : CDialog(static_cast<LPCTSTR>(nullptr), parent),
      m_open(openFileDialog != FALSE),
      m_defaultExtension(defaultExtension),
      m_initialName(fileName),
      m_filter(filter) {
    m_ofn.Flags = flags;
}

namespace {

// The type names of a filter "Name|pattern|Name|pattern||".
std::string FilterNames(const std::string& filter) {
    // Fields at even positions are names and the odd ones patterns: "Text|*.txt|All|*.*||" gives
    // "Text; All". The empty field after the last pattern ends the scan.
    std::string out;
    std::size_t start = 0;
    int field = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        std::string part = filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty()) break;
        if (field % 2 == 0) out += (out.empty() ? "" : "; ") + part;
        ++field;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Whatever exists and is not a directory counts as a file, including devices.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    // With a null buffer getcwd allocates the result itself, so it has to be freed here.
    if (char* d = ::getcwd(nullptr, 0)) {
        cwd = d;
        std::free(d);
    }
    return cwd + "/" + path;
}

} // namespace

INT_PTR CFileDialog::DoModal() {
    // Cleared first, so that a cancelled second run does not leave the path of the first.
    m_path.Empty();
    std::string title = m_ofn.lpstrTitle != nullptr ? m_ofn.lpstrTitle : (m_open ? "Open" : "Save As");
    std::string text = "File name: " + m_initialName.str();
    std::string types = FilterNames(m_filter.str());
    if (!types.empty()) text += "\nFiles of type: " + types;
    LVUIRecord("FileDialog", title.c_str(), text.c_str(), 0, 0);
    for (;;) {
        std::string action;
        if (!lvui::TakeAction(title, text, action)) {
            LVUIRecord("Action", title.c_str(), "CANCEL", 1, 0);
            return IDCANCEL;
        }
        // Only the keyword is put in upper case; the path keeps its spelling and its spaces. For
        // "file /tmp/a b.txt" the keyword is FILE and the path starts at index 5, just after the
        // space.
        std::string keyword = action.substr(0, action.find(' '));
        for (char& c : keyword)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string chosen;
        if (keyword == "FILE" && action.size() > 5)
            chosen = action.substr(5);
        else if ((keyword == "1" || keyword == "OK") && !m_initialName.IsEmpty())
            chosen = m_initialName.str();
        else if (keyword == "2" || keyword == "CANCEL" || keyword == "CLOSE") {
            LVUIRecord("Action", title.c_str(), action.c_str(), 1, 1);
            return IDCANCEL;
        } else {
            // An unknown action, or OK without an initial name, is recorded and the dialog stays
            // open.
            LVUIRecord("Action", title.c_str(), action.c_str(), 0, 1);
            continue;
        }
        LVUIRecord("Action", title.c_str(), action.c_str(), 1, 1);
        std::string path = Absolute(chosen);
        std::string name = lvwin32::NameOfPath(path);
        // Any dot in the name counts as an extension: with the default "txt", "notes" becomes
        // "notes.txt" but "notes.v2" stays. This comes before the checks, so that the overwrite
        // question is about the final name.
        if (!m_open && !m_defaultExtension.IsEmpty() && name.find('.') == std::string::npos) {
            path += "." + m_defaultExtension.str();
            name = lvwin32::NameOfPath(path);
        }
        if (m_open && (m_ofn.Flags & OFN_FILEMUSTEXIST) != 0 && !IsFile(path)) {
            MessageBoxA(nullptr, (name + "\nFile not found.\nCheck the file name and try again.").c_str(),
                        title.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        if (!m_open && !IsFolder(lvwin32::FolderOfPath(path))) {
            MessageBoxA(nullptr, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(),
                        title.c_str(), MB_OK | MB_ICONWARNING);
            continue;
        }
        if (!m_open && (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0 && IsFile(path)) {
            int answer = MessageBoxA(nullptr, (name + " already exists.\nDo you want to replace it?").c_str(),
                                     title.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
            if (answer != IDYES) continue;
        }
        m_path = path.c_str();
        return IDOK;
    }
}

CString CFileDialog::GetFileName() const { return CString(lvwin32::NameOfPath(m_path.str())); }

CString CFileDialog::GetFileExt() const {
    std::string name = lvwin32::NameOfPath(m_path.str());
    // The last dot decides: "a.tar.gz" has the extension "gz" and the title "a.tar".
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? CString() : CString(name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
    std::string name = lvwin32::NameOfPath(m_path.str());
    std::size_t dot = name.rfind('.');
    return CString(dot == std::string::npos ? name : name.substr(0, dot));
}

CString CFileDialog::GetFolderPath() const {
    return m_path.IsEmpty() ? CString() : CString(lvwin32::FolderOfPath(m_path.str()));
}
