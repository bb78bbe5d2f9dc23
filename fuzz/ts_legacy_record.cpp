// Fuzz target: the legacy time-stamp record's part readers over the bytes of a kind-1 "/Contents"
// (format version, part A, part B, then the server record and the blocks where the layout puts
// them), the values derived from what was read, and ParseGeneralizedTime over the input as text.
#include "BinarySerializer.h"
#include "LVException.h"
#include "MfcExceptions.h"
#include "PDFTimeStampInfo.h"
#include "TimeStamp.h"
#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> BytesOf(const BinarySerializer& s) {
    std::vector<std::uint8_t> b(s.GetSize());
    if (!b.empty()) s.GetBuffer(b.data(), s.GetSize());
    return b;
}

void ReadRecord(const std::uint8_t* data, std::size_t size) {
    PDFTimeStampInfo record;
    BinarySerializer in;
    static const std::uint8_t kNothing = 0;
    in.SetBuffer(size ? data : &kNothing, static_cast<std::uint32_t>(size));
    in.Rewind();
    bool headerRead = false;
    try {
        record.ReadFormatVersion(in);
        record.ReadPartA(in);
        record.ReadPartB(in);
        headerRead = true;
    } catch (const CException&) {
    } catch (const LVException&) {
    }
    if (headerRead) {
        // The header parts are plain fields: writing them back gives the bytes they were read from.
        BinarySerializer out;
        const int written = record.WriteHeaderRecord(out);
        const std::vector<std::uint8_t> bytes = BytesOf(out);
        if (written < 0 || static_cast<std::size_t>(written) != bytes.size() || bytes.size() != in.GetReadPosition() ||
            std::memcmp(bytes.data(), data, bytes.size()) != 0)
            std::abort();
    }

    // The rest of the record where the layout of the header's minor version puts it.
    const lvsig::LegacyContentsLayout layout = lvsig::GetLegacyContentsLayout(record.GetFormatVersionMinor());
    std::size_t at = 8 + layout.partA + layout.partB;
    if (at < size) {
        const std::size_t n = std::min(layout.serverRecord, size - at);
        BinarySerializer server;
        server.SetBuffer(data + at, static_cast<std::uint32_t>(n));
        server.Rewind();
        try {
            record.ReadServerRecord(server);
        } catch (const CException&) {
        } catch (const LVException&) {
        }
        at += n;
    }
    const std::size_t blockLength = at < size ? std::min(layout.signatureBlock, size - at) : 0;
    record.SetSignatureBlock(blockLength ? data + at : nullptr, static_cast<int>(blockLength));
    at += blockLength;
    const std::size_t checkLength = at < size ? std::min(layout.checkBlock, size - at) : 0;
    record.SetCheckBlock(checkLength ? data + at : nullptr, static_cast<int>(checkLength));

    std::uint8_t block[PDFTimeStampInfo::kBlockSize];
    record.GetSignatureBlock(block, static_cast<int>(size % (PDFTimeStampInfo::kBlockSize + 2)) - 1);
    record.GetSignatureBlockCopy();
    record.GetCheckBlockCopy();
    record.GetRecordVersion();
    record.GetZoneOffset();
    record.GetDisplayZoneOffset();
    if (std::strlen(record.GetZoneLabel()) > PDFTimeStampInfo::kZoneLabelLength) std::abort();

    PDFTimeStampInfo copy(record);
    copy = record;
}

void ParseTime(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint32_t fraction = 0;
    const std::int64_t withFraction = ParseGeneralizedTime(text.c_str(), &fraction);
    if (ParseGeneralizedTime(text.c_str()) != withFraction) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;
    ReadRecord(data, size);
    ParseTime(data, size);
    return 0;
}
