/*
 * Implements the control classes as operations on an in-memory LVWindow record. A method finds the
 * record through the handle in its CWnd and, when there is none, answers a neutral or error value.
 * Combo boxes, list boxes and tabs keep their entries in items, list controls keep theirs in
 * columns and rows, and all four keep the selection in curSel, where -1 means none. Code that
 * inserts or removes entries therefore has to adjust curSel as well, so that it goes on naming the
 * same entry.
 */
#include "Controls.h"

#include "HeadlessUi.h"
#include "WindowRecord.h"

#include <algorithm>
#include <strings.h>

namespace {

// Looks the record up anew on each call instead of caching it, so the result can be nullptr and
// callers test it before use. The CWnd pointer itself must not be null.
LVWindow* Rec(const CWnd* w) { return lvwnd::Record(w->m_hWnd); }

// Also turns down -1, so a curSel without a selection counts as invalid. The record is
// dereferenced at once, which is why callers put their null test first.
bool ValidIndex(const LVWindow* w, int index) { return index >= 0 && index < static_cast<int>(w->items.size()); }

// Shared by combo and list boxes. A negative or too large index means the end, null text becomes
// an empty entry, and the result is the place where the entry really went, or -1 without a record.
int InsertItemAt(LVWindow* w, int index, LPCTSTR text) {
    if (w == nullptr) return -1;
    std::string t = text != nullptr ? text : "";
    if (index < 0 || index > static_cast<int>(w->items.size())) index = static_cast<int>(w->items.size());
    // Sorting applies only when the entry would go to the end; a position inside the list is taken
    // as given.
    if (index == static_cast<int>(w->items.size()) && (w->style & CBS_SORT) != 0) {
        index = 0;
        // Passing over equal texts puts a duplicate after the ones already there. With "a" and "c"
        // stored, adding "b" passes "a", stops at "c" and inserts at 1. The comparison
        // distinguishes case.
        while (index < static_cast<int>(w->items.size()) && w->items[index].text <= t)
            ++index;
    }
    w->items.insert(w->items.begin() + index, LVListItem{t, 0});
    // A selected entry at or behind the new one has moved up by one. Without a selection curSel is
    // -1, which is below any index used here, so it stays -1.
    if (w->curSel >= index) ++w->curSel;
    return index;
}

// Answers the number of entries left, so 0 is a success (the last entry was removed) and only -1
// reports a failure.
int DeleteItemAt(LVWindow* w, int index) {
    if (w == nullptr || !ValidIndex(w, index)) return -1;
    w->items.erase(w->items.begin() + index);
    // Deleting the selected entry leaves nothing selected rather than choosing a neighbour; a
    // selection behind it moves down by one. With entry 3 selected, deleting 1 makes curSel 2.
    if (w->curSel == index)
        w->curSel = -1;
    else if (w->curSel > index)
        --w->curSel;
    return static_cast<int>(w->items.size());
}

} // namespace

// ---- CButton ----

int CButton::GetCheck() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? w->check : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    if (LVWindow* w = Rec(this)) w->check = check;
}

UINT CButton::GetButtonStyle() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? (w->style & BS_TYPEMASK) : 0;
}

void CButton::SetButtonStyle(UINT style, BOOL) {
    // Only the type bits are exchanged. Other bits of the argument are dropped, and the window's
    // remaining style bits, such as visibility, survive.
    if (LVWindow* w = Rec(this)) w->style = (w->style & ~BS_TYPEMASK) | (style & BS_TYPEMASK);
}

void CButton::Click() { lvmfc::ClickControl(this); }

// ---- CStatic ----

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return nullptr;
    HBITMAP former = w->bitmap;
    w->bitmap = bitmap;
    // The resource id is stored beside the handle and has to be renewed with it, or the two would
    // describe different pictures.
    w->bitmapId = static_cast<int>(AfxBitmapResourceId(bitmap));
    return former;
}

HBITMAP CStatic::GetBitmap() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? w->bitmap : nullptr;
}

// ---- CEdit ----

void CEdit::SetSel(int start, int end, BOOL) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return;
    int length = static_cast<int>(w->text.size());
    // A negative start selects nothing and puts the caret behind the last character, whatever the
    // end is.
    if (start < 0) {
        w->selStart = w->selEnd = length;
        return;
    }
    if (end < 0 || end > length) end = length;
    start = std::min(start, length);
    w->selStart = std::min(start, end);
    w->selEnd = std::max(start, end);
}

void CEdit::GetSel(int& start, int& end) const {
    LVWindow* w = Rec(this);
    start = w != nullptr ? w->selStart : 0;
    end = w != nullptr ? w->selEnd : 0;
}

// Replaces the selected part of the text, or inserts at the caret when the selection is empty.
// Null text deletes the selection.
void CEdit::ReplaceSel(LPCTSTR text, BOOL) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return;
    std::string t = text != nullptr ? text : "";
    int length = static_cast<int>(w->text.size());
    // The stored selection can lie beyond the text, because DDX_Text replaces the text without
    // touching it. Clamping the end to no less than a keeps the length b - a from going negative.
    int a = std::clamp(w->selStart, 0, length), b = std::clamp(w->selEnd, a, length);
    w->text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), t);
    // The caret ends up behind the new text with nothing selected. In "hello" with 1 to 3
    // selected, inserting "XY!" gives "hXY!lo" and a caret at 4.
    w->selStart = w->selEnd = a + static_cast<int>(t.size());
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return FALSE;
    if (readOnly)
        w->style |= ES_READONLY;
    else
        w->style &= ~ES_READONLY;
    return TRUE;
}

void CEdit::SetLimitText(UINT limit) {
    if (LVWindow* w = Rec(this)) w->limit = static_cast<int>(limit);
}

// Counts line feeds, so "\r\n" is one break and "a\r\nb" has 2 lines. An empty text, like a
// missing record, still has 1 line.
int CEdit::GetLineCount() const {
    LVWindow* w = Rec(this);
    if (w == nullptr) return 1;
    return 1 + static_cast<int>(std::count(w->text.begin(), w->text.end(), '\n'));
}

// ---- CComboBox ----

int CComboBox::AddString(LPCTSTR text) { return InsertItemAt(Rec(this), -1, text); }

int CComboBox::InsertString(int index, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return CB_ERR;
    // InsertItemAt would quietly move a too large index to the end, so it is refused here first. A
    // negative index is let through and appends.
    if (index > static_cast<int>(w->items.size())) return CB_ERR;
    // An explicit position is kept even in a sorted box, as on Windows.
    DWORD sorted = w->style & CBS_SORT;
    // InsertItemAt sorts whatever goes to the end, so the flag is taken away during the call and
    // then restored with its former value. Without this, inserting at the end of a sorted box
    // would move the entry elsewhere.
    w->style &= ~CBS_SORT;
    int at = InsertItemAt(w, index, text);
    w->style |= sorted;
    return at;
}

int CComboBox::DeleteString(UINT index) {
    // An index too large for int turns negative in the cast and is then refused by ValidIndex.
    int left = DeleteItemAt(Rec(this), static_cast<int>(index));
    return left < 0 ? CB_ERR : left;
}

void CComboBox::ResetContent() {
    if (LVWindow* w = Rec(this)) {
        w->items.clear();
        // The selection must go with the entries, or it would point into an empty list.
        w->curSel = -1;
    }
}

int CComboBox::GetCount() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? static_cast<int>(w->items.size()) : CB_ERR;
}

int CComboBox::GetCurSel() const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, w->curSel) ? w->curSel : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return CB_ERR;
    // Clearing with -1 takes this path too, so it answers CB_ERR although the selection was
    // cleared as asked.
    if (!ValidIndex(w, index)) {
        w->curSel = -1;
        return CB_ERR;
    }
    w->curSel = index;
    return index;
}

void CComboBox::GetLBText(int index, CString& text) const {
    LVWindow* w = Rec(this);
    text = w != nullptr && ValidIndex(w, index) ? w->items[index].text.c_str() : "";
}

int CComboBox::GetLBTextLen(int index) const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, index) ? static_cast<int>(w->items[index].text.size()) : CB_ERR;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    LVWindow* w = Rec(this);
    if (w == nullptr || !ValidIndex(w, index)) return CB_ERR;
    w->items[index].data = data;
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
    LVWindow* w = Rec(this);
    // The error value has the same type as the data, so an entry that stores this very value can't
    // be told from a bad index.
    return w != nullptr && ValidIndex(w, index) ? w->items[index].data : static_cast<DWORD_PTR>(CB_ERR);
}

// Searches the whole list once for an equal text, ignoring case, and wraps round at the end. The
// selection is left alone; SelectString is the one that changes it.
int CComboBox::FindStringExact(int startAfter, LPCTSTR text) const {
    LVWindow* w = Rec(this);
    if (w == nullptr || text == nullptr) return CB_ERR;
    int n = static_cast<int>(w->items.size());
    for (int k = 1; k <= n; ++k) {
        // The entry startAfter itself comes last: with 3 entries and startAfter 1 the order is 2,
        // 0, 1, and with -1 it is 0, 1, 2. An empty list never enters the loop, so there is no
        // division by zero.
        int i = (startAfter + k) % n;
        // In C++ the remainder of a negative number is negative or zero, so it is moved back into
        // range: with 3 entries, -4 % 3 is -1 and becomes 2.
        if (i < 0) i += n;
        if (strcasecmp(w->items[i].text.c_str(), text) == 0) return i;
    }
    return CB_ERR;
}

// Walks the list as FindStringExact does but compares only the beginning of each entry, so "re"
// finds "Red". If nothing matches, the former selection stays.
int CComboBox::SelectString(int startAfter, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr || text == nullptr) return CB_ERR;
    int n = static_cast<int>(w->items.size());
    std::string prefix = text;
    for (int k = 1; k <= n; ++k) {
        int i = (startAfter + k) % n;
        if (i < 0) i += n;
        if (strncasecmp(w->items[i].text.c_str(), prefix.c_str(), prefix.size()) == 0) {
            w->curSel = i;
            return i;
        }
    }
    return CB_ERR;
}

// ---- CListBox ----

int CListBox::AddString(LPCTSTR text) { return InsertItemAt(Rec(this), -1, text); }

int CListBox::InsertString(int index, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr || index > static_cast<int>(w->items.size())) return LB_ERR;
    DWORD sorted = w->style & LBS_SORT;
    w->style &= ~LBS_SORT;
    int at = InsertItemAt(w, index, text);
    w->style |= sorted;
    return at;
}

int CListBox::DeleteString(UINT index) {
    int left = DeleteItemAt(Rec(this), static_cast<int>(index));
    return left < 0 ? LB_ERR : left;
}

void CListBox::ResetContent() {
    if (LVWindow* w = Rec(this)) {
        w->items.clear();
        w->curSel = -1;
    }
}

int CListBox::GetCount() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? static_cast<int>(w->items.size()) : LB_ERR;
}

int CListBox::GetCurSel() const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, w->curSel) ? w->curSel : LB_ERR;
}

int CListBox::SetCurSel(int index) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return LB_ERR;
    if (!ValidIndex(w, index)) {
        w->curSel = -1;
        // Unlike the combo box, clearing with -1 counts as success here. Any other invalid index
        // also clears the selection but answers LB_ERR.
        return index == -1 ? 0 : LB_ERR;
    }
    w->curSel = index;
    return 0;
}

void CListBox::GetText(int index, CString& text) const {
    LVWindow* w = Rec(this);
    text = w != nullptr && ValidIndex(w, index) ? w->items[index].text.c_str() : "";
}

int CListBox::SetItemData(int index, DWORD_PTR data) {
    LVWindow* w = Rec(this);
    if (w == nullptr || !ValidIndex(w, index)) return LB_ERR;
    w->items[index].data = data;
    return 0;
}

DWORD_PTR CListBox::GetItemData(int index) const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, index) ? w->items[index].data : static_cast<DWORD_PTR>(LB_ERR);
}

// ---- CListCtrl ----

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int) {
    LVWindow* w = Rec(this);
    if (w == nullptr || column < 0) return -1;
    if (column > static_cast<int>(w->columns.size())) column = static_cast<int>(w->columns.size());
    w->columns.insert(w->columns.begin() + column,
                      LVListColumn{heading != nullptr ? heading : "", width < 0 ? 0 : width, format});
    for (auto& row : w->rows)
        if (static_cast<int>(row.size()) > column) row.insert(row.begin() + column, std::string());
    return column;
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
    LVWindow* w = Rec(this);
    if (w == nullptr || column < 0 || column >= static_cast<int>(w->columns.size())) return FALSE;
    // Both automatic widths measure the widest cell plus 12 pixels, and the second also counts the
    // heading. For the heading "Price" and a cell "ab" that is max(5 * 6 + 12, 2 * 6 + 12) = 42.
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        int widest = width == LVSCW_AUTOSIZE_USEHEADER ? GetStringWidth(w->columns[column].title.c_str()) + 12 : 0;
        for (auto& row : w->rows)
            if (static_cast<int>(row.size()) > column)
                widest = std::max(widest, GetStringWidth(row[column].c_str()) + 12);
        width = widest;
    }
    w->columns[column].width = width;
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
    LVWindow* w = Rec(this);
    if (w == nullptr || column < 0 || column >= static_cast<int>(w->columns.size())) return 0;
    return w->columns[column].width;
}

int CListCtrl::InsertItem(int item, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr || item < 0) return -1;
    if (item > static_cast<int>(w->rows.size())) item = static_cast<int>(w->rows.size());
    // The row has one cell even when no column exists yet, because the text is written to row[0]
    // next.
    std::vector<std::string> row(std::max<std::size_t>(1, w->columns.size()));
    row[0] = text != nullptr ? text : "";
    w->rows.insert(w->rows.begin() + item, std::move(row));
    if (w->curSel >= item) ++w->curSel;
    return item;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr || item < 0 || item >= static_cast<int>(w->rows.size()) || subItem < 0) return FALSE;
    auto& row = w->rows[item];
    // Rows grow on demand and needn't match the number of columns. Setting cell 3 of a one-cell
    // row makes it four cells long, with the ones between left empty.
    if (subItem >= static_cast<int>(row.size())) row.resize(static_cast<std::size_t>(subItem) + 1);
    row[subItem] = text != nullptr ? text : "";
    return TRUE;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    LVWindow* w = Rec(this);
    if (w == nullptr || item < 0 || item >= static_cast<int>(w->rows.size()) || subItem < 0 ||
        subItem >= static_cast<int>(w->rows[item].size()))
        return CString();
    return CString(w->rows[item][subItem]);
}

int CListCtrl::GetItemCount() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? static_cast<int>(w->rows.size()) : 0;
}

BOOL CListCtrl::DeleteItem(int item) {
    LVWindow* w = Rec(this);
    if (w == nullptr || item < 0 || item >= static_cast<int>(w->rows.size())) return FALSE;
    w->rows.erase(w->rows.begin() + item);
    // Follows the same rule as DeleteItemAt, which can't be used here because it works on items
    // and not on rows.
    if (w->curSel == item)
        w->curSel = -1;
    else if (w->curSel > item)
        --w->curSel;
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    LVWindow* w = Rec(this);
    if (w == nullptr) return FALSE;
    w->rows.clear();
    w->curSel = -1;
    return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD) { return 0; }

int CListCtrl::GetStringWidth(LPCTSTR text) const {
    // Counts bytes, so "abc" is 18 pixels wide. SetColumnWidth builds its automatic widths on
    // this.
    return text != nullptr ? static_cast<int>(std::char_traits<char>::length(text)) * 6 : 0;
}

// The mark is the same field as the selection, so inserting and deleting rows shift it as well.
int CListCtrl::GetSelectionMark() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? w->curSel : -1;
}

int CListCtrl::SetSelectionMark(int item) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return -1;
    int former = w->curSel;
    w->curSel = item;
    return former;
}

// ---- CTabCtrl ----

LONG CTabCtrl::InsertItem(int item, LPCTSTR text) {
    LVWindow* w = Rec(this);
    if (w == nullptr || item < 0) return -1;
    if (item > static_cast<int>(w->items.size())) item = static_cast<int>(w->items.size());
    w->items.insert(w->items.begin() + item, LVListItem{text != nullptr ? text : "", 0});
    // This also applies after the selected tab was deleted: the next insertion selects whichever
    // tab is then at 0, which need not be the new one.
    if (w->curSel < 0)
        w->curSel = 0; // the first tab is chosen from the start
    else if (w->curSel >= item && w->items.size() > 1)
        ++w->curSel;
    return item;
}

BOOL CTabCtrl::DeleteItem(int item) { return DeleteItemAt(Rec(this), item) >= 0; }

BOOL CTabCtrl::DeleteAllItems() {
    LVWindow* w = Rec(this);
    if (w == nullptr) return FALSE;
    w->items.clear();
    w->curSel = -1;
    return TRUE;
}

int CTabCtrl::GetItemCount() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? static_cast<int>(w->items.size()) : 0;
}

int CTabCtrl::GetCurSel() const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, w->curSel) ? w->curSel : -1;
}

int CTabCtrl::SetCurSel(int item) {
    LVWindow* w = Rec(this);
    // An invalid index leaves the selection as it was, unlike in the combo and list boxes, where
    // it clears it. The answer -1 can also mean that no tab was selected before.
    if (w == nullptr || !ValidIndex(w, item)) return -1;
    int former = w->curSel;
    w->curSel = item;
    return former;
}

CString CTabCtrl::GetItemText(int item) const {
    LVWindow* w = Rec(this);
    return w != nullptr && ValidIndex(w, item) ? CString(w->items[item].text) : CString();
}

// ---- CSpinButtonCtrl ----

void CSpinButtonCtrl::SetRange(short lower, short upper) { SetRange32(lower, upper); }

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    if (LVWindow* w = Rec(this)) {
        // The ends are stored as given, and lower may be the larger one; SetPos copes with either
        // order.
        w->lower = lower;
        w->upper = upper;
    }
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    LVWindow* w = Rec(this);
    lower = w != nullptr ? w->lower : 0;
    upper = w != nullptr ? w->upper : 0;
}

int CSpinButtonCtrl::SetPos(int pos) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return 0;
    int former = w->pos;
    // std::clamp needs its bounds in ascending order, hence min and max. With a range from 100 to
    // 0, position 150 becomes 100.
    w->pos = std::clamp(pos, std::min(w->lower, w->upper), std::max(w->lower, w->upper));
    return former;
}

int CSpinButtonCtrl::GetPos() const {
    LVWindow* w = Rec(this);
    return w != nullptr ? w->pos : 0;
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    LVWindow* w = Rec(this);
    if (w == nullptr) return nullptr;
    LVWindow* former = w->buddy;
    // The buddy is kept as a record, not as a CWnd, so a buddy without a window is stored as none.
    w->buddy = buddy != nullptr ? lvwnd::Record(buddy->m_hWnd) : nullptr;
    // The former buddy is answered only if its handle still leads to a record; otherwise the
    // result is nullptr, as if there had been none.
    return former != nullptr && lvwnd::Record(lvwnd::Handle(former)) != nullptr ? lvwnd::ObjectOf(former) : nullptr;
}
