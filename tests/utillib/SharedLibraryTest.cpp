// The shared object as callers load it.
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string LibraryPath() { return (lvtest::BuildDir() / "lib" / "libkeldorutilnd.so").string(); }

} // namespace

TEST(SharedLibrary, LoadsUnloadsAndLoadsAgain) {
    for (int round = 0; round < 2; ++round) {
        // RTLD_NOW resolves the symbols at once, so an unresolved one fails here and not at a
        // later call. The second round shows that unloading leaves nothing behind that prevents
        // another load.
        void* handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        using GetLibVer = int (*)(int*, int*, int*);
        auto fn = reinterpret_cast<GetLibVer>(::dlsym(handle, "KELDORUGetLibVer"));
        ASSERT_NE(fn, nullptr);
        int major = 0;
        int minor = 0;
        int build = 0;
        EXPECT_EQ(fn(&major, &minor, &build), 1);
        EXPECT_EQ(major * 10000 + minor * 1000 + build, 5 * 10000 + 21 * 1000 + 105);
        EXPECT_EQ(::dlclose(handle), 0);
    }
}

TEST(SharedLibrary, ShowsOnlyItsOwnExports) {
    const std::vector<std::string> exports = lvtest::DynamicExports(LibraryPath());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& name : exports)
        EXPECT_EQ(name.rfind("KELDORU", 0), 0u) << name;
    // An empty list would pass the loop above without checking anything.
    EXPECT_GE(exports.size(), 1u);
}
