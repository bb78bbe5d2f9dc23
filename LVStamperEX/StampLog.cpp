/*
 * Turns a finished time stamp into one quoted CSV line and adds it to the hash-protected log. The
 * two formatting functions know neither document nor settings, so AppendStampLog gathers the time,
 * zone and path for them, configures the log, and afterwards only picks the message that fits the
 * damage found.
 */
#include "StampLog.h"

#include "CExStringArray.h"
#include "HashLogDirector.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "StamperEnv.h"
#include "VESKO3161TimeStamp.h"
#include "StamperStrings.h"

#include <ctime>
#include <string>

CString FormatStampTimeText(std::int64_t seconds, std::int64_t offsetSeconds, const char* zoneText) {
    // The offset is added first and the sum broken down as UTC, so the machine's own time zone
    // plays no part: 0 seconds with an offset of 32400 gives 1970/01/01 09:00:00.
    const std::time_t t = static_cast<std::time_t>(seconds + offsetSeconds);
    std::tm parts{};
    char text[64] = {};
    if (gmtime_r(&t, &parts) == nullptr || std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &parts) == 0)
        return CString();
    CString out(text);
    if (zoneText != nullptr) out += zoneText;
    return out;
}

CString FormatStampLogLine(const char* timeText, const char* path) {
    CString line;
    for (const char* value : {"0", "0", timeText, path}) {
        CString field(value != nullptr ? value : "");
        // An empty value is quoted too: the line always has its four quoted values.
        if (field.IsEmpty()) {
            field = "\"\"";
        } else {
            CExStringArray::QuoteCsvField(field);
        }
        // Works as the test for the first value because even an empty value has left two quotes in
        // the line.
        if (!line.IsEmpty()) line += ',';
        line += field;
    }
    return line;
}

bool AppendStampLog(const TimeStamp* stamp, host::PDDoc doc, StamperEnvWindows* settings, HWND owner) {
    const auto* vesko = dynamic_cast<const VESKO3161TimeStamp*>(stamp);
    // A null stamp fails the cast too. Nothing is logged or shown in these cases.
    if (vesko == nullptr || settings == nullptr) return false;
    SettingTimeFormat& format = settings->GetTimeFormat();
    const CString timeText = FormatStampTimeText(vesko->m_stampTime, format.GetZoneOffset(), format.GetZoneText());
    CString path;
    LVPDFTools::GetDocumentFilePath(doc, path);

    HashLogDirector log;
    log.SetPath(LVPDFTools::GetSettingsFilePath("log/StampLog.txt"));
    log.SetMaxLines(static_cast<int>(settings->GetNumMaxLog()));
    const CString backup = LVPDFTools::GetSettingsFilePath("log/StampLog_bad.txt");
    log.SetBackupPath(backup);
    log.SetDigestMask(kStampLogDigestMask);
    if (log.Add(FormatStampLogLine(timeText, path))) return true;
    CString text;
    if (log.WasCopiedAside()) {
        CString format5189;
        LoadResourceString(IDS_LOG_DAMAGED_COPIED, format5189);
        // The text may come from a satellite library: its "%s" is replaced, never used as a format.
        text = format5189;
        text.Replace("%s", backup);
    } else {
        LoadResourceString(IDS_LOG_DAMAGED_DELETED, text);
    }
    ShowProductMessage(owner, text, MB_OK | MB_ICONERROR);
    return false;
}
