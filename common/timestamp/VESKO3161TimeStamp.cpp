/*
 * Keeps a stamp's token with the time read from it, and derives the VRI key from the signed
 * ranges. SetToken supplies the token that GetTokenBlob exposes. ComputeVRIKey instead works from
 * the byte ranges and the document, with CheckProducer settling the hole's length.
 */
#include "VESKO3161TimeStamp.h"

#include <cstring>

VESKO3161TimeStamp::~VESKO3161TimeStamp() = default;

TimeStamp* VESKO3161TimeStamp::NewInstance() const { return new VESKO3161TimeStamp; }

void VESKO3161TimeStamp::SetToken(const std::uint8_t* data, std::int64_t length) {
    CopyTokenBytes(data, length);
    ReadTokenInfo(m_stampTime, m_timeFraction);
}

const TimeStampToken* VESKO3161TimeStamp::GetTokenBlob() {
    // Every call refills the same member, so an earlier pointer shows the new values too.
    m_tokenView.data = const_cast<std::uint8_t*>(GetToken());
    m_tokenView.length = static_cast<std::uint32_t>(GetTokenLength());
    return &m_tokenView;
}

int VESKO3161TimeStamp::CheckProducer(std::int64_t& length) const {
    const int differs = m_producerName.Compare(lvsig::kFilterName);
    // The cast makes a negative revision large: -1 becomes 4294967295 and also shortens the hole.
    if (differs != 0 || m_imprintInfo[0] == 1 || static_cast<std::uint32_t>(m_producerRevision) > 16) --length;
    return differs;
}

int VESKO3161TimeStamp::ComputeVRIKey(CString& key, host::PDDoc doc, std::int64_t header) const {
    if (GetByteRanges().empty()) return 0;
    // The probe falls from 1 to 0 when the hole is shorter. The return value cannot tell: a
    // matching name with revision 17 answers 0, yet lowers the length.
    std::int64_t probe = 1;
    CheckProducer(probe);
    lvsig::ContentsSpan span{};
    if (!lvsig::GetOwnStampContentsSpan(GetByteRanges(), probe == 0, span)) return 0;
    return ComputeVRIKeyAt(doc, header, span, key);
}

void VESKO3161TimeStamp::CopyFrom(const TimeStamp& source) {
    const auto* s = dynamic_cast<const VESKO3161TimeStamp*>(&source);
    if (s == nullptr || s == this) return;
    VESKOTimeStamp::CopyFrom(source);
    m_name = s->m_name;
    std::memcpy(m_imprintInfo, s->m_imprintInfo, sizeof m_imprintInfo);
    m_stampTime = s->m_stampTime;
    m_timeFraction = s->m_timeFraction;
    m_zoneId = s->m_zoneId;
    m_zoneOffsetMinutes = s->m_zoneOffsetMinutes;
    m_zoneText = s->m_zoneText;
    m_timeStampFlags = s->m_timeStampFlags;
    m_hasPropBuild = s->m_hasPropBuild;
    m_hasPropUnderscoreBuild = s->m_hasPropUnderscoreBuild;
    m_producerNameIsString = s->m_producerNameIsString;
    m_producerName = s->m_producerName;
    m_producerRevision = s->m_producerRevision;
    CopyLongTermFrom(*s);
}
