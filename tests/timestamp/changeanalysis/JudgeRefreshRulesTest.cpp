// /Info, XMP, unreferenced objects and the catalog's version entries draw nothing, but alone they
// give an update no purpose: an edit. Beside a stamp or validation data they pass.
#include "JudgeTestSupport.h"

namespace {

using jtest::Update;

// By default the update has no signature and so no purpose; passing true for `signature` adds the
// hidden one and leaves the rest of the update the same.
Update Of(std::map<int, std::string> objects, std::map<int, std::pair<std::string, std::string>> streams = {},
          bool signature = false) {
    Update u;
    u.objects = std::move(objects);
    u.streams = std::move(streams);
    u.hiddenSignature = signature;
    return u;
}

// Written under number 7, which the trailer already names as `/Info`, so the change lies in the
// object and not in the trailer.
const std::map<int, std::string> kInfo = {{7, "<< /Producer (second) /ModDate (D:20261224) >>"}};
const std::map<int, std::pair<std::string, std::string>> kXmp = {
    {10, {"/Type /Metadata /Subtype /XML", "<x:xmpmeta>again</x:xmpmeta>"}}};

// The same information, metadata and kind of stray object appear first alone and then beside a
// signature. The pairs show that the missing purpose causes the refusal, not the change. Nothing
// in either revision refers to object 40.
TEST(JudgeRefreshRules, AloneTheyAreAnEdit) {
    jtest::ExpectRows({
        {"information alone", Of(kInfo), false, JudgeReason::kNoPurpose},
        {"metadata alone", Of({}, kXmp), false, JudgeReason::kNoPurpose},
        {"an unreferenced object alone", Of({{40, "<< /Note (nothing refers to this) >>"}}), false,
         JudgeReason::kNoPurpose},
        {"version alone", Of({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /Version /2.0 >>"}}),
         false, JudgeReason::kNoPurpose},
        {"information beside a signature", Of(kInfo, {}, true), true},
        {"metadata beside a signature", Of({}, kXmp, true), true},
        {"an unreferenced object beside a signature", Of({{40, "<< /Note (x) >>"}}, {}, true), true},
    });
}

// Stream 10 is reached both from the catalog's `/Metadata` and from the page's `/Contents`. The
// harmless path must not excuse the other: every use of a changed object counts. The signature is
// there so that `kNoPurpose` cannot be the reason.
TEST(JudgeRefreshRules, MetadataThePageAlsoDrawsIsPageContent) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 10 0 R] /Resources << /Font << "
        "/F1 5 0 R >> >> /Annots 8 0 R >>";
    const jtest::Judgement j =
        jtest::Judge(jtest::Document(Of({}, {{10, {"/Type /Metadata /Subtype /XML", "BT (VOID) Tj ET"}}}, true),
                                     jtest::Builder::XRefKind::Table, base));
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kUnknownPath);
}

TEST(JudgeRefreshRules, InformationThatIsAlsoAFieldsParentIsTheField) {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[9] = "[11 0 R]";
    base[11] = "<< /FT /Tx /T (amount) /Kids [7 0 R] >>";
    // Object 7 has two roles: the trailer names it as `/Info`, and field 11 has it as a kid, with
    // `/Parent` pointing back.
    base[7] = "<< /Producer (first) /Parent 11 0 R /V (100) >>";
    const jtest::Judgement j = jtest::Judge(jtest::Document(
        Of({{7, "<< /Producer (first) /Parent 11 0 R /V (900) >>"}}, {}, true), jtest::Builder::XRefKind::Table, base));
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
}

} // namespace
