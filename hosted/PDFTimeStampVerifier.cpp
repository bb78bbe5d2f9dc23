/*
 * Checks the newest legacy time stamp of a document and reports one result code. VerifyAll picks
 * the last record and hands it to VerifyOne, which checks the format, hashes the document, checks
 * the RSA signature over the serialised record and then compares the record's fields with what
 * stands in the file. The first step that does not answer kValid ends the run, so later steps can
 * count on the earlier ones. Only a record that passes them all is compared with the file's
 * length, to tell a valid stamp from one followed by later changes. Host errors are caught close
 * to the call and turned into a value that the following test handles.
 */
#include "PDFTimeStampVerifier.h"

#include "PluginTables.h"
#include "AcrobatDocumentInfo.h"
#include "BinarySerializer.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVDataManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "OpensslCrypt.h"
#include "PDFHashFactory.h"
#include "PDFTimeStampInfo.h"
#include "TPDFTime.h"
#include "TimeZoneManager.h"
#include "VKMessageDigest.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kChunk = 8192;

// Reads a DER header at p (tag and length, short or two-byte long form); false otherwise.
bool Header(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t tag, std::size_t& length) {
    // On success p stands on the first content byte; on failure it may already have moved, so
    // callers give up instead of trying another tag.
    if (end - p < 2 || p[0] != tag) return false;
    std::uint8_t first = p[1];
    p += 2;
    if (first < 0x80) {
        length = first;
    } else if ((first & 0x7F) == 1 && end - p >= 1) {
        length = p[0];
        p += 1;
    } else if ((first & 0x7F) == 2 && end - p >= 2) {
        // The length is big-endian: the bytes 01 22 give 0x0122 = 290.
        length = (static_cast<std::size_t>(p[0]) << 8) | p[1];
        p += 2;
    } else {
        // Refuses the indefinite form (0x80) and lengths of three or more bytes.
        return false;
    }
    return static_cast<std::size_t>(end - p) >= length;
}

// The SubjectPublicKeyInfo's shape: SEQUENCE { SEQUENCE { OID, NULL }, BIT STRING (0 unused bits) }.
bool IsRsaKeyShape(const std::uint8_t* key, int keyLength) {
    // Checks only the outline of the key. The OID's value is not compared here;
    // VerifyRecordSignature asks OpenSSL for the key type after parsing.
    const std::uint8_t* p = key;
    const std::uint8_t* end = key + keyLength;
    std::size_t n = 0;
    if (!Header(p, end, 0x30, n)) return false;
    if (!Header(p, end, 0x30, n)) return false;
    // The end of the inner SEQUENCE bounds the OID and the NULL, so neither can reach into the bit
    // string.
    const std::uint8_t* algEnd = p + n;
    if (!Header(p, algEnd, 0x06, n)) return false;
    p += n;
    // The NULL must fill the rest of the algorithm part exactly: two bytes, 05 00, and nothing
    // after them.
    if (algEnd - p != 2 || p[0] != 0x05 || p[1] != 0x00) return false;
    p = algEnd;
    if (p >= end || p[0] != 0x03 || end - p < 2) return false;
    // The bit string's length: direct, or exactly two bytes after 0x82.
    std::size_t length = 0;
    // Stricter than Header: the one-byte long form (0x81) is refused here, so a key written that
    // way fails although Header would read it.
    if (p[1] < 0x80) {
        length = p[1];
        p += 2;
    } else if (p[1] == 0x82 && end - p >= 4) {
        length = (static_cast<std::size_t>(p[2]) << 8) | p[3];
        p += 4;
    } else {
        return false;
    }
    // A length of at least 1 guarantees that the unused-bits byte exists before p[0] is read.
    return length >= 1 && static_cast<std::size_t>(end - p) >= length && p[0] == 0x00;
}

// Brings a zone text to a fixed field of 20 bytes, filled with zeros and cut if longer, so that
// two fields compare equal only over their full width. "CET" becomes three letters and 17 zero
// bytes; null gives 20 zero bytes.
std::string ZoneField(const char* text) {
    std::string field(20, '\0');
    if (text != nullptr) std::memcpy(field.data(), text, std::min<std::size_t>(std::strlen(text), 20));
    return field;
}

} // namespace

PDFTimeStampVerifier::PDFTimeStampVerifier(const LegacyKeyStore& keys, const LegacySecurityValues& security)
    : m_keys(keys), m_security(security) {}

// Looks at the last record only; earlier ones are neither checked nor changed. May shorten the
// caller's vector, so references to its last element must not be kept across the call.
int PDFTimeStampVerifier::VerifyAll(host::PDDoc doc, std::vector<PDFTimeStampInfo>& records) {
    if (records.empty()) return kNotVerified;
    PDFTimeStampInfo& newest = records.back();
    // A record whose signature has left the document is dropped without checking the one before
    // it; that one becomes the newest for the next call.
    if (!newest.IsStillInDocument()) {
        records.pop_back();
        return kNotVerified;
    }
    LVHashValue digest;
    const int result = VerifyOne(doc, newest, digest);
    if (result != kValid) return result;
    // A valid newest record over a file that goes on after it: changed after the stamp.
    return IsChangedAfter(doc, newest) ? kChangedAfter : kValid;
}

// Also writes to the record: the computed document digest is stored in it, even when a later step
// fails.
int PDFTimeStampVerifier::VerifyOne(host::PDDoc doc, PDFTimeStampInfo& record, LVHashValue& digest) {
    int result = CheckFormat(record);
    if (result != kValid) return result;
    try {
        PDFHashFactory factory(doc, &record, kChunk);
        if (!factory.ComputeDigest(digest)) return kInvalid;
    } catch (...) {
        return kInvalid;
    }
    // Must come before WriteServerRecord, so that the bytes checked against the signature are
    // written from a record that already holds the digest just computed from the file.
    record.SetDocumentDigest(digest);
    BinarySerializer server(false);
    record.WriteServerRecord(server, true);
    std::vector<std::uint8_t> signedRecord(server.GetSize());
    server.GetBuffer(signedRecord.data(), static_cast<std::uint32_t>(signedRecord.size()));
    std::vector<std::uint8_t> key;
    // A key id without a stored key gives its own result, which keeps "cannot be checked" apart
    // from "does not match".
    if (!m_keys.FindKey(record.GetVerificationKeyId(), key)) return kNoKey;
    if (VerifyRecordSignature(key.data(), static_cast<int>(key.size()), record.GetSignatureBlockCopy(),
                              record.GetSignatureBlockLength(), signedRecord.data(),
                              static_cast<int>(signedRecord.size())) != 0)
        return kInvalid;
    // The field comparisons run only after the signature over the record has held.
    result = CheckRecord(doc, record);
    return result == kValid ? CheckDigestBlock(record) : result;
}

// Ties the length of "Contents" to the version: 612 bytes go with version 1.0 and with no other.
// Version 1.1 with 612 bytes is invalid, and so is 1.0 with 700.
int PDFTimeStampVerifier::CheckFormat(const PDFTimeStampInfo& record) {
    // Stays -1 when "Contents" is no string or the host raises an error; both end as kInvalid.
    std::int64_t length = -1;
    HOST_DURING
    host::CosObj contents = lvhost::DictGet(record.GetV(), "Contents");
    if (lvhost::CosType(contents) == host::kCosString) length = lvhost::StringLength(contents);
    HOST_HANDLER
    length = -1;
    HOST_END_HANDLER
    if (length < 0) return kInvalid;
    const int major = record.GetFormatVersionMajor();
    const int minor = record.GetFormatVersionMinor();
    const bool version10 = major == 1 && minor == 0;
    if (length == 612 && !version10) return kInvalid;
    // Out-of-range numbers are refused before the test for newer formats, so 100.0 and 2.100 are
    // invalid while 1.3 and 3.0 answer kNewerFormat. What remains, such as 1.2, is decided by
    // CompareRecordVersion.
    if (major != 1 && major >= 100) return kInvalid;
    if (major == 1 && minor == 0 && length != 612) return kInvalid;
    if (minor < 0 || minor >= 100 || major < 0) return kInvalid;
    if (major > 1 || (major == 1 && minor > 2)) return kNewerFormat;
    return LVPDFTools::CompareRecordVersion(static_cast<unsigned>(major), static_cast<unsigned>(minor)) >= 0 ? kValid
                                                                                                             : kInvalid;
}

// Answers 0 when the signature holds, and VerifyOne tests for 0. Empty or null input is refused
// before OpenSSL sees it.
int PDFTimeStampVerifier::VerifyRecordSignature(const std::uint8_t* key, int keyLength, const std::uint8_t* signature,
                                                int signatureLength, const std::uint8_t* data, int dataLength) {
    if (key == nullptr || keyLength <= 0 || signature == nullptr || signatureLength <= 0 || data == nullptr)
        return kInvalid;
    if (!IsRsaKeyShape(key, keyLength)) return kInvalid;
    // d2i_PUBKEY advances the pointer it is given, so it works on a copy.
    const unsigned char* p = key;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(d2i_PUBKEY(nullptr, &p, keyLength), &EVP_PKEY_free);
    if (pkey == nullptr || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) return kInvalid;
    // The SHA-1 of the data through the core library, then a PKCS #1 v1.5 check of that digest.
    VKSHA1 sha1;
    std::uint8_t digest[VKSHA1::kLength];
    if (!sha1.Update(data, static_cast<std::size_t>(dataLength)) || !sha1.Final(digest, sizeof digest)) return kInvalid;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    // EVP_PKEY_verify takes the finished digest, not the data. Setting SHA-1 here makes OpenSSL
    // expect the matching digest identifier inside the PKCS #1 padding.
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
        return kInvalid;
    // OpenSSL answers 1 for a match, 0 for a mismatch and a negative value for errors; comparing
    // with 1 treats the last two alike.
    return EVP_PKEY_verify(ctx.get(), signature, static_cast<std::size_t>(signatureLength), digest, sizeof digest) == 1
               ? 0
               : kInvalid;
}

int PDFTimeStampVerifier::CheckRecord(host::PDDoc doc, const PDFTimeStampInfo& record) {
    int result = kValid;
    // Zone data is compared from record version 4 on, the seal's texts only for seal stamps, and
    // the time string for both kinds.
    if (record.GetRecordVersion() >= 4) {
        result = CheckZone(record);
        if (result != kValid) return result;
    }
    if (record.GetStampType() == PDFHashFactory::kSealStampType) {
        try {
            result = CheckSealTexts(doc, record);
        } catch (...) {
            // The result reached before stands.
        }
        if (result != kValid) return result;
    }
    return CheckStampTimeString(doc, record);
}

int PDFTimeStampVerifier::CheckZone(const PDFTimeStampInfo& record) {
    const std::string label(record.GetZoneLabel(), 20);
    // Zone id 0 stands for a plain offset without a known zone, so the label must be the text of
    // that offset.
    if (record.GetZoneId() == 0) {
        return ZoneField(LVTimeUtil::FormatUtcOffset(record.GetZoneOffset(), false)) == ZoneField(record.GetZoneLabel())
                   ? kValid
                   : kInvalid;
    }
    LVDataManager* manager = nullptr;
    HOST_DURING
    if (host::FindTable("LVDigSigHFT", 1) != nullptr) manager = host::Call<lvdigsighft::kGetDataManager>();
    HOST_HANDLER
    manager = nullptr;
    HOST_END_HANDLER
    TimeZoneInfo* zone =
        manager != nullptr ? FindTimeZoneInfo(manager->GetTimeZoneManager(), record.GetZoneId()) : nullptr;
    // Reached as well when the host offers no LVDigSigHFT table or the call fails. A zone that is
    // found but differs in label, offset, type or adjustment is kInvalid instead.
    if (zone == nullptr) return kUnknownZone;
    const bool same = ZoneField(zone->GetAbbreviation().GetString()) == ZoneField(record.GetZoneLabel()) &&
                      zone->GetOffset() == record.GetZoneOffset() && zone->GetType() == record.GetZoneType() &&
                      zone->GetAdjustment() == record.GetZoneAdjustment();
    return same ? kValid : kInvalid;
}

// Compares the texts drawn in the seal with the stamp time, formatted again from the record's own
// format choices. The positions in the record count bytes in the decoded layer stream.
int PDFTimeStampVerifier::CheckSealTexts(host::PDDoc doc, const PDFTimeStampInfo& record) {
    std::string data;
    bool ok = false;
    HOST_DURING
    // The stamp names the file's number; the host may number the object otherwise after a full save.
    AcrobatDocumentInfo* info = AcrobatDocumentInfo::Of(doc);
    const std::int32_t number = record.GetSealLayerObjectNumber();
    const std::int32_t hostNumber =
        info != nullptr && number > 0 ? info->MapStreamObjectNumber(static_cast<std::uint32_t>(number)) : number;
    // The host's number finds the object, while GetStreamDataOffset is given the number from the
    // record; swapping them breaks stamps whose objects were renumbered.
    host::CosObj layer = lvhost::ObjByNum(lvhost::DocCosDoc(doc), hostNumber, 0);
    if (lvhost::CosType(layer) == host::kCosStream &&
        lvts::GetStreamDataOffset(doc, record.GetSealLayerObjectNumber(), 0) != 0) {
        const std::int32_t length = lvhost::StreamLength(layer);
        if (length >= 1 && length <= 9999) {
            data = lvhost::StreamDecodedData(layer, static_cast<std::size_t>(length));
            ok = true;
        }
    }
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    if (!ok) return kInvalid;
    const int zone = record.GetDisplayZoneOffset();
    const char* date =
        LVTimeUtil::FormatDate(record.GetStampTime(), record.GetDateFormatGroup(), record.GetDateFormatIndex(), zone);
    const char* time =
        LVTimeUtil::FormatTime(record.GetStampTime(), record.GetTimeFormatGroup(), record.GetTimeFormatIndex(), zone);
    // The text must lie wholly within the data: five characters at position 120 need at least 125
    // bytes. Position and null are tested first, as the cast would turn a negative position into a
    // huge one.
    auto standsAt = [&](const char* text, std::int64_t position) {
        if (text == nullptr || position < 0) return false;
        const std::size_t n = std::strlen(text);
        return static_cast<std::size_t>(position) + n <= data.size() &&
               data.compare(static_cast<std::size_t>(position), n, text) == 0;
    };
    if (!standsAt(date, record.GetDateTextPosition()) || !standsAt(time, record.GetTimeTextPosition())) return kInvalid;
    // Only version 4 goes on to the zone text.
    if (record.GetRecordVersion() != 4) return kValid;
    std::string zoneText = record.GetZoneId() != 0
                               ? std::string(record.GetZoneLabel())
                               : std::string(LVTimeUtil::FormatUtcOffset(record.GetZoneOffset(), false));
    // The blank belongs to the comparison: it stops a label from matching the mere beginning of a
    // longer one, as "CE" would in "CET".
    zoneText += ' ';
    return standsAt(zoneText.c_str(), record.GetZoneTextPosition()) ? kValid : kInvalid;
}

// Rebuilds the PDF date string from the stamp time, encrypted as the document requires, and
// compares it with the bytes that directly follow the first signed range.
int PDFTimeStampVerifier::CheckStampTimeString(host::PDDoc doc, const PDFTimeStampInfo& record) {
    const LVByteRangeArray& ranges = record.GetByteRanges();
    if (ranges.empty()) return kInvalid;
    const char* date = nullptr;
    try {
        date = TPDFTime::FormatPdfDate(record.GetStampTime(), record.GetDisplayZoneOffset(),
                                       record.GetRecordVersion() >= 4);
    } catch (...) {
        return kInvalid;
    }
    if (date == nullptr) return kInvalid;
    const std::string expected = date;

    // The object key of the record's /V under the host's security data, when the host has one.
    AcrobatDocumentInfo* info = AcrobatDocumentInfo::Of(doc);
    const std::uint8_t* security =
        info != nullptr && info->HasCurrentSecurityData() ? info->GetCurrentSecurityData() : nullptr;
    // Without security data the method stays -1, the key stays empty and the plain literal is
    // expected.
    const int method = security != nullptr ? AcrobatDocumentInfo::CryptMethodOfRecord(security) : -1;
    std::string key;
    if (method >= 0) {
        std::int32_t revision = 0;
        // Copied bytewise, as the security data is a byte block with no promised alignment.
        std::memcpy(&revision, security + host::kSecurityOffsetR, 4);
        std::uint8_t password[32] = {};
        int length = sizeof password;
        if (!info->GetUserPassword(password, length)) length = sizeof password;
        int objNum = 0, gen = 0;
        HOST_DURING
        objNum = lvhost::ObjNum(record.GetV());
        gen = lvhost::ObjGen(record.GetV());
        HOST_HANDLER
        HOST_END_HANDLER
        const int n = info->GetKeyLength();
        const std::uint8_t* k = LVPDFTools::ComputeObjectKeyFromPassword(
            n, password, length, objNum, gen, doc, m_security.p, m_security.o, revision, true, method);
        int keyLength = n;
        // An object key is up to five bytes longer than the file key, with 16 as the limit: for
        // revision 3, n = 5 gives 10 and n = 16 gives 16. Other revisions than 2 to 4 keep n.
        if (revision == 2) keyLength = 10;
        if (revision == 3) keyLength = std::min(n + 5, 16);
        if (revision == 4) keyLength = 16;
        // Clamped before the cast, so a negative length gives an empty key and not a huge one.
        key.assign(reinterpret_cast<const char*>(k), static_cast<std::size_t>(std::clamp(keyLength, 0, 16)));
    }
    std::string read;
    const std::int64_t position = ranges[0].GetOffset() + ranges[0].GetLength();
    const std::int64_t header = lvts::GetPDFHeaderOffset(doc);
    HOST_DURING
    host::FileHandle file = host::PDDocGetFile(doc);
    const std::int64_t size = host::FileGetSize(file);
    // Ranges count from "%PDF-", file positions from the first byte: a first range of 0 + 1000 in
    // a file with 10 bytes before the header is read at 1010.
    const std::int64_t at = position + header;
    if (header >= 0 && at >= 0 && at < size) {
        read.resize(static_cast<std::size_t>(std::min<std::int64_t>(69, size - at)));
        host::FileSetPos(file, at);
        // Shrinks the buffer to what was really read; a negative answer counts as 0. Too few bytes
        // then fail the length test against the literal below.
        read.resize(static_cast<std::size_t>(
            std::max<std::int64_t>(0, host::FileRead(file, read.data(), static_cast<std::int64_t>(read.size())))));
    }
    HOST_HANDLER
    read.clear();
    HOST_END_HANDLER
    std::unique_ptr<OpensslCrypt> cipher;
    if (method == 0 || method == 2) cipher = std::make_unique<OpensslRC4>();
    if (method == 6) cipher = std::make_unique<OpensslAES>();
    // A key with a method other than 0, 2 or 6 has no cipher here, so the string cannot be
    // rebuilt.
    if (!key.empty() && cipher == nullptr) return kInvalid;
    int outLength = 0;
    const char* literal = LVPDFTools::BuildPdfStringLiteral(
        reinterpret_cast<const std::uint8_t*>(expected.data()), static_cast<int>(expected.size()), cipher.get(),
        key.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<int>(key.size()),
        outLength, method, 0);
    // The literal must fit into the bytes read, which also covers the empty buffer left by a host
    // error.
    if (literal == nullptr || outLength <= 0 || static_cast<std::size_t>(outLength) > read.size()) return kInvalid;
    return std::strncmp(read.c_str(), literal, static_cast<std::size_t>(outLength)) == 0 ? kValid : kInvalid;
}

// Hashes the record's check block with SHA-1 and compares it with the digest the record carries;
// this is the last step of VerifyOne.
int PDFTimeStampVerifier::CheckDigestBlock(const PDFTimeStampInfo& record) {
    VKSHA1 sha1;
    std::uint8_t digest[VKSHA1::kLength];
    if (!sha1.Update(record.GetCheckBlockCopy(), static_cast<std::size_t>(record.GetCheckBlockLength())) ||
        !sha1.Final(digest, sizeof digest))
        return kInvalid;
    return std::memcmp(digest, record.GetCheckDigest().GetBytes(), sizeof digest) == 0 ? kValid : kInvalid;
}

// The third range is expected to end where the file ends. With 10 bytes before the header and a
// third range of 30000 + 20000, a size of 50010 means unchanged and 52010 changed; a shorter file
// counts as changed too. With fewer than three ranges, an unreadable size or no header, the answer
// is false.
bool PDFTimeStampVerifier::IsChangedAfter(host::PDDoc doc, const PDFTimeStampInfo& record) {
    const LVByteRangeArray& ranges = record.GetByteRanges();
    if (ranges.size() < 3) return false;
    std::int64_t size = -1;
    HOST_DURING
    size = host::FileGetSize(host::PDDocGetFile(doc));
    HOST_HANDLER
    size = -1;
    HOST_END_HANDLER
    const std::int64_t header = lvts::GetPDFHeaderOffset(doc);
    if (size < 0 || header < 0) return false;
    return size - header != ranges[2].GetOffset() + ranges[2].GetLength();
}
