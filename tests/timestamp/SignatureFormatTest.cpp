/*
 * Pins down the layouts around a time stamp signature: the hexadecimal contents with their
 * headers, the DER length of a token, the hole between byte ranges, the key made from the
 * contents, and the text slots and padding of the seal. Where a writer and a reader both exist,
 * the tests build digits and read them back, so the two are held to one layout. Refusals come
 * either as a plain result or as an LVException with a numeric code, and the tests fix which form
 * an input gets. No state is shared between tests, so their order does not matter.
 */
#include "BinaryTextConverter.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "TPDFTime.h"
#include "TimeStampSignatureFormat.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace lvsig;

namespace {

// Turns a thrown LVException into its code so that refusals can be compared with EXPECT_EQ. A
// result of 0 means that nothing was thrown; an exception of another type passes through and fails
// the test.
int CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LVException& e) {
        return e.GetCode();
    }
    return 0;
}

// Steps of 7 run through all 256 byte values before repeating, because 7 and 256 share no factor.
// Neighbouring bytes therefore differ, and a shifted or dropped byte shows up in a comparison.
// Seed 0x30 gives 30, 37, 3E and so on.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

std::string Hex(const std::vector<std::uint8_t>& b) { return lvhex::Encode(b.data(), b.size()); }

// Fills up with "0" digits, as in a placeholder whose rest was never written. The resize also cuts
// digits longer than the total, so callers must keep them within it.
std::string Padded(std::string digits, std::size_t total = kContentsDigits) {
    digits.resize(total, '0');
    return digits;
}

} // namespace

// A header is 16 digits: four little-endian bytes for the kind, then four for the sub kind.
// "0200000001000000" is thus 2 and 1, while "00010000" is 256 and not 1.
TEST(ContentsHeader, KindsAndSubKinds) {
    struct Case {
        std::string digits;
        std::int32_t kind;
        std::int32_t subKind;
        ContentsKind classified;
    } cases[] = {
        {Padded(""), 0, 0, ContentsKind::Unsupported}, // never filled
        {Padded("0200000000000000"), 2, 0, ContentsKind::Rfc3161Token},
        {Padded("0200000001000000"), 2, 1, ContentsKind::Unsupported},
        {Padded("0100000000000000"), 1, 0, ContentsKind::Legacy},
        {Padded("0100000002000000"), 1, 2, ContentsKind::Legacy},
        {Padded("0100000007000000"), 1, 7, ContentsKind::Legacy},
        // Kind 3 belongs to document time stamps, which carry no header.
        {Padded("0300000000000000"), 0, 0, ContentsKind::Unsupported},
        {Padded("0300000001000000"), 3, 1, ContentsKind::Unsupported},
        {Padded("0400000000000000"), 4, 0, ContentsKind::Unsupported},
        {Padded("ffffffff00000000"), -1, 0, ContentsKind::Unsupported},  // lower case is read
        {Padded("0001000000000000"), 256, 0, ContentsKind::Unsupported}, // little-endian
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits.substr(0, 16));
        // The 99s make a decoder that returns true without setting both fields fail the
        // comparisons below.
        ContentsHeader h{99, 99};
        // Decoding succeeds even for kinds that nobody supports. Whether the contents can be used
        // is decided by ClassifyContents alone.
        ASSERT_TRUE(DecodeContentsHeader(c.digits, h));
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.subKind, c.subKind);
        EXPECT_EQ(ClassifyContents(h), c.classified);
    }
    // Built by hand, because decoding the digits for 3 and 0 yields 0 and 0, as the table shows.
    // This class cannot be reached from header text.
    EXPECT_EQ(ClassifyContents(ContentsHeader{3, 0}), ContentsKind::DocTimeStamp);
    ContentsHeader h;
    EXPECT_FALSE(DecodeContentsHeader("020000000000000", h)); // 15 digits
    // Too few digits give false, but a wrong digit within the 16 throws. A caller has to be ready
    // for both.
    EXPECT_EQ(CodeOf([] {
                  ContentsHeader x;
                  DecodeContentsHeader("02000000000000G0", x);
              }),
              8000);
}

// The written contents are 8 digits each for kind, sub kind and token length, then the token, then
// zeros up to the placeholder size. Here 4000 is 0x0FA0, written as A00F0000, and 24 + 8000 digits
// leave 168 zeros of the 8192.
TEST(Rfc3161Contents, WrittenLayoutAndReadBack) {
    std::vector<std::uint8_t> token = Bytes(4000, 0x30);
    std::string contents;
    ASSERT_TRUE(BuildRfc3161Contents(token.data(), token.size(), kContentsDigits, contents));
    ASSERT_EQ(contents.size(), kContentsDigits);
    EXPECT_EQ(contents.substr(0, 24), "0200000000000000A00F0000"); // 2, 0, 4000 little-endian
    EXPECT_EQ(contents.substr(24, 8000), Hex(token));
    EXPECT_EQ(contents.substr(8024), std::string(168, '0'));
    ContentsHeader h;
    ASSERT_TRUE(DecodeContentsHeader(contents, h));
    EXPECT_EQ(ClassifyContents(h), ContentsKind::Rfc3161Token);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(ReadRfc3161Token(contents, back));
    EXPECT_EQ(back, token);

    // Largest tokens: the placeholder exactly full, for both placeholder sizes.
    for (std::size_t digits : {kContentsDigits, kContentsDigitsAes}) {
        // The 24 header digits come off first and each token byte takes two digits: (8192 - 24) /
        // 2 = 4084, and (8256 - 24) / 2 = 4116 for the larger placeholder.
        std::size_t max = (digits - 24) / 2;
        EXPECT_EQ(MaxTokenLengthFor(digits), max);
        std::vector<std::uint8_t> full = Bytes(max, 1);
        ASSERT_TRUE(BuildRfc3161Contents(full.data(), full.size(), digits, contents));
        EXPECT_EQ(contents.size(), digits);
        ASSERT_TRUE(ReadRfc3161Token(contents, back));
        EXPECT_EQ(back, full);
        std::vector<std::uint8_t> over = Bytes(max + 1, 1);
        // A refused build must leave the output string as it was, so the marker has to survive.
        contents = "untouched";
        EXPECT_FALSE(BuildRfc3161Contents(over.data(), over.size(), digits, contents));
        EXPECT_EQ(contents, "untouched");
    }
    // An empty token is refused even though it would fit; the reader likewise takes a length of 0
    // as no token.
    EXPECT_FALSE(BuildRfc3161Contents(token.data(), 0, kContentsDigits, contents));
    EXPECT_EQ(ContentsDigitsFor(true), 8256u);
    EXPECT_EQ(ContentsDigitsFor(false), 8192u);
}

// The length field comes from the document and must be checked before it is used. It has to be
// above 0, at most 16384, and fit in the digits after the header: F40F0000 is 0x0FF4 = 4084, the
// last value that fits 8192 digits.
TEST(Rfc3161Contents, TokenLengthIsTakenOnlyInsideThePlaceholder) {
    const std::string header = "0200000000000000";
    struct Case {
        const char* lengthDigits;
        std::size_t placeholderDigits;
        bool taken;
        std::size_t length;
    } cases[] = {
        {"00000000", kContentsDigits, false, 0}, // never filled
        {"01000000", kContentsDigits, true, 1},
        {"F40F0000", kContentsDigits, true, 4084}, // exactly fills 8192 digits
        {"F50F0000", kContentsDigits, false, 0},   // one byte past the hole
        {"14100000", kContentsDigitsAes, true, 4116},
        {"15100000", kContentsDigitsAes, false, 0},
        {"00400000", 24 + 2 * 16384, true, 16384},
        {"01400000", 24 + 2 * 16385, false, 0},  // above the 16384 cap
        {"FFFFFFFF", kContentsDigits, false, 0}, // negative as int32
        {"0A00000G", kContentsDigits, false, 0}, // not hexadecimal
        {"01000000", 24, false, 0},              // no room for a byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthDigits);
        std::string digits = header + c.lengthDigits;
        // Filling with "A" keeps every token digit valid, so a refusal in this table can only come
        // from the length digits or the room left.
        digits.resize(c.placeholderDigits, 'A');
        // Starts with three bytes so that the size of 0 expected on refusal proves the reader
        // empties its output and leaves no stale token behind.
        std::vector<std::uint8_t> token{1, 2, 3};
        EXPECT_EQ(ReadRfc3161Token(digits, token), c.taken);
        EXPECT_EQ(token.size(), c.length);
    }
    // Token digits that are not hexadecimal: no token.
    std::string bad = Padded(header + "02000000" + "ABZZ");
    std::vector<std::uint8_t> token;
    // The length of 2 is fine and the first byte, AB, is readable, but ZZ is not. The reader
    // returns false and no partial token, where the header decoder would throw.
    EXPECT_FALSE(ReadRfc3161Token(bad, token));
    EXPECT_TRUE(token.empty());
    // Shorter than the two headers.
    EXPECT_FALSE(ReadRfc3161Token(header + "0100", token));
    EXPECT_EQ(DecodeTokenLength("A00F0000"), 4000u);
}

// The sub kind selects both the record version and the sizes of the first two parts; the remaining
// sizes are the same for every row.
TEST(LegacyContents, PartSizesPerVersion) {
    struct Case {
        int subKind;
        int recordVersion;
        std::size_t partA, partB;
    } cases[] = {
        {0, 2, 12, 28}, // 1.0
        {1, 3, 12, 20}, // 1.1
        {2, 4, 38, 24}, // 1.2
        {3, 0, 12, 24}, {-1, 0, 12, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subKind);
        EXPECT_EQ(LegacyRecordVersion(1, c.subKind), c.recordVersion);
        // An unknown sub kind such as 3 or -1 still gets a layout, of 12 and 24 bytes. Only the
        // record version of 0 tells that the sub kind is not known, so a layout must not be taken
        // as proof of support.
        LegacyContentsLayout l = GetLegacyContentsLayout(c.subKind);
        EXPECT_EQ(l.partA, c.partA);
        EXPECT_EQ(l.partB, c.partB);
        EXPECT_EQ(l.serverRecord, 32u);
        EXPECT_EQ(l.signatureBlock, 256u);
        EXPECT_EQ(l.checkBlock, 256u);
        EXPECT_EQ(l.checkDigest, 20u);
        // Header and parts must fit the placeholder.
        EXPECT_LE(16 + 2 * l.TotalBytes(), kContentsDigits);
    }
    // Kind 0 gives version 1 even with a sub kind of 9, whereas kind 1 needs a known sub kind and
    // kind 2 has no legacy version at all.
    EXPECT_EQ(LegacyRecordVersion(0, 9), 1);
    EXPECT_EQ(LegacyRecordVersion(1, 3), 0);
    EXPECT_EQ(LegacyRecordVersion(2, 0), 0);
}

// The field size counts the first length byte and those that follow it. For 30 82 01 F4 that is 3
// bytes holding 0x01F4 = 500, and with the tag byte the whole element takes 1 + 3 + 500 = 504.
TEST(DerLength, Examples) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        unsigned length;
        unsigned fieldSize;
        unsigned element;
    } cases[] = {
        {{0x30, 0x82, 0x01, 0xF4}, 500, 3, 504},
        {{0x30, 0x45}, 69, 1, 71},
        {{0x30, 0x7F}, 127, 1, 129},
        {{0x30, 0x81, 0x80}, 128, 2, 131},
        {{0x30, 0x84, 0x00, 0x01, 0x00, 0x00}, 65536, 5, 65542},
        {{0x30, 0x80}, 0, 1, 2}, // no length bytes follow
    };
    for (const auto& c : cases) {
        unsigned size = 0;
        // The buffers hold the tag and length only, so the length must be read without the body
        // being there. Whether the body fits is a separate check, made when a token is cut out.
        unsigned length = ReadDERLength(c.bytes.data(), c.bytes.size(), size);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(size, c.fieldSize);
        EXPECT_EQ(1 + size + length, c.element);
    }
    const std::vector<std::vector<std::uint8_t>> refused = {
        {0x31, 0x45},                // not a SEQUENCE
        {0x30, 0x85, 0, 0, 0, 1, 0}, // five length bytes
        {0x30, 0x82, 0x01},          // length field cut off
        {0x30},                      // no length at all
    };
    for (const auto& b : refused) {
        unsigned size = 0;
        EXPECT_EQ(CodeOf([&] { ReadDERLength(b.data(), b.size(), size); }), 2008);
    }
    unsigned size = 0;
    // A null pointer is refused with the same code even when the given size claims ten bytes.
    EXPECT_EQ(CodeOf([&] { ReadDERLength(nullptr, 10, size); }), 2008);
}

// These contents have no header of their own, so the end of the token comes from its DER length.
// The 504 bytes are followed by zeros up to 8192 digits, and the zeros must not become part of the
// token.
TEST(DocTimeStampContents, TokenIsTheLeadingDerElement) {
    std::vector<std::uint8_t> token = {0x30, 0x82, 0x01, 0xF4};
    std::vector<std::uint8_t> body = Bytes(500, 9);
    token.insert(token.end(), body.begin(), body.end());
    std::string digits = Padded(Hex(token));
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(ReadDocTimeStampToken(digits, read));
    EXPECT_EQ(read, token);

    // Exactly filling the contents, with an odd digit count ignored at the end.
    std::vector<std::uint8_t> small = {0x30, 0x03, 1, 2, 3};
    // Ten digits make the five bytes; the eleventh is half a byte and is dropped instead of
    // spoiling the read.
    ASSERT_TRUE(ReadDocTimeStampToken(Hex(small) + "0", read));
    EXPECT_EQ(read, small);

    // Bad input gives false here, also for the five length bytes that make ReadDERLength throw.
    // The length FFFFFFFF matters most: adding the 6 bytes of tag and length field in 32 bits
    // would wrap to 5 and seem to fit.
    struct Refused {
        const char* why;
        std::string digits;
    } refused[] = {
        {"length beyond the contents", Padded("308201F4", 200)},
        {"four-byte length beyond the contents", Padded("3084FFFFFFFF", kContentsDigits)},
        {"placeholder never filled", Padded("")},
        {"not hexadecimal", Padded("3003ZZ")},
        {"five length bytes", Padded("30850000000001")},
        {"no digits", ""},
    };
    for (const auto& r : refused) {
        // The stray byte shows that a refusal empties the output.
        read = {7};
        EXPECT_FALSE(ReadDocTimeStampToken(r.digits, read)) << r.why;
        EXPECT_TRUE(read.empty()) << r.why;
    }
}

// The hole's start is the end of the range before it, and its size is the distance to the next
// range. For the own format the second range ends at 173, so the digits start at 174 and 8366 -
// 173 - 1 = 8192 of them follow; the closing bracket belongs to the next range.
TEST(ContentsSpan, FromByteRanges) {
    // Own format: M hole 100..122, "<" at 173, 8192 digits, ">" at 8366 where the next range starts.
    LVByteRangeArray own;
    own.Add(HashByteRange(0, 100));
    own.Add(HashByteRange(123, 50));
    own.Add(HashByteRange(8366, 30));
    ContentsSpan span{};
    ASSERT_TRUE(GetOwnStampContentsSpan(own, false, span));
    EXPECT_EQ(span.position, 174);
    EXPECT_EQ(span.digits, 8192);
    EXPECT_EQ(span.bytes, 4096);
    // A build whose next range starts one byte later: the producer check lowers the gap.
    own.ElementAt(2).SetOffset(8367);
    // The flag takes one off the gap: 8367 - 173 = 8194 is lowered to 8193, and without the "<"
    // the same 8192 digits remain.
    ASSERT_TRUE(GetOwnStampContentsSpan(own, true, span));
    EXPECT_EQ(span.digits, 8192);
    EXPECT_EQ(span.bytes, 4096);

    LVByteRangeArray tight;
    tight.Add(HashByteRange(0, 100));
    tight.Add(HashByteRange(100, 50));
    tight.Add(HashByteRange(151, 10)); // a hole of "<" only
    EXPECT_FALSE(GetOwnStampContentsSpan(tight, false, span));
    tight.ElementAt(2).SetOffset(152);
    EXPECT_FALSE(GetOwnStampContentsSpan(tight, true, span)); // lowered to nothing
    LVByteRangeArray one;
    one.Add(HashByteRange(0, 100));
    // The own format needs a third range to close the hole, so a single range yields no span.
    EXPECT_FALSE(GetOwnStampContentsSpan(one, false, span));

    LVByteRangeArray dts;
    dts.Add(HashByteRange(0, 1000));
    // Here both brackets lie in the hole, so two characters come off the gap where the own format
    // takes off one.
    dts.Add(HashByteRange(1000 + 1 + 8192 + 1, 500));
    ASSERT_TRUE(GetDocTimeStampContentsSpan(dts, span));
    EXPECT_EQ(span.position, 1001);
    EXPECT_EQ(span.digits, 8192);
    EXPECT_EQ(span.bytes, 4096);
    dts.ElementAt(1).SetOffset(1002); // "<>" and nothing between
    EXPECT_FALSE(GetDocTimeStampContentsSpan(dts, span));
    dts.ElementAt(1).SetOffset(900); // overlapping ranges
    EXPECT_FALSE(GetDocTimeStampContentsSpan(dts, span));
    EXPECT_FALSE(GetDocTimeStampContentsSpan(one, span));
    // Values from a damaged "/ByteRange": no room, and no overflow on the way to saying so.
    const std::int64_t kMax = INT64_MAX;
    // Plain 64-bit arithmetic breaks on these. A range end of kMax with offset 0 gives a gap of
    // -kMax, and taking off 2 more falls below the smallest value; for kMax and kMax the gap is 0,
    // but the position kMax + 1 overflows.
    for (auto [length, offset] : {std::pair{kMax, std::int64_t{0}}, {kMax - 1, std::int64_t{0}}, {kMax, kMax}}) {
        LVByteRangeArray huge;
        huge.Add(HashByteRange(0, length));
        huge.Add(HashByteRange(offset, 10));
        EXPECT_FALSE(GetDocTimeStampContentsSpan(huge, span)) << length << " " << offset;
    }
    LVByteRangeArray far;
    far.Add(HashByteRange(0, 0));
    far.Add(HashByteRange(kMax, 10));
    // A huge but consistent gap is accepted. The span follows from the ranges alone and does not
    // show that a file is that long.
    ASSERT_TRUE(GetDocTimeStampContentsSpan(far, span));
    EXPECT_EQ(span.position, 1);
    EXPECT_EQ(span.digits, kMax - 2);
}

// The key is the SHA-1 of all decoded contents, headers included, and not of the token alone. With
// 12 header bytes the token of 4084 bytes fills the 4096 exactly.
TEST(VRIKey, Sha1OfTheDecodedContents) {
    std::vector<std::uint8_t> token = Bytes(4084, 3);
    std::string contents;
    ASSERT_TRUE(BuildRfc3161Contents(token.data(), token.size(), kContentsDigits, contents));
    std::vector<std::uint8_t> binary = lvhex::Decode(contents);
    std::uint8_t expected[SHA_DIGEST_LENGTH];
    SHA1(binary.data(), binary.size(), expected);

    std::string key = "untouched";
    // The byte count limits what is read, so the ">" after the 8192 digits does no harm. The
    // result 1 means success.
    ASSERT_EQ(ComputeVRIKeyFromDigits(contents + ">", 4096, key), 1);
    EXPECT_EQ(key, lvhex::Encode(expected, sizeof expected));
    EXPECT_EQ(key.size(), 40u);
    // Upper case matters because the key serves as a name, and names are compared by their exact
    // characters.
    for (char c : key)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));

    std::string before = key;
    // 4097 bytes would need 8194 digits. The shortage is reported by the return value and leaves
    // the key alone, while a wrong digit throws.
    EXPECT_NE(ComputeVRIKeyFromDigits(contents, 4097, key), 1); // more bytes than digits
    EXPECT_EQ(key, before);
    EXPECT_EQ(CodeOf([&] { ComputeVRIKeyFromDigits("ZZ", 1, key); }), 8000);
}

// A line feed follows each full 64 digits, that is 32 bytes, and ">" ends the data. 40 bytes give
// lines of 64 and 16 digits; exactly 32 bytes still get their line feed before the bracket, and no
// bytes give the bracket alone.
TEST(SealLayer, HexDataLayout) {
    std::uint8_t z = 0x5A;
    EXPECT_EQ(EncodeSealLayerHex(&z, 1), "5A>");
    std::vector<std::uint8_t> forty = Bytes(40, 0);
    std::string text = EncodeSealLayerHex(forty.data(), forty.size());
    std::string digits = Hex(forty);
    EXPECT_EQ(text, digits.substr(0, 64) + "\n" + digits.substr(64) + ">");
    std::vector<std::uint8_t> thirtyTwo = Bytes(32, 0);
    EXPECT_EQ(EncodeSealLayerHex(thirtyTwo.data(), 32), Hex(thirtyTwo) + "\n>");
    EXPECT_EQ(EncodeSealLayerHex(nullptr, 0), ">");
}

TEST(SealLayer, LocateTextSlots) {
    // Date and time in one string: the slots follow from the formats' fixed widths.
    const char* oneString = "q BT /F1 8 Tf 1 0 0 1 10 20 Tm\r\n( ##################### ) Tj ET Q";
    int dateSlot = -1, timeSlot = -1, end = -1;
    // Mode 0 searches only for the date slot, skipping the line break after "Tm" and the blank
    // after the bracket. The other two positions are added up from the widths: 34 + 12 = 46 and 46
    // + 12 = 58.
    LocateSealTextSlots(oneString, 0, 32400, 14, 4, dateSlot, timeSlot, end);
    EXPECT_EQ(dateSlot, 34);                // the "#"
    EXPECT_EQ(timeSlot, dateSlot + 11 + 1); // "Jan 02,2024" and a blank
    EXPECT_EQ(end, timeSlot + 11 + 1);      // "01:05:00 PM" and a blank
    LocateSealTextSlots(oneString, 0, 0, 1, 1, dateSlot, timeSlot, end);
    EXPECT_EQ(timeSlot, dateSlot + 10 + 1);
    EXPECT_EQ(end, timeSlot + 5 + 1);

    // The time in a second string after "TD".
    const char* twoStrings = "BT 1 0 0 1 5 5 Tm(#date-slot) Tj 0 -10 TD\n\n(  #time) Tj 0 -10 TD (   UTC) Tj ET";
    // Mode 1 searches for the time after a "TD" that follows the date slot. The end is the first
    // non-blank of the next string, which need not be a "#".
    LocateSealTextSlots(twoStrings, 1, 0, 1, 1, dateSlot, timeSlot, end);
    std::string s(twoStrings);
    EXPECT_EQ(dateSlot, static_cast<int>(s.find("#date")));
    EXPECT_EQ(timeSlot, static_cast<int>(s.find("#time")));
    EXPECT_EQ(end, static_cast<int>(s.find("UTC")));

    struct Refused {
        const char* content;
        int mode;
    } refused[] = {
        {"BT (#) Tj ET", 0},          // no Tm
        {"1 0 0 1 5 5 Tm x(#)", 0},   // something before "("
        {"1 0 0 1 5 5 Tm (x#)", 0},   // something before "#"
        {"1 0 0 1 5 5 Tm (", 0},      // ends after "("
        {"1 0 0 1 5 5 Tm (#)", 2},    // unknown mode
        {"1 0 0 1 5 5 Tm (#) Tj", 1}, // no TD
        {"TD (#x) Tm (#)", 1},        // TD only before the date slot
        {"Tm (#) TD (#time", 1},      // no "(" after the time slot
        {"Tm (#) TD ( x#)", 1},       {nullptr, 0},
    };
    for (const auto& r : refused) {
        int a = -1, b = -1, c = -1;
        EXPECT_EQ(CodeOf([&] { LocateSealTextSlots(r.content, r.mode, 0, 1, 1, a, b, c); }), 2007)
            << (r.content ? r.content : "null");
        // The outputs are set only on success. In the case without "TD" the date slot can be found
        // before the search fails, and it must still not be handed out.
        EXPECT_EQ(a, -1);
    }
}

// The blanks are half of what is missing to 12 characters: a date of 10 gets 1. For date number 3
// a half is rounded up, so 11 characters get 1 blank where number 2 gets none. Texts over 12 get
// none.
TEST(SealPadding, DateAndTime) {
    struct DateCase {
        int number;
        std::size_t textLength;
        std::size_t blanks;
    } dates[] = {{1, 10, 1}, {0, 12, 0}, {2, 11, 0}, {3, 11, 1}, {0, 0, 6}, {1, 0, 6}, {0, 13, 0}, {0, 40, 0}};
    for (const auto& c : dates) {
        std::string blanks = MakeDatePadding(c.number, std::string(c.textLength, 'x'));
        EXPECT_EQ(blanks, std::string(c.blanks, ' ')) << c.number << " " << c.textLength;
    }
    // Times round a half up: length 5 gives 3.5 and so 4 blanks. Negative lengths count as well,
    // up to 22 blanks for -32; beyond that the result is empty, and the smallest int must not
    // overflow in the subtraction.
    struct TimeCase {
        int length;
        std::size_t blanks;
    } times[] = {{8, 2}, {5, 4}, {6, 3}, {7, 3}, {11, 1}, {0, 6}, {40, 0}, {-32, 22}, {-33, 0}, {-2147483647 - 1, 0}};
    for (const auto& c : times) {
        EXPECT_EQ(std::string(MakeTimePadding(c.length)), std::string(c.blanks, ' ')) << c.length;
    }
    // The real texts of the seal: every date format is centred within 12 characters.
    for (int n = 1; n <= 15; ++n) {
        std::string date;
        LVDateAndTimeFormat::FormatDate(1704164645, 0, n, date);
        // Blanks are counted on both sides. The limit is 13 and not 12 because an 11 character
        // date with its half blank rounded up comes to 1 + 11 + 1.
        EXPECT_LE(std::string(MakeDatePadding(n, date)).size() * 2 + date.size(), 13u) << n;
    }
}

TEST(FieldName, FiftyBytesOrMoreAreRefused) {
    EXPECT_EQ(CodeOf([] { CheckFieldName(49); }), 0);
    EXPECT_EQ(CodeOf([] { CheckFieldName(0); }), 0);
    EXPECT_EQ(CodeOf([] { CheckFieldName(50); }), 2017);
    // The limit is exclusive, as it is for field names: 99 is taken and 100 is not.
    EXPECT_TRUE(IsTakenFreeText(99));
    EXPECT_FALSE(IsTakenFreeText(100));
}

// The first flag decides whenever it is set. With neither flag there is no key and the result is
// null, so it must be tested before it is used as text.
TEST(SignatureDictionary, BuildPropertiesKeyAndDateHole) {
    EXPECT_STREQ(SelectBuildPropertiesKey(true, true), "Prop_Build");
    EXPECT_STREQ(SelectBuildPropertiesKey(true, false), "Prop_Build");
    EXPECT_STREQ(SelectBuildPropertiesKey(false, true), "PropBuild");
    EXPECT_EQ(SelectBuildPropertiesKey(false, false), nullptr);
    // The "M" placeholder has the length of the text the writer puts there later.
    for (int minutes : {0, 540, -210, -1439, 1}) {
        const char* text = TPDFTime::FormatPdfDate(1704164645, minutes * 60, true);
        ASSERT_NE(text, nullptr);
        // The two functions must change together, or the date would not match the room kept for
        // it. The offsets cover zero, both signs, a half hour and nearly a full day.
        EXPECT_EQ(std::string(text).size(), StampDateTextLength(minutes * 60)) << minutes;
    }
}
