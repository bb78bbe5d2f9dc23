// The tip window of a temporary stamp over the UI broker and the host's virtual clock.
#include "AcrobatDocumentInfo.h"
#include "DlgFigureHint.h"
#include "HostedDocument.h"
#include "PDFStampFigure.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

namespace {

// Stays -1 until the stub below is called, so a test can tell no call at all from a call with
// false, which stores 0.
int gCancelAsked = -1;
void CancelPlacement(bool ask) { gCancelAsked = ask ? 1 : 0; }

// Each test gets a fresh one-page document, its record and a tip that the record points to. The
// members are destroyed in reverse order, so the document is closed before its folder goes.
class FigureHint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1)));
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        static void* stamper[6] = {};
        static const host::Table table{"LVStamperHFT", 1, 6, stamper};
        // The table holds the address of the static slot array, so an entry filled in after the
        // table was built still counts.
        stamper[5] = reinterpret_cast<void*>(&CancelPlacement);
        host::InstallTable(&table);
        record_ = hosted_->Record();
        tip_ = new DlgFigureHint(record_, nullptr);
        ASSERT_TRUE(tip_->Create(DlgFigureHint::IDD));
        record_->SetFigureHint(tip_);
    }
    lvtest::TempDir dir_;
    std::string path_ = dir_.File("doc.pdf");
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    AcrobatDocumentInfo* record_ = nullptr;
    DlgFigureHint* tip_ = nullptr;
};

TEST_F(FigureHint, ClosesAfterTwentySecondsOfVirtualTimeAndNotOnEnter) {
    tip_->SendMessage(WM_COMMAND, IDOK, 0); // Enter and the Close button
    // 19999 and then 1 more make exactly 20000 ms, so the pair of checks pins the limit to the
    // millisecond.
    ASSERT_TRUE(hosted_->Session().Run("wait 19999"));
    EXPECT_EQ(record_->GetFigureHint(), tip_);
    ASSERT_TRUE(hosted_->Session().Run("wait 1"));
    EXPECT_EQ(record_->GetFigureHint(), nullptr);
}

TEST_F(FigureHint, EscapeCancelsThePlacementWhileAFigureIsHeldAndTheCheckBoxTurnsTheTipOff) {
    EXPECT_TRUE(tip_->GetShowAgain());
    tip_->SendMessage(WM_COMMAND, DlgFigureHint::kCheckId, 0); // BN_CLICKED
    EXPECT_FALSE(tip_->GetShowAgain());
    record_->SetStampFigure(new PDFStampFigure);
    gCancelAsked = -1;
    tip_->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(gCancelAsked, 1);
    EXPECT_EQ(record_->GetFigureHint(), tip_);
    // The test deletes the figure itself and clears the record's pointer, so the teardown meets no
    // dangling figure.
    delete record_->GetStampFigure();
    record_->SetStampFigure(nullptr);
}

} // namespace
