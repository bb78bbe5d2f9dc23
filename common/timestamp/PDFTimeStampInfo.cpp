/*
 * Holds the data of one time stamp, moves it to and from binary records, and answers questions
 * about its signature field in the host document. The record layout depends on the format version,
 * so ReadFormatVersion has to run before ReadPartA and ReadPartB, which ask GetRecordVersion or
 * IsVersion10 which fields follow and how wide they are. Each reader fills local variables first
 * and sets the members after its last read, so a read that throws leaves the object as it was. The
 * signature and check blocks are fixed buffers with a separate length.
 */
#include "PDFTimeStampInfo.h"

#include "LVException.h"
#include "LVResultCodes.h"

#include <algorithm>
#include <climits>
#include <cstring>

PDFTimeStampInfo::PDFTimeStampInfo() = default;

PDFTimeStampInfo::PDFTimeStampInfo(host::PDDoc doc, host::CosObj field) : m_document(doc) { SetSignatureField(field); }

PDFTimeStampInfo::PDFTimeStampInfo(const PDFTimeStampInfo& other) = default;
PDFTimeStampInfo& PDFTimeStampInfo::operator=(const PDFTimeStampInfo& other) = default;
PDFTimeStampInfo::~PDFTimeStampInfo() = default;

// ---- serialisation ----

int PDFTimeStampInfo::WriteFormatVersion(BinarySerializer& out) const {
    return out.WriteUInt(static_cast<std::uint32_t>(GetFormatVersionMajor())) +
           out.WriteUInt(static_cast<std::uint32_t>(GetFormatVersionMinor()));
}

void PDFTimeStampInfo::ReadFormatVersion(BinarySerializer& in) {
    std::uint32_t major = 0, minor = 0;
    in.ReadUInt(major);
    in.ReadUInt(minor);
    SetFormatVersion(static_cast<int>(major), static_cast<int>(minor));
}

// Answers the sum of what the single writes report. Any change of order or width here must be
// repeated in ReadPartA, as the record holds no field tags.
int PDFTimeStampInfo::WritePartA(BinarySerializer& out) const {
    int n = out.WriteUInt(m_stampType);
    n += out.WriteInt(m_zoneCode);
    if (GetRecordVersion() == 4) {
        n += out.WriteUShort(m_zoneId);
        // Writes the full fixed length whatever the text, without the final terminator, so that
        // the fields behind it keep their place.
        n += out.WriteBytes(reinterpret_cast<const std::uint8_t*>(m_zoneLabel), kZoneLabelLength);
        n += out.WriteUShort(m_zoneType);
        n += out.WriteShort(m_zoneAdjustment);
    }
    n += out.WriteInt(m_faceType);
    return n;
}

void PDFTimeStampInfo::ReadPartA(BinarySerializer& in) {
    std::uint32_t stampType = 0;
    std::int32_t zoneCode = 0, faceType = 0;
    // The version 4 fields start from the present values, so reading a record of another version
    // puts back what was there instead of clearing it.
    std::uint16_t zoneId = m_zoneId, zoneType = m_zoneType;
    std::int16_t zoneAdjustment = m_zoneAdjustment;
    char label[kZoneLabelLength + 1];
    std::memcpy(label, m_zoneLabel, sizeof label);
    const bool v4 = GetRecordVersion() == 4;
    in.ReadUInt(stampType);
    in.ReadInt(zoneCode);
    if (v4) {
        in.ReadUShort(zoneId);
        in.ReadBytes(reinterpret_cast<std::uint8_t*>(label), kZoneLabelLength);
        // The record carries no terminator, so a label that fills its whole length needs this one.
        label[kZoneLabelLength] = '\0';
        in.ReadUShort(zoneType);
        in.ReadShort(zoneAdjustment);
    }
    in.ReadInt(faceType);
    m_stampType = stampType;
    m_zoneCode = zoneCode;
    m_zoneId = zoneId;
    std::memcpy(m_zoneLabel, label, sizeof label);
    m_zoneType = zoneType;
    m_zoneAdjustment = zoneAdjustment;
    m_faceType = faceType;
}

int PDFTimeStampInfo::WritePartB(BinarySerializer& out) const {
    int n = out.WriteUInt(static_cast<std::uint32_t>(m_sealLayerObject));
    if (IsVersion10()) {
        n += out.WriteInt(m_dateFormatGroup);
        n += out.WriteInt(m_dateFormatIndex);
        n += out.WriteInt(m_timeFormatGroup);
        n += out.WriteInt(m_timeFormatIndex);
    } else {
        // The narrow layout keeps 16 bits, so only 0 to 65535 survive a round trip: -1 is written
        // as 65535 and ReadPartB reads it back as 65535.
        n += out.WriteUShort(static_cast<std::uint16_t>(m_dateFormatGroup));
        n += out.WriteUShort(static_cast<std::uint16_t>(m_dateFormatIndex));
        n += out.WriteUShort(static_cast<std::uint16_t>(m_timeFormatGroup));
        n += out.WriteUShort(static_cast<std::uint16_t>(m_timeFormatIndex));
    }
    n += out.WriteUInt(static_cast<std::uint32_t>(m_dateTextPosition));
    n += out.WriteUInt(static_cast<std::uint32_t>(m_timeTextPosition));
    if (GetRecordVersion() == 4) n += out.WriteUInt(m_zoneTextPosition);
    return n;
}

void PDFTimeStampInfo::ReadPartB(BinarySerializer& in) {
    // The zone position starts from the member because only version 4 records contain it.
    std::uint32_t sealLayer = 0, datePosition = 0, timePosition = 0, zonePosition = m_zoneTextPosition;
    int formats[4] = {};
    in.ReadUInt(sealLayer);
    // The four values arrive as date group, date index, time group, time index; the assignments
    // below rely on that order.
    for (int& f : formats) {
        if (IsVersion10()) {
            std::int32_t v = 0;
            in.ReadInt(v);
            f = v;
        } else {
            std::uint16_t v = 0;
            in.ReadUShort(v);
            f = v;
        }
    }
    in.ReadUInt(datePosition);
    in.ReadUInt(timePosition);
    if (GetRecordVersion() == 4) in.ReadUInt(zonePosition);
    m_sealLayerObject = static_cast<int>(sealLayer);
    m_dateFormatGroup = formats[0];
    m_dateFormatIndex = formats[1];
    m_timeFormatGroup = formats[2];
    m_timeFormatIndex = formats[3];
    m_dateTextPosition = static_cast<int>(datePosition);
    m_timeTextPosition = static_cast<int>(timePosition);
    m_zoneTextPosition = zonePosition;
}

int PDFTimeStampInfo::WriteServerRecord(BinarySerializer& out, bool withDigest) const {
    int n = out.WriteUInt(m_serverVersionMajor);
    n += out.WriteUInt(m_serverVersionMinor);
    n += out.WriteUInt(m_issuerKind);
    n += out.WriteUInt(m_serverNumber);
    n += out.WriteUInt(m_stampTime);
    n += out.WriteUInt(m_serverValue32);
    n += out.WriteUShort(m_serverValue16a);
    n += out.WriteUShort(m_serverValue16b);
    // The digest sits before the key id and lengthens the record by LVHashValue::kSize.
    // ReadServerRecord accepts only the form without it.
    if (withDigest) n += out.WriteBytes(m_documentDigest.GetBytes(), LVHashValue::kSize);
    n += out.WriteUInt(m_verificationKeyId);
    return n;
}

void PDFTimeStampInfo::ReadServerRecord(BinarySerializer& in) {
    // Seven 32-bit and two 16-bit fields make 28 + 4 = 32 bytes. Any other size is refused before
    // a member changes.
    if (in.GetSize() != 32) ThrowLVException(lv::kErrBadDerLength);
    std::uint32_t major = 0, minor = 0, issuer = 0, server = 0, time = 0, value32 = 0, keyId = 0;
    std::uint16_t value16a = 0, value16b = 0;
    in.ReadUInt(major);
    in.ReadUInt(minor);
    in.ReadUInt(issuer);
    in.ReadUInt(server);
    in.ReadUInt(time);
    in.ReadUInt(value32);
    in.ReadUShort(value16a);
    in.ReadUShort(value16b);
    in.ReadUInt(keyId);
    m_serverVersionMajor = major;
    m_serverVersionMinor = minor;
    SetIssuerKind(issuer);
    m_serverNumber = server;
    m_stampTime = time;
    m_serverValue32 = value32;
    m_serverValue16a = value16a;
    m_serverValue16b = value16b;
    m_verificationKeyId = keyId;
}

int PDFTimeStampInfo::WriteHeaderRecord(BinarySerializer& out) const {
    return WriteFormatVersion(out) + WritePartA(out) + WritePartB(out);
}

// ---- derived values ----

int PDFTimeStampInfo::GetRecordVersion() const {
    // Computed from the format version on each call, not stored, so a new format version at once
    // changes which fields parts A and B contain.
    return lvsig::LegacyRecordVersion(GetFormatVersionMajor(), GetFormatVersionMinor());
}

int PDFTimeStampInfo::GetZoneOffset() const {
    // Outside version 10 the zone code is itself the offset in seconds. Version 10 stores a code
    // instead: UTC gives 0, UTC+9 gives 9 * 3600 = 32400, and others give -1.
    if (!IsVersion10()) return m_zoneCode;
    if (m_zoneCode == kZoneCodeUtc) return 0;
    if (m_zoneCode == kZoneCodeUtcPlus9) return 32400;
    return -1;
}

int PDFTimeStampInfo::GetDisplayZoneOffset() const {
    int offset = m_zoneCode;
    if (IsVersion10()) {
        if (m_zoneCode == kZoneCodeUtc)
            offset = 0;
        else if (m_zoneCode == kZoneCodeUtcPlus9)
            offset = 32400;
    }
    // Both come from the record as read: a sum outside int stops at the nearest limit.
    const std::int64_t sum = static_cast<std::int64_t>(m_zoneAdjustment) + offset;
    // An offset of 32400 with an adjustment of 3600 gives 36000. A zone code of INT_MAX with an
    // adjustment of 1 stays at INT_MAX; adding in 64 bits is what lets the clamp see the true sum.
    return static_cast<int>(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX));
}

// ---- host ----

host::CosObj PDFTimeStampInfo::GetV() const {
    const host::CosObj field = GetSignatureField();
    // Only a dictionary has keys; asking anything else would be a host error.
    if (host::CosObjGetType(field) != host::kCosDict) return host::CosNewNull();
    return host::CosDictGet(field, host::AtomFromString("V"));
}

// A field dictionary counts as present when its /P is a dictionary, the page can still be read
// without a host error, and /V is not null.
bool PDFTimeStampInfo::IsStillInDocument() const {
    const host::CosObj field = GetSignatureField();
    if (host::CosObjGetType(field) == host::kCosDict) {
        const host::CosObj page = host::CosDictGet(field, host::AtomFromString("P"));
        if (host::CosObjGetType(page) != host::kCosDict) return false;
        // The value of /Parent does not matter, only whether asking for it raises. The flag
        // carries that outcome past the handler block, so the function returns after it has been
        // closed.
        bool reachable = true;
        HOST_DURING
        host::CosDictGet(page, host::AtomFromString("Parent"));
        HOST_HANDLER
        reachable = false;
        HOST_END_HANDLER
        if (!reachable) return false;
    }
    // A field that is no dictionary also ends here: GetV answers a null object for it, so the
    // result is false.
    return host::CosObjGetType(GetV()) != host::kCosNull;
}

namespace {

struct IntRect {
    std::int64_t x0, y0, x1, y1;
};

std::int64_t RoundFixed(host::Fixed v) { return (static_cast<std::int64_t>(v) + 0x8000) >> 16; }

// Orders the edges so that x0 <= x1 and y0 <= y1 whichever way round the rectangle was given; the
// overlap test depends on it.
IntRect Normalise(const host::FixedRect& r) {
    std::int64_t l = RoundFixed(r.left), t = RoundFixed(r.top), rt = RoundFixed(r.right), b = RoundFixed(r.bottom);
    return IntRect{std::min(l, rt), std::min(t, b), std::max(l, rt), std::max(t, b)};
}

} // namespace

bool PDFTimeStampInfo::RectanglesOverlap(const host::FixedRect& widget, const host::FixedRect& annot) {
    const IntRect w = Normalise(widget);
    const IntRect a = Normalise(annot);
    // Tested after rounding, so an annotation from 10.1 to 10.4 has no width and overlaps nothing.
    if (a.x1 - a.x0 <= 0 || a.y1 - a.y0 <= 0) return false;
    // Strict comparison means shared edges do not count: 0 to 10 against 10 to 20 compares 10 > 10
    // and fails. A widget without area fails the same way.
    return std::min(w.x1, a.x1) > std::max(w.x0, a.x0) && std::min(w.y1, a.y1) > std::max(w.y0, a.y0);
}

bool PDFTimeStampInfo::OverlapsAnnotation(host::PDAnnot annot) const {
    host::FixedRect widget{}, other{};
    host::PDAnnotGetRect(GetWidget(), &widget);
    host::PDAnnotGetRect(annot, &other);
    return RectanglesOverlap(widget, other);
}

// ---- blocks ----

namespace {

// Takes `length` bytes into a block of `PDFTimeStampInfo::kBlockSize`; anything that does not
// fit, or no bytes for a non-zero length, leaves the block as it was.
void SetBlock(std::uint8_t* block, int& blockLength, const std::uint8_t* bytes, int length) {
    if (length < 0 || length > PDFTimeStampInfo::kBlockSize || (bytes == nullptr && length > 0)) return;
    // memmove allows the source to lie inside the block itself. Bytes beyond a shorter new length
    // stay in the buffer, so readers must go by the length.
    if (length > 0) std::memmove(block, bytes, static_cast<std::size_t>(length));
    blockLength = length;
}

} // namespace

void PDFTimeStampInfo::SetSignatureBlock(const std::uint8_t* bytes, int length) {
    SetBlock(m_signatureBlock, m_signatureLength, bytes, length);
}

void PDFTimeStampInfo::SetCheckBlock(const std::uint8_t* bytes, int length) {
    SetBlock(m_checkBlock, m_checkLength, bytes, length);
}

bool PDFTimeStampInfo::GetSignatureBlock(std::uint8_t* out, int capacity) const {
    // The capacity must lie between the stored length and kBlockSize; a larger buffer is refused
    // too. With nothing stored, out may be null and the answer is true.
    if (capacity < 0 || capacity > kBlockSize || capacity < m_signatureLength) return false;
    if (m_signatureLength > 0) {
        if (out == nullptr) return false;
        std::memcpy(out, m_signatureBlock, static_cast<std::size_t>(m_signatureLength));
    }
    return true;
}

const std::uint8_t* PDFTimeStampInfo::GetSignatureBlockCopy() const {
    // One buffer per thread, shared by all objects: the next call on the same thread overwrites
    // the earlier result, so callers must use or copy it first. Bytes after the stored length are
    // zero.
    thread_local std::uint8_t buffer[kBlockSize];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, m_signatureBlock, static_cast<std::size_t>(m_signatureLength));
    return buffer;
}

const std::uint8_t* PDFTimeStampInfo::GetCheckBlockCopy() const {
    thread_local std::uint8_t buffer[kBlockSize];
    std::memset(buffer, 0, sizeof buffer);
    // Only a full block is copied; a shorter one answers all zeros. The buffer is separate from
    // the signature block's, so both results can be held at once.
    if (m_checkLength == kBlockSize) std::memcpy(buffer, m_checkBlock, sizeof buffer);
    return buffer;
}

// Null clears the label, and longer text is cut to kZoneLabelLength bytes. Clearing first leaves
// zeros behind a short label, which WritePartA writes out as padding.
void PDFTimeStampInfo::SetZoneLabel(const char* label) {
    std::memset(m_zoneLabel, 0, sizeof m_zoneLabel);
    if (label != nullptr) std::strncpy(m_zoneLabel, label, kZoneLabelLength);
    m_zoneLabel[kZoneLabelLength] = '\0';
}
