// The legacy time-stamp record (contents kind 1): a record of the oldest writers of the system's
// filter, signed with RSA by the issuing time-stamp server, instead of an RFC 3161 token.
//
// The format version (1.0, 1.1 or 1.2 occur) decides the record's part layouts; each part is the
// plain (untagged, little-endian) BinarySerializer form of its fields. The writers append to the
// serializer and answer the bytes written. The readers take the fields into locals first and set
// the members only when the whole part was read: a reader that runs out of bytes raises what the
// serializer raises (CInvalidArgException) and leaves the part's members as they were.
//
// The record is a value: copies take every member, the token duplicated. It is never listed in a
// TimeStampArrayEx (NewInstance gives null); the per-document record keeps a vector of them.
#ifndef COMMON_TIMESTAMP_PDFTIMESTAMPINFO_H
#define COMMON_TIMESTAMP_PDFTIMESTAMPINFO_H

#include "BinarySerializer.h"
#include "LVHashValue.h"
#include "TimeStamp.h"

#include <cstdint>

class PDFTimeStampInfo : public TimeStamp {
public:
    static constexpr int kBlockSize = 256;
    static constexpr int kZoneLabelLength = 20;
    // Legacy verification results (the legacy verifier's codes); 1 until verified.
    static constexpr int kNotVerified = 1;
    // Version 1.0 zone codes.
    static constexpr int kZoneCodeUtc = 257;
    static constexpr int kZoneCodeUtcPlus9 = 258;

    PDFTimeStampInfo();
    PDFTimeStampInfo(host::PDDoc doc, host::CosObj field);
    PDFTimeStampInfo(const PDFTimeStampInfo& other);
    PDFTimeStampInfo& operator=(const PDFTimeStampInfo& other);
    ~PDFTimeStampInfo() override;

    // ---- serialisation ----
    virtual int WriteFormatVersion(BinarySerializer& out) const;
    virtual void ReadFormatVersion(BinarySerializer& in);
    // 38 bytes for record version 4, else 12.
    int WritePartA(BinarySerializer& out) const;
    void ReadPartA(BinarySerializer& in);
    // 28 bytes for 1.0; 20 for other versions, plus the zone text position (24) for version 4.
    int WritePartB(BinarySerializer& out) const;
    void ReadPartB(BinarySerializer& in);
    // 32 bytes; with the digest flag the 20 digest bytes stand before the key id: the 52-byte
    // record the issuing server signed.
    virtual int WriteServerRecord(BinarySerializer& out, bool withDigest) const;
    // Needs a serializer of exactly 32 bytes, else LVException kErrBadDerLength [2008].
    virtual void ReadServerRecord(BinarySerializer& in);
    // Format version, part A, part B: what the digest of a legacy stamp appends to its ranges.
    int WriteHeaderRecord(BinarySerializer& out) const;

    // ---- derived values ----
    // 2 for 1.0, 3 for 1.1, 4 for 1.2, 1 for 0.x, 0 for every other version.
    int GetRecordVersion() const;
    // Seconds east of UTC. Version 1.0: code 257 gives 0, 258 gives 32400, others -1; other
    // versions: the zone code itself.
    int GetZoneOffset() const;
    // The zone adjustment plus the offset (for 1.0 an unknown code counts as itself), held within
    // the range of int.
    int GetDisplayZoneOffset() const;

    // ---- host ----
    // The field's "/V"; the host's null object when the field is no dictionary.
    host::CosObj GetV() const;
    // The field still hangs in the document: its "/P" is a dictionary whose "/Parent" can be
    // looked up without a host error, and its "/V" is not the null object.
    bool IsStillInDocument() const;
    // The widget's rectangle and `annot`'s share an area of positive width and height.
    bool OverlapsAnnotation(host::PDAnnot annot) const;
    // The overlap rule on host rectangles (16.16 fixed point, rounded to whole units, half up):
    // `annot` must have a positive width and height, and a common edge alone is no overlap.
    static bool RectanglesOverlap(const host::FixedRect& widget, const host::FixedRect& annot);

    // ---- blocks ----
    // Ignored unless 0 <= length <= 256 (and bytes are given for a length).
    void SetSignatureBlock(const std::uint8_t* bytes, int length);
    void SetCheckBlock(const std::uint8_t* bytes, int length);
    int GetSignatureBlockLength() const { return m_signatureLength; }
    int GetCheckBlockLength() const { return m_checkLength; }
    // Copies the stored block into `out`. False when the capacity is outside 0..256 or smaller
    // than the stored block: nothing is written past the capacity.
    bool GetSignatureBlock(std::uint8_t* out, int capacity) const;
    // The stored block in a per-thread 256-byte buffer that the next call overwrites.
    const std::uint8_t* GetSignatureBlockCopy() const;
    // The check block in a per-thread 256-byte buffer when its stored length is exactly 256;
    // otherwise the buffer is all zero (never another record's block).
    const std::uint8_t* GetCheckBlockCopy() const;

    // ---- accessors ----
    host::PDDoc GetDocument() const { return m_document; }
    void SetDocument(host::PDDoc doc) { m_document = doc; }
    int GetDateFormatGroup() const { return m_dateFormatGroup; }
    void SetDateFormatGroup(int v) { m_dateFormatGroup = v; }
    int GetDateFormatIndex() const { return m_dateFormatIndex; }
    void SetDateFormatIndex(int v) { m_dateFormatIndex = v; }
    int GetTimeFormatGroup() const { return m_timeFormatGroup; }
    void SetTimeFormatGroup(int v) { m_timeFormatGroup = v; }
    int GetTimeFormatIndex() const { return m_timeFormatIndex; }
    void SetTimeFormatIndex(int v) { m_timeFormatIndex = v; }
    int GetSealLayerObjectNumber() const { return m_sealLayerObject; }
    void SetSealLayerObjectNumber(int v) { m_sealLayerObject = v; }
    int GetZoneCode() const { return m_zoneCode; }
    void SetZoneCode(int v) { m_zoneCode = v; }
    int GetFaceType() const { return m_faceType; }
    void SetFaceType(int v) { m_faceType = v; }
    int GetDateTextPosition() const { return m_dateTextPosition; }
    void SetDateTextPosition(int v) { m_dateTextPosition = v; }
    int GetTimeTextPosition() const { return m_timeTextPosition; }
    void SetTimeTextPosition(int v) { m_timeTextPosition = v; }
    const LVHashValue& GetCheckDigest() const { return m_checkDigest; }
    void SetCheckDigest(const LVHashValue& v) { m_checkDigest = v; }
    const CString& GetName() const { return m_name; }
    void SetName(const CString& v) { m_name = v; }
    const CString& GetReason() const { return m_reason; }
    void SetReason(const CString& v) { m_reason = v; }
    int GetPageIndex() const { return m_pageIndex; }
    void SetPageIndex(int v) { m_pageIndex = v; }
    int GetVerifyResult() const { return m_verifyResult; }
    void SetVerifyResult(int v) { m_verifyResult = v; }
    int GetFlags() const { return m_flags; }
    void SetFlags(int v) { m_flags = v; }
    // Up to 20 characters, always terminated.
    const char* GetZoneLabel() const { return m_zoneLabel; }
    void SetZoneLabel(const char* label);
    std::uint16_t GetZoneType() const { return m_zoneType; }
    void SetZoneType(std::uint16_t v) { m_zoneType = v; }
    std::int16_t GetZoneAdjustment() const { return m_zoneAdjustment; }
    void SetZoneAdjustment(std::int16_t v) { m_zoneAdjustment = v; }
    std::uint16_t GetServerValue16b() const { return m_serverValue16b; }
    void SetServerValue16b(std::uint16_t v) { m_serverValue16b = v; }
    std::uint32_t GetServerVersionMajor() const { return m_serverVersionMajor; }
    void SetServerVersionMajor(std::uint32_t v) { m_serverVersionMajor = v; }
    std::uint32_t GetServerVersionMinor() const { return m_serverVersionMinor; }
    void SetServerVersionMinor(std::uint32_t v) { m_serverVersionMinor = v; }
    std::uint32_t GetIssuerKind() const { return m_issuerKind; }
    // 0 or 1; anything else is ignored.
    void SetIssuerKind(std::uint32_t v) {
        if (v <= 1) m_issuerKind = v;
    }
    std::uint32_t GetStampTime() const { return m_stampTime; }
    void SetStampTime(std::uint32_t v) { m_stampTime = v; }
    std::uint32_t GetServerValue32() const { return m_serverValue32; }
    void SetServerValue32(std::uint32_t v) { m_serverValue32 = v; }
    std::uint32_t GetVerificationKeyId() const { return m_verificationKeyId; }
    void SetVerificationKeyId(std::uint32_t v) { m_verificationKeyId = v; }
    // Stamp type 170 adds a step to the digest and makes the verifier check the seal layer.
    std::uint32_t GetStampType() const { return m_stampType; }
    void SetStampType(std::uint32_t v) { m_stampType = v; }
    std::uint32_t GetServerNumber() const { return m_serverNumber; }
    void SetServerNumber(std::uint32_t v) { m_serverNumber = v; }
    std::uint16_t GetServerValue16a() const { return m_serverValue16a; }
    void SetServerValue16a(std::uint16_t v) { m_serverValue16a = v; }
    const LVHashValue& GetDocumentDigest() const { return m_documentDigest; }
    void SetDocumentDigest(const LVHashValue& v) { m_documentDigest = v; }
    std::uint32_t GetZoneTextPosition() const { return m_zoneTextPosition; }
    void SetZoneTextPosition(std::uint32_t v) { m_zoneTextPosition = v; }
    std::uint16_t GetZoneId() const { return m_zoneId; }
    void SetZoneId(std::uint16_t v) { m_zoneId = v; }

private:
    bool IsVersion10() const { return GetFormatVersionMajor() == 1 && GetFormatVersionMinor() == 0; }

    host::PDDoc m_document = nullptr;
    int m_dateFormatGroup = -1;
    int m_dateFormatIndex = -1;
    int m_timeFormatGroup = -1;
    int m_timeFormatIndex = -1;
    int m_sealLayerObject = -1;
    int m_zoneCode = -1;
    int m_faceType = -1;
    int m_dateTextPosition = -1;
    int m_timeTextPosition = -1;
    LVHashValue m_checkDigest;
    CString m_name;
    CString m_reason;
    int m_pageIndex = -1;
    int m_verifyResult = kNotVerified;
    int m_flags = 0;
    char m_zoneLabel[kZoneLabelLength + 1] = {};
    std::uint16_t m_zoneType = 0;
    std::int16_t m_zoneAdjustment = 0;
    std::uint16_t m_serverValue16b = 0;
    std::uint32_t m_serverVersionMajor = 0;
    std::uint32_t m_serverVersionMinor = 0;
    std::uint32_t m_issuerKind = 0;
    std::uint32_t m_stampTime = 0;
    std::uint32_t m_serverValue32 = 0;
    std::uint32_t m_verificationKeyId = 0;
    std::uint8_t m_signatureBlock[kBlockSize] = {};
    int m_signatureLength = 0;
    std::uint8_t m_checkBlock[kBlockSize] = {};
    int m_checkLength = 0;
    std::uint32_t m_stampType = 0xFFFFFFFFu;
    std::uint32_t m_serverNumber = 0xFFFFFFFFu;
    std::uint16_t m_serverValue16a = 0;
    LVHashValue m_documentDigest;
    std::uint32_t m_zoneTextPosition = 0;
    std::uint16_t m_zoneId = 0;
};

#endif
