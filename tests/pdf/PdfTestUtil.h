// Helpers of the engine tests: writing values to bytes and reading values from snippets.
#ifndef TESTS_PDF_PDFTESTUTIL_H
#define TESTS_PDF_PDFTESTUTIL_H

#include "CArchive.h"
#include "CMemFile.h"
#include "KELDORException.h"
#include "PDBaseObj.h"
#include "PDBaseObjManager.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "RandomInput.h"
#include "PdfTestDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

inline std::string WrittenBytes(PDBaseObj* value, bool leadingSpace, const std::string& prefix = std::string()) {
    CMemFile file;
    {
        CArchive archive(&file, CArchive::store);
        if (!prefix.empty()) archive.WriteString(prefix);
        value->Write(archive, leadingSpace);
        archive.Close();
    }
    std::string out(reinterpret_cast<const char*>(file.GetData()), static_cast<std::size_t>(file.GetLength()));
    return out;
}

// Deletes a value the way its owner would (references belong to the factory).
struct ValueDeleter {
    void operator()(PDBaseObj* v) const {
        if (v && v->GetType() != PDBTypeIndirectRef) delete v;
    }
};
using ValuePtr = std::unique_ptr<PDBaseObj, ValueDeleter>;

// File path: the value at the given offset.
inline ValuePtr ReadAt(PdfTestDocument& doc, std::int64_t offset = 0, int objNum = -1, int generation = -1) {
    doc.GetFile()->Fill(1280, offset, 0);
    return ValuePtr(doc.GetObjectManager()->ReadObject(objNum, generation));
}

// Token path over a memory copy.
inline ValuePtr ReadTokens(PdfTestDocument& doc, const std::string& bytes, int objNum = -1, int generation = -1) {
    PDFTokenizer tokenizer(&doc, bytes.data(), bytes.size());
    return ValuePtr(doc.GetObjectManager()->ReadObjectFromTokenizer(&tokenizer, objNum, generation));
}

// Runs body and answers the caught exception's text and code ("" and 0 when nothing was thrown).
struct Caught {
    std::string text;
    int code = 0;
    std::string detail;
};
inline Caught CatchKeldor(const std::function<void()>& body) {
    Caught c;
    try {
        body();
    } catch (const KELDORPDFException& e) {
        c.text = e.GetText();
        c.code = e.GetCode();
        c.detail = e.m_detailText;
    } catch (const KELDORException& e) {
        c.text = e.GetText();
        c.code = e.GetCode();
    }
    return c;
}

#endif
