/*
 * Decides whether a time stamp still matches the saved PDF, and reports on the token and on its
 * certificate separately. TimeStampVerifier3161::Verify first settles from the signature
 * dictionary, the stamp's own fields and the byte-range coverage whether the digest may be checked
 * at all. VerifyCommon then checks the token, the certificate and the stored contents, using
 * virtual methods for what depends on the kind of stamp. The signing date and the seal layer texts
 * come last, in that order, because the date check stores the token time that the text check
 * formats. The verifiers share one revocation-list cache.
 */
#include "TokenVerifier.h"

#include "AcrobatDocumentInfo.h"
#include "BinaryTextConverter.h"
#include "ByteRangeHasher.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "SignedBytes.h"
#include "LVTimeZoneInfo.h"
#include "TPDFTime.h"
#include "VESKO3161TimeStamp.h"
#include "VKMessageDigest.h"
#include "Win32Api.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <strings.h>

namespace {

using host::CosObj;

CRLCacheStore* gCrlCache = nullptr;

constexpr std::size_t kTsaCertificateCapacity = 10000;
constexpr int kRefusedRoot = 2702;
constexpr const char* kBuildPentrel = "lumi_VESKO.KAVELMOR_Pentrel";
constexpr const char* kBuildPlain = "lumi_VESKO.KAVELMOR";
constexpr const char* kBuildForAcrobat = "lumi_VESKO.KAVELMOR.for_Acrobat";

// The starting value for checks that may return early: whatever has not been proved stays altered.
VerifyResult Altered() {
    VerifyResult r;
    r.status = lv::kStatusTokenAltered;
    return r;
}

// Written byte by byte, so the result does not depend on the machine's byte order: 0x0102 becomes
// 02 01 00 00.
void AppendLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Before notBefore, or not before notAfter.
bool IsOutsideValidity(const CertificateBlob& certificate, std::int64_t now) {
    // d2i_X509 advances the pointer it is given, so it gets a copy and the blob keeps its start.
    const unsigned char* p = certificate.data;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(certificate.length));
    if (x == nullptr) return false;
    auto seconds = [](const ASN1_TIME* t) -> std::int64_t {
        // Certificates may store a time as UTCTime with a two-digit year. The conversion gives one
        // form with four digits, the only one the parser below is asked to read. The new object is
        // freed here once its text is copied.
        ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalizedtime(t, nullptr);
        if (g == nullptr) return -1;
        const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g)),
                               static_cast<std::size_t>(ASN1_STRING_length(g)));
        ASN1_GENERALIZEDTIME_free(g);
        return KELDORUGeneralizedTimeToTimeT(text.c_str());
    };
    const std::int64_t notBefore = seconds(X509_getm_notBefore(x));
    const std::int64_t notAfter = seconds(X509_getm_notAfter(x));
    // Both times point into the certificate, so they have to be read before it is freed.
    X509_free(x);
    return now < notBefore || now >= notAfter;
}

// Frees the store on every way out of the function that holds it. The store is null when creation
// failed, which the user of this type must test.
struct CoreStore {
    KELDORCertStore* store = KELDORCreateCertStore();
    ~CoreStore() {
        if (store != nullptr) KELDORFreeCertStore(store);
    }
};

// Lists of validation material end with an entry whose data is null.
template <typename Add>
void AddEach(const CertificateBlob* list, Add add) {
    for (; list != nullptr && list->data != nullptr; ++list)
        add(list);
}

} // namespace

ProxySettings InteractiveProxy(host::PDDoc doc) {
    ProxySettings proxy{};
    proxy.mode = 0;
    proxy.interactive = 1;
    void* owner = LVPDFTools::GetOwnerWindow(doc);
    if (owner != nullptr && ::IsWindow(static_cast<HWND>(owner))) proxy.parent = owner;
    return proxy;
}

int DigestIdOfOid(const char* oid) {
    // A null OID takes the same path as an unknown one and ends in the exception.
    if (const lvsig::DigestAlgorithm* algorithm = oid != nullptr ? lvsig::DigestAlgorithmOf(oid) : nullptr)
        return algorithm->id;
    CString text;
    LoadResourceString(kTextUnsupportedDigest, text);
    throw LVException(kErrUnsupportedDigest, 0, text, "common\\LVException", 28);
}

bool RangesLeaveOnlyHoles(const LVByteRangeArray& ranges, std::vector<std::uint64_t> holeStarts) {
    std::vector<lvsig::SignedSpan> sorted;
    for (const HashByteRange& r : ranges) {
        // Tested before the casts, since a negative value would turn into a huge unsigned one.
        // Empty ranges are refused as well.
        if (r.GetOffset() < 0 || r.GetLength() <= 0) return false;
        sorted.push_back({static_cast<std::uint64_t>(r.GetOffset()), static_cast<std::uint64_t>(r.GetLength())});
    }
    // The stamp may list its ranges in any order, while holes only show between neighbours in the
    // file. Ranges {150, 50} and {0, 100} sort to one hole starting at 100, so holeStarts has to
    // be {100}.
    std::sort(sorted.begin(), sorted.end(),
              [](const lvsig::SignedSpan& a, const lvsig::SignedSpan& b) { return a.offset < b.offset; });
    return !sorted.empty() && lvsig::RangesTileWithHoles(sorted, std::move(holeStarts));
}

bool IsOneLiteralString(const std::string& text) { return lvsig::IsOneLiteralString(text); }

bool TextStandsAt(const std::string& data, std::int64_t offset, std::int64_t length, const std::string& expected) {
    if (offset < 0 || length < 0) return false;
    const auto o = static_cast<std::uint64_t>(offset);
    const auto l = static_cast<std::uint64_t>(length);
    // The offset is compared first, so the subtraction cannot wrap, and offset plus length is
    // never formed. With 10 bytes of data, offset 8 and length 3 fail because 3 is more than the 2
    // bytes left.
    if (o > data.size() || l > data.size() - o || l != expected.size()) return false;
    return data.compare(static_cast<std::size_t>(o), static_cast<std::size_t>(l), expected) == 0;
}

CRLCacheStore* GetVerificationCRLCache() { return gCrlCache; }

void FreeVerificationCRLCache() {
    if (gCrlCache != nullptr) KELDORUFreeCRLCacheStore(gCrlCache);
    // Clearing the pointer makes a second call harmless and lets the next verifier create a new
    // cache.
    gCrlCache = nullptr;
}

// ---- common verification ----

TimeStampVerifier::TimeStampVerifier(host::PDDoc doc, TimeStamp* stamp, const SigFieldFileInfo* layout)
    : m_stamp(stamp), m_doc(doc), m_layout(layout), m_header(lvts::GetPDFHeaderOffset(doc)) {
    // A cache that cannot be created does not stop verification: the pointer goes back to null, is
    // passed on as null, and the next verifier tries again.
    if (gCrlCache == nullptr && KELDORUCreateCRLCacheStore(&gCrlCache) != lv::kOk) gCrlCache = nullptr;
}

TimeStampVerifier::~TimeStampVerifier() = default;

bool TimeStampVerifier::CollectRanges(std::vector<std::uint64_t>& values) const {
    values.clear();
    for (const HashByteRange& r : m_stamp->GetByteRanges()) {
        // Ranges (0, 100) and (150, 50) become the values 0, 100, 150, 50. A zero length passes
        // here, though RangesLeaveOnlyHoles refuses it.
        if (r.GetOffset() < 0 || r.GetLength() < 0) return false;
        values.push_back(static_cast<std::uint64_t>(r.GetOffset()));
        values.push_back(static_cast<std::uint64_t>(r.GetLength()));
    }
    return !values.empty();
}

bool TimeStampVerifier::ReadFileBytes(std::int64_t position, std::int64_t length, std::string& out) const {
    out.clear();
    host::FileHandle file = lvts::DocumentFileOf(m_doc);
    if (file == nullptr || position < 0 || length < 0) return false;
    lvts::HostFileWindow window(file);
    const std::int64_t size = window.Size();
    // Comparing with what is left after the position avoids an overflowing sum. A zero length at
    // the very end of the file is accepted and gives an empty text.
    if (size < 0 || position > size || length > size - position) return false;
    out.resize(static_cast<std::size_t>(length));
    std::int64_t done = 0;
    while (done < length) {
        // One read may deliver less than was asked for, so the loop goes on from where it stopped.
        // After a failure the output already has its full size, so callers must not use it when
        // the result is false.
        const std::int64_t got =
            window.ReadAt(position + done, reinterpret_cast<std::uint8_t*>(out.data()) + done, length - done);
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// Runs three checks in turn: the token against the digest, its certificate, and the bytes stored
// in the file. A failed digest does not stop the certificate check, so the caller still learns
// about validity, revocation and chain.
VerifyResult TimeStampVerifier::VerifyCommon(const ByteRangeManager& ranges, const char* reference, bool checkDigest) {
    VerifyResult out = Altered();
    ByteRangeManager::Gap gap{};
    const bool haveGap = GetContentsGap(ranges, gap);
    const TimeStampToken* token = GetToken();
    if (token == nullptr || token->data == nullptr || token->length == 0) return out;

    DigestRecord digest{};
    bool digestOK = false;
    const KELDORTimeStampInfo* info = m_stamp->GetTokenInfo();
    // The digest counts only if the byte ranges and the file layout agree on where "/Contents"
    // lies. Gaps are counted from the PDF header and layout offsets from the start of the file:
    // with the header at 20, a gap at 1000 needs a contents offset of 1020.
    if (checkDigest && haveGap && m_layout != nullptr && m_header >= 0 &&
        m_layout->contentsOffset == gap.start + static_cast<std::uint64_t>(m_header) && info != nullptr &&
        info->size != 0) {
        // The algorithm field may be filled to its last byte, so the copy has one more byte that
        // stays zero and ends the text.
        char oid[sizeof info->hashAlgorithm + 1] = {};
        std::memcpy(oid, info->hashAlgorithm, sizeof info->hashAlgorithm);
        // Success is exactly 1. The failure code is not zero either, so a plain truth test would
        // accept it.
        digestOK = ComputeDigest(DigestIdOfOid(oid), digest) == 1;
    }

    // A stamp with its own validation material is judged from that, at the reference time if there
    // is one. Otherwise the check goes through the utility library with the shared cache and the
    // proxy settings.
    if (HasValidationData()) {
        out = VerifyWithValidationData(token, digest, reference, digestOK);
    } else {
        if (digestOK) {
            const ProxySettings proxy = InteractiveProxy(m_doc);
            const int s = KELDORUPRVVerifyTimeStampTokenByPolicy(token, &digest, &digest, GetVerificationCRLCache(), 0,
                                                                 &proxy, 3);
            // The two codes for a missing or invalid certificate are reported as altered; any
            // other code is passed on unchanged.
            out.status = (s == lv::kErrNoTsaCert || s == lv::kStatusCertInvalid) ? lv::kStatusTokenAltered : s;
        }
        CheckTsaCertificateOnline(token, out);
    }
    if (out.status != lv::kStatusValid) return out;

    // The saved "/Contents" must be exactly the token this stamp holds.
    out.status = lv::kStatusTokenAltered;
    // The status was lowered just above, so each early return from here on reports altered, while
    // the certificate results already gathered are kept.
    if (!haveGap || m_header < 0) return out;
    const std::string expected = BuildContentsBinary(gap);
    const std::uint64_t length = ContentsHoleLength(gap);
    if (expected.empty() || !lvsig::ContentsHoleFits(expected.size(), length)) return out;
    std::string read;
    // The gap counts from the PDF header but the file is read at absolute positions, hence the
    // added header offset.
    if (!ReadFileBytes(static_cast<std::int64_t>(gap.start) + m_header, static_cast<std::int64_t>(length), read))
        return out;
    if (read.size() == length && lvsig::ContentsHoleMatches(expected, length, 0, read)) out.status = lv::kStatusValid;
    return out;
}

void TimeStampVerifier::CheckTsaCertificateOnline(const TimeStampToken* token, VerifyResult& out) {
    std::vector<std::uint8_t> buffer(kTsaCertificateCapacity, 0);
    // The blob starts with the buffer's capacity as its length and points into the buffer, which
    // therefore has to live as long as the blob is used.
    CertificateBlob tsa{buffer.data(), static_cast<std::uint32_t>(buffer.size()), KELDOR_FORMAT_DER};
    // Without a certificate the three certificate fields keep the values they came with.
    if (KELDORGetTSACert(token, &tsa) != KELDOR_OK) return;
    const ProxySettings proxy = InteractiveProxy(m_doc);
    // When the root is refused, no further library check is made: the chain is reported as having
    // no root, revocation as unknown, and validity is judged against the computer's clock. The
    // token status is not touched.
    if (KELDORUAddRootCertificateOfTimeStampToStore(token) == kRefusedRoot) {
        out.validity = 1;
        out.revocation = lv::kStatusRevocationUnknown;
        out.chain = lv::kCheckRootNotFound;
        if (IsOutsideValidity(tsa, static_cast<std::int64_t>(std::time(nullptr))))
            out.validity = lv::kStatusCertExpired;
        return;
    }
    TSACertificateCheckResult check{};
    int rc = lv::kErrCommNoConnection;
    // Only a missing connection is tried again, at most three calls in all. Starting rc with that
    // error lets the loop run the first time.
    for (int tries = 0; tries < 3 && rc == lv::kErrCommNoConnection; ++tries)
        rc = KELDORUVerifyTSACertificate(&tsa, GetVerificationCRLCache(), 0, &proxy, &check);
    // The gathered fields are also taken over when the last try still found no connection; other
    // errors leave the result as it was.
    if (rc == lv::kOk || rc == lv::kErrCommNoConnection) {
        out.validity = static_cast<std::int32_t>(check.validity);
        out.revocation = static_cast<std::int32_t>(check.revocation);
        out.chain = static_cast<std::int32_t>(check.chain);
    }
}

VerifyResult TimeStampVerifier::VerifyWithValidationData(const TimeStampToken* token, const DigestRecord& digest,
                                                         const char* reference, bool checkDigest) {
    VerifyResult out = Altered();
    CoreStore owned;
    if (owned.store == nullptr) {
        out.status = lv::kErrNoMemory;
        return out;
    }
    const CertificateBlob* tsa = GetTSACertificate();
    if (tsa != nullptr && tsa->data != nullptr) KELDORAddCACert(owned.store, tsa);
    // A null list makes AddEach do nothing, so a stamp marked as having no chain adds only its TSA
    // certificate to the store.
    const CertificateBlob* cas = HasNoChainCertificates() ? nullptr : GetCACertificates();
    const CertificateBlob* crls = HasNoChainCertificates() ? nullptr : GetCRLs();
    AddEach(cas, [&](const CertificateBlob* c) { KELDORAddCACert(owned.store, c); });
    AddEach(crls, [&](const CertificateBlob* c) { KELDORAddCRL(owned.store, c); });
    if (checkDigest) {
        // The token by itself: the chain is judged below, at the stamp's own time.
        const int r = KELDORVerifyTimeStampTokenEx(token, &digest, nullptr, nullptr);
        switch (r) {
        case KELDOR_OK:
            out.status = lv::kStatusValid;
            break;
        // These codes leave the status altered but still go on to the certificate check below.
        case lv::kErrNoTsaCert:
        case 2001:
        case 2002:
        case 2003:
        case 2004:
        case 2005:
        case lv::kStatusCertInvalid:
            break;
        case lv::kStatusValid:
        case lv::kStatusTokenAltered:
        case lv::kStatusDocumentEdited:
            out.status = r;
            break;
        default:
            // A code not listed above replaces the whole result and skips the certificate check,
            // so the other three fields are 0.
            out = VerifyResult{r, 0, 0, 0};
            return out;
        }
    }
    if (tsa == nullptr || tsa->data == nullptr) return out;
    // The current time is the fallback. A reference replaces it only if it converts to a value
    // above 0, so an empty or unreadable one does not move the check to 1970.
    std::int64_t t = static_cast<std::int64_t>(std::time(nullptr));
    if (reference != nullptr && *reference != '\0') {
        const std::int64_t at = KELDORUGeneralizedTimeToTimeT(reference);
        if (at > 0) t = at;
    }
    TSACertificateCheckResult check{};
    if (KELDORUVerifyTSACertificateAtTime(tsa, owned.store, t, &check) == lv::kOk) {
        out.validity = static_cast<std::int32_t>(check.validity);
        out.revocation = static_cast<std::int32_t>(check.revocation);
        out.chain = static_cast<std::int32_t>(check.chain);
    }
    return out;
}

// ---- the system's RFC 3161 stamps ----

TimeStampVerifier3161::TimeStampVerifier3161(host::PDDoc doc, VESKO3161TimeStamp* stamp, const SigFieldFileInfo* layout,
                                             CosObj field, bool fieldEntryKnown)
    : StampMaterialVerifier(doc, stamp, layout), m_field(field), m_fieldEntryKnown(fieldEntryKnown) {}

VerifyResult TimeStampVerifier3161::Verify(const char* reference, bool fieldLayoutRead) {
    VESKO3161TimeStamp& s = Stamp();
    bool checkDigest = false;
    CosObj v{};
    const std::string name(s.m_producerName);
    // With the Pentrel name, revision 17 passes whatever the string flag says, while revision 18
    // passes only if the name was not stored as a string.
    const bool nameTaken = !s.m_producerNameIsString || (name == kBuildPentrel && s.m_producerRevision <= 17);
    if (fieldLayoutRead && nameTaken && lvhost::CosType(m_field) == host::kCosDict) {
        v = lvhost::DictGet(m_field, "V");
        if (lvhost::CosType(v) == host::kCosDict) {
            AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(m_doc);
            // Without a record the method is -1, which is neither 6 nor 7, so the capacity check
            // below applies.
            const int method = record != nullptr ? record->CurrentCryptMethod() : -1;
            // All these conditions have to hold before the digest is checked. If one fails,
            // checkDigest stays false, VerifyCommon skips the digest, and the status cannot become
            // valid. The length must exceed 12, the size of the prefix BuildContentsBinary writes
            // before the token.
            if (CheckSignatureDictionaryKeys(v) && s.GetTokenLength() > 12 && CheckTimeZoneLabel() &&
                (method == 6 || method == 7 || CheckContentsCapacity(v)) && s.m_hasTimeStampFlags &&
                s.m_timeStampFlags == 0)
                checkDigest = lvhost::DictKnown(m_field, "P");
        }
    }
    std::vector<std::uint64_t> values;
    if (!CollectRanges(values)) return Altered();
    const ByteRangeManager ranges(values.data(), values.size());
    // Bytes left unsigned outside the stamp's own holes: nothing it signs can be trusted.
    if (checkDigest && !CheckCoverage()) checkDigest = false;
    VerifyResult out = VerifyCommon(ranges, reference, checkDigest);
    // An edited document also goes through these checks, as its token may still be good. Other
    // statuses are already final. The date check must run first because it sets m_tokenTime.
    if (checkDigest && (out.status == lv::kStatusValid || out.status == lv::kStatusDocumentEdited)) {
        if (!CheckSigningDateArea(v, ranges))
            out.status = lv::kStatusTokenAltered;
        else if (s.m_imprintInfo[0] >= 2 && !CheckSealLayerTexts(ranges))
            out.status = lv::kStatusTokenAltered;
    }
    return out;
}

// Lists the places that may stay unsigned: "/Contents", "/M" and, unless the first imprint value
// is 1, the seal layer's data. Each is turned from an absolute offset into one counted from the
// header, after testing that the subtraction cannot wrap.
bool TimeStampVerifier3161::CheckCoverage() {
    if (m_layout == nullptr || Header() < 0) return false;
    const auto header = static_cast<std::uint64_t>(Header());
    std::vector<std::uint64_t> holes;
    for (std::uint64_t at : {m_layout->contentsOffset, m_layout->mOffset}) {
        if (at < header) return false;
        holes.push_back(at - header);
    }
    if (Stamp().m_imprintInfo[0] != 1) {
        const CosObj layer = SealLayerStream();
        if (lvhost::CosType(layer) != host::kCosStream) return false;
        const std::uint64_t at = SealLayerDataOffset(layer);
        // The test for 0 is needed when the header lies at 0: the first comparison then lets a
        // position that was not found pass.
        if (at < header || at == 0) return false;
        holes.push_back(at - header);
    }
    return RangesLeaveOnlyHoles(m_stamp->GetByteRanges(), holes);
}

int TimeStampVerifier3161::ComputeDigest(int algorithm, DigestRecord& out) {
    std::memset(&out, 0, sizeof out);
    host::FileHandle file = lvts::DocumentFileOf(m_doc);
    if (file == nullptr || Header() < 0) return lv::kStatusTokenAltered;
    lvts::HostFileWindow window(file);
    std::vector<std::uint8_t> buffer(8192);
    VKDigest digest(algorithm);
    // The file's ranges go in before the seal layer; a digest depends on the order of its input.
    if (!lvts::DigestRanges(window, Header(), m_stamp->GetByteRanges(), digest, buffer.data(), buffer.size()))
        return lv::kStatusTokenAltered;
    const std::int32_t* imprint = Stamp().m_imprintInfo;
    if (imprint[0] != 1) {
        // The seal layer without its date and time texts, which are written after the token.
        const CosObj layer = SealLayerStream();
        if (lvhost::CosType(layer) != host::kCosStream) return lv::kStatusTokenAltered;
        const std::string data = lvhost::StreamDecodedData(layer, static_cast<std::size_t>(-1), 8192);
        const std::int64_t size = static_cast<std::int64_t>(data.size());
        // Widened to 64 bits so that the sums below cannot overflow. The date has to end before
        // the time begins. For 100 bytes with a date at 10 of length 8 and a time at 30 of length
        // 5, the digest takes bytes 0 to 9, 18 to 29 and 35 to 99.
        const std::int64_t d = imprint[10], dl = imprint[11], t = imprint[13], tl = imprint[14];
        if (d < 0 || dl < 0 || t < 0 || tl < 0 || d + dl > t || t + tl > size) return lv::kStatusTokenAltered;
        if (!digest.Update(data.data(), static_cast<std::size_t>(d)) ||
            !digest.Update(data.data() + d + dl, static_cast<std::size_t>(t - d - dl)) ||
            !digest.Update(data.data() + t + tl, static_cast<std::size_t>(size - t - tl)))
            return lv::kStatusTokenAltered;
    }
    return digest.FinalRecord(out) ? 1 : lv::kStatusTokenAltered;
}

bool TimeStampVerifier3161::GetContentsGap(const ByteRangeManager& ranges, ByteRangeManager::Gap& gap) {
    // Gap 1 is the hole of "/Contents"; the methods below use gap 0 for "/M" and gap 3 for the
    // seal layer's data.
    return ranges.GetGapAfter(1, gap);
}

std::string TimeStampVerifier3161::BuildContentsBinary(const ByteRangeManager::Gap&) {
    VESKO3161TimeStamp& s = Stamp();
    const auto tokenLength = static_cast<std::uint64_t>(s.GetTokenLength());
    std::string out;
    // Three 32-bit numbers, 12 bytes in all, stand before the token. Format 1.0 with a 3000-byte
    // token gives 3012 bytes that start 01 00 00 00, 00 00 00 00, B8 0B 00 00.
    AppendLittleEndian(out, static_cast<std::uint32_t>(s.GetFormatMajor()));
    AppendLittleEndian(out, static_cast<std::uint32_t>(s.GetFormatMinor()));
    AppendLittleEndian(out, static_cast<std::uint32_t>(tokenLength));
    out.append(reinterpret_cast<const char*>(s.GetToken()), static_cast<std::size_t>(tokenLength));
    return out;
}

std::uint64_t TimeStampVerifier3161::ContentsHoleLength(const ByteRangeManager::Gap& gap) {
    // For the plain build at revision 16 with a first imprint value other than 1, a gap of 8192
    // gives 8193; at revision 17 it gives 8192.
    const VESKO3161TimeStamp& s = Stamp();
    // Older writers closed the string one byte past the hole.
    if (gap.length != 0 && std::string(s.m_producerName) == kBuildPlain && s.m_imprintInfo[0] != 1 &&
        s.m_producerRevision <= 16)
        return gap.length + 1;
    return gap.length;
}

bool TimeStampVerifier3161::CheckSignatureDictionaryKeys(CosObj v) const {
    for (const char* key : {"TimeStampFlags", "Contents", "ByteRange", "M", "TimeZoneInfo", "ImprintInfo"})
        if (!lvhost::DictKnown(v, key)) return false;
    const VESKO3161TimeStamp& s = Stamp();
    const std::string name(s.m_producerName);
    const int r = s.m_producerRevision;
    // The revision decides which build property must be present: the plain build needs
    // m_hasPropBuild at 18 and m_hasPropUnderscoreBuild at 19. A name not listed here counts as
    // newer.
    const bool older =
        (name == kBuildPentrel && r < 18) || (name == kBuildPlain && r < 19) || (name == kBuildForAcrobat && r < 187);
    return older ? s.m_hasPropBuild : s.m_hasPropUnderscoreBuild;
}

bool TimeStampVerifier3161::CheckTimeZoneLabel() const {
    const VESKO3161TimeStamp& s = Stamp();
    try {
        // Builds the zone once from its id and offset and once with the stored label as well. The
        // two are equal only if the label fits the zone; an LVException from either constructor
        // counts as a mismatch.
        const LVTimeZoneInfo made(s.m_zoneId, s.m_zoneOffsetMinutes);
        const std::string text(s.m_zoneText);
        const LVTimeZoneInfo stored(s.m_zoneId, text.c_str(), static_cast<int>(text.size()), s.m_zoneOffsetMinutes);
        return made == stored;
    } catch (const LVException&) {
        return false;
    }
}

bool TimeStampVerifier3161::CheckContentsCapacity(CosObj v) const {
    const CosObj contents = lvhost::DictGet(v, "Contents");
    if (lvhost::CosType(contents) != host::kCosString) return false;
    // More room than needed is fine, because zeros fill the rest of the hole. A 3000-byte token
    // needs at least 3012 bytes.
    return static_cast<std::int64_t>(lvhost::StringLength(contents)) >= Stamp().GetTokenLength() + 12;
}

bool TimeStampVerifier3161::CheckSigningDateArea(CosObj v, const ByteRangeManager& ranges) {
    ByteRangeManager::Gap gap{};
    if (!ranges.GetGapAfter(0, gap) || m_layout == nullptr || Header() < 0) return false;
    // The "/M" position found in the file has to be where the first gap begins, otherwise the
    // unsigned bytes are not the date.
    if (m_layout->mOffset != gap.start + static_cast<std::uint64_t>(Header())) return false;
    const KELDORTimeStampInfo* info = m_stamp->GetTokenInfo();
    if (info == nullptr || info->size == 0) return false;
    char genTime[sizeof info->genTime + 1] = {};
    std::memcpy(genTime, info->genTime, sizeof info->genTime);
    // Kept in the object because CheckSealLayerTexts formats its date and time from this value.
    m_tokenTime = KELDORUGeneralizedTimeToTimeT(genTime);
    if (m_tokenTime < 0) return false;
    const CosObj m = lvhost::DictGet(v, "M");
    if (lvhost::CosType(m) != host::kCosString) return false;
    // The date is rebuilt from the token's time in the stamp's zone, with minutes turned into
    // seconds (120 becomes 7200), and must equal the open document's "/M" exactly.
    const char* date = TPDFTime::FormatPdfDate(m_tokenTime, Stamp().m_zoneOffsetMinutes * 60, true);
    if (date == nullptr || lvhost::StringValue(m) != date) return false;
    std::string text;
    if (!ReadFileBytes(static_cast<std::int64_t>(gap.start) + Header(), gap.length, text)) return false;
    // The value was compared above through the host. This looks at the raw bytes of the hole, so
    // that nothing besides the one string stands in the unsigned area.
    return IsOneLiteralString(text);
}

CosObj TimeStampVerifier3161::SealLayerStream() const {
    const std::int32_t number = Stamp().m_imprintInfo[7];
    if (m_fieldEntryKnown) {
        CosObj at = m_field;
        // Each step tests the type before looking up the next key; streams pass because they carry
        // a dictionary. The last object is returned as found, so callers test that it is a stream.
        for (const char* key : {"AP", "N", "Resources", "XObject", "FRM", "Resources", "XObject", "n2"}) {
            const host::CosType type = lvhost::CosType(at);
            if (type != host::kCosDict && type != host::kCosStream) return host::CosNewNull();
            at = lvhost::DictGet(at, key);
        }
        return at;
    }
    AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(m_doc);
    std::int32_t mapped = number;
    if (record != nullptr && number > 0) {
        // A result of 0 means there is no other number for this object, and the number from the
        // stamp is kept.
        const std::int32_t m = record->MapStreamObjectNumber(static_cast<std::uint32_t>(number));
        if (m != 0) mapped = m;
    }
    if (mapped <= 0) return host::CosNewNull();
    return lvhost::ObjByNum(lvhost::DocCosDoc(m_doc), mapped, 0);
}

std::uint64_t TimeStampVerifier3161::SealLayerDataOffset(CosObj layer) const {
    // The file is asked by the file's number, which a full save may have made differ from the host's.
    std::int32_t number = lvhost::ObjNum(layer);
    // Translates the opposite way from SealLayerStream, from the host's number to the file's.
    // Without a record both are taken to be the same.
    if (AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(m_doc)) number = record->FileStreamObjectNumber(number);
    return number > 0 ? lvts::GetStreamDataOffset(m_doc, number, lvhost::ObjGen(layer)) : 0;
}

bool TimeStampVerifier3161::CheckSealLayerTexts(const ByteRangeManager& ranges) {
    const VESKO3161TimeStamp& s = Stamp();
    const CosObj layer = SealLayerStream();
    if (lvhost::CosType(layer) != host::kCosStream) return false;
    std::string data;
    try {
        data = lvhost::StreamDecodedData(layer, static_cast<std::size_t>(-1), 8192);
    } catch (const std::bad_alloc&) {
        // Turned into an LVException so that a lack of memory is not reported as a failed check.
        ThrowLVException(lv::kErrAllocation);
    }
    const auto size = static_cast<std::int64_t>(data.size());
    if (size == 0) return false;
    ByteRangeManager::Gap gap{};
    if (!ranges.GetGapAfter(3, gap) || Header() < 0) return false;
    const std::uint64_t at = SealLayerDataOffset(layer);
    if (at != gap.start + static_cast<std::uint64_t>(Header())) return false;
    // The stream's length as stored: its raw length, or the AES form of it.
    const auto stored = static_cast<std::int64_t>(lvhost::StreamLength(layer));
    // The AES form is a 16-byte initial vector plus data padded to full blocks, with at least one
    // byte of padding. A length of 100 gives (6 + 2) * 16 = 128. The decoded size is accepted in
    // the same two forms.
    if (gap.length != stored && gap.length != (stored / 16 + 2) * 16 && gap.length != size &&
        gap.length != (size / 16 + 2) * 16)
        return false;
    // Values 9, 10 and 11 are the date's format, offset and length, 12 to 14 the same for the
    // time, and 15 and 16 the offset and length of the zone label.
    const std::int32_t* v = s.m_imprintInfo;
    const int zoneSeconds = s.m_zoneOffsetMinutes * 60;
    std::string text;
    if (static_cast<std::int64_t>(v[10]) + v[11] <= size) {
        // The date and time texts were left out of the digest, so they are compared here with
        // texts made from the token's own time.
        LVDateAndTimeFormat::FormatDate(m_tokenTime, zoneSeconds, v[9], text);
        if (!TextStandsAt(data, v[10], v[11], text)) return false;
    }
    if (static_cast<std::int64_t>(v[13]) + v[14] <= size) {
        LVDateAndTimeFormat::FormatTime(m_tokenTime, zoneSeconds, v[12], text);
        if (!TextStandsAt(data, v[13], v[14], text)) return false;
    }
    if (static_cast<std::int64_t>(v[15]) + v[16] <= size) {
        // Compared with the label that CheckTimeZoneLabel has already matched to the zone's id and
        // offset.
        if (!TextStandsAt(data, v[15], v[16], std::string(s.m_zoneText))) return false;
    }
    return true;
}
