// The framework's object root and collections, over the standard library.
//
// Arrays are vectors: GetAt/SetAt/operator[] outside the array raise CInvalidArgException, as do
// GetHead/GetTail/RemoveHead/RemoveTail of an empty list. A list POSITION stays valid until its
// element is removed; a map POSITION until the map changes. Map iteration follows key order.
// The block-size arguments of the constructors are accepted and ignored.
#ifndef PLATFORM_MFC_COLLECTIONS_H
#define PLATFORM_MFC_COLLECTIONS_H

#include "CString.h"
#include "MfcExceptions.h"
#include "Win32Types.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <vector>

class CArchive;

// Common base with a virtual destructor, so a collection can be deleted through a CObject pointer.
// The protected constructors and assignment mean it is created or copied only as part of a derived
// class.
class CObject {
public:
    virtual ~CObject();
    virtual void Serialize(CArchive& archive);

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// An empty type used only through pointers. CList derives its nodes from it, while CMap casts
// element addresses to it; callers should treat a POSITION as opaque.
struct __POSITION {};
typedef __POSITION* POSITION;

// TYPE is what is stored and ARG_TYPE is how values are passed in, which lets CStringArray hold
// CString yet accept const char*.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray&) = default;
    CArray& operator=(const CArray&) = default;
    ~CArray() override = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_data.empty(); }
    // This is -1 for an empty array, so a loop running up to and including it does nothing.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // Shrinking drops elements from the end; growing appends value-initialized ones, so a
    // CByteArray going from 3 to 5 gains two zero bytes.
    void SetSize(INT_PTR size, INT_PTR /*growBy*/ = -1) {
        if (size < 0) throw CInvalidArgException();
        m_data.resize(static_cast<std::size_t>(size));
    }
    // RemoveAll leaves the vector's capacity in place; this asks for the surplus to be released, a
    // request the library may ignore.
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR i) const { return m_data[Check(i)]; }
    TYPE& GetAt(INT_PTR i) { return m_data[Check(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE v) { m_data[Check(i)] = v; }
    TYPE& ElementAt(INT_PTR i) { return m_data[Check(i)]; }
    const TYPE& ElementAt(INT_PTR i) const { return m_data[Check(i)]; }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
    TYPE& operator[](INT_PTR i) { return ElementAt(i); }
    // The pointer is not range-checked and goes stale once the vector reallocates, for example
    // after Add or SetSize. For an empty array it must not be dereferenced.
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    // Unlike SetAt, an index past the end grows the array: index 5 on 3 elements resizes to 6,
    // leaving 3 and 4 value-initialized.
    void SetAtGrow(INT_PTR i, ARG_TYPE v) {
        if (i < 0) throw CInvalidArgException();
        if (static_cast<std::size_t>(i) >= m_data.size()) m_data.resize(static_cast<std::size_t>(i) + 1);
        m_data[static_cast<std::size_t>(i)] = v;
    }
    INT_PTR Add(ARG_TYPE v) {
        m_data.push_back(v);
        return GetSize() - 1;
    }
    // Returns the index at which the first appended element lands, that is, the size before the
    // call.
    INT_PTR Append(const CArray& other) {
        INT_PTR at = GetSize();
        m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        return at;
    }
    void Copy(const CArray& other) {
        if (this != &other) m_data = other.m_data;
    }
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
        if (i < 0 || count < 0) throw CInvalidArgException();
        // Inserting beyond the end first pads up to i. With 3 elements, i = 5 and count = 2, the
        // array grows to 5 and then to 7.
        if (static_cast<std::size_t>(i) > m_data.size()) m_data.resize(static_cast<std::size_t>(i));
        m_data.insert(m_data.begin() + i, static_cast<std::size_t>(count), TYPE(v));
    }
    void RemoveAt(INT_PTR i, INT_PTR count = 1) {
        // The end of the range may equal the size: with 5 elements, i = 3 and count = 2 passes,
        // while count = 3 reaches 6 and throws. Nothing is erased when it throws.
        if (i < 0 || count < 0 || static_cast<std::size_t>(i + count) > m_data.size()) throw CInvalidArgException();
        m_data.erase(m_data.begin() + i, m_data.begin() + i + count);
    }

    // Range-for over the elements.
    typename std::vector<TYPE>::iterator begin() { return m_data.begin(); }
    typename std::vector<TYPE>::iterator end() { return m_data.end(); }
    typename std::vector<TYPE>::const_iterator begin() const { return m_data.begin(); }
    typename std::vector<TYPE>::const_iterator end() const { return m_data.end(); }

protected:
    // The single bounds check behind GetAt, SetAt, ElementAt and both operator[] forms. It returns
    // the index already converted, so callers can use it directly on m_data.
    std::size_t Check(INT_PTR i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= m_data.size()) throw CInvalidArgException();
        return static_cast<std::size_t>(i);
    }
    std::vector<TYPE> m_data;
};

// Stores the element count, then each element (CString, integers) through the archive.
class CStringArray : public CArray<CString, const char*> {
public:
    void Serialize(CArchive& archive) override;
};

typedef CArray<BYTE, BYTE> CByteArray;
typedef CArray<WORD, WORD> CWordArray;
typedef CArray<DWORD, DWORD> CDWordArray;
typedef CArray<UINT, UINT> CUIntArray;
// Holds bare pointers: removing elements or destroying the array does not delete what they point
// to.
typedef CArray<void*, void*> CPtrArray;

// A doubly linked list that owns its nodes. m_head and m_tail are both null exactly when m_count
// is 0, and the Link functions and Unlink keep the three in step.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    // Deriving from __POSITION lets a Node pointer convert to POSITION implicitly, and lets At
    // cast it back with static_cast.
    struct Node : __POSITION {
        Node* next = nullptr;
        Node* prev = nullptr;
        TYPE data;
        explicit Node(ARG_TYPE v) : data(v) {}
    };

public:
    explicit CList(INT_PTR /*blockSize*/ = 10) {}
    // Copying is disabled because a member-wise copy would share the nodes, and both destructors
    // would delete them.
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return NonEmpty(m_head)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_head)->data; }
    TYPE& GetTail() { return NonEmpty(m_tail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_tail)->data; }
    TYPE RemoveHead() {
        Node* n = NonEmpty(m_head);
        // The value is copied out first because Unlink deletes the node.
        TYPE v = n->data;
        Unlink(n);
        return v;
    }
    TYPE RemoveTail() {
        Node* n = NonEmpty(m_tail);
        TYPE v = n->data;
        Unlink(n);
        return v;
    }
    // On an empty list m_head is null, and the call passes through InsertBefore and LinkBefore to
    // LinkAfter, which sets both ends.
    POSITION AddHead(ARG_TYPE v) { return InsertBefore(m_head, v); }
    POSITION AddTail(ARG_TYPE v) { return LinkAfter(m_tail, new Node(v)); }
    // Copies the other list's values into new nodes in the same order; a null pointer adds
    // nothing.
    void AddTail(const CList* other) {
        for (Node* n = other ? other->m_head : nullptr; n; n = n->next)
            AddTail(n->data);
    }
    void RemoveAll() {
        Node* n = m_head;
        while (n) {
            // The successor is read before the node holding it is deleted.
            Node* next = n->next;
            delete n;
            n = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return m_head; }
    POSITION GetTailPosition() const { return m_tail; }
    // Returns the current element and moves pos to the following one, or to null after the last.
    // To remove while iterating, save pos before this call and pass the saved value to RemoveAt;
    // pos itself then remains valid.
    TYPE& GetNext(POSITION& pos) {
        Node* n = At(pos);
        pos = n->next;
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        Node* n = At(pos);
        pos = n->next;
        return n->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        Node* n = At(pos);
        pos = n->prev;
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        Node* n = At(pos);
        pos = n->prev;
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return At(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return At(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE v) { At(pos)->data = v; }
    void RemoveAt(POSITION pos) { Unlink(At(pos)); }
    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        if (pos == nullptr) return LinkBefore(m_head, new Node(v));
        return LinkBefore(At(pos), new Node(v));
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        if (pos == nullptr) return LinkAfter(m_tail, new Node(v));
        return LinkAfter(At(pos), new Node(v));
    }
    // The search begins after startAfter, not at it, so passing the last match back finds the next
    // one. Returns null when nothing matches.
    POSITION Find(ARG_TYPE v, POSITION startAfter = nullptr) const {
        Node* n = startAfter ? At(startAfter)->next : m_head;
        for (; n; n = n->next)
            if (n->data == v) return n;
        return nullptr;
    }
    // Walks from the head, so the cost grows with the index; index 2 takes two steps. An index out
    // of range gives null rather than an exception.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= m_count) return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return n;
    }

private:
    // Only null is detected. The position must belong to a live element of this very list, since
    // Unlink and the Link functions adjust this list's ends and count.
    static Node* At(POSITION pos) {
        if (pos == nullptr) throw CInvalidArgException();
        return static_cast<Node*>(pos);
    }
    static Node* NonEmpty(Node* n) {
        if (n == nullptr) throw CInvalidArgException();
        return n;
    }
    POSITION LinkBefore(Node* at, Node* n) {
        // A null neighbour gets here only when the list is empty, as both callers' fallback is
        // m_head; m_tail is then null too.
        if (at == nullptr) return LinkAfter(m_tail, n);
        n->next = at;
        n->prev = at->prev;
        if (at->prev)
            at->prev->next = n;
        else
            m_head = n;
        at->prev = n;
        ++m_count;
        return n;
    }
    // Links n behind at. The callers pass m_tail as the default, so a null at means an empty list
    // and n becomes both head and tail.
    POSITION LinkAfter(Node* at, Node* n) {
        if (at == nullptr) {
            n->next = m_head;
            if (m_head) m_head->prev = n;
            m_head = n;
            if (!m_tail) m_tail = n;
        } else {
            n->prev = at;
            n->next = at->next;
            if (at->next)
                at->next->prev = n;
            else
                m_tail = n;
            at->next = n;
        }
        ++m_count;
        return n;
    }
    // Joins the neighbours, or moves the list's end when there is none on that side, then frees
    // the node. Any POSITION still naming it is dangling afterwards.
    void Unlink(Node* n) {
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        delete n;
        --m_count;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    INT_PTR m_count = 0;
};

typedef CList<CString, const char*> CStringList;
typedef CList<void*, void*> CPtrList;

// Built on std::map, so KEY needs an ordering rather than a hash. Arguments are turned into KEY
// before each search, so string maps compare CString values and not pointer addresses.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
    using Storage = std::map<KEY, VALUE>;
    using Pair = typename Storage::value_type;

public:
    explicit CMap(INT_PTR /*blockSize*/ = 10) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override = default;

    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    bool IsEmpty() const { return m_map.empty(); }
    // An ordered map has no table to size, so the call does nothing.
    void InitHashTable(UINT, bool = true) {}

    // On a miss, value is left as it was and nothing is inserted.
    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        auto it = m_map.find(KEY(key));
        if (it == m_map.end()) return FALSE;
        value = it->second;
        return TRUE;
    }
    // Inserts a value-initialized entry when the key is absent, so even reading through it can
    // grow the map. Use Lookup to test for a key.
    VALUE& operator[](ARG_KEY key) { return m_map[KEY(key)]; }
    void SetAt(ARG_KEY key, ARG_VALUE value) { m_map[KEY(key)] = value; }
    BOOL RemoveKey(ARG_KEY key) { return m_map.erase(KEY(key)) ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }

    // Iteration: pos = GetStartPosition(); while (pos) GetNextAssoc(pos, key, value);
    POSITION GetStartPosition() const { return m_map.empty() ? nullptr : Mark(*m_map.begin()); }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        if (pos == nullptr) throw CInvalidArgException();
        // The element's address gives its key, and the key is searched again to get an iterator
        // that can be advanced. The element must therefore still exist when this is called.
        auto it = m_map.find(reinterpret_cast<const Pair*>(pos)->first);
        if (it == m_map.end()) throw CInvalidArgException();
        key = it->first;
        value = it->second;
        ++it;
        // After the largest key pos becomes null, which ends the caller's loop.
        pos = it == m_map.end() ? nullptr : Mark(*it);
    }

private:
    // A position is the address of the next element to visit (map nodes do not move).
    static POSITION Mark(const Pair& p) { return reinterpret_cast<POSITION>(const_cast<Pair*>(&p)); }

    Storage m_map;
};

// The mapped pointers are not owned: RemoveKey, RemoveAll and the destructor drop the entries
// without deleting their targets.
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
public:
    explicit CMapWordToPtr(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
class CMapStringToPtr : public CMap<CString, const char*, void*, void*> {
public:
    explicit CMapStringToPtr(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
class CMapStringToString : public CMap<CString, const char*, CString, const char*> {
public:
    explicit CMapStringToString(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
// Keys are ordered by pointer value, so the iteration order follows addresses, not insertion, and
// can differ from run to run.
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
public:
    explicit CMapPtrToPtr(INT_PTR blockSize = 10) : CMap(blockSize) {}
};

#endif
