#include "PDFSXRef.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>

bool XRefEntryOrder::operator()(const XRefEntry& a, const XRefEntry& b) const {
    if (!revisionBlind && a.revision != b.revision) return a.revision < b.revision;
    if (a.objectNumber != b.objectNumber) return a.objectNumber < b.objectNumber;
    return a.generation < b.generation;
}

const XRefEntry* XRefEntrySet::Find(const XRefEntry& e) const {
    auto it = std::lower_bound(m_items.begin(), m_items.end(), e, m_order);
    if (it != m_items.end() && !m_order(e, *it)) return &*it;
    auto extra = m_extra.find(e);
    return extra != m_extra.end() ? &*extra : nullptr;
}

void XRefEntrySet::Merge() const {
    if (m_extra.empty()) return;
    std::vector<XRefEntry> merged;
    merged.reserve(m_items.size() + m_extra.size());
    std::merge(m_items.begin(), m_items.end(), m_extra.begin(), m_extra.end(), std::back_inserter(merged), m_order);
    m_items.swap(merged);
    m_extra.clear();
}

void XRefEntrySet::InsertAll(std::vector<XRefEntry>&& entries) {
    if (!m_items.empty() || !m_extra.empty()) {
        for (const XRefEntry& e : entries)
            Insert(e);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), m_order);
    // Of equal entries the first given stays, as one insert after the other would keep it.
    auto same = [this](const XRefEntry& a, const XRefEntry& b) { return !m_order(a, b) && !m_order(b, a); };
    entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
    m_items = std::move(entries);
}

PDFSXRef::PDFSXRef(PDFSXRef* previous) : m_head(this) {
    if (previous != nullptr) {
        // Keep whatever already followed the previous section behind the new one.
        m_next = previous->m_next;
        previous->m_next = this;
        m_head = previous->m_head;
    }
}

PDFSXRef::~PDFSXRef() {
    // Delete the tail iteratively: a chain can hold many thousands of sections.
    PDFSXRef* p = m_next;
    m_next = nullptr;
    while (p != nullptr) {
        PDFSXRef* next = p->m_next;
        p->m_next = nullptr;
        delete p;
        p = next;
    }
}

PDFSXRef* PDFSXRef::GetLast() {
    PDFSXRef* p = this;
    while (p->m_next != nullptr)
        p = p->m_next;
    return p;
}

PDFSXRef* PDFSXRef::Detach() {
    PDFSXRef* tail = m_next;
    m_next = nullptr;
    return tail;
}

void PDFSXRef::SetNext(PDFSXRef* next) {
    m_next = next;
    if (next != nullptr) next->SetHead(m_head);
}

void PDFSXRef::SetHead(PDFSXRef* head) {
    for (PDFSXRef* p = this; p != nullptr; p = p->m_next)
        p->m_head = head;
}

void XRefEntryRow::reserve(std::size_t count) {
    if (count <= m_capacity) return;
    if (count > 0x7FFFFFFFu) throw std::length_error("too many cross-reference entries in one section");
    auto* grown = new XRefEntry[count];
    std::copy(begin(), end(), grown);
    if (m_capacity > 1) delete[] m_heap;
    m_heap = grown;
    m_capacity = static_cast<std::uint32_t>(count);
}

void PDFSXRef::AddCompressed(int objectNumber, int index, std::uint64_t streamNumber, int revision) {
    Add(XRefEntry{.field2 = streamNumber,
                  .objectNumber = objectNumber,
                  .revision = revision,
                  .streamIndex = index,
                  .type = XRefEntry::kCompressed});
}

int PDFSXRef::GetMaxObjNum() const {
    int best = INT32_MIN;
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next) {
        const std::int64_t last =
            static_cast<std::int64_t>(p->m_first) + static_cast<std::int64_t>(p->m_entries.size()) - 1;
        best = std::max<std::int64_t>(best, std::min<std::int64_t>(last, INT32_MAX));
    }
    return best;
}

std::int64_t PDFSXRef::GetEntryCount() const {
    std::int64_t n = 0;
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next)
        n += static_cast<std::int64_t>(p->m_entries.size());
    return n;
}

const XRefEntry* PDFSXRef::FirstWithNumber(int objectNumber) const {
    if (m_entries.empty()) return nullptr;
    if (IsConsecutive()) {
        const std::int64_t i = static_cast<std::int64_t>(objectNumber) - m_first;
        if (i < 0 || i >= static_cast<std::int64_t>(m_entries.size())) return nullptr;
        return &m_entries[static_cast<std::size_t>(i)];
    }
    for (const auto& e : m_entries)
        if (e.objectNumber == objectNumber) return &e;
    return nullptr;
}

int PDFSXRef::GetEntryType(int objectNumber) const {
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next)
        if (const XRefEntry* e = p->FirstWithNumber(objectNumber)) return e->type;
    return XRefEntry::kNone;
}

const XRefEntry* PDFSXRef::FindObject(int objectNumber) const {
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next) {
        const XRefEntry* e = p->FirstWithNumber(objectNumber);
        if (e != nullptr && e->field2 != 0) return e;
    }
    return nullptr;
}

namespace {
const XRefEntry* MatchInSection(const XRefEntryRow& entries, bool consecutive, int first, int number,
                                std::uint16_t generation) {
    if (consecutive) {
        const std::int64_t i = static_cast<std::int64_t>(number) - first;
        if (entries.empty() || i < 0 || i >= static_cast<std::int64_t>(entries.size())) return nullptr;
        const XRefEntry& e = entries[static_cast<std::size_t>(i)];
        return e.generation == generation ? &e : nullptr;
    }
    for (const auto& e : entries)
        if (e.objectNumber == number && e.generation == generation) return &e;
    return nullptr;
}
} // namespace

const XRefEntry* PDFSXRef::FindEntry(int objectNumber, std::uint16_t generation) const {
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next) {
        const XRefEntry* e = MatchInSection(p->m_entries, p->IsConsecutive(), p->m_first, objectNumber, generation);
        if (e != nullptr && e->field2 != 0) return e;
    }
    return nullptr;
}

int PDFSXRef::GetEntryTypeInRevision(int objectNumber, int revision) const {
    const XRefEntry* e = FindObjectInRevision(objectNumber, revision);
    return e != nullptr ? static_cast<int>(e->type) : XRefEntry::kNone;
}

const XRefEntry* PDFSXRef::FindObjectInRevision(int objectNumber, int revision) const {
    // Revision indexes only grow along the chain: past the revision nothing more can match.
    for (const PDFSXRef* p = this; p != nullptr && p->m_revision <= revision; p = p->m_next) {
        if (p->m_revision != revision) continue;
        if (const XRefEntry* e = p->FirstWithNumber(objectNumber)) return e;
    }
    return nullptr;
}

const XRefEntry* PDFSXRef::FindEntryInRevision(int objectNumber, std::uint16_t generation, int revision) const {
    for (const PDFSXRef* p = this; p != nullptr && p->m_revision <= revision; p = p->m_next) {
        if (p->m_revision != revision) continue;
        const XRefEntry* e = MatchInSection(p->m_entries, p->IsConsecutive(), p->m_first, objectNumber, generation);
        if (e != nullptr && e->field2 != 0) return e;
    }
    return nullptr;
}

std::uint16_t PDFSXRef::GetGeneration(int objectNumber) const {
    std::uint16_t g = 0xFFFF;
    for (const auto& e : m_entries)
        if (e.objectNumber == objectNumber) g = e.generation;
    return g;
}

int PDFSXRef::Compare(const PDFSXRef* other) const { return m_first > other->m_first ? 1 : -1; }

void PDFSXRef::Write(std::string& out, std::uint64_t position) {
    for (PDFSXRef* p = this; p != nullptr; p = p->m_next) {
        p->m_offset = position + out.size();
        if (p == m_head) out += "xref\n";
        char line[64];
        std::snprintf(line, sizeof line, "%d %d\n", p->m_first, static_cast<int>(p->m_entries.size()));
        out += line;
        for (const auto& e : p->m_entries) {
            std::snprintf(line, sizeof line, "%010llu %05d %c\r\n", static_cast<unsigned long long>(e.field2),
                          static_cast<int>(e.generation), e.type == XRefEntry::kFree ? 'f' : 'n');
            out += line;
        }
    }
}

void PDFSXRef::EncodeBigEndian32(std::uint8_t* out, std::uint32_t value, int bytes) {
    EncodeBigEndian64(out, value, bytes);
}

void PDFSXRef::EncodeBigEndian64(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

int PDFSXRef::EncodeStreamEntries(std::uint8_t* out, std::vector<int>& index, int firstRow) const {
    int row = firstRow;
    for (const PDFSXRef* p = this; p != nullptr; p = p->m_next) {
        for (const auto& e : p->m_entries) {
            std::uint8_t* r = out + static_cast<std::ptrdiff_t>(row) * 7;
            switch (e.type) {
            case XRefEntry::kFree:
            case XRefEntry::kInUse:
                r[0] = static_cast<std::uint8_t>(e.type);
                EncodeBigEndian64(r + 1, e.field2, 4);
                EncodeBigEndian32(r + 5, e.generation, 2);
                break;
            case XRefEntry::kCompressed:
                r[0] = 2;
                EncodeBigEndian64(r + 1, e.field2, 4);
                EncodeBigEndian32(r + 5, static_cast<std::uint32_t>(e.streamIndex), 2);
                break;
            default:
                break;
            }
            ++row;
        }
        index.push_back(p->m_first);
        index.push_back(static_cast<int>(p->m_entries.size()));
    }
    return row - firstRow;
}
