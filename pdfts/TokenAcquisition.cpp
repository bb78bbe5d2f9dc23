#include "TokenAcquisition.h"

#include "CFile.h"
#include "CKeldorpdflibwApp.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "RangeDigest.h"
#include "keldorutil.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace keldorpdf {
namespace {

constexpr std::uint32_t kServiceTokenLength = 4096;
constexpr std::uint32_t kDefaultTimeoutMs = 15000;
// The maker's policy arcs: a token obtained by plain HTTP must carry a policy below one of them.
constexpr const char* kMakerPolicyArcs[] = {"1.2.3.4.", "1.2.410.100001.2.1.7."};

[[noreturn]] void Fail(const char* text, int code) { throw KELDORTimeStampCreationException(text, code); }

} // namespace

std::uint32_t ConnectionTimeoutMs(std::uint32_t timeoutSeconds) {
    if (timeoutSeconds == 0) return kDefaultTimeoutMs;
    const std::uint64_t ms = static_cast<std::uint64_t>(timeoutSeconds) * 1000u;
    return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

bool IsMakerPolicy(const char* policyOid) {
    if (policyOid == nullptr) return false;
    for (const char* arc : kMakerPolicyArcs)
        if (std::strncmp(policyOid, arc, std::strlen(arc)) == 0) return true;
    return false;
}

int VerifyPolicyOf(std::uint32_t checkMode) {
    switch (checkMode) {
    case TimeStampCheckFull:
        return VerifyPolicyFull;
    case TimeStampCheckSignatureOnly:
        return VerifyPolicySignatureOnly;
    case TimeStampCheckNone:
        return VerifyPolicyNone;
    case TimeStampCheckChain:
        return VerifyPolicyChain;
    default:
        return 0;
    }
}

ProxySettings ProxyRecordOf(const ProxySettings* settings) {
    ProxySettings record{};
    if (settings == nullptr) {
        record.mode = 0;
        record.interactive = 1;
        return record;
    }
    record.mode = settings->mode;
    if (settings->mode == 2) std::memcpy(record.proxy, settings->proxy, sizeof record.proxy);
    record.interactive = settings->interactive;
    if (settings->interactive == 0) std::memcpy(record.auth, settings->auth, sizeof record.auth);
    return record;
}

void RaiseForCheckResult(int result) {
    if (result == lv::kStatusValid) return;
    if (result == 1203 || result == 1204 || result == 1205) Fail("proxy user auth was canceled.", result);
    if (result >= 2502 && result <= 2508) Fail("fail to loval verify", result - 2502 + 3150);
    Fail("fail to loval verify", 3160);
}

KAVELMORTimeStampWriter::KAVELMORTimeStampWriter(PDDocEx* document, CFile& source, CFile& output,
                                                 PDBDict* signatureDictionary, int byteRangeCount,
                                                 const TimeStampCreationRequest& request, const LibraryZone& zone,
                                                 TimeStampTokenBuffer* token, bool http,
                                                 const VerifyConnectionOptions* options, std::uint32_t mode)
    : PDDocSignWriter(document, source, output, signatureDictionary, byteRangeCount),
      m_request(request),
      m_zone(zone),
      m_token(token),
      m_http(http),
      m_options(options),
      m_mode(mode) {
    if (m_token == nullptr) {
        m_ownBuffer.assign(kServiceTokenLength, 0);
        m_ownToken.data = m_ownBuffer.data();
        m_ownToken.length = kServiceTokenLength;
        m_token = &m_ownToken;
    }
    SetZoneOffsetSeconds(zone.offsetMinutes * 60);
}

void KAVELMORTimeStampWriter::ComputeByteRanges(std::uint64_t* values) {
    std::fill(values, values + kMaxByteRangeCount, 0);
    auto* contents = static_cast<PDBString*>(SignatureDictionary()->GetValue("Contents"));
    if (contents == nullptr || contents->GetType() != PDBTypeString || ByteRangeCount() != 4)
        throw KAVELMORFormatException("bad imprint type", lv::kErrInternal);
    const std::uint64_t header = static_cast<std::uint64_t>(HeaderOffset());
    const std::uint64_t at = contents->GetOffset();
    const std::uint64_t after = at + contents->GetLength() + 2;
    values[0] = 0;
    values[1] = at - header;
    values[2] = after - header;
    values[3] = WrittenLength() - after;
}

void KAVELMORTimeStampWriter::DigestSignedBytes() {
    RangeDigest digest(KELDOR_HASH_SHA512);
    if (!digest.Ok()) throw KELDORException("digest", lv::kErrInternal);
    Output().Flush();
    const std::uint64_t* ranges = ByteRanges();
    for (int i = 0; i + 1 < ByteRangeCount(); i += 2) {
        if (!FeedRange(Output(), HeaderOffset(), ranges[i], ranges[i + 1], digest))
            throw KELDORException("digest", lv::kErrInternal);
    }
    if (!digest.Finish(m_digest)) throw KELDORException("digest", lv::kErrInternal);
}

void KAVELMORTimeStampWriter::RequestToken() {
    TimeStampRequest request{};
    request.digest = m_digest;
    request.option1 = 1;
    request.option2 = 1;
    KELDORConnection connection{};
    std::memcpy(connection.url, m_request.tsaUrl, sizeof connection.url);
    connection.url[sizeof connection.url - 1] = '\0';
    connection.timeoutMs = ConnectionTimeoutMs(m_request.timeoutSeconds);
    connection.parent = m_request.proxy != nullptr ? m_request.proxy->parent : nullptr;

    const ProxySettings proxy = ProxyRecordOf(m_request.proxy);
    const int proxyResult = KELDORSetProxy(&proxy);
    if (proxyResult != KELDOR_OK) Fail("fail to setup proxy", proxyResult);
    if (m_mode == CreationModeDryRun) return;

    // The buffer can hold more than /Contents: the size is checked against the reservation below.
    const std::uint32_t capacity = m_token->length;
    m_token->reserved1 = 0;
    m_token->reserved2 = 0;
    int result = m_http ? KELDORHTTP3161CreateTimeStampToken(&connection, &request, m_token)
                        : KELDORCreateTimeStampTokenEx(m_request.serviceContext, &connection, &request, m_token);
    if (result == KELDOR_OK && m_http) {
        KELDORTimeStampInfo info{};
        info.size = sizeof info;
        const TimeStampToken token{m_token->data, m_token->length};
        if (KELDORGetTimeStampInfoEx(&token, &info) != KELDOR_OK) info.policy[0] = '\0';
        info.policy[sizeof info.policy - 1] = '\0';
        if (!IsMakerPolicy(info.policy)) Fail("error on communication.", kErrForeignPolicy);
    }
    if (result == KELDOR_ERR_SERVICE || result == KELDOR_ERR_BUFFER_TOO_SMALL) {
        KELDORFreeMemory(m_token);
        if (result == KELDOR_ERR_BUFFER_TOO_SMALL) m_token->length = capacity;
        Fail("time stamp token is too large", kErrTokenTooLarge);
    }
    if (result != KELDOR_OK) Fail("error on communication.", result);
    if (m_token->length > kReservedContentsBytes || m_token->length > capacity)
        Fail("time stamp token is too large", kErrTokenTooLarge);

    const int policy = VerifyPolicyOf(m_request.checkMode);
    if (policy == 0) Fail("invalid policy", lv::kErrInternal);
    CRLCacheStore* cache = nullptr;
    int timeoutMs = 0;
    const ProxySettings* checkProxy = nullptr;
    if (m_request.checkMode == TimeStampCheckFull) {
        CKeldorpdflibwApp& app = TheApp();
        if (app.m_crlCache == nullptr && KELDORUCreateCRLCacheStore(&app.m_crlCache) != KELDOR_OK)
            app.m_crlCache = nullptr;
        cache = app.m_crlCache;
        const std::uint32_t seconds = m_options != nullptr ? m_options->timeoutSeconds : m_request.timeoutSeconds;
        const std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000u;
        timeoutMs = ms > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(ms);
        checkProxy = m_options != nullptr ? m_options->proxy : m_request.proxy;
    }
    const TimeStampToken token{m_token->data, m_token->length};
    RaiseForCheckResult(
        KELDORUPRVVerifyTimeStampTokenByPolicy(&token, &m_digest, &m_digest, cache, timeoutMs, checkProxy, policy));
}

void KAVELMORTimeStampWriter::FillContents(PDBString& contents) {
    DigestSignedBytes();
    RequestToken();
    if (m_mode == CreationModeDryRun) return;
    if (contents.GetLength() != 2 * kReservedContentsBytes)
        throw KAVELMORFormatException("bad sign token size", lv::kErrInternal);
    std::string text(2 * kReservedContentsBytes, '0');
    HexDigits(m_token->data, m_token->length, text.data(), false);
    contents.SetData(text.data(), text.size(), true);
}

} // namespace keldorpdf
