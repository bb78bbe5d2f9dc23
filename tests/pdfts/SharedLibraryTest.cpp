// The shared object as callers load it.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

std::string LibraryPath() { return (lvtest::BuildDir() / "lib" / "libkeldorpdfnd.so").string(); }

TEST(PdfSharedLibrary, LoadsAndAnswersItsVersion) {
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
    FILE* pipe = ::popen(("nm -D --defined-only '" + LibraryPath() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    int exports = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string address, kind, name;
        in >> address >> kind >> name;
        EXPECT_EQ(name.rfind("KELDORPDF", 0), 0u) << line;
        ++exports;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_GE(exports, 17);
}

}  // namespace
