// CLVDigSigApp: the plug-in's application object, made when the module loads (before any host
// callback) and gone when it unloads. Its start names the module and sets the profile file:
// "lumivane_KAVELMOR.ini" in the module's own folder.
#ifndef LVDIGSIG_CLVDIGSIGAPP_H
#define LVDIGSIG_CLVDIGSIGAPP_H

#include "Afx.h"

class CLVDigSigApp {
public:
    // FALSE only when the profile name cannot be made. (There is no socket layer to start on
    // this platform; string 101 reports a failed start where there is one.)
    BOOL InitInstance();
    const CString& GetProfileName() const { return m_profileName; }

private:
    CString m_profileName;
};

CLVDigSigApp& TheDigSigApp();

#endif
