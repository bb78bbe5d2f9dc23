/*
 * Holds a window's input context from constructor to destructor; when there is none, IsOpen
 * answers false and SetOpen does nothing.
 */
#include "IMEControler.h"

IMEControler::IMEControler(HWND window) : m_window(window), m_context(ImmGetContext(window)) {}

IMEControler::~IMEControler() {
    if (m_context != nullptr) ImmReleaseContext(m_window, m_context);
}

bool IMEControler::IsOpen() const { return m_context != nullptr && ImmGetOpenStatus(m_context) != FALSE; }

void IMEControler::SetOpen(bool open) {
    if (m_context != nullptr) ImmSetOpenStatus(m_context, open ? TRUE : FALSE);
}
