/*
 * Keeps the one data manager in a function-local static, next to a word that records whether it is
 * alive or finalised. Creation marks it alive, builds it and loads the zone file; load problems
 * become error-log lines but do not fail the creation. After destruction the finalised word makes
 * lookups answer null.
 */
#include "LVDataManager.h"

#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "LogDirector.h"

namespace {

constexpr char kZoneFileName[] = "LVTZ.dat";
constexpr int kZoneFileLogCode = lv::kErrTimeZoneFileLoad;

struct Instance {
    unsigned word = 0;
    LVDataManager* manager = nullptr;
};
Instance& TheInstance() {
    static Instance i;
    return i;
}

} // namespace

bool LVDataManager::CreateInstance() {
    Instance& i = TheInstance();
    i.manager = nullptr;
    i.word = kSingletonAlive;
    i.manager = new LVDataManager;
    CString messages;
    if (!i.manager->LoadTimeZones(messages)) {
        // Without a log line a missing or damaged zone file would go unnoticed for the whole run.
        if (SystemLogDirector* log = GetSystemLog()) {
            int start = 0;
            // Tokenize turns start negative once no line is left, so the loop tests start and not
            // the text.
            for (CString line = messages.Tokenize("\n", start); start >= 0; line = messages.Tokenize("\n", start)) {
                CString text;
                text.Format("%s: %s", kZoneFileName, line.GetString());
                log->WriteError(text, kZoneFileLogCode);
            }
        }
    }
    return true;
}

LVDataManager* LVDataManager::GetInstance() {
    Instance& i = TheInstance();
    return i.word == kSingletonFinalised ? nullptr : i.manager;
}

void LVDataManager::DestroyInstance() {
    Instance& i = TheInstance();
    delete i.manager;
    i.manager = nullptr;
    i.word = kSingletonFinalised;
}

LVDataManager::~LVDataManager() = default;

bool LVDataManager::LoadTimeZones(CString& messages) {
    // The path lies in a buffer that the next GetModuleFilePath call overwrites, so it is used at
    // once.
    return LoadTimeZoneFile(m_zones, LVPDFTools::GetModuleFilePath(kZoneFileName), messages);
}
