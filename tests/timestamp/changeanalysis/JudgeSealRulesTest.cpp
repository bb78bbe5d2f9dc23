// The result layers of our own seals may be swapped, beside a purpose; nothing else of a seal, and
// no layers of anything else.
#include "JudgeTestSupport.h"

namespace {

using jtest::Update;

// In the signed revision `/n1` is the blank form 16 and `/n3` is form 17, which draws text. A swap
// exchanges these two, while `/n0` stays on 16.
const char* kFrame =
    "/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /XObject << /n0 16 0 R /n1 16 0 R "
    "/n3 17 0 R >> >>";

// Seal widget 12 stands on the page and in the form, with value 13 and appearance 14. `filter`
// includes its slash, as it is pasted in as a PDF name. `/Prop_Build` is the same for any filter,
// so it does not by itself make a seal ours.
std::map<int, std::string> WithSeal(const char* filter = "/lumi_VESKO.KAVELMOR") {
    std::map<int, std::string> base = jtest::BaseObjects();
    base[8] = "[12 0 R]";
    base[9] = "[12 0 R]";
    base[12] =
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal) /F 4 /Rect [10 10 110 50] /P 3 0 R /V 13 0 R /AP "
        "<< /N 14 0 R >> >>";
    base[13] = std::string("<< /Type /Sig /Filter ") + filter +
               " /Prop_Build << /PubSec << /Name /lumi_VESKO.KAVELMOR.for_Acrobat >> >> /Contents <00> >>";
    return base;
}

// Stands in for `jtest::Document`, because the signed revision needs the streams 14 to 17: the
// appearance draws frame 15, which draws the layers 16 and 17. What is added after the first
// `EndRevision` belongs to the update. `hiddenSignature` and `compressed` are not read here, so a
// purpose has to come from the objects.
std::string Sealed(const Update& u, const std::map<int, std::string>& base) {
    jtest::Builder b("1.7");
    for (const auto& [n, body] : base)
        b.AddObject(n, body);
    b.AddStream(4, "", "BT ET");
    b.AddStream(10, "/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    b.AddStream(14, "/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /XObject << /FRM 15 0 R >> >>",
                "/FRM Do");
    b.AddStream(15, kFrame, "/n0 Do /n1 Do /n3 Do");
    b.AddStream(16, "/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "");
    b.AddStream(17, "/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "BT (2026-12-24) Tj ET");
    b.EndRevision({}, "/Root 1 0 R /Info 7 0 R");
    for (const auto& [n, body] : u.objects)
        b.AddObject(n, body);
    for (const auto& [n, stream] : u.streams)
        b.AddStream(n, stream.first, stream.second);
    b.EndRevision({}, u.trailer);
    return b.Bytes();
}

// The frame written again with its layers as given, beside a new store (the purpose).
Update Frame(const std::string& layers, const std::string& data = "/n0 Do /n1 Do /n3 Do", bool store = true) {
    Update u;
    u.streams[15] = {"/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /XObject << " + layers + " >> >>",
                     data};
    // A `/DSS` with an empty `/Certs` is purpose enough; without it the same swap is refused.
    if (store) {
        u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R /Metadata 10 0 R /DSS << /Certs [] >> >>";
    }
    return u;
}

// Each refused row departs from the first in one respect: no purpose, `/n0` changed, other drawing
// data, a layer pointing to page content 4, or another filter.
TEST(JudgeSealRules, OnlyTheResultLayersOfOurOwnSealsSwap) {
    const struct {
        const char* name;
        Update update;
        const char* filter;
        bool allowed;
    } cases[] = {
        {"result layers swapped", Frame("/n0 16 0 R /n1 17 0 R /n3 16 0 R"), "/lumi_VESKO.KAVELMOR", true},
        {"swapped alone", Frame("/n0 16 0 R /n1 17 0 R /n3 16 0 R", "/n0 Do /n1 Do /n3 Do", false),
         "/lumi_VESKO.KAVELMOR", false},
        {"another layer changed", Frame("/n0 17 0 R /n1 16 0 R /n3 17 0 R"), "/lumi_VESKO.KAVELMOR", false},
        {"the frame redrawn", Frame("/n0 16 0 R /n1 16 0 R /n3 17 0 R", "BT (FORGED) Tj ET"), "/lumi_VESKO.KAVELMOR",
         false},
        {"a layer to an older form", Frame("/n0 16 0 R /n1 4 0 R /n3 17 0 R"), "/lumi_VESKO.KAVELMOR", false},
        {"another handler's seal", Frame("/n0 16 0 R /n1 17 0 R /n3 16 0 R"), "/Vendor.Unknown", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const jtest::Judgement j = jtest::Judge(Sealed(c.update, WithSeal(c.filter)));
        EXPECT_EQ(j.allowed, c.allowed) << jtest::Describe(j);
        if (j.allowed) {
            // Asserted, since the next lines index the list. The update rewrites only frame 15, so
            // the judge must trace it back to its widget and page.
            ASSERT_EQ(j.markedSeals.size(), 1u);
            EXPECT_EQ(j.markedSeals[0].widget, 12);
            EXPECT_EQ(j.markedSeals[0].page, 3);
        }
    }
}

} // namespace
