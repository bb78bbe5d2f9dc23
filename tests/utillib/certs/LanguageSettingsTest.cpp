// Language, resources and the private dialog settings.
#include "UtilCertsFixture.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

using utilcerts::LibraryTest;

namespace {

// The private setters and the module name getter demand this number; the tests pass a different
// one to see the call refused.
constexpr std::uint32_t kGuard = KELDORU_PRV_CALLER_GUARD;

// The name comes from the text resources, so its suffix tells which satellite, if there is one,
// supplied it.
std::string ServiceName(int type) {
    VeskoServiceInfo info{};
    EXPECT_EQ(KELDORUGetVeskoServiceInfo(type, &info), 1);
    return info.name;
}

// The tests count on the initial settings: no language, an empty module name, logo flag 0 and
// issuer flag 1. They change these without putting them back, so a fresh start has to come from
// outside the test bodies.
class LanguageSettings : public LibraryTest {};

TEST_F(LanguageSettings, LanguageCodeIsThreeAsciiLetters) {
    EXPECT_EQ(KELDORUSetLanguage("TST"), 1);
    // The last entry is three bytes long but ends in a two-byte UTF-8 letter, so a length check
    // alone would accept it. The code becomes part of a file name, which is why path characters
    // must not get through.
    for (const char* bad : {"EN", "ENGL", "", "../", "E1U", "J\xc3\xa4"})
        EXPECT_EQ(KELDORUSetLanguage(bad), 1001) << bad;
    EXPECT_EQ(KELDORUSetLanguage(nullptr), 1001);
    // A refused code leaves the previous one in force.
    EXPECT_STREQ(keldorutil::Settings().language, "TST");
    EXPECT_EQ(ServiceName(0), "Vesko Time-Stamp Service 3161 (TST)");
    // Lower case is accepted as well.
    EXPECT_EQ(KELDORUSetLanguage("enu"), 1);
}

TEST_F(LanguageSettings, SatellitePathFollowsTheLibraryFile) {
    char path[261];
    EXPECT_EQ(keldorutil::LanguageLibraryPath(path, sizeof path), 1000) << "no language set";
    // No language is set at this point either, so 1001 instead of 1000 shows that the arguments
    // are checked first.
    EXPECT_EQ(keldorutil::LanguageLibraryPath(nullptr, 10), 1001);
    ASSERT_EQ(KELDORUSetLanguage("JPN"), 1);
    EXPECT_EQ(keldorutil::LanguageLibraryPath(path, 0), 1001);
    ASSERT_EQ(keldorutil::LanguageLibraryPath(path, sizeof path), 1);
    const std::string own = keldorutil::OwnModulePath();
    // The code and the extension are appended directly, with no separator: a program named tests
    // gives testsJPN.so in the same directory.
    EXPECT_EQ(std::string(path), own + "JPN.so") << "the test program has no extension to drop";
}

TEST_F(LanguageSettings, TextsComeFromTheSatelliteOrFallBackToTheLibrary) {
    EXPECT_EQ(ServiceName(0), "Vesko Time-Stamp Service 3161");
    // The setter does not ask whether a satellite exists; the code is accepted and the texts fall
    // back to the library's own.
    ASSERT_EQ(KELDORUSetLanguage("XYZ"), 1); // no such satellite
    EXPECT_EQ(ServiceName(0), "Vesko Time-Stamp Service 3161");
    EXPECT_STREQ(KELDORUPRVGetVerifiedDlgTitle(), "Signature Properties");
    // The fallback is for a satellite that cannot be found, not for a single string missing from
    // one that was.
    ASSERT_EQ(KELDORUSetLanguage("NOC"), 1);
    EXPECT_EQ(ServiceName(0), "Vesko Time-Stamp Service 3161 (NOC)");
    // A string the satellite lacks is empty, as in the satellite's own table.
    EXPECT_EQ(ServiceName(1), "");
}

TEST_F(LanguageSettings, VerifiedDialogTitle) {
    EXPECT_STREQ(KELDORUPRVGetVerifiedDlgTitle(), "Signature Properties");
    ASSERT_EQ(KELDORUSetLanguage("TST"), 1);
    EXPECT_STREQ(KELDORUPRVGetVerifiedDlgTitle(), "Signature Properties (TST)");
    // The switch to the satellite's resources lasts: later texts come from it too.
    CString text = keldorutil::LoadLibraryString(5019);
    // LoadLibraryString finds the satellite's text only because the title was asked for before, so
    // the two calls must keep this order.
    EXPECT_STREQ(text.GetString(), "Vesko Time-Stamp Service 3161 (TST)");

    const char title[] = "Time-Stamp Results";
    // The length is given without the terminator. The title set here then wins over the
    // satellite's, although TST is still in force.
    EXPECT_EQ(KELDORUPRVSetVerifiedDlgTitle(title, sizeof title - 1, kGuard), 1);
    EXPECT_STREQ(KELDORUPRVGetVerifiedDlgTitle(), title);
}

TEST_F(LanguageSettings, TextSettersCheckGuardLengthAndLimit) {
    using Setter = int (*)(const char*, uint32_t, uint32_t);
    // The three setters share one signature and one set of rules, so the same cases run against
    // each of them.
    for (Setter set : {&KELDORUPRVSetModuleName, &KELDORUPRVSetVerifiedDlgTitle, &KELDORUPRVSetMessageDlgTitle}) {
        EXPECT_EQ(set("abc", 3, kGuard + 1), 1001);
        EXPECT_EQ(set(nullptr, 3, kGuard), 1001);
        EXPECT_EQ(set("abc", 0, kGuard), 1001);
        // The length must match the text exactly: for three characters both 4 and 2 are refused.
        EXPECT_EQ(set("abc", 4, kGuard), 1001) << "one more than the text";
        EXPECT_EQ(set("abc", 2, kGuard), 1001);
        const std::string long300(300, 'x');
        EXPECT_EQ(set(long300.c_str(), 300, kGuard), 1003);
        const std::string long257(257, 'y');
        // The limit is 256 characters without the terminator: 257 is refused and 256 passes.
        EXPECT_EQ(set(long257.c_str(), 257, kGuard), 1003);
        const std::string long256(256, 'z');
        EXPECT_EQ(set(long256.c_str(), 256, kGuard), 1);
    }
}

TEST_F(LanguageSettings, ModuleNameRoundTripAndCapacity) {
    char out[16];
    // A name that was never set is read as an empty text and is not an error.
    EXPECT_EQ(KELDORUPRVGetModuleName(out, sizeof out, kGuard), 1);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(KELDORUPRVSetModuleName("LVDigSig", 8, kGuard), 1);
    // Eight characters need nine bytes with the terminator, so a capacity of 8 is one short.
    EXPECT_EQ(KELDORUPRVGetModuleName(out, 8, kGuard), 1002);
    EXPECT_EQ(KELDORUPRVGetModuleName(out, 9, kGuard), 1);
    EXPECT_STREQ(out, "LVDigSig");
    EXPECT_EQ(KELDORUPRVGetModuleName(out, 9, 0), 1001);
    EXPECT_EQ(KELDORUPRVGetModuleName(nullptr, 9, kGuard), 1001);
    EXPECT_EQ(KELDORUPRVGetModuleName(out, 0, kGuard), 1001);
}

TEST_F(LanguageSettings, FlagsAndResourceModule) {
    EXPECT_EQ(KELDORUPRVDoDisplayedLumivaneLogo(), 0);
    EXPECT_EQ(KELDORUPRVDoDisplayedIssuerInfo(), 1);
    // The flag takes 0 or 1 only, and this setter asks for no guard number.
    EXPECT_EQ(KELDORUPRVSetDoDisplayedLumivaneLogo(2), 1001);
    EXPECT_EQ(KELDORUPRVSetDoDisplayedLumivaneLogo(1), 1);
    EXPECT_EQ(KELDORUPRVSetDoDisplayedIssuerInfo(0), 1);
    EXPECT_EQ(KELDORUPRVDoDisplayedLumivaneLogo(), 1);
    EXPECT_EQ(KELDORUPRVDoDisplayedIssuerInfo(), 0);

    EXPECT_EQ(KELDORUPRVGetResourceDLL(), nullptr);
    HMODULE own = lvwin32::OwnModule();
    EXPECT_EQ(KELDORUPRVSetResourceDLL(own, kGuard + 1), 1001);
    // A refused call leaves the stored handle as it was.
    EXPECT_EQ(KELDORUPRVGetResourceDLL(), nullptr);
    EXPECT_EQ(KELDORUPRVSetResourceDLL(own, kGuard), 1);
    EXPECT_EQ(KELDORUPRVGetResourceDLL(), own);
    // Null is a valid value here and clears the handle again.
    EXPECT_EQ(KELDORUPRVSetResourceDLL(nullptr, kGuard), 1);
    EXPECT_EQ(KELDORUPRVGetResourceDLL(), nullptr);
}

TEST_F(LanguageSettings, MessageBoxWithErrorCode) {
    ASSERT_EQ(KELDORUPRVSetMessageDlgTitle("Verifier", 8, kGuard), 1);
    // Code 1 adds nothing to the text, while 1605 in the next call is appended in brackets.
    keldorutil::ShowErrorCodeMessage(5016, 1, MB_ICONERROR);
    keldorutil::ShowErrorCodeMessage(5016, 1605, MB_ICONERROR);
    ASSERT_EQ(KELDORUSetLanguage("NOC"), 1);
    // Without this switch text 5016 would not be certain to come from the satellite just chosen.
    keldorutil::SwitchResourceHandle();
    // The satellite's format takes a text, not a number: the library's own format is used.
    keldorutil::ShowErrorCodeMessage(5016, 1004, MB_OK);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Signature Properties");
    EXPECT_EQ(boxes[0].caption, "Verifier");
    EXPECT_EQ(boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_EQ(boxes[1].text, "Signature Properties(Error code: 1605)");
    // The two sources are mixed: the text with its suffix is the satellite's, the part with the
    // error code is the library's.
    EXPECT_EQ(boxes[2].text, "Signature Properties (NOC)(Error code: 1004)");
}

TEST_F(LanguageSettings, ExportsStayInsideTheirFrame) {
    // A caller's module state is back after each export.
    AFX_MODULE_STATE callerState;
    // The state object is declared before this line, so it is still alive when the end of the
    // scope puts the previous state back.
    AFX_MANAGE_STATE(&callerState);
    EXPECT_EQ(KELDORUSetLanguage("ENU"), 1);
    EXPECT_EQ(AfxGetModuleState(), &callerState);
}

// The shared object as callers load it: its own satellite, and its settings back to their initial
// values after it is unloaded and loaded again.
TEST(LanguageSharedLibrary, SatelliteNextToTheLibraryAndFreshSettingsAfterReload) {
    const std::string path = (utilcerts::BuildDir() / "lib" / "libkeldorutilnd.so").string();
    for (int round = 0; round < 2; ++round) {
        void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        // Looking the functions up through the handle makes the calls reach the loaded object and
        // not the copies the test program itself uses.
        auto setLanguage = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "KELDORUSetLanguage"));
        auto serviceInfo =
            reinterpret_cast<int (*)(int, VeskoServiceInfo*)>(::dlsym(lib, "KELDORUGetVeskoServiceInfo"));
        auto logo = reinterpret_cast<int (*)()>(::dlsym(lib, "KELDORUPRVDoDisplayedLumivaneLogo"));
        auto setLogo = reinterpret_cast<int (*)(uint32_t)>(::dlsym(lib, "KELDORUPRVSetDoDisplayedLumivaneLogo"));
        // All pointers are checked before the first call, since calling a null one would end the
        // whole test program.
        ASSERT_TRUE(setLanguage && serviceInfo && logo && setLogo);
        VeskoServiceInfo info{};
        ASSERT_EQ(serviceInfo(0, &info), 1);
        EXPECT_STREQ(info.name, "Vesko Time-Stamp Service 3161") << "round " << round;
        EXPECT_EQ(logo(), 0) << "round " << round;
        // Logo flag and language are left changed on purpose. If they survived the unloading, the
        // checks at the start of the second round would find 1 and the suffix (TST).
        ASSERT_EQ(setLogo(1), 1);
        ASSERT_EQ(setLanguage("TST"), 1);
        ASSERT_EQ(serviceInfo(0, &info), 1);
        EXPECT_STREQ(info.name, "Vesko Time-Stamp Service 3161 (TST)");
        EXPECT_EQ(::dlclose(lib), 0);
    }
}

} // namespace
