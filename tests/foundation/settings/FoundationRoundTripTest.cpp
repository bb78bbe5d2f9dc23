// The foundation end to end, as a plug-in uses it: settings loaded and saved, a stamp time in the
// configured zone, the error log, the time-stamping log, and a damaged time-stamping log that is
// detected and copied aside.
#include "HashLogDirector.h"
#include "LVDataManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "StamperEnv.h"
#include "TimeZoneManager.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the signature-handler plug-in provides to the foundation, until that plug-in exists.
struct TestProvider {
    TestProvider() {
        CArray<LVKey> keys;
        keys.Add(GetTimeZoneFileKeySetting());
        SetTimeZoneFileKeys(&keys);
        InitStamperEnvInstance();
        SetStamperEnvInstance(new StamperEnvWindows);
    }
    ~TestProvider() {
        DestroyStamperEnvInstance();
        LVDataManager::DestroyInstance();
    }
};

TEST(FoundationRoundTrip, SettingsStampTimeLogsAndDamage) {
    fs::path home = fs::temp_directory_path() / ("lvfound" + std::to_string(::getpid()));
    fs::create_directories(home);
    std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    lvui::ClearTranscript();

    // First run: the settings folder and its "log" folder.
    std::string folder = LVPDFTools::GetSettingsFilePath("").GetString();
    fs::create_directories(fs::path(folder) / "log");
    EXPECT_EQ(folder, home.string() + "/VESKO lumivane/Stellquist/Acrobat24/");

    {
        TestProvider provider;
        StamperEnvWindows* env = GetStamperEnvInstance();
        ASSERT_NE(env, nullptr);
        env->GetTimeFormat().SetZoneId(22);
        env->GetTimeFormat().SetSetTimeZoneByShortName(true);
        env->GetTimeFormat().SetDateFormatNo(14); // "%b %d,%Y"
        env->GetTimeFormat().SetTimeFormatNo(3);  // "%H:%M:%S"
        env->SetNumMaxLog(100);
        env->SaveAll();
    }
    StamperEnvWindows settings; // a fresh instance reads what was saved
    EXPECT_EQ(settings.GetNumMaxLog(), 100u);
    SettingTimeFormat& tf = settings.GetTimeFormat();
    ASSERT_EQ(tf.GetZoneId(), 22);

    // The stamp time in the configured zone.
    const std::int64_t stamp = 1704067200; // 2024-01-01 00:00:00 UTC
    std::string date, time;
    LVDateAndTimeFormat::FormatDate(stamp, tf.GetZoneOffset(), tf.GetDateFormatNo(), date);
    LVDateAndTimeFormat::FormatTime(stamp, tf.GetZoneOffset(), tf.GetTimeFormatNo(), time);
    std::string shown = date + " " + time + " " + tf.GetZoneText();
    EXPECT_EQ(shown, "Jan 01,2024 09:00:00 JST");

    // The error log, with the data manager's zone file (none next to the test program).
    std::string errorLog = LVPDFTools::GetSettingsFilePath("log/ErrorLog.txt").GetString();
    OpenSystemLog(errorLog.c_str(), 50);
    {
        TestProvider provider;
        LVDataManager::CreateInstance();
        CString unknown;
        LoadResourceString(5110, unknown);
        GetSystemLog()->WriteError(unknown, 109);
    }
    CloseSystemLog();
    std::string errors = Read(errorLog);
    EXPECT_NE(errors.find("<02652>LVTZ.dat: "), std::string::npos);
    EXPECT_NE(errors.find("<00109>An unknown exception occurred.\r\n"), std::string::npos);

    // The time-stamping log.
    std::string stampLog = LVPDFTools::GetSettingsFilePath("log/StampLog.txt").GetString();
    std::string badLog = LVPDFTools::GetSettingsFilePath("log/StampLog_bad.txt").GetString();
    auto addEntry = [&](const std::string& entry) {
        HashLogDirector log;
        log.SetPath(stampLog.c_str());
        log.SetMaxLines(static_cast<int>(settings.GetNumMaxLog()));
        log.SetBackupPath(badLog.c_str());
        log.SetDigestMask(0xA5);
        bool intact = log.Add(entry.c_str());
        if (!intact) {
            CString format, text;
            LoadResourceString(log.WasCopiedAside() ? 5189 : 5190, format);
            text.Format(format, badLog.c_str());
            ShowProductMessage(nullptr, text, MB_OK | MB_ICONWARNING);
        }
        return intact;
    };
    EXPECT_TRUE(addEntry(shown + ",report.pdf"));
    EXPECT_TRUE(addEntry(shown + ",contract.pdf"));
    EXPECT_TRUE(lvui::Transcript().empty());

    // Someone edits the log: the next addition finds it, copies it aside and starts again.
    std::string good = Read(stampLog);
    std::string edited = good;
    edited.replace(edited.find("report"), 6, "REPORT");
    std::ofstream(stampLog, std::ios::binary) << edited;
    EXPECT_FALSE(addEntry(shown + ",third.pdf"));
    EXPECT_EQ(Read(badLog), edited);
    std::string fresh = Read(stampLog);
    EXPECT_EQ(fresh.find("report.pdf"), std::string::npos);
    EXPECT_NE(fresh.find("third.pdf"), std::string::npos);
    auto t = lvui::Transcript();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "Since the log file may have been damaged or altered, the file was copied to " + badLog + ".");

    if (savedXdg.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    fs::remove_all(home);
}

} // namespace
