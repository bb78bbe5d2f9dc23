#include "PDFSTrailerList.h"

#include "PDBDict.h"

PDFSTrailerList::~PDFSTrailerList() {
    for (Item& item : m_items)
        delete item.dict;
}

void PDFSTrailerList::Append(PDBDict* trailer, std::uint64_t position, std::size_t length) {
    constexpr std::uint64_t kPositions = std::uint64_t{1} << 40;
    constexpr std::size_t kLengths = std::size_t{1} << 23;
    Item item;
    item.dict = trailer;
    // A trailer that lies beyond what an item can say stays as read.
    if (length < kLengths && position < kPositions && position + length <= kPositions) {
        item.position = position;
        item.length = length;
    }
    m_items.push_back(item);
}

PDBDict* PDFSTrailerList::GetAt(std::size_t index) {
    Item& item = m_items[index];
    if (item.dict == nullptr && m_parser) {
        item.dict = m_parser(item.position, item.length);
        if (item.dict != nullptr) m_readAgain.push_back(index);
    }
    return item.dict;
}

void PDFSTrailerList::CompactAt(std::size_t index) {
    // The newest trailer is read at every turn (the document's /Root, its /Size for a writer).
    if (index == 0 || index >= m_items.size() || !m_parser) return;
    Item& item = m_items[index];
    if (item.length == 0 || item.dict == nullptr || item.kept) return;
    delete item.dict;
    item.dict = nullptr;
}

void PDFSTrailerList::ReleaseSince(std::size_t mark) {
    while (m_readAgain.size() > mark) {
        Item& item = m_items[m_readAgain.back()];
        m_readAgain.pop_back();
        if (item.kept) continue;
        delete item.dict;
        item.dict = nullptr;
    }
}

void PDFSTrailerList::Keep(std::size_t index) { m_items[index].kept = true; }
