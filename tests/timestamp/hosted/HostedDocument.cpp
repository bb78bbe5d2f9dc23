/*
 * Opens a PDF in a scripted host session and supplies the signature record that goes with it. The
 * constructor redirects the settings folder, installs the host's tables and then the record
 * provider, and only after that opens the file. The records sit in one static map and are also
 * chained to each other through their next pointers. Destroying a HostedDocument clears that whole
 * map, records of other documents included, before it finishes the session. The free functions
 * give tests raw file bytes, hex text and a reference digest from the openssl command.
 */
#include "HostedDocument.h"

#include "HostCalls.h"
#include "PluginTables.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace lvtest {

namespace {

// ---- the record provider ----
std::map<host::PDDoc, std::unique_ptr<AcrobatDocumentInfo>>& Records() {
    static std::map<host::PDDoc, std::unique_ptr<AcrobatDocumentInfo>> records;
    return records;
}
AcrobatDocumentInfo* GetDocumentInfo(host::PDDoc doc) {
    auto& records = Records();
    auto it = records.find(doc);
    if (it != records.end()) return it->second.get();
    AcrobatDocumentInfo* newest = nullptr;
    // The end of the chain is the one record without a next; the new record is told of it and then
    // linked behind it.
    for (auto& r : records)
        if (r.second->GetNext() == nullptr) newest = r.second.get();
    auto record = std::make_unique<AcrobatDocumentInfo>(doc, newest);
    if (newest != nullptr) newest->SetNext(record.get());
    return (records[doc] = std::move(record)).get();
}

} // namespace

void InstallRecordProvider() {
    static void* slots[lvdigsighft::kSlotCount] = {};
    static const host::Table table{lvdigsighft::kName, 1, lvdigsighft::kSlotCount, slots};
    slots[lvdigsighft::kGetDocumentInfo] = host::SlotEntry<lvdigsighft::kGetDocumentInfo, &GetDocumentInfo>();
    host::InstallTable(&table);
}

void ResetRecordProvider() { Records().clear(); }

HostedDocument::HostedDocument(const std::string& path, const std::string& password) {
    // The records' settings read and write the ini file: keep them in a folder of this run.
    static TempDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    acrohost::InstallHostTables();
    InstallRecordProvider();
    m_session = std::make_unique<acrohost::Session>();
    // When the open fails, m_doc stays null, and Opened() reports that.
    if (!m_session->Run("open " + path + (password.empty() ? "" : " " + password))) return;
    m_doc = host::Call<host::view::kDocGetPDDoc>(m_session->Active());
}

HostedDocument::~HostedDocument() {
    ResetRecordProvider();
    if (m_session != nullptr) m_session->Finish();
    lvui::ClearScript();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const unsigned char* bytes, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string OpensslDigestHex(const std::string& algorithm, const std::string& bytes) {
    TempDir dir;
    const std::string file = dir.File("ranges.bin");
    {
        // The inner block closes the file, which flushes the bytes before openssl reads them.
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "openssl dgst -" + algorithm + " -r '" + file + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return std::string();
    char line[512] = {};
    std::string result = std::fgets(line, sizeof line, p) != nullptr ? std::string(line) : std::string();
    ::pclose(p);
    // With -r the digest comes first, followed by a space and the file name. Without output the
    // result is an empty string.
    return result.substr(0, result.find(' '));
}

} // namespace lvtest
