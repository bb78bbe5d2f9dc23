/*
 * Checks date, time and UTC-offset formatting against fixed instants, and that the process's time
 * zone and locale do not leak into the text. The main test runs tables of expected strings under
 * each pairing of zone and locale, with a scope object that sets both and restores them. Later
 * tests cover the PDF date form, offset text, masking and the grouped format tables, which must be
 * built before use and are shared by the whole process. Failure is reported differently by layer:
 * LVDateAndTimeFormat throws on a time out of range, while TPDFTime and LVTimeUtil return null.
 */
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "MfcExceptions.h"
#include "TPDFTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t k20240102_030405 = 1704164645; // UTC
constexpr std::int64_t k20240102_040500 = 1704168300;
constexpr std::int64_t k20240302_150009 = 1709391609;
constexpr std::int64_t k21001231_235959 = 4133980799;
constexpr std::int64_t k20380119_031408 = 2147483648; // first second past 32 bits
// The last second the formatters accept; the tests below expect one second more to be refused.
constexpr std::int64_t k30001231_235959 = 32535215999;

// The process's zone and locale during a test; both put back afterwards.
class ProcessEnvironment {
public:
    ProcessEnvironment(const char* tz, const char* localeName) {
        // The old values are copied into strings because the pointers from getenv and setlocale
        // may go stale once the environment or locale changes.
        const char* oldTz = std::getenv("TZ");
        hadTz_ = oldTz != nullptr;
        if (hadTz_) oldTz_ = oldTz;
        setenv("TZ", tz, 1);
        // The C library takes up the changed TZ only after tzset, so the destructor calls it again
        // too.
        tzset();
        oldLocale_ = std::setlocale(LC_ALL, nullptr);
        // A failed setlocale returns null and leaves the old locale in force; tests check
        // Applied() so that they do not pass under the wrong locale.
        applied_ = std::setlocale(LC_ALL, localeName) != nullptr;
    }
    ~ProcessEnvironment() {
        std::setlocale(LC_ALL, oldLocale_.c_str());
        // An unset TZ and an empty one mean different things, so a variable that was absent is
        // removed, not set to an empty string.
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool Applied() const { return applied_; }

private:
    bool hadTz_ = false;
    std::string oldTz_;
    std::string oldLocale_;
    bool applied_ = false;
};

// Locales whose month and AM/PM names differ from English, taken from the folder the test run
// compiled them into (the CTest fixture), or else compiled here into a private folder when the
// machine has the locale sources; missing ones are left out.
std::vector<std::string> ForeignLocales() {
    // Runs once per process and caches the answer. LOCPATH stays set afterwards, because later
    // setlocale calls need it to find these locales by name. The probing ends in the "C" locale,
    // so the first call belongs outside any ProcessEnvironment scope, as in the tests below.
    static const std::vector<std::string> prepared = [] {
        std::vector<std::string> found;
        const char* build = std::getenv("LV_BUILD_DIR");
        if (build == nullptr) return found;
        const std::string dir = std::string(build) + "/tests/foundation/locales";
        for (const char* base : {"de_DE", "ja_JP"}) {
            std::string name = std::string(base) + ".UTF-8";
            if (std::filesystem::exists(dir + "/" + name + "/LC_TIME")) found.push_back(name);
        }
        if (found.empty()) return found;
        setenv("LOCPATH", dir.c_str(), 1);
        // A folder with an LC_TIME file may still fail to load, so each name is tried. If none
        // loads, the list is empty and the function goes on to compile its own.
        std::vector<std::string> usable;
        for (const std::string& name : found)
            if (std::setlocale(LC_ALL, name.c_str()) != nullptr) usable.push_back(name);
        std::setlocale(LC_ALL, "C");
        return usable;
    }();
    if (!prepared.empty()) return prepared;

    struct Folder {
        // The process id keeps test processes running side by side from deleting each other's
        // locales.
        std::string path = testing::TempDir() + "lv_locales_" + std::to_string(getpid());
        ~Folder() {
            // The error_code overload is used so that a failed removal does not throw out of a
            // destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    // Declared before names, so the folder exists when the initializer below compiles into it; it
    // is removed when the process exits.
    static Folder folder;
    static std::vector<std::string> names = [] {
        std::vector<std::string> made;
        const std::string& dir = folder.path;
        std::filesystem::create_directories(dir);
        setenv("LOCPATH", dir.c_str(), 1);
        for (const char* base : {"de_DE", "ja_JP"}) {
            std::string name = std::string(base) + ".UTF-8";
            std::string cmd =
                "localedef -i " + std::string(base) + " -f UTF-8 '" + dir + "/" + name + "' >/dev/null 2>&1";
            // Both steps must succeed: localedef has to write the locale and setlocale has to load
            // it under the same name, such as de_DE.UTF-8. A machine without the tool or sources
            // just yields a shorter list.
            if (std::system(cmd.c_str()) == 0 && std::setlocale(LC_ALL, name.c_str()) != nullptr) made.push_back(name);
            std::setlocale(LC_ALL, "C");
        }
        return made;
    }();
    return names;
}

struct Env {
    const char* tz;
    std::string locale;
};

std::vector<Env> Environments() {
    std::vector<Env> envs;
    // POSIX zone strings count west as positive, so JST-9 is UTC+9 and NPT-5:45 is UTC+5:45. The
    // set covers zero, a zone with daylight saving, a whole-hour offset and one that is not a
    // whole hour.
    for (const char* tz : {"UTC0", "PST8PDT,M3.2.0,M11.1.0", "JST-9", "NPT-5:45"}) {
        envs.push_back({tz, "C"});
        envs.push_back({tz, "C.UTF-8"});
        for (const std::string& l : ForeignLocales())
            envs.push_back({tz, l});
    }
    return envs;
}

// One expected string: time is in seconds since 1970 UTC, offset in seconds east of UTC, and
// number is the format's number, counted from 1.
struct FormatCase {
    std::int64_t time;
    int offset;
    int number;
    const char* expected;
};

// The first fifteen rows take each format number once at +09:00. The rest move the day or year by
// the offset: 15:00:09 on 2 March plus 12 hours falls on 3 March, and 23:59:59 on 31 December 2100
// plus one hour falls in 2101.
const FormatCase kDateCases[] = {
    {k20240102_030405, 32400, 1, "2024/01/02"},
    {k20240102_030405, 32400, 2, "2024/Jan/02"},
    {k20240102_030405, 32400, 3, "Jan/02/2024"},
    {k20240102_030405, 32400, 4, "02/Jan/2024"},
    {k20240102_030405, 32400, 5, "2024.01.02"},
    {k20240102_030405, 32400, 6, "2024.Jan.02"},
    {k20240102_030405, 32400, 7, "Jan.02.2024"},
    {k20240102_030405, 32400, 8, "02.Jan.2024"},
    {k20240102_030405, 32400, 9, "2024-01-02"},
    {k20240102_030405, 32400, 10, "2024-Jan-02"},
    {k20240102_030405, 32400, 11, "Jan-02-2024"},
    {k20240102_030405, 32400, 12, "02-Jan-2024"},
    {k20240102_030405, 32400, 13, "2024 Jan 02"},
    {k20240102_030405, 32400, 14, "Jan 02,2024"},
    {k20240102_030405, 32400, 15, "02 Jan 2024"},
    // The offset moves the day: 03:04 UTC is still the 1st at -05:00.
    {k20240102_030405, -18000, 15, "01 Jan 2024"},
    {k20240302_150009, -43200, 3, "Mar/02/2024"},
    {k20240302_150009, 43200, 12, "03-Mar-2024"},
    {k21001231_235959, 3600, 1, "2101/01/01"},
    {k20380119_031408, 0, 13, "2038 Jan 19"},
    {k30001231_235959, 0, 9, "3000-12-31"},
};

// Covers the 12-hour clock at its turning points: 04:05 UTC plus 9 hours is 13:05, shown as 01:05
// PM, and 00:59:59 is shown as 12:59:59 AM, not 00.
const FormatCase kTimeCases[] = {
    {k20240102_030405, 32400, 1, "12:04"},      {k20240102_030405, 32400, 2, "12:04 PM"},
    {k20240102_030405, 32400, 3, "12:04:05"},   {k20240102_030405, 32400, 4, "12:04:05 PM"},
    {k20240102_040500, 32400, 1, "13:05"},      {k20240102_040500, 32400, 2, "01:05 PM"},
    {k20240102_040500, 32400, 3, "13:05:00"},   {k20240102_040500, 32400, 4, "01:05:00 PM"},
    {k20240302_150009, -43200, 2, "03:00 AM"},  {k20240302_150009, -43200, 4, "03:00:09 AM"},
    {k21001231_235959, 3600, 4, "12:59:59 AM"}, {k20380119_031408, 0, 3, "03:14:08"},
    {k20240102_030405, 20700, 3, "08:49:05"}, // +05:45
};

} // namespace

TEST(LVDateAndTimeFormat, DateAndTimeFormatsIgnoreTheProcessZoneAndLocale) {
    for (const Env& env : Environments()) {
        // Built anew for each pairing, and restored at the end of the pass even when the assertion
        // below leaves the test early.
        ProcessEnvironment scope(env.tz, env.locale.c_str());
        ASSERT_TRUE(scope.Applied()) << env.locale;
        SCOPED_TRACE(std::string(env.tz) + " / " + env.locale);
        for (const FormatCase& c : kDateCases) {
            // Starting from old text shows that the formatter replaces the string and does not
            // append to it.
            std::string out = "stale";
            LVDateAndTimeFormat::FormatDate(c.time, c.offset, c.number, out);
            EXPECT_EQ(out, c.expected) << "date format " << c.number;
        }
        for (const FormatCase& c : kTimeCases) {
            std::string out = "stale";
            LVDateAndTimeFormat::FormatTime(c.time, c.offset, c.number, out);
            EXPECT_EQ(out, c.expected) << "time format " << c.number;
        }
        // The process locale itself is left as the caller set it.
        EXPECT_EQ(std::string(std::setlocale(LC_TIME, nullptr)), env.locale);
    }
}

TEST(LVDateAndTimeFormat, ForeignLocalesAreReallyForeign) {
    // Guards the test above: in the foreign locales the process's own strftime is not English.
    for (const std::string& l : ForeignLocales()) {
        ProcessEnvironment scope("UTC0", l.c_str());
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from 0, so this is 2 March 2024 at 15:00, which
        // reads "Mar PM" in English.
        tm.tm_year = 124;
        tm.tm_mon = 2;
        tm.tm_mday = 2;
        tm.tm_hour = 15;
        char buf[64];
        std::strftime(buf, sizeof buf, "%b %p", &tm);
        EXPECT_NE(std::string(buf), "Mar PM") << l;
    }
    // With no foreign locale the loop above checks nothing, so the test reports a skip instead of
    // an empty pass.
    if (ForeignLocales().empty()) GTEST_SKIP() << "no locale sources on this machine";
}

TEST(LVDateAndTimeFormat, UnbreakableTimesAndUnknownNumbers) {
    std::string out = "stale";
    // The range applies to time plus offset: 0 with offset -1 fails just as -1 does, and the last
    // accepted second fails with offset 1. The INT64_MAX case needs the sum checked without
    // overflowing.
    EXPECT_THROW(LVDateAndTimeFormat::FormatDate(-1, 0, 1, out), CInvalidArgException);
    EXPECT_THROW(LVDateAndTimeFormat::FormatDate(0, -1, 1, out), CInvalidArgException);
    EXPECT_THROW(LVDateAndTimeFormat::FormatTime(k30001231_235959, 1, 1, out), CInvalidArgException);
    EXPECT_THROW(LVDateAndTimeFormat::FormatTime(INT64_MAX, INT_MAX, 1, out), CInvalidArgException);
    // Unknown numbers do not throw; they clear the string. Dates run from 1 to 15 and times from 1
    // to 4, so 0, 16 and 5 are the nearest misses.
    for (int bad : {0, 16, -1}) {
        out = "stale";
        LVDateAndTimeFormat::FormatDate(k20240102_030405, 0, bad, out);
        EXPECT_EQ(out, "");
    }
    out = "stale";
    LVDateAndTimeFormat::FormatTime(k20240102_030405, 0, 5, out);
    EXPECT_EQ(out, "");
    LVDateAndTimeFormat::FormatDate(0, 0, 9, out);
    EXPECT_EQ(out, "1970-01-01");
}

// The flag asks for "Z" but takes effect only when the offset is exactly 0. An offset of 45
// seconds still moves the clock from 05 to 50 seconds, yet prints as +00'00' because the suffix
// holds only hours and minutes.
TEST(TPDFTime, FormatPdfDate) {
    struct Case {
        std::int64_t time;
        int offset;
        bool z;
        const char* expected;
    } cases[] = {
        {k20240102_030405, 0, true, "D:20240102030405Z"},
        {k20240102_030405, 0, false, "D:20240102030405+00'00'"},
        {k20240102_030405, 32400, true, "D:20240102120405+09'00'"},
        {k20240102_030405, 32400, false, "D:20240102120405+09'00'"},
        {k20240102_030405, -12600, true, "D:20240101233405-03'30'"},
        {k20240102_030405, 19800, true, "D:20240102083405+05'30'"},
        {k20240102_030405, 45, true, "D:20240102030450+00'00'"}, // seconds below a minute
        {k21001231_235959, 0, true, "D:21001231235959Z"},
        {k20380119_031408, -3600, false, "D:20380119021408-01'00'"},
        {k30001231_235959, 0, true, "D:30001231235959Z"},
        {0, 0, true, "D:19700101000000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ProcessEnvironment scope("JST-9", "C"); // the process zone must not matter
        const char* text = TPDFTime::FormatPdfDate(c.time, c.offset, c.z);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
    }
    // "D:" plus 14 digits plus "Z" makes 17 characters; the seven-character offset in place of "Z"
    // makes 23.
    EXPECT_EQ(std::string(TPDFTime::FormatPdfDate(k20240102_030405, 0, true)).size(), 17u);
    EXPECT_EQ(std::string(TPDFTime::FormatPdfDate(k20240102_030405, -60, true)).size(), 23u);
    // The limits match those of LVDateAndTimeFormat, but here the caller gets null and must test
    // for it before using the text.
    EXPECT_EQ(TPDFTime::FormatPdfDate(-1, 0, true), nullptr);
    EXPECT_EQ(TPDFTime::FormatPdfDate(k30001231_235959 + 1, 0, true), nullptr);
    EXPECT_EQ(TPDFTime::FormatPdfDate(INT64_MAX, 1, true), nullptr);
}

// Exactly 0 gives "UTC", while 59 seconds gives a signed zero offset. INT_MIN is there because its
// sign cannot be flipped within an int: 2147483648 seconds is 596523 hours and 14 minutes, with 8
// seconds dropped.
TEST(LVTimeUtil, FormatUtcOffsetAndKnownAbbreviations) {
    struct Case {
        int seconds;
        const char* plain;
        const char* pdf;
    } cases[] = {
        {0, "UTC", "UTC"},
        {-19800, "-05:30", "-05'30'"},
        {32400, "+09:00", "+09'00'"},
        {20700, "+05:45", "+05'45'"},
        {-43200, "-12:00", "-12'00'"},
        {59, "+00:00", "+00'00'"},
        {INT_MIN, "-596523:14", "-596523'14'"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LVTimeUtil::FormatUtcOffset(c.seconds, false), c.plain);
        EXPECT_STREQ(LVTimeUtil::FormatUtcOffset(c.seconds, true), c.pdf);
    }
    EXPECT_STREQ(LVTimeUtil::GetKnownZoneAbbreviation(0), "UTC");
    EXPECT_STREQ(LVTimeUtil::GetKnownZoneAbbreviation(32400), "JST");
    // An offset without a known name gives an empty string, not null.
    EXPECT_STREQ(LVTimeUtil::GetKnownZoneAbbreviation(3600), "");
    // Both parts carry the sign and round toward zero: -5400 seconds is -1 hour and -30 minutes,
    // not -2 hours and +30.
    EXPECT_EQ(LVTimeUtil::GetHours(-5400), -1);
    EXPECT_EQ(LVTimeUtil::GetMinutes(-5400), -30);
    EXPECT_EQ(LVTimeUtil::GetHours(5 * 3600 + 45 * 60 + 59), 5);
    EXPECT_EQ(LVTimeUtil::GetMinutes(5 * 3600 + 45 * 60 + 59), 45);
}

TEST(LVTimeUtil, MaskText) {
    // Letters and digits become the mask character, while spaces and punctuation stay, so the
    // layout remains readable.
    EXPECT_STREQ(LVTimeUtil::MaskText('#', "Jan 02,2024 01:05 PM"), "### ##,#### ##:## ##");
    // Bytes outside ASCII pass through unchanged; masking them one by one would turn one UTF-8
    // character into two marks.
    EXPECT_STREQ(LVTimeUtil::MaskText('#', "+09:00 \xC3\xA4"), "+##:## \xC3\xA4");
    EXPECT_STREQ(LVTimeUtil::MaskText('#', ""), "");
    EXPECT_STREQ(LVTimeUtil::MaskText('#', nullptr), "");
    // The result is capped at 103 characters, so longer text is cut, not refused.
    std::string longText(300, 'a');
    EXPECT_EQ(std::string(LVTimeUtil::MaskText('x', longText.c_str())), std::string(103, 'x'));
}

TEST(LVTimeUtil, GroupTables) {
    // The tables outlive a single test, so they are emptied first to make the unbuilt state
    // certain: counts are 0 and formatting returns null.
    LVTimeUtil::FreeFormatTables();
    EXPECT_EQ(LVTimeUtil::GetDateGroupCount(), 0);
    EXPECT_EQ(LVTimeUtil::FormatDate(k20240102_030405, 0, 0, 0), nullptr);
    ASSERT_TRUE(LVTimeUtil::BuildFormatTables());
    ASSERT_TRUE(LVTimeUtil::BuildFormatTables()); // a second init does not grow the tables
    EXPECT_EQ(LVTimeUtil::GetDateGroupCount(), 4);
    EXPECT_EQ(LVTimeUtil::GetTimeGroupCount(), 2);
    const int dateCounts[] = {3, 4, 4, 4};
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(LVTimeUtil::GetDateFormatCount(g), dateCounts[g]);
    EXPECT_EQ(LVTimeUtil::GetTimeFormatCount(0), 2);
    EXPECT_EQ(LVTimeUtil::GetTimeFormatCount(1), 2);
    // Asking for the count of a group that does not exist throws, 7001 for dates and 7002 for
    // times, whereas asking for a format by a bad group or index returns null.
    for (int bad : {4, -1}) {
        try {
            LVTimeUtil::GetDateFormatCount(bad);
            ADD_FAILURE();
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), 7001);
        }
    }
    try {
        LVTimeUtil::GetTimeFormatCount(2);
        ADD_FAILURE();
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), 7002);
    }
    EXPECT_EQ(LVTimeUtil::GetDateFormat(4, 0), nullptr);
    EXPECT_EQ(LVTimeUtil::GetDateFormat(0, 3), nullptr);
    EXPECT_EQ(LVTimeUtil::GetTimeFormat(1, 2), nullptr);
    EXPECT_STREQ(LVTimeUtil::GetDateFormat(2, 3), "%b %d,%Y");
    EXPECT_STREQ(LVTimeUtil::GetTimeFormat(1, 1), "%I:%M:%S %p");

    // Every grouped pattern is one of the numbered ones and formats identically.
    int matched = 0;
    // Looks up each grouped pattern among the numbered ones by its text, then formats the same
    // instant both ways. Groups and indexes count from 0 and numbers from 1, so group 2, index 3
    // is number 14.
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < LVTimeUtil::GetDateFormatCount(g); ++i)
            for (int n = 1; n <= LVDateAndTimeFormat::kDateFormatCount; ++n)
                if (std::string(LVDateAndTimeFormat::GetDateFormat(n)) == LVTimeUtil::GetDateFormat(g, i)) {
                    std::string byNumber;
                    LVDateAndTimeFormat::FormatDate(k20240302_150009, 32400, n, byNumber);
                    // The offset comes last here but second in LVDateAndTimeFormat::FormatDate;
                    // all are integers, so swapped arguments would still compile.
                    EXPECT_STREQ(LVTimeUtil::FormatDate(k20240302_150009, g, i, 32400), byNumber.c_str());
                    ++matched;
                }
    // 3 + 4 + 4 + 4 patterns. Without this count the loop would pass even if no pattern matched.
    EXPECT_EQ(matched, 15);
    {
        ProcessEnvironment scope("PST8PDT,M3.2.0,M11.1.0", "C");
        EXPECT_STREQ(LVTimeUtil::FormatTime(k20240102_040500, 1, 0, 32400), "01:05 PM");
    }
    EXPECT_EQ(LVTimeUtil::FormatTime(-5, 0, 0, 0), nullptr);
    // A missing or empty pattern gives null, not an empty string.
    EXPECT_EQ(LVTimeUtil::FormatWithOffset(0, nullptr, 0), nullptr);
    EXPECT_EQ(LVTimeUtil::FormatWithOffset(0, "", 0), nullptr);

    // Freeing returns the tables to the unbuilt state, and lookups answer null again.
    LVTimeUtil::FreeFormatTables();
    EXPECT_EQ(LVTimeUtil::GetDateGroupCount(), 0);
    EXPECT_EQ(LVTimeUtil::GetTimeGroupCount(), 0);
    EXPECT_EQ(LVTimeUtil::GetDateFormat(0, 0), nullptr);
}

TEST(LVTimeUtil, SystemOffsetFollowsTheMachineZone) {
    struct Case {
        const char* tz;
        int seconds;
    } cases[] = {{"UTC0", 0}, {"JST-9", 32400}, {"NPT-5:45", 20700}, {"EST5", -18000}};
    for (const auto& c : cases) {
        ProcessEnvironment scope(c.tz, "C");
        EXPECT_EQ(LVTimeUtil::GetSystemUtcOffset(), c.seconds) << c.tz;
        TimeZoneSelection local = TPDFTime::GetLocalZoneSelection();
        EXPECT_EQ(local.key, 1);
        // Minutes keep the sign and the odd quarter hour: 20700 seconds is 345 and -18000 is -300.
        EXPECT_EQ(local.offsetMinutes, c.seconds / 60);
    }
    std::int64_t now = LVTimeUtil::GetAdjustedNow();
    // The two clock readings are taken one after the other, so a small difference is allowed.
    EXPECT_LE(std::llabs(now - static_cast<std::int64_t>(std::time(nullptr))), 2);
}
