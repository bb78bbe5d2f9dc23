/*
 * Tests how the settings are located, read, limited and saved, using a real ini file in a
 * temporary folder. The fixture redirects the configuration folder and the time zone through
 * environment variables; tests then write raw keys with Set, build a StamperEnvWindows or one of
 * its parts, and compare its getters or the bytes of the file. Values are read when the
 * environment object is built, so the file must be prepared first. Environment variables, host
 * tables, the root store probe and the instance slot are process-wide, so what a test changes
 * there has to be put back.
 */
#include "HostApi.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "StamperEnv.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A fixture that points the application-data folder at a temporary folder and sets the time zone.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs apart. The name of a parameterised test contains a
        // slash, so this may be two levels deep, which create_directories handles.
        m_dir = fs::temp_directory_path() / ("lvset" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) m_savedXdg = x;
        if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        // POSIX gives the offset to add to local time to reach UTC, so JST-9 lies nine hours east,
        // at +32400 seconds.
        SetTz("JST-9");
        fs::create_directories(Folder());
    }
    void TearDown() override {
        if (m_savedXdg.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        if (m_savedTz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_savedTz.c_str(), 1);
        ::tzset();
        fs::remove_all(m_dir);
    }
    // setenv alone does not refresh the C library's zone data; tzset makes it read TZ again.
    static void SetTz(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    std::string Folder() const { return (m_dir / "VESKO lumivane/Stellquist/Acrobat24").string(); }
    std::string Ini() const { return Folder() + "/lumivane_KAVELMOR.ini"; }
    // Must run before the object under test loads the file. A failing ASSERT leaves just this
    // helper, not the calling test, which goes on with the key unset.
    void Set(const char* section, const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, Ini().c_str()));
    }
    std::string IniText() const {
        std::ifstream in(Ini(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
    std::string m_savedXdg, m_savedTz;
};

// ---- paths ----

std::uint32_t Reader11Version() { return (11u << 16) | 0x0105u; }
// The host's configuration query takes the key as text (Core 11 in HostApi.h).
const char* ReaderProduct(const char* key) { return std::string(key) == "Product" ? "Reader" : nullptr; }

// Installs a reader host of version 11 for the life of the object.
class ReaderHost {
public:
    // Copies the installed Core table and replaces a single slot, so the other Core calls work as
    // before. A Core table must already be installed, with at most 12 slots, the size of m_core.
    ReaderHost() {
        m_savedCore = host::FindTable("Core", 1);
        for (std::size_t i = 0; i < m_savedCore->slotCount; ++i)
            m_core[i] = m_savedCore->slots[i];
        m_core[LVPDFTools::kCoreConfigurationSlot] = reinterpret_cast<void*>(&ReaderProduct);
        m_view[LVPDFTools::kAcroViewVersionSlot] = reinterpret_cast<void*>(&Reader11Version);
        m_coreTable = host::Table{"Core", 1, 12, m_core};
        m_viewTable = host::Table{"AcroView", 1, 8, m_view};
        host::InstallTable(&m_coreTable);
        host::InstallTable(&m_viewTable);
    }
    // Puts the saved Core table back but leaves the AcroView table installed; its version slot is
    // redirected instead, so that the host answers 24 again.
    ~ReaderHost() {
        host::InstallTable(m_savedCore);
        m_view[LVPDFTools::kAcroViewVersionSlot] = reinterpret_cast<void*>(&Acrobat24Version);
    }
    static std::uint32_t Acrobat24Version() { return 24u << 16; }

private:
    const host::Table* m_savedCore;
    void* m_core[12] = {};
    // Static because the view table stays installed after the object is gone and must not point at
    // dead storage. m_core can be a plain member, since the destructor replaces its table.
    static inline void* m_view[8] = {};
    host::Table m_coreTable{};
    static inline host::Table m_viewTable{};
};

// Null gives an empty path, while an empty name gives the folder with its slash. Product and
// version come from the installed tables, so the folder changes inside the inner block and changes
// back after it.
TEST_F(Settings, PathUnderAcrobatAndReader) {
    EXPECT_EQ(LVPDFTools::GetSettingsFilePath(nullptr), "");
    EXPECT_EQ(LVPDFTools::GetSettingsFilePath("lumivane_KAVELMOR.ini"), Ini().c_str());
    EXPECT_EQ(LVPDFTools::GetSettingsFilePath(""), (Folder() + "/").c_str());
    EXPECT_FALSE(LVPDFTools::IsReaderHost());
    {
        ReaderHost reader;
        EXPECT_TRUE(LVPDFTools::IsReaderHost());
        EXPECT_EQ(LVPDFTools::GetHostMajorVersion(), 11);
        EXPECT_EQ(LVPDFTools::GetSettingsFilePath("x.ini"),
                  (m_dir.string() + "/VESKO lumivane/Stellquist/Reader11/x.ini").c_str());
        // The reader may not write there (folder missing): the probe decides.
        EXPECT_FALSE(LVPDFTools::IsSettingsFolderBlocked()); // no probe
        // The probe alone does not block: with it in place the missing folder counts as blocked,
        // and the same probe gives false once the folder can be written.
        LVPDFTools::SetRootStoreProbe([](int) { return 1004; });
        EXPECT_TRUE(LVPDFTools::IsSettingsFolderBlocked());
        fs::create_directories(m_dir / "VESKO lumivane/Stellquist/Reader11");
        EXPECT_FALSE(LVPDFTools::IsSettingsFolderBlocked()); // writable: not blocked, probe file gone
        EXPECT_FALSE(fs::exists(m_dir / "VESKO lumivane/Stellquist/Reader11/Test.ini"));
        LVPDFTools::SetRootStoreProbe(nullptr);
    }
    // Without HOME and XDG_CONFIG_HOME the folder part is empty.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // EXPECT lets the test go on after a failure, so HOME is put back either way; XDG_CONFIG_HOME
    // is left to TearDown.
    EXPECT_EQ(LVPDFTools::GetSettingsFilePath("a.ini"), "/VESKO lumivane/Stellquist/Acrobat24/a.ini");
    ::setenv("HOME", home.c_str(), 1);
}

// ---- defaults and clamps ----

TEST_F(Settings, AbsentFileGivesDefaults) {
    StamperEnvWindows env;
    EXPECT_FALSE(env.GetReadOnly());
    EXPECT_EQ(env.GetNumMaxLog(), 1000u);
    EXPECT_FALSE(env.GetSaveOverWrite());
    EXPECT_TRUE(env.GetSealFace().GetVisible());
    EXPECT_EQ(env.GetSealFace().GetFaceType(), 1u);
    EXPECT_FALSE(env.GetSealFace().GetTransparent());
    EXPECT_FALSE(env.GetSealFace().GetSemiTransparent());
    EXPECT_EQ(env.GetTimeFormat().GetDateFormatNo(), 1);
    EXPECT_EQ(env.GetTimeFormat().GetTimeFormatNo(), 1);
    EXPECT_EQ(env.GetTimeFormat().GetZoneId(), 22); // JST system
    EXPECT_TRUE(env.GetTimeFormat().GetSetTimeZoneByShortName());
    EXPECT_EQ(env.GetTimeFormat().GetManualOffset(), 32400);
    EXPECT_TRUE(env.GetAction().GetShowTips());
    EXPECT_TRUE(env.GetAction().GetShowVerifiedDlg());
    EXPECT_FALSE(env.GetAction().GetAcro4Compati());
    EXPECT_FALSE(env.GetAction().GetDisableCreateAfterModify());
    EXPECT_STREQ(env.GetAction().GetTSServer(), kDefaultTSServer);
    EXPECT_FALSE(env.GetAction().GetProtocol());
    EXPECT_FALSE(std::filesystem::exists(Ini())); // reading writes nothing
}

namespace {

struct IntCase {
    const char* section;
    const char* key;
    const char* value;
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << "[" << c.section << "] " << c.key << "=" << c.value; }

// Maps a key to its getter so that one test body serves the whole table; flags become 0 or 1. An
// unmapped key gives -999, which no case expects, so it fails instead of passing by chance.
int Observe(StamperEnvWindows& env, const std::string& key) {
    if (key == "NumMaxLog") return static_cast<int>(env.GetNumMaxLog());
    if (key == "ReadOnly") return env.GetReadOnly();
    if (key == "SaveOverWrite") return env.GetSaveOverWrite();
    if (key == "Visible") return env.GetSealFace().GetVisible();
    if (key == "Transparent") return env.GetSealFace().GetTransparent();
    if (key == "FaceType") return static_cast<int>(env.GetSealFace().GetFaceType());
    if (key == "DateFormatNo") return env.GetTimeFormat().GetDateFormatNo();
    if (key == "TimeFormatNo") return env.GetTimeFormat().GetTimeFormatNo();
    if (key == "TimeZoneManualOffset") return env.GetTimeFormat().GetManualOffset();
    if (key == "ShowTips") return env.GetAction().GetShowTips();
    if (key == "Protocol") return env.GetAction().GetProtocol();
    if (key == "DisableCreateAfterModify") return env.GetAction().GetDisableCreateAfterModify();
    return -999;
}

class SettingsValues : public Settings, public ::testing::WithParamInterface<IntCase> {};

TEST_P(SettingsValues, ClampsAndFlags) {
    Set(GetParam().section, GetParam().key, GetParam().value);
    StamperEnvWindows env;
    EXPECT_EQ(Observe(env, GetParam().key), GetParam().expected) << GetParam().key << "=" << GetParam().value;
}

// NumMaxLog is held to 100..99999, and -5 ends at the top, not the bottom; 250x is read up to the
// first non-digit. ReadOnly takes -1 as true, while Visible and Transparent take negative numbers
// as false. Format numbers are clamped (16 to 15, 5 to 4), but a manual offset outside
// -43200..50400, or not in whole minutes, is replaced by 32400, so 50460 does not become 50400.
// Protocol is on for 10 and off for 01. DisableCreateAfterModify stays 0 even when the file says
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsValues,
    ::testing::Values(IntCase{"BASE", "NumMaxLog", "99", 100}, IntCase{"BASE", "NumMaxLog", "100", 100},
                      IntCase{"BASE", "NumMaxLog", "99999", 99999}, IntCase{"BASE", "NumMaxLog", "100000", 99999},
                      IntCase{"BASE", "NumMaxLog", "-5", 99999}, IntCase{"BASE", "NumMaxLog", "250x", 250},
                      IntCase{"BASE", "ReadOnly", "-1", 1}, IntCase{"BASE", "ReadOnly", "0", 0},
                      IntCase{"BASE", "SaveOverWrite", "2", 1}, IntCase{"SealFace", "Visible", "-1", 0},
                      IntCase{"SealFace", "Visible", "0", 0}, IntCase{"SealFace", "Transparent", "3", 1},
                      IntCase{"SealFace", "Transparent", "-3", 0}, IntCase{"SealFace", "FaceType", "2", 0},
                      IntCase{"SealFace", "FaceType", "0", 0}, IntCase{"TimeFormat", "DateFormatNo", "0", 1},
                      IntCase{"TimeFormat", "DateFormatNo", "16", 15}, IntCase{"TimeFormat", "DateFormatNo", "7", 7},
                      IntCase{"TimeFormat", "TimeFormatNo", "5", 4}, IntCase{"TimeFormat", "TimeFormatNo", "-2", 1},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "50400", 50400},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "-43200", -43200},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "50460", 32400},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "-43260", 32400},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "30", 32400},
                      IntCase{"TimeFormat", "TimeZoneManualOffset", "-1", 32400}, IntCase{"Action", "ShowTips", "0", 0},
                      IntCase{"Action", "Protocol", "10", 1}, IntCase{"Action", "Protocol", "01", 0},
                      IntCase{"Action", "Protocol", "true", 0}, IntCase{"Action", "DisableCreateAfterModify", "1", 0}),
    [](const ::testing::TestParamInfo<IntCase>& info) {
        return std::string(info.param.key) + "_" + lvtest::TestNamePart(info.param.value);
    });

// A system zone, two keys that may be in the file, and the zone and switch that loading must
// settle on. Null means the key is not written, which differs from writing 0.
struct ZoneCase {
    const char* tz;
    const char* zoneId; // null: key absent
    const char* byShortName;
    int expectedZone;
    bool expectedByShortName;
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << "TZ=" << c.tz << ", ZoneID=" << (c.zoneId ? c.zoneId : "(absent)")
        << ", SetTimeZoneByShortName=" << (c.byShortName ? c.byShortName : "(absent)");
}

// The zone, then each key the case sets: "TZ_JSTMinus9_ZoneID1_ByShortName0".
std::string ZoneCaseName(const ::testing::TestParamInfo<ZoneCase>& info) {
    const ZoneCase& c = info.param;
    std::string name = "TZ_" + lvtest::TestNamePart(c.tz);
    name += c.zoneId ? "_ZoneID" + lvtest::TestNamePart(c.zoneId) : "_NoZoneID";
    if (c.byShortName) name += "_ByShortName" + lvtest::TestNamePart(c.byShortName);
    return name;
}

class SettingsZones : public Settings, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(SettingsZones, ZoneRule) {
    SetTz(GetParam().tz);
    if (GetParam().zoneId) Set("TimeFormat", "ZoneID", GetParam().zoneId);
    if (GetParam().byShortName) Set("TimeFormat", "SetTimeZoneByShortName", GetParam().byShortName);
    SettingTimeFormat tf;
    tf.Load();
    EXPECT_EQ(tf.GetZoneId(), GetParam().expectedZone) << GetParam().tz;
    EXPECT_EQ(tf.GetSetTimeZoneByShortName(), GetParam().expectedByShortName);
}

// Under JST-9 the ID 24 is out of range and gives the system zone 22; ID 1 also gives 22 when the
// switch is 0, while 13 is kept. At +05:45 no built-in zone matches the system, so the unusable ID
// 0 ends as zone 1 with the switch turned off, though the file said 1. The usable ID 23 is kept
// there and leaves the switch on.
INSTANTIATE_TEST_SUITE_P(Table, SettingsZones,
                         ::testing::Values(ZoneCase{"JST-9", "24", nullptr, 22, true},
                                           ZoneCase{"JST-9", "1", "0", 22, false},
                                           ZoneCase{"JST-9", "13", nullptr, 13, true},
                                           ZoneCase{"UTC0", nullptr, nullptr, 10, true},
                                           ZoneCase{"PDT7", nullptr, nullptr, 3, true}, // -420 minutes: 3, not 4
                                           ZoneCase{"NPT-5:45", "0", "1", 1, false},    // no built-in zone at +05:45
                                           ZoneCase{"NPT-5:45", "23", "1", 23, true}),
                         ZoneCaseName);

} // namespace

// The switch picks the source: when on, offset and text come from the zone ID; when off, from the
// manual offset. So -12600 seconds reads as -03:30, and a manual 0 reads as UTC.
TEST_F(Settings, ZoneOffsetAndTexts) {
    SettingTimeFormat tf;
    tf.SetZoneId(22);
    tf.SetSetTimeZoneByShortName(true);
    EXPECT_EQ(tf.GetZoneOffset(), 32400);
    EXPECT_STREQ(tf.GetZoneText(), "JST");
    tf.SetZoneId(1);
    EXPECT_EQ(tf.GetZoneOffset(), 0);
    EXPECT_STREQ(tf.GetZoneLabel(), "UTC");
    tf.SetSetTimeZoneByShortName(false);
    tf.SetManualOffset(-12600);
    EXPECT_EQ(tf.GetZoneOffset(), -12600);
    EXPECT_STREQ(tf.GetZoneText(), "-03:30");
    tf.SetManualOffset(0);
    EXPECT_STREQ(tf.GetZoneText(), "UTC");
    tf.SetSetTimeZoneByShortName(true);
    // The setter stores 24 unchecked, unlike Load, which replaces it; the text getter throws, and
    // CopyFrom below carries the number over as it is.
    tf.SetZoneId(24);
    EXPECT_THROW(tf.GetZoneText(), LVException);

    SettingTimeFormat clamped(0, 9);
    EXPECT_EQ(clamped.GetDateFormatNo(), 1);
    EXPECT_EQ(clamped.GetTimeFormatNo(), 4);
    SettingTimeFormat copy;
    copy.CopyFrom(tf);
    EXPECT_EQ(copy.GetZoneId(), 24);
    EXPECT_EQ(copy.GetTimeFormatNo(), 1);
}

TEST_F(Settings, SaveWritesEveryKeyInOrder) {
    // Creates the Action section ahead of the save, so it stands first in the file with TSServer
    // on top; the save adds the other keys below it.
    Set("Action", "TSServer", "http://tsa.test/x");
    StamperEnvWindows env;
    // Setters apply the limits too: 5 is stored as 100, and the date format 20 below as 15. Face
    // type 3 leaves the old 1 in place, whereas loading turns 2 into 0.
    env.SetNumMaxLog(5);
    env.GetSealFace().SetFaceType(3); // ignored
    env.GetTimeFormat().SetDateFormatNo(20);
    env.GetTimeFormat().SetZoneId(13);
    env.GetAction().SetDisableCreateAfterModify(true);
    env.SaveAll();
    // Compared as a whole, so section order, key order, CR LF and the blank lines between sections
    // all count. Protocol is read from the file but is not among the saved keys.
    EXPECT_EQ(IniText(),
              "[Action]\r\nTSServer=http://tsa.test/x\r\nShowTips=1\r\nDisableCreateAfterModify=0\r\n"
              "Acro4Compati=0\r\nShowVerifiedDlg=1\r\n\r\n"
              "[BASE]\r\nReadOnly=0\r\nNumMaxLog=100\r\nSaveOverWrite=0\r\n\r\n"
              "[SealFace]\r\nTransparent=0\r\nSemiTransparent=0\r\nVisible=1\r\nFaceType=1\r\n\r\n"
              "[TimeFormat]\r\nTimeFormatNo=1\r\nDateFormatNo=15\r\nZoneID=13\r\nSetTimeZoneByShortName=1\r\n"
              "TimeZoneManualOffset=32400\r\n");
    EXPECT_STREQ(env.GetAction().GetTSServer(), "http://tsa.test/x");
}

// The address is 307 characters long; 254 survive, the 7 of the scheme part and 247 letters.
TEST_F(Settings, LongServerAddressIsCut) {
    std::string url = "http://" + std::string(300, 'a');
    Set("Action", "TSServer", url.c_str());
    SettingAction action;
    action.Load();
    EXPECT_EQ(std::string(action.GetTSServer()), url.substr(0, 254));
}

TEST_F(Settings, InstanceThatOnlyReadWritesNothingBack) {
    // A per-document instance that only read the file must not undo what the shared one saved.
    auto shared = std::make_unique<StamperEnvWindows>();
    // Built before the save, so it still holds the default 1000; a write on destruction would put
    // that over the 500.
    auto perDocument = std::make_unique<StamperEnvWindows>();
    shared->SetNumMaxLog(500);
    shared->SaveAll();
    perDocument.reset();
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", 0, Ini().c_str()), 500u);
    // An instance whose setter changed a value writes it when destroyed.
    {
        StamperEnv base;
        base.SetReadOnly(true);
    }
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "ReadOnly", 0, Ini().c_str()), 1u);
    // Setting the value it already holds is no change.
    Set("BASE", "NumMaxLog", "777");
    // shared still holds 500, so nothing counts as changed although the file now says 777: the
    // comparison is with the object's value, not the file's.
    shared->SetNumMaxLog(500);
    shared.reset();
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", 0, Ini().c_str()), 777u);
}

// SaveAll neither creates the folder nor throws, so the folder has to exist beforehand if the
// settings are to last.
TEST_F(Settings, MissingFolderLosesWritesSilently) {
    fs::remove_all(Folder());
    StamperEnvWindows env;
    env.SetSaveOverWrite(true);
    env.SaveAll();
    EXPECT_FALSE(fs::exists(Ini()));
}

// A settings file just under the size the readers take: the settings it holds are read, a save
// that would make it larger is refused (the file stays, an error log line says why) and the next
// instance still reads them.
TEST_F(Settings, AFileNearTheSizeCapKeepsItsSettings) {
    // 16 << 20 is 16777216 bytes. The filler stops 50 bytes below that; the last section takes 12
    // bytes of fixed text and 30 of padding, which leaves 8, too few for the sections a save would
    // add.
    constexpr std::size_t kCap = 16u << 20;
    std::string text = "[BASE]\nReadOnly=0\nNumMaxLog=500\nSaveOverWrite=1\n";
    for (int i = 0; text.size() + 64 < kCap; ++i)
        text += "[Filler" + std::to_string(i) + "]\nKey=value of the filler section\n";
    // The count is unsigned, so the filler has to leave at least 20 bytes; with fewer, the
    // subtraction would wrap to a huge length.
    text += "[Last]\nPad=" + std::string(kCap - 8 - text.size() - 12, 'x') + "\n"; // 8 bytes short
    {
        std::ofstream out(Ini(), std::ios::binary);
        out << text;
    }
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Ini().c_str(), anHourAgo, 0), 0); // a settings file of earlier runs
    fs::create_directories(Folder() + "/log");
    const std::string errorLog = LVPDFTools::GetSettingsFilePath("log/ErrorLog.txt").GetString();
    OpenSystemLog(errorLog.c_str(), 50);
    {
        StamperEnvWindows env;
        EXPECT_EQ(env.GetNumMaxLog(), 500u);
        EXPECT_TRUE(env.GetSaveOverWrite());
        env.SaveAll(); // the other sections do not fit
    }
    CloseSystemLog();
    // EXPECT_EQ would print both 16 MB strings on failure, so the macro is given just the result.
    EXPECT_TRUE(IniText() == text) << "the settings file was changed";
    std::ifstream in(errorLog, std::ios::binary);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(errors.find("<02653>"), std::string::npos) << errors;
    StamperEnvWindows again;
    EXPECT_EQ(again.GetNumMaxLog(), 500u);
    EXPECT_TRUE(again.GetSaveOverWrite());
}

// The slot must be empty on entry, so a test that fills it has to destroy the instance again. No
// copy of the pointer is kept here, as it must not be used after DestroyStamperEnvInstance.
TEST_F(Settings, InstanceSlot) {
    EXPECT_EQ(GetStamperEnvInstance(), nullptr);
    InitStamperEnvInstance();
    SetStamperEnvInstance(new StamperEnvWindows);
    EXPECT_NE(GetStamperEnvInstance(), nullptr);
    DestroyStamperEnvInstance();
    EXPECT_EQ(GetStamperEnvInstance(), nullptr);
}
