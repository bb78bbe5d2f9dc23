// The verification-result dialogs: status texts and pictures, the stamping time, the service
// block and its absence, logo and module name, the next time stamp, and the tabbed result's
// details.
#include "CDlgVerifiedProp.h"
#include "DialogFixture.h"

#include <cstring>

namespace dialogtests {
namespace {

// The caption that Shown looks a dialog up by. SettingsOfTheSystemsOwnCallers replaces the title
// through the API and therefore looks for a different one.
const char* const kTitle = "Signature Properties";

// Joins the ids of the status pictures found in a dialog's text with commas. Comparing the result
// with a single id thus also proves that no second picture is visible: 1047 and 1049 together give
// "1047,1049", and no picture gives an empty string.
std::string PictureShown(const std::string& text) {
    std::string found;
    for (int id : {1047, 1048, 1049, 1050}) {
        // The colon closes the id, so a longer id that merely starts with the same digits does not
        // match.
        const std::string key = "picture " + std::to_string(id) + ":";
        if (text.find(key) != std::string::npos) found += (found.empty() ? "" : ",") + std::to_string(id);
    }
    return found;
}

// Runs the statuses 2500 to 2512 through the exported function with a real token, so a new status
// needs a row here with both its text and its picture.
TEST_F(DialogTest, SinglePageTextAndPictureForEveryStatus) {
    const struct {
        std::uint32_t status;
        const char* text;
        const char* picture;
    } cases[] = {
        {2500,
         "Data has not yet been verified. Using \"Verify Signature\" confirms the authenticity of this time-stamp.",
         "1047"},
        {2501, "Data has not been edited after time-stamping.", "1048"},
        {2502, "Certificate used for time-stamp has expired.", "1049"},
        {2503, "Certificate used for time-stamp is invalid.", "1049"},
        {2504, "Certificate used for time-stamp has been revoked.", "1049"},
        {2505, "Certificate Revocation List used for time-stamp has expired.", "1049"},
        {2506, "Cannot confirm revocation of certificate used for time-stamp.", "1047"},
        {2507, "Cannot confirm authenticity of certificate used for time-stamp.", "1047"},
        {2508, "Time-stamped data has been altered or damaged.", "1049"},
        {2509, "Document has been edited after time-stamping.", "1050"},
        {2510,
         "Data has not been edited after time-stamping.\n    The time-stamp for extension of validity has been given "
         "to this time-stamp.",
         "1048"},
        {2511,
         "Document has been edited after time-stamping.\n    The time-stamp for extension of validity has been given "
         "to this time-stamp.",
         "1050"},
        {2512, "Cannot confirm authenticity of time-stamp for extension of validity.", "1047"},
    };
    const Bytes token = MakeToken();
    const TimeStampToken t = utilcerts::Token(token);
    // The same selection makes StampingTimeServiceAndPolicy show its time in UTC.
    const TimeZoneSelection zone{1, 0};
    for (const auto& c : cases) {
        // The dialogs of all rounds share one caption, so the record of the previous status has to
        // go before the next lookup.
        lvui::ClearTranscript();
        ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, c.status, &zone), 1) << c.status;
        // When no dialog was recorded the text becomes empty, and the checks below fail with the
        // status printed instead of reading an empty optional.
        const std::string s = Shown(kTitle).value_or("");
        // The texts of 2510 and 2511 contain a line break, so Line has to return the continuation
        // together with the first line.
        EXPECT_EQ(Line(s, "edit 1046:"), std::string("edit 1046: ") + c.text) << c.status;
        EXPECT_EQ(PictureShown(s), c.picture) << c.status;
        // The whole line is compared, so a button that is switched off fails here: its line would
        // end in "(disabled)".
        EXPECT_EQ(Line(s, "button 1001:"), "button 1001: Details (D)") << c.status;
    }
}

// Covers two ways to lose the details: a status that has no text, here 2513, one past the last row
// of the table above, and a known status that comes without a token.
TEST_F(DialogTest, SinglePageWithAnUnknownStatusOrNoToken) {
    // Statuses outside the table only reach the dialog itself.
    CDlgVerifiedProp dialog(2513, nullptr, nullptr, nullptr);
    dialog.DoModal();
    std::string s = Shown(kTitle).value_or("");
    // The field is there but empty; only the label and its separating space remain.
    EXPECT_EQ(Line(s, "edit 1046:"), "edit 1046: ");
    // An unknown status gets the picture that expired, invalid and altered stamps also get, not
    // the neutral 1047 of an unverified one.
    EXPECT_EQ(PictureShown(s), "1049");
    EXPECT_EQ(Line(s, "button 1001:"), "button 1001: Details (D) (disabled)");
    // Two spaces follow the colon, because the field's own text starts with one. The expectations
    // for 1018, 1020 and 1021 have it as well.
    EXPECT_EQ(Line(s, "edit 1019:"), "edit 1019:  Unknown");
    // 2512 without a token: shown, Details off.
    lvui::ClearTranscript();
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, nullptr, 2512, nullptr), 1);
    s = Shown(kTitle).value_or("");
    EXPECT_EQ(PictureShown(s), "1047");
    EXPECT_EQ(Line(s, "button 1001:"), "button 1001: Details (D) (disabled)");
}

// Shows two tokens that differ in their policy. The first is shown with a zone and the second
// without, so both the service name and the time have a known and an unknown form.
TEST_F(DialogTest, StampingTimeServiceAndPolicy) {
    lvtest::TsaOptions options;
    options.genTime = 1714566645; // 2024-05-01 12:30:45 UTC
    // One digit of precision and 500000 microseconds, which is half a second, give the ".5" after
    // the seconds in the expected time.
    options.clockPrecisionDigits = 1;
    options.genTimeMicros = 500000;
    const Bytes token = MakeToken(options);
    const TimeStampToken t = utilcerts::Token(token);
    const TimeZoneSelection zone{1, 0};
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, 2501, &zone), 1);
    const std::string s = Shown(kTitle).value_or("");
    EXPECT_EQ(Line(s, "edit 1019:"), "edit 1019:  2024/05/01 12:30:45.5 UTC");
    EXPECT_EQ(Line(s, "label 1060:"), "label 1060: This time-stamp was issued by the following service.");
    // The policy is the demo service's, but the token's authority is the test PKI's, not the one the
    // build carries for that service: the dialog names the issuer the token's certificate gives.
    EXPECT_EQ(Line(s, "edit 1020:"), "edit 1020:  LV Test PKI, tsa");
    // The policy was not set above, so this is the one MakeToken uses by default.
    EXPECT_EQ(Line(s, "edit 1021:"), "edit 1021:  1.2.3.4.1");
    EXPECT_FALSE(Has(s, "edit 1018"));    // no module name set
    EXPECT_FALSE(Has(s, "picture 1056")); // no logo until asked for

    // Another policy is no known service.
    options.policy = "1.2.3.4.99";
    lvui::ClearTranscript();
    // The token is built from the options at this call, so the changed policy needs a new token;
    // the one made earlier keeps its own.
    const Bytes other = MakeToken(options);
    const TimeStampToken o = utilcerts::Token(other);
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &o, 2501, nullptr), 1);
    const std::string s2 = Shown(kTitle).value_or("");
    // Only the policy changed between the two tokens, so it is the policy that decides whether an
    // issuer is named, even though the certificate could still supply one.
    EXPECT_EQ(Line(s2, "edit 1020:"), "edit 1020:  Unknown");
    EXPECT_EQ(Line(s2, "edit 1019:"), "edit 1019:  Unknown"); // no zone
}

// These settings are made through free functions that take no dialog, so they apply to dialogs
// opened later. Other tests expect the default title, no module name and no logo, and rely on
// these values not carrying over.
TEST_F(DialogTest, SettingsOfTheSystemsOwnCallers) {
    // The length counts characters without the terminator: 8 for "LVDigSig", and 21 for the title
    // set below.
    ASSERT_EQ(KELDORUPRVSetModuleName("LVDigSig", 8, KELDORU_PRV_CALLER_GUARD), 1);
    ASSERT_EQ(KELDORUPRVSetDoDisplayedLumivaneLogo(1), 1);
    ASSERT_EQ(KELDORUPRVSetVerifiedDlgTitle("Time-Stamp Properties", 21, KELDORU_PRV_CALLER_GUARD), 1);
    const Bytes token = MakeToken();
    const TimeStampToken t = utilcerts::Token(token);
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, 2501, nullptr), 1);
    // Looking the dialog up by the new title is the check of the title itself; under the old one
    // nothing would be found and the lines below would fail.
    const std::string s = Shown("Time-Stamp Properties").value_or("");
    EXPECT_EQ(Line(s, "label 1059:"), "label 1059: Signature Module:");
    EXPECT_EQ(Line(s, "edit 1018:"), "edit 1018:  LVDigSig");
    EXPECT_EQ(Line(s, "picture 1056:"), "picture 1056: bitmap 6012");
    EXPECT_EQ(Line(s, "label 1054:"), "label 1054: VESKO lumivane");
}

// Opens the single-page and the tabbed dialog, first with and then without issuer information, and
// compares the heights seen by the hook.
TEST_F(DialogTest, WithoutIssuerInformationTheDialogsAreShorter) {
    const Bytes token = MakeToken();
    const TimeStampToken t = utilcerts::Token(token);
    std::vector<int> heights;
    // Runs once for a dialog that is shown, so the heights come in the order of the calls in the
    // loop below.
    AfxSetDialogShownHook([&](CWnd* w) {
        CRect r;
        w->GetWindowRect(&r);
        heights.push_back(r.Height());
    });
    // The context wants a pointer to a non-const token while t is const, so the cast holds only as
    // long as nobody writes through it.
    SignaturePropertiesContext context{const_cast<TimeStampToken*>(&t), nullptr};
    SignaturePropertiesItem item{2501, {1, 2513, 2515}, &context, nullptr};
    // With 1 first and 0 second, indexes 0 and 1 are the single-page and tabbed dialogs with the
    // issuer block, and 2 and 3 the same two without it.
    for (std::uint32_t flag : {1u, 0u}) {
        ASSERT_EQ(KELDORUPRVSetDoDisplayedIssuerInfo(flag), 1);
        ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, 2501, nullptr), 1);
        ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    }
    // Has to stop the test on a mismatch, since the lines below index up to 3.
    ASSERT_EQ(heights.size(), 4u);
    EXPECT_EQ(heights[0] - heights[2], 160);
    EXPECT_EQ(heights[1] - heights[3], 160);
    // The transcript is not cleared between the calls, so positions 2 and 3 among the dialogs of
    // this title are the two shorter ones.
    for (std::size_t which : {2u, 3u}) {
        const std::string s = Shown(kTitle, which).value_or("");
        EXPECT_FALSE(Has(s, "group 1058")) << which;
        EXPECT_FALSE(Has(s, "edit 1020")) << which;
        EXPECT_FALSE(Has(s, "label 1061")) << which;
        // The OK button must survive the shortening, or the dialog could not be closed with it.
        EXPECT_TRUE(Has(s, "button 1: OK")) << which;
    }
}

// Hands over two results, of which the first has status 2510 and so refers to a further time
// stamp. The second dialog may appear only after a click on 6015, on the single page as well as on
// the tabs.
TEST_F(DialogTest, NextTimeStampOnlyWhenTheUserAsksForIt) {
    const Bytes first = MakeToken(), second = MakeToken();
    TimeStampToken t1 = utilcerts::Token(first), t2 = utilcerts::Token(second);
    SignaturePropertiesContext c1{&t1, nullptr}, c2{&t2, nullptr};
    const SignaturePropertiesItemV2 items[] = {{2510, &c1, nullptr}, {2501, &c2, nullptr}};
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx2(nullptr, items, 2), 1);
    // Two items went in but nothing was clicked, so just the first is shown.
    EXPECT_EQ(Entries("Dialog").size(), 1u);
    EXPECT_TRUE(Has(Shown(kTitle).value_or(""), "button 6015: View Time-Stamp for Extension of Validity (T)"));

    lvui::ClearTranscript();
    // The script has to be set before the call, because the dialog is modal and the call returns
    // only after it has closed. It holds one click, enough to move from the first result to the
    // second.
    Script({"CLICK 6015"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx2(nullptr, items, 2), 1);
    auto shown = Entries("Dialog");
    // Guards the access to shown[1] below.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(Has(shown[0].text, "The time-stamp for extension of validity has been given"));
    EXPECT_EQ(Line(shown[1].text, "edit 1046:"), "edit 1046: Data has not been edited after time-stamping.");
    EXPECT_FALSE(Has(shown[1].text, "button 6015")); // the last one offers no next

    // The tabbed results: the next button sits on the result page.
    lvui::ClearTranscript();
    Script({"CLICK 6015"});
    // The same pair of statuses as above, now with check values that add no complaint of their
    // own.
    const SignaturePropertiesItem tabbed[] = {{2510, {1, 2513, 2515}, &c1, nullptr},
                                              {2501, {1, 2513, 2515}, &c2, nullptr}};
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, tabbed, 2), 1);
    shown = Entries("Dialog");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(Has(shown[0].text, "button 6015:"));
    EXPECT_FALSE(Has(shown[1].text, "button 6015:"));
}

// Follows the Details button from the result to the token's own properties.
TEST_F(DialogTest, DetailsOpenTheTokensProperties) {
    const Bytes token = MakeToken();
    const TimeStampToken t = utilcerts::Token(token);
    Script({"CLICK 1001"});
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, 2501, nullptr), 1);
    auto shown = Entries("Dialog");
    // The first entry is the result dialog and the second the one opened from it.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, "Time-Stamp Token Properties");
    // An empty list shows that the details opened without an error message in between.
    EXPECT_TRUE(Entries("MessageBox").empty());
}

// The result page starts with the sentence for the status and adds a line for a failed check. The
// picture follows the worst finding, not the status alone.
TEST_F(DialogTest, TabbedResultTextsAndPictures) {
    const Bytes token = MakeToken();
    TimeStampToken t = utilcerts::Token(token);
    SignaturePropertiesContext context{&t, nullptr};
    // The values 1, 2513 and 2515 add no line. {2502, 2504, 2507} adds three, in that order, and
    // turns the picture of 2501 from 1048 into 1049, while an expired revocation list, 2505, only
    // turns it into 1050. On 2509, which starts at 1050, 2514 and 2516 leave the picture alone but
    // 2506 raises it to 1049.
    const struct {
        std::uint32_t status;
        TSACertificateCheckResult check;
        const char* result; // the result page's text
        const char* picture;
    } cases[] = {
        {2501, {1, 2513, 2515}, "Data has not been edited after time-stamping.", "1048"},
        {2501,
         {1, 2505, 2515},
         "Data has not been edited after time-stamping.\n    Certificate revocation list used for time-stamp has "
         "expired.",
         "1050"},
        {2501,
         {2502, 2504, 2507},
         "Data has not been edited after time-stamping.\n    Certificate used for time-stamp has expired.\n"
         "    Certificate used for time-stamp has been revoked.\n    Failed to verify the root certificate.",
         "1049"},
        {2510,
         {1, 2513, 2515},
         "Data has not been edited after time-stamping.\n    Time-stamp for extension of validity has been affixed to "
         "this time-stamp.",
         "1048"},
        {2508, {1, 2513, 2515}, "Time-stamped data has been altered or damaged.", "1049"},
        {2509,
         {1, 2514, 2516},
         "Document has been edited after time-stamping.\n    Cannot get the certificate revocation list used for "
         "time-stamp.\n"
         "    Cannot get the root certificate.",
         "1050"},
        {2509,
         {1, 2506, 2515},
         "Document has been edited after time-stamping.\n    Failed to verify the authenticity of certificate "
         "revocation list used for time-stamp.",
         "1049"},
        {2500,
         {0, 0, 0},
         "Time-stamp verification has not been done.\n    To verify the authenticity of a time-stamp, run the \"Verify "
         "Time-Stamp\".",
         "1047"},
    };
    for (const auto& c : cases) {
        lvui::ClearTranscript();
        const SignaturePropertiesItem item{c.status, c.check, &context, nullptr};
        ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1) << c.status;
        const std::string s = Shown(kTitle).value_or("");
        EXPECT_EQ(Line(s, "edit 1046:"), std::string("edit 1046: ") + c.result) << c.status;
        // The revocation value is printed too, because several rows share a status and it would
        // not tell them apart.
        EXPECT_EQ(PictureShown(s), c.picture) << c.status << " " << c.check.revocation;
        EXPECT_TRUE(Has(s,
                        "tabs 1077: [Verification Results] | Verification Result Details | Comparison & Export of "
                        "Time-Stamp Token"));
    }
}

// Walks through the other two pages in one session and ends it from the keyboard.
TEST_F(DialogTest, TabbedDetailsPageAndTabs) {
    const Bytes token = MakeToken();
    TimeStampToken t = utilcerts::Token(token);
    SignaturePropertiesContext context{&t, nullptr};
    const SignaturePropertiesItem item{2501, {1, 2513, 2515}, &context, nullptr};
    // Switching a tab records the dialog again under the same title, so index 1 is the details
    // page and index 2 the comparison page; index 0 is the result page it opened with.
    Script({"TAB 1", "TAB 2", "FOCUS 6033", "KEY ENTER"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    const std::string details = Shown(kTitle, 1).value_or("");
    EXPECT_EQ(Line(details, "edit 1076:"), "edit 1076: Data has not been edited after time-stamping.");
    // The check values 1, 2513 and 2515, which leave no trace on the result page, are spelled out
    // here as good findings.
    EXPECT_EQ(Line(details, "edit 1078:"), "edit 1078: Certificate used for time-stamp is within the validity period.");
    EXPECT_EQ(Line(details, "edit 1077:"), "edit 1077: Certificate used for time-stamp is not revoked.");
    EXPECT_EQ(Line(details, "edit 1079:"),
              "edit 1079: Signature affixed to certificate used for time-stamp has not been altered.");
    // The field of the result page is gone, so a record holds the controls of the current page
    // rather than those of all three.
    EXPECT_FALSE(Has(details, "edit 1046"));
    const std::string compare = Shown(kTitle, 2).value_or("");
    // With a token present, Choose is on while Compare is still off when the page opens.
    EXPECT_EQ(Line(compare, "button 6035:"), "button 6035: Compare Time-Stamp Token (C) (disabled)");
    EXPECT_EQ(Line(compare, "button 6034:"), "button 6034: Choose (S)");
    auto actions = Entries("Action");
    // The script has four steps, so four actions mean that it ran to its end.
    ASSERT_EQ(actions.size(), 4u); // Enter with no page button focused ended the dialog
}

// A context without a token must still give a usable dialog, with the buttons that need the token
// switched off.
TEST_F(DialogTest, TabbedDetailsOffForStatusesWithoutToken) {
    SignaturePropertiesContext context{nullptr, nullptr};
    const SignaturePropertiesItem item{2512, {0, 0, 0}, &context, nullptr};
    Script({"TAB 2"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    const std::string s = Shown(kTitle, 1).value_or("");
    // Details is found although the third page is open, so it belongs to the dialog's frame and
    // not to one page.
    EXPECT_TRUE(Has(s, "button 1001: Details (D) (disabled)"));
    // The same button is on in TabbedDetailsPageAndTabs, where the context carries a token.
    EXPECT_TRUE(Has(s, "button 6034: Choose (S) (disabled)"));
    EXPECT_TRUE(Has(s, "button 6036: Export Time-Stamp Token (E) (disabled)"));
}

} // namespace
} // namespace dialogtests
