/*
 * Checks the SHA-1 and MD5 classes and the lower hash functions beneath names such as
 * KELDORHashInitEx against fixed digests, compared as upper-case hex text. Input goes in through
 * one or more updates, and a final call then writes out the digest, so the order is start, update,
 * finish. The tests cut the same input in different ways, because the result may depend only on
 * the bytes and not on the cuts. They also pin down what happens with short buffers, null handles,
 * an unknown algorithm number and a context duplicated halfway.
 */
#include "BinaryTextConverter.h"
#include "VKMessageDigest.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Feeds the input to D in at most the given number of pieces and returns the digest as hex. D has
// to offer Update, Final and a constant kLength, and has to be ready for Update once constructed,
// since Init is not called here.
template <typename D>
std::string DigestHex(const std::string& input, std::size_t pieces) {
    D d;
    // The division rounds up so that no tail is left for an extra piece: 80 bytes in 3 pieces give
    // a step of 27 and updates of 27, 27 and 26 bytes. Three bytes in 7 pieces give a step of 1
    // and so only three updates.
    std::size_t step = pieces ? (input.size() + pieces - 1) / pieces : input.size();
    // Only an empty input gives a step of 0. The loop then runs no Update at all, so the empty
    // vector checks Final straight after construction.
    if (step == 0) step = 1;
    for (std::size_t pos = 0; pos < input.size(); pos += step)
        EXPECT_TRUE(d.Update(input.substr(pos, step)));
    std::uint8_t out[D::kLength];
    EXPECT_TRUE(d.Final(out, sizeof out));
    return lvhex::Encode(out, sizeof out);
}
} // namespace

struct Vector {
    std::string input;
    const char* sha1;
    const char* md5;
};

TEST(Digests, KnownVectorsInSeveralUpdates) {
    const std::string million(1000000, 'a');
    const Vector vectors[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", "900150983CD24FB0D6963F7D28E17F72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1",
         "8215EF0796A20BCAAAE116D3876C664A"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "50ABF5706A150990A08B2C5EA40FA0E585554732", "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {million, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F", "7707D6AE4E027C70EEA2A935C2296F21"},
    };
    for (const Vector& v : vectors) {
        // One piece is the plain case. Three and seven cut the longer inputs at places that are
        // not multiples of 64, the block size of both algorithms, so bytes must be carried over
        // between updates.
        for (std::size_t pieces : {1u, 3u, 7u}) {
            EXPECT_EQ(DigestHex<VKSHA1>(v.input, pieces), v.sha1) << v.input.size() << "/" << pieces;
            EXPECT_EQ(DigestHex<VKMD5>(v.input, pieces), v.md5) << v.input.size() << "/" << pieces;
        }
    }
}

TEST(Digests, ShortOutputBuffers) {
    VKSHA1 sha;
    sha.Update(std::string("abc"));
    std::uint8_t out[20];
    // The fill is a marker: if the refused Final had written to the buffer, the first byte would
    // no longer be 0xEE.
    std::fill(std::begin(out), std::end(out), 0xEE);
    // SHA-1 needs 20 bytes, so a capacity of 19 is refused. The failed call still ends the
    // context, and Init is needed before more data is accepted.
    EXPECT_FALSE(sha.Final(out, 19));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_FALSE(sha.Update(std::string("x"))); // the context is gone after Final
    EXPECT_TRUE(sha.Init());
    EXPECT_TRUE(sha.Update(std::string("abc")));
    EXPECT_TRUE(sha.Final(out, 20));
    // 0xA9 is the first byte of the SHA-1 of "abc" alone, which shows that nothing of the earlier
    // round survived Init.
    EXPECT_EQ(out[0], 0xA9);

    VKMD5 md5;
    md5.Update(std::string("abc"));
    std::uint8_t eight[8];
    // MD5 differs from SHA-1 here: a buffer of 8 bytes is accepted and receives the first half of
    // the 16-byte digest.
    EXPECT_TRUE(md5.Final(eight, 8));
    EXPECT_EQ(lvhex::Encode(eight, 8), "900150983CD24FB0");
}

TEST(Digests, DestroyWithoutFinalReleasesContext) {
    // Leak detection in the sanitizer build catches a context that is not released.
    for (int i = 0; i < 10; ++i) {
        VKSHA1 sha;
        sha.Update(std::string("partial"));
    }
}

TEST(CoreDigests, RecordCarriesOidAndLength) {
    struct Alg {
        int id;
        const char* oid;
        unsigned length;
        // The first four digest bytes of "abc" as eight hex digits, enough to tell the algorithms
        // apart.
        const char* abcPrefix;
    };
    const Alg algs[] = {
        {KELDOR_HASH_SHA1, "1.3.14.3.2.26", 20, "A9993E36"},
        {KELDOR_HASH_MD5, "1.2.840.113549.2.5", 16, "90015098"},
        {KELDOR_HASH_SHA256, "2.16.840.1.101.3.4.2.1", 32, "BA7816BF"},
        {KELDOR_HASH_SHA384, "2.16.840.1.101.3.4.2.2", 48, "CB00753F"},
        {KELDOR_HASH_SHA512, "2.16.840.1.101.3.4.2.3", 64, "DDAF35A1"},
    };
    for (const Alg& a : algs) {
        KELDORHashHandle h = nullptr;
        ASSERT_EQ(KELDORHashInitEx(&h, a.id), KELDOR_OK);
        ASSERT_EQ(KELDORHashUpdateEx(h, "ab", 2), KELDOR_OK);
        ASSERT_EQ(KELDORHashUpdateEx(h, "c", 1), KELDOR_OK);
        DigestRecord rec;
        ASSERT_EQ(KELDORHashFinalEx(h, &rec), KELDOR_OK);
        EXPECT_STREQ(rec.oid, a.oid);
        EXPECT_EQ(rec.length, a.length);
        EXPECT_EQ(lvhex::Encode(rec.digest, 4), a.abcPrefix);
    }
    // The handle starts as a non-null dummy, so finding null afterwards proves that the failed
    // call itself cleared it.
    KELDORHashHandle h = reinterpret_cast<KELDORHashHandle>(1);
    EXPECT_EQ(KELDORHashInitEx(&h, 6), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(KELDORHashUpdateEx(nullptr, "a", 1), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORHashFinalEx(nullptr, nullptr), KELDOR_ERR_BAD_ARGUMENT);
}

// A copy goes on from the state it was taken in, and neither context disturbs the other.
TEST(CoreDigests, DuplicateContinuesFromTheCopiedState) {
    KELDORHashHandle prefix = nullptr;
    ASSERT_EQ(KELDORHashInitEx(&prefix, KELDOR_HASH_SHA512), KELDOR_OK);
    ASSERT_EQ(KELDORHashUpdateEx(prefix, "ab", 2), KELDOR_OK);
    KELDORHashHandle copy = nullptr;
    ASSERT_EQ(KELDORHashDuplicateEx(prefix, &copy), KELDOR_OK);
    ASSERT_NE(copy, nullptr);
    // The two contexts now part: the source becomes "abd" and the copy "abc". Updating the source
    // first would spoil the copy's digest if they shared state.
    ASSERT_EQ(KELDORHashUpdateEx(prefix, "d", 1), KELDOR_OK);
    ASSERT_EQ(KELDORHashUpdateEx(copy, "c", 1), KELDOR_OK);
    DigestRecord abd{}, abc{};
    ASSERT_EQ(KELDORHashFinalEx(prefix, &abd), KELDOR_OK);
    ASSERT_EQ(KELDORHashFinalEx(copy, &abc), KELDOR_OK);
    EXPECT_EQ(lvhex::Encode(abc.digest, 4), "DDAF35A1");
    EXPECT_STREQ(abc.oid, "2.16.840.1.101.3.4.2.3");
    EXPECT_NE(lvhex::Encode(abd.digest, 4), "DDAF35A1");

    KELDORHashHandle none = reinterpret_cast<KELDORHashHandle>(1);
    EXPECT_EQ(KELDORHashDuplicateEx(nullptr, &none), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(none, nullptr);
}
