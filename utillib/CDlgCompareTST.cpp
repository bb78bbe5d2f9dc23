/*
 * Lets the user check a file against the verified time-stamp token or save that token to a file,
 * and reports the result in a small modal dialog. The page holds no token itself: the compare and
 * export handlers ask m_owner for it at the click and hand it to CompareTokenFile or
 * ExportTokenFile, which do the file work without any window. The result dialogs take just an
 * outcome number and turn it into a text and, for a comparison, a picture.
 */
#include "CDlgCompareTST.h"

#include "CDlgVerifiedPropEx.h"
#include "DialogTexts.h"
#include "LibrarySettings.h"
#include "Win32Api.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

using namespace keldorutil;

// ---- CDlgCompareTST ----

BEGIN_MESSAGE_MAP(CDlgCompareTST, CDialog)
ON_BN_CLICKED(6034, &CDlgCompareTST::OnChoose)
ON_BN_CLICKED(6035, &CDlgCompareTST::OnCompare)
ON_BN_CLICKED(6036, &CDlgCompareTST::OnExport)
END_MESSAGE_MAP()

CDlgCompareTST::CDlgCompareTST(CWnd* parent) : CDialog(IDD, parent) {}

void CDlgCompareTST::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 6033, m_path);
}

BOOL CDlgCompareTST::OnInitDialog() {
    CDialog::OnInitDialog();
    GetDlgItem(6035)->EnableWindow(FALSE); // until a file is chosen
    return TRUE;
}

BOOL CDlgCompareTST::PreTranslateMessage(MSG* msg) {
    // As a page inside m_owner, Enter and Escape must end the owner and not this child dialog
    // alone, so both keys are taken here before the base class sees them. Without an owner the
    // base class handles them.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) && m_owner != nullptr) {
        if (msg->wParam == VK_ESCAPE) {
            m_owner->EndFromPage(IDCANCEL);
            return TRUE;
        }
        // Enter on a focused button means a click on that button; anywhere else it ends the owner
        // with IDOK. The null test matters because GetDlgItem can also return null, and two nulls
        // would count as a match.
        CWnd* focus = GetFocus();
        for (int id : {6034, 6035, 6036}) {
            if (focus != nullptr && focus == GetDlgItem(id)) {
                SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(focus->m_hWnd));
                return TRUE;
            }
        }
        m_owner->EndFromPage(IDOK);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CDlgCompareTST::OnChoose() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       LoadLibraryString(kStrTokenFileFilter), GetDlgItem(6034));
    if (dialog.DoModal() != IDOK) return;
    m_path = dialog.GetPathName();
    UpdateData(FALSE);
    GetDlgItem(6035)->EnableWindow(TRUE);
}

void CDlgCompareTST::OnCompare() {
    CString path;
    // Takes the path from the box rather than from m_path, so the comparison uses what is shown at
    // the click.
    GetDlgItemText(6033, path);
    const TimeStampToken* token = m_owner != nullptr ? m_owner->GetToken() : nullptr;
    const int outcome = token != nullptr ? CompareTokenFile(path, *token) : CDlgCompareResult::kCannotOpen;
    CDlgCompareResult result(outcome, GetDlgItem(6035));
    result.DoModal();
}

void CDlgCompareTST::OnExport() {
    CFileDialog dialog(FALSE, "tst", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       LoadLibraryString(kStrTokenFileFilter), GetDlgItem(6036));
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    const TimeStampToken* token = m_owner != nullptr ? m_owner->GetToken() : nullptr;
    const bool failed = token == nullptr || !ExportTokenFile(path, *token);
    CDlgExportTST result(failed ? 1 : 0, GetDlgItem(6036));
    if (result.DoModal() == IDOK && !failed) {
        const std::string text = path.str();
        // Keeps the last slash: /home/a/x.tst gives rfind 7 and the folder /home/a/. With no
        // slash, npos + 1 wraps to 0 and the folder is empty.
        const std::string folder = text.substr(0, text.rfind('/') + 1);
        ShellExecuteA(nullptr, "open", "EXPLORER.EXE", folder.c_str(), nullptr, SW_SHOWNORMAL);
    }
}

// ---- CDlgCompareResult ----

CDlgCompareResult::CDlgCompareResult(int outcome, CWnd* parent) : CDialog(IDD, parent), m_outcome(outcome) {}

void CDlgCompareResult::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 6037, m_text);
}

BOOL CDlgCompareResult::OnInitDialog() {
    // Starts from the cannot-open look, so an outcome other than matched or not matched also ends
    // up with it.
    int picture = 1050;
    UINT text = kStrCompareCannotOpen;
    if (m_outcome == kMatched) {
        picture = 1048;
        text = kStrCompareMatched;
    } else if (m_outcome == kNotMatched) {
        picture = 1049;
        text = kStrCompareNotMatched;
    }
    for (int id : {1048, 1049, 1050})
        GetDlgItem(id)->ShowWindow(id == picture ? SW_SHOW : SW_HIDE);
    // Must be set before the base call, whose data exchange copies m_text into the control.
    m_text = LoadLibraryString(text);
    return CDialog::OnInitDialog();
}

// ---- CDlgExportTST ----

CDlgExportTST::CDlgExportTST(int failed, CWnd* parent) : CDialog(IDD, parent), m_failed(failed) {}

void CDlgExportTST::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 6038, m_text);
}

BOOL CDlgExportTST::OnInitDialog() {
    m_text = LoadLibraryString(m_failed != 0 ? kStrExportFailed : kStrExported);
    return CDialog::OnInitDialog();
}

namespace keldorutil {

int CompareTokenFile(const char* path, const TimeStampToken& token) {
    if (path == nullptr || path[0] == '\0') return CDlgCompareResult::kCannotOpen;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return CDlgCompareResult::kCannotOpen;
    // One byte more than the token: a longer file is no copy of it.
    const std::size_t wanted = static_cast<std::size_t>(token.length) + 1;
    // A failed allocation gives null instead of throwing, so the file is still closed below and
    // the outcome stays kCannotOpen.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[wanted]());
    int outcome = CDlgCompareResult::kCannotOpen;
    if (buffer) {
        const std::size_t read = std::fread(buffer.get(), 1, wanted, file);
        if (std::ferror(file) == 0) {
            // For a 100-byte token up to 101 bytes are asked for: a 150-byte file yields 101 and a
            // 60-byte one 60, so neither reaches memcmp.
            const bool same = read == token.length && token.data != nullptr &&
                              std::memcmp(buffer.get(), token.data, token.length) == 0;
            outcome = same ? CDlgCompareResult::kMatched : CDlgCompareResult::kNotMatched;
        }
    }
    std::fclose(file);
    return outcome;
}

bool ExportTokenFile(const char* path, const TimeStampToken& token) {
    if (path == nullptr || path[0] == '\0' || token.data == nullptr) return false;
    // A file the user may not write stays as it is, even though its folder would allow a rename.
    if (::access(path, F_OK) == 0 && ::access(path, W_OK) != 0) return false;
    const std::string bytes(reinterpret_cast<const char*>(token.data), token.length);
    return lvwin32::ReplaceFileContents(path, bytes, 0644);
}

} // namespace keldorutil
