// Module state: which module's resources the current call works with.
//
// Every shared object that links this library holds its own copy of the statics behind these
// functions (hidden visibility), so AfxGetStaticModuleState() is the calling module's own state.
// An exported function switches the calling thread to its module's state for the duration of the
// call with AFX_MANAGE_STATE; the previous state comes back on every way out of the scope, also
// when an exception passes. Switches nest. A thread that never switched sees its module's own state.
#ifndef PLATFORM_MFC_MODULESTATE_H
#define PLATFORM_MFC_MODULESTATE_H

struct AFX_MODULE_STATE {
    const char* m_lpszCurrentAppName = "";    // the module's name, set by its load step
    void* m_hCurrentInstanceHandle = nullptr; // the module's own handle (null until its load step)
    void* m_hCurrentResourceHandle = nullptr; // where resources are looked up: a language library or the module
};

// This module's own state.
AFX_MODULE_STATE* AfxGetStaticModuleState();
// The calling thread's current state.
AFX_MODULE_STATE* AfxGetModuleState();

void* AfxGetInstanceHandle();
void* AfxGetResourceHandle();
void AfxSetResourceHandle(void* resourceHandle);

// Makes `state` current for the thread until destroyed, then restores the previous one.
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_previous;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _afxModuleStateGuard(p)

#endif
