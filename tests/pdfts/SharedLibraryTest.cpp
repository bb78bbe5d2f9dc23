// The shared object as callers load it.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string LibraryPath() { return (lvtest::BuildDir() / "lib" / "libkeldorpdfnd.so").string(); }

TEST(PdfSharedLibrary, LoadsAndAnswersItsVersion) {
    // The second round loads the library again after dlclose, so an unload that leaves something
    // behind shows up as a failed load or a wrong answer.
    for (int round = 0; round < 2; ++round) {
        void* handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto fn = reinterpret_cast<int (*)(int*)>(::dlsym(handle, "KELDORPDFGetLibVersion"));
        ASSERT_NE(fn, nullptr);
        int version = 0;
        EXPECT_EQ(fn(&version), 1);
        EXPECT_EQ(version, 0x05040091);
        EXPECT_EQ(::dlclose(handle), 0);
    }
}

TEST(PdfSharedLibrary, ShowsOnlyItsOwnExports) {
    const std::vector<std::string> exports = lvtest::DynamicExports(LibraryPath());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string& name : exports)
        EXPECT_EQ(name.rfind("KELDORPDF", 0), 0u) << name;
    // The loop above passes on an empty list; this lower bound makes a failed listing visible.
    EXPECT_GE(exports.size(), 17u);
}

} // namespace
