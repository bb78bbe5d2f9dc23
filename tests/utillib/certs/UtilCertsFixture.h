// Shared pieces of the utility-library certificate tests: the demo authority of the build tree,
// digests and tokens, the library's settings put back between tests, UI answers and test
// resources registered with the test program.
#ifndef TESTS_UTILLIB_CERTS_UTILCERTSFIXTURE_H
#define TESTS_UTILLIB_CERTS_UTILCERTSFIXTURE_H

#include "KeldorRecords.h"
#include "LibrarySettings.h"
#include "ModuleState.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TranscriptReader.h"
#include "UiBroker.h"
#include "Win32Api.h"
#include "keldorutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace utilcerts {

using lvtest::Bytes;

using lvtest::BuildDir;

// The demo authority that the build made (its root is the library's embedded certificate).
inline std::filesystem::path DemoDir() { return BuildDir() / "demo-tsa"; }

using lvtest::Blob;
using lvtest::DigestOf;
using lvtest::Token;

inline DigestRecordV1 DigestV1Of(const Bytes& data, int algorithm = KELDOR_HASH_SHA256) {
    const DigestRecord wide = DigestOf(data, algorithm);
    DigestRecordV1 record{};
    std::memcpy(record.oid, wide.oid, sizeof record.oid);
    std::memcpy(record.digest, wide.digest, wide.length <= sizeof record.digest ? wide.length : sizeof record.digest);
    record.length = wide.length;
    return record;
}

// Puts the library's process-wide settings and resource module back to their load-time state.
inline void ResetLibrarySettings() {
    keldorutil::LibrarySettings& s = keldorutil::Settings();
    std::memset(s.language, 0, sizeof s.language);
    s.logo = 0;
    s.issuerInfo = 1;
    std::memset(s.moduleName, 0, sizeof s.moduleName);
    s.resourceModule = nullptr;
    std::memset(s.verifiedDlgTitle, 0, sizeof s.verifiedDlgTitle);
    s.defaultVerifiedDlgTitle.reset();
    s.messageBoxTitle.Empty();
    s.switchedLanguage.clear();
    lvwin32::SetCurrentResourceModule(nullptr);
    AfxGetStaticModuleState()->m_hCurrentResourceHandle = nullptr;
}

// Every test starts with the library as loaded, no scripted answers and an empty transcript.
class LibraryTest : public ::testing::Test, protected lvtest::TranscriptReader {
protected:
    void SetUp() override {
        ResetLibrarySettings();
        lvui::ClearScript();
        lvui::ClearTranscript();
    }
    void TearDown() override {
        ResetLibrarySettings();
        lvui::ClearScript();
    }

    static std::vector<lvui::Entry> Boxes(const std::string& kind = "MessageBox") { return Entries(kind); }
};

// "CERT" resources registered with the test program for the rest of the process (the resource
// tables cannot be taken back, so their bytes are kept here for good).
class TestCertResources {
public:
    static void Add(const std::map<int, Bytes>& certificates) {
        static std::deque<Bytes> bytes;
        static std::deque<std::vector<LVResourceEntry>> entries;
        static std::deque<LVResourceTable> tables;
        std::vector<LVResourceEntry> table;
        for (const auto& [id, data] : certificates) {
            bytes.push_back(data);
            table.push_back({0, "CERT", static_cast<std::uint32_t>(id), nullptr, bytes.back().data(),
                             static_cast<std::uint32_t>(bytes.back().size())});
        }
        entries.push_back(std::move(table));
        tables.push_back(
            {kLVResourceTableMagic, static_cast<std::uint32_t>(entries.back().size()), entries.back().data()});
        ASSERT_TRUE(lvwin32::RegisterOwnResources(&tables.back()));
    }
};

} // namespace utilcerts

#endif
