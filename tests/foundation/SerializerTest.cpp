/*
 * Checks the byte stream that the serializer writes and reads, in its plain form and in the tagged
 * form where a type byte precedes each value. Writes append to the stream, and reads advance a
 * separate read position, so values must be read in the order they were written. The error tests
 * fix which failures move that position and which leave it alone. Refused tags and buffers raise
 * an LVException with a code, while reading past the end raises CInvalidArgException.
 */
#include "BinarySerializer.h"
#include "LVException.h"
#include "MfcExceptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Copies out the whole stream, including bytes already read, and leaves the read position where it
// is, so a test can still read afterwards.
std::vector<std::uint8_t> Bytes(const BinarySerializer& s) {
    std::vector<std::uint8_t> out(s.GetSize());
    s.GetBuffer(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}
// Returns the code of the LVException that fn throws, or 0 if it returns normally. Exceptions of
// unrelated types pass through.
int CodeOf(auto&& fn) {
    try {
        fn();
    } catch (const LVException& e) {
        return e.GetCode();
    }
    return 0;
}
} // namespace

TEST(BinarySerializer, PlainLayoutRoundTrip) {
    BinarySerializer s;
    EXPECT_EQ(s.WriteInt(258), 4);
    EXPECT_EQ(s.WriteShort(-2), 2);
    // Values are stored low byte first: 258 is 0x0102 and becomes 02 01 00 00, and -2 becomes FE
    // FF.
    EXPECT_EQ(Bytes(s), (std::vector<std::uint8_t>{0x02, 0x01, 0x00, 0x00, 0xFE, 0xFF}));
    std::int32_t i = 0;
    std::int16_t sh = 0;
    s.ReadInt(i);
    s.ReadShort(sh);
    EXPECT_EQ(i, 258);
    EXPECT_EQ(sh, -2);
}

TEST(BinarySerializer, TaggedLayouts) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*write)(BinarySerializer&);
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"bytes",
         [](BinarySerializer& s) {
             const std::uint8_t abc[] = {0x41, 0x42, 0x43};
             // The return value counts the data only. The stream holds 8 bytes: the tag 09, a
             // four-byte length and the three data bytes.
             EXPECT_EQ(s.WriteBytes(abc, 3), 3);
         },
         {0x09, 0x03, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43}},
        {"uint", [](BinarySerializer& s) { EXPECT_EQ(s.WriteUInt(1), 4); }, {0x05, 0x01, 0x00, 0x00, 0x00}},
        {"char", [](BinarySerializer& s) { s.WriteChar(-1); }, {0x00, 0xFF}},
        {"ushort", [](BinarySerializer& s) { s.WriteUShort(0x1234); }, {0x03, 0x34, 0x12}},
        {"long", [](BinarySerializer& s) { s.WriteLong(-1); }, {0x06, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ulong", [](BinarySerializer& s) { s.WriteULong(2); }, {0x07, 0x02, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        BinarySerializer s(true);
        c.write(s);
        EXPECT_EQ(Bytes(s), c.bytes) << c.name;
    }
}

TEST(BinarySerializer, TaggedReadBackAndArrays) {
    BinarySerializer s(true);
    const std::uint8_t data[] = {1, 2, 3, 4};
    s.WriteUChar(200);
    s.WriteBytes(data, 4);
    std::uint8_t uc = 0;
    s.ReadUChar(uc);
    EXPECT_EQ(uc, 200);
    // Peeking does not consume the tag or the length, so the ReadByteArray below still finds the
    // complete array.
    EXPECT_EQ(s.PeekArrayLength(), 4u);
    std::uint8_t out[4] = {};
    std::uint32_t n = 0;
    s.ReadByteArray(out, n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out[3], 4);
}

TEST(BinarySerializer, Errors) {
    BinarySerializer tagged(true);
    tagged.WriteShort(5);
    std::int32_t v = 0;
    // The stream holds a short, so its tag does not match the int asked for.
    EXPECT_EQ(CodeOf([&] { tagged.ReadInt(v); }), 4001);
    EXPECT_EQ(tagged.GetReadPosition(), 0u); // a refused tag does not move the read position
    // The same unread short is then refused as an array, with a code of its own.
    EXPECT_EQ(CodeOf([&] { tagged.PeekArrayLength(); }), 4002);

    BinarySerializer s;
    s.WriteInt(1);
    std::uint8_t small[3];
    // The capacity has to cover the whole stream: 3 bytes are too few for 4, and nothing is cut
    // short.
    EXPECT_EQ(CodeOf([&] { s.GetBuffer(small, 3); }), 4000);
    EXPECT_EQ(CodeOf([&] { s.GetBuffer(nullptr, 100); }), 4000);
    EXPECT_EQ(CodeOf([&] { s.SetBuffer(nullptr, 0); }), 4000);
    EXPECT_EQ(s.GetSize(), 4u); // a refused SetBuffer leaves the stream

    std::int16_t a = 0, b = 0;
    // Without tags the reader may split a value: the two shorts use up the four bytes of the int,
    // and a third finds nothing left.
    s.ReadShort(a);
    s.ReadShort(b);
    EXPECT_THROW(s.ReadShort(a), CInvalidArgException);
}

TEST(BinarySerializer, SetBufferKeepsReadPosition) {
    BinarySerializer s;
    s.WriteShort(7);
    std::int16_t v = 0;
    s.ReadShort(v);
    const std::uint8_t fresh[] = {9, 0};
    // The new content is again 2 bytes long and the position stays at 2, so the reader is already
    // at the end until Rewind is called.
    s.SetBuffer(fresh, 2);
    EXPECT_EQ(s.GetReadPosition(), 2u);
    EXPECT_THROW(s.ReadShort(v), CInvalidArgException);
    s.Rewind();
    s.ReadShort(v);
    EXPECT_EQ(v, 9);
}

TEST(BinarySerializer, PastTheEndKeepsConsumedBytes) {
    BinarySerializer s;
    const std::uint8_t three[] = {1, 2, 3};
    s.SetBuffer(three, 3);
    std::int32_t v = 0;
    EXPECT_THROW(s.ReadInt(v), CInvalidArgException);
    // The three bytes that were there count as consumed although the read of four failed, unlike a
    // refused tag.
    EXPECT_EQ(s.GetReadPosition(), 3u);
}
