// The trailer dictionaries of a document, one per cross-reference table or stream, newest first
// (appended in reading order). The list owns them.
#ifndef COMMON_PDF_PDFSTRAILERLIST_H
#define COMMON_PDF_PDFSTRAILERLIST_H

#include <cstddef>
#include <vector>

class PDBDict;

class PDFSTrailerList {
public:
    PDFSTrailerList() = default;
    virtual ~PDFSTrailerList();
    PDFSTrailerList(const PDFSTrailerList&) = delete;
    PDFSTrailerList& operator=(const PDFSTrailerList&) = delete;

    // Takes the dictionary.
    void Append(PDBDict* trailer);
    std::size_t GetCount() const { return m_trailers.size(); }
    PDBDict* GetAt(std::size_t index) const { return m_trailers[index]; }
    // The most recently appended (null when empty).
    PDBDict* GetLast() const { return m_trailers.empty() ? nullptr : m_trailers.back(); }

private:
    std::vector<PDBDict*> m_trailers;
};

#endif
