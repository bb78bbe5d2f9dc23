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

bool ContentsHoleFits(std::uint64_t byteCount, std::uint64_t holeLength) {
    return byteCount <= (std::numeric_limits<std::uint64_t>::max() - 2) / 2 && holeLength >= 2 * byteCount + 2;
}

char ContentsHoleCharAt(std::string_view bytes, std::uint64_t holeLength, std::uint64_t position) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (position == 0) return '<';
    if (position == holeLength - 1) return '>';
    const std::uint64_t digit = position - 1;
    if (digit >= 2 * static_cast<std::uint64_t>(bytes.size())) return '0';
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(digit / 2)]);
    return kDigits[digit % 2 == 0 ? byte >> 4 : byte & 15];
}

bool ContentsHoleMatches(std::string_view bytes, std::uint64_t holeLength, std::uint64_t position,
                         std::string_view read) {
    for (std::size_t i = 0; i < read.size(); ++i) {
        const auto c = static_cast<unsigned char>(read[i]);
        const char upper = c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
        if (upper != ContentsHoleCharAt(bytes, holeLength, position + i)) return false;
    }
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
