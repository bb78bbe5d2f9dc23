/*
 * Pins the binary layout of the time stamp record and the limits of its in-memory form. A filled
 * record is written through BinarySerializer as a header record (format version, part A, part B)
 * or as a server record, and the bytes are checked at fixed offsets or read back into a fresh
 * record. The format version decides the size of both parts, so a reader must have it before it
 * reads them. Other tests cover refused sizes, zone arithmetic, setter limits and the ownership of
 * the token when records are copied.
 */
#include "BinarySerializer.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "MfcExceptions.h"
#include "PDFTimeStampInfo.h"
#include "TimeStampSignatureFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies out the whole content, whatever has been read so far. The empty case skips the call
// because data() of an empty vector may be null.
std::vector<std::uint8_t> BytesOf(const BinarySerializer& s) {
    std::vector<std::uint8_t> b(s.GetSize());
    if (!b.empty()) s.GetBuffer(b.data(), s.GetSize());
    return b;
}

// Reads four bytes with the lowest first, so D4 C3 B2 A1 gives 0xA1B2C3D4 on a host of either byte
// order. The casts come before the shifts because a byte promoted to int could overflow when moved
// up by 24. The caller must make sure that at + 3 lies inside b.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A record with a distinct value in every serialised field.
PDFTimeStampInfo Filled(int major, int minor) {
    PDFTimeStampInfo r;
    r.SetFormatVersion(major, minor);
    r.SetStampType(170);
    r.SetZoneCode(32400);
    r.SetZoneId(12);
    r.SetZoneLabel("JST");
    r.SetZoneType(3);
    // Negative, so that a reader or writer that loses the sign of the 16-bit field is noticed.
    r.SetZoneAdjustment(-1800);
    r.SetFaceType(1);
    r.SetSealLayerObjectNumber(41);
    r.SetDateFormatGroup(2);
    r.SetDateFormatIndex(5);
    r.SetTimeFormatGroup(1);
    r.SetTimeFormatIndex(3);
    r.SetDateTextPosition(1234);
    r.SetTimeTextPosition(1260);
    r.SetZoneTextPosition(1290);
    r.SetServerVersionMajor(4);
    r.SetServerVersionMinor(7);
    r.SetIssuerKind(1);
    r.SetServerNumber(99);
    r.SetStampTime(0xF0000000u); // after 2038 as unsigned seconds
    r.SetServerValue32(0xA1B2C3D4u);
    r.SetServerValue16a(0x1122);
    r.SetServerValue16b(0x3344);
    r.SetVerificationKeyId(0xCAFEBABEu);
    return r;
}

// For 1.0 to 1.2 the record version is the minor number plus 2. Major 0 gives 1, and the unknown
// versions 1.3 and 2.0 give 0; these use the same part sizes as 1.1.
TEST(LegacyRecord, PartSizesPerVersion) {
    struct Case {
        int major, minor;
        int recordVersion;
        int partA, partB;
    } cases[] = {
        {1, 0, 2, 12, 28}, {1, 1, 3, 12, 20}, {1, 2, 4, 38, 24},
        {0, 7, 1, 12, 20}, {1, 3, 0, 12, 20}, {2, 0, 0, 12, 20},
    };
    for (const Case& c : cases) {
        PDFTimeStampInfo r = Filled(c.major, c.minor);
        EXPECT_EQ(r.GetRecordVersion(), c.recordVersion) << c.major << "." << c.minor;
        // One serializer for each part, so that GetSize() can be compared with the count the
        // writer returned.
        BinarySerializer a, b, header, server;
        EXPECT_EQ(r.WritePartA(a), c.partA) << c.major << "." << c.minor;
        EXPECT_EQ(a.GetSize(), static_cast<std::uint32_t>(c.partA));
        EXPECT_EQ(r.WritePartB(b), c.partB) << c.major << "." << c.minor;
        EXPECT_EQ(b.GetSize(), static_cast<std::uint32_t>(c.partB));
        // The 8 bytes are the major and minor version, 32 bits each; version 1.2 therefore comes
        // to 8 + 38 + 24 = 70.
        EXPECT_EQ(r.WriteHeaderRecord(header), 8 + c.partA + c.partB);
        EXPECT_EQ(r.WriteServerRecord(server, false), 32);
        if (c.major == 1 && c.minor <= 2) {
            // What the writers produce is what the contents reader hands back for that version.
            const lvsig::LegacyContentsLayout layout = lvsig::GetLegacyContentsLayout(c.minor);
            EXPECT_EQ(layout.partA, static_cast<std::size_t>(c.partA));
            EXPECT_EQ(layout.partB, static_cast<std::size_t>(c.partB));
            EXPECT_EQ(layout.serverRecord, 32u);
        }
    }
}

// The offsets follow from the field widths. Part A starts behind the 8 version bytes, and its 38
// bytes put part B at 8 + 38 = 46.
TEST(LegacyRecord, Version12ByteLayout) {
    const PDFTimeStampInfo r = Filled(1, 2);
    BinarySerializer s;
    r.WriteHeaderRecord(s);
    const std::vector<std::uint8_t> b = BytesOf(s);
    ASSERT_EQ(b.size(), 8u + 38 + 24);
    EXPECT_EQ(U32(b, 0), 1u);
    EXPECT_EQ(U32(b, 4), 2u);
    // part A at 8
    EXPECT_EQ(U32(b, 8), 170u);
    EXPECT_EQ(U32(b, 12), 32400u);
    EXPECT_EQ(U16(b, 16), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[18]), 3), "JST");
    EXPECT_EQ(b[21], 0);
    // The label field covers bytes 18 to 37, padded with zeros, so the zone type follows at 18 +
    // 20 = 38. A label of the full 20 characters leaves no room for a terminator in the record.
    EXPECT_EQ(U16(b, 38), 3);
    // U16 gives 63736 here; the cast to a signed 16-bit value turns it back into 63736 - 65536 =
    // -1800.
    EXPECT_EQ(static_cast<std::int16_t>(U16(b, 40)), -1800);
    EXPECT_EQ(U32(b, 42), 1u);
    // part B at 46
    EXPECT_EQ(U32(b, 46), 41u);
    EXPECT_EQ(U16(b, 50), 2);
    // Four 16-bit format numbers start at 50, so the last, the time format index, lies at 50 + 3 *
    // 2 = 56.
    EXPECT_EQ(U16(b, 56), 3);
    EXPECT_EQ(U32(b, 58), 1234u);
    EXPECT_EQ(U32(b, 62), 1260u);
    EXPECT_EQ(U32(b, 66), 1290u);
}

// Part B of version 1.0 has a 4-byte object number, four 4-byte format numbers and two 4-byte text
// positions: 4 + 16 + 8 = 28. It has no place for the zone text position.
TEST(LegacyRecord, Version10KeepsThirtyTwoBitFormats) {
    PDFTimeStampInfo r = Filled(1, 0);
    r.SetDateFormatGroup(-1);
    BinarySerializer s;
    r.WritePartB(s);
    const std::vector<std::uint8_t> b = BytesOf(s);
    ASSERT_EQ(b.size(), 28u);
    // The unset value -1 must fill all 32 bits; widening it from 16 bits without its sign would
    // give 0x0000FFFF.
    EXPECT_EQ(U32(b, 4), 0xFFFFFFFFu);
    EXPECT_EQ(U32(b, 8), 5u);
    EXPECT_EQ(U32(b, 16), 3u);
    EXPECT_EQ(U32(b, 20), 1234u);
    EXPECT_EQ(U32(b, 24), 1260u);
}

TEST(LegacyRecord, HeaderAndServerRecordReadBack) {
    for (int minor : {0, 1, 2}) {
        const PDFTimeStampInfo src = Filled(1, minor);
        BinarySerializer s;
        src.WriteHeaderRecord(s);
        // The same serializer was just written to, so reading has to be set back to the first
        // byte.
        s.Rewind();
        PDFTimeStampInfo dst;
        // Must come before the parts: ReadPartA and ReadPartB take their layout from the version
        // now held in dst.
        dst.ReadFormatVersion(s);
        ASSERT_EQ(dst.GetFormatVersionMajor(), 1);
        ASSERT_EQ(dst.GetFormatVersionMinor(), minor);
        dst.ReadPartA(s);
        dst.ReadPartB(s);
        // Both parts together must use up the record exactly; a reader with the wrong layout would
        // stop early or run short.
        EXPECT_EQ(s.GetReadPosition(), s.GetSize()) << minor;
        EXPECT_EQ(dst.GetStampType(), 170u);
        EXPECT_EQ(dst.GetZoneCode(), 32400);
        EXPECT_EQ(dst.GetFaceType(), 1);
        EXPECT_EQ(dst.GetSealLayerObjectNumber(), 41);
        EXPECT_EQ(dst.GetDateFormatIndex(), 5);
        EXPECT_EQ(dst.GetTimeFormatGroup(), 1);
        EXPECT_EQ(dst.GetTimeTextPosition(), 1260);
        // The zone id, label, type, adjustment and text position travel in version 1.2 alone. For
        // 1.0 and 1.1 the fresh record keeps its defaults, although src had these fields set.
        if (minor == 2) {
            EXPECT_EQ(dst.GetZoneId(), 12);
            EXPECT_STREQ(dst.GetZoneLabel(), "JST");
            EXPECT_EQ(dst.GetZoneType(), 3);
            EXPECT_EQ(dst.GetZoneAdjustment(), -1800);
            EXPECT_EQ(dst.GetZoneTextPosition(), 1290u);
        } else {
            EXPECT_EQ(dst.GetZoneId(), 0);
            EXPECT_EQ(dst.GetZoneTextPosition(), 0u);
        }
    }

    const PDFTimeStampInfo src = Filled(1, 1);
    BinarySerializer s;
    src.WriteServerRecord(s, false);
    s.Rewind();
    // No format version is set here, since the server record does not need one to be read.
    PDFTimeStampInfo dst;
    dst.ReadServerRecord(s);
    EXPECT_EQ(dst.GetServerVersionMajor(), 4u);
    EXPECT_EQ(dst.GetServerVersionMinor(), 7u);
    EXPECT_EQ(dst.GetIssuerKind(), 1u);
    EXPECT_EQ(dst.GetServerNumber(), 99u);
    EXPECT_EQ(dst.GetStampTime(), 0xF0000000u);
    EXPECT_EQ(dst.GetServerValue32(), 0xA1B2C3D4u);
    EXPECT_EQ(dst.GetServerValue16a(), 0x1122);
    EXPECT_EQ(dst.GetServerValue16b(), 0x3344);
    EXPECT_EQ(dst.GetVerificationKeyId(), 0xCAFEBABEu);
}

// The digest sits between the two 16-bit values and the key id. It takes bytes 28 to 47, which
// moves the key id from 28 to 48 and the size from 32 to 32 + 20 = 52.
TEST(LegacyRecord, SignedServerRecordCarriesTheDigest) {
    PDFTimeStampInfo r = Filled(1, 2);
    std::uint8_t digest[20];
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(0xA0 + i);
    r.SetDocumentDigest(LVHashValue(digest, 20));
    BinarySerializer s;
    EXPECT_EQ(r.WriteServerRecord(s, true), 52);
    const std::vector<std::uint8_t> b = BytesOf(s);
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(U16(b, 24), 0x1122);
    EXPECT_EQ(U16(b, 26), 0x3344);
    EXPECT_EQ(0, std::memcmp(&b[28], digest, 20));
    EXPECT_EQ(U32(b, 48), 0xCAFEBABEu);
}

TEST(LegacyRecord, ServerRecordOfAnotherSizeIsRefused) {
    // The reader takes exactly 32 bytes. One byte less or more is refused, and so is 52, the size
    // of the record that carries a digest.
    for (std::uint32_t size : {0u, 31u, 33u, 52u}) {
        std::vector<std::uint8_t> bytes(size, 0x01);
        BinarySerializer s;
        if (size > 0) s.SetBuffer(bytes.data(), size);
        PDFTimeStampInfo r = Filled(1, 1);
        try {
            r.ReadServerRecord(s);
            ADD_FAILURE() << size;
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), lv::kErrBadDerLength) << size;
        }
        // The buffer is full of 0x01, so a key id stored before the size check would read
        // 0x01010101.
        EXPECT_EQ(r.GetVerificationKeyId(), 0xCAFEBABEu);
    }
    // An issuer kind above 1 in the record is ignored like the setter ignores it.
    std::vector<std::uint8_t> bytes(32, 0);
    // Byte 8 is the low byte of the issuer kind, behind the two 32-bit server version numbers. The
    // record already holds kind 1, which has to survive the 5.
    bytes[8] = 5;
    BinarySerializer s;
    s.SetBuffer(bytes.data(), 32);
    PDFTimeStampInfo r = Filled(1, 1);
    r.ReadServerRecord(s);
    EXPECT_EQ(r.GetIssuerKind(), 1u);
}

// The length is checked before the first field is stored, so a part that is one byte short changes
// nothing, although most of its fields could have been read. The failure is a
// CInvalidArgException, unlike the LVException of a server record with a wrong size.
TEST(LegacyRecord, ShortPartLeavesItsMembersAlone) {
    const PDFTimeStampInfo src = Filled(1, 2);
    BinarySerializer full;
    src.WritePartA(full);
    std::vector<std::uint8_t> bytes = BytesOf(full);
    BinarySerializer cut;
    cut.SetBuffer(bytes.data(), 37); // one byte short of part A
    PDFTimeStampInfo dst;
    // With version 1.2 part A needs 38 bytes; under 1.0 or 1.1, which need 12, the 37 bytes would
    // be enough.
    dst.SetFormatVersion(1, 2);
    // Set beforehand to show that the old label is not cleared ahead of the length check.
    dst.SetZoneLabel("OLD");
    EXPECT_THROW(dst.ReadPartA(cut), CInvalidArgException);
    EXPECT_EQ(dst.GetStampType(), 0xFFFFFFFFu);
    EXPECT_EQ(dst.GetZoneCode(), -1);
    EXPECT_EQ(dst.GetZoneId(), 0);
    EXPECT_STREQ(dst.GetZoneLabel(), "OLD");

    BinarySerializer fullB;
    src.WritePartB(fullB);
    bytes = BytesOf(fullB);
    BinarySerializer cutB;
    cutB.SetBuffer(bytes.data(), 23);
    EXPECT_THROW(dst.ReadPartB(cutB), CInvalidArgException);
    EXPECT_EQ(dst.GetSealLayerObjectNumber(), -1);
    EXPECT_EQ(dst.GetDateFormatGroup(), -1);
}

// Version 1.0 stores codes, where 258 means 32400 seconds, 257 means 0 and others give -1. Later
// versions store the seconds themselves, so 258 stays 258. The display offset adds the adjustment,
// for example -18000 + 3600 = -14400, and falls back to the raw code when a 1.0 code is unknown:
// 3600 gives -1 but displays as 3600.
TEST(LegacyRecord, ZoneOffsets) {
    struct Case {
        int major, minor, code, adjustment;
        int offset, display;
    } cases[] = {
        {1, 0, 258, 0, 32400, 32400},
        {1, 0, 257, 0, 0, 0},
        {1, 0, 3600, 0, -1, 3600},
        {1, 0, 257, 1800, 0, 1800},
        {1, 1, 258, 0, 258, 258},
        {1, 2, -18000, 3600, -18000, -14400},
        // Zone codes of a damaged record: the sum stays within int.
        {1, 2, INT_MIN, -1800, INT_MIN, INT_MIN},
        {1, 1, INT_MAX, 1, INT_MAX, INT_MAX},
        {1, 0, INT_MAX, -1, -1, INT_MAX - 1},
    };
    for (const Case& c : cases) {
        PDFTimeStampInfo r;
        r.SetFormatVersion(c.major, c.minor);
        r.SetZoneCode(c.code);
        r.SetZoneAdjustment(static_cast<std::int16_t>(c.adjustment));
        EXPECT_EQ(r.GetZoneOffset(), c.offset) << c.major << "." << c.minor << " " << c.code;
        EXPECT_EQ(r.GetDisplayZoneOffset(), c.display) << c.major << "." << c.minor << " " << c.code;
    }
}

TEST(LegacyRecord, SettersKeepTheirLimits) {
    PDFTimeStampInfo r;
    // The 25 letters are cut to the first 20, A to T, without an error.
    r.SetZoneLabel("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(r.GetZoneLabel(), "ABCDEFGHIJKLMNOPQRST");
    r.SetZoneLabel("UTC");
    EXPECT_STREQ(r.GetZoneLabel(), "UTC"); // cleared before copying
    r.SetIssuerKind(1);
    r.SetIssuerKind(2);
    EXPECT_EQ(r.GetIssuerKind(), 1u);

    std::uint8_t block[300];
    for (int i = 0; i < 300; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    // Lengths outside 0 to 256 are ignored silently, so the block stays empty.
    r.SetSignatureBlock(block, 257);
    r.SetSignatureBlock(block, -1);
    EXPECT_EQ(r.GetSignatureBlockLength(), 0);
    r.SetSignatureBlock(block, 128);
    EXPECT_EQ(r.GetSignatureBlockLength(), 128);

    std::uint8_t out[256] = {};
    EXPECT_FALSE(r.GetSignatureBlock(out, 257));
    EXPECT_FALSE(r.GetSignatureBlock(out, -1));
    // The size passed is the room in out, not the number of bytes wanted: 100 is too little for
    // the 128 stored, while 256 is enough.
    EXPECT_FALSE(r.GetSignatureBlock(out, 100)); // smaller than the stored block
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(r.GetSignatureBlock(out, 256));
    EXPECT_EQ(0, std::memcmp(out, block, 128));
    EXPECT_EQ(0, std::memcmp(r.GetSignatureBlockCopy(), block, 128));
    // The source holds 128 at this index, so a zero shows that the copy ends with the stored
    // block.
    EXPECT_EQ(r.GetSignatureBlockCopy()[128], 0);
}

TEST(LegacyRecord, CheckBlockCopyNeverShowsAnotherRecordsBlock) {
    std::uint8_t block[256];
    std::memset(block, 0x5A, sizeof block);
    PDFTimeStampInfo full, partial;
    full.SetCheckBlock(block, 256);
    partial.SetCheckBlock(block, 100);
    // Read before the partial record, so that a buffer shared between records would still be full
    // of 0x5A when the next copy is asked for.
    EXPECT_EQ(full.GetCheckBlockCopy()[255], 0x5A);
    const std::uint8_t* copy = partial.GetCheckBlockCopy();
    // A block shorter than 256 bytes comes back as 256 zeros; not even its own 100 bytes are
    // shown.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(copy[i], 0) << i;
}

TEST(LegacyRecord, ConstructionAndCopies) {
    PDFTimeStampInfo r(nullptr, host::CosObj{5, 0});
    EXPECT_EQ(r.GetVerifyResult(), 1);
    EXPECT_EQ(r.GetDateFormatGroup(), -1);
    EXPECT_EQ(r.GetTimeFormatIndex(), -1);
    EXPECT_EQ(r.GetSealLayerObjectNumber(), -1);
    EXPECT_EQ(r.GetZoneCode(), -1);
    EXPECT_EQ(r.GetFaceType(), -1);
    EXPECT_EQ(r.GetDateTextPosition(), -1);
    EXPECT_EQ(r.GetPageIndex(), -1);
    EXPECT_EQ(r.GetFlags(), 0);
    EXPECT_EQ(r.GetSignatureField().a, 5u);
    EXPECT_EQ(r.NewInstance(), nullptr);

    r.SetToken(reinterpret_cast<const std::uint8_t*>("legacy"), 6);
    r.AddByteRange(HashByteRange(0, 10));
    r.SetName("name");
    r.SetVerifyResult(3);
    std::uint8_t block[256];
    std::memset(block, 7, sizeof block);
    r.SetCheckBlock(block, 256);

    PDFTimeStampInfo copy(r);
    // Different pointers with equal bytes: each record has its own token buffer, so one can be
    // destroyed without harming the other.
    EXPECT_NE(copy.GetToken(), r.GetToken());
    ASSERT_EQ(copy.GetTokenLength(), 6);
    EXPECT_EQ(0, std::memcmp(copy.GetToken(), "legacy", 6));
    EXPECT_EQ(copy.GetByteRanges().size(), 1u);
    EXPECT_EQ(copy.GetName(), CString("name"));
    EXPECT_EQ(copy.GetVerifyResult(), 3);
    EXPECT_EQ(copy.GetCheckBlockLength(), 256);

    PDFTimeStampInfo assigned;
    assigned = r;
    EXPECT_NE(assigned.GetToken(), r.GetToken());
    EXPECT_EQ(assigned.GetTokenLength(), 6);
    // The reference leads back to the same object. An assignment that released its token before
    // copying would lose it here.
    const PDFTimeStampInfo& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetTokenLength(), 6);

    // Growing the vector and erasing its first element copy or move records around, and the token
    // must survive both.
    std::vector<PDFTimeStampInfo> records;
    records.push_back(r);
    records.push_back(copy);
    records.erase(records.begin());
    EXPECT_EQ(records[0].GetTokenLength(), 6);

    // CopyFrom takes the base copy only.
    PDFTimeStampInfo base;
    // The signature field comes over, while the token, the byte ranges and the verify result stay
    // at their defaults; r has verify result 3, base keeps 1.
    base.CopyFrom(r);
    EXPECT_EQ(base.GetTokenLength(), 0);
    EXPECT_TRUE(base.GetByteRanges().empty());
    EXPECT_EQ(base.GetVerifyResult(), 1);
    EXPECT_EQ(base.GetSignatureField().a, 5u);
}

} // namespace
