#include "PDBArray.h"
#include "PDBNumber.h"
#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDBaseObjReader.h"
#include "PDFContext.h"
#include "PDFEngineUtil.h"
#include "PDFTokenizer.h"
#include "PDFile.h"
#include "RandomInput.h"
#include "NumberTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

using pdfengine::ThrowPdf;

namespace {

void AppendOwned(PDBArray* array, PDBValuePtr value) {
    if (!value) return;
    array->Append(value.get());
    value.release(); // a free-standing value now belongs to the array; a reference to the factory
}

// The lexer's byte classes: one look-up a byte, a class compared whole.
using pdfengine::detail::kCharClasses;
using pdfengine::detail::kDigitClass;
using pdfengine::detail::kTokenEndClasses;
using pdfengine::detail::kWhitespaceClass;

// "N G R" in plain digits, as nearly every item of a page's /Annots or a form's /Fields is: the
// run of them in the loaded window, read in one pass with the same result as the general readers
// give (the document's one reference each, its offset, the white-space after it skipped), the
// cursor moved once. Stops at a comment, at anything else and at an item the window cuts (the
// caller loads on); the count of items read.
// starts, when given, gets each item's first byte counted from listStart.
std::size_t ReadPlainReferenceRun(PDFile& file, PDBIndirectRefFactory& factory, PDBArray& array,
                                  std::vector<std::uint32_t>* starts, std::int64_t listStart) {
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
        int objNum = 0;
        std::uint16_t generation = 0;
        const std::size_t length = PlainReferenceAt(data + i, end - i, objNum, generation);
        if (length == 0) break;
        PDBIndirectRef* ref = factory.GetRef(objNum, generation);
        ref->SetOffset(static_cast<std::uint64_t>(base + static_cast<std::int64_t>(i)));
        if (starts != nullptr)
            starts->push_back(static_cast<std::uint32_t>(base + static_cast<std::int64_t>(i) - listStart));
        refs[held++] = ref;
        if (held == refs.size()) {
            array.AppendReferences(refs.data(), held);
            held = 0;
        }
        ++count;
        i += length;
        while (i < loaded && kCharClasses.of[data[i]] == kWhitespaceClass)
            ++i;
    }
    array.AppendReferences(refs.data(), held);
    file.Advance(i);
    return count;
}

// Lists shorter than this are read as they come; longer text than kMemoText is not kept.
constexpr std::size_t kMemoItems = 64;
constexpr std::size_t kMemoText = 256 * 1024;

// The items at the cursor (the list's first item, at listStart) whose text is the kept list's:
// reading the same bytes gives the same references and leaves the cursor at the same place, so
// they are taken from the list as the run would have read them (each reference's offset set, in
// order). The text must match up to where the next item started and the byte there must not be
// white-space, so that the white-space after the last item taken ends where it ended. The count
// taken.
std::size_t TakeKeptItems(PDFile& file, PDBIndirectRefFactory& factory, const ReferenceListMemo& memo, PDBArray& array,
                          std::int64_t listStart, std::vector<std::uint32_t>& starts) {
    file.EnsureAvailable(memo.text.size() + 1);
    const std::size_t loaded = file.Remaining();
    const std::size_t have = std::min(loaded, memo.text.size());
    const std::uint8_t* data = file.GetCursor()->GetData();
    // Whole blocks by memcmp, the differing one byte by byte.
    constexpr std::size_t kBlock = 64;
    std::size_t same = 0;
    while (same + kBlock <= have && std::memcmp(data + same, memo.text.data() + same, kBlock) == 0)
        same += kBlock;
    while (same < have && data[same] == memo.text[same])
        ++same;
    // Before `same` every byte matched the kept text, whose item starts are never white-space.
    std::size_t k =
        static_cast<std::size_t>(std::lower_bound(memo.next.begin(), memo.next.end(), same) - memo.next.begin());
    const bool stopsHere = k < memo.next.size() && memo.next[k] == same && same < loaded &&
                           kCharClasses.of[data[same]] != kWhitespaceClass;
    if (!stopsHere) {
        if (k == 0) return 0;
        --k;
    }
    const std::size_t count = std::min(k, memo.refs.size());
    if (count == 0) return 0;
    // The references again from the factory: a list kept from a reading for references alone
    // outlives the references that reading made.
    std::array<PDBIndirectRef*, 64> refs;
    std::size_t held = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t key = memo.refs[i];
        PDBIndirectRef* ref = factory.GetRef(static_cast<int>(key >> 32), static_cast<std::uint16_t>(key));
        ref->SetOffset(static_cast<std::uint64_t>(listStart + memo.next[i]));
        starts.push_back(memo.next[i]);
        refs[held++] = ref;
        if (held == refs.size()) {
            array.AppendReferences(refs.data(), held);
            held = 0;
        }
    }
    array.AppendReferences(refs.data(), held);
    file.Advance(memo.next[count]);
    return count;
}

// Keeps a long list of plain references (every item one, starts their places, close the bracket's
// position) for the object's other revisions.
void KeepList(PDFile& file, PDBIndirectRefFactory& factory, std::uint64_t object, const PDBArray& array,
              std::int64_t listStart, std::int64_t close, std::vector<std::uint32_t>& starts) {
    const std::size_t length = static_cast<std::size_t>(close - listStart) + 1;
    if (length > kMemoText || starts.size() != array.GetCount()) return;
    ReferenceListMemo& memo = factory.KeepListMemo(object);
    memo.refs.clear();
    memo.text.resize(length);
    if (file.CopyAt(listStart, memo.text.data(), length) != length) return;
    memo.next = std::move(starts);
    memo.next.push_back(static_cast<std::uint32_t>(close - listStart));
    memo.refs.reserve(array.GetCount());
    for (std::size_t i = 0; i < array.GetCount(); ++i) {
        const auto* ref = static_cast<const PDBIndirectRef*>(array.GetRawAt(i));
        memo.refs.push_back(ObjectKey(ref->GetRefObjNum(), static_cast<std::uint16_t>(ref->GetRefGeneration())));
    }
}

// A list's integer as the type detection and the integer's reader take it (a rectangle's, a font's
// widths), when all that the detection looks at lies in the loaded window: its value, the cursor
// past it. False, with nothing moved, for anything else, which goes to the general readers. One
// scan does what the detection's look-ahead (a real, "N G R") and the integer's reading ask.
bool ReadPlainInteger(PDFile& file, std::int64_t& value) {
    const std::size_t available = file.Remaining();
    if (available == 0) return false;
    const std::uint8_t* data = file.GetCursor()->GetData();
    auto digit = [&](std::size_t k) { return kCharClasses.of[data[k]] == kDigitClass; };
    auto space = [&](std::size_t k) { return kCharClasses.of[data[k]] == kWhitespaceClass; };
    std::int64_t read = 0;
    const std::size_t end = ShortIntAt(data, available, read);
    if (end == 0 || data[end] == '.') return false;
    std::size_t i = end;
    if (space(end)) {
        // Another integer and "R" after it would make a reference.
        while (i < available && space(i))
            ++i;
        if (i < available && digit(i)) {
            while (i < available && digit(i))
                ++i;
            if (i < available && space(i)) {
                while (i < available && space(i))
                    ++i;
                if (i < available && data[i] == 'R') return false;
            }
        }
        if (i >= available) return false; // the look-ahead would go on past the window
    }
    value = read;
    file.Advance(end);
    return true;
}

} // namespace

std::size_t LeafListEnd(const std::uint8_t* data, std::size_t available) {
    std::size_t i = 0;
    while (i < available) {
        if (data[i] == ']') return i + 1;
        const std::size_t length = LeafItemEnd(data + i, available - i);
        if (length == 0) return 0;
        i = WhitespaceEnd(data, available, i + length);
    }
    return 0;
}

namespace {

constexpr std::size_t kPlainDigits = 18; // far from a number reading's report or refusal

// The commonest item, an integer of plain digits ended in the bytes by white-space or a delimiter
// (a font's widths): where it ends, or 0 for anything else, which LeafItemEndInMemory looks at whole.
inline std::size_t PlainDigitsEnd(const std::uint8_t* data, std::size_t length, std::size_t at) {
    std::size_t end = at;
    while (end < length && kCharClasses.of[data[end]] == pdfengine::detail::kDigitClass)
        ++end;
    if (end == at || end >= length || end - at > kPlainDigits || data[end] >= 0x80 ||
        (kCharClasses.of[data[end]] & kTokenEndClasses) == 0)
        return 0;
    return end;
}

} // namespace

std::size_t LeafItemEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at) {
    if (at >= length) return 0;
    if (const std::size_t digits = PlainDigitsEnd(data, length, at); digits > 0) return digits;
    if (data[at] == '/') {
        std::size_t end = at + 1;
        while (end < length && (kCharClasses.of[data[end]] & kTokenEndClasses) == 0 && data[end] < 0x80)
            ++end;
        return end < length && data[end] < 0x80 && end - at - 1 <= PDBNameReader::kMaxName ? end : 0;
    }
    // One pass over the token: whether all after a sign are digits, and whether it has a point.
    const std::size_t digits = data[at] == '+' || data[at] == '-' ? at + 1 : at;
    std::uint8_t seen = kDigitClass;
    bool point = false;
    std::size_t end = at;
    for (; end < length; ++end) {
        const std::uint8_t b = data[end];
        const std::uint8_t c = kCharClasses.of[b];
        if ((c & kTokenEndClasses) != 0 || b >= 0x80) break;
        if (end >= digits) seen &= c;
        point |= b == '.';
    }
    if (end >= length || data[end] >= 0x80 || end == at) return 0;
    const std::size_t size = end - at;
    const char* text = reinterpret_cast<const char*>(data + at);
    // The tokenizer's keywords, as its type detection compares them: a token that begins one.
    auto begins = [&](std::string_view word) {
        return size <= word.size() && std::memcmp(text, word.data(), size) == 0;
    };
    if ((text[0] == 'n' && begins("null")) || (text[0] == 't' && begins("true")) || (text[0] == 'f' && begins("false")))
        return end;
    if (point) {
        const auto integer = static_cast<std::size_t>(static_cast<const char*>(std::memchr(text, '.', size)) - text);
        return integer <= kPlainDigits && size - integer - 1 <= kPlainDigits ? end : 0;
    }
    return seen == kDigitClass && end > digits && size <= kPlainDigits ? end : 0;
}

std::size_t LeafListEndInMemory(const std::uint8_t* data, std::size_t length, std::size_t at) {
    std::size_t i = at;
    for (;;) {
        i = WhitespaceEnd(data, length, i);
        if (i >= length) return 0;
        if (data[i] == ']') return i + 1;
        const std::size_t digits = PlainDigitsEnd(data, length, i);
        i = digits > 0 ? digits : LeafItemEndInMemory(data, length, i);
        if (i == 0) return 0;
    }
}

namespace {

// Whether a list read where its value may be dropped keeps nothing its holder's walk would look at.
bool OnlyLeaves(const PDBArray& array) {
    for (std::size_t i = 0; i < array.GetCount(); ++i)
        if (!PDBaseObjManager::Leaf(array.GetRawAt(i))) return false;
    return true;
}

} // namespace

PDBaseObjCore* PDBArrayReader::ReadFromFile(int objNum, int generation) {
    const bool droppable = m_manager->TakeDroppable();
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    PDFile* file = m_context->GetFile();
    file->Advance(1); // "["
    m_context->SkipWhitespace();
    if (droppable)
        if (const std::size_t end = LeafListEnd(file->GetCursor()->GetData(), file->Remaining()); end > 0) {
            file->Advance(end);
            return m_manager->Dropped();
        }
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    PDBIndirectRefFactory& factory = *m_manager->GetRefFactory();
    // A list directly in a numbered object may repeat the one its other revision held.
    const std::int64_t listStart = file->Tell();
    const std::uint64_t object = ObjectKey(objNum, generation);
    bool plain = objNum > 0; // every item so far a plain reference read by the run
    std::vector<std::uint32_t> starts;
    std::size_t taken = 0;
    if (plain)
        if (const ReferenceListMemo* memo = factory.FindListMemo(object))
            // Where the kept text had the next item this revision may have a comment: the general
            // reader would take it as an item, so it is skipped as the run's caller does.
            if ((taken = TakeKeptItems(*file, factory, *memo, *array, listStart, starts)) > 0)
                m_context->SkipWhitespace();
    // After an item of another kind (numbers, names) the list is not one of references: each item
    // goes to the general readers, which read a reference as the run does.
    bool runs = true;
    PDBaseObjManager::HeldFirst held;
    while (m_context->IsEOF() || file->Peek() != ']') {
        if (file->Remaining() < 64) file->EnsureAvailable(0);
        if (runs && ReadPlainReferenceRun(*file, factory, *array, plain ? &starts : nullptr, listStart) > 0) {
            m_context->SkipWhitespace(); // a comment, or white-space at the window's end
            // A list too long to keep does not hold the places of its items either.
            if (plain && file->Tell() - listStart > static_cast<std::int64_t>(kMemoText)) {
                plain = false;
                std::vector<std::uint32_t>().swap(starts);
            }
            continue;
        }
        plain = false;
        // A plain integer as the detection and the integer's reader would take it, without their
        // dispatch: kept where they would keep it, its offset where they start.
        const std::int64_t start = file->Tell();
        const bool first = array->GetCount() == 0 && !held.held;
        if (std::int64_t value = 0; ReadPlainInteger(*file, value)) {
            runs = false;
            if (first && droppable) {
                held = PDBaseObjManager::HeldFirst{true, static_cast<std::uint64_t>(value), start};
            } else if (first || !m_manager->ReferencesOnly()) {
                PDBValuePtr item(new PDBInt(m_document, static_cast<std::uint64_t>(value), true));
                item->SetOffset(static_cast<std::uint64_t>(start));
                AppendOwned(array.get(), std::move(item));
            }
            m_context->SkipWhitespace();
            continue;
        }
        PDBaseObjCore* read =
            first ? m_manager->ReadObject(objNum, generation) : m_manager->ReadValue(objNum, generation);
        runs = read != nullptr && read != m_manager->Dropped() && read->GetType() == PDBTypeIndirectRef;
        if (read == m_manager->Dropped()) continue;
        PDBValuePtr item(read);
        // "endobj" before the closing bracket: the array never ends.
        if (!item) ThrowPdf("array is not closed.");
        m_manager->KeepHeldFirst(held, *array);
        AppendOwned(array.get(), std::move(item));
    }
    const std::int64_t close = file->Tell();
    if (plain && array->GetCount() >= kMemoItems && array->GetCount() > taken)
        KeepList(*file, factory, object, *array, listStart, close, starts);
    file->Advance(1);
    if (droppable && OnlyLeaves(*array)) return m_manager->Dropped();
    m_manager->KeepHeldFirst(held, *array);
    return array.release();
}

PDBaseObjCore* PDBArrayReader::ParseTokens(PDFTokenizer* tokenizer, int objNum, int generation) {
    const bool droppable = m_manager->TakeDroppable();
    PDBaseObjManager::DepthGuard guard(m_manager->NestingDepth(), pdfengine::kMaxNestingDepth, "too deep nesting.");
    if (BufferRandomInput* memory = tokenizer->GetMemory(); droppable && memory != nullptr && memory->Position() >= 0)
        if (const std::size_t end =
                LeafListEndInMemory(memory->Bytes(), memory->Length(), static_cast<std::size_t>(memory->Position()));
            end > 0) {
            memory->SetPosition(static_cast<std::int64_t>(end));
            return m_manager->Dropped();
        }
    std::unique_ptr<PDBArray> array(new PDBArray(m_document));
    PDBaseObjManager::HeldFirst held;
    while (!tokenizer->MatchKeyword("]")) {
        if (m_manager->ReadPlainRunFromTokenizer(tokenizer, *array, droppable ? &held : nullptr) > 0) continue;
        // The first item stays whatever the manager drops: a destination names its page there.
        PDBaseObjCore* read = array->GetCount() == 0 && !held.held
                                  ? m_manager->ReadObjectFromTokenizer(tokenizer, objNum, generation)
                                  : m_manager->ReadValueFromTokenizer(tokenizer, objNum, generation);
        if (read == m_manager->Dropped()) continue;
        PDBValuePtr item(read);
        if (item) m_manager->KeepHeldFirst(held, *array);
        AppendOwned(array.get(), std::move(item));
    }
    if (droppable && OnlyLeaves(*array)) return m_manager->Dropped();
    m_manager->KeepHeldFirst(held, *array);
    return array.release();
}
