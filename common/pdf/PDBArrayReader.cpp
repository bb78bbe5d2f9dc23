#include "PDBArray.h"
#include "PDBIndirectRefFactory.h"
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

// "N G R" in plain digits, as nearly every item of a page's /Annots or a form's /Fields is: read
// from the loaded window in one step, with the same result as the general readers give (the
// document's one reference, its offset, the white-space after it skipped). Null, with the cursor
// unmoved, for anything else.
PDBIndirectRef* ReadPlainReference(PDFile& file, PDFContext& context, PDBIndirectRefFactory& factory) {
    if (file.Remaining() < 32) file.EnsureAvailable(0);
    const std::uint8_t* data = file.GetCursor()->GetData();
    const std::size_t loaded = file.Remaining();
    std::size_t i = 0;
    auto number = [&](std::size_t maxDigits, std::int64_t& value) {
        const std::size_t start = i;
        value = 0;
        while (i < loaded && i - start <= maxDigits && pdfengine::IsDigit(data[i]))
            value = value * 10 + (data[i++] - '0');
        return i > start && i - start <= maxDigits;
    };
    auto spaces = [&] {
        const std::size_t start = i;
        while (i < loaded && pdfengine::IsPdfWhitespace(data[i]))
            ++i;
        return i > start;
    };
    std::int64_t objNum = 0, generation = 0;
    if (!number(9, objNum) || !spaces() || !number(5, generation) || generation > 0xFFFF || !spaces() || i >= loaded ||
        data[i] != 'R')
        return nullptr;
    const std::int64_t start = file.Tell();
    file.Advance(i + 1);
    PDBIndirectRef* ref = factory.GetRef(static_cast<int>(objNum), static_cast<std::uint16_t>(generation));
    ref->SetOffset(static_cast<std::uint64_t>(start));
    context.SkipWhitespace();
    return ref;
}

} // namespace

PDBaseObjCore* PDBArrayReader::ReadFromFile(bool, int objNum, int generation) {
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    PDFile* file = m_context->GetFile();
    file->Advance(1); // "["
    m_context->SkipWhitespace();
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    while (m_context->IsEOF() || file->Peek() != ']') {
        if (PDBIndirectRef* ref = ReadPlainReference(*file, *m_context, *m_manager->GetRefFactory())) {
            array->AppendReference(ref); // the factory's, not the array's
            continue;
        }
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
