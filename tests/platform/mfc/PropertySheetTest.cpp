// Property sheets: pages made when first chosen, leaving a page that fails its checks, OK and
// Cancel reaching only the pages that were shown.
#include "DialogTestSupport.h"

namespace {

// The counters show which page callbacks the sheet ran and how often; the two data members should
// change only through a successful exchange.
class ActionPage : public CPropertyPage {
public:
    ActionPage() : CPropertyPage(110) {}
    int m_numMaxLog = 500;
    int m_showTips = 1;
    int okCalls = 0;
    int initCalls = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        CPropertyPage::DoDataExchange(dx);
        // The exchange runs in both directions, and the check belongs only to saving. It comes
        // before DDX_Text so that a refused value never reaches m_numMaxLog.
        if (dx->m_bSaveAndValidate) {
            CString text;
            GetDlgItemText(1010, text);
            // atoi returns 0 for text that is not a number, and 0 is below the lower limit, so
            // such text is refused in the same way.
            int value = std::atoi(text);
            if (value < 100 || value > 99999) {
                MessageBox("Please enter an integer between 100 and 99999.", "lumivane KAVELMOR", MB_ICONWARNING);
                // PrepareEditCtrl names the control that gets the focus back, so it must come
                // before Fail, which throws and skips the DDX calls below.
                dx->PrepareEditCtrl(1010);
                dx->Fail();
            }
        }
        DDX_Text(dx, 1010, m_numMaxLog);
        DDX_Check(dx, 1013, m_showTips);
    }
    BOOL OnInitDialog() override {
        ++initCalls;
        return CPropertyPage::OnInitDialog();
    }
    void OnOK() override {
        ++okCalls;
        CPropertyPage::OnOK();
    }
};

class FormatPage : public CPropertyPage {
public:
    FormatPage() : CPropertyPage(111) {}
    int offsetMinutes = 540;
    int okCalls = 0;
    int lastDelta = 0;

protected:
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        auto* dates = static_cast<CComboBox*>(GetDlgItem(1027));
        dates->AddString("2024/05/01");
        dates->AddString("01.05.2024");
        dates->SetCurSel(0);
        ShowOffset();
        return TRUE;
    }
    void ShowOffset() {
        CString s;
        // The sign takes one of the three places, so 540 minutes are shown as +09:00 and 600 as
        // +10:00.
        s.Format("%+03d:%02d", offsetMinutes / 60, std::abs(offsetMinutes % 60));
        SetDlgItemText(1077, s);
    }
    afx_msg void OnHoursSpin(NMHDR* hdr, LRESULT* result) {
        auto* nm = reinterpret_cast<NMUPDOWN*>(hdr);
        lastDelta = nm->iDelta;
        // The step is subtracted, so a delta of -1 adds an hour: 540 becomes 600. The zero result
        // lets the control carry out its own change.
        offsetMinutes -= nm->iDelta * 60;
        ShowOffset();
        *result = 0;
    }
    void OnOK() override { ++okCalls; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormatPage, CPropertyPage)
ON_NOTIFY(UDN_DELTAPOS, 1068, &FormatPage::OnHoursSpin)
END_MESSAGE_MAP()

TEST_F(DialogTest, SheetShowsTheFirstPageAndOkReachesOnlyShownPages) {
    ActionPage action;
    FormatPage format;
    CPropertySheet sheet(900u); // "Preferences"
    // This flag takes away the Apply button, which is why the listing below ends with OK and
    // Cancel.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&action);
    sheet.AddPage(&format);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(action.okCalls, 1);
    // The second page was never chosen, so the sheet never made it and has nothing to confirm
    // there.
    EXPECT_EQ(format.okCalls, 0);
    auto shown = Entries("Dialog");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Preferences");
    EXPECT_EQ(shown[0].text,
              "tabs 12320: [Operation Settings] | Date/Time Format\n"
              "label: Maximum number of log records (L):\n"
              "edit 1010: 500\n"
              "check 1013: [x] Show Tips (G)\n"
              "button 1: OK\n"
              "button 2: Cancel");
    // The page object outlives its window, which is gone once DoModal returns.
    EXPECT_EQ(action.m_hWnd, nullptr);
}

// The value 99 is refused twice, once by the tab change and once by OK, and the sheet stays on the
// first page. With 250 the tab change succeeds, the spin step moves the offset from 540 to 600,
// and the last click closes the sheet.
TEST_F(DialogTest, APageWithBadDataCannotBeLeft) {
    // CLICK 1, not OK: a plain answer would go to the first message box instead.
    Script({"TEXT 1010 99", "TAB 1", "CLICK 1", "TEXT 1010 250", "TAB 1", "SPIN 1068 -1", "CLICK 1"});
    ActionPage action;
    FormatPage format;
    CPropertySheet sheet("Preferences");
    sheet.AddPage(&action);
    sheet.AddPage(&format);
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(action.m_numMaxLog, 250);
    // A refused change of tab keeps the page as it is, so it is initialised only once.
    EXPECT_EQ(action.initCalls, 1);
    EXPECT_EQ(format.offsetMinutes, 600);
    EXPECT_EQ(format.lastDelta, -1);
    EXPECT_EQ(action.okCalls, 1);
    EXPECT_EQ(format.okCalls, 1);
    auto boxes = Entries("MessageBox");
    ASSERT_EQ(boxes.size(), 2u); // leaving and OK both refused once
    EXPECT_EQ(boxes[0].text, "Please enter an integer between 100 and 99999.");
    auto shown = Entries("Dialog");
    EXPECT_TRUE(Has(shown.back().text, "edit 1077: +10:00"));
    EXPECT_TRUE(Has(shown.back().text, "tabs 12320: Operation Settings | [Date/Time Format]"));
}

TEST_F(DialogTest, CancelLeavesThePagesData) {
    // These steps change the controls alone. The members are written by the saving exchange, which
    // Cancel never starts.
    Script({"TEXT 1010 250", "UNCHECK 1013", "CANCEL"});
    ActionPage action;
    CPropertySheet sheet("Preferences");
    sheet.AddPage(&action);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(action.m_numMaxLog, 500);
    EXPECT_EQ(action.m_showTips, 1);
    EXPECT_EQ(action.okCalls, 0);
}

TEST_F(DialogTest, ApplyStaysDisabledUntilAPageIsModified) {
    ActionPage action;
    CPropertySheet sheet("Preferences");
    sheet.AddPage(&action);
    // Both start with the opposite of the expected value, so the test also fails if the hook is
    // never called.
    BOOL applyEnabled = TRUE, afterModify = FALSE;
    // The hook holds references to locals of this test, so it must not be called later; TearDown
    // removes it before another test shows a dialog.
    AfxSetDialogShownHook([&](CWnd* w) {
        applyEnabled = w->GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled();
        action.SetModified();
        afterModify = w->GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled();
    });
    // Apply runs OnOK but leaves the sheet open, so a second step is needed to end it.
    Script({"CLICK 12321", "CANCEL"});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_FALSE(applyEnabled);
    EXPECT_TRUE(afterModify);
    EXPECT_EQ(action.okCalls, 1); // Apply
}

// A page whose up-down control runs from 0 to 10 and starts at 5; OK keeps where it stood.
class SpinPage : public CPropertyPage {
public:
    SpinPage() : CPropertyPage(111) {}
    // The value lies outside the range 0 to 10, so it would reveal that OnOK did not run.
    int posAtOk = -1;

protected:
    CSpinButtonCtrl* Spin() { return static_cast<CSpinButtonCtrl*>(GetDlgItem(1068)); }
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        Spin()->SetRange32(0, 10);
        Spin()->SetPos(5);
        return TRUE;
    }
    // The position has to be read here, while the control still has a window; after DoModal it is
    // too late.
    void OnOK() override { posAtOk = Spin()->GetPos(); }
};

TEST_F(DialogTest, ScriptedSpinStepsStayInRange) {
    struct Case {
        const char* action;
        int pos;
        int applied;
    } cases[] = {
        {"SPIN 1068 2147483647", 10, 1}, // a huge step stops at the end of the range
        {"SPIN 1068 -2147483648", 0, 1}, // and at its start
        {"SPIN 1068 4294967295", 5, 0},  // not an int: ignored, not taken as -1
        {"SPIN 1068 -3", 2, 1},
    };
    for (const Case& c : cases) {
        // Clearing makes actions[0] the step of this case. The new page and sheet start again at
        // 5, so -3 gives 2 whatever the case before did.
        lvui::ClearTranscript();
        Script({c.action, "CLICK 1"});
        SpinPage page;
        CPropertySheet sheet("Preferences");
        sheet.AddPage(&page);
        EXPECT_EQ(sheet.DoModal(), IDOK) << c.action;
        EXPECT_EQ(page.posAtOk, c.pos) << c.action;
        auto actions = Entries("Action");
        ASSERT_FALSE(actions.empty()) << c.action;
        EXPECT_EQ(actions[0].text, c.action);
        EXPECT_EQ(actions[0].answer, c.applied) << c.action;
    }
}

} // namespace
