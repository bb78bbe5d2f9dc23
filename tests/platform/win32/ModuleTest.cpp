/*
 * Loads resource libraries through the Windows module calls and checks the texts, resources and
 * errors they give. The libraries come from the lib folder of the build, so they have to be built
 * before the tests run. A null module stands for the current resource module, which is state
 * shared by the whole process and has to be put back after a change.
 */
#include "Win32TestSupport.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string LibPath(const char* file) { return BuildDir() + "/lib/" + file; }

TEST(Modules, ResourceLibraryByWindowsName) {
    // "testres.dll" stands for libtestres.so.
    HMODULE m = LoadLibraryA(LibPath("testres.dll").c_str());
    ASSERT_NE(m, nullptr);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(m, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("/libtestres.so"), std::string::npos);

    char buf[64];
    // The result counts characters without the NUL, here five.
    EXPECT_EQ(LoadStringA(m, 100, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Hello");
    EXPECT_EQ(LoadStringA(m, 101, buf, sizeof buf), 26);
    EXPECT_STREQ(buf, "Line one\nLine two \"quoted\"");
    std::string jp;
    ASSERT_TRUE(lvwin32::LoadStringText(m, 102, jp));
    EXPECT_EQ(jp, "タイムスタンプ");
    EXPECT_EQ(LoadStringA(m, 999, buf, sizeof buf), 0); // missing
    // The buffer still held the text before, so a missing text must also empty it.
    EXPECT_STREQ(buf, "");
    // Three bytes hold two characters and the NUL.
    EXPECT_EQ(LoadStringA(m, 100, buf, 3), 2); // cut
    EXPECT_STREQ(buf, "He");

    // Names are found without regard to case, integer names also as "#n".
    HRSRC r = FindResourceA(m, "seal_pdf", RT_RCDATA);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(SizeofResource(m, r), 15u);
    // Twelve letters and signs and the bytes 0, 1 and 2 make 15. The zero byte would end a string
    // comparison early, hence memcmp.
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(m, r)), "RCDATA-BYTES\0\1\2", 15), 0);
    HRSRC cert = FindResourceA(m, "#1001", "CERT");
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(SizeofResource(m, cert), 9u);
    EXPECT_NE(FindResourceA(m, MAKEINTRESOURCE(1001), "cert"), nullptr);
    EXPECT_NE(FindResourceA(m, MAKEINTRESOURCE(130), RT_BITMAP), nullptr);
    // The type is part of the key: the name exists as RCDATA but not as a bitmap.
    EXPECT_EQ(FindResourceA(m, "SEAL_PDF", RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

    // Already loaded: found by its bare name.
    EXPECT_EQ(GetModuleHandleA("testres.dll"), m);
    // Looking the handle up adds no reference, so one release matches the one load.
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Modules, SatelliteReplacesTextsOfItsModule) {
    HMODULE base = LoadLibraryA(LibPath("libtestres.so").c_str());
    ASSERT_NE(base, nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(base, path, sizeof path);
    // The last three characters, ".so", give way to "JPN.so", so libtestres.so leads to
    // libtestresJPN.so in the same folder.
    std::string satellite = std::string(path).substr(0, std::strlen(path) - 3) + "JPN.so";
    HMODULE jpn = LoadLibraryA(satellite.c_str());
    ASSERT_NE(jpn, nullptr) << satellite;
    std::string text;
    ASSERT_TRUE(lvwin32::LoadStringText(jpn, 100, text));
    EXPECT_EQ(text, "こんにちは");
    EXPECT_FALSE(lvwin32::LoadStringText(jpn, 101, text)); // no fallback to the base library
    FreeLibrary(jpn);
    FreeLibrary(base);
}

TEST(Modules, MissingLibrary) {
    EXPECT_EQ(LoadLibraryA((BuildDir() + "/lib/nothere.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST(Modules, OwnModuleCarriesCompiledInTexts) {
    // The test program links the foundation texts in.
    HMODULE own = lvwin32::OwnModule();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), own);
    std::string caption;
    // No module has been set yet, so null reads the texts of the program itself.
    ASSERT_TRUE(lvwin32::LoadStringText(nullptr, 5108, caption));
    EXPECT_EQ(caption, "lumivane KAVELMOR");
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("test_win32"), std::string::npos);

    // Switching the current resource module (what a satellite does).
    HMODULE lib = LoadLibraryA(LibPath("libtestres.so").c_str());
    ASSERT_NE(lib, nullptr);
    lvwin32::SetCurrentResourceModule(lib);
    EXPECT_FALSE(lvwin32::LoadStringText(nullptr, 5108, caption));
    EXPECT_TRUE(lvwin32::LoadStringText(nullptr, 100, caption));
    // Put back before the library is freed, or the current module would name one that is gone.
    lvwin32::SetCurrentResourceModule(nullptr);
    EXPECT_EQ(lvwin32::CurrentResourceModule(), own);
    FreeLibrary(lib);
}

} // namespace
