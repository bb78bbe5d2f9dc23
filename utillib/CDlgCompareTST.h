// The comparison-and-export page of the tabbed verification result, and the two small dialogs
// that report what came of it.
//
// A token file (".tst") holds a token's DER bytes and nothing else: a file matches the verified
// token only when it has exactly the token's length and every byte is equal. An export replaces
// the chosen file as a whole (a temporary file in the same folder, then a rename), so a failed
// export leaves an existing file as it was.
#ifndef UTILLIB_CDLGCOMPARETST_H
#define UTILLIB_CDLGCOMPARETST_H

#include "AfxWin.h"
#include "KeldorUtilRecords.h"

class CDlgVerifiedPropEx;

class CDlgCompareTST : public CDialog {
public:
    enum { IDD = 6030 };
    explicit CDlgCompareTST(CWnd* parent = nullptr);

    CDlgVerifiedPropEx* m_owner = nullptr;
    CString m_path;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    afx_msg void OnChoose();
    afx_msg void OnCompare();
    afx_msg void OnExport();
    DECLARE_MESSAGE_MAP()
};

class CDlgCompareResult : public CDialog {
public:
    enum { IDD = 6031 };
    enum { kMatched = 1, kNotMatched = 0, kCannotOpen = 2 };
    CDlgCompareResult(int outcome, CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

private:
    CString m_text;
    int m_outcome;
};

class CDlgExportTST : public CDialog {
public:
    enum { IDD = 6032 };
    CDlgExportTST(int failed, CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

private:
    CString m_text;
    int m_failed;
};

namespace keldorutil {

// 1 when the file holds exactly the token, 0 when it holds anything else, 2 when it cannot be
// opened or read.
int CompareTokenFile(const char* path, const TimeStampToken& token);
// Writes the token's bytes as the file's whole contents; false when that failed.
bool ExportTokenFile(const char* path, const TimeStampToken& token);

} // namespace keldorutil

#endif
