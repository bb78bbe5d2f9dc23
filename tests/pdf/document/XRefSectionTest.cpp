#include "PDFSXRef.h"
#include "VisitedOffsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(PDFSXRef, LookupsWalkNewestToOldest) {
    auto* head = new PDFSXRef();
    head->SetRevision(0);
    head->AddInUse(5, 0, 1234, 0);
    auto* older = new PDFSXRef(head);
    older->SetRevision(1);
    older->AddFree(4, 0, 0, 1);
    older->AddFree(5, 0, 1, 1);
    older->AddInUse(6, 0, 99, 1);
    EXPECT_EQ(head->GetEntryType(5), XRefEntry::kInUse);
    EXPECT_EQ(older->GetEntryType(5), XRefEntry::kFree);
    EXPECT_EQ(head->GetEntryType(7), XRefEntry::kNone);
    ASSERT_NE(head->FindObject(6), nullptr);
    EXPECT_EQ(head->FindObject(6)->field2, 99u);
    // A free entry whose next-free field is 0 is passed over.
    EXPECT_EQ(head->FindObject(4), nullptr);
    EXPECT_EQ(head->FindEntry(5, 1), nullptr);
    EXPECT_NE(head->FindEntry(5, 0), nullptr);
    EXPECT_EQ(head->GetEntryTypeInRevision(5, 1), XRefEntry::kFree);
    EXPECT_EQ(head->FindEntryInRevision(6, 0, 0), nullptr);
    EXPECT_NE(head->FindEntryInRevision(6, 0, 1), nullptr);
    EXPECT_EQ(older->GetHead(), head);
    EXPECT_EQ(head->GetMaxObjNum(), 6);
    EXPECT_EQ(head->GetEntryCount(), 4);
    delete head;
}

TEST(PDFSXRef, EmptySectionAndGenerations) {
    PDFSXRef s;
    EXPECT_EQ(s.GetFirstObjNum(), -1);
    EXPECT_EQ(s.GetMaxObjNum(), -2);
    EXPECT_EQ(s.GetGeneration(3), 0xFFFF);
    s.AddInUse(3, 2, 10, 0);
    EXPECT_EQ(s.GetGeneration(3), 2);
}

TEST(PDFSXRef, WritesClassicTableLines) {
    auto* a = new PDFSXRef();
    a->AddFree(0, 0, 65535, 0);
    auto* b = new PDFSXRef(a);
    b->AddInUse(7, 0, 15, 0);
    b->AddCompressed(8, 3, 12, 0);
    std::string out;
    a->Write(out, 100);
    EXPECT_EQ(out, "xref\n0 1\n0000000000 65535 f\r\n7 2\n0000000015 00000 n\r\n0000000012 00000 n\r\n");
    EXPECT_EQ(a->GetOffset(), 100u);
    EXPECT_EQ(b->GetOffset(), 100u + 5 + 4 + 20);
    delete a;
}

TEST(PDFSXRef, EncodesStreamRows) {
    auto* a = new PDFSXRef();
    a->AddFree(0, 0, 65535, 0);
    a->AddInUse(1, 0, 0x01020304, 0);
    a->AddCompressed(2, 5, 9, 0);
    auto* b = new PDFSXRef(a);
    b->AddInUse(10, 1, 77, 0);
    std::vector<std::uint8_t> rows(4 * 7, 0xEE);
    std::vector<int> index;
    EXPECT_EQ(a->EncodeStreamEntries(rows.data(), index, 0), 4);
    EXPECT_EQ(index, (std::vector<int>{0, 3, 10, 1}));
    const std::vector<std::uint8_t> expect{0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 1, 2, 3, 4,  0, 0,
                                           2, 0, 0, 0, 9, 0,    5,    1, 0, 0, 0, 77, 0, 1};
    EXPECT_EQ(rows, expect);
    delete a;
}

TEST(PDFSXRef, OneEntryThenManyAnswerAlike) {
    PDFSXRef section;
    section.AddInUse(7, 2, 700, 0);
    EXPECT_TRUE(section.IsConsecutive());
    ASSERT_EQ(section.GetCount(), 1);
    EXPECT_EQ(section.GetEntry(0).field2, 700u);
    EXPECT_NE(section.FindEntry(7, 2), nullptr);
    // Growing past the one entry kept in place keeps every entry and the order of the numbers.
    for (int n = 8; n < 40; ++n)
        section.AddInUse(n, 0, static_cast<std::uint64_t>(n) * 100, 0);
    EXPECT_TRUE(section.IsConsecutive());
    ASSERT_EQ(section.GetCount(), 33);
    EXPECT_EQ(section.GetEntry(0).generation, 2);
    EXPECT_EQ(section.FindObject(39)->field2, 3900u);
    EXPECT_EQ(section.GetMaxObjNum(), 39);
    section.AddCompressed(3, 5, 12, 0);
    EXPECT_FALSE(section.IsConsecutive());
    ASSERT_NE(section.FindObject(3), nullptr);
    EXPECT_EQ(section.FindObject(3)->streamIndex, 5);
    EXPECT_EQ(section.FindObject(20)->field2, 2000u);

    PDFSXRef reserved;
    reserved.Reserve(1);
    reserved.AddFree(0, 0, 65535, 0);
    reserved.Reserve(3);
    reserved.AddInUse(1, 0, 15, 0);
    ASSERT_EQ(reserved.GetCount(), 2);
    EXPECT_EQ(reserved.GetEntry(0).generation, 65535);
    EXPECT_EQ(reserved.GetEntry(1).field2, 15u);
    EXPECT_TRUE(reserved.IsConsecutive());
}

TEST(XRefEntrySet, KeysOnTheWholeObjectNumber) {
    XRefEntry e1{.field2 = 10, .objectNumber = 1, .revision = 0, .type = 1};
    XRefEntry e65537{.field2 = 20, .objectNumber = 65537, .revision = 0, .type = 1};
    XRefEntry e70000{.field2 = 30, .objectNumber = 70000, .revision = 0, .type = 1};
    XRefEntry e4464{.field2 = 40, .objectNumber = 4464, .revision = 0, .type = 1};
    XRefEntrySet set;
    EXPECT_TRUE(set.Insert(e1));
    EXPECT_TRUE(set.Insert(e65537));
    EXPECT_TRUE(set.Insert(e70000));
    EXPECT_TRUE(set.Insert(e4464));
    EXPECT_EQ(set.Size(), 4u);

    XRefEntry rev0{.field2 = 1, .objectNumber = 5, .revision = 0, .type = 1},
        rev1{.field2 = 2, .objectNumber = 5, .revision = 1, .type = 1};
    XRefEntrySet byRevision;
    EXPECT_TRUE(byRevision.Insert(rev0));
    EXPECT_TRUE(byRevision.Insert(rev1));
    XRefEntrySet blind(true);
    EXPECT_TRUE(blind.Insert(rev0));
    EXPECT_FALSE(blind.Insert(rev1));
    EXPECT_EQ(blind.begin()->field2, 1u);
}

// A chain usually runs to ever smaller offsets, but a /Prev may point forward and back again:
// whatever the order, an offset seen before is caught, and only that one.
TEST(VisitedOffsets, CatchesTheFirstOffsetSeenTwiceInAnyOrder) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> offsets;
        int firstRepeat; // index into offsets, -1 for none
    };
    const Case cases[] = {
        {"descending", {900, 700, 500, 100, 0}, -1},
        {"back to the newest", {900, 700, 500, 900}, 3},
        {"forward then back", {500, 800, 300, 800}, 3},
        {"forward offset seen again while descending", {500, 800, 300, 200, 800}, 4},
        {"descending offset seen again after a forward one", {500, 300, 800, 300}, 3},
        {"forward ones only", {100, 200, 300, 400}, -1},
        {"the same twice at once", {100, 100}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisitedOffsets<std::int64_t> visited;
        int repeat = -1;
        for (std::size_t i = 0; i < c.offsets.size() && repeat < 0; ++i)
            if (!visited.Insert(c.offsets[i])) repeat = static_cast<int>(i);
        EXPECT_EQ(repeat, c.firstRepeat);
        visited.clear();
        EXPECT_TRUE(visited.Insert(c.offsets[0]));
    }
}
