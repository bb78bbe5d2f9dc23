/*
 * Turns signature fields into records that hold their signature values and the time-stamp token
 * cut out of /Contents. BuildTimeStampInfoList hands each field and its /V to MakeTimeStampInfo,
 * which rejects unusable ones and collects the entries by type; the constructor then checks them
 * and decodes the token. The libraryRules flag decides whether a malformed /ByteRange counts as
 * missing or throws, and how a document time stamp's length is read. The token points into the
 * record's own decoded buffer, so both are set and released together.
 */
#include "KAVELMORTimeStampInfo.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRef.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBString.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr std::size_t kHeaderBytes = 12; // kind, sub-kind, token length

// A checked downcast: an entry of the wrong type reads as null, just like a missing one.
template <typename T>
T* As(PDBaseObj* value, PDBObjectType type) {
    return value != nullptr && value->GetType() == type ? static_cast<T*>(value) : nullptr;
}

} // namespace

KAVELMORTimeStampInfo::KAVELMORTimeStampInfo(const Values& values)
    : m_timeZoneInfo(values.timeZoneInfo),
      m_imprintInfo(values.imprintInfo),
      m_signingTime(values.signingTime),
      m_status(lv::kStatusNotVerified),
      m_contents(values.contents),
      m_timeStampFlags(values.timeStampFlags),
      m_fieldType(values.fieldType),
      m_propUnderscoreBuild(values.propUnderscoreBuild),
      m_propBuild(values.propBuild),
      m_docTimeStamp(values.docTimeStamp ? 1 : 0),
      m_field(values.field),
      m_keepUnreadable(values.keepUnreadable) {
    // A page given in place rather than by reference leaves m_pageReference null, although
    // MakeTimeStampInfo accepts such a field.
    if (values.rawPage != nullptr && values.rawPage->GetType() == PDBTypeIndirectRef)
        m_pageReference = static_cast<PDBIndirectRef*>(values.rawPage);
    m_buildInteger = As<PDBInt>(values.propUnderscoreBuild, PDBTypeInt);
    if (values.signature != nullptr) {
        m_signatureObjNum = values.signature->GetObjNum();
        m_signatureGeneration = values.signature->GetGeneration();
    }

    // ReadContents uses m_contents, m_docTimeStamp and m_keepUnreadable, which the initializer
    // list has already set.
    if (m_contents != nullptr) ReadContents(values.libraryRules);

    if (values.byteRange != nullptr) {
        const std::size_t count = values.byteRange->GetCount();
        bool integers = true;
        // Checking goes on past the eighth element, though only the first eight are stored: ten
        // integers give a count of 8 and set m_byteRangeTooLong. Numbers are stored before the
        // later ones are checked, so a bad third element finds two already written; that is why
        // the array is cleared below.
        for (std::size_t i = 0; i < count && integers; ++i) {
            PDBaseObj* item = values.byteRange->GetAt(i);
            integers = item != nullptr && item->GetType() == PDBTypeInt;
            if (!integers && !values.libraryRules)
                throw KAVELMORFormatException("invalid time stamp is set", lv::kErrInternal);
            if (integers && i < kMaxByteRangeValues)
                m_byteRange[i] = static_cast<std::uint64_t>(static_cast<PDBInt*>(item)->GetValue64());
        }
        if (integers) {
            m_byteRangeCount = count < kMaxByteRangeValues ? count : kMaxByteRangeValues;
            m_byteRangeTooLong = count > kMaxByteRangeValues;
        } else {
            // Library rules: a /ByteRange that is not all integers counts as none.
            std::fill(std::begin(m_byteRange), std::end(m_byteRange), 0);
        }
    }

    // The build dictionary: whichever of the two keys holds a dictionary, none when both do.
    PDBDict* underscore = As<PDBDict>(values.propUnderscoreBuild, PDBTypeDict);
    PDBDict* plain = As<PDBDict>(values.propBuild, PDBTypeDict);
    if (plain != nullptr && underscore == nullptr) {
        m_buildDict = plain;
        m_propBuildChosen = 1;
    } else if (underscore != nullptr && plain == nullptr) {
        m_buildDict = underscore;
    }
    if (m_buildDict != nullptr) {
        if (PDBDict* pubSec = As<PDBDict>(m_buildDict->GetValue("PubSec"), PDBTypeDict)) {
            PDBaseObj* name = pubSec->GetValue("Name");
            m_buildNameName = As<PDBName>(name, PDBTypeName);
            // A name wins over a string; GetBuildName asks in the same order and throws when both
            // are null.
            if (m_buildNameName == nullptr) m_buildNameString = As<PDBString>(name, PDBTypeString);
            m_buildRevision = As<PDBInt>(pubSec->GetValue("R"), PDBTypeInt);
        }
    }
}

KAVELMORTimeStampInfo::~KAVELMORTimeStampInfo() = default;

void KAVELMORTimeStampInfo::ReadContents(bool libraryRules) {
    // Library rules: a literal /Contents has no bytes.
    const std::size_t length = libraryRules && !m_contents->IsHex() ? 0 : m_contents->GetLength() / 2;
    // The spare byte keeps the array non-empty when length is 0, and the trailing parentheses zero
    // it all. The nothrow form lets a failed allocation surface as the library's own exception.
    std::unique_ptr<std::uint8_t[]> whole(new (std::nothrow) std::uint8_t[length + 1]());
    if (!whole) throw KELDORPDFNoMemoryException();
    // Set before any early return, so DecodedContents can still give the whole value of a record
    // without a token.
    m_decodedLength = length;
    // What the text really held: blanks between digits make it shorter than half the text.
    const std::size_t decoded = m_contents->DecodeHex(whole.get(), length);
    const std::uint8_t* bytes = whole.get();
    std::size_t tokenOffset = 0;

    if (m_docTimeStamp != 0 && libraryRules) {
        m_kind = 3;
        m_subKind = 0;
        m_tokenLength = DocTimeStampTokenLength(bytes, decoded);
    } else if (m_docTimeStamp != 0) {
        m_kind = 3;
        m_subKind = 0;
        unsigned fieldSize = 0;
        const std::uint64_t content = lvsig::ReadDERLength(bytes, decoded, fieldSize);
        // The token is the tag byte, the length field and the content. One that runs past the
        // decoded bytes leaves m_tokenLength at 0, so the record has no token.
        const std::uint64_t total = content + 1 + fieldSize;
        if (total <= decoded) m_tokenLength = static_cast<std::uint32_t>(total);
    } else {
        if (decoded >= 4) m_kind = lvsig::ReadLittleEndian32(bytes);
        if (decoded >= 8) m_subKind = lvsig::ReadLittleEndian32(bytes + 4);
        if (m_kind != 2 || decoded < kHeaderBytes) return;
        // At least 12 bytes are known to be there, so the subtraction below cannot wrap. With 4096
        // decoded bytes a token of 4084 passes and one of 4085 does not.
        const std::uint32_t tokenLength = lvsig::ReadLittleEndian32(bytes + 8);
        // A token must lie wholly inside what was decoded.
        if (tokenLength == 0 || tokenLength > decoded - kHeaderBytes) return;
        tokenOffset = kHeaderBytes;
        m_tokenLength = tokenLength;
    }
    if (m_tokenLength == 0) return;
    // Only the bytes up to the token's end are kept: the rest of the hole is padding.
    const std::size_t kept = tokenOffset + m_tokenLength;
    if (kept < length) {
        std::unique_ptr<std::uint8_t[]> prefix(new (std::nothrow) std::uint8_t[kept]);
        if (!prefix) throw KELDORPDFNoMemoryException();
        std::memcpy(prefix.get(), bytes, kept);
        whole = std::move(prefix);
    }
    m_decodedContents = std::move(whole);
    // The address must come from the stored buffer: when the prefix was copied, bytes points to
    // memory already freed.
    m_token = m_decodedContents.get() + tokenOffset;
}

std::uint32_t KAVELMORTimeStampInfo::DocTimeStampTokenLength(const std::uint8_t* bytes, std::size_t decoded) const {
    // A literal /Contents arrives with no bytes and goes on to a plain 0, while a hexadecimal one
    // that is empty or starts with another byte, such as a hole still full of zeros, is treated as
    // altered.
    if (m_contents->IsHex() && (decoded == 0 || bytes[0] != 0x30)) {
        // A verification answers this stamp as altered (no token) and still answers the others.
        if (m_keepUnreadable) return 0;
        throw KAVELMORFormatException("invalid time stamp is set", lv::kStatusTokenAltered);
    }
    if (decoded < 2) return 0;
    std::uint64_t total = 0;
    // Short form: 30 05 means 5 content bytes after the tag and length bytes, 7 in all.
    if (bytes[1] < 0x80) {
        total = static_cast<std::uint64_t>(bytes[1]) + 2;
    } else {
        const std::size_t n = bytes[1] & 0x7F;
        if (n == 0) {
            total = decoded; // no definite length: the whole contents
        } else {
            // More than four length bytes, or length bytes past the data: no token.
            if (n > 4 || 2 + n > decoded) return 0;
            // The length is big-endian: 30 82 01 00 has n = 2 and content 256, so the total is
            // 260. At most four bytes keep the sum far below the 64-bit limit.
            std::uint64_t content = 0;
            for (std::size_t i = 0; i < n; ++i)
                content = (content << 8) | bytes[2 + i];
            total = content + n + 2;
        }
    }
    return total > decoded ? 0 : static_cast<std::uint32_t>(total);
}

std::vector<std::uint8_t> KAVELMORTimeStampInfo::DecodedContents() const {
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(m_decodedLength), 0);
    if (m_contents != nullptr && !whole.empty()) m_contents->DecodeHex(whole.data(), whole.size());
    return whole;
}

void KAVELMORTimeStampInfo::ReleaseDecodedContents() {
    // The token is a view into the buffer and must not outlive it. Zeroing m_decodedLength makes
    // DecodedContents answer empty as well.
    m_token = nullptr;
    m_tokenLength = 0;
    m_decodedContents.reset();
    m_decodedLength = 0;
}

std::string KAVELMORTimeStampInfo::GetBuildName() const {
    if (m_buildNameName != nullptr) return m_buildNameName->GetName();
    if (m_buildNameString != nullptr) return m_buildNameString->GetText();
    throw KELDORPDFException("build name does not exist");
}

std::unique_ptr<KAVELMORTimeStampInfo> MakeTimeStampInfo(PDBDict* field, PDBDict* signature, bool libraryRules,
                                                         bool keepUnreadable) {
    if (field == nullptr) return nullptr;
    KAVELMORTimeStampInfo::Values v;
    v.field = field;
    v.fieldType = As<PDBName>(field->GetValue("FT"), PDBTypeName);
    v.rawPage = field->GetValue("P", true);
    v.signature = signature;
    const bool pageUsable =
        v.rawPage != nullptr && (v.rawPage->GetType() == PDBTypeIndirectRef ||
                                 v.rawPage->GetType() == PDBTypeIndirect || v.rawPage->GetType() == PDBTypeDict);
    if (v.fieldType == nullptr || !pageUsable || v.signature == nullptr) return nullptr;
    PDBDict* sig = v.signature;
    // From here on an entry may be null without losing the field; the record is made from what is
    // there.
    v.timeStampFlags = As<PDBInt>(sig->GetValue("TimeStampFlags"), PDBTypeInt);
    v.contents = As<PDBString>(sig->GetValue("Contents"), PDBTypeString);
    v.byteRange = As<PDBArray>(sig->GetValue("ByteRange"), PDBTypeArray);
    v.signingTime = As<PDBString>(sig->GetValue("M"), PDBTypeString);
    v.timeZoneInfo = As<PDBArray>(sig->GetValue("TimeZoneInfo"), PDBTypeArray);
    v.imprintInfo = As<PDBArray>(sig->GetValue("ImprintInfo"), PDBTypeArray);
    PDBName* type = As<PDBName>(sig->GetValue("Type"), PDBTypeName);
    v.docTimeStamp = type != nullptr && type->GetName() == lvsig::kDocTimeStampType;
    // Both are passed on untyped, because the constructor looks for a dictionary under either key
    // and also for an integer under Prop_Build.
    v.propUnderscoreBuild = sig->GetValue("Prop_Build");
    v.propBuild = sig->GetValue("PropBuild");
    v.libraryRules = libraryRules;
    v.keepUnreadable = keepUnreadable;
    return std::make_unique<KAVELMORTimeStampInfo>(v);
}

void BuildTimeStampInfoList(const std::list<PDBDict*>& fields, KAVELMORTimeStampInfoList& out, bool libraryRules,
                            bool keepUnreadable) {
    for (PDBDict* field : fields) {
        if (field == nullptr) continue;
        // A /V that is missing or no dictionary comes through As as null, and MakeTimeStampInfo
        // then answers null, so the field is skipped.
        std::unique_ptr<KAVELMORTimeStampInfo> record =
            MakeTimeStampInfo(field, As<PDBDict>(field->GetValue("V"), PDBTypeDict), libraryRules, keepUnreadable);
        if (record == nullptr) continue;
        // Ownership is given up only after push_back has succeeded: if the list cannot grow, the
        // unique_ptr still deletes the record.
        out.push_back(record.get());
        record.release();
    }
}

void DeleteTimeStampInfoList(KAVELMORTimeStampInfoList& records) {
    for (KAVELMORTimeStampInfo* r : records)
        delete r;
    // Clearing drops the dangling pointers, so a second call deletes nothing.
    records.clear();
}
