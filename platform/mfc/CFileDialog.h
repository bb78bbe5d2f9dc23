// The open and save file dialogs, headless.
//
// DoModal writes the dialog to the transcript (kind "FileDialog": its title, "Open" or "Save As"
// unless m_ofn.lpstrTitle says otherwise, and the file types and initial name) and takes the
// user's answer from the UI broker: "FILE path" chooses a file (a relative path counts from the
// current folder), CANCEL or no answer cancels, OK takes the initial name. As the Windows dialogs
// do: in save mode a name without an extension gets the default extension; a missing file (open
// mode with OFN_FILEMUSTEXIST) or folder (save mode) is reported in a message box and the dialog
// stays; with OFN_OVERWRITEPROMPT an existing file is replaced only when the user answers Yes
// (the default is No). IDOK with the chosen path, else IDCANCEL.
#ifndef PLATFORM_MFC_CFILEDIALOG_H
#define PLATFORM_MFC_CFILEDIALOG_H

#include "CDialog.h"

struct OPENFILENAME {
    DWORD Flags = 0;
    LPCTSTR lpstrTitle = nullptr;
    LPCTSTR lpstrInitialDir = nullptr;
};

class CFileDialog : public CDialog {
public:
    explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr, LPCTSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                         CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);

    INT_PTR DoModal() override;

    CString GetPathName() const { return m_path; }
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;

    OPENFILENAME m_ofn;

private:
    bool m_open;
    CString m_defaultExtension;
    CString m_initialName;
    CString m_filter;
    CString m_path;
};

#endif
