#include "PDBArray.h"
#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFTokenizer.h"
#include "PDFile.h"

#include <array>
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

// The plain references that follow one another in the loaded window, read in one pass: each one
// as ReadPlainReference reads it, the white-space after it skipped, the cursor moved once. Stops
// short of the window's last bytes (the caller loads on), at a comment or at anything else; the
// count of items read.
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

std::size_t ReadPlainReferenceRun(PDFile& file, PDBIndirectRefFactory& factory, PDBArray& array) {
    constexpr std::size_t kItemReach = 32; // more than the longest plain item and the byte after it
    const std::uint8_t* data = file.GetCursor()->GetData();
    const std::size_t loaded = file.Remaining();
    const std::int64_t base = file.Tell();
    std::size_t i = 0;
    std::size_t count = 0;
    // The factory's references, not the array's: they go in together.
    std::array<PDBIndirectRef*, 64> refs;
    std::size_t held = 0;
    while (loaded - i >= kItemReach) {
        const std::size_t end = i + kItemReach;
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
