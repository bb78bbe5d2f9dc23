/*
 * Checks the validation of records that callers hand in: digest records in two layouts, the
 * certificate format number and the proxy settings, together with the reduced copy of those
 * settings. A check answers 1 for an acceptable record and an error code otherwise. The first
 * broken rule decides the code, so the proxy cases break several rules at once to pin down the
 * order.
 */
#include "RecordChecks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace keldorutil;

namespace {

DigestRecord Record(const char* oid, std::uint32_t length) {
    DigestRecord r{};
    // One byte less than the field is copied into a zeroed record, so the text stays terminated
    // however long the OID is.
    std::strncpy(r.oid, oid, sizeof r.oid - 1);
    r.length = length;
    return r;
}

DigestRecordV1 RecordV1(const char* oid, std::uint32_t length) {
    DigestRecordV1 r{};
    std::strncpy(r.oid, oid, sizeof r.oid - 1);
    r.length = length;
    return r;
}

// These answer the question whether the parent is a window, so a test can choose the outcome
// without creating one.
bool NoWindow(void*) { return false; }
bool AnyWindow(void*) { return true; }

} // namespace

TEST(RecordChecks, DigestRecords) {
    struct Case {
        const char* oid;
        std::uint32_t length;
        int record;
        int olderRecord;
    };
    // OID and length must belong together: SHA-256 passes with 32 bytes and fails with 20. The
    // older record also refuses SHA-384 and SHA-512, a trailing blank spoils a known OID, and
    // SHA-224 is refused even with its correct 28 bytes.
    const Case cases[] = {
        {"1.3.14.3.2.26", 20, 1, 1},
        {"1.2.840.113549.2.5", 16, 1, 1},
        {"2.16.840.1.101.3.4.2.1", 32, 1, 1},
        {"2.16.840.1.101.3.4.2.2", 48, 1, 1401},
        {"2.16.840.1.101.3.4.2.3", 64, 1, 1401},
        {"2.16.840.1.101.3.4.2.1", 20, 1401, 1401},
        {"1.3.14.3.2.26", 32, 1401, 1401},
        {"1.3.14.3.2.26 ", 20, 1401, 1401},
        {"", 0, 1401, 1401},
        {"2.16.840.1.101.3.4.2.4", 28, 1401, 1401},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckDigestRecord(Record(c.oid, c.length)), c.record) << c.oid << " " << c.length;
        EXPECT_EQ(CheckDigestRecordV1(RecordV1(c.oid, c.length)), c.olderRecord) << c.oid << " " << c.length;
    }
    DigestRecord unterminated = Record("", 20);
    // Every byte of the field is filled, so no terminator is left and the check has to stop at the
    // field's end.
    std::memset(unterminated.oid, '1', sizeof unterminated.oid);
    EXPECT_EQ(CheckDigestRecord(unterminated), 1401);
}

TEST(RecordChecks, CertificateFormat) {
    EXPECT_EQ(CheckCertificateFormat(0), 1500);
    EXPECT_EQ(CheckCertificateFormat(1), 1);
    EXPECT_EQ(CheckCertificateFormat(3), 1);
    EXPECT_EQ(CheckCertificateFormat(4), 1500);
}

TEST(RecordChecks, ProxySettingsInTheirOrder) {
    int window = 0;
    ProxySettings s{};
    s.mode = 1;
    s.interactive = 9;
    s.parent = &window;
    std::memset(s.proxy, 'x', sizeof s.proxy);
    EXPECT_EQ(CheckProxySettings(s, NoWindow), 1) << "mode 1 is accepted whatever the rest holds";

    s = ProxySettings{};
    s.mode = 0;
    s.interactive = 1;
    s.parent = &window;
    EXPECT_EQ(CheckProxySettings(s, NoWindow), 1006);
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1);
    // A null parent is not put to the window test, which would have said no here.
    s.parent = nullptr;
    EXPECT_EQ(CheckProxySettings(s, NoWindow), 1);

    s.mode = 3;
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1001);
    s.mode = -1;
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1001);

    s = ProxySettings{};
    s.mode = 2;
    s.interactive = 7;
    std::memset(s.proxy, 'x', sizeof s.proxy);
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1003) << "the proxy text comes before interactive";
    // With a zero in the last byte the text is terminated, so the check gets as far as
    // interactive, where 7 is refused with 1001.
    s.proxy[127] = '\0';
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1001);
    s.mode = 0;
    std::memset(s.proxy, 'x', sizeof s.proxy);
    s.interactive = 0;
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1) << "mode 0 does not read the proxy text";
    // Only the second text is unterminated and the first is empty, so the check has to look beyond
    // auth[0].
    std::memset(s.auth[1], 'a', sizeof s.auth[1]);
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1003);
    s.interactive = 1;
    EXPECT_EQ(CheckProxySettings(s, AnyWindow), 1) << "auth texts only matter when interactive is 0";
}

TEST(RecordChecks, CommunicationCopyCarriesOnlyWhatIsUsed) {
    int window = 0;
    ProxySettings s{};
    s.mode = 2;
    std::memset(s.proxy, 'p', sizeof s.proxy);
    s.interactive = 1;
    std::strcpy(s.auth[0], "user");
    s.parent = &window;
    ProxySettings copy = CommunicationCopy(s);
    EXPECT_EQ(copy.mode, 2);
    // The source text has no terminator; measuring the copy is possible only because the copy ends
    // in a zero.
    EXPECT_EQ(std::strlen(copy.proxy), 127u) << "cut at the end of its field";
    EXPECT_STREQ(copy.auth[0], "") << "interactive: no credentials";
    EXPECT_EQ(copy.parent, nullptr);
    s.interactive = 0;
    copy = CommunicationCopy(s);
    EXPECT_STREQ(copy.auth[0], "user");
}
