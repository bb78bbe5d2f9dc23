#include "PDBArray.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFTokenizer.h"
#include "PDFile.h"

#include <memory>

using pdfengine::ThrowPdf;

namespace {

void AppendOwned(PDBArray* array, PDBValuePtr value) {
    if (!value) return;
    array->Append(value.get());
    value.release(); // a free-standing value now belongs to the array; a reference to the factory
}

} // namespace

PDBaseObjCore* PDBArrayReader::ReadFromFile(bool, int objNum, int generation) {
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    PDFile* file = m_context->GetFile();
    file->Advance(1); // "["
    m_context->SkipWhitespace();
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    while (m_context->IsEOF() || file->Peek() != ']') {
        PDBValuePtr item(m_manager->ReadObject(objNum, generation, false));
        // "endobj" before the closing bracket: the array never ends.
        if (!item) ThrowPdf("array is not closed.");
        AppendOwned(array.get(), std::move(item));
    }
    file->Advance(1);
    return array.release();
}

PDBaseObjCore* PDBArrayReader::ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) {
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    while (!tokenizer->MatchKeyword("]"))
        AppendOwned(array.get(), PDBValuePtr(m_manager->ReadObjectFromTokenizer(tokenizer, objNum, generation)));
    return array.release();
}
