// lvtsa's bad invocations and its folder: only the last component is created, a folder name that
// reads like an option is refused, keys stay private, and a damaged folder names the file.
#include "TestPki.h"
#include "ToolCalls.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>

namespace {

using tooltest::BadCall;

class LvtsaCalls : public ::testing::TestWithParam<BadCall> {};

TEST_P(LvtsaCalls, AreRefusedWithTheirMessage) { tooltest::ExpectRefused("lvtsa", GetParam()); }

const BadCall kCalls[] = {
    {"no_arguments", {}, 2, "lvtsa: missing DIR"},
    {"folder_like_an_option", {"-x"}, 2, "lvtsa: unknown option: -x"},
    {"folder_starting_with_a_dash", {"--", "-x"}, 2, "lvtsa: a folder name must not start with '-': -x"},
    {"two_folders", {"@out", "@missing"}, 2, "lvtsa: unexpected argument: @missing"},
    {"port_not_a_number", {"@out", "--port", "abc"}, 2, "lvtsa: not a whole number for --port: abc"},
    {"port_too_large", {"@out", "--port", "70000"}, 2, "lvtsa: --port must be from 0 to 65535: 70000"},
    {"negative_lifetime", {"@out", "--lifetime", "-1"}, 2, "lvtsa: --lifetime must be from 0 to 2147483647: -1"},
    {"requests_with_tail", {"@out", "--max-requests", "5x"}, 2, "lvtsa: not a whole number for --max-requests: 5x"},
    {"lifetime_without_value", {"@out", "--lifetime"}, 2, "lvtsa: option needs a value: --lifetime"},
    {"parent_missing", {"@missing/a/b"}, 1, "lvtsa: the parent folder does not exist: @missing/a/b"},
    {"file_as_folder", {"@text"}, 1, "lvtsa: not a folder: @text"},
};

INSTANTIATE_TEST_SUITE_P(Tool, LvtsaCalls, ::testing::ValuesIn(kCalls), tooltest::BadCallName());

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A folder made by a first run of lvtsa, once per test process.
const std::filesystem::path& MadeFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path dir = tooltest::FilesDir() / "tsa";
        lvtest::LocalTsaProcess tsa(dir);
        EXPECT_FALSE(tsa.Url().empty());
        return dir;
    }();
    return folder;
}

TEST(LvtsaFolder, KeysArePrivateAndAKeyOpenedToOthersIsClosedAgain) {
    const std::filesystem::path& dir = MadeFolder();
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(dir / "root.key"), 0600u);
    EXPECT_EQ(ModeOf(dir / "tsa.key"), 0600u);
    ::chmod((dir / "tsa.key").c_str(), 0644);
    lvtest::LocalTsaProcess again(dir);
    EXPECT_FALSE(again.Url().empty());
    EXPECT_EQ(ModeOf(dir / "tsa.key"), 0600u);
}

struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
    std::string message; // "@folder" is the damaged folder
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class LvtsaDamagedFolder : public ::testing::TestWithParam<Damage> {};

TEST_P(LvtsaDamagedFolder, NamesTheFileAndOverwritesNothing) {
    const Damage& damage = GetParam();
    lvtest::TempDir work;
    const std::filesystem::path folder = work.Path() / "tsa";
    std::filesystem::copy(MadeFolder(), folder);
    damage.apply(folder);
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        before[entry.path().filename()] = lvtest::ReadFileText(entry.path().string());
    // When it did not refuse, it would serve for a second and end.
    const lvtest::ToolResult r = tooltest::Run("lvtsa", {folder.string(), "--lifetime", "1"}, work.Path());
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errors;
    std::string expected = damage.message;
    expected.replace(expected.find("@folder"), 7, folder.string());
    EXPECT_EQ(tooltest::FirstLine(r.errors), expected);
    EXPECT_EQ(r.errors.find("testkit"), std::string::npos) << "internal names stay inside";
    EXPECT_EQ(r.output, "");
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        after[entry.path().filename()] = lvtest::ReadFileText(entry.path().string());
    EXPECT_EQ(after, before);
}

void Overwrite(const std::filesystem::path& path, const std::string& text) {
    lvtest::WriteFileText(path.string(), text);
}

const Damage kDamages[] = {
    {"damaged_tsa_key", [](const auto& f) { Overwrite(f / "tsa.key", "garbage\n"); },
     "lvtsa: damaged key file: @folder/tsa.key"},
    {"damaged_root_key", [](const auto& f) { Overwrite(f / "root.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n"); },
     "lvtsa: damaged key file: @folder/root.key"},
    {"damaged_tsa_certificate", [](const auto& f) { Overwrite(f / "tsa.pem", "garbage\n"); },
     "lvtsa: damaged certificate file: @folder/tsa.pem"},
    {"damaged_root_certificate", [](const auto& f) { Overwrite(f / "root.pem", ""); },
     "lvtsa: damaged certificate file: @folder/root.pem"},
    {"key_of_another_certificate",
     [](const auto& f) {
         std::filesystem::copy_file(f / "root.key", f / "tsa.key", std::filesystem::copy_options::overwrite_existing);
     },
     "lvtsa: key does not match the certificate: @folder/tsa.key"},
    {"missing_key", [](const auto& f) { std::filesystem::remove(f / "root.key"); },
     "lvtsa: missing file of the TSA folder: @folder/root.key"},
    {"half_made_folder", [](const auto& f) { std::filesystem::remove(f / "tsa.pem"); },
     "lvtsa: tsa.pem is missing but the folder holds root.pem; not overwritten: @folder"},
};

INSTANTIATE_TEST_SUITE_P(Tool, LvtsaDamagedFolder, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
