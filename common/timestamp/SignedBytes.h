// The checks on a time stamp's signed bytes that both verifiers make, the library's over its
// engine's objects and the plug-in's over the host's, as pure functions over positions and byte
// windows: the signed ranges tile the file but for the expected holes, the /Contents hole holds
// exactly the stamp's bytes, the signing date is one literal string, and a digest algorithm is
// known by its OID. Each verifier reads its own
// positions and bytes, calls these and answers with its own codes, so the two cannot judge the
// same bytes differently.
//
// Positions are counted from the file's "%PDF-" header. Nothing here reads a file or keeps state.
#ifndef COMMON_TIMESTAMP_SIGNEDBYTES_H
#define COMMON_TIMESTAMP_SIGNEDBYTES_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace lvsig {

struct SignedSpan {
    std::uint64_t offset;
    std::uint64_t length;
};

// True when the ranges, sorted by offset, start at 0 and leave exactly one gap at each of `holes`
// and no other: one range more than holes, no range reaching into the next, no end past 2^64.
bool RangesTileWithHoles(const std::vector<SignedSpan>& sorted, std::vector<std::uint64_t> holes);

// True when the bytes are one PDF literal string (nested brackets balanced, backslash escapes
// skipped) followed by nothing but blanks: what a signing-date hole may hold.
bool IsOneLiteralString(std::string_view text);

// The /Contents hole of a stamp, `holeLength` bytes from its "<" on, holds `bytes` when it reads
// "<", their hexadecimal digits (either case), "0"s, and ">" as its last byte.
// ContentsHoleFits: the hole has room for all the digits and both brackets.
bool ContentsHoleFits(std::uint64_t byteCount, std::uint64_t holeLength);
// The character expected at `position` of such a hole (upper-case digits); the hole must fit.
char ContentsHoleCharAt(std::string_view bytes, std::uint64_t holeLength, std::uint64_t position);
// Compares a run of the hole read at `position` on: false at the first byte that differs.
bool ContentsHoleMatches(std::string_view bytes, std::uint64_t holeLength, std::uint64_t position,
                         std::string_view read);

struct DigestAlgorithm {
    const char* oid;
    int id;     // the core library's KELDOR_HASH_* number
    int length; // of the digest in bytes
};
// The algorithm of a digest OID (dotted text); null for one that is not supported.
const DigestAlgorithm* DigestAlgorithmOf(std::string_view oid);

} // namespace lvsig

#endif
