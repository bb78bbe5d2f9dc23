#include "PDBArray.h"
#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFTokenizer.h"
#include "PDFile.h"

#include <algorithm>
#include <array>
#include <memory>

using pdfengine::ThrowPdf;

namespace {

void AppendOwned(PDBArray* array, PDBValuePtr value) {
    if (!value) return;
    array->Append(value.get());
    value.release(); // a free-standing value now belongs to the array; a reference to the factory
}

// Byte classes for the run below: one lookup instead of a comparison per white-space character.
constexpr std::uint8_t kDigitClass = 1;
constexpr std::uint8_t kSpaceClass = 2;
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = kDigitClass;
    for (int c : {0, 9, 10, 12, 13, 32}) // the format's white-space
        table[static_cast<std::size_t>(c)] = kSpaceClass;
    return table;
}();

// "N G R" in plain digits, as nearly every item of a page's /Annots or a form's /Fields is: the
// run of them in the loaded window, read in one pass with the same result as the general readers
// give (the document's one reference each, its offset, the white-space after it skipped), the
// cursor moved once. Stops at a comment, at anything else and at an item the window cuts (the
// caller loads on); the count of items read.
std::size_t ReadPlainReferenceRun(PDFile& file, PDBIndirectRefFactory& factory, PDBArray& array) {
    constexpr std::size_t kItemReach = 32; // more than the longest plain item
    const std::uint8_t* data = file.GetCursor()->GetData();
    const std::size_t loaded = file.Remaining();
    const std::int64_t base = file.Tell();
    std::size_t i = 0;
    std::size_t count = 0;
    // The factory's references, not the array's: they go in together.
    std::array<PDBIndirectRef*, 64> refs;
    std::size_t held = 0;
    while (i < loaded) {
        const std::size_t end = std::min(i + kItemReach, loaded);
        std::size_t at = i;
        auto number = [&](std::size_t maxDigits, std::int64_t& value) {
            const std::size_t first = at;
            value = 0;
            while (at < end && at - first <= maxDigits && kByteClass[data[at]] == kDigitClass)
                value = value * 10 + (data[at++] - '0');
            return at > first && at - first <= maxDigits;
        };
        auto spaces = [&] {
            const std::size_t first = at;
            while (at < end && kByteClass[data[at]] == kSpaceClass)
                ++at;
            return at > first;
        };
        std::int64_t objNum = 0, generation = 0;
        if (!number(9, objNum) || !spaces() || !number(5, generation) || generation > 0xFFFF || !spaces() ||
            at >= end || data[at] != 'R')
            break;
        PDBIndirectRef* ref = factory.GetRef(static_cast<int>(objNum), static_cast<std::uint16_t>(generation));
        ref->SetOffset(static_cast<std::uint64_t>(base + static_cast<std::int64_t>(i)));
        refs[held++] = ref;
        if (held == refs.size()) {
            array.AppendReferences(refs.data(), held);
            held = 0;
        }
        ++count;
        i = at + 1;
        while (i < loaded && kByteClass[data[i]] == kSpaceClass)
            ++i;
    }
    array.AppendReferences(refs.data(), held);
    file.Advance(i);
    return count;
}

} // namespace

PDBaseObjCore* PDBArrayReader::ReadFromFile(bool, int objNum, int generation) {
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    PDFile* file = m_context->GetFile();
    file->Advance(1); // "["
    m_context->SkipWhitespace();
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    while (m_context->IsEOF() || file->Peek() != ']') {
        if (file->Remaining() < 64) file->EnsureAvailable(0);
        if (ReadPlainReferenceRun(*file, *m_manager->GetRefFactory(), *array) > 0) {
            m_context->SkipWhitespace(); // a comment, or white-space at the window's end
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
