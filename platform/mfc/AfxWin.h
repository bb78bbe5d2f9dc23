// The framework's window pieces in one include: windows, dialogs, controls, property sheets, file
// dialogs, the certificate viewer and the headless UI hooks; with everything of Afx.h.
#ifndef PLATFORM_MFC_AFXWIN_H
#define PLATFORM_MFC_AFXWIN_H

#include "Afx.h"
#include "CDialog.h"
#include "CFileDialog.h"
#include "CPropertySheet.h"
#include "CRect.h"
#include "CWnd.h"
#include "CertificateViewer.h"
#include "Controls.h"
#include "DataExchange.h"
#include "DialogTemplate.h"
#include "HeadlessUi.h"

#endif
