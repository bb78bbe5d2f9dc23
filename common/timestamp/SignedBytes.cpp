#include "SignedBytes.h"

#include "keldor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace lvsig {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

char UpperDigit(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'f' ? static_cast<char>(u - 'a' + 'A') : c;
}

// True when `read` spells the digits of bytes from digit `first` on in lower case, as writers
// mostly put them (a run in any other case is compared a character at a time).
bool LowerDigitsMatch(std::string_view bytes, std::uint64_t first, std::string_view read) {
    constexpr char kLowerDigits[] = "0123456789abcdef";
    char expected[256];
    while (!read.empty()) {
        const std::size_t n = std::min(read.size(), sizeof expected);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t digit = first + k;
            const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(digit / 2)]);
            expected[k] = kLowerDigits[digit % 2 == 0 ? byte >> 4 : byte & 15];
        }
        if (std::memcmp(expected, read.data(), n) != 0) return false;
        read.remove_prefix(n);
        first += n;
    }
    return true;
}

// True when every byte of `run` is the digit zero.
bool AllZeroDigits(std::string_view run) {
    static const std::string kZeros(4096, '0');
    while (!run.empty()) {
        const std::size_t n = std::min(run.size(), kZeros.size());
        if (std::memcmp(run.data(), kZeros.data(), n) != 0) return false;
        run.remove_prefix(n);
    }
    return true;
}

} // namespace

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
    if (position == 0) return '<';
    if (position == holeLength - 1) return '>';
    const std::uint64_t digit = position - 1;
    if (digit >= 2 * static_cast<std::uint64_t>(bytes.size())) return '0';
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(digit / 2)]);
    return kUpperDigits[digit % 2 == 0 ? byte >> 4 : byte & 15];
}

bool ContentsHoleMatches(std::string_view bytes, std::uint64_t holeLength, std::uint64_t position,
                         std::string_view read) {
    // The zeros after the digits are most of a hole: compared a block at a time where the run
    // lies wholly inside a hole that fits; anything else a character at a time.
    const std::uint64_t zerosFrom = 1 + 2 * static_cast<std::uint64_t>(bytes.size());
    const bool inside =
        ContentsHoleFits(bytes.size(), holeLength) && position <= holeLength && read.size() <= holeLength - position;
    std::size_t i = 0;
    while (i < read.size()) {
        const std::uint64_t at = position + i;
        if (inside && at >= zerosFrom && at < holeLength - 1) {
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(read.size() - i, holeLength - 1 - at));
            if (!AllZeroDigits(read.substr(i, run))) return false;
            i += run;
            continue;
        }
        if (inside && at >= 1 && at < zerosFrom) {
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(read.size() - i, zerosFrom - at));
            if (LowerDigitsMatch(bytes, at - 1, read.substr(i, run))) {
                i += run;
                continue;
            }
            for (std::size_t k = 0; k < run; ++k) {
                const std::uint64_t digit = at + k - 1;
                const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(digit / 2)]);
                if (UpperDigit(read[i + k]) != kUpperDigits[digit % 2 == 0 ? byte >> 4 : byte & 15]) return false;
            }
            i += run;
            continue;
        }
        if (UpperDigit(read[i]) != ContentsHoleCharAt(bytes, holeLength, at)) return false;
        ++i;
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
