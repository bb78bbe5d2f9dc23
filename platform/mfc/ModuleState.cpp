/*
 * Keeps one default state per module and a thread-local pointer that overrides it. The handle
 * functions go through AfxGetModuleState, so they act on the state the thread has switched to.
 */
#include "ModuleState.h"

namespace {

AFX_MODULE_STATE g_staticState;
thread_local AFX_MODULE_STATE* t_current = nullptr;

} // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_staticState; }

AFX_MODULE_STATE* AfxGetModuleState() { return t_current != nullptr ? t_current : &g_staticState; }

void* AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

void* AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

void AfxSetResourceHandle(void* resourceHandle) { AfxGetModuleState()->m_hCurrentResourceHandle = resourceHandle; }

// A null m_previous brings back the fallback to g_staticState.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : m_previous(t_current) { t_current = state; }

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_current = m_previous; }
