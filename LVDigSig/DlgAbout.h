// DlgAbout: the modal About box (template 114) that the Help item "lumi:Help" opens. It names the
// product and its version (Version 5.30), links to the time-stamp service's web page and lists
// the libraries the system relies on, each with its version (the core library) or its file's
// modification time, so that support can see which builds are installed.
//
// A library's file is the shared object that holds one of its functions (dladdr), or, for a
// library this plug-in does not call, the one the library loader finds by its name; a row whose
// library is not there shows an empty second column. Nothing is reported.
#ifndef LVDIGSIG_DLGABOUT_H
#define LVDIGSIG_DLGABOUT_H

#include "CHotStatic.h"
#include "AfxWin.h"

class DlgAbout : public CDialog {
public:
    static constexpr UINT kTemplate = 114;
    static constexpr int kProductMajor = 5;
    static constexpr int kProductMinor = 30;

    explicit DlgAbout(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    // The web page the link opens.
    const CString& GetLinkUrl() const { return m_linkUrl; }

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    void FillLibraryTable();

    CHotStatic m_link; // control 6025: the service's web page, opened when clicked
    CString m_linkUrl;
    CStatic m_debugInfo; // control 1039, hidden
    CString m_product;   // 3005
    CString m_text;      // 3006, shown empty
    CString m_notice;    // 6033
    CListCtrl m_libraries;
};

// "YYYY/MM/DD HH:MM:SS" in local time of the file's modification time; empty when the file
// cannot be read.
CString FileModificationText(const char* path);

#endif
