// One signature field as the in-house document model reads it: the values of its signature
// dictionary and the time-stamp token decoded from /Contents.
//
// Every value pointer points into the document (not owned): the document must stay open until
// the record is deleted. Only the decoded contents buffer belongs to the record: the decoded
// /Contents up to the token's end (the padding after it is not kept; DecodedContents reads the
// whole again). The token is a view into that buffer (null when there is none: kinds other than 2
// and 3, a length that runs past the decoded bytes, an unfilled placeholder).
//
// Calling order: PDDocSignAcquire::Execute, BuildTimeStampInfoList over its fields into a fresh
// list, read, DeleteTimeStampInfoList (or hold the list in a TimeStampInfoList, which deletes its
// records itself).
#ifndef COMMON_TIMESTAMP_KAVELMORTIMESTAMPINFO_H
#define COMMON_TIMESTAMP_KAVELMORTIMESTAMPINFO_H

#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class PDBaseObj;
class PDBArray;
class PDBDict;
class PDBIndirectRef;
class PDBInt;
class PDBName;
class PDBString;

class KAVELMORTimeStampInfo {
public:
    static constexpr std::size_t kMaxByteRangeValues = 8;

    // What BuildTimeStampInfoList read from one field and its signature dictionary.
    struct Values {
        PDBDict* field = nullptr;
        PDBName* fieldType = nullptr;
        PDBaseObj* rawPage = nullptr;
        PDBDict* signature = nullptr;
        PDBInt* timeStampFlags = nullptr;
        PDBString* contents = nullptr;
        PDBArray* byteRange = nullptr;
        PDBString* signingTime = nullptr;
        PDBArray* timeZoneInfo = nullptr;
        PDBArray* imprintInfo = nullptr;
        PDBaseObj* propUnderscoreBuild = nullptr; // "Prop_Build"
        PDBaseObj* propBuild = nullptr;           // "PropBuild"
        bool docTimeStamp = false;
        // The PDF time-stamp library's reading: a /ByteRange with a non-integer element counts as
        // none and one of more than 8 numbers keeps 8 and sets m_byteRangeTooLong; a /Contents
        // that is not hexadecimal has no bytes; a document time stamp's hexadecimal /Contents must
        // begin with 0x30 (else, unless keepUnreadable, KAVELMORFormatException "invalid time stamp is set",
        // kStatusTokenAltered [2508]), its DER length has at most four length bytes (0 of them: all
        // decoded bytes) and must lie inside the decoded bytes, else the record has no token.
        bool libraryRules = false;
        // With library rules: a document time stamp's /Contents that is not DER gives a record
        // without a token instead of the exception (a verification answers every stamp).
        bool keepUnreadable = false;
    };

    // KAVELMORFormatException "invalid time stamp is set" (kErrInternal [1000]) for a non-integer
    // /ByteRange element; KELDORPDFNoMemoryException when the contents buffer cannot be had;
    // LVException kErrBadDerLength [2008] when a document time stamp's contents do not start with a
    // DER SEQUENCE.
    explicit KAVELMORTimeStampInfo(const Values& values);
    virtual ~KAVELMORTimeStampInfo();
    KAVELMORTimeStampInfo(const KAVELMORTimeStampInfo&) = delete;
    KAVELMORTimeStampInfo& operator=(const KAVELMORTimeStampInfo&) = delete;

    // The build name text: the /PubSec /Name as a name, else as a string; KELDORPDFException
    // "build name does not exist" otherwise.
    std::string GetBuildName() const;
    // The token view handed to the core library's token functions.
    TimeStampToken GetTimeStampToken() const { return TimeStampToken{m_token, m_tokenLength}; }
    bool HasToken() const { return m_token != nullptr && m_tokenLength != 0; }
    // Frees the decoded contents of a record a reading is done with: it has no token after.
    void ReleaseDecodedContents();
    // The whole decoded /Contents, m_decodedLength bytes (zeros past what the text held), decoded
    // again from the document's value; empty after ReleaseDecodedContents.
    std::vector<std::uint8_t> DecodedContents() const;

    PDBArray* m_timeZoneInfo = nullptr;
    PDBArray* m_imprintInfo = nullptr;
    std::uint64_t m_byteRange[kMaxByteRangeValues] = {};
    std::uint64_t m_byteRangeCount = 0;
    // Library rules: the file's /ByteRange had more numbers than the record holds (malformed).
    bool m_byteRangeTooLong = false;
    std::uint8_t* m_token = nullptr;
    std::uint32_t m_tokenLength = 0;
    PDBString* m_signingTime = nullptr;
    std::uint32_t m_kind = 0;
    std::uint32_t m_subKind = 0;
    int m_status = 0;
    PDBIndirectRef* m_pageReference = nullptr;
    std::unique_ptr<std::uint8_t[]> m_decodedContents; // up to the token's end
    std::uint64_t m_decodedLength = 0;                 // of the whole decoded /Contents
    PDBString* m_contents = nullptr;
    PDBDict* m_buildDict = nullptr;
    PDBName* m_buildNameName = nullptr;
    PDBString* m_buildNameString = nullptr;
    PDBInt* m_buildRevision = nullptr;
    PDBInt* m_timeStampFlags = nullptr;
    PDBName* m_fieldType = nullptr;
    PDBInt* m_buildInteger = nullptr;
    PDBaseObj* m_propUnderscoreBuild = nullptr;
    PDBaseObj* m_propBuild = nullptr;
    std::uint8_t m_propBuildChosen = 0;
    int m_signatureObjNum = -1;
    int m_signatureGeneration = 0;
    std::uint8_t m_docTimeStamp = 0;
    // The field dictionary the record was read from (for callers that show the field's name).
    PDBDict* m_field = nullptr;

private:
    bool m_keepUnreadable = false;
    void ReadContents(bool libraryRules);
    // Library rules: the DER length of a document time stamp's token, 0 for none.
    std::uint32_t DocTimeStampTokenLength(const std::uint8_t* bytes, std::size_t decoded) const;
};

using KAVELMORTimeStampInfoList = std::vector<KAVELMORTimeStampInfo*>;

// The record of one field read with the given signature dictionary (the field's /V, or that
// dictionary as an older revision defined it); null unless the field has a name /FT, a /P
// reference or dictionary, and the signature is a dictionary.
// keepUnreadable: Values::keepUnreadable.
std::unique_ptr<KAVELMORTimeStampInfo> MakeTimeStampInfo(PDBDict* field, PDBDict* signature, bool libraryRules,
                                                         bool keepUnreadable = false);
// Appends one record per usable field (a name /FT, a /P reference or dictionary, a /V
// dictionary), in the fields' order. On an exception the records made so far stay in out.
// libraryRules: Values::libraryRules for every record.
void BuildTimeStampInfoList(const std::list<PDBDict*>& fields, KAVELMORTimeStampInfoList& out,
                            bool libraryRules = false, bool keepUnreadable = false);
// Deletes every record and empties the list.
void DeleteTimeStampInfoList(KAVELMORTimeStampInfoList& records);

// A record list that deletes its records when it goes.
class TimeStampInfoList {
public:
    TimeStampInfoList() = default;
    ~TimeStampInfoList() { DeleteTimeStampInfoList(m_records); }
    TimeStampInfoList(const TimeStampInfoList&) = delete;
    TimeStampInfoList& operator=(const TimeStampInfoList&) = delete;
    KAVELMORTimeStampInfoList& Records() { return m_records; }
    const KAVELMORTimeStampInfoList& Records() const { return m_records; }

private:
    KAVELMORTimeStampInfoList m_records;
};

#endif
