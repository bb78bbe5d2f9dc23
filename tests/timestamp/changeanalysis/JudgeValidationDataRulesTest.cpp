// Validation data changes freely along the store's paths, and gives an update its purpose.
#include "JudgeTestSupport.h"

namespace {

using jtest::Update;

// The base document with a store at object 12, reached from the catalog's /DSS. Array 13 leads to
// certificate 15 and array 14 to list 16; 13 is named twice, by /Certs and by the /VRI entry, both
// inside the store.
std::map<int, std::string> WithStore() {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /DSS 12 0 R >>";
    base[12] = "<< /Certs 13 0 R /CRLs 14 0 R /VRI << /ABCD << /Cert 13 0 R >> >> >>";
    base[13] = "[15 0 R]";
    base[14] = "[16 0 R]";
    base[15] = "<< /Kind (certificate) >>";
    base[16] = "<< /Kind (old list) >>";
    return base;
}

jtest::Judgement JudgeOnStore(const Update& u, const std::map<int, std::string>& base = WithStore()) {
    return jtest::Judge(jtest::Document(u, jtest::Builder::XRefKind::Table, base));
}

TEST(JudgeValidationDataRules, AStoreIsAddedOrRenewedInPlace) {
    Update added;
    added.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /DSS 30 0 R >>";
    added.objects[30] = "<< /Certs [31 0 R] >>";
    added.objects[31] = "<< /Kind (certificate) >>";
    // Judged without WithStore, as the update brings the store itself: the new /DSS leads to 30,
    // and its /Certs to 31.
    jtest::Judgement j = jtest::Judge(jtest::Document(added));
    EXPECT_TRUE(j.allowed) << jtest::Describe(j);
    EXPECT_TRUE(j.stampOrValidationData);

    Update renewed;
    // Rewriting array 14 alone swaps the list: /CRLs still names 14, which now leads to 30 instead
    // of 16, so the catalog stays untouched.
    renewed.objects[14] = "[30 0 R]";
    renewed.objects[30] = "<< /Kind (new list) >>";
    renewed.objects[12] = "<< /Certs 13 0 R /CRLs 14 0 R /VRI << /ABCD << /Cert 13 0 R /CRL 14 0 R >> >> >>";
    j = JudgeOnStore(renewed);
    EXPECT_TRUE(j.allowed) << jtest::Describe(j);
    EXPECT_TRUE(j.stampOrValidationData);

    Update withoutVri;
    withoutVri.objects[12] = "<< /Certs 13 0 R /CRLs 14 0 R >>";
    j = JudgeOnStore(withoutVri);
    EXPECT_TRUE(j.allowed) << jtest::Describe(j);
}

TEST(JudgeValidationDataRules, WhatAnotherPathReachesIsNoValidationData) {
    std::map<int, std::string> base = WithStore();
    // The page draws with a dictionary the store also holds.
    base[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
        ">> /XObject 15 0 R >> /Annots 8 0 R >>";
    Update u;
    // Object 15 is still reached through /Certs and array 13, but the page's /XObject reaches it
    // too, and that second path is enough to refuse the change.
    u.objects[15] = "<< /Kind (certificate) /FRM 4 0 R >>";
    const jtest::Judgement j = JudgeOnStore(u, base);
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kUnknownPath);
}

TEST(JudgeValidationDataRules, NothingIsFreed) {
    jtest::Builder b =
        jtest::Builder::Continuing(jtest::Document(jtest::Unchanged(), jtest::Builder::XRefKind::Table, WithStore()));
    // Emptying array 13 first removes the store's only reference to 15, so the refusal comes from
    // the freeing itself and not from a reference left dangling.
    b.AddObject(13, "[]");
    b.FreeObject(15);
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    const jtest::Judgement j = jtest::Judge(b.Bytes());
    EXPECT_FALSE(j.allowed) << jtest::Describe(j);
    EXPECT_EQ(j.reasonCode, JudgeReason::kFreed);
}

} // namespace
