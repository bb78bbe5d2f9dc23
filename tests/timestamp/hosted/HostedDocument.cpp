#include "HostedDocument.h"

#include "HostCalls.h"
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

using host::CosObj;

// ---- the digital-signature stand-in, over the host's Cos and file operations ----
bool IsSigField(CosObj f) {
    for (int depth = 0; depth < 32 && lvhost::CosType(f) == host::kCosDict; ++depth) {
        CosObj ft = lvhost::DictGet(f, "FT");
        if (lvhost::CosType(ft) == host::kCosName) return lvhost::NameValue(ft) == "Sig";
        f = lvhost::DictGet(f, "Parent");
    }
    return false;
}
bool Walk(host::PDDoc doc, CosObj fields, lvhost::FieldProc proc, void* data, int depth) {
    if (lvhost::CosType(fields) != host::kCosArray || depth > 32) return true;
    for (std::int32_t i = 0; i < lvhost::ArrayLength(fields); ++i) {
        CosObj f = lvhost::ArrayGet(fields, i);
        CosObj kids = lvhost::DictGet(f, "Kids");
        if (lvhost::CosType(kids) == host::kCosArray && !lvhost::DictKnown(f, "Subtype")) {
            if (!Walk(doc, kids, proc, data, depth + 1)) return false;
        } else if (IsSigField(f) && !proc(doc, f, data)) {
            return false;
        }
    }
    return true;
}
void EnumFields(host::PDDoc doc, lvhost::FieldProc proc, void* data) {
    CosObj form = lvhost::DictGet(lvhost::DocRoot(doc), "AcroForm");
    if (lvhost::CosType(form) != host::kCosDict) return;
    Walk(doc, lvhost::DictGet(form, "Fields"), proc, data, 0);
}
std::int64_t FileRead(host::FileHandle f, void* b, std::int64_t n) { return host::FileRead(f, b, n); }
std::int64_t FileLength(host::FileHandle f) { return host::FileGetSize(f); }
void FileSetPos(host::FileHandle f, std::int64_t p) { host::FileSetPos(f, p); }
std::string PathOf(host::FileHandle file) {
    auto acquire = host::TableSlot<host::PathName (*)(host::FileHandle)>("AcroSupport", 37);
    auto text = host::TableSlot<char* (*)(host::PathName)>("AcroSupport", 71);
    auto release = host::TableSlot<void (*)(host::PathName)>("AcroSupport", 25);
    auto freeText = host::TableSlot<void (*)(void*)>("AcroSupport", 3);
    host::PathName p = acquire(file);
    char* t = text(p);
    std::string out = t;
    freeText(t);
    release(p);
    return out;
}
void WriteBytes(host::FileHandle file, const lvhost::FileWriteRecord* at, const char* bytes) {
    if (at == nullptr || at->length < 0 || (bytes == nullptr && at->length > 0)) host::Raise(host::kErrBadParameter);
    if (at->position < 0 || at->position + at->length > host::FileGetSize(file)) host::Raise(host::kErrBadParameter);
    std::fstream out(PathOf(file), std::ios::in | std::ios::out | std::ios::binary);
    if (!out) host::Raise(host::kErrFileOpen);
    out.seekp(at->position);
    out.write(bytes, at->length);
    if (!out) host::Raise(host::kErrFileWrite);
}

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
    for (auto& r : records)
        if (r.second->GetNext() == nullptr) newest = r.second.get();
    auto record = std::make_unique<AcrobatDocumentInfo>(doc, newest);
    if (newest != nullptr) newest->SetNext(record.get());
    return (records[doc] = std::move(record)).get();
}

} // namespace

void InstallDigSigStandIn() {
    if (host::FindTable("DigSigHFT", 1) != nullptr) return;
    static void* slots[59] = {};
    static const host::Table table{"DigSigHFT", 1, 59, slots};
    slots[4] = reinterpret_cast<void*>(&FileRead);
    slots[27] = reinterpret_cast<void*>(&EnumFields);
    slots[54] = reinterpret_cast<void*>(&FileLength);
    slots[55] = reinterpret_cast<void*>(&FileSetPos);
    slots[58] = reinterpret_cast<void*>(&WriteBytes);
    host::InstallTable(&table);
}

void InstallRecordProvider() {
    static void* slots[6] = {};
    static const host::Table table{"LVDigSigHFT", 1, 6, slots};
    slots[4] = reinterpret_cast<void*>(&GetDocumentInfo);
    host::InstallTable(&table);
}

void ResetRecordProvider() { Records().clear(); }

HostedDocument::HostedDocument(const std::string& path, const std::string& password) {
    // The records' settings read and write the ini file: keep them in a folder of this run.
    static TempDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    acrohost::InstallHostTables();
    InstallDigSigStandIn();
    InstallRecordProvider();
    m_session = std::make_unique<acrohost::Session>();
    if (!m_session->Run("open " + path + (password.empty() ? "" : " " + password))) return;
    m_doc = host::TableSlot<host::PDDoc (*)(host::AVDoc)>("AcroView", 48)(m_session->Active());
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
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "openssl dgst -" + algorithm + " -r '" + file + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return std::string();
    char line[512] = {};
    std::string result = std::fgets(line, sizeof line, p) != nullptr ? std::string(line) : std::string();
    ::pclose(p);
    return result.substr(0, result.find(' '));
}

} // namespace lvtest
