// Modal dialogs: what the transcript shows, the user's actions reaching handlers and data
// exchange, default answers, keys, nested dialogs and the end of a dialog's window.
#include "DialogTestSupport.h"

#include <stdexcept>

namespace {

// Runs template 100. The public fields are either data exchanged with the controls or switches
// that make a handler refuse or throw, so each test can set one up before DoModal.
class SettingsDialog : public CDialog {
public:
    explicit SettingsDialog(CWnd* parent = nullptr) : CDialog(100, parent) {}

    int m_numMaxLog = 500;
    int m_readOnly = 0;
    int m_compat = 0;
    int m_saveMode = 0;
    int m_face = 0;
    int detailsClicks = 0;
    bool refuseOk = false;
    bool refuseCancel = false;
    bool throwOnDetails = false;

protected:
    // The same list serves both directions: members go to the controls when the dialog opens and
    // come back on OK. DDX_Radio names the first button of its group and stores an index, so 1020
    // gives 0 and 1021 gives 1.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 1010, m_numMaxLog);
        DDX_Check(dx, 1019, m_readOnly);
        DDX_Check(dx, 1059, m_compat);
        DDX_Radio(dx, 1020, m_saveMode);
        DDX_CBIndex(dx, 1007, m_face);
    }
    BOOL OnInitDialog() override {
        // The base class loads the members into the controls, so it comes before the text set
        // here. The transcript shows the second line of that text indented.
        CDialog::OnInitDialog();
        SetDlgItemText(1046, "line one\r\nline two");
        return TRUE;
    }
    void OnOK() override {
        // The base version is what reads the controls back and ends the dialog. Skipping it leaves
        // the dialog open.
        if (!refuseOk) CDialog::OnOK();
    }
    void OnCancel() override {
        if (!refuseCancel) CDialog::OnCancel();
    }
    afx_msg void OnDetails() {
        // Throws before anything is changed or counted.
        if (throwOnDetails) throw std::runtime_error("details failed");
        ++detailsClicks;
        // Swaps the two pictures, which a test can see because hidden controls are left out of the
        // transcript.
        GetDlgItem(1048)->ShowWindow(SW_HIDE);
        GetDlgItem(1049)->ShowWindow(SW_SHOW);
    }
    // A plain check box: the handler decides its state.
    afx_msg void OnCompat() { CheckDlgButton(1059, IsDlgButtonChecked(1059) ? BST_UNCHECKED : BST_CHECKED); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SettingsDialog, CDialog)
ON_BN_CLICKED(1030, &SettingsDialog::OnDetails)
ON_BN_CLICKED(1059, &SettingsDialog::OnCompat)
END_MESSAGE_MAP()

const char* const kSettingsShown =
    "button 1: OK\n"
    "button 2: Cancel\n"
    "button 1030: Details (D)\n"
    "button 1031: Disabled (disabled)\n"
    "label: Maximum number of log records (L):\n"
    "edit 1010: 500\n"
    "check 1019: [ ] Save as a read-only file (R)\n"
    "check 1059: [ ] Make compatible with Acrobat 4.0 (M)\n"
    "radio 1020: (o) Save As (D)\n"
    "radio 1021: ( ) Save (O)\n"
    "combo 1007: Round Type {Round Type | Oblong Type}\n"
    "picture 1048: bitmap 1003\n"
    "edit 1046: line one\n"
    "    line two\n"
    "group: Time-stamping Log";

TEST_F(DialogTest, WithoutScriptTheDefaultButtonIsPressed) {
    SettingsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    auto t = lvui::Transcript();
    // One entry for the dialog as it appeared and one for the button pressed in place of the user.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, "Dialog");
    EXPECT_EQ(t[0].caption, "Settings");
    EXPECT_EQ(t[0].text, kSettingsShown);
    EXPECT_EQ(t[1].kind, "Action");
    EXPECT_EQ(t[1].text, "CLICK 1");
    EXPECT_FALSE(t[1].scripted);
    // Only the window has gone. The object and its exchanged members can still be read.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_numMaxLog, 500);
}

TEST_F(DialogTest, ScriptedActionsReachHandlersAndData) {
    // The final OK starts the data exchange, so the members compared below get their values only
    // then.
    Script({"TEXT 1010 250", "CHECK 1019", "CLICK 1059", "CLICK 1021", "SELECT 1007 1", "CLICK 1030", "OK"});
    SettingsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_numMaxLog, 250);
    EXPECT_EQ(dlg.m_readOnly, 1);
    EXPECT_EQ(dlg.m_compat, 1);
    EXPECT_EQ(dlg.m_saveMode, 1);
    EXPECT_EQ(dlg.m_face, 1);
    EXPECT_EQ(dlg.detailsClicks, 1);
    auto shown = Entries("Dialog");
    // The dialog is recorded again after its display changes, so the last entry shows the state
    // after all the actions. The exact number of entries is left open.
    ASSERT_GE(shown.size(), 2u);
    const std::string& last = shown.back().text;
    EXPECT_TRUE(Has(last, "edit 1010: 250"));
    EXPECT_TRUE(Has(last, "check 1019: [x] Save as a read-only file (R)"));
    EXPECT_TRUE(Has(last, "radio 1020: ( ) Save As (D)\nradio 1021: (o) Save (O)"));
    EXPECT_TRUE(Has(last, "combo 1007: Oblong Type"));
    EXPECT_TRUE(Has(last, "picture 1049: bitmap 1004"));
    EXPECT_FALSE(Has(last, "picture 1048"));
    auto actions = Entries("Action");
    ASSERT_EQ(actions.size(), 7u);
    for (const auto& a : actions) {
        EXPECT_EQ(a.answer, 1) << a.text;
        EXPECT_TRUE(a.scripted);
    }
}

TEST_F(DialogTest, ControlsTheUserCannotReachIgnoreActions) {
    // The first five must be refused: 1031 is disabled, 1032 and 4711 are not on the screen, 1046
    // takes no typing and the list at 1007 has no index 5. The last one is valid and shows that a
    // refusal does not stop the script.
    Script({"CLICK 1031", "CLICK 1032", "TEXT 1046 typed", "CLICK 4711", "SELECT 1007 5", "CHECK 1019"});
    SettingsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    auto actions = Entries("Action");
    // Six scripted actions and the default button, which ends the dialog once the script has run
    // out.
    ASSERT_EQ(actions.size(), 7u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(actions[i].answer, 0) << actions[i].text;
    EXPECT_EQ(actions[5].answer, 1);
    EXPECT_EQ(dlg.m_readOnly, 1);
}

// Without a script the dialog must still end. The default button is tried first, then closing,
// which goes through OnCancel, and at last a forced close that no handler can refuse.
TEST_F(DialogTest, DefaultsGoOnToCancelAndThenCloseTheDialog) {
    {
        SettingsDialog dlg;
        dlg.refuseOk = true;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        auto actions = Entries("Action");
        ASSERT_EQ(actions.size(), 2u);
        EXPECT_EQ(actions[1].text, "CLOSE");
    }
    // Entries pile up across dialogs, so the transcript is emptied before the second count.
    lvui::ClearTranscript();
    {
        SettingsDialog dlg;
        dlg.refuseOk = true;
        dlg.refuseCancel = true;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        auto actions = Entries("Action");
        // The default button and the plain close were both refused, which leaves the forced one as
        // the third entry.
        ASSERT_EQ(actions.size(), 3u);
        EXPECT_EQ(actions[2].text, "CLOSE (forced)");
    }
}

TEST_F(DialogTest, FailedDataExchangeKeepsTheDialogOpen) {
    // "abc" cannot be turned into an integer, so the first OK shows a message box and leaves the
    // dialog open. The second try with 42 gets through.
    Script({"TEXT 1010 abc", "OK", "TEXT 1010 42", "OK"});
    SettingsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_numMaxLog, 42);
    auto boxes = Entries("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer.");
}

TEST_F(DialogTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    // With the focus on button 1030, ENTER clicks it. The edit field 1010 is no button, so there
    // ENTER goes to the default button and ends the dialog with OK.
    Script({"FOCUS 1030", "KEY ENTER", "FOCUS 1010", "KEY ENTER"});
    SettingsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.detailsClicks, 1);
    lvui::ClearTranscript();
    Script({"KEY ESCAPE"});
    SettingsDialog second;
    EXPECT_EQ(second.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, ExceptionFromAHandlerLeavesAfterTheWindowIsGone) {
    Script({"CLICK 1030"});
    SettingsDialog dlg;
    dlg.throwOnDetails = true;
    // The exception leaves through DoModal, but only after the window is destroyed and the focus
    // cleared, so neither refers to a dead dialog.
    EXPECT_THROW(dlg.DoModal(), std::runtime_error);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

TEST_F(DialogTest, MissingTemplateAnswersMinusOne) {
    CDialog dlg(4242);
    // No window is ever made, so nothing is recorded either.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_TRUE(lvui::Transcript().empty());
}

TEST_F(DialogTest, ShownHookSeesTheLiveDialog) {
    CString edit;
    BOOL disabled = TRUE;
    // The hook runs while the window exists, the only time its controls can be asked. The flag
    // starts as TRUE and takes the result of IsWindowEnabled, so FALSE at the end shows that the
    // hook ran and that 1031 is disabled.
    AfxSetDialogShownHook([&](CWnd* w) {
        w->GetDlgItemText(1010, edit);
        disabled = w->GetDlgItem(1031)->IsWindowEnabled();
    });
    SettingsDialog dlg;
    dlg.DoModal();
    EXPECT_EQ(edit, "500");
    EXPECT_FALSE(disabled);
}

// ---- a dialog with a tab control and child pages ----

class TabbedDialog;

// A child page inside TabbedDialog. The owner must be set before any key or click arrives, because
// the handlers use it without a check.
class ResultPage : public CDialog {
public:
    ResultPage() = default;
    TabbedDialog* owner = nullptr;
    int destroyed = 0;

protected:
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnNext();
    // Counts the destroy messages, so a test can tell that the page was told exactly once.
    afx_msg void OnDestroy() { ++destroyed; }
    DECLARE_MESSAGE_MAP()
};

class DetailPage : public CDialog {};

// Notes the state of its owner while it is opening, since the owner is enabled again by the time
// DoModal returns.
class NestedDialog : public CDialog {
public:
    explicit NestedDialog(CWnd* parent) : CDialog(104, parent) {}
    BOOL ownerWasDisabled = FALSE;
    bool wasActive = false;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The parent may itself be a child page, so the window asked is the top-level one above
        // it.
        ownerWasDisabled = !m_pParentWnd->GetTopLevelParent()->IsWindowEnabled();
        wasActive = CWnd::GetActiveWindow() == this;
        SetDlgItemText(6037, "Verified time-stamp token has been matched.");
        return TRUE;
    }
};

// Holds the tab control and both pages as members, and shows one page at a time as the selected
// tab changes.
class TabbedDialog : public CDialog {
public:
    TabbedDialog() : CDialog(101) {}
    bool nextRequested = false;
    bool keepDetailsOpen = false;
    INT_PTR nestedResult = 0;
    BOOL nestedSawOwnerDisabled = FALSE;
    bool nestedWasActive = false;
    CTabCtrl m_tab;
    ResultPage m_result;
    DetailPage m_detail;

    void RequestNext() {
        // Both ways out return IDOK, and this flag is what tells the request for the next step
        // from a plain OK.
        nextRequested = true;
        EndDialog(IDOK);
    }

protected:
    // Attaches m_tab to the control during the first exchange. That happens in the base
    // OnInitDialog, which must therefore run before any tab is inserted.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1077, m_tab); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_result.owner = this;
        m_result.Create(102, this);
        m_detail.Create(103, this);
        m_tab.InsertItem(0, "Verification Results");
        // A doubled ampersand stands for one visible ampersand, as a single one would mark a
        // shortcut key.
        m_tab.InsertItem(1, "Comparison && Export");
        // Both pages fill the same rectangle, so one of them has to be hidden at any time.
        m_result.MoveWindow(14, 36, 525, 303);
        m_detail.MoveWindow(14, 36, 525, 303);
        m_result.SetDlgItemText(1046, "Data has not been edited after time-stamping.");
        m_detail.SetDlgItemText(1076, "Integrity confirmed.");
        // Selecting a tab from code sends no change notification, so the first page is shown by
        // hand on the next line.
        m_tab.SetCurSel(0);
        m_result.ShowWindow(SW_SHOW);
        return TRUE;
    }
    // TRUE in the result refuses the change: the selection stays and OnSelChange does not follow.
    afx_msg void OnSelChanging(NMHDR*, LRESULT* result) { *result = keepDetailsOpen ? TRUE : FALSE; }
    afx_msg void OnSelChange(NMHDR*, LRESULT* result) {
        // This notification arrives after the change, so the current selection is already the new
        // page.
        int page = m_tab.GetCurSel();
        m_result.ShowWindow(page == 0 ? SW_SHOW : SW_HIDE);
        m_detail.ShowWindow(page == 1 ? SW_SHOW : SW_HIDE);
        *result = 0;
    }
    afx_msg void OnDetails() {
        NestedDialog nested(this);
        // Blocks until the nested dialog ends. Its notes are then copied, because the object goes
        // at the end of this function.
        nestedResult = nested.DoModal();
        nestedSawOwnerDisabled = nested.ownerWasDisabled;
        nestedWasActive = nested.wasActive;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TabbedDialog, CDialog)
ON_NOTIFY(TCN_SELCHANGING, 1077, &TabbedDialog::OnSelChanging)
ON_NOTIFY(TCN_SELCHANGE, 1077, &TabbedDialog::OnSelChange)
ON_BN_CLICKED(1001, &TabbedDialog::OnDetails)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(ResultPage, CDialog)
ON_BN_CLICKED(6015, &ResultPage::OnNext)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void ResultPage::OnNext() { owner->RequestNext(); }

// Sees ENTER before the usual dialog handling. On the focused button 6015 it asks for the next
// step, and anywhere else it ends the owner with OK. ESCAPE and other keys go on to the base
// class.
BOOL ResultPage::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
        if (GetFocus() == GetDlgItem(6015))
            OnNext();
        else
            owner->EndDialog(IDOK);
        // Reports the key as handled, so that it does not press a default button as well.
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

TEST_F(DialogTest, TabsShowOnePageAtATime) {
    Script({"TAB 1", "OK"});
    TabbedDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    auto shown = Entries("Dialog");
    ASSERT_EQ(shown.size(), 2u);
    // The second page is hidden, so its edit 1076 is missing from this first picture.
    EXPECT_EQ(shown[0].text,
              "button 1: OK\n"
              "button 1001: Details (D)\n"
              "tabs 1077: [Verification Results] | Comparison & Export\n"
              "button 6015: View Time-Stamp for Extension of Validity (T)\n"
              "label: Time-Stamp Verification Results:\n"
              "edit 1046: Data has not been edited after time-stamping.");
    EXPECT_TRUE(Has(shown[1].text, "tabs 1077: Verification Results | [Comparison & Export]"));
    EXPECT_TRUE(Has(shown[1].text, "edit 1076: Integrity confirmed."));
    EXPECT_FALSE(Has(shown[1].text, "edit 1046"));
    // The pages went with the dialog, each told once.
    EXPECT_EQ(dlg.m_result.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_tab.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_result.destroyed, 1);
}

TEST_F(DialogTest, APageCanRefuseToBeLeft) {
    Script({"TAB 1"});
    TabbedDialog dlg;
    dlg.keepDetailsOpen = true;
    // The script holds no closing action, so the dialog ends by its default button.
    dlg.DoModal();
    auto shown = Entries("Dialog");
    ASSERT_EQ(shown.size(), 1u); // nothing changed on the screen
    EXPECT_TRUE(Has(shown[0].text, "[Verification Results]"));
}

TEST_F(DialogTest, PageButtonsAndKeysEndTheOwner) {
    struct Case {
        std::vector<const char*> script;
        INT_PTR result;
        bool next;
    };
    // The button on the page sets the flag whether clicked or pressed by ENTER. The other rows end
    // the owner without it.
    const Case cases[] = {
        {{"CLICK 6015"}, IDOK, true},   {{"FOCUS 6015", "KEY ENTER"}, IDOK, true},
        {{"KEY ENTER"}, IDOK, false},   {{"KEY ESCAPE"}, IDCANCEL, false},
        {{"CLICK 2"}, IDCANCEL, false}, // no Cancel button: the dialog's Cancel all the same
    };
    for (const Case& c : cases) {
        // Actions left over from the previous case must not reach this dialog.
        lvui::ClearScript();
        for (const char* a : c.script)
            lvui::ScriptAction(a);
        TabbedDialog dlg;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.script.back();
        EXPECT_EQ(dlg.nextRequested, c.next) << c.script.back();
    }
}

TEST_F(DialogTest, NestedDialogOwnsTheScreenWhileItRuns) {
    // Taken by the outer dialog, whose handler then runs the nested one inside it.
    lvui::ScriptAction("CLICK 1001");
    lvui::ScriptAction("CANCEL", "Comparison Result"); // kept for the nested dialog
    TabbedDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.nestedResult, IDCANCEL);
    EXPECT_TRUE(dlg.nestedSawOwnerDisabled);
    EXPECT_TRUE(dlg.nestedWasActive);
    auto shown = Entries("Dialog");
    // The outer dialog looks the same after the nested one closes, so it is not recorded a second
    // time.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, "Comparison Result");
    EXPECT_TRUE(Has(shown[1].text, "edit 6037: Verified time-stamp token has been matched."));
}

// ---- lists, timers and modeless dialogs ----

class ListsDialog : public CDialog {
public:
    ListsDialog() : CDialog(120) {}
    CListCtrl m_list;
    int selections = 0;
    bool timerFired = false;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1045, m_list); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_list.InsertColumn(0, "Time-Stamp Generation Time", LVCFMT_LEFT);
        m_list.InsertColumn(1, "File Name", LVCFMT_LEFT);
        for (const char* t : {"2024/05/01 12:00:00", "2024/05/02 13:00:00"}) {
            // Each row goes in at the top, so the later date ends up first. The returned index is
            // needed to fill the second column of the same row.
            int row = m_list.InsertItem(0, t); // newest first
            m_list.SetItemText(row, 1, "/docs/a.pdf");
        }
        m_list.SetColumnWidth(0, m_list.GetStringWidth("Time-Stamp Generation Time") + 12);
        auto* box = static_cast<CListBox*>(GetDlgItem(1047));
        box->AddString("first");
        box->AddString("second");
        SetDlgItemText(1046, "There are 2 logs.");
        // Twenty seconds is longer than the test should take. The script makes the timer expire on
        // request.
        SetTimer(50, 20000, nullptr);
        return TRUE;
    }
    afx_msg void OnSelect() { ++selections; }
    afx_msg void OnTimer(UINT_PTR id) {
        // A window timer repeats until it is killed.
        KillTimer(id);
        timerFired = true;
        EndDialog(IDCANCEL);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListsDialog, CDialog)
ON_LBN_SELCHANGE(1047, &ListsDialog::OnSelect)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(DialogTest, ListsShowTheirRowsAndTimersExpireOnRequest) {
    // Timer 51 was never set and is refused. Timer 50 ends the dialog with IDCANCEL, so no default
    // button follows and three actions remain.
    Script({"SELECT 1047 1", "TIMER 51", "TIMER 50"});
    ListsDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.selections, 1);
    EXPECT_TRUE(dlg.timerFired);
    auto shown = Entries("Dialog");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              "button 1: OK\n"
              "list 1045: Time-Stamp Generation Time | File Name\n"
              "    2024/05/02 13:00:00 | /docs/a.pdf\n"
              "    2024/05/01 12:00:00 | /docs/a.pdf\n"
              "list 1047:\n"
              "    first\n"
              "    second\n"
              "label 1046: There are 2 logs.");
    // The mark stands before the selected row.
    EXPECT_TRUE(Has(shown[1].text, "    > second"));
    auto actions = Entries("Action");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[1].answer, 0); // no such timer
}

TEST_F(DialogTest, ModelessDialogLivesUntilDestroyed) {
    // Kept on the heap so that the object can be destroyed in the middle of the test.
    auto dlg = std::make_unique<SettingsDialog>();
    ASSERT_TRUE(dlg->Create(100));
    EXPECT_FALSE(dlg->IsWindowVisible()); // the template does not say VISIBLE
    dlg->ShowWindow(SW_SHOW);
    // No modal loop is running to take actions from a script, so they are sent to the dialog
    // directly.
    EXPECT_TRUE(AfxDoUserAction(dlg.get(), "CLICK 1030"));
    EXPECT_EQ(dlg->detailsClicks, 1);
    EXPECT_TRUE(AfxDoUserAction(dlg.get(), "OK"));
    EXPECT_FALSE(dlg->IsWindowVisible()); // EndDialog hides a modeless dialog
    EXPECT_NE(dlg->m_hWnd, nullptr);
    CWnd* edit = dlg->GetDlgItem(1010);
    ASSERT_NE(edit, nullptr);
    // The handle is saved because the control's object must not be touched once the dialog is
    // gone. The lookup by handle then shows that its entry has been removed.
    HWND editHandle = edit->m_hWnd;
    dlg.reset(); // the object goes: its window and controls go too
    EXPECT_EQ(CWnd::FromHandlePermanent(editHandle), nullptr);
}

TEST_F(DialogTest, GeometryFollowsMovesInClientCoordinates) {
    SettingsDialog dlg;
    ASSERT_TRUE(dlg.Create(100));
    CRect window, client;
    dlg.GetWindowRect(&window);
    dlg.GetClientRect(&client);
    // A dialog unit is a quarter of the base width across and an eighth of the base height down.
    // With 6 and 13, 200 units give 300 pixels and 150 units give 243, as the fraction is dropped.
    EXPECT_EQ(client.Width(), 200 * 6 / 4);
    EXPECT_EQ(client.Height(), 150 * 13 / 8);
    EXPECT_GT(window.Height(), client.Height()); // the title bar
    CWnd* ok = dlg.GetDlgItem(IDOK);
    CRect r;
    ok->GetWindowRect(&r);
    // Window rectangles are in screen coordinates, while MoveWindow on a child expects those of
    // its parent's client area.
    dlg.ScreenToClient(&r);
    EXPECT_EQ(r.left, 140 * 6 / 4);
    EXPECT_EQ(r.top, 130 * 13 / 8);
    // The top was 130 * 13 / 8 = 211, so the button moves up to 51.
    ok->MoveWindow(r.left, r.top - 160, r.Width(), r.Height());
    CRect moved;
    ok->GetWindowRect(&moved);
    dlg.ScreenToClient(&moved);
    EXPECT_EQ(moved.top, r.top - 160);
    // A top-level window is placed in screen coordinates, so this rectangle needs no conversion.
    dlg.MoveWindow(window.left, window.top, window.Width(), window.Height() - 160);
    CRect shorter;
    dlg.GetWindowRect(&shorter);
    EXPECT_EQ(shorter.Height(), window.Height() - 160);
    dlg.DestroyWindow();
}

} // namespace
