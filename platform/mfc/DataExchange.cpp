/*
 * Moves values between dialog members and control records, in the direction m_bSaveAndValidate
 * gives. A DDX function first prepares its control, which makes CDataExchange remember it, and
 * then copies one way or the other. A DDV function checks a value already read and relies on that
 * remembered control, so it has to follow the DDX call for the same control. Failures leave by
 * exception, which skips the rest of the exchange; members read before that keep their new values.
 */
#include "DataExchange.h"

#include "CDialog.h"
#include "Controls.h"
#include "Win32Api.h"
#include "WindowRecord.h"

#include <cerrno>
#include <cstdlib>

HWND CDataExchange::PrepareCtrl(int id) {
    CWnd* c = m_pDlgWnd != nullptr ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    // Thrown before anything is remembered, so the previously prepared control stays the one Fail
    // would use.
    if (c == nullptr) throw CInvalidArgException();
    m_hWndLastControl = c->m_hWnd;
    m_bEditLastControl = false;
    return c->m_hWnd;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    // Has to come after PrepareCtrl, which resets the flag.
    m_bEditLastControl = true;
    return h;
}

void CDataExchange::Fail() {
    // The focus moves only while reading from the controls; when filling them, a failure just
    // throws.
    if (m_bSaveAndValidate) {
        if (LVWindow* w = lvwnd::Record(m_hWndLastControl)) {
            lvwnd::SetFocus(w);
            if (m_bEditLastControl) {
                // Selects the whole text, from 0 to its length.
                w->selStart = 0;
                w->selEnd = static_cast<int>(w->text.size());
            }
        }
    }
    throw CUserException();
}

namespace {

// An unknown id throws in here, which is why the callers use the result without a null test.
LVWindow* Control(CDataExchange* dx, int id, bool edit) {
    return lvwnd::Record(edit ? dx->PrepareEditCtrl(id) : dx->PrepareCtrl(id));
}

// Does not return, because Fail throws. The DDX functions depend on that: the assignment after a
// failed check is never reached, and the member keeps its old value.
void FailWithMessage(CDataExchange* dx, const char* text) {
    MessageBoxA(dx->m_pDlgWnd != nullptr ? dx->m_pDlgWnd->m_hWnd : nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
}

// An optional sign and digits, with blanks around; false for anything else.
bool ParseInteger(const std::string& text, long long& value) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '\0') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    value = std::strtoll(s, &end, 10);
    // end == s means that no digits were found, as in a lone "-".
    if (errno != 0 || end == s) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Only blanks may follow the number: " 42 " gives 42, while "4 2" and "12a" stop before the
    // end and are refused.
    return *end == '\0';
}

} // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    LVWindow* w = Control(dx, id, true);
    if (dx->m_bSaveAndValidate)
        value = w->text.c_str();
    else
        w->text = value.str();
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    LVWindow* w = Control(dx, id, true);
    if (!dx->m_bSaveAndValidate) {
        w->text = std::to_string(value);
        return;
    }
    long long v = 0;
    // The value is parsed as long long, so a number just outside int, such as 2147483648, is still
    // read exactly and refused here instead of wrapping in the cast.
    if (!ParseInteger(w->text, v) || v < -2147483648LL || v > 2147483647LL)
        FailWithMessage(dx, "Please enter an integer.");
    value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    LVWindow* w = Control(dx, id, true);
    if (!dx->m_bSaveAndValidate) {
        w->text = std::to_string(value);
        return;
    }
    long long v = 0;
    // Parsing with a sign lets "-1" be seen as negative and refused; the accepted range is 0 to
    // 4294967295.
    if (!ParseInteger(w->text, v) || v < 0 || v > 4294967295LL) FailWithMessage(dx, "Please enter a positive integer.");
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
    LVWindow* w = Control(dx, id, true);
    if (!dx->m_bSaveAndValidate) {
        CString s;
        s.Format("%g", value);
        w->text = s.str();
        return;
    }
    const char* s = w->text.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // Blanks after the number are allowed: "2.5 " reads as 2.5, while "2.5x" stops at the x and
    // fails.
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == s || end == nullptr || *end != '\0') FailWithMessage(dx, "Please enter a number.");
    value = v;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    LVWindow* w = Control(dx, id, false);
    if (dx->m_bSaveAndValidate)
        value = w->check;
    else
        w->check = value;
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    LVWindow* first = Control(dx, id, false);
    LVWindow* parent = first->parent;
    if (parent == nullptr) return;
    // The group: this button and the radio buttons after it up to the next group start.
    std::vector<LVWindow*> group;
    bool inGroup = false;
    for (auto& c : parent->children) {
        // The first button is recognised before the group test, because it normally carries
        // WS_GROUP itself and would otherwise end its own group.
        if (c.get() == first)
            inGroup = true;
        else if (inGroup && ((c->style & WS_GROUP) != 0 || c->cls != LVWindowClass::Button))
            break;
        if (!inGroup) continue;
        DWORD type = c->style & BS_TYPEMASK;
        // Other kinds of button inside the group are passed over and take no index, so value
        // counts radio buttons only.
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) group.push_back(c.get());
    }
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->check == BST_CHECKED) value = static_cast<int>(i);
    } else {
        // Sets all buttons of the group, so the old choice is cleared as well. With three buttons,
        // value 1 checks the second, and -1 checks none.
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i]->check = static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED;
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    LVWindow* w = Control(dx, id, false);
    // An index outside the list is stored as -1, so curSel never receives a position without an
    // entry here.
    if (dx->m_bSaveAndValidate)
        index = w->curSel;
    else
        w->curSel = index >= 0 && index < static_cast<int>(w->items.size()) ? index : -1;
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    LVWindow* w = Control(dx, id, false);
    if (dx->m_bSaveAndValidate) {
        // The low two bits hold the combo box type. A drop-down list has no text of its own to
        // edit, so its value comes from the selected entry, or is empty without one.
        if ((w->style & 0x3u) != CBS_DROPDOWNLIST)
            value = w->text.c_str();
        else
            value =
                w->curSel >= 0 && w->curSel < static_cast<int>(w->items.size()) ? w->items[w->curSel].text.c_str() : "";
        return;
    }
    w->curSel = -1;
    for (std::size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].text.compare(0, value.str().size(), value.str()) == 0) {
            w->curSel = static_cast<int>(i);
            break;
        }
    if ((w->style & 0x3u) != CBS_DROPDOWNLIST) w->text = value.str();
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) { DDX_CBIndex(dx, id, index); }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Later exchanges stop here, before PrepareCtrl, so they don't change which control is
    // remembered for Fail either.
    if (control.m_hWnd != nullptr) return;
    HWND h = dx->PrepareCtrl(id);
    control.SubclassWindow(h);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count) {
    if (dx->m_bSaveAndValidate && value.GetLength() > count) {
        CString text;
        text.Format("Enter no more than %d characters.", count);
        FailWithMessage(dx, text);
    }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
    // Both bounds are allowed values: with 1 to 10, both 1 and 10 pass while 0 and 11 fail.
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum)) {
        CString text;
        text.Format("Enter an integer between %d and %d.", minimum, maximum);
        FailWithMessage(dx, text);
    }
}
