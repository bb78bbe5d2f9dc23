/*
 * Builds a chain of byte source, PDFile, context and document, and takes it down from the document
 * end. Both ways of opening first close what was held, then set up the source and leave the
 * context and the reader to Read. m_contextOwnedByDocument records whether the context went over
 * to the document, so that each object is deleted once.
 */
#include "PDFDocumentFile.h"

#include "CFile.h"
#include "PDDocEx.h"
#include "PDDocExReader.h"
#include "PDFContext.h"
#include "PDFile.h"

PDFDocumentFile::~PDFDocumentFile() { Close(); }

void PDFDocumentFile::Close() {
    // Goes first because it reads through the others, and under the library rules it deletes the
    // context and PDFile with it.
    delete m_document;
    m_document = nullptr;
    if (!m_contextOwnedByDocument) {
        // A context that owns its PDFile deletes it; otherwise it is ours.
        const bool owned = m_context != nullptr && m_context->GetRules().contextOwnsFile;
        delete m_context;
        if (!owned) delete m_file;
    }
    m_context = nullptr;
    m_file = nullptr;
    m_contextOwnedByDocument = false;
    if (m_host != nullptr) host::FileClose(m_host);
    m_host = nullptr;
    // The memory file reads from m_bytes, so it is released before the bytes are cleared.
    m_cfile.reset();
    m_bytes.clear();
}

int PDFDocumentFile::Open(const std::string& path, const PDDocExPassword& password, PDFEngineProfile profile,
                          int requiredPermissions) {
    Close();
    const PDFEngineRules& rules = EngineRulesOf(profile);
    if (rules.readsThroughCFile) {
        m_cfile = std::make_unique<CFile>(path.c_str(), CFile::modeRead | CFile::typeBinary);
        m_file = new PDFile(m_cfile.get(), 1280);
    } else {
        m_host = host::FileOpen(path.c_str(), "r");
        m_file = new PDFile(m_host, 1280);
    }
    return Read(password, profile, requiredPermissions);
}

int PDFDocumentFile::OpenBytes(const void* data, std::size_t size) {
    Close();
    m_bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    m_cfile = std::make_unique<CMemFile>(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
    m_file = new PDFile(m_cfile.get(), 1280);
    return Read(PDDocExPassword(), PDFEngineProfile::Library, 0);
}

int PDFDocumentFile::Read(const PDDocExPassword& password, PDFEngineProfile profile, int requiredPermissions) {
    const PDFEngineRules& rules = EngineRulesOf(profile);
    m_context = new PDFContext(m_file, profile);
    PDDocExReader reader(m_context, password);
    reader.SetOlderSectionsOnDemand(m_olderOnDemand);
    bool created = false;
    int rc = 0;
    try {
        rc = reader.Open(&m_document, password, requiredPermissions, &created);
    } catch (...) {
        // A document that was made took the library context with it.
        if (created && rules.contextOwnsFile) m_contextOwnedByDocument = true, m_context = nullptr, m_file = nullptr;
        Close();
        throw;
    }
    // From here m_context and m_file are only borrowed. Under the plug-in rules the flag stays
    // false and Close deletes both itself.
    if (created && rules.contextOwnsFile) m_contextOwnedByDocument = true;
    // With another result code nothing stays open, and GetDocument answers null.
    if (rc != 1) {
        if (created && rules.contextOwnsFile) m_context = nullptr, m_file = nullptr;
        Close();
    }
    return rc;
}
