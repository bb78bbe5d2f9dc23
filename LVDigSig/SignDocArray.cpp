/*
 * Keeps values in a linked list in the order added, each under a 16-bit number or a pointer.
 * Searches run from the head, so among duplicate keys the oldest entry wins. Removal hands the
 * value back to the caller; the destructor frees what remains.
 */
#include "SignDocArray.h"

#include <cstdlib>

SignDocArray::~SignDocArray() {
    for (Node* n = m_head; n != nullptr;) {
        Node* next = n->next;
        // Values still held here must come from malloc or be null.
        std::free(n->value);
        delete n;
        n = next;
    }
}

void SignDocArray::Append(Node* node) {
    if (m_tail == nullptr) {
        m_head = m_tail = node;
    } else {
        m_tail->next = node;
        m_tail = node;
    }
}

void SignDocArray::AddByKey(std::uint16_t key, void* value) {
    auto* n = new Node;
    n->key = key;
    n->value = value;
    Append(n);
}

void SignDocArray::AddByPointer(const void* key, void* value) {
    auto* n = new Node;
    n->pointerKey = key;
    n->value = value;
    Append(n);
}

template <typename Match>
void* SignDocArray::Remove(Match match) {
    Node* previous = nullptr;
    for (Node* n = m_head; n != nullptr; previous = n, n = n->next) {
        if (!match(*n)) continue;
        (previous == nullptr ? m_head : previous->next) = n->next;
        // Removing the only node makes the tail null too, which Append takes as an empty list.
        if (m_tail == n) m_tail = previous;
        void* value = n->value;
        delete n;
        return value;
    }
    return nullptr;
}

void* SignDocArray::RemoveByKey(std::uint16_t key) {
    // A null pointerKey marks a numbered entry, so the two kinds never match each other.
    return Remove([key](const Node& n) { return n.pointerKey == nullptr && n.key == key; });
}

void* SignDocArray::RemoveByPointer(const void* key) {
    return Remove([key](const Node& n) { return n.pointerKey != nullptr && n.pointerKey == key; });
}

void* SignDocArray::FindByKey(std::uint16_t key) const {
    for (Node* n = m_head; n != nullptr; n = n->next)
        if (n->pointerKey == nullptr && n->key == key) return n->value;
    return nullptr;
}

void* SignDocArray::FindByPointer(const void* key) const {
    for (Node* n = m_head; n != nullptr; n = n->next)
        if (n->pointerKey != nullptr && n->pointerKey == key) return n->value;
    return nullptr;
}

void SignDocArray::DisposeValues(void (*dispose)(void* value)) {
    for (Node* n = m_head; n != nullptr; n = n->next) {
        if (dispose != nullptr && n->value != nullptr) dispose(n->value);
        // Nulled so the destructor does not free it again; the node and its key stay.
        n->value = nullptr;
    }
}
