/*
 * Draws a static control as a link and opens its address on a click. OnPaint also measures the
 * text, and the mouse and click handlers use that width to decide whether the pointer is on the
 * text, so before the first paint nothing counts as a hit. Hover and visited flags select the
 * colour, and each change of them is followed by an immediate repaint.
 */
#include "CHotStatic.h"

#include "Win32Api.h"
#include "Win32Gdi.h"
#include "Win32Input.h"

#include <cstdlib>

BEGIN_MESSAGE_MAP(CHotStatic, CStatic)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &CHotStatic::OnMouseLeave)
ON_MESSAGE(WM_SETCURSOR, &CHotStatic::OnSetCursor)
ON_CONTROL_REFLECT(STN_CLICKED, &CHotStatic::OnClicked)
END_MESSAGE_MAP()

CHotStatic::CHotStatic() : m_font(new CFont) {}

CHotStatic::~CHotStatic() { delete m_font; }

BOOL CHotStatic::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!CStatic::SubclassDlgItem(id, parent)) return FALSE;
    // Without SS_NOTIFY a static sends its parent no STN_CLICKED, so nothing would be reflected to
    // OnClicked.
    ModifyStyle(0, SS_NOTIFY | WS_CHILD);
    return TRUE;
}

COLORREF CHotStatic::GetTextColour() const {
    // Hovering takes precedence over visited.
    if (m_hovering) return m_hoverColour;
    return m_visited ? m_visitedColour : m_normalColour;
}

void CHotStatic::RepaintNow() { RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

void CHotStatic::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (dc == nullptr) return;
    // The font is made once; later paints reuse it together with m_fontHeight.
    if (m_font->GetSafeHandle() == nullptr) {
        LOGFONT lf{};
        if (CFont* own = GetFont()) own->GetLogFont(&lf);
        lf.lfUnderline = TRUE;
        m_font->CreateFontIndirect(&lf);
        m_fontHeight = std::abs(static_cast<int>(lf.lfHeight));
    }
    HGDIOBJ former = SelectObject(dc, m_font->GetSafeHandle());
    SetTextColor(dc, GetTextColour());
    SetBkMode(dc, TRANSPARENT);
    CString text;
    GetWindowText(text);
    RECT client{};
    GetClientRect(&client);
    // Moves the top down by half the spare height: a client height of 30 and a font height of 12
    // give 9.
    if (m_verticalCentring) client.top += (client.bottom - client.top - m_fontHeight) / 2;
    const UINT format = m_alignment == 1 ? DT_BOTTOM | DT_CENTER : m_alignment == 2 ? DT_BOTTOM | DT_RIGHT : DT_BOTTOM;
    DrawTextA(dc, text.GetString(), text.GetLength(), &client, format);
    SIZE extent{};
    if (GetTextExtentPoint32A(dc, text.GetString(), text.GetLength(), &extent)) m_textWidth = extent.cx;
    // The former font goes back before EndPaint, so m_font does not stay selected in the device
    // context.
    if (former != nullptr) SelectObject(dc, former);
    EndPaint(m_hWnd, &paint);
}

void CHotStatic::OnMouseMove(UINT, CPoint point) {
    RECT client{};
    GetClientRect(&client);
    const bool overText = point.x < client.left + m_textWidth;
    // A leave request is used up by one notification, so m_tracking marks whether one is pending
    // and avoids asking again on each move.
    if (!m_tracking && overText) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&track);
        m_tracking = true;
        m_hovering = true;
        RepaintNow();
    } else if (m_tracking && !overText) {
        TRACKMOUSEEVENT cancel{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_CANCEL, m_hWnd, 0};
        TrackMouseEvent(&cancel);
        // Leaving the text but not the window brings no WM_MOUSELEAVE, so the handler is called
        // directly after the request is cancelled.
        OnMouseLeave(0, 0);
    }
}

LRESULT CHotStatic::OnMouseLeave(WPARAM, LPARAM) {
    m_tracking = false;
    if (m_hovering) {
        // Cleared before the repaint, which runs at once and picks its colour from this flag.
        m_hovering = false;
        RepaintNow();
    }
    return 0;
}

LRESULT CHotStatic::OnSetCursor(WPARAM, LPARAM) {
    if (!m_hovering) return 0;
    SetCursor(m_linkCursor); // none set: no cursor at all
    return TRUE;
}

void CHotStatic::OnClicked() {
    POINT pointer{};
    GetCursorPos(&pointer);
    RECT client{};
    GetClientRect(&client);
    // GetCursorPos reports screen coordinates, so the rectangle is converted before comparing.
    ClientToScreen(&client);
    if (pointer.x >= client.left + m_textWidth) return;
    // The window text is stored as the address, so later clicks reuse it until SetUrl replaces it.
    if (m_url.IsEmpty()) GetWindowText(m_url);
    HINSTANCE result = ShellExecuteA(nullptr, "open", m_url.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success with a value above 32.
    if (reinterpret_cast<INT_PTR>(result) > 32) {
        m_visited = true;
        RepaintNow();
    }
}
