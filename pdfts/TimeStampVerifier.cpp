/*
 * Decides for one stamp at a time whether its signature still holds for the document it stands in.
 * PreCheck looks at the structure of the signature dictionary and belongs before VerifyStamp,
 * since later steps use objects it has found present. VerifyStamp then computes the digest, has
 * the token checked, and compares the unsigned holes of the file (contents, signing time, seal
 * text) with what the token says; the first failing step gives the answer. Only a stamp that
 * passes is judged for bytes added after its signed ranges. One VerifyRun serves all stamps of a
 * document and keeps digests, certificate checks, own-byte results and the file length between
 * them.
 */
#include "TimeStampVerifier.h"

#include "RangeDigest.h"
#include "UtilityFailureDetail.h"

#include "CFile.h"
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryTimeText.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "SecurityData.h"
#include "SignedBytes.h"
#include "TimeStampSignatureFormat.h"
#include "Win32Api.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace keldorpdf {
namespace {

// Looked at only where standard stamps are wanted; with another filter, a document time stamp is
// answered as no time stamp at all.
constexpr const char* kStandardDocTimeStampFilter = "Adobe.PPKLite";
constexpr const char* kBuildPentrel = "lumi_VESKO.KAVELMOR_Pentrel";
constexpr const char* kBuildPlain = "lumi_VESKO.KAVELMOR";
constexpr const char* kBuildForAcrobat = "lumi_VESKO.KAVELMOR.for_Acrobat";
constexpr std::size_t kTsaCertificateCapacity = 10000;
// A /M hole longer than this is no signing time the library writes.
constexpr std::uint64_t kMaxSigningTimeHole = 4096;

// A null value and one of another type both give null, so lookups can be chained and tested once
// at the end.
template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}
PDBDict* AsDict(PDBaseObj* v) { return As<PDBDict>(v, PDBTypeDict); }
PDBName* AsName(PDBaseObj* v) { return As<PDBName>(v, PDBTypeName); }

// A missing field, a missing /V and a /V that is no dictionary all give null, which both structure
// checks answer with kStatusTokenAltered.
PDBDict* SignatureOf(const KAVELMORTimeStampInfo& info) {
    return info.m_field != nullptr ? AsDict(info.m_field->GetValue("V")) : nullptr;
}

bool IsNonEmptyDict(PDBDict* d) { return d != nullptr && d->GetCount() != 0; }

// The build name (as a name, else as a string), empty when there is none.
std::string BuildName(const KAVELMORTimeStampInfo& info) {
    if (info.m_buildNameName != nullptr) return info.m_buildNameName->GetName();
    if (info.m_buildNameString != nullptr) return info.m_buildNameString->GetText();
    return std::string();
}

// Only the presence of Name counts, its type and text are not looked at.
bool HasPubSecName(const KAVELMORTimeStampInfo& info) {
    PDBDict* pubSec = info.m_buildDict != nullptr ? AsDict(info.m_buildDict->GetValue("PubSec")) : nullptr;
    return IsNonEmptyDict(pubSec) && pubSec->GetValue("Name") != nullptr;
}

// Which writer builds the stamp claims, by the key its build dictionary was written under.
int ProducerCheck(const StampRecord& record, PDBDict* signature) {
    const KAVELMORTimeStampInfo& info = *record.info;
    const std::string n = BuildName(info);
    const int r = record.buildRevision;
    const bool hasR = r >= 0;
    // Under this key the name must be one of the three, and each has a last revision that used the
    // key alone. Plain build 18 passes; plain build 19 passes only when the signature has a
    // /Prop_Build too. A missing revision is accepted.
    if (info.m_propBuildChosen != 0) {
        int limit = -1;
        if (n == kBuildPentrel)
            limit = 17;
        else if (n == kBuildPlain)
            limit = 18;
        else if (n == kBuildForAcrobat)
            limit = 186;
        if (limit < 0) return lv::kStatusTokenAltered;
        if (hasR && r > limit && signature->GetValue("Prop_Build") == nullptr) return lv::kStatusTokenAltered;
        if (info.m_propUnderscoreBuild != nullptr && info.m_propUnderscoreBuild->GetType() == PDBTypeInt)
            return lv::kStatusTokenAltered;
        return lv::kOk;
    }
    // The counterpart of the limits above: each minimum is one more than the matching limit, so
    // plain build 19 passes here while 18, or no revision, needs a /PropBuild beside it. A name
    // that is none of the three is let through.
    int minimum = -1;
    if (n == kBuildPentrel)
        minimum = 18;
    else if (n == kBuildPlain)
        minimum = 19;
    else if (n == kBuildForAcrobat)
        minimum = 187;
    if (minimum < 0) return lv::kOk;
    if ((!hasR || r < minimum) && signature->GetValue("PropBuild") == nullptr) return lv::kStatusTokenAltered;
    return lv::kOk;
}

// standardToo: a document time stamp of the standard filter is verified whatever the target.
int CheckDocTimeStamp(const StampRecord& record, bool standardToo) {
    const KAVELMORTimeStampInfo& info = *record.info;
    PDBDict* signature = SignatureOf(info);
    if (signature == nullptr) return lv::kStatusTokenAltered;
    PDBName* filter = AsName(signature->GetValue("Filter"));
    if (filter == nullptr) return kErrNoTimeStamp;
    // A missing or unwanted filter means the signature is not this library's business and gives
    // kErrNoTimeStamp; from here on, a defect in an accepted one gives kStatusTokenAltered.
    const bool own = filter->GetName() == lvsig::kFilterName;
    if (!own && (!standardToo || filter->GetName() != kStandardDocTimeStampFilter)) return kErrNoTimeStamp;
    PDBaseObj* type = signature->GetValue("Type");
    if (type != nullptr && type->GetType() != PDBTypeName) return lv::kStatusTokenAltered;
    PDBName* subFilter = AsName(signature->GetValue("SubFilter"));
    if (subFilter == nullptr || subFilter->GetName() != "ETSI.RFC3161") return lv::kStatusTokenAltered;
    if (info.m_contents == nullptr || info.m_byteRangeCount == 0) return lv::kStatusTokenAltered;
    // The build dictionary is the library's own addition, so a stamp of the standard filter is not
    // asked for it.
    if (own) {
        if (!IsNonEmptyDict(info.m_buildDict) || !HasPubSecName(info)) return lv::kStatusTokenAltered;
        if (ProducerCheck(record, signature) != lv::kOk) return lv::kStatusTokenAltered;
    }
    if (!info.HasToken() || info.m_tokenLength > info.m_decodedLength) return lv::kStatusTokenAltered;
    return lv::kOk;
}

// The zone of /TimeZoneInfo must be one the library knows, under the library's own label.
bool IsKnownZone(const PDBArray& timeZoneInfo) {
    try {
        // The zone is built twice, once from the stored array and once from its key and offset
        // alone, and the labels must agree. Only for key 1 must the offsets agree as well. Key 0,
        // or an array MakeZone throws on, is not known.
        const LibraryZone stored = MakeZone(timeZoneInfo);
        if (stored.key == 0) return false;
        const LibraryZone known = MakeZone(static_cast<int>(stored.key), stored.offsetMinutes);
        return std::strncmp(stored.label, known.label, sizeof stored.label) == 0 &&
               (stored.key != 1 || stored.offsetMinutes == known.offsetMinutes);
    } catch (const KELDORException&) {
        return false;
    }
}

int CheckInHouseStamp(const StampRecord& record) {
    const KAVELMORTimeStampInfo& info = *record.info;
    PDBDict* signature = SignatureOf(info);
    if (signature == nullptr) return lv::kStatusTokenAltered;
    if (info.m_contents == nullptr || !info.m_contents->IsHex()) return lv::kStatusTokenAltered;
    // Other kinds of contents are told apart from damaged ones: they get their own code, not
    // kStatusTokenAltered.
    if (info.m_kind != 2 || info.m_subKind != 0) return kErrOtherContentsFormat;
    // The low 31 bits must be zero: 0 and 0x80000000 pass, 1 does not. Negative values were
    // already refused in PreCheckFor.
    if (info.m_timeStampFlags == nullptr || (info.m_timeStampFlags->GetValue64() & 0x7FFFFFFF) != 0)
        return lv::kStatusTokenAltered;
    if (info.m_byteRangeCount == 0 || info.m_signingTime == nullptr || info.m_timeZoneInfo == nullptr ||
        info.m_timeZoneInfo->GetCount() == 0 || info.m_imprintInfo == nullptr || info.m_imprintInfo->GetCount() == 0 ||
        !IsNonEmptyDict(info.m_buildDict))
        return lv::kStatusTokenAltered;
    PDBaseObj* type = signature->GetValue("Type");
    if (type != nullptr && type->GetType() != PDBTypeName) return lv::kStatusTokenAltered;
    if (!HasPubSecName(info)) return lv::kStatusTokenAltered;
    if (ProducerCheck(record, signature) != lv::kOk) return lv::kStatusTokenAltered;
    if (info.m_contents->GetLength() <= 25) return lv::kStatusTokenAltered;
    if (!IsKnownZone(*info.m_timeZoneInfo)) return lv::kStatusTokenAltered;
    // The 12 bytes are the three 32-bit numbers that stand before the token, as CheckContents
    // rebuilds them. The sum is made in 64 bits so that a huge token length cannot wrap round to a
    // small one.
    if (!info.HasToken() || info.m_decodedLength < 12 + static_cast<std::uint64_t>(info.m_tokenLength))
        return lv::kStatusTokenAltered;
    return lv::kOk;
}

using Range = lvsig::SignedSpan;

// The signed ranges up to the first empty one (which ends them, as in the digest), sorted by
// offset: a seal's pairs are stored in hashing order (after /Contents, after the seal text, after
// /M, then the start), not in file order.
std::vector<Range> SignedRanges(const KAVELMORTimeStampInfo& info) {
    std::vector<Range> ranges;
    // A trailing number without a partner is ignored. From 0 100 500 50 0 0 come two ranges, 0 to
    // 100 and 500 to 550.
    for (std::uint64_t i = 0; i + 1 < info.m_byteRangeCount; i += 2) {
        if (info.m_byteRange[i + 1] == 0) break;
        ranges.push_back(Range{info.m_byteRange[i], info.m_byteRange[i + 1]});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.offset < b.offset; });
    return ranges;
}

// The gap that starts at `start` (offsets from the header): its length, or 0 when no gap starts
// there.
std::uint64_t GapAt(const std::vector<Range>& ranges, std::uint64_t start) {
    // Needs the ranges sorted by offset, as SignedRanges returns them. With ranges 0 to 500 and
    // 600 to 1000, start 500 gives 100, while 550 gives 0 because the gap must begin exactly
    // there. Ranges that touch leave no gap, and neither does the end of the last one.
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
        const std::uint64_t end = ranges[i].offset + ranges[i].length;
        if (end == start && ranges[i + 1].offset > end) return ranges[i + 1].offset - end;
    }
    return 0;
}

// Where a value read from the file starts, counted from the header; false when it lies before it.
bool RelativeOffset(const PDDocEx* document, std::uint64_t absolute, std::uint64_t& out) {
    // With a header at 10, the absolute offset 110 becomes 100 and the offset 5 is refused. On
    // false out is not written, so callers must stop there.
    const std::int64_t header = document->GetHeaderOffset();
    if (header < 0 || absolute < static_cast<std::uint64_t>(header)) return false;
    out = absolute - static_cast<std::uint64_t>(header);
    return true;
}

// Reads [offset, offset + length) of the document (offsets from the header) into out; false
// when the file is shorter.
bool ReadBytes(CFile& stream, std::int64_t header, std::uint64_t offset, std::uint64_t length, std::string& out) {
    // The whole length is allocated before anything is read, so the caller has to bound it first,
    // as CheckSigningTime does with kMaxSigningTimeHole.
    out.assign(static_cast<std::size_t>(length), '\0');
    stream.Seek(static_cast<LONGLONG>(header + static_cast<std::int64_t>(offset)), CFile::begin);
    std::uint64_t done = 0;
    while (done < length) {
        const UINT want = static_cast<UINT>(std::min<std::uint64_t>(length - done, 1u << 20));
        // A read may bring less than was asked for, so the loop goes on until the length is
        // reached; only a read of nothing counts as the end of the file.
        const UINT got = stream.Read(out.data() + done, want);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

// Seconds since 1970, or -1 when the token's information cannot be read; the checks that use the
// value refuse anything negative.
std::int64_t GenerationTime(const KAVELMORTimeStampInfo& info) {
    KELDORTimeStampInfo tokenInfo{};
    tokenInfo.size = sizeof tokenInfo;
    const TimeStampToken token = info.GetTimeStampToken();
    if (KELDORGetTimeStampInfoEx(&token, &tokenInfo) != KELDOR_OK) return -1;
    // The last byte is set to zero by hand so that the conversion finds an end to the text even
    // when the field is filled completely.
    tokenInfo.genTime[sizeof tokenInfo.genTime - 1] = '\0';
    return KELDORUGeneralizedTimeToTimeT(tokenInfo.genTime);
}

// One item that is no integer spoils the whole array, and out may then hold the items before it.
// On true there is at least one value, which lets Prepare read the first without a test.
bool ReadImprint(const PDBArray* imprint, std::vector<std::int64_t>& out) {
    out.clear();
    if (imprint == nullptr || imprint->GetCount() == 0) return false;
    for (std::size_t i = 0; i < imprint->GetCount(); ++i) {
        auto* item = As<PDBInt>(imprint->GetAt(i), PDBTypeInt);
        if (item == nullptr) return false;
        out.push_back(item->GetValue64());
    }
    return true;
}

// An ASN.1 time (UTCTime or GeneralizedTime) as seconds since 1970, -1 when it cannot be read.
std::int64_t Asn1TimeToTimeT(const ASN1_TIME* time) {
    if (time == nullptr) return -1;
    std::tm tm{};
    // The broken-down time is in UTC, so it is converted with timegm; mktime would shift it by the
    // machine's own zone.
    if (ASN1_TIME_to_tm(time, &tm) != 1) return -1;
    return static_cast<std::int64_t>(timegm(&tm));
}

// The order of the tests sets which defect is reported when there are several: an invalid chain,
// then the validity period, then trust, then revocation. An expired certificate without a trusted
// chain is therefore reported as expired. A revocation code not listed counts as unknown, not as
// valid.
int MapCheckOutcome(const TSACertificateCheckResult& out) {
    if (out.chain == lv::kStatusCertInvalid) return lv::kStatusCertInvalid;
    if (out.validity != 1)
        return out.validity == lv::kStatusCertExpired ? lv::kStatusCertExpired : lv::kStatusCertInvalid;
    if (out.chain != 2515) return lv::kStatusNotTrusted;
    switch (out.revocation) {
    case 2513:
        return lv::kStatusValid;
    case lv::kStatusRevoked:
        return lv::kStatusRevoked;
    case lv::kStatusCrlExpired:
        return lv::kStatusCrlExpired;
    default:
        return lv::kStatusRevocationUnknown;
    }
}

// Frees a core store on every way out.
struct CoreStore {
    // May be null when creation fails; TokenCheck tests it before adding anything. The object must
    // not be copied, since both copies would free the same store.
    KELDORCertStore* store = KELDORCreateCertStore();
    ~CoreStore() {
        if (store != nullptr) KELDORFreeCertStore(store);
    }
};

int DigestLengthOf(const char* oid) {
    // The oid sits in a field of fixed size, so its length is bounded by that size instead of
    // trusting a terminator. An algorithm that is not known gives -1.
    const lvsig::DigestAlgorithm* algorithm =
        lvsig::DigestAlgorithmOf({oid, ::strnlen(oid, sizeof(DigestRecord::oid))});
    return algorithm != nullptr ? algorithm->length : -1;
}

} // namespace

int CheckVerifyRequest(const PDFVerifyRequest* request) {
    if (request == nullptr) return kErrNullArgument;
    // The part that names the document and its passwords is repacked so that the same check serves
    // the verify and the list requests; the other fields of the request are not looked at here.
    const PDFDocumentRequest document{request->document, request->passwords};
    return CheckDocumentRequest(&document, false);
}

int CheckVerifyRequest(const PDFVerifyRequestEx3* request) {
    if (request == nullptr) return kErrNullArgument;
    const PDFDocumentRequestEx3 document{request->document, request->passwords};
    return CheckDocumentRequest(&document, false);
}

// The store is made on first use and stays with the application, so later verifications share the
// CRLs it holds. After a failure the pointer is set back to null and the next call tries again.
CRLCacheStore* SharedCRLCache() {
    CKeldorpdflibwApp& app = TheApp();
    if (app.m_crlCache == nullptr) {
        const int rc = KELDORUCreateCRLCacheStore(&app.m_crlCache);
        if (rc != lv::kOk || app.m_crlCache == nullptr) {
            app.m_crlCache = nullptr;
            throw KELDORException("Could not create CRL cache store.", rc != lv::kOk ? rc : lv::kErrNoMemory);
        }
    }
    return app.m_crlCache;
}

// Turns the core library's result for a token into the status the library reports. Both 2013 and
// 2015 become kStatusNotTrusted, and a code that is not listed passes through unchanged, so the
// caller must be ready for plain error codes too.
int MapCoreResult(int result) {
    if (result == KELDOR_OK) return lv::kStatusValid;
    if (result >= 2001 && result <= 2005) return lv::kStatusTokenAltered;
    switch (result) {
    case 2010:
        return lv::kStatusCertInvalid;
    case 2011:
        return lv::kStatusCertExpired;
    case 2012:
        return lv::kStatusRevoked;
    case 2013:
    case 2015:
        return lv::kStatusNotTrusted;
    case 2014:
        return lv::kStatusCrlExpired;
    default:
        return result;
    }
}

// The last second at which all of the material that could be read is still current, or -1 when
// nothing gave a date. A certificate ending at 2000 and a CRL whose next update is 1500 give 1499.
// Entries that cannot be parsed and CRLs without a next update are passed over.
std::int64_t MaterialExpiry(const VRIMaterial& material) {
    std::int64_t earliest = -1;
    auto note = [&](std::int64_t t) {
        if (t > 0 && (earliest < 0 || t - 1 < earliest)) earliest = t - 1;
    };
    for (std::uint32_t i = 0; i < material.certificateCount; ++i) {
        std::int64_t notAfter = 0;
        if (material.certificates[i] != nullptr && KELDORUGetNotAfter(material.certificates[i], &notAfter) == lv::kOk)
            note(notAfter);
    }
    for (std::uint32_t i = 0; i < material.crlCount; ++i) {
        const CertificateBlob* blob = material.crls[i];
        if (blob == nullptr || blob->data == nullptr) continue;
        // d2i_X509_CRL moves the pointer it is given, so it gets a copy and blob->data stays as it
        // was.
        const unsigned char* p = blob->data;
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(blob->length));
        if (crl == nullptr) continue;
        note(Asn1TimeToTimeT(X509_CRL_get0_nextUpdate(crl)));
        X509_CRL_free(crl);
    }
    return earliest;
}

VerifyRun::VerifyRun(PDDocEx* document, CFile* stream, std::uint32_t timeoutSeconds, const ProxySettings* proxy,
                     bool longTerm)
    : m_document(document),
      m_stream(stream),
      m_timeoutSeconds(timeoutSeconds),
      m_proxy(proxy),
      m_longTerm(longTerm),
      m_prefixes(std::make_unique<PrefixDigests>(*stream, document->GetHeaderOffset())) {
    // A foreign document time stamp counts as a stamp of the system only where it is collected.
    const CKeldorpdflibwApp& app = TheApp();
    // The same condition is given to the judge in Judge(), and the two must be kept alike. Target
    // 1 with mode 0 gives false; target 1 with mode 2, or another target, gives true. The setting
    // is written into the document itself.
    m_document->SetStandardDocTimeStampsCount(app.m_verifyTarget != 1 || app.m_verifyMode == 2);
}

VerifyRun::~VerifyRun() = default;

int VerifyRun::PlainTimeoutMs() const {
    // The cap keeps the product within an int: 2,000,000 seconds are 2,000,000,000 ms, just below
    // the limit of 2,147,483,647.
    return static_cast<int>(std::min<std::uint32_t>(m_timeoutSeconds, 2000000u) * 1000u);
}

int VerifyRun::PreCheck(const StampRecord& record) const { return PreCheckFor(record, TheApp().m_verifyTarget != 1); }

// The public PreCheck takes standardToo from the application's target, while
// VerifiesOverItsOwnBytes passes true, because the judge may ask about stamps this run did not
// collect itself.
int VerifyRun::PreCheckFor(const StampRecord& record, bool standardToo) const {
    const KAVELMORTimeStampInfo& info = *record.info;
    // A field that is no signature is not a time stamp, which is a different answer from a damaged
    // one.
    if (info.m_fieldType == nullptr || info.m_fieldType->GetName() != "Sig") return kErrNoTimeStamp;
    if (info.m_timeStampFlags != nullptr && info.m_timeStampFlags->GetValue64() < 0) return lv::kStatusTokenAltered;
    return info.m_docTimeStamp != 0 ? CheckDocTimeStamp(record, standardToo) : CheckInHouseStamp(record);
}

// Without long-term options the core library does the whole check, with timeout, proxy and the
// shared CRL cache. With them the work is split: the token against the digest at the chosen time,
// then the TSA certificate against the certificates and CRLs of the stamp's material or the
// caller's store.
int VerifyRun::TokenCheck(const StampRecord& record, const LongTermOptions* options) {
    const KAVELMORTimeStampInfo& info = *record.info;
    const TimeStampToken token = info.GetTimeStampToken();
    if (options == nullptr || !options->useTokenCheck)
        return WithUtilityDetail(KELDORUVerifyTimeStampTokenEx3(&token, &record.documentDigest, PlainTimeoutMs(),
                                                                m_proxy, SharedCRLCache()));
    // Long-term: the token by itself at the time, then its TSA certificate against ROOT with the
    // document's or the caller's certificates and CRLs as helpers.
    if (!info.HasToken() || record.documentDigest.length == 0) return lv::kErrBadArgument;
    const VRIMaterial* material = options->material;
    if (material != nullptr) {
        // Material must bring at least one certificate and one CRL. This also keeps the index of
        // the last certificate, computed below as count minus one, from wrapping.
        if (material->certificateCount == 0 || material->crlCount == 0) return lv::kStatusTokenAltered;
    } else if (options->callerStore == nullptr) {
        return lv::kStatusTokenAltered;
    }
    // The length recorded with the digest must be the one its algorithm produces; an unknown
    // algorithm gives -1 and is rejected with it.
    const int length = DigestLengthOf(record.documentDigest.oid);
    if (length < 0 || static_cast<std::uint32_t>(length) != record.documentDigest.length) return lv::kErrDigestRejected;
    ProxySettings proxy{};
    if (m_proxy != nullptr)
        proxy = *m_proxy;
    else
        proxy.interactive = 1;
    KELDORSetProxy(&proxy);

    std::vector<std::uint8_t> buffer(kTsaCertificateCapacity);
    // The length goes in as the size of the buffer and is read afterwards as the length of the
    // certificate found.
    CertificateBlob fromToken{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 2};
    // A failure does not end the check yet: with material a certificate from there stands in, and
    // only without any does the missing one become kErrNoTsaCert.
    const int gotTsa = KELDORGetTSACert(&token, &fromToken);
    const std::int64_t time = options->time > 0 ? options->time : static_cast<std::int64_t>(std::time(nullptr));

    CoreStore owned;
    const KELDORCertStore* store = options->callerStore;
    const CertificateBlob* tsa = gotTsa == KELDOR_OK ? &fromToken : nullptr;
    // The check of a TSA certificate with a stamp's material depends on nothing else: stamps
    // extended together hold the same material, whose check is made once per run.
    std::string checkKey;
    const CheckedTsa* checked = nullptr;
    if (material != nullptr) {
        if (owned.store == nullptr) return lv::kErrNoMemory;
        // The last certificate is assumed to be the TSA's unless the one from the token is found
        // byte for byte among them. With three certificates the index starts at 2 and becomes 0
        // when the first one matches.
        std::uint32_t tsaIndex = material->certificateCount - 1;
        if (material->certificateCount >= 2 && gotTsa == KELDOR_OK) {
            for (std::uint32_t i = 0; i < material->certificateCount; ++i) {
                const CertificateBlob* c = material->certificates[i];
                if (c != nullptr && c->length == fromToken.length &&
                    std::memcmp(c->data, fromToken.data, fromToken.length) == 0) {
                    tsaIndex = i;
                    break;
                }
            }
        }
        // The key holds all that the certificate check depends on: the time, which certificate is
        // tested and the bytes of the material. The two numbers have a fixed size and come first,
        // so keys cannot run into each other.
        checkKey.append(reinterpret_cast<const char*>(&time), sizeof time);
        checkKey.append(reinterpret_cast<const char*>(&tsaIndex), sizeof tsaIndex);
        checkKey += MaterialKey(*material);
        if (const auto found = m_checkedTsa.find(checkKey); found != m_checkedTsa.end()) checked = &found->second;
        if (checked == nullptr) {
            // The TSA certificate itself is left out of the helpers, as it is the one to be
            // verified with them. When the answer is already kept the store remains empty, because
            // it is not used then.
            for (std::uint32_t i = 0; i < material->certificateCount; ++i)
                if (i != tsaIndex && material->certificates[i] != nullptr)
                    KELDORAddCACert(owned.store, material->certificates[i]);
            for (std::uint32_t i = 0; i < material->crlCount; ++i)
                if (material->crls[i] != nullptr) KELDORAddCRL(owned.store, material->crls[i]);
        }
        tsa = material->certificates[tsaIndex];
        store = owned.store;
    }
    if (tsa == nullptr) return lv::kErrNoTsaCert;
    // This part is made for each stamp even when the certificate's answer is kept, since it ties
    // the token to this stamp's own digest.
    const int own =
        MapCoreResult(KELDORVerifyTimeStampTokenExAtTime(&token, &record.documentDigest, tsa, nullptr, time));
    if (own != lv::kStatusValid) return own;
    TSACertificateCheckResult outcome{};
    int rc = lv::kOk;
    if (checked != nullptr) {
        rc = checked->result;
        outcome = checked->outcome;
    } else {
        rc = KELDORUVerifyTSACertificateAtTime(tsa, store, time, &outcome);
        // Only a check that was made is kept (not a failure such as a lack of memory).
        if (material != nullptr && (rc == lv::kOk || rc == lv::kErrNoIssuer))
            m_checkedTsa.emplace(std::move(checkKey), CheckedTsa{rc, outcome});
    }
    if (rc == lv::kErrNoIssuer) return lv::kStatusNotTrusted;
    if (rc != lv::kOk) return rc;
    return MapCheckOutcome(outcome);
}

int VerifyRun::CheckTiling(const StampRecord& record, const std::vector<std::int64_t>& imprint, PDBStream* seal) const {
    const KAVELMORTimeStampInfo& info = *record.info;
    const std::vector<Range> ranges = SignedRanges(info);
    // The signed ranges must begin right at the document's header, so nothing can stand unsigned
    // before the first of them.
    if (ranges.empty() || ranges[0].offset != 0) return lv::kStatusTokenAltered;
    // The places where a hole may start are collected from the parsed objects: the contents for
    // every stamp, the signing time for the library's own, and the seal stream's data when the
    // first imprint number is not 1. A document time stamp therefore has a single hole.
    std::vector<std::uint64_t> holes;
    std::uint64_t at = 0;
    if (info.m_contents == nullptr || !RelativeOffset(m_document, info.m_contents->GetOffset(), at))
        return lv::kStatusTokenAltered;
    holes.push_back(at);
    if (info.m_docTimeStamp == 0) {
        if (info.m_signingTime == nullptr || !RelativeOffset(m_document, info.m_signingTime->GetOffset(), at))
            return lv::kStatusTokenAltered;
        holes.push_back(at);
        if (!imprint.empty() && imprint[0] != 1) {
            // A seal that is announced but could not be found, for which Prepare leaves null, ends
            // here.
            if (seal == nullptr || !RelativeOffset(m_document, seal->GetDataOffset(), at))
                return lv::kStatusTokenAltered;
            holes.push_back(at);
        }
    }
    // Every byte from 0 to the end of the last range is signed or lies in one expected hole.
    return lvsig::RangesTileWithHoles(ranges, std::move(holes)) ? lv::kOk : lv::kStatusTokenAltered;
}

// Compares the unsigned bytes of the contents with the token that was verified, so that nothing
// else can stand in the hole. CheckTiling must have run before, because it is the one that makes
// sure m_contents is there.
int VerifyRun::CheckContents(const StampRecord& record, int sealKind) const {
    const KAVELMORTimeStampInfo& info = *record.info;
    std::uint64_t start = 0;
    if (!RelativeOffset(m_document, info.m_contents->GetOffset(), start)) return lv::kStatusTokenAltered;
    const std::vector<Range> ranges = SignedRanges(info);
    const std::uint64_t gap = GapAt(ranges, start);
    if (gap == 0) return lv::kStatusTokenAltered;

    std::string bytes;
    if (info.m_docTimeStamp == 0) {
        // The library's own contents start with three numbers, written here with the lowest byte
        // first. Kind 2, sub-kind 0 and a token of 0x1234 bytes give 02 00 00 00, 00 00 00 00, 34
        // 12 00 00. A document time stamp has the bare token.
        const std::uint32_t header[3] = {info.m_kind, info.m_subKind, info.m_tokenLength};
        for (std::uint32_t v : header)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    bytes.append(reinterpret_cast<const char*>(info.m_token), info.m_tokenLength);

    const std::string name = BuildName(info);
    const int r = record.buildRevision;
    // A build name stored as a string is accepted only for the Pentrel name with revision 17 or
    // lower, or none; otherwise it has to be a name object.
    if (info.m_buildNameName == nullptr && info.m_buildNameString != nullptr &&
        !(name == kBuildPentrel && (r < 0 || r <= 17)))
        return lv::kStatusTokenAltered;
    // Older visible stamps of the plain build left one more byte before the closing bracket.
    const bool longer = info.m_docTimeStamp == 0 && (sealKind == 2 || sealKind == 3) &&
                        info.m_buildNameName != nullptr && name == kBuildPlain && (r < 0 || r <= 16);
    const std::uint64_t compared = gap + (longer ? 1 : 0);
    if (!lvsig::ContentsHoleFits(bytes.size(), compared)) return lv::kStatusTokenAltered;

    const std::int64_t header = m_document->GetHeaderOffset();
    const std::uint64_t total = FileLength();
    // The end is tested against the file before the loop, so the reads below stay inside it.
    if (header < 0 || start + compared > total - static_cast<std::uint64_t>(header)) return lv::kStatusTokenAltered;
    const std::uint64_t from = static_cast<std::uint64_t>(header) + start;
    // Sized to the hole (most are far smaller than the piece) and left unfilled: it is read into.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(compared, 65536));
    const std::unique_ptr<char[]> chunk(new char[piece]);
    std::uint64_t position = 0;
    // The hole is compared piece by piece at its running position, which keeps memory at 64 KB
    // however large the hole is.
    while (position < compared) {
        const UINT want = static_cast<UINT>(std::min<std::uint64_t>(compared - position, piece));
        const UINT got = m_stream->ReadAtOrRaise(chunk.get(), want, from + position);
        if (got == 0 || !lvsig::ContentsHoleMatches(bytes, compared, position, {chunk.get(), got}))
            return lv::kStatusTokenAltered;
        position += got;
    }
    return lv::kOk;
}

int VerifyRun::CheckSigningTime(const StampRecord& record, std::int64_t genTime) const {
    const KAVELMORTimeStampInfo& info = *record.info;
    const PDBString* m = info.m_signingTime;
    // The library's date is a literal string, so a hexadecimal one is refused even when its text
    // would be the same.
    if (m == nullptr || m->IsHex() || genTime < 0) return lv::kStatusTokenAltered;
    std::uint64_t start = 0;
    if (!RelativeOffset(m_document, m->GetOffset(), start)) return lv::kStatusTokenAltered;
    const std::uint64_t gap = GapAt(SignedRanges(info), start);
    // Two bytes are the least a literal string needs, for its parentheses. The upper bound also
    // limits what ReadBytes allocates.
    if (gap < 2 || gap > kMaxSigningTimeHole) return lv::kStatusTokenAltered;
    try {
        const LibraryZone zone = MakeZone(*info.m_timeZoneInfo);
        // The date is written anew from the token's time and the stored zone and must match to the
        // letter. The zone counts minutes and the text function takes seconds, so an offset of 120
        // is passed as 7200.
        if (m->GetText() != PdfDateText(genTime, zone.offsetMinutes * 60)) return lv::kStatusTokenAltered;
    } catch (const KELDORException&) {
        return lv::kStatusTokenAltered;
    }
    std::string text;
    // The parsed text says nothing about what else lies in the unsigned hole, so its raw bytes are
    // read and tested as well.
    if (!ReadBytes(*m_stream, m_document->GetHeaderOffset(), start, gap, text)) return lv::kStatusTokenAltered;
    return lvsig::IsOneLiteralString(text) ? lv::kOk : lv::kStatusTokenAltered;
}

// The seal text's length as it stands in the file: the stream was read decrypted, and AES adds
// its 16-byte IV and pads to whole blocks.
std::uint64_t VerifyRun::SealLengthInFile(const PDBStream& seal) const {
    const std::uint64_t length = seal.GetRawLength();
    const SecurityData* security = m_document->GetSecurity();
    if (security == nullptr || !security->IsAesStreamFilter()) return length;
    // The added two blocks are the IV and the padded last block. A text of 100 bytes gives 16 * (6
    // + 2) = 128, which is 16 for the IV and 112 padded; 96 bytes give 128 too, because a text
    // that fills its blocks gets a whole block of padding.
    return 16 * (length / 16 + 2);
}

int VerifyRun::CheckSealTexts(const StampRecord& record, const std::vector<std::int64_t>& imprint, PDBStream* seal,
                              std::int64_t genTime) const {
    const KAVELMORTimeStampInfo& info = *record.info;
    try {
        // Seventeen numbers are needed because the comparisons below read up to index 16.
        if (seal == nullptr || imprint.size() < 17 || genTime < 0) return lv::kStatusTokenAltered;
        std::uint64_t start = 0;
        if (!RelativeOffset(m_document, seal->GetDataOffset(), start)) return lv::kStatusTokenAltered;
        const std::uint64_t gap = GapAt(SignedRanges(info), start);
        // The hole must be exactly as long as the stored stream, so no unsigned byte is left
        // before or after the seal text.
        if (gap == 0 || gap != SealLengthInFile(*seal)) return lv::kStatusTokenAltered;
        auto within = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
        if (!within(imprint[0], 1, 3) || !within(imprint[1], 1, 3) || !within(imprint[4], 1, 3) ||
            !within(imprint[5], 1, 2) || !within(imprint[6], 0, 1))
            return lv::kStatusTokenAltered;
        // Without a page reference the stamp passes here, and the texts are not compared.
        if (info.m_pageReference == nullptr) return lv::kOk;
        seal->Decode();
        const std::string data(reinterpret_cast<const char*>(seal->GetDecodedData()),
                               static_cast<std::size_t>(seal->GetDecodedLength()));
        const LibraryZone zone = MakeZone(*info.m_timeZoneInfo);
        // True when expected stands at offset and is exactly length bytes long. The length is
        // compared with what remains after offset, so no sum can overflow: in 100 bytes, offset 90
        // with length 20 fails because only 10 remain.
        auto standsAt = [&](const std::string& expected, std::int64_t offset, std::int64_t length) {
            return offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset) <= data.size() &&
                   static_cast<std::uint64_t>(length) <= data.size() - static_cast<std::uint64_t>(offset) &&
                   data.compare(static_cast<std::size_t>(offset), static_cast<std::size_t>(length), expected) == 0;
        };
        // The imprint describes each text by numbers: 9 to 11 are the format, place and length of
        // the date, 12 to 14 those of the time, 15 and 16 the place and length of the zone label.
        // The expected texts come from the token's time, not from the seal.
        const std::string date = SealDateText(genTime, zone.offsetMinutes, static_cast<int>(imprint[9]));
        const std::string time = SealTimeText(genTime, zone.offsetMinutes, static_cast<int>(imprint[12]));
        if (!standsAt(date, imprint[10], imprint[11]) || !standsAt(time, imprint[13], imprint[14]) ||
            !standsAt(zone.label, imprint[15], imprint[16]))
            return lv::kStatusTokenAltered;
        return lv::kOk;
    } catch (const KELDORException&) {
        return lv::kStatusTokenAltered;
    }
}

RevisionJudge& VerifyRun::Judge() {
    // Built on first use, so a run whose stamps need no judgement of later revisions does not pay
    // for it. The judge receives this run and asks it back through VerifiesOverItsOwnBytes.
    if (!m_judge) {
        const CKeldorpdflibwApp& app = TheApp();
        RevisionJudgeOptions options;
        options.standardDocTimeStampsCount = app.m_verifyTarget != 1 || app.m_verifyMode == 2;
        m_judge = std::make_unique<RevisionJudge>(m_document, options, this);
    }
    return *m_judge;
}

// Replaces a record's info by the signature dictionary as it stood in the signed revision, when
// the current /Contents lies outside the signed extent. With bytes 0 to 1000 signed, contents at
// 400 are left alone and contents at 1500 lead to a second reading. The digest is reset but
// m_ownBytes is not, so this belongs before the stamps are verified.
void VerifyRun::ReadSignedDefinitions(StampRecords& records) {
    for (auto& r : records) {
        StampRecord& record = *r;
        const KAVELMORTimeStampInfo& info = *record.info;
        if (info.m_contents == nullptr || info.m_signatureObjNum <= 0) continue;
        std::uint64_t first = UINT64_MAX, end = 0, at = 0;
        for (const Range& range : SignedRanges(info)) {
            first = std::min(first, range.offset);
            end = std::max(end, range.offset + range.length);
        }
        // Contents inside the signed extent are the signed revision's own.
        if (end == 0 || !RelativeOffset(m_document, info.m_contents->GetOffset(), at) || (at >= first && at < end))
            continue;
        const int revision = Judge().SignedRevisionOf(info);
        if (revision <= 0) continue;
        PDBDict* signed_ = AsDict(
            m_document->ReadObjectAsOf(info.m_signatureObjNum, static_cast<int>(info.m_signatureGeneration), revision));
        if (signed_ == nullptr) continue;
        std::unique_ptr<KAVELMORTimeStampInfo> again = MakeTimeStampInfo(info.m_field, signed_, true, true);
        if (again == nullptr) continue;
        // This frees the object that info refers to, so info must not be used below this line.
        record.info = std::move(again);
        NoteBuildRevision(record);
        // Zero makes ComputeDigest work again, as the kept digest came from the replaced byte
        // ranges.
        record.digestResult = 0;
    }
}

// Answers the judge's question whether a signature is intact within its own ranges, leaving later
// changes out. That omission matters: judging them from here would lead back into the judge.
bool VerifyRun::VerifiesOverItsOwnBytes(PDBDict* /*signature*/, int objNum, int generation) {
    auto find = [&](const StampRecords& records) -> StampRecord* {
        for (const auto& r : records)
            if (r->info->m_signatureObjNum == objNum && r->info->m_signatureGeneration == generation) return r.get();
        return nullptr;
    };
    StampRecord* found = m_records != nullptr ? find(*m_records) : nullptr;
    // The judge asks about standard document time stamps whenever they count, also when this run
    // collected only the system's own stamps.
    if (found == nullptr) {
        // The wider collection is made once. If it throws, the emptied list stays, so the question
        // is answered with false from then on and the collection is not tried again.
        if (!m_everyStamp) {
            m_everyStamp = std::make_unique<StampRecords>();
            // One that cannot be collected does not verify.
            try {
                CollectStamps(m_document, 0, *m_everyStamp);
            } catch (...) {
                m_everyStamp->clear();
            }
        }
        found = find(*m_everyStamp);
    }
    if (found == nullptr) return false;
    // Results are kept under the record's address, which stays the same because the lists hold
    // their records by pointer. A failure is kept as well, so a stamp is not worked through twice.
    auto kept = m_ownBytes.find(found);
    if (kept == m_ownBytes.end()) {
        int status = lv::kStatusTokenAltered;
        try {
            status = PreCheckFor(*found, true);
            if (status == lv::kOk) status = VerifyOwnBytes(*found, nullptr);
        } catch (...) {
            status = lv::kStatusTokenAltered;
        }
        kept = m_ownBytes.emplace(found, status).first;
    }
    return kept->second == lv::kStatusValid;
}

int VerifyRun::JudgeLaterChanges(const StampRecord& record, bool covered) {
    const KAVELMORTimeStampInfo& info = *record.info;
    std::uint64_t signedEnd = 0;
    for (const Range& r : SignedRanges(info))
        signedEnd = std::max(signedEnd, r.offset + r.length);
    const std::int64_t header = m_document->GetHeaderOffset();
    const std::uint64_t size = FileLength() - static_cast<std::uint64_t>(header);
    // When the signed ranges reach the end of the file nothing was added, and no revision has to
    // be read.
    if (size == signedEnd) return lv::kStatusValid;
    const std::uint32_t mode = TheApp().m_verifyMode;
    // Added bytes count as an edit unless the run is long-term and the mode allows a closer look.
    // Mode 1 does not; mode 2 does for any stamp; another mode does only for a stamp that a later
    // one covers.
    if (!m_longTerm || mode == 1 || (!covered && mode != 2)) return lv::kStatusDocumentEdited;
    StampJudgement judgement;
    const int rc = Judge().JudgeStamp(info, judgement);
    if (rc != lv::kOk) return rc;
    // A covered stamp fails only on changes that are not allowed, while an uncovered one passes
    // only when nothing but stamps or validation data was added. A verdict between the two is
    // therefore valid for the first and an edit for the second.
    if (covered) return judgement.verdict == LaterUpdates::NotAllowed ? lv::kStatusDocumentEdited : lv::kStatusValid;
    return judgement.verdict == LaterUpdates::StampsOrValidationData || judgement.verdict == LaterUpdates::None
               ? lv::kStatusValid
               : lv::kStatusDocumentEdited;
}

int VerifyRun::ComputeDigest(StampRecord& record) {
    // Zero means not computed yet, and success is 1, so failures are kept too and are not computed
    // again.
    if (record.digestResult != 0) return record.digestResult;
    return ComputeDocumentDigest(m_document, *m_stream, record, m_prefixes.get(), FileLength());
}

std::uint64_t VerifyRun::FileLength() const {
    // The length is asked for once, so the file must not grow or shrink while the run lasts.
    if (!m_fileLength) m_fileLength = m_stream->GetLength();
    return *m_fileLength;
}

void VerifyRun::ExpectDigests(const StampRecords& records) {
    for (const auto& record : records) {
        const KAVELMORTimeStampInfo& info = *record->info;
        // Only a first range that starts at 0 is a prefix of the document. A sealed stamp lists
        // its ranges in hashing order and may begin elsewhere, in which case it is skipped.
        if (info.m_byteRangeCount >= 2 && info.m_byteRange[0] == 0) m_prefixes->Expect(info.m_byteRange[1]);
    }
}

// Digests from the header to the end of the file through the running prefix digest and returns the
// number of bytes, or -1. Sizes above INT64_MAX are refused because the answer is signed.
std::int64_t VerifyRun::DigestWholeFile(int algorithm, RangeDigest& digest) {
    const std::int64_t header = m_document->GetHeaderOffset();
    const std::uint64_t size = FileLength();
    if (header < 0 || static_cast<std::uint64_t>(header) > size || size > static_cast<std::uint64_t>(INT64_MAX))
        return -1;
    const std::uint64_t length = size - static_cast<std::uint64_t>(header);
    return m_prefixes->Start(algorithm, length, digest) ? static_cast<std::int64_t>(length) : -1;
}

VerifyRun::PreparedStamp VerifyRun::Prepare(StampRecord& record) {
    PreparedStamp prepared;
    if ((prepared.rc = ComputeDigest(record)) != lv::kOk) return prepared;
    const KAVELMORTimeStampInfo& info = *record.info;
    if (info.m_docTimeStamp == 0) {
        if (!ReadImprint(info.m_imprintInfo, prepared.imprint)) {
            prepared.rc = lv::kStatusTokenAltered;
            return prepared;
        }
        const std::vector<std::int64_t>& imprint = prepared.imprint;
        prepared.sealKind = static_cast<int>(imprint[0]);
        // Numbers 7 and 8 name the seal stream, so at least nine are needed. If there are fewer,
        // or the object is no stream, seal stays null and CheckTiling refuses the stamp.
        if (prepared.sealKind != 1 && imprint.size() >= 9)
            prepared.seal = As<PDBStream>(
                m_document->GetObject(static_cast<int>(imprint[7]), static_cast<int>(imprint[8]), false, -1),
                PDBTypeStream);
    }
    return prepared;
}

int VerifyRun::VerifyStamp(StampRecord& record, const LongTermOptions* options) {
    try {
        int rc = lv::kStatusValid;
        // The kept result was made without long-term options, so it may stand in only for a call
        // that has none either.
        if (auto kept = m_ownBytes.find(&record); kept != m_ownBytes.end() && options == nullptr)
            rc = kept->second;
        else
            rc = VerifyOwnBytes(record, options);
        if (rc != lv::kStatusValid) return rc;
        return JudgeLaterChanges(record, options != nullptr && options->covered);
    } catch (const KELDORException& e) {
        // What the document layer cannot read of this stamp is this stamp's answer; the others are
        // still verified.
        if (e.GetCode() == lv::kErrNoMemory) throw;
        return e.GetCode();
    }
}

int VerifyRun::VerifyOwnBytes(StampRecord& record, const LongTermOptions* options) {
    const PreparedStamp prepared = Prepare(record);
    if (prepared.rc != lv::kOk) return prepared.rc;
    const KAVELMORTimeStampInfo& info = *record.info;
    const std::vector<std::int64_t>& imprint = prepared.imprint;
    PDBStream* seal = prepared.seal;
    const int sealKind = prepared.sealKind;
    // The token is checked first, so an untrusted or revoked certificate is reported before any
    // defect in the layout. The order after it matters too: CheckTiling proves the contents and
    // the seal present, on which CheckContents and CheckSealTexts build.
    int rc = TokenCheck(record, options);
    if (rc != lv::kStatusValid) return rc;
    if ((rc = CheckTiling(record, imprint, seal)) != lv::kOk) return rc;
    if ((rc = CheckContents(record, sealKind)) != lv::kOk) return rc;
    if (info.m_docTimeStamp == 0) {
        // The token's time is read once and both the signing time and the seal texts are held
        // against it. A seal of kind 1 has no text stream, so only the other kinds go on to
        // CheckSealTexts.
        const std::int64_t genTime = GenerationTime(info);
        if ((rc = CheckSigningTime(record, genTime)) != lv::kOk) return rc;
        if (sealKind != 1 && (rc = CheckSealTexts(record, imprint, seal, genTime)) != lv::kOk) return rc;
    }
    return lv::kStatusValid;
}

} // namespace keldorpdf
