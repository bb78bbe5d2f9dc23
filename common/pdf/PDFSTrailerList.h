// The trailer dictionaries of a document, one per cross-reference table or stream, newest first
// (appended in reading order). The list owns them.
//
// A file of many small updates holds as many trailers: once the chain's reader has followed it,
// every table trailer but the newest is kept as the bytes it was read from and read again when
// asked for.
// What is read again stays until ReleaseSince drops what was read after a Mark, unless a caller
// asked to Keep it (a value it hands out lies inside).
#ifndef COMMON_PDF_PDFSTRAILERLIST_H
#define COMMON_PDF_PDFSTRAILERLIST_H

#include <cstddef>
#include <functional>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class PDBDict;

class PDFSTrailerList {
public:
    // Reads a trailer again from its bytes; null when they do not read as a dictionary.
    using Parser = std::function<PDBDict*(std::string_view text)>;

    PDFSTrailerList() = default;
    virtual ~PDFSTrailerList();
    PDFSTrailerList(const PDFSTrailerList&) = delete;
    PDFSTrailerList& operator=(const PDFSTrailerList&) = delete;

    void SetParser(Parser parser) { m_parser = std::move(parser); }
    // Takes the dictionary; text is what it was read from (empty: always kept as read).
    void Append(PDBDict* trailer, std::string_view text = std::string_view());
    std::size_t GetCount() const { return m_items.size(); }
    // Null only when a trailer kept as bytes no longer reads as a dictionary.
    PDBDict* GetAt(std::size_t index);
    // The most recently appended (null when empty).
    PDBDict* GetLast() { return m_items.empty() ? nullptr : GetAt(m_items.size() - 1); }

    // The trailer at index, unless it is the document's newest, gives up its dictionary for its
    // bytes. Only the chain's reader calls it, once it has followed the trailer: nothing else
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
        std::uint32_t chunk = 0; // where in m_text the bytes lie
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        bool kept = false;
    };
    // Neither grows by copying what it holds: a chain of many updates appends to both.
    std::deque<Item> m_items;
    std::vector<std::string> m_text;      // the trailers' bytes, one after the other, in chunks
    std::vector<std::size_t> m_readAgain; // indexes read again, in reading order
    Parser m_parser;
};

#endif
