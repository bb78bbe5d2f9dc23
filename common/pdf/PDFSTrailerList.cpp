#include "PDFSTrailerList.h"

#include "PDBDict.h"

PDFSTrailerList::~PDFSTrailerList() {
    for (Item& item : m_items)
        delete item.dict;
}

void PDFSTrailerList::Append(PDBDict* trailer, std::string_view text) {
    constexpr std::size_t kChunk = 64 * 1024;
    Item item{trailer, 0, 0, 0, false};
    // A trailer longer than a chunk stays as read.
    if (!text.empty() && text.size() <= kChunk) {
        if (m_text.empty() || m_text.back().size() + text.size() > kChunk) {
            m_text.emplace_back();
            m_text.back().reserve(kChunk);
        }
        item.chunk = static_cast<std::uint32_t>(m_text.size() - 1);
        item.offset = static_cast<std::uint32_t>(m_text.back().size());
        item.length = static_cast<std::uint32_t>(text.size());
        m_text.back().append(text);
    }
    m_items.push_back(item);
}

PDBDict* PDFSTrailerList::GetAt(std::size_t index) {
    Item& item = m_items[index];
    if (item.dict == nullptr && m_parser) {
        item.dict = m_parser(std::string_view(m_text[item.chunk]).substr(item.offset, item.length));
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
