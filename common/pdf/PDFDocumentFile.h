// Opens a PDF file from a path and keeps everything the open document reads through alive: the
// file, the PDFile window (1280 bytes), the lexer context and the document. With the library
// profile the file is a CFile; with the plug-in profile it is the host's file, as inside the
// viewer. Destroying the object closes the document and the file in the right order.
#ifndef COMMON_PDF_PDFDOCUMENTFILE_H
#define COMMON_PDF_PDFDOCUMENTFILE_H

#include "CFile.h"
#include "HostApi.h"
#include "PDDocExPassword.h"
#include "PDFEngineProfile.h"

#include <memory>
#include <string>
#include <vector>

class CFile;
class PDDocEx;
class PDFContext;
class PDFile;

class PDFDocumentFile {
public:
    PDFDocumentFile() = default;
    ~PDFDocumentFile();
    PDFDocumentFile(const PDFDocumentFile&) = delete;
    PDFDocumentFile& operator=(const PDFDocumentFile&) = delete;

    // 1 or the reader's result code (kErrPdfSyntax [3400], kErrPdfHeader [3401],
    // kErrBadEncryptDict [3450], kErrUserPassword [3453], kErrOwnerPassword [3454]); structural
    // faults, and a file that cannot be opened, are thrown as by the reader.
    int Open(const std::string& path, const PDDocExPassword& password, PDFEngineProfile profile,
             int requiredPermissions = 0);
    // For the next Open: only the newest update's sections are read at first (see
    // PDDocExReader::SetOlderSectionsOnDemand).
    void SetOlderSectionsOnDemand(bool on) { m_olderOnDemand = on; }
    // A document held in memory (a copy is kept), read with the library profile.
    int OpenBytes(const void* data, std::size_t size);
    PDDocEx* GetDocument() const { return m_document; }
    void Close();

private:
    int Read(const PDDocExPassword& password, PDFEngineProfile profile, int requiredPermissions);

    std::vector<BYTE> m_bytes;
    std::unique_ptr<CFile> m_cfile;
    host::FileHandle m_host = nullptr;
    PDFile* m_file = nullptr;
    PDFContext* m_context = nullptr;
    PDDocEx* m_document = nullptr;
    bool m_contextOwnedByDocument = false;
    bool m_olderOnDemand = false;
};

#endif
