/*
 * Opens shared libraries by soname at run time and binds one function from them. One test body
 * runs over a table of cases, and each row carries the answers expected for loading and for
 * binding.
 */
#include "LateLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct BindCase {
    const char* name;
    const char* soname;
    const char* function;
    bool loaded;
    bool bound;
};

// Without this, gtest would print a failing case as raw bytes.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

class LateLibraryBind : public ::testing::TestWithParam<BindCase> {};

// A missing library or function is an answer (false, a null function), never a call into nothing.
TEST_P(LateLibraryBind, FindsOnlyWhatIsThere) {
    const BindCase& c = GetParam();
    const lvlate::Library lib(c.soname);
    EXPECT_EQ(lib.Loaded(), c.loaded);
    // Starts out non-null, so the null check below shows that a failed Bind clears the pointer.
    decltype(&std::strlen) fn = &std::strlen;
    EXPECT_EQ(lib.Bind(fn, c.function), c.bound);
    EXPECT_EQ(fn != nullptr, c.bound);
    if (fn != nullptr) {
        // Calling through the pointer shows that it reaches the real function.
        EXPECT_EQ(fn("four"), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, LateLibraryBind,
                         ::testing::Values(BindCase{"MissingLibrary", "liblvnosuchlibrary.so.1", "strlen", false,
                                                    false},
                                           BindCase{"MissingFunction", "libc.so.6", "lv_no_such_function", true, false},
                                           BindCase{"PresentFunction", "libc.so.6", "strlen", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
