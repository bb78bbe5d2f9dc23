// Dialog data exchange: DoDataExchange moves members to the controls (UpdateData(FALSE)) or reads
// and checks them back (UpdateData(TRUE)). A check that fails tells the user through a message
// box, puts the focus on the control and calls Fail(), which ends the exchange: UpdateData then
// answers FALSE.
#ifndef PLATFORM_MFC_DATAEXCHANGE_H
#define PLATFORM_MFC_DATAEXCHANGE_H

#include "CString.h"
#include "Win32Window.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control's handle (and remembers it for Fail); raises CInvalidArgException when the
    // dialog has no such control.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Ends the exchange as failed: focus to the last prepared control (an edit's text selected).
    [[noreturn]] void Fail();

private:
    HWND m_hWndLastControl = nullptr;
    bool m_bEditLastControl = false;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
// Reading: an optional sign and digits with blanks around; otherwise "Please enter an integer."
// and the exchange fails.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked radio button of the group that starts at id (-1 none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
// Attaches the member object to the control the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);

#endif
