// Roles come from the paths that reach an object from the trailer, never from its keys.
#include "JudgeChain.h"
#include "JudgeReferenceIndex.h"
#include "JudgeRoles.h"
#include "JudgeTestSupport.h"
#include "JudgeValue.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDDocEx.h"

#include <set>

namespace {

using namespace judge;

// Answers for a document with no update under judgement: nothing is added, no widget is ours, and
// nodes are what their /Type says.
class Questions : public RoleQuestions {
public:
    explicit Questions(PDDocEx* doc) : m_doc(doc) {}
    bool Added(int n) override { return added.count(n) != 0; }
    bool OwnStampWidget(int) override { return false; }
    bool PageTreeNode(int n, int s) override {
        auto* node = dynamic_cast<PDBDict*>(Unwrapped(m_doc->ReadObjectAsOf(n, 0, s)));
        PDBaseObj* type = node != nullptr ? node->GetValue("Type", true) : nullptr;
        return type != nullptr && type->GetType() == PDBTypeName && static_cast<PDBName*>(type)->GetName() == "Pages";
    }
    std::set<int> added;

private:
    PDDocEx* m_doc;
};

struct Walked {
    catest::OpenPdf open;
    JudgeChain chain;
    ReferenceIndex index;
    Questions questions;
    RoleWalk walk;
    explicit Walked(const std::string& pdf)
        : open(pdf), chain(open.Doc()), questions(open.Doc()), walk(index, chain, questions) {
        chain.Read();
        index.Build(open.Doc(), chain);
    }
};

std::string WithExtras() {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /DSS 12 0 R /Outlines 14 0 R >>";
    // The store's certificate array is also the page's /Foo: two paths.
    base[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
        ">> >> /Annots 8 0 R /Foo 13 0 R >>";
    base[8] = "[15 0 R]";
    base[12] = "<< /Certs 13 0 R /VRI << /ABCD << /Cert 16 0 R >> >> >>";
    base[13] = "[]";
    // An outline item whose /Parent, /First and /Next make a cycle.
    base[14] = "<< /Type /Outlines /First 17 0 R /Last 17 0 R >>";
    base[17] = "<< /Title (One) /Parent 14 0 R /Next 17 0 R /Dest [3 0 R /Fit] >>";
    base[15] = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /P 3 0 R >>";
    base[16] = "<< /Kind (certificate) >>";
    return jtest::Document(jtest::Unchanged(), jtest::Builder::XRefKind::Table, base);
}

TEST(RoleWalk, EveryObjectHoldsTheRolesOfThePathsThatReachIt) {
    Walked w(WithExtras());
    ASSERT_EQ(w.open.Result(), 1);
    const struct {
        int object;
        RoleSet roles;
    } expected[] = {
        {1, kCatalog}, {2, kPagesNode}, {3, kPage},      {4, kOther},     {5, kOther}, {6, kForm},
        {7, kInfo},    {8, kAnnotList}, {9, kFieldList}, {10, kMetadata}, {12, kData}, {13, kData | kOther},
        {15, kAnnot},  {16, kData},     {17, kOther},    {99, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE("object " + std::to_string(e.object));
        EXPECT_EQ(w.walk.RolesOf(e.object, 0), e.roles) << RoleNames(w.walk.RolesOf(e.object, 0));
    }
}

TEST(RoleWalk, APointerToAPageGivesItNoOtherRole) {
    // The annotation's /P and the outline's destination name page 3: it stays a page only.
    Walked w(WithExtras());
    EXPECT_EQ(w.walk.RolesOf(3, 0), kPage);
    // /P naming something that is no page is an ordinary path.
    std::map<int, std::string> base = jtest::BaseObjects();
    base[8] = "[15 0 R]";
    base[15] = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /P 5 0 R >>";
    Walked v(jtest::Document(jtest::Unchanged(), jtest::Builder::XRefKind::Table, base));
    EXPECT_EQ(v.walk.RolesOf(5, 0), kOther);
}

TEST(RoleWalk, ADestinationInsideAnyArrayPointsAtItsPage) {
    // Named destinations in the catalog's /Dests: arrays inside a dictionary, inside an array.
    std::map<int, std::string> base = jtest::BaseObjects();
    base[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Dests 14 0 R >>";
    base[14] = "<< /intro [3 0 R /XYZ 0 792 0] /list [[3 0 R /Fit] 5 0 R] /font [5 0 R /Fit] >>";
    Walked w(jtest::Document(jtest::Unchanged(), jtest::Builder::XRefKind::Table, base));
    EXPECT_EQ(w.walk.RolesOf(3, 0), kPage);
    // A first element that is no page keeps the role of the path that reaches it.
    EXPECT_EQ(w.walk.RolesOf(5, 0), kOther);
    // The page tree's first kid is a kid, not a pointer.
    EXPECT_EQ(w.walk.RolesOf(2, 0), kPagesNode);
}

TEST(RoleWalk, AnObjectListedWhereNewFieldsGoIsNewOnlyWhenTheUpdateAddsIt) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[8] = "[15 0 R]";
    base[9] = "[15 0 R]";
    base[15] = "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 0 0] /P 3 0 R /AP << /N 16 0 R >> >>";
    base[16] = "<< /Kind (appearance) >>";
    Walked w(jtest::Document(jtest::Unchanged(), jtest::Builder::XRefKind::Table, base));
    EXPECT_EQ(w.walk.RolesOf(15, 0), kAnnot | kField);
    EXPECT_EQ(w.walk.RolesOf(16, 0), kOther);
    w.questions.added.insert(15);
    w.walk.Reset();
    EXPECT_EQ(w.walk.RolesOf(15, 0), kNewWidget);
    EXPECT_EQ(w.walk.RolesOf(16, 0), kNewPart);
}

} // namespace
