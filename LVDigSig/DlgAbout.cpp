/*
 * Fills the About box in one pass when it opens. OnInitDialog lets the base class attach the
 * controls, sets the link and the text members, has the library table built, and finally copies
 * the members to the screen. For the table, a library is first turned into a file path, through a
 * function's address or through the loader, and the path into a modification time. Each helper
 * answers a failure with an empty string, which the next one accepts, so a failed lookup ends as
 * an empty cell.
 */
#include "DlgAbout.h"

#include "LVMessageManager.h"
#include "keldor.h"
#include "keldorpdf.h"
#include "keldorutil.h"
#include "DigSigStrings.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>

namespace {

struct LibraryRow {
    UINT label;
    const char* fileName; // the name the loader finds it by (empty: not on this platform)
    const void* function; // a function of the library, when this plug-in calls it
};

std::string FileOfFunction(const void* function) {
    Dl_info info{};
    // dladdr answers 0 when the address belongs to no loaded object; the path is then unknown.
    if (function == nullptr || dladdr(function, &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

std::string FileOfLibrary(const char* name) {
    if (name == nullptr || *name == '\0') return std::string();
    HMODULE module = LoadLibraryA(name); // stays loaded, as the table's libraries do
    if (module == nullptr) return std::string();
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// strtol stops at the first character that is no digit, so "200 px" gives 200. "abc", "0", "-5"
// and "10000" all give 140.
int ColumnWidth(UINT id) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    char* end = nullptr;
    const long width = std::strtol(text.GetString(), &end, 10);
    // A satellite may set its own width; a text that is no positive number keeps the usual one.
    return end != text.GetString() && width > 0 && width < 10000 ? static_cast<int>(width) : 140;
}

} // namespace

CString FileModificationText(const char* path) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0) return CString();
    std::tm local{};
    if (localtime_r(&st.st_mtime, &local) == nullptr) return CString();
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return CString(text);
}

DlgAbout::DlgAbout(CWnd* parent) : CDialog(kTemplate, parent) {}

void DlgAbout::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 6025, m_link);
    DDX_Control(dx, 1039, m_debugInfo);
    DDX_Text(dx, 3005, m_product);
    DDX_Text(dx, 3006, m_text);
    DDX_Text(dx, 6033, m_notice);
    DDX_Control(dx, 6037, m_libraries);
}

BOOL DlgAbout::OnInitDialog() {
    // Must come first: the base class runs DoDataExchange, which ties m_link, m_debugInfo and
    // m_libraries to their controls. The calls below need those windows.
    CDialog::OnInitDialog();
    m_debugInfo.ShowWindow(SW_HIDE);
    CString name;
    LoadResourceString(IDS_ABOUT_PRODUCT_NAME, name);
    m_product.Format("%s\nVersion %d.%02d", name.GetString(), kProductMajor, kProductMinor);
    LVMessageManager::LoadWebPageUrl(1, m_linkUrl);
    CString linkText;
    LoadResourceString(IDS_SERVICE_LINK, linkText);
    m_link.SetWindowText(linkText);
    m_link.SetUrl(m_linkUrl);
    LoadResourceString(IDS_COPYRIGHT, m_notice);
    m_text.Empty();
    FillLibraryTable();
    // Copies m_product, m_text and m_notice to their controls, so it has to follow the lines that
    // set them.
    UpdateData(FALSE);
    return TRUE;
}

void DlgAbout::FillLibraryTable() {
    CString heading;
    LoadResourceString(IDS_COLUMN_LIBRARY_NAME, heading);
    m_libraries.InsertColumn(0, heading, LVCFMT_CENTER, ColumnWidth(IDS_COLUMN_NAME_WIDTH));
    LoadResourceString(IDS_COLUMN_VERSION, heading);
    m_libraries.InsertColumn(1, heading, LVCFMT_LEFT, ColumnWidth(IDS_COLUMN_VERSION_WIDTH));

    // The core library must stay in row 0, because the loop picks the version query by index. In
    // the other rows fileName is used only when function is null.
    const LibraryRow rows[] = {
        {IDS_LIBRARY_TST, "", nullptr}, // the core library: its version
        {IDS_LIBRARY_TST2, "quarnel.dll", nullptr},
        {IDS_LIBRARY_COMMUNICATION, "keldorcomm.dll", nullptr},
        {IDS_LIBRARY_SECURITY, "", reinterpret_cast<const void*>(&OpenSSL_version)},
        {IDS_LIBRARY_UTILITY, "", reinterpret_cast<const void*>(&KELDORUSetLanguage)},
        {IDS_LIBRARY_COMPRESSION, "", reinterpret_cast<const void*>(&zlibVersion)},
        {IDS_LIBRARY_PDF, "", reinterpret_cast<const void*>(&KELDORPDFDocClose)},
    };
    for (int i = 0; i < static_cast<int>(sizeof rows / sizeof rows[0]); ++i) {
        // The row has to exist before SetItemText can fill its two columns.
        m_libraries.InsertItem(i, "");
        CString label;
        LoadResourceString(static_cast<int>(rows[i].label), label);
        m_libraries.SetItemText(i, 0, label);
        CString value;
        if (i == 0) {
            int major = 0, minor = 0, third = 0;
            KELDORGetSoftwareVer(&major, &minor, &third);
            // The minor number is padded to two digits, so 5 and 3 show as "Ver 5.03". The third
            // number is fetched but not shown.
            value.Format("Ver %d.%02d", major, minor);
        } else {
            std::string file =
                rows[i].function != nullptr ? FileOfFunction(rows[i].function) : FileOfLibrary(rows[i].fileName);
            value = FileModificationText(file.c_str());
        }
        m_libraries.SetItemText(i, 1, value);
    }
}
