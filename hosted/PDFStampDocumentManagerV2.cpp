/*
 * Lists a document's time stamps by walking its signature fields, taking some values from the
 * host's objects and the token bytes from the saved file. CollectDocumentTimeStamps starts the
 * walk, PerField picks the fields to read, and ReadSignatureField decides by type, byte ranges and
 * header digits which kind of stamp to build. CollectorState carries the result lists and one
 * DocumentFile whose read position is shared: ReadSignatureField seeks to the contents and the
 * field readers go on from there. Validation data is attached after the token is read, and the
 * extension rule depends on the order of the list.
 */
#include "PDFStampDocumentManagerV2.h"

#include "BinarySerializer.h"
#include "BinaryTextConverter.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVCertificate.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "TimeStampSignatureFormat.h"
#include "VESKO3161TimeStamp.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using host::CosObj;

// The saved file of the document with positions counted from "%PDF-"; every position and length
// is held against the file's length before anything is read.
class DocumentFile {
public:
    // A host error here does not reach the caller: the handle becomes null, Usable answers false,
    // and Seek and Read then fail quietly.
    explicit DocumentFile(host::PDDoc doc) {
        HOST_DURING
        m_file = host::PDDocGetFile(doc);
        m_length = lvhost::DigSigFileLength(m_file);
        HOST_HANDLER
        m_file = nullptr;
        HOST_END_HANDLER
        m_header = lvts::GetPDFHeaderOffset(doc);
    }
    bool Usable() const { return m_file != nullptr && m_header >= 0 && m_length >= 0; }
    std::int64_t Length() const { return m_length; }
    // Host errors pass to the caller's protected section.
    bool Seek(std::int64_t position) {
        // The end of the file is a valid target: with a length of 1000 and a header offset of 10,
        // position 990 is accepted and the next Read gives nothing. A refused seek leaves the
        // position as it was.
        if (!Usable() || position < 0 || position > m_length - m_header) return false;
        m_position = position + m_header;
        lvhost::DigSigFileSetPos(m_file, m_position);
        return true;
    }
    // Up to `count` bytes from the current position (fewer at the end of the file).
    std::string Read(std::int64_t count) {
        // Needs a successful Seek before the first call, since the constructor does not set the
        // host's file position. The count is cut to what the file still holds before the buffer is
        // allocated.
        if (!Usable() || count <= 0) return std::string();
        count = std::min(count, m_length - m_position);
        if (count <= 0) return std::string();
        std::string out(static_cast<std::size_t>(count), '\0');
        std::int64_t got = lvhost::DigSigFileRead(m_file, out.data(), count);
        // The host's result is held between 0 and count, so a negative or oversized answer cannot
        // give the string a wrong length.
        out.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, count)));
        m_position += static_cast<std::int64_t>(out.size());
        return out;
    }

private:
    host::FileHandle m_file = nullptr;
    std::int64_t m_header = -1;
    std::int64_t m_length = -1;
    // Counted from the first byte of the file, header offset included, and moved along with the
    // host's own position so that Read knows how much is left.
    std::int64_t m_position = 0;
};

// The pointers lead to locals of CollectDocumentTimeStamps, so the state is valid just for the
// length of one walk. The count covers fields with a signature dictionary, including those that
// end up in neither list.
struct CollectorState {
    std::vector<PDFTimeStampInfo>* legacy;
    int count;
    TimeStampArrayEx* stamps;
    DocumentFile* file;
};

bool IsType(CosObj o, host::CosType t) { return lvhost::CosType(o) == t; }

// A string value shorter than 100 bytes, or nothing.
bool FreeText(CosObj dict, const char* key, CString& out) {
    CosObj v = lvhost::DictGet(dict, key);
    // On false the output is not touched, so the stamp's member keeps the value it had.
    if (!IsType(v, host::kCosString)) return false;
    std::string s = lvhost::StringValue(v);
    if (!lvsig::IsTakenFreeText(s.size())) return false;
    out = CString(s);
    return true;
}

std::vector<std::uint8_t> DecodeDigits(const std::string& digits) { return lvhex::Decode(digits); }

// ---- validation data (catalog "DSS" "VRI" <key>) ----
CosObj VriEntry(host::PDDoc doc, const CString& key) {
    // Each level is checked for being a dictionary before the next lookup. A break on the way
    // gives a null object, which the callers' own type checks turn into "no data".
    CosObj dss = lvhost::DictGet(lvhost::DocRoot(doc), lvsig::kDssKey);
    if (!IsType(dss, host::kCosDict)) return CosObj{};
    CosObj vri = lvhost::DictGet(dss, lvsig::kVriKey);
    if (!IsType(vri, host::kCosDict)) return CosObj{};
    return lvhost::DictGet(vri, key.GetString());
}

bool LookUpVRIEntry(host::PDDoc doc, const TimeStamp& stamp, CString& key) {
    // The key is computed from the stamp itself, so the stamp's reader must have run first. An
    // answer other than 1 counts as no entry.
    if (stamp.ComputeVRIKey(key, doc, lvts::GetPDFHeaderOffset(doc)) != 1) return false;
    CosObj dss = lvhost::DictGet(lvhost::DocRoot(doc), lvsig::kDssKey);
    if (!IsType(dss, host::kCosDict)) return false;
    CosObj vri = lvhost::DictGet(dss, lvsig::kVriKey);
    return IsType(vri, host::kCosDict) && lvhost::DictKnown(vri, key.GetString());
}

void ReadVRITime(host::PDDoc doc, TimeStamp& stamp, const CString& key) {
    CosObj entry = VriEntry(doc, key);
    CosObj tu = IsType(entry, host::kCosDict) ? lvhost::DictGet(entry, lvsig::kVriTimeKey) : CosObj{};
    // A missing time is stored as an empty string, which ApplyExtensionRule later tells apart from
    // a real one.
    stamp.SetVRITime(IsType(tu, host::kCosString) ? CString(lvhost::StringValue(tu)) : CString());
}

std::vector<std::vector<std::uint8_t>> StreamsOf(CosObj entry, const char* key) {
    std::vector<std::vector<std::uint8_t>> out;
    CosObj array = IsType(entry, host::kCosDict) ? lvhost::DictGet(entry, key) : CosObj{};
    if (!IsType(array, host::kCosArray)) return out;
    const std::int32_t n = lvhost::ArrayLength(array);
    for (std::int32_t i = 0; i < n; ++i) {
        CosObj s = lvhost::ArrayGet(array, i);
        // Elements that are not streams are skipped, so the result can be shorter than the array;
        // the order is kept.
        if (!IsType(s, host::kCosStream)) continue;
        std::string data = lvhost::StreamDecodedData(s);
        out.emplace_back(data.begin(), data.end());
    }
    return out;
}

// A list of blobs ending with the all-zero terminator; null for no blobs when `nullWhenEmpty`.
std::unique_ptr<CertificateBlob[]> BlobList(const std::vector<std::vector<std::uint8_t>>& items, std::size_t from,
                                            std::size_t to, bool nullWhenEmpty) {
    // The upper bound is exclusive: from 0 to 2 gives two entries and the terminator. The entries
    // point into the items without copying them, so the items must outlive the list.
    if (to <= from && nullWhenEmpty) return nullptr;
    auto list = std::make_unique<CertificateBlob[]>(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
        list[i - from].data = const_cast<std::uint8_t*>(items[i].data());
        list[i - from].length = static_cast<std::uint32_t>(items[i].size());
        list[i - from].format = 2;
    }
    list[to - from] = CertificateBlob{nullptr, 0, 0};
    return list;
}

template <class Stamp>
void ReadValidationMaterial(host::PDDoc doc, Stamp& stamp, const CString& key) {
    CosObj entry = VriEntry(doc, key);
    std::vector<std::vector<std::uint8_t>> certs = StreamsOf(entry, lvsig::kVriCertKey);
    std::vector<std::vector<std::uint8_t>> crls = StreamsOf(entry, lvsig::kVriCrlKey);
    // For a complete chain this puts the root first and the signer last, which the split below
    // relies on: of three certificates the first two become the chain and the third the signer.
    if (certs.size() > 1) OrderCertificateChain(certs);
    std::unique_ptr<CertificateBlob[]> chain, signer;
    if (!certs.empty()) {
        // With a single certificate the chain is a list holding just its terminator, not null.
        // Without certificates both lists stay null.
        chain = BlobList(certs, 0, certs.size() - 1, false);
        signer = BlobList(certs, certs.size() - 1, certs.size(), false);
    }
    std::unique_ptr<CertificateBlob[]> crlList = BlobList(crls, 0, crls.size(), true);
    // SetValidationMaterial keeps deep copies.
    stamp.SetValidationMaterial(signer.get(), chain.get(), crlList.get());
}

template <class Stamp>
void AttachValidationData(host::PDDoc doc, Stamp& stamp) {
    CString key;
    const bool has = LookUpVRIEntry(doc, stamp, key);
    // The flag is set in both cases, because the rule for the next stamp asks for it. Material and
    // time are read just when the entry exists.
    stamp.SetHasVRIEntry(has);
    if (!has) return;
    ReadValidationMaterial(doc, stamp, key);
    ReadVRITime(doc, stamp, key);
}

// The producer's /Name of a /PubSec dictionary, a string or a name, and which of the two it was.
template <class Stamp>
void ReadProducerName(CosObj pubSec, Stamp& s) {
    // With any other type, or no name, both members keep their values.
    CosObj name = lvhost::DictGet(pubSec, "Name");
    if (IsType(name, host::kCosString)) {
        s.m_producerName = CString(lvhost::StringValue(name));
        s.m_producerNameIsString = true;
    } else if (IsType(name, host::kCosName)) {
        s.m_producerName = CString(lvhost::NameValue(name));
        s.m_producerNameIsString = false;
    }
}

// ---- the three readers ----
void ReadBuildProperties(CosObj sig, VESKO3161TimeStamp& s) {
    // Both spellings are recorded even though one is read; SelectBuildPropertiesKey makes the
    // choice, and null ends the reading.
    s.m_hasPropUnderscoreBuild = !IsType(lvhost::DictGet(sig, "Prop_Build"), host::kCosNull);
    s.m_hasPropBuild = !IsType(lvhost::DictGet(sig, "PropBuild"), host::kCosNull);
    const char* key = lvsig::SelectBuildPropertiesKey(s.m_hasPropUnderscoreBuild, s.m_hasPropBuild);
    if (key == nullptr) return;
    CosObj pubSec = lvhost::DictGet(lvhost::DictGet(sig, key), "PubSec");
    if (!IsType(pubSec, host::kCosDict)) return;
    CosObj r = lvhost::DictGet(pubSec, "R");
    // Without an integer revision the producer's name is not read either. ReadDocTimeStampFields
    // treats the two separately.
    if (!IsType(r, host::kCosInteger)) return;
    s.m_producerRevision = lvhost::IntegerValue(r);
    ReadProducerName(pubSec, s);
}

// Expects the file position right behind "<" and the header digits, where ReadSignatureField
// leaves it, and so does no seek of its own. Members are filled one by one; after a host error
// those already read stay.
void ReadVESKO3161Fields(CosObj sig, DocumentFile& file, VESKO3161TimeStamp& s) {
    HOST_DURING
    FreeText(sig, "Name", s.m_name);
    FreeText(sig, "Reason", s.m_reason);
    bool go = true;
    CosObj zone = lvhost::DictGet(sig, "TimeZoneInfo");
    if (IsType(zone, host::kCosArray)) {
        // An array of the wrong length ends the reading for this stamp: flags, imprint values,
        // token and build properties are all left out. A missing array does not.
        if (lvhost::ArrayLength(zone) != static_cast<std::int32_t>(lvsig::kTimeZoneInfoCount)) {
            go = false;
        } else {
            CosObj id = lvhost::ArrayGet(zone, 0), off = lvhost::ArrayGet(zone, 1), text = lvhost::ArrayGet(zone, 2);
            if (IsType(id, host::kCosInteger)) s.m_zoneId = lvhost::IntegerValue(id);
            if (IsType(off, host::kCosInteger)) s.m_zoneOffsetMinutes = lvhost::IntegerValue(off);
            if (IsType(text, host::kCosString))
                s.m_zoneText = CString(lvhost::StringValue(text).substr(0, lvsig::kMaxZoneTextBytes));
        }
    }
    if (go) {
        CosObj flags = lvhost::DictGet(sig, "TimeStampFlags");
        if (IsType(flags, host::kCosInteger)) {
            s.m_timeStampFlags = lvhost::IntegerValue(flags);
        } else {
            // The absence is recorded, so that a missing entry can be told from one whose value is
            // 0.
            s.m_hasTimeStampFlags = false;
        }
        CosObj imprint = lvhost::DictGet(sig, "ImprintInfo");
        if (IsType(imprint, host::kCosArray)) {
            // The count is capped at the size the format gives the array, so a longer one in the
            // document cannot write past m_imprintInfo. A shorter one leaves the remaining values
            // as they were.
            const std::int32_t n = std::min<std::int32_t>(lvhost::ArrayLength(imprint),
                                                          static_cast<std::int32_t>(lvsig::kImprintInfoCount));
            for (std::int32_t i = 0; i < n; ++i) {
                CosObj e = lvhost::ArrayGet(imprint, i);
                if (IsType(e, host::kCosInteger)) s.m_imprintInfo[i] = lvhost::IntegerValue(e);
            }
        }
        // The token: 8 length digits, then the token's digits; a length the file cannot hold
        // is not read.
        try {
            const std::string lengthDigits = file.Read(lvsig::kTokenLengthDigits);
            if (lengthDigits.size() == lvsig::kTokenLengthDigits) {
                const std::uint32_t length = lvsig::DecodeTokenLength(lengthDigits);
                // The length comes from the document, so it is checked against the fixed maximum
                // and the file's size before twice that many bytes are requested. A length of 3000
                // reads 6000 digits.
                if (length > 0 && length <= lvsig::kMaxTokenLength &&
                    static_cast<std::int64_t>(length) < file.Length()) {
                    const std::string digits = file.Read(2 * static_cast<std::int64_t>(length));
                    // A token cut off by the end of the file is dropped whole, not stored in part.
                    if (digits.size() == 2 * static_cast<std::size_t>(length)) {
                        std::vector<std::uint8_t> token = DecodeDigits(digits);
                        s.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
                    }
                }
            }
        } catch (const LVException&) {
            // Bad digits: the stamp stays without token.
        }
        ReadBuildProperties(sig, s);
    }
    HOST_HANDLER
    HOST_END_HANDLER
}

// Expects the file position on the first digit, as the caller has just read the "<". The byte
// ranges must already be set in the stamp.
void ReadDocTimeStampFields(CosObj sig, DocumentFile& file, DocTimeStamp& s) {
    HOST_DURING
    const LVByteRangeArray& ranges = s.GetByteRanges();
    if (ranges.size() >= 2) {
        try {
            // The hole between the two ranges less its two brackets. For the ranges 0, 1000 and
            // 9002, 500 this is 9002 - 1000 - 2 = 8000 digits.
            const std::int64_t digits = ranges[1].GetOffset() - ranges[0].GetLength() - 2;
            if (digits <= 0 || digits > file.Length()) ThrowLVException(lv::kErrBadDerLength);
            const std::string text = file.Read(digits);
            // Clearing the lowest bit drops a last digit without a partner: 8001 digits are
            // decoded as 8000.
            std::vector<std::uint8_t> bytes = DecodeDigits(text.substr(0, text.size() & ~std::size_t{1}));
            unsigned fieldSize = 0;
            const unsigned length = lvsig::ReadDERLength(bytes.data(), bytes.size(), fieldSize);
            // One tag byte, the length field and the content make up the token. A 3-byte length
            // field with the value 3000 gives 3004 bytes, and the fill behind them is left out.
            const std::uint64_t total = 1ull + fieldSize + length;
            if (static_cast<std::int64_t>(length) > file.Length() || total > bytes.size())
                ThrowLVException(lv::kErrBadDerLength);
            s.SetToken(bytes.data(), static_cast<std::int64_t>(total));
        } catch (const LVException&) {
            // After bad digits or a bad length the stamp gets a one-byte token, and reading goes
            // on with the build properties.
            const std::uint8_t zero = 0;
            s.SetToken(&zero, 1);
        }
    }
    CosObj build = lvhost::DictGet(sig, "Prop_Build");
    if (!IsType(build, host::kCosNull)) s.SetHasBuildProperties(true);
    if (s.HasBuildProperties()) {
        CosObj pubSec = lvhost::DictGet(build, "PubSec");
        if (IsType(pubSec, host::kCosDict)) {
            ReadProducerName(pubSec, s);
        }
        // In this kind of stamp the revision comes from "Filter", not from "PubSec" as in
        // ReadBuildProperties.
        CosObj filter = lvhost::DictGet(build, "Filter");
        if (IsType(filter, host::kCosDict)) {
            CosObj r = lvhost::DictGet(filter, "R");
            if (IsType(r, host::kCosInteger)) s.m_producerRevision = lvhost::IntegerValue(r);
        }
    }
    HOST_HANDLER
    HOST_END_HANDLER
}

// The format version and byte ranges must be set in the stamp before this call, since the layout
// and the first check depend on them. The file position must be right behind the header digits.
void ReadLegacyFields(CosObj sig, DocumentFile& file, PDFTimeStampInfo& s) {
    HOST_DURING
    if (s.GetByteRanges().size() >= 2) {
        CString text;
        if (FreeText(sig, "Name", text)) s.SetName(text);
        if (FreeText(sig, "Reason", text)) s.SetReason(text);
        CosObj flags = lvhost::DictGet(sig, "Flags");
        if (IsType(flags, host::kCosInteger)) s.SetFlags(lvhost::IntegerValue(flags));
        const lvsig::LegacyContentsLayout layout = lvsig::GetLegacyContentsLayout(s.GetFormatVersionMinor());
        // The parts lie in the file in this order without separators, so the order of the array is
        // the order of reading.
        const std::size_t parts[] = {layout.partA,          layout.partB,      layout.serverRecord,
                                     layout.signatureBlock, layout.checkBlock, layout.checkDigest};
        for (int i = 0; i < 6; ++i) {
            const std::string digits = file.Read(2 * static_cast<std::int64_t>(parts[i]));
            // A short read means the file has ended, so the parts after it cannot be there either.
            if (digits.size() < 2 * parts[i]) break;
            // Each part has its own try block. The position has already moved past the part's
            // digits when decoding fails, so the next part is still read from its right place.
            try {
                std::vector<std::uint8_t> bytes = DecodeDigits(digits);
                if (i < 3) {
                    BinarySerializer in(false);
                    in.SetBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                    if (i == 0) s.ReadPartA(in);
                    if (i == 1) s.ReadPartB(in);
                    if (i == 2) s.ReadServerRecord(in);
                } else if (i == 3) {
                    s.SetSignatureBlock(bytes.data(), static_cast<int>(bytes.size()));
                } else if (i == 4) {
                    s.SetCheckBlock(bytes.data(), static_cast<int>(bytes.size()));
                } else {
                    s.SetCheckDigest(LVHashValue(bytes.data(), static_cast<int>(bytes.size())));
                }
            } catch (const LVException&) {
                // That part's members stay as they were.
            }
        }
    }
    HOST_HANDLER
    HOST_END_HANDLER
}

// ---- one field ----
// Where a long-term stamp sits and what it signs: its field and widget, its contents format (kept
// in the copy too), its byte ranges and its field name.
template <class Stamp>
void Place(Stamp& stamp, CosObj field, host::PDAnnot widget, int format, const LVByteRangeArray& ranges,
           const CString& name) {
    stamp.SetSignatureField(field);
    stamp.SetWidget(widget);
    stamp.SetFormatVersion(format, 0);
    stamp.SetFormatCopy(format, 0);
    stamp.SetByteRanges(ranges);
    stamp.SetFieldName(name);
}

// The stamp as the newest entry of the list.
void Append(CollectorState& state, TimeStamp& stamp) {
    // The index is the count before adding, so it equals the stamp's position in the list: the
    // third entry gets 2.
    stamp.SetIndex(state.stamps->GetCount());
    state.stamps->Add(stamp);
}

void AddPlaceholder(CollectorState& state, CosObj field, host::PDAnnot widget, const LVByteRangeArray& ranges,
                    const CString& name) {
    // Stands in for a field whose ranges or contents cannot be used, so that it still has an entry
    // in the list. It is a DocTimeStamp of format 3 to which no token is given.
    DocTimeStamp stamp;
    Place(stamp, field, widget, 3, ranges, name);
    Append(state, stamp);
}

void ApplyExtensionRule(const TimeStampArrayEx& stamps, DocTimeStamp& stamp) {
    // The last entry is taken as the stamp before this one, so the rule must run before Append and
    // after the stamp's own VRI time has been read.
    TimeStamp* previous = stamps.GetCount() > 0 ? stamps.Get(stamps.GetCount() - 1) : nullptr;
    CString t = previous != nullptr ? previous->GetVRITime() : CString();
    // True when the earlier stamp has a time that differs from this one's, or has an entry without
    // a time. The same time in both gives false, and so does being the first stamp.
    const bool extension =
        (!t.IsEmpty() && t != stamp.GetVRITime()) || (t.IsEmpty() && previous != nullptr && previous->HasVRIEntry());
    stamp.SetExtensionStamp(extension);
}

// Sorts one field into a legacy stamp, one of the three long-term kinds or a placeholder. A host
// error ends the field quietly, while a field with neither page nor name raises LVException, which
// PerField catches.
bool ReadSignatureField(host::PDDoc doc, CosObj field, CosObj sig, CollectorState& state) {
    bool nameMissing = false;
    HOST_DURING
    host::PDAnnot widget = lvhost::AnnotFromCos(field);
    CString name;
    CosObj t = lvhost::DictGet(field, "T");
    if (IsType(t, host::kCosString)) {
        std::string text = lvhost::StringValue(t);
        lvsig::CheckFieldName(text.size());
        name = CString(text);
    }
    // The page stays 0 when the field has no "P"; that is accepted as long as the field has a
    // name.
    int page = 0;
    CosObj p = lvhost::DictGet(field, "P");
    if (!IsType(p, host::kCosNull)) {
        page = lvhost::PageNumberOfCos(doc, p);
    } else if (name.IsEmpty()) {
        nameMissing = true;
    }
    if (!nameMissing) {
        LVByteRangeArray ranges;
        CosObj br = lvhost::DictGet(sig, "ByteRange");
        if (IsType(br, host::kCosArray)) {
            const std::int32_t n = lvhost::ArrayLength(br);
            std::vector<std::int64_t> values;
            // A single element that is not an integer discards the whole array. The ranges then
            // stay empty and the field becomes a placeholder.
            bool allIntegers = n > 0;
            for (std::int32_t i = 0; i < n && allIntegers; ++i) {
                CosObj e = lvhost::ArrayGet(br, i);
                if (!IsType(e, host::kCosInteger))
                    allIntegers = false;
                else
                    values.push_back(lvhost::Integer64Value(e));
            }
            if (allIntegers) {
                // Values are taken in pairs of offset and length, and an odd last one is ignored:
                // five values give two ranges.
                for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
                    HashByteRange r;
                    r.SetOffset(values[i]);
                    r.SetLength(values[i + 1]);
                    ranges.push_back(r);
                }
            }
        }
        std::string type;
        CosObj typeObj = lvhost::DictGet(sig, "Type");
        if (IsType(typeObj, host::kCosName)) type = lvhost::NameValue(typeObj);
        DocumentFile& file = *state.file;
        if (ranges.empty() || !IsType(lvhost::DictGet(sig, "Contents"), host::kCosString)) {
            AddPlaceholder(state, field, widget, ranges, name);
        } else if (type == lvsig::kDocTimeStampType) {
            std::string first;
            // The length of the first range serves as the position of "<". If the seek or the read
            // fails, the string stays empty and the field is added as a placeholder.
            if (file.Seek(ranges[0].GetLength())) first = file.Read(1);
            if (first != "<") {
                AddPlaceholder(state, field, widget, ranges, name);
            } else {
                DocTimeStamp stamp;
                Place(stamp, field, widget, 3, ranges, name);
                // The order counts: the token is needed for the VRI key, the VRI time for the
                // extension rule, and the rule must still see the previous stamp as the last
                // entry.
                ReadDocTimeStampFields(sig, file, stamp);
                AttachValidationData(doc, stamp);
                ApplyExtensionRule(*state.stamps, stamp);
                Append(state, stamp);
            }
        } else {
            std::string head;
            // In these formats "Contents" follows the second range, since the first hole holds the
            // date. For ranges 0, 5000 and 5030, 800 the seek goes to 5830.
            if (ranges.size() >= 2 && file.Seek(ranges[1].GetOffset() + ranges[1].GetLength()))
                head = file.Read(1 + lvsig::kHeaderDigits);
            if (ranges.size() < 2) {
                AddPlaceholder(state, field, widget, ranges, name);
            } else if (head.size() < 1 + lvsig::kHeaderDigits) {
                // Fewer than 17 bytes in the file: nothing is added.
            } else if (head[0] != '<') {
                AddPlaceholder(state, field, widget, ranges, name);
            } else {
                lvsig::ContentsHeader header;
                // The first character is the "<", which is not part of the header.
                lvsig::DecodeContentsHeader(std::string_view(head).substr(1), header);
                // The header's two numbers choose the kind: 1 with any second number goes to the
                // legacy list, 2 with 0 is a VESKO3161 stamp, and the rest is kept as unsupported.
                if (header.kind == 1) {
                    PDFTimeStampInfo info(doc, field);
                    info.SetFormatVersion(header.kind, header.subKind);
                    info.SetByteRanges(ranges);
                    info.SetWidget(widget);
                    info.SetPageIndex(page);
                    info.SetFieldName(name);
                    ReadLegacyFields(sig, file, info);
                    state.legacy->push_back(info);
                } else if (header.kind == 2 && header.subKind == 0) {
                    VESKO3161TimeStamp stamp;
                    Place(stamp, field, widget, 2, ranges, name);
                    ReadVESKO3161Fields(sig, file, stamp);
                    AttachValidationData(doc, stamp);
                    Append(state, stamp);
                } else {
                    UnSupportedTimeStamp stamp;
                    stamp.SetSignatureField(field);
                    stamp.SetWidget(widget);
                    stamp.SetFormatVersion(header.kind, header.subKind);
                    // Added without Append, so this stamp gets no index, but it takes a place in
                    // the list and the indexes after it count it.
                    state.stamps->Add(stamp);
                }
            }
        }
    }
    HOST_HANDLER
    HOST_END_HANDLER
    if (nameMissing) ThrowLVException(lv::kErrFieldUnreadable);
    return true;
}

// Answers false just after a host error while the signature's own entries are looked at. A field
// that fails later, in ReadSignatureField, still answers true.
bool PerField(host::PDDoc doc, CosObj field, void* data) {
    auto& state = *static_cast<CollectorState*>(data);
    bool goOn = true;
    bool read = false;
    CosObj v;
    HOST_DURING
    v = lvhost::DictGet(field, "V");
    if (IsType(v, host::kCosDict)) {
        // Counted before the filter is checked, so signatures of other handlers are part of the
        // number too.
        ++state.count;
        CosObj filter = lvhost::DictGet(v, "Filter");
        read = lvhost::DictKnown(v, "Contents") && IsType(filter, host::kCosName) &&
               lvhost::NameValue(filter) == lvsig::kFilterName;
    }
    HOST_HANDLER
    goOn = false;
    HOST_END_HANDLER
    if (goOn && read) {
        // The exception is stopped here so that it does not leave the callback and the walk can go
        // on to the next field.
        try {
            ReadSignatureField(doc, field, v, state);
        } catch (const LVException&) {
            // This field only.
        }
    }
    return goOn;
}

} // namespace

// Collects into locals and replaces the caller's lists at the end, so old entries do not mix with
// new ones. If the walk breaks off with a host error, what was found until then is still handed
// over. The second list may be null when the caller wants just the legacy stamps.
int CollectDocumentTimeStamps(host::PDDoc doc, std::vector<PDFTimeStampInfo>& legacy, TimeStampArrayEx* stamps) {
    std::vector<PDFTimeStampInfo> list;
    TimeStampArrayEx local;
    DocumentFile file(doc);
    CollectorState state{&list, 0, &local, &file};
    HOST_DURING
    lvhost::EnumSignatureFields(doc, &PerField, &state);
    HOST_HANDLER
    HOST_END_HANDLER
    legacy.clear();
    for (const PDFTimeStampInfo& info : list)
        legacy.push_back(info);
    if (stamps != nullptr) stamps->Assign(local);
    // Can be larger than both lists together, because it also counts signatures that were not
    // read.
    return state.count;
}

namespace {
// Issuer and subject as DER bytes, so that two names can be compared as plain strings. They stay
// empty while ok is false.
struct Names {
    std::string issuer;
    std::string subject;
    bool ok = false;
};
std::string Der(const X509_NAME* name) {
    unsigned char* out = nullptr;
    // With a null pointer going in, OpenSSL allocates the buffer itself, so it must be released
    // with OPENSSL_free after the copy. A failure gives an empty string.
    int n = i2d_X509_NAME(name, &out);
    std::string s = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)) : std::string();
    OPENSSL_free(out);
    return s;
}
Names NamesOf(const std::vector<std::uint8_t>& cert) {
    Names n;
    X509* x = nullptr;
    try {
        x = LoadX509FromMemory(cert.data(), cert.size(), KELDOR_FORMAT_DETECT);
    } catch (const LVException&) {
        x = nullptr;
    }
    if (x == nullptr) return n;
    // The names belong to the certificate object, so they are copied out before X509_free.
    n.issuer = Der(X509_get_issuer_name(x));
    n.subject = Der(X509_get_subject_name(x));
    n.ok = true;
    X509_free(x);
    return n;
}
} // namespace

// Orders the list from the root to the signer by following issuer names. [leaf, root,
// intermediate] first becomes [root, leaf, intermediate], then [root, intermediate, leaf]. Without
// a readable self-signed certificate the list stays as it is.
void OrderCertificateChain(std::vector<std::vector<std::uint8_t>>& certificates) {
    std::vector<Names> names;
    for (const auto& c : certificates)
        names.push_back(NamesOf(c));
    // Both lists are swapped together, since names[i] must keep describing certificates[i].
    auto swap = [&](std::size_t a, std::size_t b) {
        std::swap(certificates[a], certificates[b]);
        std::swap(names[a], names[b]);
    };
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        // Equal issuer and subject mark a root. The first one found is used, and the return at the
        // end of the loop body leaves further roots unexamined.
        if (!names[i].ok || names[i].issuer != names[i].subject) continue;
        swap(0, i);
        std::string n = names[0].subject;
        // Position k receives a certificate issued by the one placed last; n then moves on to its
        // subject. Self-signed ones are passed over, as they would link to themselves. When
        // nothing matches, the remaining certificates stay behind the chain.
        for (std::size_t k = 1; k < certificates.size(); ++k) {
            for (std::size_t j = k; j < certificates.size(); ++j) {
                if (names[j].ok && names[j].issuer == n && names[j].issuer != names[j].subject) {
                    swap(k, j);
                    n = names[k].subject;
                    break;
                }
            }
        }
        return;
    }
}
