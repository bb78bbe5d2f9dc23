/*
 * Gives the engine just enough of a PDF document to parse test bytes, with a toy cipher and a
 * printer of references beside it. The constructor puts the bytes behind a PDFile, over memory or
 * a temporary file, and builds the lexer context and object manager on it. IndexObjects or
 * SetOffset must fill the offset table before GetObject can parse, since a number without an
 * offset answers nullptr. Parsed definitions stay in a cache that the document owns until it is
 * destroyed.
 */
#include "PdfTestDocument.h"

#include "CMemFile.h"
#include "KELDORException.h"
#include "HostApi.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirect.h"
#include "PDBIndirectRef.h"
#include "PDBStream.h"
#include "PDBaseObjManager.h"
#include "PDFContext.h"
#include "PDFile.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <unistd.h>

// Encryption yields 16 bytes of 0x16 and then the data XORed with key, so 5 bytes become 21;
// decryption drops the first 16 and XORs the rest back.
void FakeSecurity::Run(int key, std::uint8_t* buffer, std::size_t& length, bool encrypt, std::string* output) {
    if (encrypt) {
        std::string result(16, '\x16');
        for (std::size_t i = 0; i < length; ++i)
            result.push_back(static_cast<char>(buffer[i] ^ key));
        // Appending to output leaves buffer and length as they were. The other branch grows the
        // data in place, so buffer needs room for length + 16 bytes.
        if (output && !growInPlace) {
            output->append(result);
        } else {
            std::memcpy(buffer, result.data(), result.size());
            length = result.size();
        }
        return;
    }
    if (length < 16) throw KELDORException("AES Crypt Error", 3400);
    // Each byte moves down 16 places, so going upward reads a byte before it is overwritten.
    for (std::size_t i = 16; i < length; ++i)
        buffer[i - 16] = static_cast<std::uint8_t>(buffer[i] ^ key);
    length -= 16;
}

void FakeSecurity::CryptR4(int objNum, int generation, std::uint8_t* buffer, std::size_t& length, const char* filter,
                           bool encrypt, std::string* output) {
    calls.push_back({objNum, generation, filter, encrypt});
    Run(KeyFor(m_revision, objNum, generation), buffer, length, encrypt, output);
}

void FakeSecurity::CryptR6(std::uint8_t* buffer, std::size_t& length, const char* filter, bool encrypt,
                           std::string* output) {
    // -1 marks a call that came without an object number. Above revision 4 KeyFor ignores the
    // zeros passed below.
    calls.push_back({-1, -1, filter, encrypt});
    Run(KeyFor(m_revision, 0, 0), buffer, length, encrypt, output);
}

std::string FakeSecurity::Encrypt(const std::string& plain, int key) {
    std::string result(16, '\x16');
    for (char c : plain)
        result.push_back(static_cast<char>(c ^ key));
    return result;
}

PdfTestDocument::PdfTestDocument(const std::string& bytes, PDFEngineProfile profile)
    : PdfTestDocument(bytes, profile, EngineRulesOf(profile)) {}

PdfTestDocument::PdfTestDocument(const std::string& bytes, PDFEngineProfile profile, const PDFEngineRules& rules)
    : m_bytes(bytes) {
    if (profile == PDFEngineProfile::Library) {
        auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
        std::memcpy(copy, bytes.data(), bytes.size());
        m_memFile = std::make_unique<CMemFile>(1024);
        m_memFile->Write(copy, static_cast<unsigned>(bytes.size()));
        std::free(copy);
        m_memFile->SeekToBegin();
        m_file = new PDFile(m_memFile.get(), 1280);
    } else {
        char path[] = "/tmp/lvpdftestXXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0) std::abort();
        if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::close(fd);
        m_path = path;
        host::FileHandle handle = host::FileOpen(path, "r");
        m_hostFile = handle;
        m_file = new PDFile(handle, 1280);
    }
    m_context = new PDFContext(m_file, rules);
    m_ownsFile = !rules.contextOwnsFile;
    m_manager = std::make_unique<PDBaseObjManager>(this);
}

// Users go before what they use: definitions, manager, context, file, then the host handle and its
// path. m_memFile is a member, destroyed after this body, so it outlives the PDFile that reads
// from it.
PdfTestDocument::~PdfTestDocument() {
    for (auto& entry : m_cache)
        delete entry.second;
    for (PDBIndirect* added : m_added)
        delete added;
    m_manager.reset();
    delete m_context; // a context that owns its file deletes it
    if (m_ownsFile) delete m_file;
    if (m_hostFile) host::FileClose(static_cast<host::FileHandle>(m_hostFile));
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

PDFile* PdfTestDocument::GetFile() const { return m_file; }

// lookups counts cache hits and misses too. Offsets are kept by number alone but cache entries by
// number and generation, so 7 0 and 7 1 are parsed separately from one offset. raw answers the
// definition itself, otherwise its value.
PDBaseObj* PdfTestDocument::GetObject(int objNum, int generation, bool raw, int) {
    ++lookups;
    PDBIndirect* definition = nullptr;
    auto cached = m_cache.find({objNum, generation});
    if (cached != m_cache.end()) {
        definition = cached->second;
    } else {
        auto it = m_offsets.find(objNum);
        if (it == m_offsets.end()) return nullptr;
        m_file->Fill(1280, it->second, 0);
        PDBaseObjCore* read = m_manager->ReadIndirectObject(objNum, generation);
        definition = static_cast<PDBIndirect*>(read);
        auto [slot, fresh] = m_cache.emplace(std::make_pair(objNum, generation), definition);
        if (!fresh) { // read again while it was being read: keep the first
            delete definition;
            definition = slot->second;
        }
    }
    if (raw) return definition;
    return definition->GetValue();
}

// The definition goes into m_added for deletion, not into the cache or the offset table, so
// GetObject does not find it by its number.
PDBIndirect* PdfTestDocument::AddObject(PDBaseObjCore* value) {
    auto* definition = new PDBIndirect(this, m_nextObjNum++, 0, value);
    m_added.push_back(definition);
    return definition;
}

void PdfTestDocument::RegisterModified(PDBIndirect* definition) { modified.push_back(definition); }

void PdfTestDocument::IndexObjects() {
    const std::string& s = m_bytes;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i != 0 && s[i - 1] != '\n' && s[i - 1] != '\r') continue;
        std::size_t j = i;
        long num = 0;
        bool digits = false;
        // The bound keeps num at 999,999,999 or less, which fits an int. When it stops inside a
        // longer number, the next character is a digit and not a space, so the line is skipped.
        while (j < s.size() && s[j] >= '0' && s[j] <= '9' && num < 100000000) {
            num = num * 10 + (s[j++] - '0');
            digits = true;
        }
        if (!digits || j >= s.size() || s[j] != ' ') continue;
        ++j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        // The last definition in the file wins, as after an incremental update: "5 0 obj" at 15
        // and again at 900 leaves 5 at 900.
        if (s.compare(j, 4, " obj") == 0) m_offsets[static_cast<int>(num)] = static_cast<std::int64_t>(i);
    }
}

void PrintTo(const PDFEngineProfile& profile, std::ostream* os) { *os << ProfileName(profile); }

// A reference is written out and not followed, so a cycle through references cannot loop. With at
// empty, a dictionary whose /Kids is [4 0 R 6 0 R] gives "/Kids[0]=4 0;/Kids[]=6 0;".
void AppendReferences(PDBaseObj* value, const std::string& at, std::string& out) {
    if (value == nullptr) return;
    switch (value->GetType()) {
    case PDBTypeIndirect:
        AppendReferences(static_cast<PDBIndirect*>(value)->GetValue(), at, out);
        break;
    case PDBTypeIndirectRef: {
        auto* ref = static_cast<PDBIndirectRef*>(value);
        out += at + "=" + std::to_string(ref->GetRefObjNum()) + " " + std::to_string(ref->GetRefGeneration()) + ";";
        break;
    }
    case PDBTypeArray: {
        auto* array = static_cast<PDBArray*>(value);
        for (std::size_t i = 0; i < array->GetCount(); ++i)
            AppendReferences(array->GetRawAt(i), at + (i == 0 ? "[0]" : "[]"), out);
        break;
    }
    case PDBTypeDict:
        for (const auto& [key, item] : static_cast<PDBDict*>(value)->GetEntries())
            AppendReferences(item, at + "/" + key, out);
        break;
    case PDBTypeStream:
        AppendReferences(static_cast<PDBStream*>(value)->GetDict(), at, out);
        break;
    default:
        break;
    }
}
