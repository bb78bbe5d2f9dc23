/*
 * Drives the host through a session of script lines and through direct calls into its function
 * tables, then judges the result by the transcript, by the saved bytes and by what qpdf reads from
 * them. Most tests share a fixture that starts the session with the test plug-ins and writes a
 * two-page PDF. The script opens that file, plug-ins and the window callback add transcript
 * entries, and the tests look these up by kind, text and position. Handles belong to the document
 * that is open, so they must be fetched again after a close and reopen. The last group runs the
 * built program as a child process and looks at its exit status and printed output.
 */
#include "Acrohost.h"
#include "HostAbi.h"
#include "HostSlots.h"
#include "HostState.h"
#include "PluginSessionTest.h"

#include "QpdfFixtures.h"
#include "PngImage.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace {

using namespace host;

template <typename Fn>
Fn Slot(const char* table, std::uint32_t selector) {
    return host::TableSlot<Fn>(table, selector);
}

// Keeps the recorded order, so positions in the result can be compared as order in time. That
// holds within one kind only: an index from "Event" says nothing about an index from "Window".
std::vector<std::string> Texts(const std::string& kind) {
    std::vector<std::string> out;
    for (const lvui::Entry& e : lvui::Transcript())
        if (e.kind == kind) out.push_back(e.text);
    return out;
}
// Matches the whole text, so "TestStamper notify 6" does not find "TestStamper notify 66". An
// absent entry gives -1, and since no result is below -1, an EXPECT_LT whose right side is absent
// fails.
std::ptrdiff_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : it - v.begin();
}

// Stands in for the window layer: records what reaches a window; timers fire once.
void Dispatch(void* window, unsigned message, unsigned long wParam, long) {
    // The text is the message and wParam in decimal: timer 7 arrives as message 0x0113 and is
    // recorded as "275 7". The tests search for exactly this form, so a change here breaks them.
    LVUIRecord("Window", "", (std::to_string(message) + " " + std::to_string(wParam)).c_str(), 0, 1);
    // 0x0113 is WM_TIMER. Without the kill, a timer would stay set after its first message, and a
    // long wait could record the same id again.
    if (message == 0x0113) LVUIKillTimer(window, wParam);
}

// Every test starts with an empty transcript and script and the three test plug-ins started.
class AcrohostTest : public PluginSessionTest {
protected:
    // The session comes first and the base file second; no document is open when a test body
    // begins. Tests that need one run an "open" line themselves.
    void SetUp() override {
        StartSession(&Dispatch);
        base_ = dir_.File("base.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(base_, lvtest::MakeBasePdf(2)));
    }
    // Stops at the first line that fails, so the later lines of the same call do not run. Callers
    // wrap it in ASSERT_TRUE because what follows depends on the whole list having run.
    bool Run(std::initializer_list<std::string> lines) {
        for (const std::string& l : lines)
            if (!session_->Run(l)) return false;
        return true;
    }
    // Asks the session anew at each call. A PDDoc kept from before a "close" line refers to the
    // closed document, so tests call this again after reopening.
    PDDoc ActiveDoc() { return host::Call<view::kDocGetPDDoc>(session_->Active()); }

    std::string base_;
};

TEST_F(AcrohostTest, AllExportsComeBeforeAnyImportAndAFailedImportUnloadsOnlyThatPlugin) {
    std::vector<std::string> ev = Texts("Event");
    // The loop keeps the highest export position and the lowest import position, so the one
    // comparison after it covers all pairs. The start value of firstImport lies far above any real
    // index, which lets std::min take the first import found.
    std::ptrdiff_t lastExport = -1, firstImport = 1 << 20;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].find(" export") != std::string::npos) lastExport = static_cast<std::ptrdiff_t>(i);
        if (ev[i].find(" import") != std::string::npos) firstImport = std::min<std::ptrdiff_t>(firstImport, i);
    }
    EXPECT_LT(lastExport, firstImport);
    // The signature plug-in imports first, and finds the Stamper's table only because every
    // export ran before it.
    EXPECT_EQ(ev[static_cast<std::size_t>(firstImport)], "TestDigSig import");
    EXPECT_EQ(IndexOf(ev, "TestDigSig missing TestStampHFT"), -1);
    // 42 is what slot 1 of TestSigHFT returns in the signature plug-in, so this entry shows the
    // lookup working in the other direction too: each of the two plug-ins finds the other's table.
    EXPECT_NE(IndexOf(ev, "TestStamper TestSigHFT answers 42"), -1);
    // The Verifier misses its table: reported, never initialised, the others go on.
    EXPECT_NE(IndexOf(ev, "TestVerifier missing NoSuchHFT"), -1);
    EXPECT_EQ(IndexOf(ev, "TestVerifier init"), -1);
    // Notification 0 must come after both successful plug-ins have run their init, not just after
    // the init of the plug-in that receives it.
    EXPECT_LT(IndexOf(ev, "TestDigSig init"), IndexOf(ev, "TestStamper notify 0"));
    EXPECT_LT(IndexOf(ev, "TestStamper init"), IndexOf(ev, "TestStamper notify 0"));

    // A plug-in that fails its import still gets a report, with loaded false and a reason. That
    // makes three reports for three plug-ins, not two.
    ASSERT_EQ(plugins_.Reports().size(), 3u);
    for (const acrohost::PluginReport& r : plugins_.Reports()) {
        bool verifier = r.path.find("Verifier") != std::string::npos;
        EXPECT_EQ(r.loaded, !verifier) << r.path;
        if (verifier) {
            EXPECT_NE(r.error.find("import failed"), std::string::npos) << r.error;
        }
    }
}

TEST_F(AcrohostTest, AStartUpTimerFiresWhenTheClockAdvancesAfterAppInitialised) {
    // Both searches run over this one copy, mixing "Event" and "Window" entries, because an order
    // between different kinds can only be read from the whole transcript.
    std::vector<lvui::Entry> t = lvui::Transcript();
    auto notify0 = std::find_if(t.begin(), t.end(), [](auto& e) { return e.text == "TestStamper notify 0"; });
    // "275 150" is the timer message and timer id 150 in the form Dispatch writes. The test runs
    // no script line of its own, so the entry was already there when the session had started.
    auto timer = std::find_if(t.begin(), t.end(), [](auto& e) { return e.kind == "Window" && e.text == "275 150"; });
    ASSERT_NE(notify0, t.end());
    ASSERT_NE(timer, t.end());
    EXPECT_LT(notify0, timer);
}

TEST_F(AcrohostTest, TimersFollowTheVirtualClockAndPostedMessagesRunAfterTheStep) {
    // Only the address matters. It serves as the window's identity, which Dispatch hands back to
    // LVUIKillTimer together with the timer id.
    int window = 0;
    LVUISetTimer(&window, 7, 500);
    // 499 is one short of the 500 set above, so timer 7 must stay silent here. The next "wait 1"
    // brings the total to exactly 500, which shows that a timer fires on reaching its time and not
    // only after passing it.
    ASSERT_TRUE(Run({"wait 499"}));
    EXPECT_TRUE(Texts("Window").size() == 1u); // only the start-up timer so far
    ASSERT_TRUE(Run({"wait 1"}));
    EXPECT_EQ(Texts("Window").back(), "275 7");
    LVUIPostMessage(&window, 0x0400, 3, 0);
    // Neither line moves the clock, so the posted message can only have been delivered by the
    // queue running after a step. It is recorded as "1024 3": 0x0400 in decimal, then wParam.
    ASSERT_TRUE(Run({"# a step that does nothing still lets the queue run"}) && Run({"wait 0"}));
    EXPECT_EQ(Texts("Window").back(), "1024 3");
}

TEST_F(AcrohostTest, APluginsTimerFiresWhileItIsLoaded) {
    // The wait is the same 61000 as in the next test. Timer 151 firing here is what gives meaning
    // to its absence there.
    ASSERT_TRUE(Run({"wait 61000"}));
    EXPECT_NE(IndexOf(Texts("Window"), "275 151"), -1);
}

TEST_F(AcrohostTest, AnUnloadedPluginsTimersAreDropped) {
    // Unloading comes before the clock moves. The clock is then advanced directly, not by a script
    // line, and timer 151, which fires within this span while the plug-in is loaded, must not
    // appear.
    plugins_.Unload();
    LVUIAdvanceClock(61000);
    EXPECT_EQ(IndexOf(Texts("Window"), "275 151"), -1);
}

TEST_F(AcrohostTest, AMissingTableIsNullAndTheOptionalDebugWindowIsAbsent) {
    auto get = host::Slot<core::kGetHFT>();
    EXPECT_EQ(get(AtomFromString("NoSuchHFT"), 1), nullptr);
    EXPECT_EQ(get(AtomFromString("ADBE:DebugWindow"), 1), nullptr);
    EXPECT_NE(get(AtomFromString("PDSysFont"), 1), nullptr);
    const Table* served = get(AtomFromString("TestSigHFT"), 1);
    ASSERT_NE(served, nullptr);
    // Slots hold untyped pointers, so the cast has to repeat the exact signature of the function
    // that the signature plug-in put in slot 1: no arguments, int result.
    EXPECT_EQ(reinterpret_cast<int (*)()>(served->slots[1])(), 42);
    // The same name with version 2 gives null, because the plug-in's provider refuses versions
    // other than 1. A lookup therefore depends on name and version together.
    EXPECT_EQ(get(AtomFromString("TestSigHFT"), 2), nullptr);
}

TEST_F(AcrohostTest, CosRoundTripThroughQpdfKeepsHexIndirectAndDeepCopies) {
    ASSERT_TRUE(Run({"open " + base_}));
    PDDoc doc = ActiveDoc();
    CosDoc cd = host::Call<pdmodel::kDocGetCosDoc>(doc);
    CosObj root = host::Call<cos::kDocGetRoot>(cd);
    auto put = host::Slot<cos::kDictPut>();
    auto get = host::Slot<cos::kDictGet>();
    auto isIndirect = host::Slot<cos::kIsIndirect>();
    auto type = host::Slot<cos::kObjGetType>();
    auto objNum = host::Slot<cos::kObjGetNum>();

    const char bytes[] = "\x01\x02\xfe\xff";
    // The length 4 is passed because the array has a fifth byte, the literal's terminator, which
    // must not become part of the string. The string is made direct and the dictionary below
    // indirect, so only the dictionary has an object number to look up in the saved file.
    CosObj hex = host::Call<cos::kNewString>(cd, false, bytes, 4);
    host::Call<cos::kStringSetHex>(hex, true);
    CosObj dict = host::Call<cos::kNewDict>(cd, true, 2);
    put(dict, AtomFromString("Contents"), hex);
    put(root, AtomFromString("LVTest"), dict);
    EXPECT_TRUE(isIndirect(get(root, AtomFromString("LVTest"))));

    CosObj copy = host::Call<cos::kObjCopy>(dict, cd, true);
    EXPECT_TRUE(isIndirect(copy));
    EXPECT_NE(objNum(copy), objNum(dict));
    // The two dictionaries hold the same entries at this moment, so a false answer shows that
    // kEqual compares identity and not contents.
    EXPECT_FALSE(host::Call<cos::kEqual>(copy, dict));
    put(root, AtomFromString("LVCopy"), copy);
    // The copy is deep: changing it leaves the original alone.
    put(copy, AtomFromString("Extra"), host::Call<cos::kNewInteger>(cd, false, 5));
    // A key that is not in the dictionary reads as an object of type null and raises no error, so
    // the type is the way to test for absence.
    EXPECT_EQ(type(get(dict, AtomFromString("Extra"))), kCosNull);

    std::string saved = dir_.File("saved.pdf");
    // Closing and reopening forces the checks below to work on what was written to disk. The
    // objects obtained so far belong to the closed document, which is why doc, cd and root are
    // fetched again.
    ASSERT_TRUE(Run({"save " + saved, "close", "open " + saved}));
    std::string check;
    EXPECT_EQ(lvtest::RunQpdf({"--check", saved}, &check), 0) << check;

    doc = ActiveDoc();
    cd = host::Call<pdmodel::kDocGetCosDoc>(doc);
    root = host::Call<cos::kDocGetRoot>(cd);
    CosObj back = get(root, AtomFromString("LVTest"));
    ASSERT_EQ(type(back), kCosDict);
    EXPECT_TRUE(isIndirect(back));
    // An outside reader sees the string written in hexadecimal form.
    EXPECT_NE(lvtest::QpdfShowObject(saved, std::to_string(objNum(back))).find("<0102feff>"), std::string::npos);
    std::int32_t len = 0;
    const char* s = host::Call<cos::kStringValue>(get(back, AtomFromString("Contents")), &len);
    EXPECT_EQ(std::string(s, static_cast<std::size_t>(len)), std::string(bytes, 4));
    // The key added to the copy after copying survives the save, while the original was shown
    // above not to have it. The two stay separate objects in the file as well.
    EXPECT_EQ(host::Call<cos::kIntegerValue>(get(get(root, AtomFromString("LVCopy")), AtomFromString("Extra"))), 5);
}

TEST_F(AcrohostTest, AClosedDocumentsObjectsRaiseAsDestroyed) {
    ASSERT_TRUE(Run({"open " + base_}));
    CosDoc cd = host::Call<pdmodel::kDocGetCosDoc>(ActiveDoc());
    // The handle is taken while the document is open and used after the close. Using it must raise
    // an error that the handler can catch.
    CosObj root = host::Call<cos::kDocGetRoot>(cd);
    ASSERT_TRUE(Run({"close"}));
    // Changes only inside the handler, so a call that returns normally leaves 0 and the comparison
    // at the end fails.
    ErrorCode code = 0;
    HOST_DURING
    host::Call<cos::kObjGetType>(root);
    HOST_HANDLER
    code = HOST_ERRORCODE;
    HOST_END_HANDLER
    EXPECT_EQ(code, kErrBadParameter);
}

struct TransformCase {
    double zoom;
    int rotation;
    // Where the page's lower-left corner (0, 0) of a 612 x 792 page lands on the device.
    std::int32_t cornerX, cornerY;
};
class TransformTest : public AcrohostTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(TransformTest, PageAndDeviceRoundTripAtZoomAndRotation) {
    const TransformCase& c = GetParam();
    ASSERT_TRUE(Run({"open " + base_, "zoom " + std::to_string(c.zoom), "rotate " + std::to_string(c.rotation)}));
    AVPageView pv = host::Call<view::kDocGetPageView>(session_->Active());
    std::int32_t x = 0, y = 0;
    // Device y grows downwards from the top. At zoom 1 without rotation the page's lower-left
    // corner is therefore at (0, 792), and at zoom 2 it is at (0, 1584).
    acrohost::PageToDevice(pv, 0, 0, &x, &y);
    EXPECT_EQ(x, c.cornerX);
    EXPECT_EQ(y, c.cornerY);
    // Through the table, in fixed point, and back.
    FixedPoint p{100 * kFixedOne, 300 * kFixedOne};
    // Whole points times a whole zoom give whole pixels, so the integer device point loses
    // nothing: 100 points at zoom 2 are 200 pixels. This is why the way back can be compared for
    // exact equality.
    DevPoint d{};
    host::Call<view::kPageViewPointToDevice>(pv, &p, &d);
    FixedPoint back{};
    host::Call<view::kPageViewDeviceToPoint>(pv, &d, &back);
    EXPECT_EQ(back.h, p.h);
    EXPECT_EQ(back.v, p.v);
    // One point is zoom pixels.
    FixedPoint p2{101 * kFixedOne, 300 * kFixedOne};
    DevPoint d2{};
    host::Call<view::kPageViewPointToDevice>(pv, &p2, &d2);
    // A step of one point along the page's x axis moves along device x at 0 and 180 degrees but
    // along device y at 90 and 270. Adding both absolute differences covers all four: at zoom 2 it
    // is 2 + 0 or 0 + 2.
    EXPECT_EQ(std::abs(d2.h - d.h) + std::abs(d2.v - d.v), static_cast<int>(c.zoom));
}
// At 90 degrees the page's origin lands on the device origin, at 180 on the top right. At 270 the
// turned page is 792 wide and 612 high, and the origin is at its bottom right, (792, 612). Zoom 2
// doubles these numbers.
INSTANTIATE_TEST_SUITE_P(Views, TransformTest,
                         ::testing::Values(TransformCase{1, 0, 0, 792}, TransformCase{1, 90, 0, 0},
                                           TransformCase{1, 180, 612, 0}, TransformCase{1, 270, 792, 612},
                                           TransformCase{2, 0, 0, 1584}, TransformCase{2, 90, 0, 0},
                                           TransformCase{2, 180, 1224, 0}, TransformCase{2, 270, 1584, 1224}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores. The cast
                             // to int avoids the decimal point that std::to_string writes for a
                             // double, giving names such as Zoom2Rotate90.
                             return "Zoom" + std::to_string(static_cast<int>(info.param.zoom)) + "Rotate" +
                                    std::to_string(info.param.rotation);
                         });

TEST_F(AcrohostTest, ASaveIsBracketedBySuspendAndResumeAndAnnouncedBeforeResume) {
    std::string out = dir_.File("out.pdf");
    ASSERT_TRUE(Run({"open " + base_, "save " + out}));
    std::vector<std::string> ev = Texts("Event");
    std::ptrdiff_t suspend = IndexOf(ev, "TestStamper notify 55"), saved = IndexOf(ev, "TestStamper notify 33"),
                   resume = IndexOf(ev, "TestStamper notify 58");
    // Asserting only the first position is enough. The second must be greater than the first and
    // the third greater than the second, so a missing entry, which is -1, fails one of the
    // comparisons.
    ASSERT_NE(suspend, -1);
    EXPECT_LT(suspend, saved);
    EXPECT_LT(saved, resume);
    EXPECT_EQ(Texts("Saved"), std::vector<std::string>{out});
    EXPECT_EQ(lvtest::QpdfPageCount(out), 2);
    // Nothing changed: the saved file is the opened one, with no empty update appended.
    EXPECT_EQ(lvtest::ReadFileText(out), lvtest::ReadFileText(base_));
    std::string check;
    EXPECT_EQ(lvtest::RunQpdf({"--check", out}, &check), 0) << check;
    ASSERT_TRUE(Run({"close"}));
    // Texts returns a copy, so the list has to be fetched again to contain what the close added.
    ev = Texts("Event");
    EXPECT_LT(IndexOf(ev, "TestStamper notify 6"), IndexOf(ev, "TestStamper notify 77"));
}

// A plug-in that closes the document a view still shows gets a host error; the view and its
// document stay usable.
TEST_F(AcrohostTest, ADocumentAViewShowsIsNotClosedUnderIt) {
    ASSERT_TRUE(Run({"open " + base_}));
    bool raised = false;
    // The host reports errors by raising, not by a return value. Without this block the refusal
    // would leave the test body instead of setting the flag.
    HOST_DURING
    host::Call<pdmodel::kDocClose>(ActiveDoc());
    HOST_HANDLER
    raised = true;
    HOST_END_HANDLER
    EXPECT_TRUE(raised);
    std::string out = dir_.File("after.pdf");
    // Saving and closing through the session after the refused close shows that the document was
    // left whole, and that the ordinary close still works once.
    ASSERT_TRUE(Run({"save " + out, "close"}));
    EXPECT_EQ(lvtest::QpdfPageCount(out), 2);
}

TEST_F(AcrohostTest, AFailedSaveLeavesTheTargetAsItWas) {
    ASSERT_TRUE(Run({"open " + base_}));
    std::string before = lvtest::ReadFileText(base_);
    // The folder does not exist, so the step itself must fail. The opened file is compared byte
    // for byte with its earlier content, and no "Saved" entry may appear, since that entry stands
    // for a completed save.
    EXPECT_FALSE(session_->Run("save " + dir_.File("no/such/folder/out.pdf")));
    EXPECT_EQ(lvtest::ReadFileText(base_), before);
    EXPECT_TRUE(Texts("Saved").empty());
}

TEST_F(AcrohostTest, AnAPOnlyChangeIsNotifiedWithTheAPKey) {
    ASSERT_TRUE(Run({"open " + base_}));
    PDPage page = host::Call<pdmodel::kDocAcquirePage>(ActiveDoc(), 0);
    // The order is left, top, right, bottom in page units with y upwards, so this is the square
    // from (100, 100) to (200, 200). A PDF /Rect, as used in the snapshot tests, lists the bottom
    // before the top instead.
    FixedRect r{100 * kFixedOne, 200 * kFixedOne, 200 * kFixedOne, 100 * kFixedOne};
    PDAnnot a = host::Call<pdmodel::kPageAddNewAnnot>(page, -1, AtomFromString("Square"), &r);
    host::Call<pdmodel::kAnnotNotifyChanged>(a, AtomFromString("AP"), 0);
    // The page is released only after the last use of the annotation obtained through it.
    host::Call<pdmodel::kPageRelease>(page);
    EXPECT_NE(IndexOf(Texts("Event"), "TestStamper notify 41 AP"), -1);
}

TEST_F(AcrohostTest, AClickGoesToTheAnnotationsHandlerElseToTheActiveTool) {
    ASSERT_TRUE(Run({"open " + base_, "tool TestStamp"}));
    PDPage page = host::Call<pdmodel::kDocAcquirePage>(ActiveDoc(), 0);
    FixedRect r{100 * kFixedOne, 200 * kFixedOne, 200 * kFixedOne, 100 * kFixedOne};
    host::Call<pdmodel::kPageAddNewAnnot>(page, -1, AtomFromString("lumi:Test"), &r);
    host::Call<pdmodel::kPageRelease>(page);
    // Script clicks take page coordinates. (150, 150) lies inside the annotation made above and
    // (300, 300) outside it, so the first goes to the annotation handler and the others to the
    // tool chosen at the start. The events carry the click count as x1 or x2.
    ASSERT_TRUE(Run({"click 150 150", "click 300 300", "dblclick 300 300", "key ENTER"}));
    std::vector<std::string> ev = Texts("Event");
    // Device points at zoom 1: y counts down from the top of the 792-point page.
    EXPECT_NE(IndexOf(ev, "TestStamper annot click 150,642 x1"), -1);
    EXPECT_NE(IndexOf(ev, "TestStamper tool click 300,492 x1"), -1);
    EXPECT_NE(IndexOf(ev, "TestStamper tool click 300,492 x2"), -1);
    EXPECT_NE(IndexOf(ev, "TestStamper tool key 13"), -1);
}

TEST_F(AcrohostTest, AnAnsweredPromptPassesAndAnUnexpectedOneFailsTheRun) {
    ASSERT_TRUE(Run({"open " + base_, "answer YES|Stamp this", "press test:Ask"}));
    EXPECT_NE(IndexOf(Texts("Event"), "TestStamper answered yes"), -1);
    EXPECT_TRUE(session_->Finish());

    // Without clearing, the entries of the first session would still be there when the second one
    // runs.
    lvui::ClearTranscript();
    acrohost::Session again;
    // The step succeeds even though nobody scripted an answer. The unexpected prompt is collected
    // as a failure and only Finish turns it into a failed run, so a test has to check both.
    ASSERT_TRUE(again.Run("press test:Ask"));
    EXPECT_FALSE(again.Finish());
    ASSERT_FALSE(again.Failures().empty());
    EXPECT_NE(again.Failures().front().find("unexpected MessageBox"), std::string::npos);
}

TEST_F(AcrohostTest, AnUnusedScriptAnswerFailsTheRun) {
    ASSERT_TRUE(Run({"answer OK|never shown"}));
    EXPECT_FALSE(session_->Finish());
    // The script is shared state outside the session. The unused answer is taken out so that it is
    // not left behind for whatever runs next.
    lvui::ClearScript();
}

TEST_F(AcrohostTest, AnR4FileOpensWithItsUserPasswordAndShowsItsSecurityRecord) {
    std::string enc = dir_.File("r4.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, lvtest::QpdfCrypt::R4Aes, "u5er", "0wner"));
    // The word after the path is the password for this open. It answers the prompt from the
    // script, which is what the scripted flag of the recorded entry shows.
    ASSERT_TRUE(Run({"open " + enc + " u5er"}));
    std::vector<lvui::Entry> t = lvui::Transcript();
    auto prompt = std::find_if(t.begin(), t.end(), [](const lvui::Entry& e) { return e.kind == "Password"; });
    ASSERT_NE(prompt, t.end());
    EXPECT_TRUE(prompt->scripted);
    EXPECT_EQ(prompt->text.find("u5er"), std::string::npos); // the password itself is never recorded

    // The caller owns the returned record and has to give it back with kFree, as is done below
    // after the last read.
    auto* rec = static_cast<unsigned char*>(host::Call<pdmodel::kDocGetSecurityData>(ActiveDoc()));
    // Puts four bytes together with the lowest first, so 04 00 00 00 reads as 4. Going byte by
    // byte needs no alignment at the given offset.
    auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(rec[at] | rec[at + 1] << 8 | rec[at + 2] << 16 | rec[at + 3] << 24);
    };
    EXPECT_EQ(word(kSecurityOffsetR), 4u);
    EXPECT_EQ(word(kSecurityOffsetHostWord), 1u);
    EXPECT_EQ(word(kSecurityOffsetCryptMethod), 2u);
    host::Call<support::kFree>(rec);
    EXPECT_TRUE(session_->Finish());
}

// A path is the rest of the script line: blanks inside it belong to it, with or without a
// password after it, for open and for save.
TEST_F(AcrohostTest, PathsWithBlanksOpenAndSave) {
    const std::filesystem::path folder = dir_.Path() / "my documents";
    std::filesystem::create_directories(folder);
    const std::string plain = (folder / "a plain file.pdf").string();
    std::filesystem::copy_file(base_, plain);
    const std::string enc = (folder / "an encrypted file.pdf").string();
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, lvtest::QpdfCrypt::R4Aes, "u5er", "0wner"));
    const std::string copy = (folder / "a saved copy.pdf").string();
    // The second open line has blanks in its path and a password after it, so the two must be told
    // apart although both follow a blank. The last open proves that the copy was written under its
    // full name.
    ASSERT_TRUE(Run({"open " + plain, "save " + copy, "close", "open " + enc + " u5er", "close", "open " + copy}));
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(session_->Finish());
}

TEST_F(AcrohostTest, AnR4FileWithoutAScriptedPasswordFailsToOpen) {
    std::string enc = dir_.File("r4.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, lvtest::QpdfCrypt::R4Aes, "u5er", "0wner"));
    // The session is called directly because the failure is the expected result. Afterwards no
    // document may be active, and Finish reports the run as failed too.
    EXPECT_FALSE(session_->Run("open " + enc));
    EXPECT_EQ(session_->Active(), nullptr);
    EXPECT_FALSE(session_->Finish());
}

TEST_F(AcrohostTest, AnAesFileWhoseStringsAreNotEncryptedSaysSoInItsSecurityRecord) {
    std::string enc = dir_.File("aes.pdf");
    // The user password is empty, so the file opens below without a password in the script.
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, lvtest::QpdfCrypt::R4Aes, "", "0wner"));
    // The same file with /StrF /Identity, written over the same number of bytes.
    std::string bytes = lvtest::ReadFileText(enc);
    const std::size_t at = bytes.find("/StmF /StdCF /StrF /StdCF");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 25 bytes long: leaving out the three blanks makes up for /Identity being
    // three characters longer than /StdCF. Equal length keeps the byte offsets in the file's
    // cross-reference data correct.
    bytes.replace(at, 25, "/StmF/StdCF/StrF/Identity");
    ASSERT_TRUE(lvtest::WriteFileText(enc, bytes));
    ASSERT_TRUE(Run({"open " + enc}));
    auto* rec = static_cast<unsigned char*>(host::Call<pdmodel::kDocGetSecurityData>(ActiveDoc()));
    EXPECT_EQ(rec[kSecurityOffsetPlainStrings] | rec[kSecurityOffsetPlainStrings + 1] << 8, 1);
    EXPECT_EQ(rec[kSecurityOffsetKeyBytes], 16);
    host::Call<support::kFree>(rec);
    EXPECT_TRUE(session_->Finish());
}

class EncryptedOpen : public AcrohostTest, public ::testing::WithParamInterface<lvtest::QpdfCrypt> {};
TEST_P(EncryptedOpen, OpensWithTheUserPasswordAndReadsEveryPage) {
    std::string enc = dir_.File("enc.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, GetParam(), "u5er", "0wner"));
    // Here the password is given on its own line before the open, not after the path as in the
    // tests above.
    ASSERT_TRUE(Run({"password u5er", "open " + enc, "page 1"}));
    EXPECT_EQ(host::Call<pdmodel::kDocPermRequest>(ActiveDoc(), CosObj{}, 1, nullptr), 0);
    // The conditional keeps front() from being called on an empty list, since the message is built
    // from it only when there is a failure to show.
    EXPECT_TRUE(session_->Finish()) << (session_->Failures().empty() ? "" : session_->Failures().front());
}
// The words a handler keys its own strings with: the file key's length and the plain-strings word.
std::uint32_t SecurityWord(PDDoc doc, std::size_t at, std::size_t width) {
    // Each call gets its own record and frees it before returning, so only the number leaves the
    // function and the caller has nothing to release.
    auto* rec = static_cast<unsigned char*>(host::Call<pdmodel::kDocGetSecurityData>(doc));
    std::uint32_t v = 0;
    // The lowest byte comes first: 10 00 00 00 in hexadecimal reads as 16. The width may be at
    // most 4, because the result has 32 bits and a shift by 32 or more is undefined.
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint32_t>(rec[at + i]) << (8 * i);
    host::Call<support::kFree>(rec);
    return v;
}
TEST_P(EncryptedOpen, ItsSecurityRecordGivesTheMethodTheFileKeyLengthAndEncryptedStrings) {
    std::string enc = dir_.File("enc.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(base_, enc, GetParam(), "u5er", "0wner"));
    ASSERT_TRUE(Run({"password u5er", "open " + enc}));
    const lvtest::QpdfCrypt kind = GetParam();
    // Key lengths are in bytes: R2 has 5 (40 bits), R5 and R6 have 32 (256 bits), the remaining
    // kinds 16 (128 bits). The method below is grouped differently: R4Aes shares the 16 bytes but
    // has a method value of its own.
    const std::uint32_t expected = kind == lvtest::QpdfCrypt::R2                                    ? 5u
                                   : kind == lvtest::QpdfCrypt::R5 || kind == lvtest::QpdfCrypt::R6 ? 32u
                                                                                                    : 16u;
    EXPECT_EQ(SecurityWord(ActiveDoc(), kSecurityOffsetKeyBytes, 4), expected);
    EXPECT_EQ(SecurityWord(ActiveDoc(), kSecurityOffsetPlainStrings, 2), 0u);
    const std::uint32_t method = kind == lvtest::QpdfCrypt::R4Aes                                 ? 2u
                                 : kind == lvtest::QpdfCrypt::R5 || kind == lvtest::QpdfCrypt::R6 ? 3u
                                                                                                  : 1u;
    EXPECT_EQ(SecurityWord(ActiveDoc(), kSecurityOffsetCryptMethod, 4), method);
    EXPECT_TRUE(session_->Finish());
}
INSTANTIATE_TEST_SUITE_P(Qpdf, EncryptedOpen, ::testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const auto& info) { return std::string(lvtest::QpdfCryptName(info.param)); });

int RunProgram(const std::string& args, std::string* out) {
    // The text goes through the shell, so callers put single quotes around paths. Standard error
    // is joined to standard output, which lets a test find error messages and transcript lines in
    // the same string.
    std::string cmd = std::string(ACROHOST_PROGRAM) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    // -1 stands for a pipe that could not be opened and, below, for a child that did not exit
    // normally. Exit statuses run from 0 to 255, so the two cannot be confused.
    if (p == nullptr) return -1;
    char buf[4096];
    // Reads until the child closes its output and appends to what the caller's string already
    // holds. Reading to the end before pclose matters: a child still writing to a closed pipe
    // would be stopped by a signal.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The colour of a pixel of a PNG, as 0xRRGGBB; 0xFFFFFFFF when the file cannot be read or the
// pixel lies outside it.
std::uint32_t PngPixel(const std::string& path, int x, int y) {
    const lvtest::PngImage image = lvtest::PngImage::Load(path);
    // The failure value has its top byte set, so it differs from any 24-bit colour, including
    // white, 0xFFFFFF.
    return image.Inside(x, y) ? image.At(x, y) : 0xFFFFFFFF;
}

TEST_F(AcrohostTest, ASnapshotShowsTheAppearancesAndTheHandlersDrawing) {
    ASSERT_TRUE(Run({"open " + base_}));
    PDDoc doc = ActiveDoc();
    // This is the open document's own QPDF object, held by reference. The changes below go
    // straight into what the snapshot draws, with no save or reopen between.
    QPDF& q = *doc->qpdf;
    QPDFObjectHandle page = q.getAllPages().front();
    // An annotation whose appearance is a blue square, and one the test handler draws.
    QPDFObjectHandle ap = q.newStream("0 0 1 rg 0 0 10 10 re f\n");
    ap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    ap.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The appearance's 10 by 10 box is fitted to the annotation's /Rect, so the small blue square
    // fills the 100 by 100 area on the page.
    ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    QPDFObjectHandle square =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] >>"));
    square.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    square.getKey("/AP").replaceKey("/N", ap);
    QPDFObjectHandle handled =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /lumi:Test /Rect [300 100 400 200] >>"));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({square, handled}));
    std::string png = dir_.File("page.png");
    ASSERT_TRUE(Run({"snapshot 0 " + png}));
    // Page (0, 792) is the top-left corner of the view at zoom 1.
    EXPECT_EQ(PngPixel(png, 150, 792 - 650), 0x0000FFu);
    EXPECT_EQ(PngPixel(png, 50, 50), 0xFFFFFFu);
    EXPECT_EQ(PngPixel(png, 301, 792 - 200), 0xFF0000u) << "the handler's red outline (its first dash)";
    // The middle of the handler's annotation stays white: it draws an outline and no fill. The
    // entry checked below has the same rectangle in device units, 792 - 200 = 592 at the top and
    // 792 - 100 = 692 at the bottom.
    EXPECT_EQ(PngPixel(png, 350, 792 - 150), 0xFFFFFFu);
    std::vector<std::string> drawn = Texts("Draw");
    EXPECT_NE(IndexOf(drawn, "dashed outline 300,592,400,692"), -1) << ::testing::PrintToString(drawn);
    EXPECT_EQ(Texts("Snapshot"), std::vector<std::string>{png});
}

// Annotations are drawn by their handlers' layers, then in page order: the handler's annotation
// (layer 2), first on the page, is drawn over the square that follows it.
TEST_F(AcrohostTest, ASnapshotDrawsAHandlersHigherLayerOverTheAnnotationsAfterIt) {
    ASSERT_TRUE(Run({"open " + base_}));
    PDDoc doc = ActiveDoc();
    QPDF& q = *doc->qpdf;
    QPDFObjectHandle page = q.getAllPages().front();
    QPDFObjectHandle ap = q.newStream("0 0 1 rg 0 0 10 10 re f\n");
    ap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    ap.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
    QPDFObjectHandle handled =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /lumi:Test /Rect [100 600 200 700] >>"));
    QPDFObjectHandle square =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] >>"));
    square.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    square.getKey("/AP").replaceKey("/N", ap);
    // In page order alone the square would be painted last and hide the outline, as both have the
    // same /Rect. A red edge pixel can therefore only come from the layer order.
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({handled, square}));
    std::string png = dir_.File("layers.png");
    ASSERT_TRUE(Run({"snapshot 0 " + png}));
    EXPECT_EQ(PngPixel(png, 101, 792 - 700), 0xFF0000u) << "the handler's red outline over the blue square";
    EXPECT_EQ(PngPixel(png, 150, 792 - 650), 0x0000FFu);
}

// An image's soft mask says where it is drawn at all: a black image whose mask is clear on its
// left half leaves the page white there, as a viewer shows it.
TEST_F(AcrohostTest, ASnapshotDrawsAnImageOnlyWhereItsSoftMaskCovers) {
    ASSERT_TRUE(Run({"open " + base_}));
    PDDoc doc = ActiveDoc();
    QPDF& q = *doc->qpdf;
    QPDFObjectHandle page = q.getAllPages().front();
    // Builds a one-row image of four 8-bit pixels. The caller supplies data to match the colour
    // space: 12 bytes for RGB, 4 for grey.
    auto image = [&](const std::string& bytes, const char* space) {
        QPDFObjectHandle x = q.newStream(bytes);
        x.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        x.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        x.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(4));
        x.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        x.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        x.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
        return x;
    };
    QPDFObjectHandle black = image(std::string(12, '\0'), "/DeviceRGB");
    // The explicit length is needed because the data begins with zero bytes; taken as a C string
    // it would be empty. The first two pixels are clear and the last two cover.
    black.getDict().replaceKey("/SMask", image(std::string("\x00\x00\xff\xff", 4), "/DeviceGray"));
    QPDFObjectHandle ap = q.newStream("q 100 0 0 100 0 0 cm /Im0 Do Q\n");
    ap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    ap.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 100]"));
    ap.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
    // The image is a stream, and a stream has to be an indirect object, so it cannot be written in
    // the parsed text. The empty dictionary is parsed first and the image put in afterwards.
    ap.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im0", black);
    QPDFObjectHandle stamp =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /Rect [100 600 200 700] >>"));
    stamp.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    stamp.getKey("/AP").replaceKey("/N", ap);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({stamp}));
    std::string png = dir_.File("masked.png");
    ASSERT_TRUE(Run({"snapshot 0 " + png}));
    // Between two clear and between two covering pixels: the scaled image blends its neighbours.
    EXPECT_EQ(PngPixel(png, 135, 792 - 650), 0xFFFFFFu) << "drawn where the mask is clear";
    // Each of the four pixels is 25 units wide, with centres at 112.5, 137.5, 162.5 and 187.5. 165
    // lies between the last two, both covering, and 135 between the first two, both clear, so
    // blending cannot mix the halves at either point.
    EXPECT_EQ(PngPixel(png, 165, 792 - 650), 0x000000u) << "not drawn where the mask covers";
}

TEST(AcrohostProgram, ADamagedFileGivesTheOpenErrorInTheTranscriptAndIsLeftAlone) {
    lvtest::TempDir dir;
    std::string bad = dir.File("bad.pdf");
    // The header is valid but no objects follow, so the file passes a look at its first bytes and
    // fails only when it is really parsed.
    ASSERT_TRUE(lvtest::WriteFileText(bad, "%PDF-1.7\nnot really a pdf\n"));
    std::string out;
    EXPECT_EQ(RunProgram("'" + bad + "'", &out), 1);
    EXPECT_NE(out.find("Error: cannot open " + bad), std::string::npos) << out;
    // The file must keep its bytes: the host may not write a repaired version over a file it could
    // not open.
    EXPECT_EQ(lvtest::ReadFileText(bad), "%PDF-1.7\nnot really a pdf\n");
}

TEST(AcrohostProgram, RunsAScriptWithPluginsAndWritesTheTranscript) {
    lvtest::TempDir dir;
    std::string pdf = dir.File("doc.pdf"), script = dir.File("run.txt"), transcript = dir.File("t.txt");
    ASSERT_TRUE(lvtest::WriteFileText(pdf, lvtest::MakeBasePdf(1)));
    // "save" without a path writes to the file that was opened, which the "Saved:" line checked
    // below confirms.
    ASSERT_TRUE(lvtest::WriteFileText(
        script, "# a short run\nopen " + pdf + "\nanswer NO|Stamp\npress test:Ask\nwait 1000\nsave\nclose\n"));
    std::string out;
    EXPECT_EQ(
        RunProgram("--plugins " ACROHOST_TEST_PLUGINS " --script '" + script + "' --transcript '" + transcript + "'",
                   &out),
        0)
        << out;
    EXPECT_NE(out.find("Event: TestStamper answered no"), std::string::npos) << out;
    EXPECT_NE(out.find("Saved: " + pdf), std::string::npos) << out;
    // The transcript goes to both places: the printed output checked above and the file named on
    // the command line.
    EXPECT_NE(lvtest::ReadFileText(transcript).find("answered no"), std::string::npos);
}

TEST(AcrohostProgram, SignsThroughTheSignatureTableAndValidatesWhatItWrote) {
    lvtest::TempDir dir;
    std::string pdf = dir.File("doc.pdf"), script = dir.File("sign.txt");
    ASSERT_TRUE(lvtest::WriteFileText(pdf, lvtest::MakeBasePdf(1)));
    // There is no save line, so what reaches the file after opening is written by the signing
    // itself.
    ASSERT_TRUE(lvtest::WriteFileText(script, "open " + pdf + "\npress test:Sign\npress test:Verify\n"));
    std::string out, png = dir.File("page.png");
    EXPECT_EQ(
        RunProgram("--plugins " ACROHOST_TEST_PLUGINS " --script '" + script + "' --snapshot 0 '" + png + "'", &out), 0)
        << out;
    // The signature widget has no appearance: the snapshot outlines it (its first dash, top left).
    EXPECT_EQ(PngPixel(png, 101, 792 - 150), 0x000000u);
    EXPECT_EQ(PngPixel(png, 200, 792 - 125), 0xFFFFFFu);
    // Each line is only searched for; their order is not checked. State 3 is the value the
    // signature plug-in stores for a signature whose checksum matches.
    for (const char* line : {"DigSig: sign Test.Sig", "Event: TestDigSig FinishSign", "DigSig: signed",
                             "Event: TestDigSig Validate fromHost 1 valid", "Event: TestDigSig state 3"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    std::string check;
    // Signing overwrites bytes inside the finished file, so an outside reader checks that the
    // structure is still intact.
    EXPECT_EQ(lvtest::RunQpdf({"--check", pdf}, &check), 0) << check;
}

struct BadCommandLine {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* args;
};
class AcrohostUsage : public ::testing::TestWithParam<BadCommandLine> {};
TEST_P(AcrohostUsage, IsRefusedWithStatus2) {
    std::string out;
    // A wrong command line gives 2, different from the 1 given for a file that cannot be opened,
    // so a calling script can tell them apart.
    EXPECT_EQ(RunProgram(GetParam().args, &out), 2) << out;
    EXPECT_NE(out.find("--help"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(Program, AcrohostUsage,
                         ::testing::Values(BadCommandLine{"UnknownOption", "--frobnicate"},
                                           BadCommandLine{"ScriptWithoutFile", "--script"},
                                           BadCommandLine{"PluginsWithoutFolder", "--plugins"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcrohostProgram, HelpExplainsTheScriptLinesWithAnExample) {
    std::string out;
    EXPECT_EQ(RunProgram("--help", &out), 0);
    for (const char* word : {"open PATH", "press BUTTON", "dblclick", "popup ITEM", "drag", "wait MS", "Example:"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
}

} // namespace
