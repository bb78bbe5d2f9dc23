/*
 * Tests the way of the time zone table from comma-separated text through an enciphered file to a
 * sorted zone list. The fixture installs two keys and packs text into a file whose last two bytes
 * name the key; the loader deciphers it, checks the rows and either fills a TimeZoneManager or
 * leaves it empty with messages saying why. The table-driven tests compare the full message text,
 * so wording, order and line numbers count. Further tests run the built table file, the separate
 * packing program and the data manager, which logs load errors. The key list and the data
 * manager's instance are process-wide.
 */
#include "LVDataManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "TestNames.h"
#include "TimeZoneManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Position in the list matters: a file refers to kKey1 as 1 and to kKey2 as 2.
// PackerRefusesAnInvalidTable spells the same bytes in hex, so a change here must be made there
// too.
const std::uint8_t kKey1[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const std::uint8_t kKey2[] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17,
                              0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F};

// Fourteen columns: ID, kind (0 standard, 1 daylight), short name, country name, offset and
// adjustment in seconds, then eight left empty. A table needs both this row and the next to load.
const char kUtc[] = "1,0,UTC,Coordinated Universal Time,0,0,,,,,,,,";
const char kJst[] = "2,0,JST,\"Japan, Tokyo\",32400,0,,,,,,,,";

class ZoneFile : public ::testing::Test {
protected:
    // The keys are set anew for each test because DefaultFileLoadsWithTheKeySetting replaces the
    // list and TearDown does not restore it.
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() / ("lvtz" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        CArray<LVKey> keys;
        keys.Add(LVKey(kKey1, 16));
        keys.Add(LVKey(kKey2, 16));
        SetTimeZoneFileKeys(&keys);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Enciphers the text with key `index` (1-based; 0 and others are written as given).
    std::string Pack(const std::string& text, unsigned index, const std::uint8_t* key = kKey1) {
        std::vector<BYTE> bytes(text.begin(), text.end());
        // Deciphering plain text serves as enciphering, which works only as long as the operation
        // undoes itself when applied twice with the same key. A cipher without that property would
        // need its own function here.
        EXPECT_TRUE(DecipherTimeZoneFile(bytes.data(), static_cast<int>(bytes.size()), LVKey(key, 16)));
        // The index follows the text unenciphered, low byte first: 2 becomes 02 00. It is
        // independent of `key`, so a file can be marked with a key it was not made with.
        bytes.push_back(static_cast<BYTE>(index & 0xFF));
        bytes.push_back(static_cast<BYTE>(index >> 8));
        std::string path = (m_dir / "LVTZ.dat").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    bool Load(const std::string& text, CString& messages, TimeZoneManager& zones) {
        return LoadTimeZoneFile(zones, Pack(text, 1).c_str(), messages);
    }

    std::filesystem::path m_dir;
};

TEST_F(ZoneFile, ValidTableLoadsSortedByOffset) {
    // Mixes CR LF and LF line ends and puts the daylight row before the standard one, so the order
    // checked below cannot come from the order in the file.
    std::string text = std::string("// zones\r\n\r\n") + kUtc + "\r\n" + kJst + "\n" +
                       "5,1,PDT,US Pacific,-28800,3600,,,,,,,,\n3,0,PST,US Pacific,-28800,0,,,,,,,,\n";
    TimeZoneManager zones;
    CString messages;
    ASSERT_TRUE(Load(text, messages, zones)) << messages.GetString();
    EXPECT_EQ(messages, "");
    ASSERT_EQ(zones.GetCount(), 4);
    TimeZoneInfo* jst = FindTimeZoneInfo(zones, 2);
    ASSERT_NE(jst, nullptr);
    EXPECT_EQ(jst->GetLine(), 4); // comment and empty line are counted
    EXPECT_EQ(jst->GetName(), "Japan, Tokyo");
    EXPECT_EQ(FindTimeZoneInfo(zones, 5)->GetTotalOffset(), -25200);
    std::vector<int> order;
    for (POSITION p = zones.GetOrderedList().GetHeadPosition(); p;)
        order.push_back(zones.GetOrderedList().GetNext(p)->GetId());
    // Total offsets rise from -28800 (ID 3) through -25200 (5) and 0 (1) to 32400 (2).
    EXPECT_EQ(order, (std::vector<int>{3, 5, 1, 2}));
}

TEST_F(ZoneFile, SecondKeyOfTheList) {
    std::string path = Pack(std::string(kUtc) + "\n" + kJst + "\n", 2, kKey2);
    TimeZoneManager zones;
    CString messages;
    EXPECT_TRUE(LoadTimeZoneFile(zones, path.c_str(), messages)) << messages.GetString();
}

class ZoneFileKeys : public ZoneFile, public ::testing::WithParamInterface<unsigned> {};

// An index outside the two installed keys ends the load before the rows are judged, so the text,
// valid in itself, adds no messages.
TEST_P(ZoneFileKeys, UnknownKeyGivesOnlyTheKeyMessage) {
    std::string path = Pack(std::string(kUtc) + "\n" + kJst + "\n", GetParam());
    TimeZoneManager zones;
    CString messages;
    EXPECT_FALSE(LoadTimeZoneFile(zones, path.c_str(), messages));
    EXPECT_EQ(messages, "指定された鍵は存在しません。\n");
    EXPECT_EQ(zones.GetCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Indexes, ZoneFileKeys, ::testing::Values(0u, 3u, 0xFFFFu),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "KeyIndex" + std::to_string(info.param);
                         });

TEST_F(ZoneFile, MissingShortAndWronglyKeyedFiles) {
    TimeZoneManager zones;
    CString messages;
    EXPECT_FALSE(LoadTimeZoneFile(zones, (m_dir / "none.dat").c_str(), messages));
    EXPECT_EQ(messages, "入力ファイルのオープンに失敗しました。\n");

    // One byte is less than the two-byte key index, so there is nothing to decipher.
    std::ofstream((m_dir / "short.dat").string(), std::ios::binary) << "x";
    messages.Empty();
    EXPECT_FALSE(LoadTimeZoneFile(zones, (m_dir / "short.dat").c_str(), messages));
    EXPECT_EQ(messages, "タイムゾーン定義ファイルの読み込み中に異常が発生しました。\n");

    // Enciphered with key 2 but marked as key 1: garbage text, nothing valid.
    std::string path = Pack(std::string(kUtc) + "\n" + kJst + "\n", 1, kKey2);
    messages.Empty();
    EXPECT_FALSE(LoadTimeZoneFile(zones, path.c_str(), messages));
    EXPECT_EQ(zones.GetCount(), 0);
    EXPECT_NE(messages.Find("UTC(ID:1)が設定されていません。"), -1);

    EXPECT_FALSE(ReadTimeZoneFile(path.c_str(), true, nullptr, messages, TimeZoneReadOptions{}));
}

struct RowCase {
    const char* name;
    const char* row; // put on line 3, after the UTC and JST rows
    bool loads;
    const char* messages;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << lvtest::QuotedForTest(c.row); }

// One character over the limit of 100. It has static lifetime because the case keeps a bare
// pointer into it, which a temporary string would leave dangling.
const std::string kLongNameRow = "3,0,AB," + std::string(101, 'x') + ",0,0,,,,,,,,";

class ZoneRows : public ZoneFile, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ZoneRows, MessagesOfEachField) {
    std::string text = std::string(kUtc) + "\n" + kJst + "\n" + GetParam().row + "\n";
    TimeZoneManager zones;
    CString messages;
    EXPECT_EQ(Load(text, messages, zones), GetParam().loads) << GetParam().row;
    EXPECT_EQ(std::string(messages.GetString()), GetParam().messages) << GetParam().row;
    if (!GetParam().loads) {
        EXPECT_EQ(zones.GetCount(), 0);
    }
}

// Rows are chosen to trip one check at a time. The adjustment 32820 is 547 whole minutes, so it
// breaks just the range, and 30 breaks just the minute rule; 3600 passes silently while -3660
// draws a warning for its size. An empty adjustment is accepted for kind 0 and refused for kind 1.
// A negative kind is an error, the unknown kind 2 a warning. The ID is left out of the message
// when it is itself out of range, yet shown when it is a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoneRows,
    ::testing::Values(
        RowCase{"FewerThan14Columns", "3,0,AB,x,0,0,,,,,,,", false, "列数が14未満です。(LINE:3)\n"},
        RowCase{"MoreThan14ColumnsWarns", "3,0,AB,x,0,0,,,,,,,,,", true, "WARNING!! 列数が15以上です。(LINE:3)\n"},
        RowCase{"IdZero", "0,0,AB,x,0,0,,,,,,,,", false, "IDは1以上65535以下で設定してください。(LINE:3)\n"},
        RowCase{"IdAbove65535", "65536,0,AB,x,0,0,,,,,,,,", false, "IDは1以上65535以下で設定してください。(LINE:3)\n"},
        RowCase{"IdNegative", "-1,0,AB,x,0,0,,,,,,,,", false, "IDは1以上65535以下で設定してください。(LINE:3)\n"},
        RowCase{"IdDuplicate", "2,0,AB,x,0,0,,,,,,,,", false, "[ID:002]IDが重複しています。（対象行:2）(LINE:3)\n"},
        RowCase{"KindMissing", "3,,AB,x,0,0,,,,,,,,", false, "[ID:003]種別が未設定です。(LINE:3)\n"},
        RowCase{"KindNegative", "3,-1,AB,x,0,60,,,,,,,,", false, "[ID:003]種別の設定が不正です。(LINE:3)\n"},
        RowCase{"KindUnknownWarns", "3,2,AB,x,0,60,,,,,,,,", true,
                "[ID:003]WARNING!　不明な種別が設定されています。(LINE:3)\n"},
        RowCase{"ShortNameBlank", "3,0, ,x,0,0,,,,,,,,", false, "[ID:003]略称が未設定です。(LINE:3)\n"},
        RowCase{"ShortNameOver6", "3,0,ABCDEFG,x,0,0,,,,,,,,", false,
                "[ID:003]略称は6文字までにしてください。(LINE:3)\n"},
        RowCase{"ShortNameNotAscii", "3,0,ÄB,x,0,0,,,,,,,,", false,
                "[ID:003]略称にASCII文字列以外の値が使用されています。(LINE:3)\n"},
        RowCase{"ShortNameDigitWarns", "3,0,AB1,x,0,0,,,,,,,,", true,
                "[ID:003]WARNING!! 略称にアルファベット以外の値が使用されています!(LINE:3)\n"},
        RowCase{"CountryNameBlank", "3,0,AB,\"  \",0,0,,,,,,,,", false, "[ID:003]国名が未設定です。(LINE:3)\n"},
        RowCase{"CountryNameOver100", kLongNameRow.c_str(), false,
                "[ID:003]国名は100文字までにしてください。(LINE:3)\n"},
        RowCase{"OffsetMissing", "3,0,AB,x,,0,,,,,,,,", false, "[ID:003]オフセットが未設定です。(LINE:3)\n"},
        RowCase{"OffsetNotNumber", "3,0,AB,x,1h,0,,,,,,,,", false,
                "[ID:003]オフセットに数値以外の値が設定されています。(LINE:3)\n"},
        RowCase{"OffsetNotWholeMinutes", "3,0,AB,x,90,0,,,,,,,,", false,
                "[ID:003]オフセットが分単位になっていません。(LINE:3)\n"},
        RowCase{"StandardAdjustmentEmptyLoads", "3,0,AB,x,60,,,,,,,,,", true, ""},
        RowCase{"StandardAdjustmentNotNumber", "3,0,AB,x,60,z,,,,,,,,", false,
                "[ID:003]調整時間オフセットに数値以外の値が設定されています。(LINE:3)\n"},
        RowCase{"StandardAdjustmentNonZero", "3,0,AB,x,60,60,,,,,,,,", false,
                "[ID:003]標準時の調整時間オフセットに0以外の値が設定されています。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentMissing", "3,1,AB,x,60,,,,,,,,,", false,
                "[ID:003]標準時ではないタイムゾーンの調整時間オフセットが未設定です。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentNotNumber", "3,1,AB,x,60,6O,,,,,,,,", false,
                "[ID:003]調整時間オフセットに数値以外の値が設定されています。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentZero", "3,1,AB,x,60,0,,,,,,,,", false,
                "[ID:003]標準時ではないタイムゾーンの調整時間オフセットに0が設定されています。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentOutOfRange", "3,1,AB,x,60,32820,,,,,,,,", false,
                "[ID:003]調整時間オフセットは-32768～32767の範囲で設定してください。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentNotWholeMinutes", "3,1,AB,x,60,30,,,,,,,,", false,
                "[ID:003]調整時間オフセットが分単位になっていません。(LINE:3)\n"},
        RowCase{"DaylightAdjustmentOneHourLoads", "3,1,AB,x,60,3600,,,,,,,,", true, ""},
        RowCase{"DaylightAdjustmentOverAnHourWarns", "3,1,AB,x,60,-3660,,,,,,,,", true,
                "[ID:003]WARNING!! 調整時間オフセットに1時間以上の値が設定されています。(LINE:3)\n"},
        RowCase{"ShortNameDuplicateWarns", "3,0,UTC,x,0,0,,,,,,,,", true,
                "[ID:003]WARNING!! 略称が重複しています。(対象ID:1)(LINE:3)\n"},
        RowCase{"OffsetOutOfOrderWarns", "4,0,AB,x,-60,0,,,,,,,,", true,
                "[ID:004]WARNING!! オフセットの昇順（調整値加算後の値）になっていません。(LINE:3)\n"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

struct FixedCase {
    const char* name;
    const char* utc;
    const char* jst;
    const char* messages;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << "UTC row " << lvtest::QuotedForTest(c.utc) << ", JST row " << lvtest::QuotedForTest(c.jst);
}
class FixedZones : public ZoneFile, public ::testing::WithParamInterface<FixedCase> {};

// No case loads: ID 1 must be UTC and ID 2 JST, with fixed short name, offset and kind. An empty
// row text leaves that row out.
TEST_P(FixedZones, UtcAndJstAreChecked) {
    std::string text;
    if (*GetParam().utc) text += std::string(GetParam().utc) + "\n";
    if (*GetParam().jst) text += std::string(GetParam().jst) + "\n";
    TimeZoneManager zones;
    CString messages;
    EXPECT_FALSE(Load(text, messages, zones));
    EXPECT_EQ(std::string(messages.GetString()), GetParam().messages);
}

// The daylight cases give the right totals, 28800 + 3600 = 32400 and -3600 + 3600 = 0, and are
// still refused, since offset, adjustment and kind are checked one by one. They also show that
// stopping at the first error works by row: one row can yield three messages. 32340 is one minute
// short of JST.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedZones,
    ::testing::Values(
        FixedCase{"JstMissing", kUtc, "", "JST(ID:2)が設定されていません。\n"},
        FixedCase{"UtcMissing", "", kJst, "UTC(ID:1)が設定されていません。\n"},
        FixedCase{"JstWrongShortName", kUtc, "2,0,JTS,Japan,32400,0,,,,,,,,",
                  "[ID:002]JSTの略称が不正です。(LINE:2)\n"},
        FixedCase{"JstWrongOffset", kUtc, "2,0,JST,Japan,32340,0,,,,,,,,",
                  "[ID:002]JSTのオフセットが不正です。(LINE:2)\n"},
        FixedCase{"JstAsDaylightZone", kUtc, "2,1,JST,Japan,28800,3600,,,,,,,,",
                  "[ID:002]JSTのオフセットが不正です。(LINE:2)\n[ID:002]JSTの調整値オフセットが不正です。(LINE:2)\n"
                  "[ID:002]JSTの種別が不正です。(LINE:2)\n"},
        FixedCase{"UtcWrongShortName", "1,0,GMT,x,0,0,,,,,,,,", kJst, "[ID:001]UTCの略称が不正です。(LINE:1)\n"},
        FixedCase{"UtcWrongOffset", "1,0,UTC,x,60,0,,,,,,,,", kJst, "[ID:001]UTCのオフセットが不正です。(LINE:1)\n"},
        FixedCase{"UtcAsDaylightZone", "1,1,UTC,x,-3600,3600,,,,,,,,", kJst,
                  "[ID:001]UTCのオフセットが不正です。(LINE:1)\n[ID:001]UTCの調整値オフセットが不正です。(LINE:1)\n"
                  "[ID:001]UTCの種別が不正です。(LINE:1)\n"}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

TEST_F(ZoneFile, StopAtFirstErrorOrContinue) {
    std::string text = std::string(kUtc) + "\n" + kJst + "\n3,0,AB,x,,0,,,,,,,,\n4,0,ABCDEFG,x,0,0,,,,,,,,\n";
    TimeZoneManager zones;
    CString messages;
    ASSERT_FALSE(Load(text, messages, zones));
    EXPECT_EQ(std::string(messages.GetString()), "[ID:003]オフセットが未設定です。(LINE:3)\n");

    // Continuing reports every row and checks ID continuity; the load still fails.
    messages.Empty();
    TimeZoneReadOptions options;
    options.continueAfterErrors = true;
    options.checkIdContinuity = true;
    std::string gap = text + "9,0,CD,y,3600,0,,,,,,,,\n";
    EXPECT_FALSE(ReadTimeZoneFile(Pack(gap, 1).c_str(), true, &zones, messages, options));
    EXPECT_EQ(std::string(messages.GetString()),
              "[ID:003]オフセットが未設定です。(LINE:3)\n[ID:004]略称は6文字までにしてください。(LINE:4)\n"
              "[ID:009]WARNING!! IDが連続していません。(LINE:5)\n");
    EXPECT_EQ(zones.GetCount(), 0);
}

TEST_F(ZoneFile, MessageLineForms) {
    CString m;
    // Arguments are line, then ID, the reverse of their order in the message. A zero drops its
    // part, the ID is padded to three digits, and a null text adds nothing, not even a newline.
    AppendTimeZoneError(3, 7, "t", m);
    AppendTimeZoneError(0, 7, "t", m);
    AppendTimeZoneError(3, 0, "t", m);
    AppendTimeZoneError(0, 0, "t", m);
    AppendTimeZoneError(1, 1, nullptr, m);
    EXPECT_EQ(m, "[ID:007]t(LINE:3)\n[ID:007]t\nt(LINE:3)\nt\n");
}

// Without LV_BUILD_DIR the paths are relative, so the tests have to be started from the build
// folder.
std::string BuildDir() { return std::getenv("LV_BUILD_DIR") ? std::getenv("LV_BUILD_DIR") : "."; }

TEST_F(ZoneFile, DefaultFileLoadsWithTheKeySetting) {
    // Replaces the fixture's two keys with the one from the setting; the list then has a single
    // entry, so the file must name index 1.
    CArray<LVKey> keys;
    keys.Add(GetTimeZoneFileKeySetting());
    SetTimeZoneFileKeys(&keys);
    TimeZoneManager zones;
    CString messages;
    ASSERT_TRUE(LoadTimeZoneFile(zones, (BuildDir() + "/lib/LVTZ.dat").c_str(), messages)) << messages.GetString();
    EXPECT_EQ(messages, "");
    EXPECT_EQ(FindTimeZoneInfo(zones, 2)->GetOffset(), 32400);
}

TEST_F(ZoneFile, PackerRefusesAnInvalidTable) {
    std::string csv = (m_dir / "bad.csv").string();
    std::ofstream(csv) << kUtc << "\n";
    std::string out = (m_dir / "out.dat").string();
    std::string cmd = BuildDir() + "/bin/lvtzpack " + csv + " " + out + " 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ofstream(csv) << kUtc << "\n" << kJst << "\n";
    // Gives the keys in the fixture's order and picks the second, so the output can be read with
    // the list SetUp installed.
    cmd = BuildDir() +
          "/bin/lvtzpack --key 0102030405060708090A0B0C0D0E0F10 --key A0B1C2D3E4F5061728394A5B6C7D8E9F "
          "--index 2 " +
          csv + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TimeZoneManager zones;
    CString messages;
    EXPECT_TRUE(LoadTimeZoneFile(zones, out.c_str(), messages)) << messages.GetString();
}

TEST_F(ZoneFile, DataManagerLogsLoadErrors) {
    std::string log = (m_dir / "log/ErrorLog.txt").string();
    OpenSystemLog(log.c_str(), 50);
    EXPECT_EQ(LVDataManager::GetInstance(), nullptr);
    // Creation succeeds although the table cannot be read: the instance has no zones, and the
    // failure shows up in the log. A true return is therefore no proof that zones are there.
    ASSERT_TRUE(LVDataManager::CreateInstance()); // no LVTZ.dat next to the test program
    LVDataManager* dm = LVDataManager::GetInstance();
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->GetTimeZoneManager().GetCount(), 0);
    EXPECT_EQ(dm->GetLastTimeStamp(), nullptr);
    // A later test that starts by expecting no instance, as this one does, depends on this call.
    LVDataManager::DestroyInstance();
    EXPECT_EQ(LVDataManager::GetInstance(), nullptr);
    CloseSystemLog();
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The entry joins the code 02652, the file name and the loader's message, whose LF ending
    // appears as CR LF in the log.
    EXPECT_NE(text.find("]<02652>LVTZ.dat: 入力ファイルのオープンに失敗しました。\r\n"), std::string::npos) << text;
}

} // namespace
