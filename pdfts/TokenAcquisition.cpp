/*
 * Turns the signed bytes of a new stamp into a token and writes that token into the reserved
 * /Contents. Source bytes are hashed while they are copied. Once the update is written, the byte
 * ranges are computed, and FillContents finishes the digest, fetches and checks the token and
 * encodes it as hexadecimal. For a visible stamp, ApplyTokenTime then overwrites the date and time
 * that the signature leaves out. The steps share m_digest, m_token and m_seal, so their order is
 * fixed: the digest must exist before the request, and the token before its time can be read. The
 * free functions at the top turn request settings and result codes into what the libraries and
 * callers use.
 */
#include "TokenAcquisition.h"

#include "CArchive.h"
#include "CFile.h"
#include "CKeldorpdflibwApp.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDFEngineUtil.h"
#include "RangeDigest.h"
#include "SecurityDataBase.h"
#include "keldorutil.h"
#include "UtilityFailureDetail.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace keldorpdf {
namespace {

// Room of the writer's own buffer, equal to kReservedContentsBytes, so a token that fills it still
// fits the /Contents of an invisible stamp.
constexpr std::uint32_t kServiceTokenLength = 4096;
constexpr std::uint32_t kDefaultTimeoutMs = 15000;
constexpr std::size_t kMaxMakerPolicyArcs = 2;

// One arc of the setting: digits separated by single dots, at most one final dot.
bool IsDottedNumber(const std::string& arc) {
    // "1.2" and "1.2." pass; "", ".1", "1..2" and "1.a" do not. The empty check comes first
    // because front() needs a character.
    if (arc.empty() || arc.front() == '.') return false;
    for (std::size_t i = 0; i < arc.size(); ++i) {
        if (arc[i] == '.') {
            if (i + 1 < arc.size() && arc[i + 1] == '.') return false;
        } else if (arc[i] < '0' || arc[i] > '9') {
            return false;
        }
    }
    return true;
}

[[noreturn]] void Fail(const char* text, int code) { throw KELDORTimeStampCreationException(text, code); }

} // namespace

std::uint32_t ConnectionTimeoutMs(std::uint32_t timeoutSeconds) {
    if (timeoutSeconds == 0) return kDefaultTimeoutMs;
    // Multiplied in 64 bits, since the product can pass 32 bits: 5000000 seconds give 5000000000
    // ms, which is cut to 4294967295 instead of wrapping to a short timeout.
    const std::uint64_t ms = static_cast<std::uint64_t>(timeoutSeconds) * 1000u;
    return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

std::vector<std::string> MakerPolicyArcsOf(const char* setting) {
    std::vector<std::string> arcs;
    const std::string text = setting != nullptr ? setting : "";
    std::size_t at = 0;
    // Only arcs that are kept count towards the limit, so "x;1.2.3,1.2.4." gives "1.2.3." and
    // "1.2.4.". Without a further separator the search answers npos; min turns that into the
    // text's end, and the next start lies past it, which ends the loop.
    while (at < text.size() && arcs.size() < kMaxMakerPolicyArcs) {
        const std::size_t end = std::min(text.find_first_of(",; \t", at), text.size());
        std::string arc = text.substr(at, end - at);
        at = end + 1;
        // An empty arc would take in every policy.
        if (!IsDottedNumber(arc)) continue;
        if (arc.back() != '.') arc += '.';
        arcs.push_back(arc);
    }
    // The list is never empty for the caller: a setting made only of unusable arcs falls back to
    // the default rather than refusing every policy.
    if (arcs.empty()) arcs.emplace_back(kDefaultMakerPolicyArc);
    return arcs;
}

bool IsMakerPolicy(const char* policyOid) {
    if (policyOid == nullptr) return false;
    for (const std::string& arc : MakerPolicyArcsOf(std::getenv(kMakerPolicyArcsSetting)))
        if (std::strncmp(policyOid, arc.c_str(), arc.size()) == 0) return true;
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
        // Answer for an unknown check mode; RequestToken treats it as an error, and does so after
        // the token has been fetched.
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
    // Only fields that apply are copied and the rest stay zero: the proxy text in mode 2, the
    // credentials when interactive is 0. The parent is not carried over here; RequestToken passes
    // it in the connection.
    record.mode = settings->mode;
    if (settings->mode == 2) std::memcpy(record.proxy, settings->proxy, sizeof record.proxy);
    record.interactive = settings->interactive;
    if (settings->interactive == 0) std::memcpy(record.auth, settings->auth, sizeof record.auth);
    return record;
}

void RaiseForCheckResult(int result) {
    if (result == lv::kStatusValid) return;
    if (result == 1203 || result == 1204 || result == 1205) Fail("proxy user auth was canceled.", result);
    // The statuses 2502 to 2508 become 3150 to 3156 in the same order, so 2504 raises 3152.
    // Cancelled proxy logins keep their own code, and any other result, such as 2509, raises 3160.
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
    // m_token then points at m_ownToken, whose data lies in m_ownBuffer; resizing that vector
    // later would leave the pointer dangling. m_request is kept as a reference, so the request
    // must outlive the writer.
    if (m_token == nullptr) {
        m_ownBuffer.assign(kServiceTokenLength, 0);
        m_ownToken.data = m_ownBuffer.data();
        m_ownToken.length = kServiceTokenLength;
        m_token = &m_ownToken;
    }
    if (!m_signedBytes.Ok()) throw KELDORException("digest", lv::kErrInternal);
    SetZoneOffsetSeconds(zone.offsetMinutes * 60);
}

void KAVELMORTimeStampWriter::SourceCopied(const std::uint8_t* data, std::size_t length, std::uint64_t offset) {
    // A seal's ranges are read back after the write (DigestSignedBytes). Bytes before "%PDF-" are
    // copied but lie outside every range.
    if (IsVisible() || m_sourceDigest != nullptr) return;
    const std::uint64_t header = static_cast<std::uint64_t>(HeaderOffset());
    // A block that lies wholly before the header adds nothing. One that straddles it is cut: with
    // the header at 5, a block at offset 0 of 100 bytes feeds 95. m_fedSourceBytes therefore
    // counts from the header, as the byte ranges do.
    if (offset + length <= header) return;
    const std::size_t skip = offset < header ? static_cast<std::size_t>(header - offset) : 0;
    if (!m_signedBytes.Update(data + skip, length - skip)) throw KELDORException("digest", lv::kErrInternal);
    m_fedSourceBytes += length - skip;
}

void KAVELMORTimeStampWriter::ComputeByteRanges(std::uint64_t* values) {
    if (IsVisible()) {
        ComputeSealByteRanges(values);
        return;
    }
    // Clears the whole array, so the values beyond the four in use are 0.
    std::fill(values, values + kMaxByteRangeCount, 0);
    auto* contents = static_cast<PDBString*>(SignatureDictionary()->GetValue("Contents"));
    if (contents == nullptr || contents->GetType() != PDBTypeString || ByteRangeCount() != 4)
        throw KAVELMORFormatException("bad imprint type", lv::kErrInternal);
    const std::uint64_t header = static_cast<std::uint64_t>(HeaderOffset());
    const std::uint64_t at = contents->GetOffset();
    // The length counts the hex digits, and 2 more cover the angle brackets, so the hole spans the
    // whole string. With the header at 0, /Contents at 1000 with 8192 digits and 10000 bytes
    // written, the values are 0, 1000, 9194, 806.
    const std::uint64_t after = at + contents->GetLength() + 2;
    values[0] = 0;
    values[1] = at - header;
    values[2] = after - header;
    values[3] = WrittenLength() - after;
}

// Leaves the result in m_digest, which RequestToken sends and checks the token against. An
// invisible stamp continues the running hash in m_signedBytes; a visible one starts a hash of its
// own. It needs the byte ranges to be set and the output to be readable.
void KAVELMORTimeStampWriter::DigestSignedBytes() {
    if (IsVisible()) {
        // A seal's ranges start after /Contents and leave out its date and time: they are read back
        // in their own order once everything is written.
        RangeDigest digest(KELDOR_HASH_SHA512);
        if (!digest.Ok()) throw KELDORException("digest", lv::kErrInternal);
        const std::uint64_t* ranges = ByteRanges();
        // Pairs are hashed in the order in which ComputeSealByteRanges stores them, not in file
        // order: the start of the file comes last. Reordering the values changes the digest.
        for (int i = 0; i + 1 < ByteRangeCount(); i += 2) {
            if (!FeedRange(Output(), HeaderOffset(), ranges[i], ranges[i + 1], digest))
                throw KELDORException("digest", lv::kErrInternal);
        }
        FeedSealText(digest);
        if (!digest.Finish(m_digest)) throw KELDORException("digest", lv::kErrInternal);
        return;
    }
    if (m_sourceDigest != nullptr) {
        const std::uint64_t header = static_cast<std::uint64_t>(HeaderOffset());
        // The digested length counts from the header, so the header offset is taken off the source
        // length first; the comparison before it keeps the unsigned subtraction from wrapping.
        const bool whole = SourceLength() >= header && SourceLength() - header == m_sourceDigestLength;
        // A source of another length than the one digested: the copy just written is read instead.
        if (whole ? !m_signedBytes.ContinueFrom(*m_sourceDigest) : !m_signedBytes.Restart(KELDOR_HASH_SHA512))
            throw KELDORException("digest", lv::kErrInternal);
        m_fedSourceBytes = whole ? m_sourceDigestLength : 0;
    }
    // The source was hashed as it was written (the bytes hashed are the bytes written), or as a
    // reading of it before; the output's descriptor reads back only the update's bytes outside the
    // /Contents hole.
    if (!m_signedBytes.Ok() ||
        !FeedRangesAfter(Output(), HeaderOffset(), ByteRanges(), ByteRangeCount(), m_fedSourceBytes, m_signedBytes) ||
        !m_signedBytes.Finish(m_digest))
        throw KELDORException("digest", lv::kErrInternal);
}

// Sends m_digest to the service and leaves a checked token in m_token; every failure leaves by an
// exception. The size and policy tests come before the local check, so an unfit token is refused
// without a CRL lookup.
void KAVELMORTimeStampWriter::RequestToken() {
    TimeStampRequest request{};
    request.digest = m_digest;
    request.option1 = 1;
    request.option2 = 1;
    KELDORConnection connection{};
    std::memcpy(connection.url, m_request.tsaUrl, sizeof connection.url);
    // The URL is copied as a fixed-size field, so the terminator is set here in case the request
    // filled all of it.
    connection.url[sizeof connection.url - 1] = '\0';
    connection.timeoutMs = ConnectionTimeoutMs(m_request.timeoutSeconds);
    connection.parent = m_request.proxy != nullptr ? m_request.proxy->parent : nullptr;

    const ProxySettings proxy = ProxyRecordOf(m_request.proxy);
    const int proxyResult = KELDORSetProxy(&proxy);
    if (proxyResult != KELDOR_OK) Fail("fail to setup proxy", proxyResult);
    // A dry run stops after the proxy setup, so a bad proxy setting is still reported although no
    // token is requested.
    if (m_mode == CreationModeDryRun) return;

    // The buffer can hold more than /Contents: the size is checked against the reservation below.
    const std::uint32_t capacity = m_token->length;
    m_token->reserved1 = 0;
    m_token->reserved2 = 0;
    // m_token->length goes in as the room of the buffer and comes back as the token's length,
    // which is why the room was kept in capacity first.
    int result = m_http ? KELDORHTTP3161CreateTimeStampToken(&connection, &request, m_token)
                        : KELDORCreateTimeStampTokenEx(m_request.serviceContext, &connection, &request, m_token);
    if (result == KELDOR_OK && m_http) {
        KELDORTimeStampInfo info{};
        info.size = sizeof info;
        const TimeStampToken token{m_token->data, m_token->length};
        // A token whose information cannot be read gets an empty policy, which matches no arc and
        // is refused as foreign. This test applies to the plain HTTP road alone.
        if (KELDORGetTimeStampInfoEx(&token, &info) != KELDOR_OK) info.policy[0] = '\0';
        info.policy[sizeof info.policy - 1] = '\0';
        if (!IsMakerPolicy(info.policy)) Fail("error on communication.", lv::kErrForeignPolicy);
    }
    if (result == KELDOR_ERR_SERVICE || result == KELDOR_ERR_BUFFER_TOO_SMALL) {
        KELDORFreeMemory(m_token);
        if (result == KELDOR_ERR_BUFFER_TOO_SMALL) m_token->length = capacity;
        Fail("time stamp token is too large", kErrTokenTooLarge);
    }
    if (result != KELDOR_OK) Fail("error on communication.", result);
    // Both bounds matter: a caller's buffer may be larger than the reservation, or smaller. A
    // visible stamp has 12 bytes less, which FillContents checks.
    if (m_token->length > kReservedContentsBytes || m_token->length > capacity)
        Fail("time stamp token is too large", kErrTokenTooLarge);

    const int policy = VerifyPolicyOf(m_request.checkMode);
    if (policy == 0) Fail("invalid policy", lv::kErrInternal);
    CRLCacheStore* cache = nullptr;
    int timeoutMs = 0;
    const ProxySettings* checkProxy = nullptr;
    // The full check alone gets a CRL cache, a timeout and a proxy; the other modes pass null, 0
    // and null. The cache is made once and kept in the application object; if it cannot be made,
    // the check runs with a null cache.
    if (m_request.checkMode == TimeStampCheckFull) {
        CKeldorpdflibwApp& app = TheApp();
        if (app.m_crlCache == nullptr && KELDORUCreateCRLCacheStore(&app.m_crlCache) != KELDOR_OK)
            app.m_crlCache = nullptr;
        cache = app.m_crlCache;
        // The verification options, when given, replace the request's timeout and proxy. Unlike
        // the connection's timeout, 0 stays 0 here, and the upper bound is that of a signed int:
        // 3000000 seconds become 2147483647 ms.
        const std::uint32_t seconds = m_options != nullptr ? m_options->timeoutSeconds : m_request.timeoutSeconds;
        const std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000u;
        timeoutMs = ms > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(ms);
        checkProxy = m_options != nullptr ? m_options->proxy : m_request.proxy;
    }
    const TimeStampToken token{m_token->data, m_token->length};
    RaiseForCheckResult(WithUtilityDetail(
        KELDORUPRVVerifyTimeStampTokenByPolicy(&token, &m_digest, &m_digest, cache, timeoutMs, checkProxy, policy)));
}

void KAVELMORTimeStampWriter::FillContents(PDBString& contents) {
    // The reference must be patched before the digest: /ImprintInfo lies inside the signed ranges,
    // so changing it afterwards would break the signature.
    if (IsVisible()) PatchSealReference();
    DigestSignedBytes();
    RequestToken();
    if (m_mode == CreationModeDryRun) return;
    // The length is in hex digits, two for each reserved byte. Another size would no longer match
    // the hole that the byte ranges leave out.
    if (contents.GetLength() != 2 * kReservedContentsBytes)
        throw KAVELMORFormatException("bad sign token size", lv::kErrInternal);
    std::string text(2 * kReservedContentsBytes, '0');
    std::size_t at = 0;
    if (IsVisible()) {
        if (m_token->length > kReservedContentsBytes - kContentsHeaderBytes)
            Fail("time stamp token is too large", kErrTokenTooLarge);
        const std::uint32_t words[3] = {2, 0, m_token->length};
        std::uint8_t header[kContentsHeaderBytes];
        // Writes each word with its lowest byte first, whatever the machine's own order. A token
        // of 2576 bytes (0xa10) gives 02000000 00000000 100a0000 in the file.
        for (int w = 0; w < 3; ++w)
            for (int b = 0; b < 4; ++b)
                header[4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        HexDigits(header, sizeof header, text.data(), false);
        at = 2 * kContentsHeaderBytes;
    }
    // The digits go over the "0" fill. For a visible stamp with a 2000-byte token they take
    // positions 24 to 4023, and the remaining 4168 zeros stay as padding.
    HexDigits(m_token->data, m_token->length, text.data() + at, false);
    contents.SetData(text.data(), text.size(), true);
}

// ---- the visible stamp's parts ----

namespace {

// Null for a missing dictionary, a missing key or a value of another type, so callers need one
// test before they use the string.
PDBString* StringAt(PDBDict* dict, const char* key) {
    PDBaseObj* value = dict != nullptr ? dict->GetValue(key) : nullptr;
    return value != nullptr && value->GetType() == PDBTypeString ? static_cast<PDBString*>(value) : nullptr;
}

[[noreturn]] void BadLayout(const char* what) {
    throw KAVELMORFormatException(std::string("the seal's signed layout is broken: ") + what, lv::kErrInternal);
}

} // namespace

// Computes the four signed ranges from the written offsets of the seal text, /Contents and /M.
// Example with the header at 0: seal text at 500 with 200 bytes, /Contents at 1000 to 9194, /M at
// 9200 to 9248 and the end at 10000 give 9194, 6, 700, 300, 9248, 752, 0, 500.
void KAVELMORTimeStampWriter::ComputeSealByteRanges(std::uint64_t* values) {
    std::fill(values, values + kMaxByteRangeCount, 0);
    if (ByteRangeCount() != 8) BadLayout("a seal needs 8 byte-range values");
    PDBString* contents = StringAt(SignatureDictionary(), "Contents");
    PDBString* date = StringAt(SignatureDictionary(), "M");
    auto* length = static_cast<PDBInt*>(m_seal.textLayer->GetDict()->GetValue("Length"));
    if (contents == nullptr || date == nullptr || length == nullptr || length->GetType() != PDBTypeInt)
        BadLayout("/Contents, /M or the seal text's /Length");
    const std::uint64_t h = static_cast<std::uint64_t>(HeaderOffset());
    const std::uint64_t cOff = contents->GetOffset(), cEnd = cOff + contents->GetLength() + 2;
    const std::uint64_t mOff = date->GetOffset(), mEnd = mOff + date->GetLength() + 2;
    const std::uint64_t n2 = m_seal.textLayer->GetDataOffset();
    const std::uint64_t n2End = n2 + static_cast<std::uint64_t>(length->GetValue64());
    const std::uint64_t end = WrittenLength();
    // The ranges rest on the written order: the seal text, then /Contents, then /M, all after the
    // header and before the end.
    if (!(h <= n2 && n2 <= n2End && n2End <= cOff && cEnd <= mOff && mEnd <= end)) BadLayout("unexpected order");
    // The order test above keeps these unsigned differences from wrapping to huge lengths.
    values[0] = cEnd - h;
    values[1] = mOff - cEnd;
    values[2] = n2End - h;
    values[3] = cOff - n2End;
    values[4] = mEnd - h;
    values[5] = end - mEnd;
    values[6] = 0;
    values[7] = n2 - h;
}

void KAVELMORTimeStampWriter::WriteAt(std::uint64_t offset, const std::string& bytes) {
    // Buffered archive bytes go out first; otherwise a later flush could put them at the position
    // moved here. The file position is not restored and stays behind the patch.
    Archive().Flush();
    Output().Seek(static_cast<LONGLONG>(offset), CFile::begin);
    Output().Write(bytes.data(), static_cast<UINT>(bytes.size()));
    Output().Flush();
}

void KAVELMORTimeStampWriter::PatchSealReference() {
    PDBArray* imprint = m_seal.imprintInfo;
    if (imprint == nullptr || imprint->GetCount() < kImprintInfoSize) BadLayout("/ImprintInfo");
    // The raw elements are taken because the patch needs the place where each number itself was
    // written.
    PDBaseObjCore* number = imprint->GetRawAt(kImprintObjectIndex);
    PDBaseObjCore* generation = imprint->GetRawAt(kImprintGenerationIndex);
    if (number == nullptr || generation == nullptr || number->GetType() != PDBTypeInt ||
        generation->GetType() != PDBTypeInt)
        BadLayout("/ImprintInfo");
    const int objNum = m_seal.textLayer->GetObjNum();
    const int gen = m_seal.textLayer->GetGeneration();
    // These bounds keep the numbers within their slots: an int has at most 10 digits and 65535 has
    // 5. Object 57 is written as nine blanks and "57", 11 characters like its placeholder.
    if (objNum <= 0 || gen < 0 || gen > 65535) BadLayout("the seal text stream is not numbered");
    // The placeholders " 4294967295" and " 65535" take numbers of the same width.
    WriteAt(number->GetOffset(), pdfengine::Format(" %10d", objNum));
    WriteAt(generation->GetOffset(), pdfengine::Format(" %5d", gen));
    // The objects in memory follow the file, so a later reader of the array sees the same
    // reference.
    static_cast<PDBInt*>(number)->SetValue64(objNum);
    static_cast<PDBInt*>(generation)->SetValue64(gen);
}

// Hashes the data held in memory, not the file's bytes, which may be encrypted. The date and time
// slots are skipped, so ApplyTokenTime can change them after signing, while any other change to
// the text alters the digest.
void KAVELMORTimeStampWriter::FeedSealText(RangeDigest& digest) {
    const SealTextPositions& at = m_seal.positions;
    if (!FeedSealTextLayer(digest, m_seal.textLayer->GetRawData(), m_seal.textLayer->GetRawLength(), at.dateOffset,
                           at.dateLength, at.timeOffset, at.timeLength))
        throw KELDORException("digest", lv::kErrInternal);
}

std::int64_t KAVELMORTimeStampWriter::TokenTime() {
    KELDORTimeStampInfoV1 info{};
    const TimeStampToken token{m_token->data, m_token->length};
    if (KELDORGetTimeStampInfo(&token, &info) != KELDOR_OK) throw KELDORException("bad time", lv::kErrInternal);
    info.genTime[sizeof info.genTime - 1] = '\0';
    const std::int64_t time = KELDORUGeneralizedTimeToTimeT(info.genTime);
    // A negative result counts as a failed conversion, so a time before 1970 is refused as well.
    if (time < 0) throw KELDORException("bad time", lv::kErrInternal);
    return time;
}

std::string KAVELMORTimeStampWriter::SealDataAsWritten(const std::string& plain) {
    SecurityDataBase* security = Document()->GetSecurityData();
    // Without document security, or with no data, the plain bytes are what the file holds.
    if (security == nullptr || plain.empty()) return plain;
    // As the engine wrote the stream: encrypted with the stream's own key.
    std::vector<std::uint8_t> buffer(plain.size() + 48, 0);
    std::memcpy(buffer.data(), plain.data(), plain.size());
    std::size_t length = plain.size();
    std::string longer;
    bool usedOutput = false;
    // The result comes back in one of two places: in the buffer, with length updated, or in longer
    // when usedOutput is set. The spare bytes in the buffer leave room for output that grows.
    security->Crypt(m_seal.textLayer->GetObjNum(), m_seal.textLayer->GetGeneration(), buffer.data(), length, "StmF",
                    true, &longer, &usedOutput);
    if (usedOutput) return longer;
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

// Runs after the token is in place, since the time comes from it. It touches only /M and the seal
// text's data, both outside the signed byte ranges, so the digest already sent stays valid.
void KAVELMORTimeStampWriter::ApplyTokenTime() {
    if (m_mode == CreationModeDryRun || !IsVisible()) return;
    const std::int64_t time = TokenTime();
    const int offsetSeconds = m_zone.offsetMinutes * 60;

    // /M: the date as a literal string over its hexadecimal room, padded with blanks.
    if (PDBString* date = StringAt(SignatureDictionary(), "M")) {
        // The room is the hex digits plus their two brackets, and it must be measured before
        // SetData replaces the length.
        const std::size_t room = date->GetLength() + 2;
        const char* text = PdfDateText(time, offsetSeconds);
        date->SetData(text, std::strlen(text), false);
        RewriteInPlace(nullptr, date, room);
    }

    // The seal's texts: the token's date and time over the texts of the build, same lengths.
    const std::string old(reinterpret_cast<const char*>(m_seal.textLayer->GetRawData()),
                          static_cast<std::size_t>(m_seal.textLayer->GetRawLength()));
    std::string data = old;
    ReplaceSealTexts(data, m_seal.positions,
                     MakeSealTexts(time, m_zone, static_cast<int>(m_request.seal.dateFormat),
                                   static_cast<int>(m_request.seal.timeFormat)));
    const std::string written = SealDataAsWritten(data);
    auto* length = static_cast<PDBInt*>(m_seal.textLayer->GetDict()->GetValue("Length"));
    // The stream's /Length is already written and signed, so the new data must have exactly that
    // size, encryption included. A longer text would overwrite the bytes behind it, and a shorter
    // one would leave old bytes at its end.
    if (length == nullptr || length->GetType() != PDBTypeInt ||
        static_cast<std::uint64_t>(length->GetValue64()) != written.size())
        BadLayout("the seal text changed its length");
    WriteAt(m_seal.textLayer->GetDataOffset(), written);
}

} // namespace keldorpdf
