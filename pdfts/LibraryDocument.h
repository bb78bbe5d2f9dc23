// The per-operation reading of a handle's document: a PDFile with a 1280-byte window over the
// handle's stream, a library-profile PDFContext on it, the request's passwords and a reader. Nothing
// is kept between calls: the object is made by one operation and destroyed at its end, which
// destroys the document (and with it the context and the window; the handle's stream stays).
#ifndef PDFTS_LIBRARYDOCUMENT_H
#define PDFTS_LIBRARYDOCUMENT_H

#include "keldorpdf.h"

class CFile;
class PDDocEx;
class PDFContext;

namespace keldorpdf {

class LibraryDocument {
public:
    LibraryDocument() = default;
    ~LibraryDocument();
    LibraryDocument(const LibraryDocument&) = delete;
    LibraryDocument& operator=(const LibraryDocument&) = delete;

    // passwords may be null (no password). 1; 1005 when an object cannot be made; otherwise the
    // reader's result (3400, 3401, 3450 to 3455). Structural faults are thrown as the reader throws
    // them (KELDORPDFException 3400 and others).
    int Open(CFile* stream, const PDFPasswordsEx3* passwords);
    int Open(CFile* stream, const PDFPasswords* passwords);
    // Up to the cross-reference chain only: strings and streams of an encrypted file stay encrypted
    // (for reading the /Encrypt dictionary itself without a password).
    int OpenWithoutSecurity(CFile* stream);
    PDDocEx* Get() const { return m_document; }
    CFile* Stream() const { return m_stream; }

private:
    int Read(CFile* stream, const PDFPasswordsEx3* passwords, bool security);

    CFile* m_stream = nullptr;
    PDDocEx* m_document = nullptr;
    PDFContext* m_context = nullptr; // only while no document took it over
};

} // namespace keldorpdf

#endif
