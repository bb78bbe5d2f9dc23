// The offsets a cross-reference chain has visited, to end a chain that comes back. A chain read
// from its newest section runs to ever smaller offsets, so nearly every offset lands at the end of
// a descending array (8 bytes an update); the few that do not wait in a small tree.
#ifndef COMMON_PDF_VISITEDOFFSETS_H
#define COMMON_PDF_VISITEDOFFSETS_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

template <typename Offset>
class VisitedOffsets {
public:
    // Answers whether the offset was new.
    bool Insert(Offset offset) {
        if (m_descending.empty() || offset < m_descending.back()) {
            if (!m_other.empty() && m_other.count(offset) != 0) return false;
            m_descending.push_back(offset);
            return true;
        }
        if (std::binary_search(m_descending.begin(), m_descending.end(), offset, std::greater<Offset>())) return false;
        return m_other.insert(offset).second;
    }
    void clear() {
        m_descending.clear();
        m_descending.shrink_to_fit();
        m_other.clear();
    }

private:
    std::vector<Offset> m_descending;
    std::set<Offset> m_other;
};

#endif
