// Values compare by what they mean to a reader, not by how they are written.
#include "JudgeTestSupport.h"
#include "JudgeValue.h"
#include "PDBArray.h"
#include "PDDocEx.h"

namespace {

struct Pair {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
};

TEST(ValueNormalForm, ComparesMeaningNotSpelling) {
    // 4294967301 is 2^32 + 5, so it would equal 5 if integers were cut to 32 bits. A null entry in
    // a dictionary means the same as no entry, but in an array it holds a position and so counts.
    const Pair pairs[] = {
        {"literal and hex string", "(AB)", "<4142>", true},
        {"escaped and plain string", "(\\101B)", "(AB)", true},
        {"upper and lower case hex", "<4a4B>", "<4A4b>", true},
        {"another string", "(AB)", "(AC)", false},
        {"name with an escape", "/Contents", "/Content#73", true},
        {"integers 2^32 apart", "5", "4294967301", false},
        {"negative and positive", "-5", "5", false},
        {"integer and real of one value", "1", "1.0", false},
        {"reals with zeros", "1.50", "01.5", true},
        {"negative zero", "-0.0", "0.0", true},
        {"reals apart", "1.5", "1.50001", false},
        {"dictionary in another order", "<< /A 1 /B 2 >>", "<< /B 2 /A 1 >>", true},
        {"a null entry is no entry", "<< /A 1 /B null >>", "<< /A 1 >>", true},
        {"a null element stays", "[1 null]", "[1]", false},
        {"reference to another generation", "[5 0 R]", "[5 1 R]", false},
        {"nested difference", "<< /A [1 << /B (x) >>] >>", "<< /A [1 << /B (y) >>] >>", false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        jtest::Builder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // The target of the row with references. Only generation 0 exists, and the two references
        // must differ even so.
        b.AddObject(5, "<< >>");
        // The values are wrapped in an array so that each one, a reference or a plain number too,
        // is compared as an element written directly in its object.
        b.AddObject(30, std::string("[") + p.a + "]");
        b.AddObject(31, std::string("[") + p.b + "]");
        b.EndRevision({}, "/Root 1 0 R");
        catest::OpenPdf open(b.Bytes());
        ASSERT_EQ(open.Result(), 1);
        PDBaseObj* a = open.Doc()->ReadObjectAsOf(30, 0, 0);
        PDBaseObj* c = open.Doc()->ReadObjectAsOf(31, 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(judge::Equal(a, c), p.equal);
    }
}

TEST(ValueNormalForm, StreamsCompareByDecodedDataWhateverTheirFilters) {
    const std::string data = "BT /F1 12 Tf (Pay 100) Tj ET";
    // The two filtered copies differ from object 30 in their raw bytes and in /Filter and are
    // still equal, while any other entry, here /BBox, counts as a difference. The hex text ends
    // with the > that marks the end of its data.
    struct Case {
        const char* name;
        std::string dict, body;
        bool equal;
    } cases[] = {
        {"deflated copy", "/Filter /FlateDecode", jtest::Builder::Deflate(data), true},
        {"hex copy", "/Filter /ASCIIHexDecode", "4254202F46312031322054662028506179203130302920546A204554>", true},
        {"one drawing command more", "", data + " 0 0 m", false},
        {"another dictionary entry", "/BBox [0 0 1 1]", data, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jtest::Builder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.AddStream(30, "", data);
        b.AddStream(31, c.dict, c.body);
        b.EndRevision({}, "/Root 1 0 R");
        catest::OpenPdf open(b.Bytes());
        ASSERT_EQ(open.Result(), 1);
        EXPECT_EQ(judge::Equal(open.Doc()->ReadObjectAsOf(30, 0, 0), open.Doc()->ReadObjectAsOf(31, 0, 0)), c.equal);
    }
}

TEST(ValueNormalForm, IntegersAreReadWhole) {
    jtest::Builder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // 4294967330 is 2^32 + 34, so reading it into 32 bits would give 34. The real 2.0 is refused
    // even though its value is whole.
    b.AddObject(30, "[4294967330 -2 2.0]");
    b.EndRevision({}, "/Root 1 0 R");
    catest::OpenPdf open(b.Bytes());
    ASSERT_EQ(open.Result(), 1);
    // ReadObjectAsOf returns the object in a form that has to be unwrapped before it can be cast
    // to an array.
    auto* array = static_cast<PDBArray*>(judge::Unwrapped(open.Doc()->ReadObjectAsOf(30, 0, 0)));
    std::int64_t v = 0;
    ASSERT_TRUE(judge::IntegerValue(array->GetRawAt(0), v));
    EXPECT_EQ(v, 4294967330);
    ASSERT_TRUE(judge::IntegerValue(array->GetRawAt(1), v));
    EXPECT_EQ(v, -2);
    EXPECT_FALSE(judge::IntegerValue(array->GetRawAt(2), v));
}

// Another writer's rewrite in another spelling changes nothing: it drops out of the update.
TEST(ValueNormalForm, AnUnchangedRewriteInAnotherSpellingChangesNothing) {
    jtest::Update u;
    u.hiddenSignature = true;
    // #31 is the escaped digit 1, so this is /Type1, and the keys stand in another order as well.
    u.objects[5] = "<< /Subtype /Type#31 /BaseFont /Helvetica /Type /Font >>";
    // The hex digits spell "first".
    u.objects[7] = "<< /Producer <6669727374> >>";
    const jtest::Judgement j = jtest::Judge(jtest::Document(u));
    EXPECT_TRUE(j.allowed) << jtest::Describe(j);
}

} // namespace
