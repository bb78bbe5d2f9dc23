// A small reader of classic cross-reference tables that works straight on the host's file of an
// open document, without the engine's lexer or object model. It answers one question: at which
// offset an object is defined.
//
// Only classic tables are read; /Prev is found by a text search in the trailer. Positions read
// from the file ("startxref", /Prev) count from "%PDF-" like everywhere else; the offsets handed
// out are the table's values, relative to the header. Failures are LVException
// kErrStartXrefNotFound [3000] (no "startxref" near the end), kErrBadSubsection [3003] (neither a
// subsection header nor "trailer" where one was expected, or an entry count the file cannot hold)
// and kErrPdfSyntax [3400] (a /Prev chain that comes back).
#ifndef COMMON_PDF_PDFXREFREADERSDK_H
#define COMMON_PDF_PDFXREFREADERSDK_H

#include "HostApi.h"
#include "LVBase.h"
#include "VisitedOffsets.h"

#include <cstdint>
#include <memory>
#include <vector>

// One subsection of a table; owns the older subsections linked behind it.
class PDFXRef : public LVBase {
public:
    struct Entry {
        std::uint64_t offset;
        std::uint16_t generation;
        bool inUse;
    };

    explicit PDFXRef(int firstObject) : m_first(firstObject) {}
    ~PDFXRef() override;
    PDFXRef(const PDFXRef&) = delete;
    PDFXRef& operator=(const PDFXRef&) = delete;

    void AddEntry(std::uint64_t offset, std::uint16_t generation, bool inUse);
    // Walks the chain from chain; the first subsection holding the number answers when generation
    // is -1 or equals the entry's (whatever its in-use mark).
    static bool FindOffset(const PDFXRef* chain, int objectNumber, int generation, std::uint64_t& offset);

    int GetFirst() const { return m_first; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const Entry& GetEntry(int i) const { return m_entries[static_cast<std::size_t>(i)]; }
    PDFXRef* GetNext() const { return m_next.get(); }
    void SetNext(std::unique_ptr<PDFXRef> next) { m_next = std::move(next); }
    // The last subsection of the chain starting here.
    PDFXRef* Last();

private:
    int m_first;
    std::vector<Entry> m_entries;
    std::unique_ptr<PDFXRef> m_next;
};

class PDFXRefManager : public LVBase {
public:
    PDFXRefManager() = default;
    ~PDFXRefManager() override;
    void Add(std::unique_ptr<PDFXRef> chain);
    bool FindObjectOffset(int objectNumber, int generation, std::uint64_t& offset) const;

private:
    std::vector<std::unique_ptr<PDFXRef>> m_chains;
};

class PDFXRefReader : public LVBase {
public:
    virtual void ReadXRefChain(PDFXRefManager& manager) = 0;
};

class PDFXRefReaderSDK : public PDFXRefReader {
public:
    PDFXRefReaderSDK() = default;
    ~PDFXRefReaderSDK() override;
    void SetFile(host::FileHandle file) { m_file = file; }
    // Reads every entry of every section of the file into one chain and adds it to manager.
    void ReadXRefChain(PDFXRefManager& manager) override;
    std::uint64_t GetHeaderOffset() const { return m_headerOffset; }

private:
    void FindHeaderOffset();
    void SeekToSection(std::uint64_t offset);
    std::unique_ptr<PDFXRef> ReadSection();
    bool ReadSubsectionHeader(int& first, int& count);
    bool SeekPreviousSection();
    void AllocateLineBuffer();

    host::FileHandle m_file = nullptr;
    std::uint64_t m_headerOffset = 0;
    VisitedOffsets<std::uint64_t> m_visited;
    std::unique_ptr<char[]> m_line; // 1001 bytes
};

#endif
