#include "SignedBytes.h"

#include "keldor.h"

#include <algorithm>
#include <limits>

namespace lvsig {

bool RangesTileWithHoles(const std::vector<SignedSpan>& sorted, std::vector<std::uint64_t> holes) {
    if (sorted.size() != holes.size() + 1 || sorted.front().offset != 0) return false;
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        if (sorted[i].length > std::numeric_limits<std::uint64_t>::max() - sorted[i].offset) return false;
        const std::uint64_t end = sorted[i].offset + sorted[i].length;
        if (sorted[i + 1].offset <= end) return false;
        const auto hole = std::find(holes.begin(), holes.end(), end);
        if (hole == holes.end()) return false;
        holes.erase(hole);
    }
    return true;
}

bool IsOneLiteralString(std::string_view text) {
    if (text.empty() || text[0] != '(') return false;
    int depth = 1;
    std::size_t i = 1;
    for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            break;
        }
    }
    if (i >= text.size()) return false;
    for (++i; i < text.size(); ++i)
        if (text[i] != ' ') return false;
    return true;
}

const DigestAlgorithm* DigestAlgorithmOf(std::string_view oid) {
    static const DigestAlgorithm kAlgorithms[] = {{"2.16.840.1.101.3.4.2.3", KELDOR_HASH_SHA512, 64},
                                                  {"2.16.840.1.101.3.4.2.2", KELDOR_HASH_SHA384, 48},
                                                  {"2.16.840.1.101.3.4.2.1", KELDOR_HASH_SHA256, 32},
                                                  {"1.3.14.3.2.26", KELDOR_HASH_SHA1, 20},
                                                  {"1.2.840.113549.2.5", KELDOR_HASH_MD5, 16}};
    for (const DigestAlgorithm& a : kAlgorithms)
        if (oid == a.oid) return &a;
    return nullptr;
}

} // namespace lvsig
