// A page gains only signature widgets: each a new signature field of the form signed by the same
// update, hidden unless it is a stamp that counts and verifies.
#include "JudgeTestSupport.h"

namespace {

using jtest::Update;

// Enough to make a field signed, but not a stamp that counts: a widget holding it has to stay
// hidden.
const char* kSignature = "<< /Type /Sig /Filter /Vendor.Unknown /ByteRange [0 10 20 10] /Contents <00> >>";

// A new widget 20 with the given entries (after /Subtype), on page 3 and in /Fields.
Update Widget(const std::string& entries, const char* signature = kSignature) {
    Update u;
    u.objects[20] = "<< /Type /Annot /Subtype /Widget " + entries + " >>";
    // With `nullptr` there is no object 21, so the entries of such a row must not carry `/V 21 0
    // R`.
    if (signature != nullptr) u.objects[21] = signature;
    // The lists are written here because `hiddenSignature` stays false: widget 20 is itself the
    // purpose of the update, and `Document` adds no other.
    u.objects[8] = "[20 0 R]";
    u.objects[9] = "[20 0 R]";
    return u;
}

// The rectangle is empty in each row, so only the flags decide. 134 is 128 + 4 + 2 and has the
// hidden bit, 2; 36 is 32 + 4 and lacks it. 4294967330 is 2^32 + 34 and would seem hidden if cut
// to 32 bits, as would -2 in two's complement. 1026 has the hidden bit, but also 1024, which has
// no meaning.
TEST(JudgePageRules, ANewWidgetDrawsNothingUnlessItIsAVerifiedStamp) {
    const std::string sig = "/FT /Sig /T (S) /P 3 0 R /V 21 0 R /Rect [0 0 0 0] ";
    jtest::ExpectRows({
        {"hidden", Widget(sig + "/F 2"), true},
        {"hidden and printed", Widget(sig + "/F 134"), true},
        {"no view but printed", Widget(sig + "/F 36"), false, JudgeReason::kShown},
        {"no view, printed and locked", Widget(sig + "/F 292"), false, JudgeReason::kShown},
        {"flags past 32 bits", Widget(sig + "/F 4294967330"), false, JudgeReason::kShown},
        {"undefined flag bits", Widget(sig + "/F 1026"), false, JudgeReason::kShown},
        {"flags as a real", Widget(sig + "/F 2.0"), false, JudgeReason::kShown},
        {"negative flags", Widget(sig + "/F -2"), false, JudgeReason::kShown},
        {"empty rectangle, printed", Widget(sig + "/F 4"), false, JudgeReason::kShown},
        {"no flags", Widget(sig), false, JudgeReason::kShown},
    });
}

// The widgets are hidden throughout, so a refusal comes from what the annotation is or where it is
// listed. The seal is refused for the `/ImprintInfo` in its signature value, however well its
// widget hides. The row naming page 5 spells out its entries, since `hidden` already has a `/P`.
TEST(JudgePageRules, ANewAnnotationIsASignatureFieldOfTheSameUpdate) {
    const std::string hidden = "/F 134 /Rect [0 0 0 0] /P 3 0 R /T (S) ";
    Update square = Widget("");
    // Only object 20 changes: the square is still listed in `/Fields` and value 21 is still
    // written, yet neither makes it a signature field.
    square.objects[20] = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 134 /P 3 0 R >>";
    Update notInForm = Widget("/FT /Sig /V 21 0 R " + hidden);
    // The form keeps its signed, empty list 9. Were `hiddenSignature` set, `Document` would put
    // the erased list back.
    notInForm.objects.erase(9);
    Update onlyInForm = Widget("/FT /Sig /V 21 0 R " + hidden);
    onlyInForm.objects.erase(8);
    jtest::ExpectRows({
        {"unsigned", Widget("/FT /Sig " + hidden, nullptr), false, JudgeReason::kNotSignature},
        {"a text field", Widget("/FT /Tx /V (x) " + hidden, nullptr), false, JudgeReason::kNotSignature},
        {"a square", square, false, JudgeReason::kNotSignature},
        {"a seal drawn into the page",
         Widget("/FT /Sig /V 21 0 R " + hidden,
                "<< /Type /Sig /Filter /Vendor.Unknown /ImprintInfo [0 0 0 0 0 0 1] /Contents <00> >>"),
         false, JudgeReason::kSealInContent},
        {"an action", Widget("/FT /Sig /V 21 0 R /A << /S /URI /URI (x) >> " + hidden), false, JudgeReason::kWidget},
        {"another page named", Widget("/FT /Sig /V 21 0 R /F 134 /Rect [0 0 0 0] /P 5 0 R"), false,
         JudgeReason::kWidget},
        {"on the page but not in the form", notInForm, false, JudgeReason::kNotSignature},
        {"in the form on no page", onlyInForm, true},
        {"an empty resource dictionary", Widget("/FT /Sig /V 21 0 R /DR << >> " + hidden), true},
    });
}

// Page 3 written again with equal entries passes, so rewriting it is no offence in itself;
// `/Rotate` or `/AA` added to the same text is.
TEST(JudgePageRules, APageChangesOnlyItsAnnotations) {
    auto page = [](const std::string& extra) {
        Update u;
        u.hiddenSignature = true;
        u.objects[3] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
            "/F1 5 0 R >> >> /Annots 8 0 R " +
            extra + ">>";
        return u;
    };
    Update content;
    content.hiddenSignature = true;
    // Page 3 is not rewritten here; only the stream it refers to is, so the reason is
    // `kUnknownPath` and not `kPage`.
    content.streams[4] = {"", "BT /F1 12 Tf 72 700 Td (Pay 900) Tj ET"};
    Update longer;
    longer.hiddenSignature = true;
    longer.objects[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 4294967088] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> /Annots 8 0 R >>";
    jtest::ExpectRows({
        {"written again unchanged", page(""), true},
        {"rotated", page("/Rotate 90 "), false, JudgeReason::kPage},
        {"a page action", page("/AA << /O << /S /Named /N /NextPage >> >> "), false, JudgeReason::kPage},
        {"its content rewritten", content, false, JudgeReason::kUnknownPath},
        {"a box 2^32 larger", longer, false, JudgeReason::kPage},
    });
}

} // namespace
