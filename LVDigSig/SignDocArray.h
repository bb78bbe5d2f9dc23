// SignDocArray: the signature handler's small keyed list. A node holds a key (a pointer or a
// 16-bit number), a value and the next node; a list holds one kind of key only. The handler keeps
// one process-wide list keyed by document whose values are per-document lists, and those hold its
// signing records keyed by number.
//
// Lookups match the very key only: a document's list is found by the document's own handle,
// never by what the handle points to. Values are plain memory: the destructor frees every value
// with free() (so only malloc'ed values may be left in a list when it is destroyed) and every
// node; a removal hands the value back without freeing it.
#ifndef LVDIGSIG_SIGNDOCARRAY_H
#define LVDIGSIG_SIGNDOCARRAY_H

#include <cstdint>

class SignDocArray {
public:
    SignDocArray() = default;
    virtual ~SignDocArray();
    SignDocArray(const SignDocArray&) = delete;
    SignDocArray& operator=(const SignDocArray&) = delete;

    virtual void AddByKey(std::uint16_t key, void* value);
    virtual void AddByPointer(const void* key, void* value);
    // The value of the first node with that key, unlinked and freed; null when none.
    virtual void* RemoveByKey(std::uint16_t key);
    virtual void* RemoveByPointer(const void* key);
    virtual void* FindByKey(std::uint16_t key) const;
    virtual void* FindByPointer(const void* key) const;

    bool IsEmpty() const { return m_head == nullptr; }
    // Hands every value to `dispose` and leaves null in its place (for lists whose values are
    // objects rather than plain memory), so the destructor frees nothing twice.
    void DisposeValues(void (*dispose)(void* value));

private:
    struct Node {
        const void* pointerKey = nullptr;
        std::uint16_t key = 0;
        void* value = nullptr;
        Node* next = nullptr;
    };
    void Append(Node* node);
    template <typename Match>
    void* Remove(Match match);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

#endif
