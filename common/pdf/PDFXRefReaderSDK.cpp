/*
 * Follows a file's classic cross-reference tables from newest to oldest and answers object lookups
 * from the result. ReadXRefChain takes the first table's offset from the end of the file;
 * ReadSection then collects subsections and moves to the /Prev table at each trailer. The steps
 * hand over through the host file's position: each leaves it where the next one starts reading, so
 * their order matters. Subsections are linked in reading order, and a lookup stops at the first
 * match, so newer entries hide older ones. SetFile must come before ReadXRefChain.
 */
#include "PDFXRefReaderSDK.h"

#include "LVException.h"
#include "LVResultCodes.h"
#include "PDFEngineUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

using pdfengine::IsDigit;

// Room for "startxref" with CR LF (11 bytes), a ten-digit offset with CR LF (12) and "%%EOF" with
// CR LF (7), 30 in all, plus five spare bytes.
constexpr int kTailBytes = 35;
constexpr int kMaxLineEnd = 11;
constexpr int kLinesPerChunk = 50;
constexpr int kLineBytes = 20;

bool IsEol(char c) { return c == '\r' || c == '\n'; }

// Decimal digits at p (at most 19); answers false when there are none.
bool ParseDecimal(const char* p, const char* end, std::uint64_t& value, const char** stop = nullptr) {
    value = 0;
    int digits = 0;
    // Nineteen digits stay below 2^64, so value cannot overflow; further digits stay unread and
    // stop points at them.
    while (p < end && IsDigit(*p) && digits < 19) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
        ++digits;
    }
    if (stop != nullptr) *stop = p;
    return digits > 0;
}

std::int64_t ReadAt(host::FileHandle file, void* buffer, std::int64_t count) {
    return host::FileRead(file, buffer, count);
}

} // namespace

PDFXRef::~PDFXRef() {
    // Unlink iteratively: a file of many subsections must not recurse once per subsection.
    std::unique_ptr<PDFXRef> next = std::move(m_next);
    // The move empties the node's own link before the node is deleted, so its destructor finds
    // nothing to unlink and the depth stays constant.
    while (next)
        next = std::move(next->m_next);
}

void PDFXRef::AddEntry(std::uint64_t offset, std::uint16_t generation, bool inUse) {
    m_entries.push_back(Entry{offset, generation, inUse});
}

PDFXRef* PDFXRef::Last() {
    PDFXRef* p = this;
    while (p->m_next)
        p = p->m_next.get();
    return p;
}

bool PDFXRef::FindOffset(const PDFXRef* chain, int objectNumber, int generation, std::uint64_t& offset) {
    for (const PDFXRef* p = chain; p != nullptr; p = p->m_next.get()) {
        // Subtracted in 64 bits, so extreme numbers cannot overflow. With m_first 10 and three
        // entries, object 12 gives index 2, while 13 gives 3 and the search moves on.
        const std::int64_t index = static_cast<std::int64_t>(objectNumber) - p->m_first;
        if (index < 0 || index >= static_cast<std::int64_t>(p->m_entries.size())) continue;
        const Entry& e = p->m_entries[static_cast<std::size_t>(index)];
        // An entry of another generation does not end the search; an older subsection may still
        // match. Without a match, offset is left untouched.
        if (generation == -1 || e.generation == generation) {
            offset = e.offset;
            return true;
        }
    }
    return false;
}

PDFXRefManager::~PDFXRefManager() = default;

void PDFXRefManager::Add(std::unique_ptr<PDFXRef> chain) { m_chains.push_back(std::move(chain)); }

bool PDFXRefManager::FindObjectOffset(int objectNumber, int generation, std::uint64_t& offset) const {
    for (const auto& c : m_chains)
        if (PDFXRef::FindOffset(c.get(), objectNumber, generation, offset)) return true;
    return false;
}

PDFXRefReaderSDK::~PDFXRefReaderSDK() = default;

void PDFXRefReaderSDK::AllocateLineBuffer() {
    if (!m_line) m_line.reset(new char[kLinesPerChunk * kLineBytes + 1]);
}

void PDFXRefReaderSDK::FindHeaderOffset() {
    // Junk before "%PDF-" shifts every offset in the file.
    char head[1024];
    host::FileSetPos(m_file, 0);
    const std::int64_t n = ReadAt(m_file, head, sizeof head);
    std::string_view text(head, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    const std::size_t at = text.find("%PDF-");
    // With 12 bytes of junk, a table offset of 100 is sought at file position 112. A header not
    // found in the first 1024 bytes counts as offset 0.
    m_headerOffset = at == std::string_view::npos ? 0 : at;
}

void PDFXRefReaderSDK::ReadXRefChain(PDFXRefManager& manager) {
    if (m_file == nullptr) ThrowLVException(lv::kErrStartXrefNotFound);
    FindHeaderOffset();
    const std::int64_t size = host::FileGetSize(m_file);
    const std::int64_t start = std::max<std::int64_t>(size - kTailBytes, 0);
    char tail[kTailBytes];
    host::FileSetPos(m_file, start);
    const std::int64_t got = ReadAt(m_file, tail, std::min<std::int64_t>(kTailBytes, size - start));
    std::string_view text(tail, static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    const std::size_t at = text.find("startxref");
    if (at == std::string_view::npos) ThrowLVException(lv::kErrStartXrefNotFound);
    std::size_t p = at + 9;
    // The byte right after the keyword and every CR or LF after it form the line end.
    std::size_t lineEnd = 0;
    // For "startxref", CR, LF, "1234" this ends with lineEnd 2 and p on the 1; the digits must
    // follow directly.
    if (p < text.size()) {
        ++p, ++lineEnd;
        while (p < text.size() && IsEol(text[p]))
            ++p, ++lineEnd;
    }
    if (lineEnd > kMaxLineEnd) ThrowLVException(lv::kErrStartXrefNotFound);
    std::uint64_t offset = 0;
    if (!ParseDecimal(text.data() + p, text.data() + text.size(), offset)) ThrowLVException(lv::kErrStartXrefNotFound);

    // Forgets the offsets of an earlier run, which would otherwise be taken for a loop. It must
    // precede SeekToSection, which records the first offset.
    m_visited.clear();
    SeekToSection(offset);
    AllocateLineBuffer();
    // The manager gets the chain only after every section was read, so a failure adds nothing to
    // it.
    manager.Add(ReadSection());
}

void PDFXRefReaderSDK::SeekToSection(std::uint64_t offset) {
    if (!m_visited.Insert(offset)) ThrowLVException(lv::kErrPdfSyntax);
    // Land on "xref" itself; the line end after it may differ from the one after "startxref",
    // and the subsection header reader skips whatever line end follows.
    const std::int64_t size = host::FileGetSize(m_file);
    const std::uint64_t position = m_headerOffset + offset;
    // Compared unsigned before the cast: a 19-digit offset can exceed the signed range and would
    // turn negative.
    if (position >= static_cast<std::uint64_t>(size)) ThrowLVException(lv::kErrBadSubsection);
    host::FileSetPos(m_file, static_cast<std::int64_t>(position));
    char keyword[4];
    if (ReadAt(m_file, keyword, 4) != 4 || std::memcmp(keyword, "xref", 4) != 0)
        ThrowLVException(lv::kErrBadSubsection);
}

bool PDFXRefReaderSDK::ReadSubsectionHeader(int& first, int& count) {
    const std::int64_t lineStart = host::FileGetPos(m_file);
    char buf[40];
    const std::int64_t n = ReadAt(m_file, buf, sizeof buf);
    // A failed or empty read gives length 0, which matches neither form below and ends in
    // kErrBadSubsection.
    const std::size_t len = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    const char* p = buf;
    const char* end = buf + len;
    while (p < end && (*p == ' ' || IsEol(*p)))
        ++p;
    std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (p < end && IsDigit(*p) && rest.find(' ') != std::string_view::npos) {
        std::uint64_t a = 0, b = 0;
        const char* q = nullptr;
        ParseDecimal(p, end, a, &q);
        while (q < end && *q == ' ')
            ++q;
        // Both numbers must fit an int, as they are narrowed below.
        if (!ParseDecimal(q, end, b, &q) || a > 0x7FFFFFFF || b > 0x7FFFFFFF) ThrowLVException(lv::kErrBadSubsection);
        while (q < end && *q == ' ')
            ++q;
        while (q < end && IsEol(*q))
            ++q;
        first = static_cast<int>(a);
        count = static_cast<int>(b);
        // The read ran past the header, so the position returns to the first entry. For LF, "0 6",
        // LF, q stops at index 5.
        host::FileSetPos(m_file, lineStart + (q - buf));
        return true;
    }
    if (rest.substr(0, 7) == "trailer") {
        // Back before the trailer, because SeekPreviousSection searches from the current position.
        host::FileSetPos(m_file, lineStart);
        return false;
    }
    ThrowLVException(lv::kErrBadSubsection);
}

std::unique_ptr<PDFXRef> PDFXRefReaderSDK::ReadSection() {
    std::unique_ptr<PDFXRef> head;
    PDFXRef* tail = nullptr;
    const std::int64_t size = host::FileGetSize(m_file);
    for (;;) {
        int first = 0, count = 0;
        if (!ReadSubsectionHeader(first, count)) {
            if (!SeekPreviousSection()) break;
            continue;
        }
        // The entry lines must be in the file before any is read.
        const std::int64_t here = host::FileGetPos(m_file);
        // Keeps a false count from growing the entry list; the product is formed in 64 bits.
        if (static_cast<std::int64_t>(count) * kLineBytes > size - here) ThrowLVException(lv::kErrBadSubsection);
        auto sub = std::make_unique<PDFXRef>(first);
        for (int done = 0; done < count;) {
            // A count of 120 is read as 50, 50 and 20 lines.
            const int lines = std::min(kLinesPerChunk, count - done);
            const std::int64_t want = static_cast<std::int64_t>(lines) * kLineBytes;
            if (ReadAt(m_file, m_line.get(), want) != want) ThrowLVException(lv::kErrBadSubsection);
            for (int i = 0; i < lines; ++i) {
                const char* line = m_line.get() + i * kLineBytes;
                std::uint64_t offset = 0, generation = 0;
                // Fields sit at fixed columns: "0000000017 00000 n" gives offset 17, generation 0
                // and in use. A field without leading digits reads as 0.
                ParseDecimal(line, line + 10, offset);
                ParseDecimal(line + 11, line + 16, generation);
                sub->AddEntry(offset, static_cast<std::uint16_t>(generation), line[17] == 'n');
            }
            done += lines;
        }
        // Taken before the move, which leaves sub null.
        PDFXRef* raw = sub.get();
        if (tail == nullptr)
            head = std::move(sub);
        else
            tail->SetNext(std::move(sub));
        tail = raw;
    }
    // Null when no section had a subsection; FindOffset treats that as an empty chain.
    return head;
}

bool PDFXRefReaderSDK::SeekPreviousSection() {
    char buf[500];
    const std::int64_t n = ReadAt(m_file, buf, sizeof buf);
    if (n <= 0) return false;
    std::string_view text(buf, static_cast<std::size_t>(n));
    const std::size_t close = text.find(">>");
    const std::size_t prev = text.find("/Prev ");
    if (prev == std::string_view::npos || (close != std::string_view::npos && close < prev)) return false;
    std::uint64_t offset = 0;
    // A missing number or 0 ends the chain quietly, whereas an offset that does not lead to "xref"
    // makes SeekToSection throw.
    if (!ParseDecimal(text.data() + prev + 6, text.data() + text.size(), offset) || offset == 0) return false;
    SeekToSection(offset);
    return true;
}
