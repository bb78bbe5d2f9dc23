// lvtzpack's bad invocations and unusable input files: a message each, and no output file.
#include "ToolCalls.h"

#include <gtest/gtest.h>

namespace {

using tooltest::BadCall;

class LvtzpackCalls : public ::testing::TestWithParam<BadCall> {};

TEST_P(LvtzpackCalls, AreRefusedWithTheirMessage) { tooltest::ExpectRefused("lvtzpack", GetParam()); }

const BadCall kCalls[] = {
    {"no_arguments", {}, 2, "lvtzpack: missing INPUT.csv"},
    {"no_output", {"@text"}, 2, "lvtzpack: missing OUTPUT.dat"},
    {"extra_argument", {"@text", "@out", "more"}, 2, "lvtzpack: unexpected argument: more"},
    {"unknown_option", {"--bogus", "@text", "@out"}, 2, "lvtzpack: unknown option: --bogus"},
    {"index_without_value", {"@text", "@out", "--index"}, 2, "lvtzpack: option needs a value: --index"},
    {"index_not_a_number", {"--index", "abc", "@text", "@out"}, 2, "lvtzpack: not a whole number for --index: abc"},
    {"index_zero", {"--index", "0", "@text", "@out"}, 2, "lvtzpack: --index must be from 1 to 65535: 0"},
    {"index_past_the_keys", {"--index", "2", "@text", "@out"}, 2, "lvtzpack: --index must name one of the 1 keys: 2"},
    {"key_not_hex", {"--key", "zz", "@text", "@out"}, 2, "lvtzpack: a key must be hexadecimal digits: zz"},
    {"missing_input", {"@missing", "@out"}, 1, "lvtzpack: no such file: @missing"},
    {"directory_input", {"@dir", "@out"}, 1, "lvtzpack: is a directory: @dir"},
    {"unreadable_input", {"@sock", "@out"}, 1, "lvtzpack: cannot read the file (No such device or address): @sock"},
    {"empty_input", {"@empty", "@out"}, 1, "lvtzpack: empty file, not a zone table: @empty"},
};

INSTANTIATE_TEST_SUITE_P(Tool, LvtzpackCalls, ::testing::ValuesIn(kCalls), tooltest::BadCallName());

} // namespace
