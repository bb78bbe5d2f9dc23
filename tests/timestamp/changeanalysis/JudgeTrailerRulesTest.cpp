// The trailer keeps all but its structure keys; the catalog changes only where stamps, validation
// data and the document's metadata are held.
#include "JudgeTestSupport.h"

namespace {

using jtest::Row;
using jtest::Update;

// `trailer` replaces the update's whole trailer, so a row repeats `/Root` and `/Info` before what
// it adds.
Update With(std::map<int, std::string> objects, std::string trailer = "/Root 1 0 R /Info 7 0 R") {
    Update u;
    u.hiddenSignature = true;
    u.objects = std::move(objects);
    u.trailer = std::move(trailer);
    return u;
}

// Left open on purpose: a row appends its entry and the closing `>>`. It repeats every entry of
// the signed catalog, so the appended one is the sole difference.
const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R";

// The page tree row spells out its catalog, as `kCatalog` already has `/Pages`. The last row
// reverses the order of the keys and passes: entries are compared, not bytes.
TEST(JudgeTrailerRules, TheTrailerAndCatalogChangeOnlyWhereTheyMay) {
    jtest::ExpectRows({
        {"identifiers added", With({}, "/Root 1 0 R /Info 7 0 R /ID [<01> <02>]"), true},
        {"another trailer entry", With({}, "/Root 1 0 R /Info 7 0 R /Foo 1"), false, JudgeReason::kTrailer},
        {"version raised", With({{1, std::string(kCatalog) + " /Version /2.0 >>"}}), true},
        {"extensions added", With({{1, std::string(kCatalog) + " /Extensions << /ADBE << /BaseVersion /1.7 >> >> >>"}}),
         true},
        {"an open action added", With({{1, std::string(kCatalog) + " /OpenAction << /S /JavaScript /JS (1) >> >>"}}),
         false, JudgeReason::kCatalog},
        {"another page tree", With({{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 6 0 R /Metadata 10 0 R >>"}}), false,
         JudgeReason::kCatalog},
        {"the catalog written again in another spelling",
         With({{1, "<< /Metadata 10 0 R /AcroForm 6 0 R /Pages 2 0 R /Type /Catalog >>"}}), true},
    });
}

// Builds its own signed revision, since the one from `jtest::Document` has no `/ID`. `<abcdef>`
// and `<ABCDEF>` are the same three bytes in hex and count as unchanged; the second identifier may
// differ, the first may not.
TEST(JudgeTrailerRules, TheFirstIdentifierStaysInAnySpelling) {
    std::map<int, std::string> base = jtest::BaseObjects();
    jtest::Builder b("1.7");
    for (const auto& [n, body] : base)
        b.AddObject(n, body);
    b.AddStream(4, "", "BT ET");
    b.AddStream(10, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R /ID [<abcdef> <abcdef>]");
    const struct {
        const char* name;
        const char* id;
        bool allowed;
    } cases[] = {{"second one new", "[<abcdef> <010203>]", true},
                 {"upper case", "[<ABCDEF> <ABCDEF>]", true},
                 {"first one new", "[<010203> <abcdef>]", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case continues from the same signed bytes, so no update sees that of another case.
        jtest::Builder later = jtest::Builder::Continuing(b.Bytes());
        Update u;
        // Called directly, as `Document`, which acts on `hiddenSignature`, is not used here; the
        // loop below copies the objects into the builder.
        jtest::AddHiddenSignature(u);
        for (const auto& [n, body] : u.objects)
            later.AddObject(n, body);
        later.EndRevision({}, std::string("/Root 1 0 R /Info 7 0 R /ID ") + c.id);
        const jtest::Judgement j = jtest::Judge(later.Bytes());
        EXPECT_EQ(j.allowed, c.allowed) << jtest::Describe(j);
    }
}

} // namespace
