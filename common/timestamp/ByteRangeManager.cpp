/*
 * Keeps a private copy of flat offset/length pairs and, for a given pair, finds the hole between
 * its end and the closest later start.
 */
#include "ByteRangeManager.h"

#include "KELDORException.h"

#include <cstring>
#include <new>

ByteRangeManager::ByteRangeManager(const std::uint64_t* values, std::uint64_t count) {
    if (count == 0 || values == nullptr) return;
    if (count > SIZE_MAX / sizeof(std::uint64_t)) throw KELDORPDFNoMemoryException();
    m_values = new (std::nothrow) std::uint64_t[count];
    if (m_values == nullptr) throw KELDORPDFNoMemoryException();
    std::memcpy(m_values, values, count * sizeof(std::uint64_t));
    m_count = count;
}

ByteRangeManager::~ByteRangeManager() { delete[] m_values; }

bool ByteRangeManager::GetGapAfter(int pairIndex, Gap& out) const {
    if (pairIndex < 0) return false;
    std::uint64_t i = static_cast<std::uint64_t>(pairIndex);
    if (2 * i + 1 >= m_count) return false;
    // With values 0, 100, 300, 50, pair 0 ends at 100 and the nearest start is 300, so the hole
    // starts at 100 with length 200; pair 1 ends at 350 and has none.
    std::uint64_t end = m_values[2 * i] + m_values[2 * i + 1];
    bool found = false;
    std::uint64_t nearest = 0;
    for (std::uint64_t k = 0; k < m_count; k += 2) {
        std::uint64_t start = m_values[k];
        // A start equal to the end leaves no hole, so it does not count.
        if (start > end && (!found || start < nearest)) {
            nearest = start;
            found = true;
        }
    }
    if (!found) return false;
    out.start = end;
    out.length = static_cast<std::uint32_t>(nearest - end);
    return true;
}
