/*
 * Runs the file logs and the message texts against real files in a temporary folder made for each
 * test. Tests write or damage a file, let a director add to it or load it, then compare the bytes
 * on disk and the messages recorded in the UI transcript. For the digest-protected log the
 * expected digest is computed here from the entries and the mask. The clock, the system log, the
 * debug log folder and the resource module are process-wide, so a test that changes one has it put
 * back by its end.
 */
#include "DebugLogDirector.h"
#include "HashLogDirector.h"
#include "LVMessageManager.h"
#include "LogDirector.h"
#include "UiBroker.h"
#include "VKMessageDigest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps each "\r\n" as stored, so exact bytes can be compared. A missing file reads as
// an empty string; where the difference matters, the tests ask fs::exists.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk before the next step reads it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart. The name of a parameterised test contains a
        // slash, so this path can be more than one level deep, which create_directories copes
        // with.
        m_dir = fs::temp_directory_path() / ("lvlog" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir / "log");
        lvui::ClearTranscript();
        lvui::ClearScript();
    }
    // Runs after a failed assertion too, which is why the clock and the permissions are restored
    // here and not in the tests. Permissions come first: entries cannot be deleted from a folder
    // that denies writing.
    void TearDown() override {
        SystemLogDirector::SetClock(nullptr);
        fs::permissions(m_dir / "log", fs::perms::owner_all);
        fs::remove_all(m_dir);
    }
    std::string P(const std::string& name) const { return (m_dir / name).string(); }
    fs::path m_dir;
};

// Stands in for the real clock. The error log writes times nine hours ahead of UTC, so this
// instant appears as 2024/01/01 09:00:00.
std::time_t NewYear2024() { return 1704067200; } // 2024-01-01 00:00:00 UTC

TEST_F(Logs, LoadStopsAtEmptyLineAndKeepsListWhenFileIsMissing) {
    // Both "\r\n" and a bare "\n" end a line. The empty third line ends the reading, so "three" is
    // not loaded and the count is 2.
    Write(P("log/a.txt"), "one\r\ntwo\n\nthree\r\n");
    LogDirector d;
    d.SetPath(P("log/a.txt").c_str());
    EXPECT_EQ(d.GetFolder(), P("log").c_str());
    EXPECT_EQ(d.GetDrive(), "/");
    EXPECT_EQ(d.Load(), 2);
    d.SetPath(P("log/none.txt").c_str());
    // The return value counts the lines read by this call, while the list still holds the two from
    // the previous file.
    EXPECT_EQ(d.Load(), 0);
    EXPECT_EQ(d.GetLines().GetCount(), 2);
    // 3,999 characters are accepted, 4,000 are not.
    Write(P("log/long.txt"), std::string(3999, 'x') + "\r\n");
    d.SetPath(P("log/long.txt").c_str());
    EXPECT_EQ(d.Load(), 1);
    Write(P("log/long.txt"), "ok\r\n" + std::string(4000, 'x') + "\r\n");
    EXPECT_THROW(d.Load(), std::runtime_error);
    EXPECT_EQ(d.GetLines().GetCount(), 1); // what was loaded before
}

TEST_F(Logs, AddAppendsOrKeepsTheNewestLines) {
    LogDirector plain;
    plain.SetPath(P("log/plain.txt").c_str());
    // The entry's own line break is dropped before "\r\n" is written, so no empty line arises that
    // would end a later load.
    EXPECT_TRUE(plain.Add("abc\n"));
    EXPECT_TRUE(plain.Add("def"));
    EXPECT_EQ(Read(P("log/plain.txt")), "abc\r\ndef\r\n");

    LogDirector bounded;
    bounded.SetPath(P("new/bounded.txt").c_str()); // the folder is made on save
    bounded.SetMaxLines(2);
    // The limit of 2 stays in force, so three additions leave the last two.
    bounded.SetMaxLines(-1); // ignored
    for (const char* l : {"1", "2", "3"})
        EXPECT_TRUE(bounded.Add(l));
    EXPECT_EQ(Read(P("new/bounded.txt")), "2\r\n3\r\n");
}

TEST_F(Logs, ErrorLogLineFormatAndLimit) {
    std::string path = P("log/ErrorLog.txt");
    std::string fifty;
    for (int i = 1; i <= 50; ++i)
        fifty += "line " + std::to_string(i) + "\r\n";
    Write(path, fifty);
    // The file is already at its limit, so each error written below pushes out the oldest line.
    EXPECT_EQ(OpenSystemLog(path.c_str(), 50), 50);
    SystemLogDirector::SetClock(&NewYear2024);
    SystemLogDirector* log = GetSystemLog();
    ASSERT_NE(log, nullptr);
    // The code is zero-padded to five places including the sign: -1 becomes -0001 and 109 becomes
    // 00109. The trailing line break of the text is removed.
    log->WriteError("Disk full\r\n", -1);
    std::string text = Read(path);
    EXPECT_EQ(text.rfind("line 2\r\n", 0), 0u); // line 1 dropped
    EXPECT_NE(text.find("\r\n[2024/01/01 09:00:00]<-0001>Disk full\r\n"), std::string::npos);
    // The suffix in brackets that repeats the code is cut from the text; the number still shows
    // between the angle brackets.
    log->WriteError("Unknown（コード:109）", 109);
    log->WriteError("with source", 7, true, "common\\LVException", 28);
    log->WriteError(nullptr, 1);
    text = Read(path);
    EXPECT_NE(text.find("[2024/01/01 09:00:00]<00109>Unknown\r\n"), std::string::npos);
    EXPECT_NE(text.find("[2024/01/01 09:00:00]<00007>with source(common\\LVException Line:28)\r\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    CloseSystemLog();
    EXPECT_EQ(GetSystemLog(), nullptr);
}

TEST_F(Logs, ErrorLogKeepsLinesOfOtherModules) {
    // Two modules with their own directors on one file: neither loses the other's line.
    std::string path = P("log/ErrorLog.txt");
    SystemLogDirector::SetClock(&NewYear2024);
    SystemLogDirector a, b;
    for (SystemLogDirector* d : {&a, &b}) {
        d->SetPath(path.c_str());
        d->SetMaxLines(50);
        // The file does not exist yet, so both directors start with empty lists. For b to keep the
        // line of a, writing has to start from the current file and not from the list loaded here.
        d->Load();
    }
    a.WriteError("from a", 1);
    b.WriteError("from b", 2);
    a.WriteError("again a", 3);
    EXPECT_EQ(Read(path),
              "[2024/01/01 09:00:00]<00001>from a\r\n[2024/01/01 09:00:00]<00002>from b\r\n"
              "[2024/01/01 09:00:00]<00003>again a\r\n");
}

TEST_F(Logs, ErrorLogSaveFailureIsSilent) {
    // Permission bits do not stop root, so the save would succeed and nothing would be tested.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    std::string path = P("log/ErrorLog.txt");
    OpenSystemLog(path.c_str(), 50);
    // Read and execute still let the folder be searched, but no file can be created in it, so the
    // save fails.
    fs::permissions(m_dir / "log", fs::perms::owner_read | fs::perms::owner_exec);
    GetSystemLog()->WriteError("x", 1); // a failed save is not reported
    EXPECT_TRUE(lvui::Transcript().empty());
    CloseSystemLog();
}

// ---- time-stamping log ----

std::string Sha1Hex(const std::string& data, std::uint8_t mask) {
    VKSHA1 sha;
    sha.Update(data);
    std::uint8_t d[20];
    sha.Final(d, sizeof d);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : d) {
        // The mask is applied to the raw byte before it becomes two upper-case digits, high half
        // first: 0x0F with mask 0x5A gives 0x55, written "55". A mask of 0 leaves the plain SHA-1.
        b ^= mask;
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

class StampLog : public Logs {
protected:
    // Each call destroys the previous director, so a pointer returned earlier is no longer valid.
    // The new one has loaded nothing, so a chained Make()->Add() must get the earlier entries from
    // the file.
    HashLogDirector* Make(int entries = 1000, std::uint8_t mask = 0x5A) {
        m_log = std::make_unique<HashLogDirector>();
        m_log->SetPath(P("log/StampLog.txt").c_str());
        m_log->SetMaxLines(entries);
        m_log->SetBackupPath(P("log/StampLog_bad.txt").c_str());
        m_log->SetDigestMask(mask);
        return m_log.get();
    }
    std::string File() const { return Read(P("log/StampLog.txt")); }
    std::unique_ptr<HashLogDirector> m_log;
};

TEST_F(StampLog, DigestLineChainsEveryEntry) {
    EXPECT_TRUE(Make(1000, 0)->Add("e1")); // new file
    EXPECT_EQ(File(), "e1\r\n" + Sha1Hex("e1", 0) + "\r\n");
    EXPECT_TRUE(Make(1000, 0)->Add("e2"));
    EXPECT_TRUE(Make(1000, 0)->Add("e3"));
    EXPECT_TRUE(Make(1000, 0)->Add("e4"));
    // One digest line closes the file and is replaced with each addition. It covers the entries
    // joined without their line ends, here "e1e2e3e4".
    EXPECT_EQ(File(), "e1\r\ne2\r\ne3\r\ne4\r\n" + Sha1Hex("e1e2e3e4", 0) + "\r\n");
    EXPECT_FALSE(fs::exists(P("log/StampLog_bad.txt")));
    // The mask changes every byte.
    Write(P("log/StampLog.txt"), "");
    // An empty file counts as a new log, not as a damaged one, so the addition reports success.
    EXPECT_TRUE(Make(1000, 0x5A)->Add("e1"));
    EXPECT_EQ(File(), "e1\r\n" + Sha1Hex("e1", 0x5A) + "\r\n");
    // Reading for display: Load, then Verify drops the digest line.
    HashLogDirector* reader = Make();
    // Load counts the digest as an ordinary line, hence 2 for one entry. The list holds entries
    // alone only after Verify has run.
    EXPECT_EQ(reader->Load(), 2);
    EXPECT_TRUE(reader->Verify());
    EXPECT_EQ(reader->GetLines().GetCount(), 1);
}

TEST_F(StampLog, LineBreaksInsideAnEntryNeverCostEarlierEntries) {
    // A file name may hold a line break; stored as is, the next load would stop at it and the log
    // would be judged damaged and wiped.
    EXPECT_TRUE(Make(1000, 0)->Add("first"));
    // Each carriage return and each line feed becomes one space: one inside the name and two at
    // its end. The digest is taken over the converted text, so it matches what the next load
    // reads.
    EXPECT_TRUE(Make(1000, 0)->Add("dir/odd\nname.pdf\r\n"));
    EXPECT_TRUE(Make(1000, 0)->Add("third"));
    EXPECT_EQ(File(), "first\r\ndir/odd name.pdf  \r\nthird\r\n" + Sha1Hex("firstdir/odd name.pdf  third", 0) + "\r\n");
    EXPECT_FALSE(fs::exists(P("log/StampLog_bad.txt")));
}

TEST_F(StampLog, LowerCaseDigestIsAccepted) {
    std::string digest = Sha1Hex("ab", 0x5A);
    for (char& c : digest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The digest is over "ab", the two entries joined. A true result from the addition shows that
    // the check took the lower-case digits as equal.
    Write(P("log/StampLog.txt"), "a\r\nb\r\n" + digest + "\r\n");
    EXPECT_TRUE(Make()->Add("c"));
}

TEST_F(StampLog, OldestEntryDropsAtTheLimit) {
    std::string body, joined;
    for (int i = 1; i <= 1000; ++i) {
        body += "entry" + std::to_string(i) + "\r\n";
        // Entry 1 is left out because the digest expected after the addition starts at entry 2.
        // For the starting file "entry1" is put back in front.
        if (i > 1) joined += "entry" + std::to_string(i);
    }
    Write(P("log/StampLog.txt"), body + Sha1Hex(joined.empty() ? "" : "entry1" + joined, 0x5A) + "\r\n");
    ASSERT_TRUE(Make(1000)->Add("new"));
    std::string file = File();
    EXPECT_EQ(file.rfind("entry2\r\n", 0), 0u);
    EXPECT_EQ(file, body.substr(body.find("entry2")) + "new\r\n" + Sha1Hex(joined + "new", 0x5A) + "\r\n");
    // One entry allowed: only the newest stays.
    ASSERT_TRUE(Make(1)->Add("only"));
    EXPECT_EQ(File(), "only\r\n" + Sha1Hex("only", 0x5A) + "\r\n");
}

// One way to damage a log: make receives the intact file and returns the damaged text. A plain
// function pointer is enough because the lambdas below capture nothing.
struct Damage {
    const char* name;
    std::string (*make)(const std::string& good);
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// WithParamInterface adds the parameter without a second Test base, which TestWithParam would
// bring in beside the one from StampLog.
class StampLogDamage : public StampLog, public ::testing::WithParamInterface<Damage> {};

// False means that the existing log failed its check, not that the entry was lost: e4 is written
// as the first entry of a fresh log. The copy must equal the damaged file byte for byte, so it has
// to be made before the restart.
TEST_P(StampLogDamage, IsCopiedAsideAndStartedAgain) {
    for (const char* e : {"e1", "e2", "e3"})
        ASSERT_TRUE(Make()->Add(e));
    std::string damaged = GetParam().make(File());
    Write(P("log/StampLog.txt"), damaged);
    HashLogDirector* log = Make();
    EXPECT_FALSE(log->Add("e4"));
    EXPECT_TRUE(log->WasCopiedAside());
    EXPECT_EQ(Read(P("log/StampLog_bad.txt")), damaged);
    EXPECT_EQ(File(), "e4\r\n" + Sha1Hex("e4", 0x5A) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StampLogDamage,
    ::testing::Values(Damage{"EditedEntry",
                             [](const std::string& g) {
                                 std::string s = g;
                                 // Turns "e1" into "e9" at the same length, so the digest is what
                                 // gives the edit away.
                                 s[1] = '9';
                                 return s;
                             }},
                      Damage{"DigestLineDeleted",
                             [](const std::string& g) { return g.substr(0, g.find("e3\r\n") + 4); }},
                      Damage{"DigestDigitChanged",
                             [](const std::string& g) {
                                 std::string s = g;
                                 // The file ends with the last digest digit and "\r\n", so size -
                                 // 3 is that digit. The swap below picks a different digit
                                 // whatever it was.
                                 std::size_t at = s.size() - 3;
                                 s[at] = s[at] == '0' ? '1' : '0';
                                 return s;
                             }},
                      Damage{"DigestNotHex",
                             [](const std::string& g) {
                                 std::string s = g;
                                 // G is the first letter past the hexadecimal digits.
                                 s[s.size() - 3] = 'G';
                                 return s;
                             }},
                      Damage{"EntryRemoved", [](const std::string& g) { return g.substr(4); }},
                      // A line too long to read is damage as well (the log cannot even be checked).
                      Damage{"LineTooLong", [](const std::string& g) { return std::string(5000, 'x') + "\r\n" + g; }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The log is restarted even though the damaged text is kept nowhere; WasCopiedAside is how a
// caller tells the two outcomes apart. No mask is set either, and the expected digest uses 0.
TEST_F(StampLog, WithoutBackupPathNothingIsCopied) {
    Write(P("log/StampLog.txt"), "e1\r\nNOTADIGEST\r\n");
    HashLogDirector log;
    log.SetPath(P("log/StampLog.txt").c_str());
    log.SetMaxLines(10);
    EXPECT_FALSE(log.Add("e2"));
    EXPECT_FALSE(log.WasCopiedAside());
    EXPECT_EQ(File(), "e2\r\n" + Sha1Hex("e2", 0) + "\r\n");
}

TEST_F(StampLog, NoMaximumNoAddition) {
    HashLogDirector log;
    log.SetPath(P("log/StampLog.txt").c_str());
    // A maximum has to be set before the first addition; without one the entry is refused and no
    // file is created.
    EXPECT_FALSE(log.Add("x"));
    EXPECT_FALSE(fs::exists(P("log/StampLog.txt")));
}

TEST_F(StampLog, FailedSaveWarnsTheUser) {
    HashLogDirector* log = Make();
    // Saving can make one missing folder, as the bounded log shows, but here two levels are
    // missing. That makes the save fail for root as well.
    log->SetPath(P("missing/deeper/StampLog.txt").c_str()); // parent of the folder is missing
    // The result speaks for the state of the old log, not for the save. A failed save reaches the
    // user as a message instead, so callers cannot detect it from the return value.
    EXPECT_TRUE(log->Add("x"));
    auto t = lvui::Transcript();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].caption, "lumivane KAVELMOR");
    EXPECT_EQ(t[0].text, "Failed to create a log file. Please check available disk space.");
    EXPECT_EQ(t[0].type, MB_OK | MB_ICONWARNING);
}

// ---- debug logs ----

TEST_F(Logs, DebugLogsLifecycleAndLineFormat) {
    // The calls follow the life of the debug logs: lines are recorded between InitDebugLogs and
    // CloseDebugLogs. A write before or after that leaves nothing in the file and shows a message,
    // whose answer is returned.
    SetDebugLogFolder(P("log").c_str());
    std::string path = DebugLogPath("trace.txt");
    EXPECT_EQ(path, P("log/trace.txt"));
    DebugLogDirector* d = GetDebugLog(path.c_str());
    EXPECT_EQ(GetDebugLog(path.c_str()), d);
    EXPECT_EQ(d->Write("cat", "before", "a.cpp", 1, false), IDOK); // not initialised
    InitDebugLogs();
    EXPECT_EQ(d->Write("cat", "hello", "src\\dir\\File.cpp", 12, false), 1);
    EXPECT_EQ(d->WriteValue("", "n", 42, "x/y/z.cpp", 3, false), 1);
    EXPECT_EQ(d->Write("cat", "timed", "f.cpp", 4, true), 1);
    CloseDebugLogs();
    DebugLogDirector* again = GetDebugLog(path.c_str());
    EXPECT_EQ(again->Write(nullptr, "after", "f.cpp", 5, false), IDOK); // finalised
    std::string text = Read(path);
    // The message is padded to 70 columns: "hello" takes 5 and 65 spaces follow, and "n(VALUE:42)"
    // takes 11 and 59 follow. The source path is cut after its last slash or backslash.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "[cat         ]hello" + std::string(65, ' ') + " (FILE:File.cpp Line:12)");
    EXPECT_NE(text.find("n(VALUE:42)" + std::string(59, ' ') + " (FILE:z.cpp Line:3)\r\n"), std::string::npos);
    EXPECT_NE(text.find("[cat         ]<T:"), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
    auto t = lvui::Transcript();
    std::vector<std::string> texts;
    for (const auto& e : t)
        texts.push_back(e.text);
    // The notice is shown once per process (it may have come in an earlier test).
    EXPECT_LE(std::count(texts.begin(), texts.end(), "デバッグログを出力します"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "デバッグログが初期化されていません。"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "デバッグログはファイナライズされています。"), 1);
    SetDebugLogFolder(nullptr);
}

// ---- messages and the satellite ----

TEST_F(Logs, MessagesWebPagesAndSatellite) {
    CString s;
    LoadProductCaption(s);
    EXPECT_EQ(s, "lumivane KAVELMOR");
    LVMessageManager::LoadWebPageUrl(1, s);
    EXPECT_EQ(s.Right(15), "/tsa/index.html");
    // An id without a page clears the string, so the address from the previous call does not
    // linger in it.
    LVMessageManager::LoadWebPageUrl(4, s);
    EXPECT_TRUE(s.IsEmpty());
    LVMessageManager::FormatWithWebPageUrl(2, "see <%s>", s);
    EXPECT_EQ(s.Right(29), "/tsa/index_product_info.html>");
    LoadResourceString(5110, s);
    EXPECT_EQ(s, "An unknown exception occurred.");
    EXPECT_EQ(ShowProductMessage(nullptr, "hi", MB_OK), IDOK);
    EXPECT_EQ(lvui::Transcript().back().caption, "lumivane KAVELMOR");

    EXPECT_EQ(MakeLanguageResourcePath("/opt/plug_ins/X.api", "ENU"), "/opt/plug_ins/XENU.so");
    // A dot in a folder name is not taken for the start of an extension, so the language code goes
    // after the X.
    EXPECT_EQ(MakeLanguageResourcePath("/opt/v1.2/X", "ENU"), "/opt/v1.2/XENU.so");
    // A path of 304 characters is too long and gives an empty result, not a shortened path.
    EXPECT_EQ(MakeLanguageResourcePath(("/" + std::string(300, 'a') + ".so").c_str(), "ENU"), "");

    EXPECT_FALSE(LoadLanguageResourceDll("XXX")); // no such satellite: own texts stay
    LoadProductCaption(s);
    EXPECT_EQ(s, "lumivane KAVELMOR");
    ASSERT_TRUE(LoadLanguageResourceDll("TST"));
    LoadProductCaption(s);
    EXPECT_EQ(s, "lumivane KAVELMOR (TST)");
    LoadResourceString(5110, s); // not in the satellite
    // Once a satellite is loaded, a text it lacks comes back empty; there is no fallback to the
    // program's own text.
    EXPECT_TRUE(s.IsEmpty());
    // The current module outlives the test, so it is reset for later tests to read the program's
    // own texts.
    lvwin32::SetCurrentResourceModule(nullptr);
}

} // namespace
