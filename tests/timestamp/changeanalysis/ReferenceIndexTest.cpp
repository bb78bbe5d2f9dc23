// The references the judge follows are those the engine's readers read, in every state.
#include "JudgeChain.h"
#include "JudgeReferenceIndex.h"
#include "JudgeTestSupport.h"
#include "PDDocEx.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using jtest::Builder;

// The base objects with the page's content stream 4 and the metadata stream 10, not yet ended.
void AddBase(Builder& b, const std::string& content) {
    for (const auto& [n, body] : jtest::BaseObjects())
        b.AddObject(n, body);
    b.AddStream(4, "", content);
    b.AddStream(10, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
}

// A document opened and its reference index built; built is false (after a failure) when the
// document does not open.
struct Indexed {
    explicit Indexed(const std::string& pdf) : open(pdf) {
        if (open.Result() != 1) {
            ADD_FAILURE() << "the document does not open: " << open.Result();
            return;
        }
        chain = std::make_unique<judge::JudgeChain>(open.Doc());
        index.Build(open.Doc(), *chain);
        built = true;
    }
    catest::OpenPdf open;
    std::unique_ptr<judge::JudgeChain> chain;
    judge::ReferenceIndex index;
    bool built = false;
};

TEST(ReferenceIndex, RowsNameTheReferrerAndTheKeyPath) {
    const std::string pdf = jtest::Document(jtest::Unchanged());
    Indexed indexed(pdf);
    ASSERT_TRUE(indexed.built);
    const judge::ReferenceIndex& index = indexed.index;
    std::vector<std::string> found;
    index.ForReferrers(
        5, 0,
        [&](const judge::ReferenceIndex::Row& row) {
            found.push_back(std::to_string(index.DefAt(row.def).num) + index.Slot(row.slot));
        },
        [](std::int32_t) { FAIL() << "no definition is unreadable"; });
    EXPECT_EQ(found, std::vector<std::string>{"3/Resources/Font/F1"});
    // Both states of the update: the page's second definition refers too.
    found.clear();
    index.ForReferrers(
        3, 1, [&](const judge::ReferenceIndex::Row& row) { found.push_back(index.Slot(row.slot)); },
        [](std::int32_t) {});
    EXPECT_EQ(found, std::vector<std::string>{"/Kids[0]"});
}

// A list written again by each update with one more item (a page's /Annots as stamps add widgets)
// is about a row per item, not per item and update, and every state still finds its own
// definition as the referrer, at the item's own place; an update that drops the first item moves
// the next one to the head.
TEST(ReferenceIndex, AListRewrittenByEveryUpdateKeepsOneRowAnItemAndEachStatesReferrer) {
    constexpr int kUpdates = 40;
    Builder b("1.7");
    AddBase(b, "BT ET");
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    // Update k (1-based) lists widgets 100 .. 100 + k - 1; update 30 drops widget 100.
    std::vector<std::vector<int>> lists(kUpdates + 1);
    for (int k = 1; k <= kUpdates; ++k) {
        for (int j = k >= 30 ? 1 : 0; j < k; ++j)
            lists[static_cast<std::size_t>(k)].push_back(100 + j);
        std::string items;
        for (int w : lists[static_cast<std::size_t>(k)])
            items += std::to_string(w) + " 0 R ";
        b.AddObject(8, "[" + items + "]");
        b.AddObject(100 + k - 1, "<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>");
        b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    }
    Indexed indexed(b.Bytes());
    ASSERT_TRUE(indexed.built);
    const judge::ReferenceIndex& index = indexed.index;
    EXPECT_LT(index.RowCount(), 200u) << "the lists hold " << kUpdates * (kUpdates + 1) / 2 << " items in all";
    for (int s = 0; s <= kUpdates; ++s) {
        const std::vector<int>& list = lists[static_cast<std::size_t>(kUpdates - s)];
        for (int w = 100; w < 100 + kUpdates; ++w) {
            SCOPED_TRACE("widget " + std::to_string(w) + " in state " + std::to_string(s));
            std::vector<std::string> found;
            index.ForReferrers(
                w, s,
                [&](const judge::ReferenceIndex::Row& row) {
                    const judge::ReferenceIndex::Def& def = index.DefAt(row.def);
                    EXPECT_TRUE(def.LiveIn(s));
                    EXPECT_EQ(row.def, index.DefOf(def.num, s));
                    if (def.num == 8) found.push_back(index.Slot(row.slot));
                },
                [](std::int32_t) { FAIL() << "no definition is unreadable"; });
            const auto at = std::find(list.begin(), list.end(), w);
            if (at == list.end())
                EXPECT_TRUE(found.empty());
            else
                EXPECT_EQ(found, std::vector<std::string>{at == list.begin() ? "[0]" : "[]"});
        }
    }
}

// Each number an update lists comes once, as its first entry gives it, whether the update's
// subsections overlap (the same number twice) or stand apart in any order.
TEST(ReferenceIndex, AnUpdateListsEachNumberOnceAsItsFirstEntryGivesIt) {
    Builder b("1.7");
    AddBase(b, "BT ET");
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    const std::string base = b.Bytes();
    const std::int64_t oldInfo = b.OffsetOf(7);
    const std::size_t startxref = base.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const std::string prev = std::to_string(std::stoll(base.substr(startxref + 10)));
    for (bool twice : {true, false}) {
        SCOPED_TRACE(twice ? "7 listed twice" : "subsections out of order");
        std::string pdf = base;
        std::map<int, std::int64_t> at;
        for (const auto& [n, body] :
             std::map<int, std::string>{{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                                        {7, "<< /Producer (new) >>"},
                                        {30, "<< /Producer (later) >>"}}) {
            at[n] = static_cast<std::int64_t>(pdf.size());
            pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        }
        auto line = [](std::int64_t offset) {
            char text[32];
            std::snprintf(text, sizeof text, "%010lld 00000 n\r\n", static_cast<long long>(offset));
            return std::string(text);
        };
        const std::int64_t xref = static_cast<std::int64_t>(pdf.size());
        pdf += "xref\n30 1\n" + line(at[30]) + "7 1\n" + line(at[7]);
        if (twice) pdf += "7 1\n" + line(oldInfo);
        pdf += "5 1\n" + line(at[5]) + "trailer\n<< /Size 31 /Root 1 0 R /Info 7 0 R /Prev " + prev +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        catest::OpenPdf open(pdf);
        ASSERT_EQ(open.Result(), 1);
        ASSERT_NE(open.Doc()->FindEntryAsOf(7, 0), nullptr);
        EXPECT_EQ(open.Doc()->FindEntryAsOf(7, 0)->field2, static_cast<std::uint64_t>(at[7]));
        judge::JudgeChain chain(open.Doc());
        chain.Read();
        std::vector<int> numbers;
        for (const XRefEntry* e : chain.EntriesOf(0)) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e, open.Doc()->FindEntryAsOf(e->objectNumber, 0));
            numbers.push_back(e->objectNumber);
        }
        EXPECT_EQ(numbers, (std::vector<int>{30, 7, 5}));
    }
}

// Thousands of numbers, some referred to by nearly every object and most by a few: each target
// still finds exactly its referrers, at their places, however the rows were read.
TEST(ReferenceIndex, EveryTargetOfAManyNumberedDocumentFindsEachOfItsReferrers) {
    constexpr int kFirst = 100, kObjects = 6000, kHubs = 4;
    Builder b("1.7");
    AddBase(b, "BT ET");
    std::mt19937 rng(11);
    std::map<int, std::vector<std::string>> expected; // target -> referrer and slot ("[0]" or "[]")
    for (int n = kFirst; n < kFirst + kObjects; ++n) {
        std::string body = "[";
        const int items = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < items; ++i) {
            // The first item of every object names one of a few neighbouring hubs.
            const int target =
                i == 0 ? kFirst + static_cast<int>(rng() % kHubs) : kFirst + static_cast<int>(rng() % kObjects);
            body += " " + std::to_string(target) + " 0 R";
            expected[target].push_back(std::to_string(n) + (i == 0 ? "[0]" : "[]"));
        }
        b.AddObject(n, body + " ]");
    }
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    Indexed indexed(b.Bytes());
    ASSERT_TRUE(indexed.built);
    const judge::ReferenceIndex& index = indexed.index;
    int mismatches = 0;
    for (int t = kFirst; t < kFirst + kObjects; ++t) {
        std::vector<std::string> found;
        index.ForReferrers(
            t, 0,
            [&](const judge::ReferenceIndex::Row& row) {
                const int referrer = index.DefAt(row.def).num;
                if (referrer >= kFirst) found.push_back(std::to_string(referrer) + index.Slot(row.slot));
            },
            [](std::int32_t) {});
        std::vector<std::string> want = expected[t];
        std::sort(found.begin(), found.end());
        std::sort(want.begin(), want.end());
        if (found != want && ++mismatches <= 3)
            ADD_FAILURE() << "target " << t << ": " << found.size() << " referrers found, " << want.size()
                          << " expected";
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ReferenceIndex, AChangeIsReachedThroughWhatReadersFollow) {
    const std::vector<jtest::Row> rows = {
        // A page names an object that does not exist yet; a later update fills it.
        {"dangling reference filled later",
         [] {
             jtest::Update u;
             u.hiddenSignature = true;
             u.streams[30] = {"/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "BT (FORGED) Tj ET"};
             return u;
         }(),
         false, JudgeReason::kUnknownPath},
        // A reference to another generation is followed by number.
        {"reference to another generation",
         [] {
             jtest::Update u;
             u.hiddenSignature = true;
             u.objects[31] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
             return u;
         }(),
         false, JudgeReason::kUnknownPath},
        // A number far above the others is indexed as any other (and costs what any other costs).
        {"dangling reference to a far number filled later",
         [] {
             jtest::Update u;
             u.hiddenSignature = true;
             u.objects[8000000] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
             return u;
         }(),
         false, JudgeReason::kUnknownPath},
    };
    std::map<int, std::string> base = jtest::BaseObjects();
    base[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
        "/F2 31 1 R /F3 8000000 0 R >> /XObject << /X 30 0 R >> >> /Annots 8 0 R >>";
    for (const jtest::Row& row : rows) {
        SCOPED_TRACE(row.name);
        const jtest::Judgement j = jtest::Judge(jtest::Document(row.update, Builder::XRefKind::Table, base));
        EXPECT_FALSE(j.allowed) << jtest::Describe(j);
        EXPECT_EQ(j.reasonCode, row.reason) << jtest::Describe(j);
    }
}

TEST(ReferenceIndex, ReferencesInsideObjectStreamsAreFollowed) {
    // The page stands in an object stream of the signed revision; its font is rewritten later.
    Builder b("1.7");
    AddBase(b, "BT /F1 12 Tf (Pay 100) Tj ET");
    b.Compress(3);
    b.Compress(5);
    Builder::XRefOptions stream;
    stream.kind = Builder::XRefKind::Stream;
    b.EndRevision(stream, "/Root 1 0 R /Info 7 0 R");
    jtest::Update u;
    jtest::AddHiddenSignature(u);
    for (const auto& [n, body] : u.objects)
        b.AddObject(n, body);
    b.AddObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    b.EndRevision(stream, "/Root 1 0 R /Info 7 0 R");
    const jtest::Judgement j = jtest::Judge(b.Bytes());
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kUnknownPath) << jtest::Describe(j);
}

TEST(ReferenceIndex, AnUnreadableDefinitionTheDocumentReachesRefersToEverything) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /Names 11 0 R >>";
    base[11] = "<< /Dests [ (unterminated >>";
    jtest::Update u;
    u.hiddenSignature = true;
    const jtest::Judgement j = jtest::Judge(jtest::Document(u, Builder::XRefKind::Table, base));
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    // The same object, reached by nothing, is no path at all.
    base[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R >>";
    const jtest::Judgement alone = jtest::Judge(jtest::Document(u, Builder::XRefKind::Table, base));
    EXPECT_TRUE(alone.allowed) << jtest::Describe(alone);
}

// The walk through a definition stops at a depth no reader needs; what lies deeper, a number as
// much as a reference, makes the definition unreadable, while the same value one level less deep
// is read.
TEST(ReferenceIndex, WhatLiesBeyondTheWalksDepthMakesADefinitionUnreadable) {
    struct Case {
        const char* name;
        int depth;
        const char* inner;
        bool unreadable;
    };
    const Case cases[] = {
        {"a number at the deepest level walked", 64, "7", false},
        {"a number one level deeper", 65, "7", true},
        {"a reference at the deepest level walked", 64, "5 0 R", false},
        {"a reference one level deeper", 65, "5 0 R", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> base = jtest::BaseObjects();
        // The definition is a dictionary; each array adds a level below it.
        base[11] = "<< /Deep " + std::string(static_cast<std::size_t>(c.depth - 1), '[') + c.inner +
                   std::string(static_cast<std::size_t>(c.depth - 1), ']') + " >>";
        Indexed indexed(jtest::Document(jtest::Unchanged(), Builder::XRefKind::Table, base));
        ASSERT_TRUE(indexed.built);
        const judge::ReferenceIndex& index = indexed.index;
        EXPECT_EQ((index.FlagsOf(11, 0) & judge::ReferenceIndex::kUnreadable) != 0, c.unreadable);
    }
}

} // namespace

namespace {

// What two readers may read differently is not allowed wherever the judge meets it.
TEST(ReferenceIndex, WhatReadersMayReadDifferentlyIsNotAllowed) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Contents 11 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> /Annots 8 0 R >>";
    base[11] = "<< /Kind (never drawn by this reader) >>";
    jtest::Update page;
    jtest::AddHiddenSignature(page);
    page.objects.erase(8);
    page.objects[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
        "/F1 5 0 R >> >> /Annots [20 0 R] >>";
    jtest::Judgement j = jtest::Judge(jtest::Document(page, Builder::XRefKind::Table, base));
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kAmbiguous) << jtest::Describe(j);

    // A stream whose /Length stops short of "endstream".
    jtest::Update xmp;
    xmp.hiddenSignature = true;
    xmp.objects[10] = "<< /Type /Metadata /Subtype /XML /Length 5 >>\nstream\n<x:xmpmeta>again</x:xmpmeta>\nendstream";
    j = jtest::Judge(jtest::Document(xmp));
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kAmbiguous) << jtest::Describe(j);
}

} // namespace
