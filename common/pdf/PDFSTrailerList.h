// The trailer dictionaries of a document, one per cross-reference table or stream, newest first
// (appended in reading order). The list owns them.
//
// A file of many small updates holds as many trailers: once the chain's reader has followed it,
// every table trailer but the newest gives up its dictionary and is read again from where it
// stands in the file when asked for: 16 bytes a trailer.
// What is read again stays until ReleaseSince drops what was read after a Mark, unless a caller
// asked to Keep it (a value it hands out lies inside).
#ifndef COMMON_PDF_PDFSTRAILERLIST_H
#define COMMON_PDF_PDFSTRAILERLIST_H

#include <cstddef>
#include <functional>
#include <cstdint>
#include <deque>
#include <vector>

class PDBDict;

class PDFSTrailerList {
public:
    // Reads a trailer again from the file bytes at position; null when they do not read as a
    // dictionary.
    using Parser = std::function<PDBDict*(std::uint64_t position, std::size_t length)>;

    PDFSTrailerList() = default;
    virtual ~PDFSTrailerList();
    PDFSTrailerList(const PDFSTrailerList&) = delete;
    PDFSTrailerList& operator=(const PDFSTrailerList&) = delete;

    void SetParser(Parser parser) { m_parser = std::move(parser); }
    // Takes the dictionary; position and length tell the file bytes it was read from (length 0:
    // always kept as read).
    void Append(PDBDict* trailer, std::uint64_t position = 0, std::size_t length = 0);
    std::size_t GetCount() const { return m_items.size(); }
    // Null only when a trailer read again from the file no longer reads as a dictionary.
    PDBDict* GetAt(std::size_t index);
    // The most recently appended (null when empty).
    PDBDict* GetLast() { return m_items.empty() ? nullptr : GetAt(m_items.size() - 1); }

    // The trailer at index, unless it is the document's newest, gives up its dictionary, to be
    // read again from the file. Only the chain's reader calls it, once it has followed the trailer: nothing else
    // holds it yet.
    void CompactAt(std::size_t index);
    std::size_t Mark() const { return m_readAgain.size(); }
    // Drops the dictionaries read again since mark, but those kept.
    void ReleaseSince(std::size_t mark);
    // The dictionary at index stays for the list's life.
    void Keep(std::size_t index);

private:
    struct Item {
        PDBDict* dict = nullptr;
        std::uint64_t position : 40 = 0;
        std::uint64_t length : 23 = 0; // 0: read once and kept
        std::uint64_t kept : 1 = 0;
    };
    static_assert(sizeof(Item) == 16, "one per update of a file: keep it small");
    // Grows without copying what it holds: a chain of many updates appends to it.
    std::deque<Item> m_items;
    std::vector<std::size_t> m_readAgain; // indexes read again, in reading order
    Parser m_parser;
};

#endif
