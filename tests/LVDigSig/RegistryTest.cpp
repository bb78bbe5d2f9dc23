// The document registry inside this program: records for documents that are only handles here
// (the registry never looks into a document).
#include "AcrobatDocumentInfo.h"
#include "DocumentRegistry.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The registry keeps its records outside the fixture, so what one test adds is still there for the
// next unless it is forgotten. The tests compare neighbours and the newest record and therefore
// need an empty chain at the start.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each record reads the settings file: keep it in this test's folder.
        ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    }
    // Forgets all three handles, whether or not the test made records for them, because forgetting
    // an untracked document changes nothing. A new handle used in a test has to be added to this
    // list.
    void TearDown() override {
        for (host::PDDoc d : {A(), B(), C()})
            ForgetTrackedDocument(d);
    }
    // Builds made-up addresses 16 bytes apart: Doc(1) is 0x1010 and Doc(3) is 0x1030. They serve
    // as keys and must not be dereferenced.
    static host::PDDoc Doc(int n) {
        return reinterpret_cast<host::PDDoc>(static_cast<std::uintptr_t>(0x1000 + 16 * n));
    }
    static host::PDDoc A() { return Doc(1); }
    static host::PDDoc B() { return Doc(2); }
    static host::PDDoc C() { return Doc(3); }
    lvtest::TempDir dir_;
};

TEST_F(RegistryTest, ARecordIsMadeOnceAndChainedBehindTheNewest) {
    AcrobatDocumentInfo* a = GetTrackedDocumentInfo(A(), true);
    AcrobatDocumentInfo* b = GetTrackedDocumentInfo(B(), true);
    EXPECT_EQ(GetTrackedDocumentInfo(A(), true), a);
    // With false the lookup does not create a record, so C answers null and B is still the newest
    // below.
    EXPECT_EQ(GetTrackedDocumentInfo(C(), false), nullptr);
    EXPECT_EQ(b->GetPrevious(), a);
    EXPECT_EQ(a->GetNext(), b);
    EXPECT_EQ(NewestTrackedDocumentInfo(), b);
}

TEST_F(RegistryTest, ForgettingTheNewestLeavesTheMiddleOneNewest) {
    AcrobatDocumentInfo* a = GetTrackedDocumentInfo(A(), true);
    AcrobatDocumentInfo* b = GetTrackedDocumentInfo(B(), true);
    GetTrackedDocumentInfo(C(), true);
    ForgetTrackedDocument(C());
    EXPECT_EQ(NewestTrackedDocumentInfo(), b);
    EXPECT_EQ(b->GetNext(), nullptr);
    EXPECT_EQ(b->GetPrevious(), a);
    EXPECT_EQ(GetTrackedDocumentInfo(C(), false), nullptr);
}

TEST_F(RegistryTest, ForgettingTheMiddleLinksItsNeighbours) {
    AcrobatDocumentInfo* a = GetTrackedDocumentInfo(A(), true);
    GetTrackedDocumentInfo(B(), true);
    AcrobatDocumentInfo* c = GetTrackedDocumentInfo(C(), true);
    ForgetTrackedDocument(B());
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrevious(), a);
    EXPECT_EQ(NewestTrackedDocumentInfo(), c);
    // Forgetting what is not tracked changes nothing.
    ForgetTrackedDocument(B());
    EXPECT_EQ(a->GetNext(), c);
}

TEST_F(RegistryTest, AForgottenDocumentGetsANewRecordBehindTheNewestOfThatTime) {
    GetTrackedDocumentInfo(A(), true);
    AcrobatDocumentInfo* b = GetTrackedDocumentInfo(B(), true);
    // The flag goes on the neighbour B, which stays tracked, so the check below shows that A's new
    // record does not take over B's state.
    b->SetFlags(AcrobatDocumentInfo::kActiveForSigning);
    ForgetTrackedDocument(A());
    AcrobatDocumentInfo* again = GetTrackedDocumentInfo(A(), true);
    EXPECT_EQ(again->GetPrevious(), b);
    EXPECT_FALSE(again->TestFlags(AcrobatDocumentInfo::kActiveForSigning));
    EXPECT_EQ(NewestTrackedDocumentInfo(), again);
}

TEST_F(RegistryTest, BusyRecordsIgnoreChangesButNotCleaning) {
    AcrobatDocumentInfo* a = GetTrackedDocumentInfo(A(), true);
    host::PDDoc doc = A();
    // While the busy count is raised a change is ignored, but marking the document unchanged still
    // clears the dirty state. The first call takes the handle's address, the second the handle
    // itself.
    a->ChangeBusyCount(true);
    MarkDocumentChanged(&doc);
    EXPECT_FALSE(a->WasDirty());
    a->ChangeBusyCount(false);
    MarkDocumentChanged(&doc);
    EXPECT_TRUE(a->WasDirty());
    a->ChangeBusyCount(true);
    MarkDocumentUnchanged(doc);
    EXPECT_FALSE(a->WasDirty());
}

} // namespace
