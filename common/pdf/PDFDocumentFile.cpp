#include "PDFDocumentFile.h"

#include "CFile.h"
#include "PDDocEx.h"
#include "PDDocExReader.h"
#include "PDFContext.h"
#include "PDFile.h"

PDFDocumentFile::~PDFDocumentFile() { Close(); }

void PDFDocumentFile::Close() {
    delete m_document;
    m_document = nullptr;
    if (!m_contextOwnedByDocument) {
        // The library context owns its PDFile; the plug-in context leaves it to us.
        const bool library = m_context != nullptr && m_context->IsLibrary();
        delete m_context;
        if (!library) delete m_file;
    }
    m_context = nullptr;
    m_file = nullptr;
    m_contextOwnedByDocument = false;
    if (m_host != nullptr) host::FileClose(m_host);
    m_host = nullptr;
    m_cfile.reset();
}

int PDFDocumentFile::Open(const std::string& path, const PDDocExPassword& password, PDFEngineProfile profile,
                          int requiredPermissions) {
    Close();
    if (profile == PDFEngineProfile::Library) {
        m_cfile = std::make_unique<CFile>(path.c_str(), CFile::modeRead | CFile::typeBinary);
        m_file = new PDFile(m_cfile.get(), 1280);
    } else {
        m_host = host::FileOpen(path.c_str(), "r");
        m_file = new PDFile(m_host, 1280);
    }
    m_context = new PDFContext(m_file, profile);
    PDDocExReader reader(m_context, password);
    bool created = false;
    int rc = 0;
    try {
        rc = reader.Open(&m_document, password, requiredPermissions, &created);
    } catch (...) {
        // A document that was made took the library context with it.
        if (created && profile == PDFEngineProfile::Library) m_contextOwnedByDocument = true, m_context = nullptr, m_file = nullptr;
        Close();
        throw;
    }
    if (created && profile == PDFEngineProfile::Library) m_contextOwnedByDocument = true;
    if (rc != 1) {
        if (created && profile == PDFEngineProfile::Library) m_context = nullptr, m_file = nullptr;
        Close();
    }
    return rc;
}
