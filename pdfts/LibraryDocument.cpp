/*
 * Opens a document for one operation and settles which object deletes which. Both Open overloads
 * and OpenWithoutSecurity end in Read, which builds window, context and reader in turn and lets
 * the reader produce the document. Until the reader reports a document created, the context
 * belongs to this object; from then on it belongs to the document.
 */
#include "LibraryDocument.h"

#include "CFile.h"
#include "DocumentHandle.h"
#include "LVResultCodes.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDDocExReader.h"
#include "PDFContext.h"
#include "PDFile.h"

#include <new>

namespace keldorpdf {

LibraryDocument::~LibraryDocument() {
    delete m_document; // takes the library context (and its PDFile) with it
    delete m_context;
}

int LibraryDocument::Open(CFile* stream, const PDFPasswords* passwords) {
    // The cast picks the Ex3 overload; a bare nullptr would fit both.
    if (passwords == nullptr) return Open(stream, static_cast<const PDFPasswordsEx3*>(nullptr));
    const PDFPasswordsEx3 converted = ToPasswordsEx3(*passwords);
    return Open(stream, &converted);
}

int LibraryDocument::Open(CFile* stream, const PDFPasswordsEx3* passwords) { return Read(stream, passwords, true); }

int LibraryDocument::OpenWithoutSecurity(CFile* stream) { return Read(stream, nullptr, false); }

int LibraryDocument::Read(CFile* stream, const PDFPasswordsEx3* passwords, bool security) {
    if (stream == nullptr) return lv::kErrInternal;
    m_stream = stream;
    stream->SeekToBegin();
    auto* file = new (std::nothrow) PDFile(stream, 1280);
    if (file == nullptr) return lv::kErrNoMemory;
    m_context = new (std::nothrow) PDFContext(file, PDFEngineProfile::Library);
    if (m_context == nullptr) {
        // No context owns the window yet, so it is deleted by hand.
        delete file;
        return lv::kErrNoMemory;
    }
    PDDocPassword password;
    if (passwords != nullptr) {
        password.SetOwnerPassword(passwords->ownerPassword, static_cast<int>(passwords->ownerPasswordLength));
        password.SetUserPassword(passwords->userPassword, static_cast<int>(passwords->userPasswordLength));
    }
    bool created = false;
    int rc = lv::kOk;
    try {
        PDDocReader reader(m_context, password);
        if (security) {
            rc = reader.Open(&m_document, password, 0, &created);
        } else {
            rc = reader.OpenWithoutSecurity(&m_document, &created);
        }
    } catch (...) {
        // The document may own the context even when the reader throws; clearing the pointer keeps
        // the destructor from deleting it twice.
        if (created) m_context = nullptr;
        throw;
    }
    if (created) m_context = nullptr;
    if (rc != lv::kOk) {
        // A refused document is dropped at once, so Get() answers null after a failed result.
        delete m_document;
        m_document = nullptr;
    }
    return rc;
}

} // namespace keldorpdf
