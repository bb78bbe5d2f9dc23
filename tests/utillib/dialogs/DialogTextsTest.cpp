// The dialogs' text rules: names of identifiers, hexadecimal forms, serial numbers, the stamping
// time and its zone.
#include "DialogFixture.h"
#include "DialogTexts.h"

namespace dialogtests {
namespace {

using keldorutil::FormatHexBytes;
using keldorutil::FormatSerialNumber;
using keldorutil::HexDump;
using keldorutil::OidToName;

class DialogTexts : public utilcerts::LibraryTest {};

TEST_F(DialogTexts, IdentifiersHaveTheirNames) {
    const struct {
        const char* oid;
        const char* name;
    } cases[] = {
        {"1.2.840.113549.2.5", "MD5"},
        {"1.3.14.3.2.26", "SHA-1"},
        {"1.2.840.10040.4.3", "DSA with SHA-1 Encryption"},
        {"2.16.840.1.101.3.4.2.1", "SHA-256"},
        {"1.2.840.113549.1.1.11", "SHA-256 with RSA Encryption"},
        {"2.16.840.1.101.3.4.2.3", "SHA-512"},
        {"1.2.840.113549.1.1.13", "SHA-512 with RSA Encryption"},
        {"1.2.840.10045.4.3.2", "Unknown object identifier"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OidToName(c.oid), c.name) << c.oid;
    EXPECT_EQ(OidToName(nullptr), "");
}

TEST_F(DialogTexts, HexDumpBreaksLinesOnlyAfterSixtyFourBytes) {
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(HexDump(bytes.data(), 3), "000102");
    const CString sixtyFour = HexDump(bytes.data(), 64);
    EXPECT_EQ(sixtyFour.GetLength(), 128);
    EXPECT_EQ(sixtyFour.Find('\r'), -1);
    const CString sixtyFive = HexDump(bytes.data(), 65);
    EXPECT_EQ(sixtyFive.Mid(128, 2), "\r\n");
    EXPECT_EQ(sixtyFive.Right(2), "40");
    const CString all = HexDump(bytes.data(), 256);
    EXPECT_EQ(all.GetLength(), 4 * 130);
    EXPECT_EQ(all.Right(2), "\r\n"); // also after the last byte of a multiple of 64
    EXPECT_EQ(FormatHexBytes(bytes.data() + 250, 6), "FAFBFCFDFEFF");
}

TEST_F(DialogTexts, SerialNumbersHaveAnEvenNumberOfDigits) {
    const struct {
        std::uint32_t words[2];
        const char* text;
    } cases[] = {
        {{0, 0x1ABC}, "1ABC"},
        {{0, 0xABC}, "0ABC"},
        {{1, 0}, "0100000000"},
        {{0, 0}, "00"},
        {{0xFFFFFFFF, 0xFFFFFFFF}, "FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSerialNumber(c.words), c.text) << c.text;
}

TEST_F(DialogTexts, GenerationTimesThatCanBeShown) {
    const struct {
        const char* text;
        bool shown;
        const char* fraction;
    } cases[] = {
        {"20240501123045Z", true, ""},        {"20240501123045.5Z", true, "5"},
        {"20240501123045.125Z", true, "125"}, {"20240501123045", false, ""}, // no Z
        {"20240501123045.Z", false, ""},                                     // a point without digits
        {"20240501123045.1aZ", false, ""},                                   // a fraction with a non-digit
        {"2024050112304Z", false, ""},                                       // 13 digits
        {"202405011230450Z", false, ""},                                     // 15 digits
        {"2024050112304xZ", false, ""},       {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string fraction = "?";
        EXPECT_EQ(keldorutil::ShowableGenerationTime(c.text, &fraction), c.shown) << c.text;
        if (c.shown) {
            EXPECT_EQ(fraction, c.fraction) << c.text;
        }
    }
}

TEST_F(DialogTexts, StampTimeInTheChosenZone) {
    KELDORTimeStampInfo info{};
    std::strcpy(info.genTime, "20240501123045.5Z");
    const struct {
        std::optional<TimeZoneSelection> zone;
        const char* text;
    } cases[] = {
        {TimeZoneSelection{1, 0}, " 2024/05/01 12:30:45.5 UTC"},
        {TimeZoneSelection{1, 540}, " 2024/05/01 21:30:45.5 +09:00"},
        {TimeZoneSelection{1, -90}, " 2024/05/01 11:00:45.5 -01:30"},
        {TimeZoneSelection{22, 0}, " 2024/05/01 21:30:45.5 JST"},
        {TimeZoneSelection{2, 0}, " 2024/05/01 04:30:45.5 PST"},
        {std::nullopt, " Unknown"},
    };
    for (const auto& c : cases) {
        const TimeZoneSelection* zone = c.zone ? &*c.zone : nullptr;
        EXPECT_EQ(keldorutil::StampTimeText(info, zone), c.text) << c.text;
    }
    std::strcpy(info.genTime, "20240501123045.5");
    const TimeZoneSelection utc{1, 0};
    EXPECT_EQ(keldorutil::StampTimeText(info, &utc), " Unknown");
    std::strcpy(info.genTime, "19690501123045Z"); // shows, but lies before 1970
    EXPECT_EQ(keldorutil::StampTimeText(info, &utc), " Unknown");
}

} // namespace
} // namespace dialogtests
