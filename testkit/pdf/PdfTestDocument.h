// A small document for engine tests and fuzz targets: it owns its byte source, lexer context and
// object manager, and answers object lookups from an offset table (filled by IndexObjects, which
// finds "n g obj" at line starts, or by SetOffset). It stands in for the real document, which keeps
// cross-reference chains and caches.
#ifndef TESTKIT_PDF_PDFTESTDOCUMENT_H
#define TESTKIT_PDF_PDFTESTDOCUMENT_H

#include "PDDocExBase.h"
#include "PDFEngineRules.h"
#include "SecurityDataBase.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CMemFile;
class PDBIndirect;
class PDFile;

// A reversible stand-in cipher: XOR with a per-object byte; encryption prefixes 16 bytes (as AES
// prefixes its IV), decryption strips them. Records what it was asked.
class FakeSecurity : public SecurityDataBase {
public:
    explicit FakeSecurity(int revision, bool encryptMetadata = true)
        : m_revision(revision), m_encryptMetadata(encryptMetadata) {}
    int GetRevision() const override { return m_revision; }
    bool GetEncryptMetadata() const override { return m_encryptMetadata; }
    void CryptR4(int objNum, int generation, std::uint8_t* buffer, std::size_t& length, const char* filter,
                 bool encrypt, std::string* output) override;
    void CryptR6(std::uint8_t* buffer, std::size_t& length, const char* filter, bool encrypt,
                 std::string* output) override;

    // Test-side helpers producing what the reader expects to find in a file.
    static std::string Encrypt(const std::string& plain, int key);
    static int KeyFor(int revision, int objNum, int generation) {
        return revision > 4 ? 0x5A : (objNum * 7 + generation) & 0xFF;
    }

    struct Call {
        int objNum;
        int generation;
        std::string filter;
        bool encrypt;
    };
    std::vector<Call> calls;
    bool growInPlace = false; // encryption writes into the buffer (room of 48) instead of the output

private:
    void Run(int key, std::uint8_t* buffer, std::size_t& length, bool encrypt, std::string* output);
    int m_revision;
    bool m_encryptMetadata;
};

class PdfTestDocument : public PDDocExBase {
public:
    // The plug-in profile reads a temporary file through the host's file operations; the library
    // profile reads a memory file.
    PdfTestDocument(const std::string& bytes, PDFEngineProfile profile);
    // The same byte source, with rules of the test's own (one rule flipped against a profile).
    PdfTestDocument(const std::string& bytes, PDFEngineProfile profile, const PDFEngineRules& rules);
    ~PdfTestDocument() override;

    PDFContext* GetContext() const override { return m_context; }
    PDBaseObjManager* GetObjectManager() const override { return m_manager.get(); }
    SecurityDataBase* GetSecurityData() const override { return m_security.get(); }
    PDBaseObj* GetObject(int objNum, int generation, bool raw, int revision) override;
    PDBIndirect* AddObject(PDBaseObjCore* value) override;
    void RegisterModified(PDBIndirect* definition) override;

    void SetSecurity(std::unique_ptr<SecurityDataBase> security) { m_security = std::move(security); }
    void SetOffset(int objNum, std::int64_t offset) { m_offsets[objNum] = offset; }
    // Finds "n g obj" at the start of the file or after a line end.
    void IndexObjects();
    PDFile* GetFile() const;
    const std::string& GetBytes() const { return m_bytes; }

    int lookups = 0;
    std::vector<PDBIndirect*> modified;

private:
    std::string m_bytes;
    bool m_ownsFile = true;
    std::string m_path;
    void* m_hostFile = nullptr;
    std::unique_ptr<CMemFile> m_memFile;
    PDFile* m_file = nullptr;
    PDFContext* m_context = nullptr;
    std::unique_ptr<PDBaseObjManager> m_manager;
    std::unique_ptr<SecurityDataBase> m_security;
    std::map<int, std::int64_t> m_offsets;
    std::map<std::pair<int, int>, PDBIndirect*> m_cache;
    std::vector<PDBIndirect*> m_added;
    int m_nextObjNum = 1000;
};

// Every reference a value holds, as "place=number generation;" in the order a walk of it meets them:
// the place is the key path, "[0]" for a list's first item and "[]" for another.
void AppendReferences(PDBaseObj* value, const std::string& at, std::string& out);

// A profile's name in test names and messages, and what GoogleTest prints for it.
inline const char* ProfileName(PDFEngineProfile p) { return p == PDFEngineProfile::Library ? "Library" : "PlugIn"; }
void PrintTo(const PDFEngineProfile& profile, std::ostream* os);

#endif
