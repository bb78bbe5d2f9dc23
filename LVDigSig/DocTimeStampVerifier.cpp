/*
 * Checks a document time stamp held in a signature field. Verify first decides whether the digest
 * is to be checked, by testing the field's dictionary, the room in its contents string and the
 * hole left by the byte ranges, then hands the ranges and that decision to the inherited
 * VerifyCommon. The protected overrides supply what is particular to this kind of stamp: the
 * digest of the document's ranges, the contents gap and the token bytes.
 */
#include "DocTimeStampVerifier.h"

#include "AcrobatDocumentInfo.h"
#include "ByteRangeHasher.h"
#include "DocTimeStamp.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVResultCodes.h"

#include <cstring>

namespace {

using host::CosObj;

VerifyResult Altered() {
    VerifyResult r;
    r.status = lv::kStatusTokenAltered;
    return r;
}

} // namespace

DocTimeStampVerifier::DocTimeStampVerifier(host::PDDoc doc, DocTimeStamp* stamp, const SigFieldFileInfo* layout,
                                           CosObj field)
    : StampMaterialVerifier(doc, stamp, layout), m_field(field) {}

int DocTimeStampVerifier::MinimumWriterBuild(const std::string& writer) {
    if (writer == "lumi_VESKO.KAVELMOR_Pentrel") return 18;
    if (writer == "lumi_VESKO.KAVELMOR") return 19;
    if (writer == "lumi_VESKO.KAVELMOR.for_Acrobat") return 187;
    return 0;
}

// A missing key or a value of another type fails just like a wrong name, since the type is tested
// before the text is read.
int DocTimeStampVerifier::CheckNameValue(CosObj dict, const char* key, const char* expected) {
    const CosObj value = lvhost::DictGet(dict, key);
    if (lvhost::CosType(value) != host::kCosName) return lv::kStatusTokenAltered;
    return lvhost::NameValue(value) == expected ? 0 : lv::kStatusTokenAltered;
}

int DocTimeStampVerifier::CheckDocTimeStampDictionary() const {
    const CosObj v = lvhost::DictGet(m_field, "V");
    if (CheckNameValue(v, "Type", "DocTimeStamp") != 0 || CheckNameValue(v, "Filter", "lumi_VESKO.KAVELMOR") != 0 ||
        CheckNameValue(v, "SubFilter", "ETSI.RFC3161") != 0)
        return lv::kStatusTokenAltered;
    for (const char* key : {"Contents", "ByteRange", "Prop_Build"})
        if (!lvhost::DictKnown(v, key)) return lv::kStatusTokenAltered;
    const DocTimeStamp& s = Stamp();
    const int minimum = MinimumWriterBuild(std::string(s.m_producerName));
    // With a minimum of 19, revision 19 passes and 18 fails; an unlisted writer, with minimum 0,
    // passes at any revision but 0.
    const bool recent = minimum == 0 ? s.m_producerRevision != 0 : s.m_producerRevision >= minimum;
    return recent ? 0 : lv::kStatusTokenAltered;
}

bool DocTimeStampVerifier::CheckContentsCapacity(CosObj v) const {
    const CosObj contents = lvhost::DictGet(v, "Contents");
    if (lvhost::CosType(contents) != host::kCosString) return false;
    // The string may be longer than the token but not shorter: 8192 bytes hold a 6000-byte token,
    // 4096 do not.
    return static_cast<std::int64_t>(lvhost::StringLength(contents)) >= Stamp().GetTokenLength();
}

VerifyResult DocTimeStampVerifier::Verify(const char* reference, bool fieldLayoutRead) {
    bool checkDigest = false;
    if (fieldLayoutRead && lvhost::CosType(m_field) == host::kCosDict) {
        const CosObj v = lvhost::DictGet(m_field, "V");
        if (lvhost::CosType(v) == host::kCosDict && CheckDocTimeStampDictionary() == 0) {
            AcrobatDocumentInfo* record = AcrobatDocumentInfo::Of(m_doc);
            // Without a record the method is -1, so the capacity check decides; for methods 6 and
            // 7 it is skipped.
            const int method = record != nullptr ? record->CurrentCryptMethod() : -1;
            checkDigest = method == 6 || method == 7 || CheckContentsCapacity(v);
        }
    }
    std::vector<std::uint64_t> values;
    if (!CollectRanges(values)) return Altered();
    const ByteRangeManager ranges(values.data(), values.size());
    // Bytes left unsigned besides "/Contents": nothing the token signs can be trusted.
    if (checkDigest) {
        const std::int64_t header = Header();
        // The layout's offset is made relative to the header before it is compared with the
        // ranges: a header at 10 and contents at 1010 give 1000. Testing the offset against the
        // header first keeps the unsigned subtraction from wrapping.
        checkDigest = m_layout != nullptr && header >= 0 &&
                      m_layout->contentsOffset >= static_cast<std::uint64_t>(header) &&
                      RangesLeaveOnlyHoles(m_stamp->GetByteRanges(),
                                           {m_layout->contentsOffset - static_cast<std::uint64_t>(header)});
    }
    return VerifyCommon(ranges, reference, checkDigest);
}

// Success is 1 here, while the dictionary checks answer 0 for it.
int DocTimeStampVerifier::ComputeDigest(int algorithm, DigestRecord& out) {
    return lvts::HashDocumentRanges(m_doc, Header(), m_stamp->GetByteRanges(), algorithm, out)
               ? 1
               : lv::kStatusTokenAltered;
}

bool DocTimeStampVerifier::GetContentsGap(const ByteRangeManager& ranges, ByteRangeManager::Gap& gap) {
    return ranges.GetGapAfter(0, gap);
}

std::string DocTimeStampVerifier::BuildContentsBinary(const ByteRangeManager::Gap&) {
    DocTimeStamp& s = Stamp();
    const auto tokenLength = static_cast<std::uint64_t>(s.GetTokenLength());
    // An empty token is answered before its pointer is used.
    if (tokenLength == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(s.GetToken()), static_cast<std::size_t>(tokenLength));
}

std::uint64_t DocTimeStampVerifier::ContentsHoleLength(const ByteRangeManager::Gap& gap) { return gap.length; }
