// The form gains signature fields, signature flags and resources; nothing else of it changes, and
// whether readers draw its fields anew stays as it was.
#include "JudgeTestSupport.h"

namespace {

using jtest::Update;

// Replaces form 6 as a whole: an entry of the signed form that `entries` leaves out counts as
// dropped, and `/Fields` is already written. The hidden signature gives the update its purpose, so
// a row is judged on the form alone.
Update Form(const std::string& entries) {
    Update u;
    u.hiddenSignature = true;
    u.objects[6] = "<< /Fields 9 0 R " + entries + " >>";
    return u;
}

// The signed form has `/SigFlags 3`, that is 1 + 2. So 1 loses a flag, 7 adds 4, and 3.0 is
// refused for its type although its value is equal. `/NeedAppearances false` is the default of PDF
// and changes nothing. The last row adds a second `/Fields` to the one `Form` writes, hence
// `kAmbiguous`.
TEST(JudgeFormRules, TheFormChangesOnlyAsAStampNeeds) {
    jtest::ExpectRows({
        {"signature flags kept", Form("/SigFlags 3"), true},
        {"signature flag dropped", Form("/SigFlags 1"), false, JudgeReason::kForm},
        {"another flag", Form("/SigFlags 7"), false, JudgeReason::kForm},
        {"flags as a real", Form("/SigFlags 3.0"), false, JudgeReason::kForm},
        {"default appearance added", Form("/SigFlags 3 /DA (/Helv 0 Tf 0 g)"), true},
        {"resources added", Form("/SigFlags 3 /DR << /Font << /Helv 5 0 R >> >>"), true},
        {"drawn anew", Form("/SigFlags 3 /NeedAppearances true"), false, JudgeReason::kForm},
        {"told not to draw anew", Form("/SigFlags 3 /NeedAppearances false"), true},
        {"calculation order added", Form("/SigFlags 3 /CO [20 0 R]"), false, JudgeReason::kForm},
        {"a key given twice", Form("/SigFlags 3 /Fields [20 0 R]"), false, JudgeReason::kAmbiguous},
    });
}

TEST(JudgeFormRules, FieldsHeldDirectly) {
    Update u;
    u.hiddenSignature = true;
    // The signed form refers to list 9, while this one holds the array itself. `Document` still
    // writes list 9, but the form no longer points there.
    u.objects[6] = "<< /Fields [20 0 R] /SigFlags 3 >>";
    const jtest::Judgement j = jtest::Judge(jtest::Document(u));
    EXPECT_TRUE(j.allowed) << jtest::Describe(j);
}

// With `/NeedAppearances true` readers draw the fields from `/DA` and `/DR`, so the `/DA` that
// passes in the first test is refused here. Pointing `/Helv` from 5 to 4 is refused too, while a
// new name beside it leaves the old one as it was.
TEST(JudgeFormRules, AFormThatAsksForNewAppearancesKeepsAsking) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[6] = "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances true /DR << /Font << /Helv 5 0 R >> >> >>";
    const struct {
        const char* name;
        const char* form;
        bool allowed;
    } cases[] = {
        {"kept true", "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances true /DR << /Font << /Helv 5 0 R >> >> >>", true},
        {"turned off", "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances false /DR << /Font << /Helv 5 0 R >> >> >>",
         false},
        {"a default appearance added while drawn anew",
         "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances true /DA (/Helv 0 Tf) /DR << /Font << /Helv 5 0 R >> >> >>",
         false},
        {"a resource changed",
         "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances true /DR << /Font << /Helv 4 0 R >> >> >>", false},
        {"a resource added",
         "<< /Fields 9 0 R /SigFlags 3 /NeedAppearances true /DR << /Font << /Helv 5 0 R /Cour 5 0 R >> >> >>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Update u;
        u.hiddenSignature = true;
        u.objects[6] = c.form;
        const jtest::Judgement j = jtest::Judge(jtest::Document(u, jtest::Builder::XRefKind::Table, base));
        EXPECT_EQ(j.allowed, c.allowed) << jtest::Describe(j);
    }
}

// The old entries must all remain, 11 before 12; the new field 20 may stand anywhere among them.
TEST(JudgeFormRules, TheFieldListKeepsItsEntriesInOrder) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[9] = "[11 0 R 12 0 R]";
    base[11] = "<< /FT /Tx /T (a) >>";
    base[12] = "<< /FT /Tx /T (b) >>";
    const struct {
        const char* name;
        const char* list;
        bool allowed;
    } cases[] = {
        {"appended", "[11 0 R 12 0 R 20 0 R]", true},
        {"put first", "[20 0 R 11 0 R 12 0 R]", true},
        {"one lost", "[11 0 R 20 0 R]", false},
        {"reordered", "[12 0 R 11 0 R 20 0 R]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Update u;
        jtest::AddHiddenSignature(u);
        // Replaces the `[20 0 R]` that `AddHiddenSignature` put here. Each list names 20, so the
        // cases differ only in what happens to 11 and 12.
        u.objects[9] = c.list;
        const jtest::Judgement j = jtest::Judge(jtest::Document(u, jtest::Builder::XRefKind::Table, base));
        EXPECT_EQ(j.allowed, c.allowed) << jtest::Describe(j);
    }
}

} // namespace
