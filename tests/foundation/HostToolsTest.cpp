// Host tools that need no document (version check, path form) and the PDF helpers (date literals,
// escapes, keys, record versions).
#include "LVException.h"
#include "HostSlots.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "OpensslCrypt.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <ostream>

namespace {

// The word the fake host reports. It is shared by all cases, so each one sets it before asking for
// the version.
std::uint32_t gVersionWord = 0;
std::uint32_t Version() { return gVersionWord; }

// A host whose AcroView 7 answers gVersionWord.
void InstallVersionHost() {
    // Table and slots are static because InstallTable is given their address, and they must
    // outlive this function. The array ends exactly at the version slot, and every other slot
    // stays null.
    static void* slots[host::view::kGetVersion + 1] = {};
    static const host::Table view{"AcroView", 1, host::view::kGetVersion + 1, slots};
    slots[host::view::kGetVersion] = host::SlotEntry<host::view::kGetVersion, &Version>();
    host::InstallTable(&view);
}

// One host version with the result code and version text expected for it.
struct VersionCase {
    int major, minor, update;
    int result;
    const char* text;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "host " << c.major << "." << c.minor << "." << c.update; }

class HostVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HostVersion, IsCheckedAgainstTheSupportedMajors) {
    const VersionCase& c = GetParam();
    InstallVersionHost();
    // Major goes into the bits from 16 up, minor into bits 8 to 15 and update into the low byte,
    // so 24.1.5 becomes 0x00180105.
    gVersionWord = (static_cast<std::uint32_t>(c.major) << 16) | (static_cast<std::uint32_t>(c.minor) << 8) |
                   static_cast<std::uint32_t>(c.update);
    const char* product = nullptr;
    const char* version = nullptr;
    EXPECT_EQ(LVPDFTools::CheckHostVersion(&product, &version), c.result);
    // The update number appears only when it is not zero: 24.1.0 reads "24.1", while 24.1.5 reads
    // "24.1.5".
    EXPECT_STREQ(version, c.text);
    EXPECT_STREQ(product, "Acrobat");
    EXPECT_STREQ(LVPDFTools::GetMinimumHostVersionText(), "17.0.0");
}

// The cases sit on the edges of the supported range: 16 is below it and gives 3, 17 and 24 give 1,
// and 25 is above it and gives 4.
INSTANTIATE_TEST_SUITE_P(Majors, HostVersion,
                         ::testing::Values(VersionCase{16, 9, 0, 3, "16.9"}, VersionCase{17, 0, 0, 1, "17.0"},
                                           VersionCase{24, 1, 0, 1, "24.1"}, VersionCase{24, 1, 5, 1, "24.1.5"},
                                           VersionCase{25, 0, 0, 4, "25.0"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parts are joined with underscores, as in Host24_1_5.
                             return "Host" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor) +
                                    "_" + std::to_string(info.param.update);
                         });

TEST(HostPaths, DrivePathsGetADriveLetterOtherPathsTheUncForm) {
    // A single letter as the first part is taken as a drive. In the next case "srv" is longer and
    // becomes the server of a UNC path.
    EXPECT_EQ(std::string(LVPDFTools::ToWindowsPath("/C/Users/a/Doc.PDF").GetString()), "C:\\Users\\a\\Doc.PDF");
    EXPECT_EQ(std::string(LVPDFTools::ToWindowsPath("/srv/share/x.tmp").GetString()), "\\\\srv\\share\\x.tmp");
}

TEST(PdfHelpers, ALiteralWithoutAKeyIsTheDateInParentheses) {
    const char* date = "D:20250301120000Z";
    int out = 0;
    const char* literal = LVPDFTools::BuildPdfStringLiteral(reinterpret_cast<const std::uint8_t*>(date), 17, nullptr,
                                                            nullptr, 0, out, 0, 17);
    ASSERT_NE(literal, nullptr);
    // 17 date bytes plus the two parentheses.
    EXPECT_EQ(out, 19);
    EXPECT_EQ(std::string(literal, 19), std::string("(") + date + ")");
}

TEST(PdfHelpers, AnRc4LiteralIsAsWideAsItsHexFormAndPaddedWithBlanks) {
    const char* date = "D:20250301120000+09'00'";
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    OpensslRC4 rc4;
    int out = 0;
    const char* literal =
        LVPDFTools::BuildPdfStringLiteral(reinterpret_cast<const std::uint8_t*>(date), 23, &rc4, key, 5, out, 2, 23);
    ASSERT_NE(literal, nullptr);
    // Two hex digits for each of the 23 date bytes make 46, and the two delimiters bring it to 48.
    // The width does not depend on how many encrypted bytes need escaping.
    EXPECT_EQ(out, 48);
    EXPECT_EQ(literal[0], '(');
    // The literal, then blanks up to byte 47.
    const std::string text(literal, 48);
    // The search runs from the end because the encrypted bytes may contain a closing parenthesis
    // of their own; the last one closes the literal.
    const std::size_t close = text.find_last_of(')');
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(text.find_first_not_of(' ', close + 1), std::string::npos);
}

TEST(PdfHelpers, AnAesLiteralOfADateReserves98Bytes) {
    const char* date = "D:20250301120000Z";
    const std::uint8_t key[16] = {9};
    OpensslAES aes;
    int out = 0;
    ASSERT_NE(
        LVPDFTools::BuildPdfStringLiteral(reinterpret_cast<const std::uint8_t*>(date), 17, &aes, key, 16, out, 6, 17),
        nullptr);
    // 98 agrees with a 16-byte initialization vector and the 17 bytes padded to 32, which is 48
    // bytes, written as 96 hex digits between two delimiters.
    EXPECT_EQ(out, 98);
}

TEST(PdfHelpers, EscapesParenthesesBackslashAndControlBytes) {
    // The escaping works in place and the text grows, so the buffer is much larger than the 9
    // input bytes. Eight of them gain a backslash and only the letter stays single, which gives 9
    // + 8 = 17.
    std::uint8_t data[100] = {0x28, 0x0D, 'a', 0x5C, 0x29, 0x08, 0x09, 0x0A, 0x0C};
    const int n = LVPDFTools::EscapePdfString(data, 9, 99);
    EXPECT_EQ(n, 17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 17), "\\(\\ra\\\\\\)\\b\\t\\n\\f");
}

TEST(PdfHelpers, RecordVersionsKeysAndPatterns) {
    // The first number decides before the second: 0.9 is older and 2.0 newer than the version 1.2
    // that counts as equal.
    EXPECT_EQ(LVPDFTools::CompareRecordVersion(1, 2), 0);
    EXPECT_EQ(LVPDFTools::CompareRecordVersion(1, 3), 1);
    EXPECT_EQ(LVPDFTools::CompareRecordVersion(0, 9), -1);
    EXPECT_EQ(LVPDFTools::CompareRecordVersion(2, 0), 1);
    const char data[] = "abc/n2 def";
    // The length bounds the search, not the terminator. "def" takes up offsets 7 to 9, so it would
    // need a length of 10 and is not found within 9.
    EXPECT_EQ(LVPDFTools::FindBytes(data, "n2", 10), data + 4);
    EXPECT_EQ(LVPDFTools::FindBytes(data, "def", 9), nullptr); // must end inside the length
    EXPECT_EQ(LVPDFTools::FindBytes(data, "x", 0), nullptr);
    std::uint8_t pad[32] = {'a', 'b'};
    // The padding starts from its own first byte right after the two password bytes, so index 31
    // holds padding byte 31 - 2 = 29, counted from zero.
    LVPDFTools::PadPassword(pad, 2);
    EXPECT_EQ(pad[2], 0x28);
    EXPECT_EQ(pad[31], 0x53); // the padding's 30th byte
    try {
        const std::uint8_t o[32] = {};
        std::uint8_t password[33] = {};
        // The password is 33 bytes long, one more than the 32 bytes that a padded password fills,
        // and the call is expected to throw.
        LVPDFTools::ComputeObjectKeyFromPassword(5, password, 33, 1, 0, nullptr, 0, o, 2, true, 2);
        ADD_FAILURE() << "no exception";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), lv::kErrPasswordForKey);
    }
}

// The object key: MD5 of the file key's n bytes, 3 bytes of the number, 2 of the generation and,
// for AES, "sAlT" (checked against OpenSSL's MD5).
TEST(PdfHelpers, TheObjectKeyIsTheSaltedMd5OfTheFileKeyAndTheObject) {
    const std::uint8_t fileKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint8_t input[16 + 5 + 4];
    std::memcpy(input, fileKey, 16);
    // Number and generation are laid out low byte first: 0x1234 in three bytes is 34 12 00, and
    // generation 2 in two bytes is 02 00.
    const std::uint8_t tail[9] = {0x34, 0x12, 0x00, 0x02, 0x00, 's', 'A', 'l', 'T'};
    std::memcpy(input + 16, tail, 9);
    unsigned char expected[16];
    unsigned int len = 0;
    EVP_Digest(input, sizeof input, expected, &len, EVP_md5(), nullptr);
    const std::uint8_t* key = LVPDFTools::ComputeObjectKey(16, fileKey, 0x1234, 2, 6);
    EXPECT_EQ(std::memcmp(key, expected, 16), 0);
    // With 2 as the last argument the salt is left out, so only the first 16 + 5 = 21 bytes are
    // hashed.
    EVP_Digest(input, 21, expected, &len, EVP_md5(), nullptr);
    key = LVPDFTools::ComputeObjectKey(16, fileKey, 0x1234, 2, 2);
    EXPECT_EQ(std::memcmp(key, expected, 16), 0);
}

} // namespace
