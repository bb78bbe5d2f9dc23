// Time-stamp verification over documents made by the stamped-PDF maker with real responder tokens,
// trusted through the user's stores (root in ROOT, intermediate in CA, CRLs on loopback): own
// stamps, document time stamps of another signer's layout, and hand-made variants that are
// re-stamped after the change so that only the check under test can refuse them.
#include "CertStoreSandbox.h"
#include "PdfFixtureBuilder.h"
#include "PeerExtensionFixture.h"
#include "StampedPdfMaker.h"
#include "StampRecords.h"
#include "StampTestSupport.h"
#include "TestNames.h"
#include "ToolProcess.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// 2025-03-01 12:00:00 UTC: the maker's /M of every in-house stamp.
constexpr std::int64_t kSigningTime = 1740830400;

struct Pki : lvtest::StoredPki {
    Pki() : lvtest::StoredPki(false) {}
    using lvtest::StoredPki::dir;
    using lvtest::StoredPki::pki;
};

using stamptest::ForeignDocTimeStamp;
using stamptest::OwnStamp;

std::vector<std::int64_t> ReadNumbers(const std::string& text, std::size_t at) {
    std::vector<std::int64_t> out;
    std::size_t i = at;
    while (i < text.size() && text[i] != ']') {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            std::size_t end = i;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            out.push_back(std::stoll(text.substr(i, end - i)));
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

std::string HexOf(const lvtest::Bytes& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// Signs the newest signature of pdf again after a hand-made change: new /ByteRange numbers (when
// given, written at the same width), a fresh token over the ranges, /Contents refilled.
void Restamp(std::string& pdf, const lvtest::TsaResponder& tsa, bool docTimeStamp,
             std::vector<std::int64_t> ranges = {}) {
    const std::size_t rangeAt = pdf.rfind("/ByteRange [") + 12;
    if (ranges.empty()) {
        ranges = ReadNumbers(pdf, rangeAt);
    } else {
        // More numbers than the placeholder was made for are written narrow, padded with spaces.
        const std::size_t room = pdf.find(']', rangeAt) - rangeAt;
        std::string text;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            char field[24];
            std::snprintf(field, sizeof field, ranges.size() * 11 - 1 <= room ? "%010lld" : "%lld",
                          static_cast<long long>(ranges[i]));
            text += (i != 0 ? " " : "") + std::string(field);
        }
        ASSERT_LE(text.size(), room);
        text.resize(room, ' ');
        pdf.replace(rangeAt, room, text);
    }
    std::string signedBytes;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        signedBytes += pdf.substr(static_cast<std::size_t>(ranges[i]), static_cast<std::size_t>(ranges[i + 1]));
    const lvtest::Bytes token = tsa.MakeTokenForData(lvtest::ToBytes(signedBytes));
    std::string digits = HexOf(token);
    if (!docTimeStamp) {
        const auto n = static_cast<std::uint32_t>(token.size());
        digits = "0200000000000000" +
                 HexOf({static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}) +
                 digits;
    }
    const std::size_t open = pdf.rfind("/Contents <") + 10;
    const std::size_t close = pdf.find('>', open);
    ASSERT_LE(digits.size(), close - open - 1);
    digits.resize(close - open - 1, '0');
    pdf.replace(open + 1, digits.size(), digits);
}

class Opened {
public:
    explicit Opened(const std::string& path) {
        EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &m_doc), 1);
    }
    ~Opened() {
        if (m_doc != nullptr) KELDORPDFDocClose(m_doc);
    }
    KELDORPDFDocument* Get() const { return m_doc; }

private:
    KELDORPDFDocument* m_doc = nullptr;
};

class Verify : public testing::Test, protected Pki {
protected:
    Verify() {
        responder.SetSigner(pki.tsa, {&pki.inter});
        responder.Options().genTime = kSigningTime;
    }
    void TearDown() override {
        KELDORPDFSetVerifyTarget(1);
        KELDORPDFSetVerifyMode(0);
    }

    std::string Save(const std::string& bytes, const std::string& name = "doc.pdf") {
        const std::string path = (dir.Path() / name).string();
        EXPECT_TRUE(lvtest::WriteFileText(path, bytes));
        return path;
    }

    // The result of KELDORPDFVerifyTimeStampEx2 with a null head.
    int VerifyNewest(const std::string& path) {
        Opened doc(path);
        PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
        return KELDORPDFVerifyTimeStampEx2(&request, nullptr);
    }

    // Every stamp's status through KELDORPDFVerifyTimeStampEx, and the result last.
    std::vector<int> VerifyAll(const std::string& path) {
        Opened doc(path);
        PDFVerifyRequest request{doc.Get(), nullptr, 5, 0, nullptr};
        TimeStampListEntry head{};
        const int rc = KELDORPDFVerifyTimeStampEx(&request, &head);
        std::vector<int> out = stamptest::StatusesThen(head, rc);
        KELDORPDFFreeTimeStampListEx(&head);
        return out;
    }

    lvtest::TsaResponder responder;
};

TEST_F(Verify, OwnStampIsValid) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    EXPECT_EQ(VerifyNewest(Save(maker.Pdf())), 2501);
}

TEST_F(Verify, ForeignDocumentTimeStampOnlyUnderTargetZero) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    const std::string path = Save(maker.Pdf());
    EXPECT_EQ(VerifyNewest(path), 3200);
    ASSERT_EQ(KELDORPDFSetVerifyTarget(0), 1);
    EXPECT_EQ(VerifyNewest(path), 2501);
}

TEST_F(Verify, WithAHeadEveryStampIsVerifiedAndWithoutOnlyTheNewest) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("First"));
    maker.AddStamp(OwnStamp("Second"));
    const std::string path = Save(maker.Pdf());
    // The first stamp is followed by the second one's update: valid, but changed afterwards.
    EXPECT_EQ(VerifyAll(path), (std::vector<int>{2509, 2501, 2501}));
    // The older list form carries the same statuses.
    Opened doc(path);
    PDFVerifyRequest request{doc.Get(), nullptr, 5, 0, nullptr};
    TimeStampListEntryV1 head{};
    EXPECT_EQ(KELDORPDFVerifyTimeStamp(&request, &head), 2501);
    EXPECT_EQ(head.status, 2509);
    ASSERT_NE(head.next, nullptr);
    EXPECT_EQ(head.next->status, 2501);
    KELDORPDFFreeTimeStampList(&head);
    EXPECT_EQ(KELDORPDFVerifyTimeStamp(&request, nullptr), 2501);
}

TEST_F(Verify, SettingsRefuseUnknownValues) {
    EXPECT_EQ(KELDORPDFSetVerifyMode(3), 1001);
    EXPECT_EQ(KELDORPDFGetVerifyMode(), 0u);
    EXPECT_EQ(KELDORPDFSetVerifyTarget(2), 1001);
    EXPECT_EQ(KELDORPDFGetVerifyTarget(), 1);
}

TEST_F(Verify, NullRequestAndBadProxy) {
    EXPECT_EQ(KELDORPDFVerifyTimeStampEx2(nullptr, nullptr), 1006);
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    Opened doc(Save(maker.Pdf()));
    ProxySettings proxy{};
    proxy.mode = 3;
    PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, &proxy};
    EXPECT_EQ(KELDORPDFVerifyTimeStampEx2(&request, nullptr), 3111);
}

// A later update gives 2509 from the plain verification whatever the mode.
class LaterUpdate : public Verify, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(LaterUpdate, IsReportedInEveryMode) {
    ASSERT_EQ(KELDORPDFSetVerifyMode(GetParam()), 1);
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    maker.UpdateInfo();
    EXPECT_EQ(VerifyNewest(Save(maker.Pdf())), 2509);
}

INSTANTIATE_TEST_SUITE_P(Modes, LaterUpdate, testing::Values(0u, 1u, 2u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return "Mode" + std::to_string(info.param);
                         });

// Hand-made variants of one stamp. Each is signed again after the change, so the token always
// matches the signed ranges and only the check under test can refuse the file.
struct Variant {
    const char* name;
    bool docTimeStamp;
    int expected;
    // Changes the file (bytes of the last revision); answers the new ranges or none.
    std::vector<std::int64_t> (*change)(std::string& pdf);
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

std::vector<std::int64_t> Unchanged(std::string&) { return {}; }

std::vector<std::int64_t> FlagsOne(std::string& pdf) {
    pdf.replace(pdf.rfind("/TimeStampFlags 0"), 17, "/TimeStampFlags 1");
    return {};
}

std::vector<std::int64_t> FlagsNegative(std::string& pdf) {
    const std::size_t at = pdf.rfind("] /TimeStampFlags 0");
    pdf.replace(at, 19, "]/TimeStampFlags -1");
    return {};
}

std::vector<std::int64_t> LowerCaseContents(std::string& pdf) {
    const std::size_t open = pdf.rfind("/Contents <") + 11;
    for (std::size_t i = open; pdf[i] != '>'; ++i)
        pdf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(pdf[i])));
    return {};
}

// A document time stamp whose first range stops 20 bytes short of /Contents: those bytes are
// signed by nobody.
std::vector<std::int64_t> UnsignedGap(std::string& pdf) {
    std::vector<std::int64_t> r = ReadNumbers(pdf, pdf.rfind("/ByteRange [") + 12);
    r[1] -= 20;
    return r;
}

// A third range: /Contents is the expected hole, but 20 bytes after it are signed by nobody.
std::vector<std::int64_t> ExtraGap(std::string& pdf) {
    std::vector<std::int64_t> r = ReadNumbers(pdf, pdf.rfind("/ByteRange [") + 12);
    return {r[0], r[1], r[2], 10, r[2] + 30, r[3] - 30};
}

// The pairs last to first: a seal stores its pairs in hashing order, not in file order, and the
// sorted ranges still tile the file.
std::vector<std::int64_t> PairsReversed(std::vector<std::int64_t> r) {
    std::vector<std::int64_t> out;
    for (std::size_t i = r.size(); i >= 2; i -= 2) {
        out.push_back(r[i - 2]);
        out.push_back(r[i - 1]);
    }
    return out;
}

std::vector<std::int64_t> RangesOutOfFileOrder(std::string& pdf) {
    return PairsReversed(ReadNumbers(pdf, pdf.rfind("/ByteRange [") + 12));
}

// Out of file order an unsigned gap is still no hole the format expects.
std::vector<std::int64_t> ExtraGapOutOfFileOrder(std::string& pdf) { return PairsReversed(ExtraGap(pdf)); }

class Variants : public Verify, public testing::WithParamInterface<Variant> {};

TEST_P(Variants, GiveTheirStatus) {
    const Variant& v = GetParam();
    if (v.docTimeStamp) {
        ASSERT_EQ(KELDORPDFSetVerifyTarget(0), 1);
    }
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(v.docTimeStamp ? ForeignDocTimeStamp("Stamp") : OwnStamp("Stamp"));
    std::string pdf = maker.Pdf();
    const std::vector<std::int64_t> ranges = v.change(pdf);
    Restamp(pdf, responder, v.docTimeStamp, ranges);
    EXPECT_EQ(VerifyNewest(Save(pdf)), v.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, Variants,
    testing::Values(Variant{"OwnAsWritten", false, 2501, Unchanged}, Variant{"DocAsWritten", true, 2501, Unchanged},
                    Variant{"FlagsOne", false, 2508, FlagsOne}, Variant{"FlagsNegative", false, 2508, FlagsNegative},
                    Variant{"OwnLowerCaseHex", false, 2501, LowerCaseContents},
                    Variant{"DocLowerCaseHex", true, 2501, LowerCaseContents},
                    Variant{"UnsignedGap", true, 2508, UnsignedGap}, Variant{"ExtraGap", true, 2508, ExtraGap},
                    Variant{"OwnRangesOutOfFileOrder", false, 2501, RangesOutOfFileOrder},
                    Variant{"DocRangesOutOfFileOrder", true, 2501, RangesOutOfFileOrder},
                    Variant{"ExtraGapOutOfFileOrder", true, 2508, ExtraGapOutOfFileOrder}),
    [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST_F(Verify, PaddingDigitOtherThanZeroIsRefused) {
    ASSERT_EQ(KELDORPDFSetVerifyTarget(0), 1);
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    std::string pdf = maker.Pdf();
    // The token's bytes stay; only the last padding digit before ">" changes (it is not signed).
    pdf[pdf.find('>', pdf.rfind("/Contents <") + 11) - 1] = '1';
    EXPECT_EQ(VerifyNewest(Save(pdf)), 2508);
}

TEST_F(Verify, FlippedByteInsideASignedRange) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    std::string pdf = maker.Pdf();
    const std::size_t at = pdf.find("version 0");
    pdf[at + 8] = '7';
    EXPECT_EQ(VerifyNewest(Save(pdf)), 2508);
}

TEST_F(Verify, SigningTimeMustBeTheTokens) {
    lvtest::TsaOptions options;
    options.genTime = kSigningTime + 60;
    lvtest::TsaResponder other(pki.tsa, {&pki.inter}, options);
    lvtest::StampedPdfMaker maker(other);
    maker.AddStamp(OwnStamp("Own"));
    EXPECT_EQ(VerifyNewest(Save(maker.Pdf())), 2508);
}

TEST_F(Verify, RevokedTsaCertificate) {
    lvtest::TsaOptions options;
    options.genTime = kSigningTime;
    lvtest::TsaResponder revoked(pki.tsaRevoked, {&pki.inter}, options);
    lvtest::StampedPdfMaker maker(revoked);
    maker.AddStamp(OwnStamp("Own"));
    EXPECT_EQ(VerifyNewest(Save(maker.Pdf())), 2504);
}

TEST_F(Verify, UntrustedWithoutTheRootInRoot) {
    stores.Clear("ROOT");
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    EXPECT_EQ(VerifyNewest(Save(maker.Pdf())), 2507);
}

// A run of stamps of every kind of answer, verified in one run: the statuses, their order and the
// result are the expected ones, for every export. The imprint algorithm changes along the run
// (each stamp continues the run's forward digest under its own token's algorithm), also to one
// the library does not digest with.
TEST_F(Verify, ManyStampsOfEveryAnswerInOneRun) {
    struct Step {
        const char* name;
        const lvtest::TestCert* signer; // null: the good TSA
        lvtest::TsaTweak tweak;
        int status; // as the plain list reports it
        const char* hash = "sha256";
    };
    const Step steps[] = {
        {"Good1", nullptr, lvtest::TsaTweak::None, 2509},
        {"Good2", nullptr, lvtest::TsaTweak::None, 2509},
        {"OtherDigest", nullptr, lvtest::TsaTweak::WrongImprint, 2508},
        {"Revoked", &pki.tsaRevoked, lvtest::TsaTweak::None, 2504},
        {"Sha512", nullptr, lvtest::TsaTweak::None, 2509, "sha512"},
        {"Sha512Again", nullptr, lvtest::TsaTweak::None, 2509, "sha512"},
        {"Sha224", nullptr, lvtest::TsaTweak::None, 3202, "sha224"},
        {"Good3", nullptr, lvtest::TsaTweak::None, 2509},
        {"Sha1", nullptr, lvtest::TsaTweak::None, 2509, "sha1"},
        {"NotTrusted", &pki.tsaSelfSigned, lvtest::TsaTweak::None, 2507},
        {"Sha384", nullptr, lvtest::TsaTweak::None, 2509, "sha384"},
        {"Good4", nullptr, lvtest::TsaTweak::None, 2509},
        {"Good5", nullptr, lvtest::TsaTweak::None, 2509},
        {"DamagedToken", nullptr, lvtest::TsaTweak::None, 2508},
    };
    lvtest::StampedPdfMaker maker(responder);
    std::vector<int> expected;
    lvtest::Bytes last;
    for (const Step& step : steps) {
        if (step.signer != nullptr && step.signer != &pki.tsaSelfSigned)
            responder.SetSigner(*step.signer, {&pki.inter});
        else if (step.signer != nullptr)
            responder.SetSigner(*step.signer);
        else
            responder.SetSigner(pki.tsa, {&pki.inter});
        responder.Options().tweak = step.tweak;
        lvtest::StampOptions options = OwnStamp(step.name);
        options.hash = step.hash;
        last = maker.AddStamp(options).token;
        expected.push_back(step.status);
    }
    expected.push_back(expected.back());
    // The newest token damaged, where no other stamp's ranges cover it: its signature, or its
    // first byte, which leaves nothing to decode.
    const std::string pdf = maker.Pdf();
    const std::size_t contents = pdf.rfind("/Contents <") + 11;
    std::string badSignature = pdf;
    const std::size_t digit = contents + 24 + 2 * (last.size() - 3);
    badSignature[digit] = badSignature[digit] == '0' ? '1' : '0';
    const std::string path = Save(badSignature);
    std::string undecodable = pdf;
    undecodable[contents] = 'f';
    const std::string undecodablePath = Save(undecodable, "undecodable.pdf");
    std::vector<int> undecodableExpected = expected;
    undecodableExpected.back() = undecodableExpected.end()[-2] = 3201; // not read as a stamp's token

    EXPECT_EQ(VerifyAll(path), expected);
    EXPECT_EQ(VerifyNewest(path), 2508);
    EXPECT_EQ(VerifyAll(undecodablePath), undecodableExpected);
    Opened doc(path);
    PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
    TimeStampVRIEntry head{};
    const int rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
    EXPECT_EQ(stamptest::StatusesThen(head, rc), expected);
    KELDORPDFFreeTimeStampsWithVRI(&head);
}

TEST_F(Verify, IsValidity) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    Opened doc(Save(maker.Pdf()));
    PDFDocumentRequestEx3 request{doc.Get(), nullptr};
    EXPECT_EQ(KELDORPDFIsValidity(&request, -1), 1006);
    EXPECT_EQ(KELDORPDFIsValidity(&request, 0), 1);
    const std::int64_t twoYears = static_cast<std::int64_t>(std::time(nullptr)) + 2 * 365 * 86400LL;
    EXPECT_EQ(KELDORPDFIsValidity(&request, twoYears), 3407);
    EXPECT_EQ(KELDORPDFIsValidity(&request, static_cast<std::int64_t>(std::time(nullptr)) - 60 * 86400LL), 3406);
}

// Long-term validation: an own stamp, a document security store with its chain and CRLs, then a
// document time stamp that extends it.
class LongTerm : public Verify {
protected:
    std::vector<int> Run(const std::string& path) {
        Opened doc(path);
        PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
        TimeStampVRIEntry head{};
        const int rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
        std::vector<int> out = stamptest::StatusesThen(head, rc);
        KELDORPDFFreeTimeStampsWithVRI(&head);
        return out;
    }
    // An own stamp and a store with its TSA's chain and the given CRLs (vriKeyOverContents).
    std::unique_ptr<lvtest::StampedPdfMaker> StampWithMaterial(const std::string& name,
                                                               const std::vector<lvtest::Bytes>& crls) {
        KELDORPDFSetVerifyTarget(0);
        lvtest::StampedPdfOptions options;
        options.vriKeyOverContents = true;
        auto maker = std::make_unique<lvtest::StampedPdfMaker>(responder, options);
        maker->AddStamp(OwnStamp(name));
        maker->AddValidationData({pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, crls);
        return maker;
    }
    std::string Extended(const lvtest::TsaResponder& extension, std::vector<lvtest::Bytes> crls,
                         bool extensionOnPage = true) {
        const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Own", crls);
        lvtest::StampedPdfMaker& maker = *made;
        // The extension stamp may come from another responder: made by the maker, then signed again.
        lvtest::StampOptions archive = ForeignDocTimeStamp("Archive");
        archive.onPage = extensionOnPage;
        maker.AddStamp(archive);
        std::string pdf = maker.Pdf();
        Restamp(pdf, extension, true);
        return Save(pdf);
    }
};

TEST_F(LongTerm, CoveredStampIsValidExtended) {
    EXPECT_EQ(Run(Extended(responder, {pki.interCrl, pki.rootCrl})), (std::vector<int>{2510, 2501, 2501}));
}

// The store in one update, the document time stamp in the next with its widget on no page's
// /Annots: still an extension of the stamp the store holds an entry for, in every mode.
TEST_F(LongTerm, ExtensionInTwoUpdatesWithTheWidgetOffThePage) {
    const std::string path = Extended(responder, {pki.interCrl, pki.rootCrl}, false);
    for (std::uint32_t mode : {0u, 2u}) {
        KELDORPDFSetVerifyMode(mode);
        EXPECT_EQ(Run(path), (std::vector<int>{2510, 2501, 2501})) << "mode " << mode;
    }
    KELDORPDFSetVerifyMode(0);
}

TEST_F(LongTerm, FailingExtensionLeavesTheCoveredStampUnverified) {
    lvtest::TsaResponder untrusted(pki.tsaSelfSigned);
    EXPECT_EQ(Run(Extended(untrusted, {pki.interCrl, pki.rootCrl})), (std::vector<int>{2500, 2507, 2507}));
}

// Validation data the document holds are capped as downloads are: a CRL of tens of thousands of
// entries (signed by the stamp's root) is refused, and the refusal names the cap; a smaller one
// is used.
TEST_F(LongTerm, AnOversizedCrlInTheStoreIsRefusedNamingTheCap) {
    auto crlWith = [&](std::size_t entries) {
        lvtest::CrlOptions options;
        options.moreRevoked = entries;
        return pki.pki.MakeCrl(pki.root, options);
    };
    const lvtest::Bytes large = crlWith(40000);
    ASSERT_GT(large.size(), keldorpdf::kMaxStoreStreamBytes);
    {
        Opened doc(Extended(responder, {pki.interCrl, large}));
        PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
        TimeStampVRIEntry head{};
        EXPECT_EQ(KELDORPDFVerifyLTVTimeStamp(&request, &head), 2506);
        KELDORPDFFreeTimeStampsWithVRI(&head);
    }
    char detail[256];
    std::uint32_t length = sizeof detail;
    ASSERT_EQ(KELDORPDFPRVGetFailureDetail(detail, &length), 1);
    EXPECT_NE(std::string(detail).find("validation data too large"), std::string::npos) << detail;
    EXPECT_NE(std::string(detail).find(std::to_string(keldorpdf::kMaxStoreStreamBytes)), std::string::npos) << detail;

    const lvtest::Bytes within = crlWith(2000);
    ASSERT_LT(within.size(), keldorpdf::kMaxStoreStreamBytes);
    EXPECT_EQ(Run(Extended(responder, {pki.interCrl, within})), (std::vector<int>{2510, 2501, 2501}));
}

TEST_F(LongTerm, MaterialWithoutCrlsIsDamaged) {
    EXPECT_EQ(Run(Extended(responder, {})), (std::vector<int>{2508, 2501, 2501}));
}

// What a later update writes into the store after the extension stamp (a CRL that revokes the
// covered stamp's TSA, material without CRLs, a certificate that is not the TSA's) is not what the
// extension protects: the covered stamp is verified with the material the extension signed.
TEST_F(LongTerm, MaterialWrittenAfterTheExtensionIsNotUsed) {
    lvtest::CrlOptions revoking;
    revoking.revoked = {&pki.tsa};
    const lvtest::Bytes revokingCrl = pki.pki.MakeCrl(pki.inter, revoking);
    const std::vector<lvtest::Bytes> chain{pki.tsa.Der(), pki.inter.Der(), pki.root.Der()};
    const std::vector<lvtest::Bytes> crls{pki.interCrl, pki.rootCrl};
    struct Later {
        const char* name;
        std::function<void(lvtest::StampedPdfMaker&)> write;
    };
    const Later rows[] = {
        {"the same material again", [&](lvtest::StampedPdfMaker& m) { lvtest::AddStoreAgain(m, chain, crls); }},
        {"a CRL that revokes the TSA",
         [&](lvtest::StampedPdfMaker& m) {
             lvtest::AddStoreAgain(m, chain, {revokingCrl, pki.rootCrl});
         }},
        {"no CRLs", [&](lvtest::StampedPdfMaker& m) { lvtest::AddStoreAgain(m, chain, {}); }},
        {"another root for the TSA's certificate",
         [&](lvtest::StampedPdfMaker& m) { lvtest::AddStoreAgain(m, {pki.otherRoot.Der()}, crls); }},
        {"the same /VRI object rewritten with an empty entry",
         [&](lvtest::StampedPdfMaker& m) {
             const std::string pdf = m.Pdf();
             const int vri = std::stoi(pdf.substr(pdf.find("/VRI ") + 5));
             m.AddRawUpdate({{vri, "<< /" + lvtest::ContentsKeys(pdf).front() + " << /Cert [] /CRL [] >> >>"}});
         }},
    };
    std::vector<int> reference;
    for (const Later& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Own", crls);
        made->AddStamp(ForeignDocTimeStamp("Archive"));
        row.write(*made);
        const std::vector<int> statuses = Run(Save(made->Pdf()));
        ASSERT_EQ(statuses.size(), 3u);
        EXPECT_EQ(statuses[0], 2510);
        if (reference.empty()) reference = statuses;
        EXPECT_EQ(statuses, reference);
    }
}

// An extension stamp whose signed bytes name an offset where no section of the file's chain
// starts (the file is read through a later update that skips it): what it protects is unknown.
TEST_F(LongTerm, ExtensionWhoseSignedBytesNameNoSectionIsUnconfirmed) {
    const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Own", {pki.interCrl, pki.rootCrl});
    made->AddStamp(ForeignDocTimeStamp("Archive"));
    const std::string signedPdf = made->Pdf();
    std::string pdf = lvtest::AppendUpdate(signedPdf, {{made->NextObjectNumber(), "<< /Note (later) >>"}});
    // The extension's own "startxref" names one byte past its section; the later update's /Prev
    // still names the section, so the file reads as before.
    const std::size_t keyword = pdf.rfind("startxref", signedPdf.size());
    std::size_t digit = keyword + 9;
    while (pdf[digit] < '0' || pdf[digit] > '9')
        ++digit;
    while (pdf[digit + 1] >= '0' && pdf[digit + 1] <= '9')
        ++digit;
    // Any other last digit names no section; the number's length stays.
    pdf[digit] = pdf[digit] == '9' ? '8' : static_cast<char>(pdf[digit] + 1);
    Restamp(pdf, responder, true);
    EXPECT_EQ(Run(Save(pdf)), (std::vector<int>{2500, 2512, 2512}));
}

// A peer's extension written as store, stamp, store again: the second store under new numbers,
// the document time stamp's widget on no page. The revision marks read the store as it stood when
// the extension was made, so the earlier stamp is covered.
TEST_F(LongTerm, StoreStampAndStoreAgainUnderNewNumbersIsAnExtension) {
    const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Own", {pki.interCrl, pki.rootCrl});
    lvtest::StampOptions archive = ForeignDocTimeStamp("Archive");
    archive.onPage = false;
    made->AddStamp(archive);
    lvtest::AddStoreAgain(*made, {pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
    const std::string path = Save(made->Pdf());
    // Mode 0 reports the store after the extension as a later update (2509); mode 2 judges it.
    EXPECT_EQ(Run(path), (std::vector<int>{2510, 2509, 2509}));
    KELDORPDFSetVerifyMode(2);
    EXPECT_EQ(Run(path), (std::vector<int>{2510, 2501, 2501}));
}

// Two stamps, each with a /VRI entry of its own TSA's chain, extended by one document time stamp:
// each covered stamp is judged with its own material, not with the first one's.
TEST_F(LongTerm, CoveredStampsAreJudgedWithTheirOwnMaterial) {
    const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Good", {pki.interCrl, pki.rootCrl});
    lvtest::StampedPdfMaker& maker = *made;
    responder.SetSigner(pki.tsaRevoked, {&pki.inter});
    maker.AddStamp(OwnStamp("Revoked"));
    responder.SetSigner(pki.tsa, {&pki.inter});
    maker.AddValidationData({pki.tsaRevoked.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    EXPECT_EQ(Run(Save(maker.Pdf())), (std::vector<int>{2510, 2504, 2501, 2501}));
}

// Around an extension: a covered stamp (checked by its material), stamps before and after it
// with their plain token checks (one revoked, one over another digest), each with its own status.
TEST_F(LongTerm, StampsAroundAnExtensionKeepTheirOwnStatuses) {
    const std::unique_ptr<lvtest::StampedPdfMaker> made = StampWithMaterial("Covered", {pki.interCrl, pki.rootCrl});
    lvtest::StampedPdfMaker& maker = *made;
    maker.AddStamp(OwnStamp("Before"));
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    maker.AddStamp(OwnStamp("After1"));
    responder.SetSigner(pki.tsaRevoked, {&pki.inter});
    maker.AddStamp(OwnStamp("Revoked"));
    responder.SetSigner(pki.tsa, {&pki.inter});
    responder.Options().tweak = lvtest::TsaTweak::WrongImprint;
    maker.AddStamp(OwnStamp("OtherDigest"));
    responder.Options().tweak = lvtest::TsaTweak::None;
    maker.AddStamp(OwnStamp("After2"));
    const std::string path = Save(maker.Pdf());
    EXPECT_EQ(Run(path), (std::vector<int>{2510, 2509, 2509, 2509, 2504, 2508, 2501, 2501}));
}

TEST_F(LongTerm, ArgumentChecks) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    Opened doc(Save(maker.Pdf()));
    PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStampEx(&request, nullptr, nullptr), 1001);
    KELDORCertStore* store = KELDORCreateCertStore();
    PDFVerifyAtTimeRequest atTime{doc.Get(), nullptr, store, 0};
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStampAtTime(&atTime, nullptr), 1006);
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStampAtTime(nullptr, nullptr), 1006);
    // Only an extension stamp: a store of the caller that holds no anchor never verifies.
    atTime.time = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStampAtTime(&atTime, nullptr), 2507);
    KELDORFreeCertStore(store);
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStamp(&request, nullptr), 2501);
}

// lvpdf verify over the same files: one line per stamp, the later updates judged, exit 0 only when
// every stamp holds.
class VerifyCommand : public Verify {
protected:
    int Run(const std::string& path, const std::string& options, std::string& output) {
        return lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " verify " + lvtest::ShellQuote(path) +
                                    " " + options + " 2>&1",
                                output);
    }
};

TEST_F(VerifyCommand, OwnStampAndForeignDocumentTimeStamp) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    maker.AddStamp(ForeignDocTimeStamp("Archive"));
    const std::string path = Save(maker.Pdf());
    std::string output;
    // Plain verification reports any later update as 2509; the tool passes the stamp when the
    // library judges what follows it allowed.
    EXPECT_EQ(Run(path, "--target 0", output), 0) << output;
    EXPECT_EQ(output,
              "stamp 1: status 2509 (the document was edited after the time stamp) Own\nlater updates: allowed\nstamp "
              "2: status 2501 (valid) Archive\n");
    EXPECT_EQ(Run(path, "--target 0 --ltv --mode 2", output), 0) << output;
    EXPECT_EQ(output,
              "stamp 1: status 2501 (valid) Own\nlater updates: allowed\nstamp 2: status 2501 (valid) Archive\n");
    // Without the foreign stamp collected, the own stamp is the newest; what follows it is allowed.
    EXPECT_EQ(Run(path, "", output), 0) << output;
    EXPECT_EQ(output,
              "stamp 1: status 2509 (the document was edited after the time stamp) Own\nlater updates: allowed\n");
}

// The update exports' judgement of what follows one stamp: "allowed", "not allowed", "not judged
// (CODE)", or empty when nothing follows it or it is no stamp of the library's filter.
std::string ExportsJudge(KELDORPDFDocument* doc, const TimeStampListEntry& entry) {
    if (entry.token == nullptr || entry.tokenLength == 0) return std::string();
    const PDFDocumentRequestEx3 request{doc, nullptr};
    TimeStampToken token{entry.token, entry.tokenLength};
    IncrementalUpdate* updates = nullptr;
    std::int32_t count = 0;
    if (KELDORPDFGetIncUpdates(&request, &token, &updates, &count) != 1 || count == 0) return std::string();
    const int rc = KELDORPDFCheckIncUpd(&request, updates, &count);
    KELDORPDFFreeIncUpdate(&updates, count);
    return rc == 1 ? "allowed" : rc == 3901 ? "not allowed" : "not judged (" + std::to_string(rc) + ")";
}

// The tool judges every stamp's later updates in its one reading of the document; for every
// target and mode its lines say what the update exports say, stamp by stamp.
TEST_F(VerifyCommand, LaterUpdatesAgreeWithTheUpdateExports) {
    struct Case {
        const char* name;
        void (*change)(lvtest::StampedPdfMaker&, const lvtest::StandardPki&);
    };
    const Case cases[] = {
        {"another own stamp",
         [](lvtest::StampedPdfMaker& m, const lvtest::StandardPki&) { m.AddStamp(OwnStamp("Two")); }},
        {"content changed", [](lvtest::StampedPdfMaker& m, const lvtest::StandardPki&) { m.ChangeContentStream(0); }},
        {"annotation added", [](lvtest::StampedPdfMaker& m, const lvtest::StandardPki&) { m.AddAnnotation(0); }},
        {"validation data", [](lvtest::StampedPdfMaker& m,
                               const lvtest::StandardPki& p) { m.AddValidationData(p.tsa.Der(), p.interCrl); }},
        {"foreign document time stamp",
         [](lvtest::StampedPdfMaker& m, const lvtest::StandardPki&) { m.AddStamp(ForeignDocTimeStamp("Archive")); }},
    };
    struct Setting {
        int target;
        int mode;
    };
    const Setting settings[] = {{1, 0}, {0, 0}, {1, 2}, {0, 2}};
    for (const Case& c : cases) {
        lvtest::StampedPdfMaker maker(responder);
        maker.AddStamp(OwnStamp("One"));
        c.change(maker, pki);
        maker.AddStamp(OwnStamp("Last"));
        const std::string path = Save(maker.Pdf());
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(c.name) + ", target " + std::to_string(setting.target) + ", mode " +
                         std::to_string(setting.mode));
            KELDORPDFSetVerifyTarget(setting.target);
            KELDORPDFSetVerifyMode(static_cast<std::uint32_t>(setting.mode));
            std::string expected;
            {
                Opened doc(path);
                PDFVerifyRequestEx3 request{doc.Get(), nullptr, 5, 0, nullptr};
                TimeStampListEntry head{};
                KELDORPDFVerifyTimeStampEx2(&request, &head);
                int index = 1;
                for (const TimeStampListEntry* e = &head; e != nullptr && (e->token != nullptr || e->status != 0);
                     e = e->next, ++index) {
                    const std::string later = ExportsJudge(doc.Get(), *e);
                    if (!later.empty()) expected += std::to_string(index) + ": " + later + "\n";
                }
                KELDORPDFFreeTimeStampListEx(&head);
            }
            std::string output;
            Run(path, "--target " + std::to_string(setting.target) + " --mode " + std::to_string(setting.mode), output);
            std::string got;
            int index = 0;
            std::size_t at = 0;
            while (at < output.size()) {
                const std::size_t end = output.find('\n', at);
                const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? output.size() : end + 1;
                if (line.rfind("stamp ", 0) == 0) ++index;
                if (line.rfind("later updates: ", 0) == 0) got += std::to_string(index) + ": " + line.substr(15) + "\n";
            }
            EXPECT_EQ(got, expected) << output;
        }
    }
}

TEST_F(VerifyCommand, FlippedByteAndLaterContentChange) {
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(OwnStamp("Own"));
    std::string flipped = maker.Pdf();
    flipped[flipped.find("version 0") + 8] = '7';
    std::string output;
    EXPECT_EQ(Run(Save(flipped, "flipped.pdf"), "", output), 1);
    EXPECT_EQ(output,
              "stamp 1: status 2508 (the time stamp is damaged: its token does not match the signed bytes, or its "
              "signature dictionary is not as this system writes it) Own\n");

    maker.ChangeContentStream(0);
    EXPECT_EQ(Run(Save(maker.Pdf(), "changed.pdf"), "--mode 2 --ltv", output), 1);
    EXPECT_EQ(output,
              "stamp 1: status 2509 (the document was edited after the time stamp) Own\nlater updates: not "
              "allowed\nwhy: the update redefines object 4 (page content or other document part)\n");
}

// The store in one update, a document time stamp in the next with its widget on no page's
// /Annots (and, as some peers write it, a second store under new numbers after it): the earlier
// stamp is covered, whichever filter the document time stamp carries.
TEST_F(VerifyCommand, ExtensionWrittenInTwoUpdates) {
    struct Layout {
        const char* name;
        lvtest::StampOptions extension;
        const char* options;
    };
    for (const Layout& l : {Layout{"own filter", stamptest::DocumentTimeStamp("Archive"), "--ltv --mode 2"},
                            Layout{"own filter, mode 0", stamptest::DocumentTimeStamp("Archive"), "--ltv"},
                            Layout{"standard filter", ForeignDocTimeStamp("Archive"), "--ltv --mode 2 --target 0"}})
        for (bool streams : {false, true})
            for (bool storeAgain : {false, true}) {
                SCOPED_TRACE(std::string(l.name) + (streams ? ", object streams" : "") +
                             (storeAgain ? ", stored again under new numbers" : ""));
                lvtest::StampedPdfOptions options;
                options.vriKeyOverContents = true;
                if (streams) {
                    options.xref.kind = lvtest::PdfFixtureBuilder::XRefKind::Stream;
                    options.compress = true;
                }
                lvtest::StampedPdfMaker maker(responder, options);
                maker.AddStamp(OwnStamp("Own"));
                maker.AddValidationData({pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
                lvtest::StampOptions extension = l.extension;
                extension.onPage = false;
                maker.AddStamp(extension);
                // A peer that stores, stamps and stores again: the second store under new numbers.
                if (storeAgain)
                    lvtest::AddStoreAgain(maker, {pki.tsa.Der(), pki.inter.Der(), pki.root.Der()},
                                          {pki.interCrl, pki.rootCrl});
                std::string output;
                EXPECT_EQ(Run(Save(maker.Pdf()), l.options, output), 0) << output;
                EXPECT_EQ(output.rfind("stamp 1: status 2510 (valid, extended by a later time stamp) Own\n", 0), 0u)
                    << output;
                // Judged in mode 2, the second store after the extension is an allowed update.
                const std::string given = l.options;
                if (storeAgain && given.find("--mode 2") != std::string::npos) {
                    EXPECT_NE(output.find("status 2501 (valid) Archive\n"), std::string::npos) << output;
                }
            }
}

TEST_F(VerifyCommand, UsageAndNoStamps) {
    std::string output;
    EXPECT_EQ(Run(Save("%PDF-1.7\n"), "--mode 3", output), 2);
    lvtest::StampedPdfMaker maker(responder);
    EXPECT_EQ(Run(Save(maker.Pdf()), "", output), 1);
    EXPECT_EQ(output, "no time stamps\n");
}

} // namespace
