// A static control that behaves as a hyperlink: its text is drawn underlined in blue, red while
// the pointer is over the text, purple once the link was opened; a click on the text opens the
// address (or, without one, the window text) with the shell's "open".
//
// Use: subclass a static of a dialog (SubclassDlgItem) or create one, then SetUrl, SetAlignment,
// SetVerticalCentring and SetLinkCursor as needed. The control asks for a leave notification
// (TrackMouseEvent) when the pointer enters its text, so the colour comes back when the pointer
// goes elsewhere. The underlined font is made from the control's font on the first paint and is
// owned by the control.
#ifndef COMMON_FOUNDATION_CHOTSTATIC_H
#define COMMON_FOUNDATION_CHOTSTATIC_H

#include "Afx.h"
#include "AfxWin.h"

class CHotStatic : public CStatic {
public:
    static constexpr COLORREF kNormalColour = 0xFF0000;  // blue
    static constexpr COLORREF kVisitedColour = 0x800080; // purple
    static constexpr COLORREF kHoverColour = 0x0000FF;   // red

    CHotStatic();
    ~CHotStatic() override;

    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    void SetUrl(LPCTSTR url) { m_url = url != nullptr ? url : ""; }
    void SetLinkCursor(HCURSOR cursor) { m_linkCursor = cursor; }
    void SetAlignment(int alignment) { m_alignment = alignment; }
    void SetVerticalCentring(bool centre) { m_verticalCentring = centre; }

    bool IsHovering() const { return m_hovering; }
    bool IsVisited() const { return m_visited; }
    int GetTextWidth() const { return m_textWidth; }
    // The colour the text is drawn in now.
    COLORREF GetTextColour() const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM, LPARAM);
    afx_msg LRESULT OnSetCursor(WPARAM, LPARAM);
    afx_msg void OnClicked();
    DECLARE_MESSAGE_MAP()

private:
    void RepaintNow();

    COLORREF m_normalColour = kNormalColour;
    COLORREF m_visitedColour = kVisitedColour;
    COLORREF m_hoverColour = kHoverColour;
    bool m_hovering = false;
    bool m_tracking = false;
    int m_alignment = 0;
    bool m_visited = false;
    CFont* m_font;
    CString m_url;
    HCURSOR m_linkCursor = nullptr;
    bool m_verticalCentring = false;
    int m_textWidth = 0;
    int m_fontHeight = 0;
};

#endif
