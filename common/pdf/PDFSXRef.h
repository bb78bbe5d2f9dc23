// Cross-reference sections: one PDFSXRef per subsection read (a classic table's subsection or one
// /Index pair of a cross-reference stream), linked newest first into one chain. Every section and
// entry carries the revision index of its incremental update (0 = the section "startxref" names).
//
// Ownership: a section owns everything linked behind it; deleting the head deletes the chain.
// Lookups walk from a section through every section behind it; within a section only the first
// matching entry counts. Entries of one section are usually consecutive object numbers, which
// makes a lookup in a section constant time; other sections are searched linearly.
//
// XRefEntrySet orders entries by revision then (object number, generation), or, made revision-blind,
// by (object number, generation) alone.
#ifndef COMMON_PDF_PDFSXREF_H
#define COMMON_PDF_PDFSXREF_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class PDBDict;

// 24 bytes: a large file's chain holds one per object.
struct XRefEntry {
    enum Type { kFree = 0, kInUse = 1, kCompressed = 2, kNone = 3 };

    // Offset from the header (in use), next free object number (free) or object-stream number.
    std::uint64_t field2 = 0;
    int objectNumber = 0;
    int revision = -1;
    int streamIndex = 0;
    std::uint16_t generation = 0;
    std::uint8_t type = kFree;
};
static_assert(sizeof(XRefEntry) == 24, "one entry per object of a file: keep it small");

// Order of XRefEntrySet; keyed on the whole object number and generation.
struct XRefEntryOrder {
    bool revisionBlind = false;
    bool operator()(const XRefEntry& a, const XRefEntry& b) const;
};

// A flat array kept sorted under the order. Entries that arrive in order (a chain read section by
// section mostly does) are appended; the few that do not wait in a small tree and are merged in
// before the next walk, so building a set of every entry of a large file costs one pass.
class XRefEntrySet {
public:
    explicit XRefEntrySet(bool revisionBlind = false) : m_order{revisionBlind}, m_extra(m_order) {}
    // Inserted only when no equal element is there yet; answers whether it was inserted.
    bool Insert(const XRefEntry& e) {
        if (m_extra.empty() && (m_items.empty() || m_order(m_items.back(), e))) {
            m_items.push_back(e);
            return true;
        }
        if (Find(e) != nullptr) return false;
        m_extra.insert(e);
        return true;
    }
    // Inserts every entry in the order given (earlier ones win over equal later ones).
    void InsertAll(std::vector<XRefEntry>&& entries);
    std::size_t Size() const { return m_items.size() + m_extra.size(); }
    bool Contains(const XRefEntry& e) const { return Find(e) != nullptr; }
    // The element equal to e under the set's order, or null.
    const XRefEntry* Find(const XRefEntry& e) const;
    void Clear() {
        m_items.clear();
        m_extra.clear();
    }
    std::vector<XRefEntry>::const_iterator begin() const {
        Merge();
        return m_items.begin();
    }
    std::vector<XRefEntry>::const_iterator end() const {
        Merge();
        return m_items.end();
    }

private:
    void Merge() const;

    XRefEntryOrder m_order;
    mutable std::vector<XRefEntry> m_items;
    mutable std::set<XRefEntry, XRefEntryOrder> m_extra;
};

// Entry -> its revision index, in the same order.
class XRefEntryRevisionMap {
public:
    XRefEntryRevisionMap() : m_map(XRefEntryOrder{false}) {}
    bool Insert(const XRefEntry& e) { return m_map.emplace(e, e.revision).second; }
    std::size_t Size() const { return m_map.size(); }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

private:
    std::map<XRefEntry, int, XRefEntryOrder> m_map;
};

// The entries of one section: most sections of a long chain of small updates hold a single entry,
// kept in place; more go to one array of their own. 32 bytes, and whether the section's numbers
// run consecutively rides along in the capacity's spare bit.
class XRefEntryRow {
public:
    XRefEntryRow() = default;
    ~XRefEntryRow() {
        if (m_capacity > 1) delete[] m_heap;
    }
    XRefEntryRow(const XRefEntryRow&) = delete;
    XRefEntryRow& operator=(const XRefEntryRow&) = delete;

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    const XRefEntry* begin() const { return data(); }
    const XRefEntry* end() const { return data() + m_size; }
    const XRefEntry& operator[](std::size_t i) const { return data()[i]; }
    // Inline: a table's reader adds one entry per line.
    void push_back(const XRefEntry& e) {
        if (m_size == m_capacity) reserve(static_cast<std::size_t>(m_capacity) * 2);
        data()[m_size++] = e;
    }
    void reserve(std::size_t count);
    bool Flag() const { return m_flag != 0; }
    void SetFlag(bool on) { m_flag = on ? 1 : 0; }

private:
    const XRefEntry* data() const { return m_capacity > 1 ? m_heap : &m_one; }
    XRefEntry* data() { return m_capacity > 1 ? m_heap : &m_one; }

    union {
        XRefEntry m_one{};
        XRefEntry* m_heap;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity : 31 = 1;
    std::uint32_t m_flag : 1 = 0;
};
static_assert(sizeof(XRefEntryRow) == 32, "one per section of a chain: keep it small");

class PDFSXRef {
public:
    // With a previous section the new one is linked right behind it and shares its head.
    explicit PDFSXRef(PDFSXRef* previous = nullptr);
    ~PDFSXRef();
    PDFSXRef(const PDFSXRef&) = delete;
    PDFSXRef& operator=(const PDFSXRef&) = delete;

    void AddInUse(int objectNumber, std::uint16_t generation, std::uint64_t offset, int revision) {
        AddOfTable(XRefEntry::kInUse, objectNumber, offset, generation, revision);
    }
    void AddFree(int objectNumber, std::uint64_t nextFree, std::uint16_t generation, int revision) {
        AddOfTable(XRefEntry::kFree, objectNumber, nextFree, generation, revision);
    }
    void AddCompressed(int objectNumber, int index, std::uint64_t streamNumber, int revision);
    // Room for count more entries, so that a section read from a table of known size is allocated once.
    void Reserve(std::size_t count) { m_entries.reserve(m_entries.size() + count); }

    // Largest first + count - 1 over this section and every one behind it (-2 for an empty one).
    int GetMaxObjNum() const;
    // Entries of this section and every one behind it.
    std::int64_t GetEntryCount() const;
    void SetOffset(std::uint64_t offset) { m_offset = offset; }
    std::uint64_t GetOffset() const { return m_offset; }
    void SetRevision(int revision) { m_revision = revision; }
    // Where the document's trailer list holds the trailer of the table or stream this section was
    // read from (-1: none).
    void SetTrailerIndex(int index) { m_trailer = index; }
    int GetTrailerIndex() const { return m_trailer; }
    int GetRevision() const { return m_revision; }
    int GetFirstObjNum() const { return m_first; }
    // Whether entry i has number first + i (an empty section has).
    bool IsConsecutive() const { return !m_entries.Flag(); }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const XRefEntry& GetEntry(int i) const { return m_entries[static_cast<std::size_t>(i)]; }
    PDFSXRef* GetNext() const { return m_next; }
    PDFSXRef* GetHead() const { return m_head; }
    // The last section of the chain behind (and including) this one.
    PDFSXRef* GetLast();
    // Cuts the chain behind this section off without deleting it; answers what was behind.
    PDFSXRef* Detach();
    // Makes next the section behind this one (whose head becomes this section's head).
    void SetNext(PDFSXRef* next);
    void SetHead(PDFSXRef* head);

    int GetEntryType(int objectNumber) const;
    const XRefEntry* FindObject(int objectNumber) const;
    const XRefEntry* FindEntry(int objectNumber, std::uint16_t generation) const;
    int GetEntryTypeInRevision(int objectNumber, int revision) const;
    // The first entry with that number among the sections of that revision, whatever its type.
    const XRefEntry* FindObjectInRevision(int objectNumber, int revision) const;
    const XRefEntry* FindEntryInRevision(int objectNumber, std::uint16_t generation, int revision) const;
    // In this section only: the generation of the last entry with that number, 0xFFFF if none.
    std::uint16_t GetGeneration(int objectNumber) const;

    // 1 when this section's first object number is greater than the other's, else -1.
    int Compare(const PDFSXRef* other) const;
    // Appends this chain as a classic table ("xref" only from the head); position is where out's
    // first byte lands in the file, so each section can record its offset.
    void Write(std::string& out, std::uint64_t position);
    // Cross-reference stream rows, W [1 4 2]: 7 bytes per entry written at row (first row +
    // position in the chain); (first, count) of each section appended to index. Answers rows.
    int EncodeStreamEntries(std::uint8_t* out, std::vector<int>& index, int firstRow) const;

    static void EncodeBigEndian32(std::uint8_t* out, std::uint32_t value, int bytes);
    static void EncodeBigEndian64(std::uint8_t* out, std::uint64_t value, int bytes);

private:
    // An entry as a table line gives it: in use or free.
    void AddOfTable(XRefEntry::Type type, int objectNumber, std::uint64_t field2, std::uint16_t generation,
                    int revision) {
        Add(XRefEntry{.field2 = field2,
                      .objectNumber = objectNumber,
                      .revision = revision,
                      .generation = generation,
                      .type = static_cast<std::uint8_t>(type)});
    }
    void Add(const XRefEntry& e) {
        if (m_entries.empty())
            m_first = e.objectNumber;
        else if (e.objectNumber != m_first + static_cast<int>(m_entries.size()))
            m_entries.SetFlag(true);
        m_entries.push_back(e);
    }
    // The first entry of this section with that number, or null.
    const XRefEntry* FirstWithNumber(int objectNumber) const;

    std::uint64_t m_offset = 0;
    PDFSXRef* m_next = nullptr;
    PDFSXRef* m_head;
    int m_first = -1;
    int m_revision = -1;
    int m_trailer = -1;
    XRefEntryRow m_entries; // its flag: the numbers do not run consecutively
};
// A long chain of small updates holds one per subsection.
static_assert(sizeof(PDFSXRef) <= 72, "one per section of a chain: keep it small");

#endif
