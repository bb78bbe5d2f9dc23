// Reads and sets the open state of a window's input method (the Stamper saves the host window's
// state around its preference sheet and switches the first page's input method off). The
// window's input context is held from construction to destruction.
#ifndef COMMON_FOUNDATION_IMECONTROLER_H
#define COMMON_FOUNDATION_IMECONTROLER_H

#include "Win32Input.h"

class IMEControler {
public:
    explicit IMEControler(HWND window);
    virtual ~IMEControler();
    IMEControler(const IMEControler&) = delete;
    IMEControler& operator=(const IMEControler&) = delete;

    bool IsOpen() const;
    void SetOpen(bool open);

private:
    HWND m_window;
    HIMC m_context;
};

#endif
