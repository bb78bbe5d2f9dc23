// Time-stamp objects: what was read of one signature of a document (or made while signing), the
// token and what the core library says about it, and the results verifiers store. The objects
// verify nothing themselves.
//
//   IFLongTerm                   long-term-validation data; defaults: no VRI data at all
//   TimeStamp                    the common record (field, widget, name, format, token, ranges)
//     VESKOTimeStamp             base of VESKO3161TimeStamp only
//       VESKO3161TimeStamp       an RFC 3161 token in the system's own contents layout
//     DocTimeStamp               a document time stamp ("Type" "DocTimeStamp")
//     UnSupportedTimeStamp       contents of a kind this system does not read
//     PDFTimeStampInfo           the legacy signed record (PDFTimeStampInfo.h)
//
// The format version is the kind and sub-kind of the contents as the collector classified them:
// 1/any legacy, 2/0 RFC 3161 token, 3/0 document time stamp; an unsupported stamp keeps what it
// was found with.
//
// Ownership: a stamp owns its token and everything it copied; Cos objects and annotations belong
// to the host and are only referred to. Stamps are copied only through CopyFrom (and lists of them
// through TimeStampArrayEx), which leaves out the verification results on purpose.
#ifndef COMMON_TIMESTAMP_TIMESTAMP_H
#define COMMON_TIMESTAMP_TIMESTAMP_H

#include "CString.h"
#include "HashByteRange.h"
#include "HostCos.h"
#include "TimeStampSignatureFormat.h"
#include "LVResultCodes.h"
#include "keldor.h"

#include <cstdint>
#include <memory>

// The four codes of one verification: status, TSA certificate validity, revocation, chain.
// kStatusNotVerified [2500] and zeros until a verifier writes it.
struct VerifyResult {
    std::int32_t status = lv::kStatusNotVerified;
    std::int32_t validity = 0;
    std::int32_t revocation = 0;
    std::int32_t chain = 0;
};

class IFLongTerm {
public:
    // The "TU" text of the stamp's VRI entry; the defaults hold none and ignore what is set.
    virtual const CString& GetVRITime() const;
    virtual void SetVRITime(const CString& time);
    // An extension stamp was added over the validation data of the stamp before it.
    virtual bool IsExtensionStamp() const;
    virtual void SetExtensionStamp(bool extension);
    virtual bool HasVRIEntry() const;
    virtual void SetHasVRIEntry(bool has);
    virtual bool HasNoChainCertificates() const;
    virtual const CertificateBlob* GetLastChainCertificate() const;
    // The key of the stamp's entry under "/Root" "/DSS" "/VRI": upper-case hex SHA-1 of the
    // signature's binary contents, read from the document's saved file. 1 with `key` set; any
    // other answer means no key (and `key` is untouched): 0 when the contents cannot be located
    // or read, kErrHexDigit [8000] for contents that are not hexadecimal, or the core library's
    // digest result. `header` is where "%PDF-" lies in the file (the document code knows it);
    // negative means unknown, and then nothing is read (0).
    // The default has no key (-1).
    virtual int ComputeVRIKey(CString& key, host::PDDoc doc, std::int64_t header) const;
    virtual ~IFLongTerm();
};

class TimeStamp : public IFLongTerm {
public:
    ~TimeStamp() override;

    // The base copy: field, widget, field name, format version and index; neither the token nor
    // the ranges nor the token information. A source of another class copies nothing in the
    // subclasses that say so.
    virtual void CopyFrom(const TimeStamp& source);
    // A new empty stamp of this class (the caller owns it), or null for classes never listed.
    virtual TimeStamp* NewInstance() const;
    // Keeps a copy of the token; null or 0 bytes empty it. The token stamps also read its
    // information through the core library (see there).
    virtual void SetToken(const std::uint8_t* data, std::int64_t length);
    virtual const KELDORTimeStampInfo* GetTokenInfo() const;
    virtual int GetIndex() const;
    virtual void SetIndex(int index);

    host::CosObj GetSignatureField() const { return m_field; }
    void SetSignatureField(host::CosObj field) { m_field = field; }
    host::PDAnnot GetWidget() const { return m_widget; }
    void SetWidget(host::PDAnnot widget) { m_widget = widget; }
    const CString& GetFieldName() const { return m_fieldName; }
    void SetFieldName(const CString& name) { m_fieldName = name; }
    int GetFormatVersionMajor() const { return m_formatMajor; }
    int GetFormatVersionMinor() const { return m_formatMinor; }
    void SetFormatVersion(int major, int minor) {
        m_formatMajor = major;
        m_formatMinor = minor;
    }

    const std::uint8_t* GetToken() const { return m_token.get(); }
    std::int64_t GetTokenLength() const { return m_tokenLength; }

    // The signature's "/ByteRange" pairs in file order.
    const LVByteRangeArray& GetByteRanges() const { return m_byteRanges; }
    void SetByteRanges(const LVByteRangeArray& ranges) { m_byteRanges = ranges; }
    void AddByteRange(const HashByteRange& range) { m_byteRanges.push_back(range); }

    // Copies all of the record.
    void SetTokenInfo(const KELDORTimeStampInfo& info) { m_tokenInfo = info; }

protected:
    TimeStamp() = default;
    // Every member, the token duplicated (the legacy record's copies).
    TimeStamp(const TimeStamp& other);
    TimeStamp& operator=(const TimeStamp& other);

    void CopyBase(const TimeStamp& source);
    void CopyTokenBytes(const std::uint8_t* data, std::int64_t length);
    // Reads the token's information through the core library. On success the record is kept
    // and the generation time is parsed into `time` and `fraction`; otherwise nothing changes.
    bool ReadTokenInfo(std::int64_t& time, std::int32_t& fraction);
    // Reads `span` of the document's file and digests it into a VRI key (ComputeVRIKey).
    static int ComputeVRIKeyAt(host::PDDoc doc, std::int64_t header, const lvsig::ContentsSpan& span, CString& key);

private:
    host::CosObj m_field;
    host::PDAnnot m_widget;
    CString m_fieldName;
    std::int32_t m_formatMajor = 0;
    std::int32_t m_formatMinor = 0;
    std::unique_ptr<std::uint8_t[]> m_token;
    std::int64_t m_tokenLength = 0;
    LVByteRangeArray m_byteRanges;
    KELDORTimeStampInfo m_tokenInfo{};
    std::int32_t m_index = 0;
};

class VESKOTimeStamp : public TimeStamp {
public:
    // The base copy, then the token (through SetToken) and the byte ranges.
    void CopyFrom(const TimeStamp& source) override;

protected:
    VESKOTimeStamp() = default;
    VESKOTimeStamp(const VESKOTimeStamp&) = delete;
    VESKOTimeStamp& operator=(const VESKOTimeStamp&) = delete;
};

class UnSupportedTimeStamp : public TimeStamp {
public:
    UnSupportedTimeStamp() = default;
    UnSupportedTimeStamp(const UnSupportedTimeStamp&) = delete;
    UnSupportedTimeStamp& operator=(const UnSupportedTimeStamp&) = delete;
    TimeStamp* NewInstance() const override;
};

// A GeneralizedTime text (YYYYMMDDhhmmss, optionally a fraction after a dot, then Z) as seconds
// since 1970 UTC, in 64 bits. Texts shorter than 15 characters give 0. `fraction`, when given,
// receives the digits from position 15 on as a decimal integer (".123" gives 123, none 0).
// Out-of-range fields carry over as a calendar does (month 13 is January of the next year).
std::int64_t ParseGeneralizedTime(const char* text, std::uint32_t* fraction = nullptr);

#endif
