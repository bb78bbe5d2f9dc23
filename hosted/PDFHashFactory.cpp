/*
 * Feeds a single SHA-1 digest from three sources in a fixed order: the file's byte ranges, the
 * seal layer for seal stamps, and the serialized header record. Changing the order changes the
 * digest. ComputeDigest drives the two private steps, and a false from either abandons the digest
 * and leaves the result empty. The document and the stamp are borrowed and must outlive the
 * factory.
 */
#include "PDFHashFactory.h"

#include "BinarySerializer.h"
#include "ByteRangeHasher.h"
#include "DocumentQueries.h"
#include "HostCalls.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDFTimeStampInfo.h"
#include "PDFXRefReaderSDK.h"
#include "VKMessageDigest.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

// A null stamp is accepted here and makes ComputeDigest answer false. The non-throwing new lets a
// failed allocation surface as LVException like the other errors.
PDFHashFactory::PDFHashFactory(host::PDDoc doc, const PDFTimeStampInfo* stamp, std::uint32_t chunkSize)
    : m_chunkSize(chunkSize), m_doc(doc), m_stamp(stamp) {
    if (chunkSize == 0) ThrowLVException(lv::kErrAllocation);
    m_buffer.reset(new (std::nothrow) std::uint8_t[chunkSize]);
    if (m_buffer == nullptr) ThrowLVException(lv::kErrAllocation);
}

PDFHashFactory::~PDFHashFactory() = default;

bool PDFHashFactory::ComputeDigest(LVHashValue& out) {
    out = LVHashValue();
    if (m_stamp == nullptr) return false;
    // Three ranges (before the record, before the seal texts, the rest of the file) up to five
    // are what the legacy writer makes; anything else is not hashed, never answered as a digest
    // of nothing.
    const std::size_t ranges = m_stamp->GetByteRanges().size();
    // The lower bound also protects HashByteRanges, which indexes the third range.
    if (ranges < 3 || ranges > 5) return false;
    VKSHA1 digest;
    if (!HashByteRanges(digest)) return false;
    if (m_stamp->GetStampType() == kSealStampType && !HashSealLayer(digest)) return false;
    BinarySerializer record(false);
    record.Clear();
    m_stamp->WriteHeaderRecord(record);
    // The size is known only after the record has been written.
    std::vector<std::uint8_t> bytes(record.GetSize());
    record.GetBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!digest.Update(bytes.data(), bytes.size())) return false;
    std::uint8_t value[VKSHA1::kLength];
    if (!digest.Final(value, sizeof value)) return false;
    out = LVHashValue(value, sizeof value);
    return true;
}

// Stored offsets count from the PDF header, which need not be at byte 0 of the file, so its
// position is added before comparing with the file size.
bool PDFHashFactory::HashByteRanges(VKMessageDigest& digest) {
    host::FileHandle file = lvts::DocumentFileOf(m_doc);
    const std::int64_t header = lvts::GetPDFHeaderOffset(m_doc);
    if (file == nullptr || header < 0) return false;
    lvts::HostFileWindow window(file);
    const std::int64_t size = window.Size();
    // Works on a copy, because the third length is replaced and the stamp's record must stay as it
    // was.
    LVByteRangeArray ranges = m_stamp->GetByteRanges();
    // The third range runs to the end of the file whatever its stored length.
    const std::int64_t third = ranges[2].GetOffset() + header;
    if (size < 0 || ranges[2].GetOffset() < 0 || third > size) return false;
    // With a stored offset of 5000, a header at 10 and a file of 9000 bytes, the range starts at
    // 5010 and gets length 3990. An offset equal to the file size gives length 0.
    ranges[2].SetLength(size - third);
    return lvts::DigestRanges(window, header, ranges, digest, m_buffer.get(), m_chunkSize);
}

// Hashes the decoded layer stream without its date and time texts. It can fail after some bytes
// have gone into the digest, so a false result means the digest must be discarded.
bool PDFHashFactory::HashSealLayer(VKMessageDigest& digest) {
    const int number = m_stamp->GetSealLayerObjectNumber();
    if (number <= 0) return false;
    bool ok = false;
    std::string data;
    HOST_DURING
    PDFXRefManager manager;
    PDFXRefReaderSDK reader;
    reader.SetFile(host::PDDocGetFile(m_doc));
    std::uint64_t offset = 0;
    bool found = false;
    // A cross-reference chain that cannot be read counts as an object not found, and the method
    // answers false instead of throwing.
    try {
        reader.ReadXRefChain(manager);
        found = manager.FindObjectOffset(number, -1, offset);
    } catch (const LVException&) {
        found = false;
    }
    // The saved file's own table must list the object before the host is asked for it by number.
    if (found) {
        host::CosObj layer = lvhost::ObjByNum(lvhost::DocCosDoc(m_doc), number, 0);
        if (lvhost::CosType(layer) == host::kCosStream) {
            // Only the lengths of the texts count: the formats give texts as long as the seal's.
            const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            const int zone = m_stamp->GetDisplayZoneOffset();
            const char* date =
                LVTimeUtil::FormatDate(now, m_stamp->GetDateFormatGroup(), m_stamp->GetDateFormatIndex(), zone);
            const char* time =
                LVTimeUtil::FormatTime(now, m_stamp->GetTimeFormatGroup(), m_stamp->GetTimeFormatIndex(), zone);
            const std::size_t dateLength = date != nullptr ? std::strlen(date) : 0;
            const std::size_t timeLength = time != nullptr ? std::strlen(time) : 0;
            // A missing text leaves the length at 0, which the next check refuses.
            const std::int64_t length = date != nullptr && time != nullptr ? lvhost::StreamLength(layer) : 0;
            const std::int64_t datePos = m_stamp->GetDateTextPosition();
            const std::int64_t timePos = m_stamp->GetTimeTextPosition();
            if (length > 0 && datePos >= 0 && timePos >= 0 &&
                length >= timePos + static_cast<std::int64_t>(timeLength) &&
                length >= datePos + static_cast<std::int64_t>(dateLength)) {
                data = lvhost::StreamDecodedData(layer, static_cast<std::size_t>(length), m_chunkSize);
                const std::int64_t n = static_cast<std::int64_t>(data.size());
                const std::int64_t dateEnd = datePos + static_cast<std::int64_t>(dateLength);
                const std::int64_t timeEnd = timePos + static_cast<std::int64_t>(timeLength);
                // Checked again on the decoded size, which can differ from the stream's length; at
                // least one byte must follow each text.
                if (datePos < n && dateEnd > 0 && dateEnd < n && timeEnd > 0 && timeEnd < n) {
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
                    // Hashes what lies before the date, between the texts and after the time. With
                    // a date at 100 of 10 bytes, a time at 150 of 8 and 400 bytes in all, these
                    // are 0 to 99, 110 to 149 and 158 to 399. Nothing goes in between when the
                    // time starts at or before the date's end.
                    ok = digest.Update(bytes, static_cast<std::size_t>(datePos)) &&
                         (timePos <= dateEnd ||
                          digest.Update(bytes + dateEnd, static_cast<std::size_t>(timePos - dateEnd))) &&
                         digest.Update(bytes + timeEnd, static_cast<std::size_t>(n - timeEnd));
                }
            }
        }
    }
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    return ok;
}
