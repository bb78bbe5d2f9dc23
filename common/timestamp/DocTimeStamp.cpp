/*
 * Holds a stamp whose contents are the token itself, from which the stamp time and fraction are
 * read whenever a token is set. The hash key is computed over the span between its byte ranges,
 * and copying carries over the state taken from the source.
 */
#include "DocTimeStamp.h"

#include "MfcExceptions.h"

DocTimeStamp::~DocTimeStamp() = default;

TimeStamp* DocTimeStamp::NewInstance() const { return new DocTimeStamp; }

void DocTimeStamp::SetToken(const std::uint8_t* data, std::int64_t length) {
    CopyTokenBytes(data, length);
    ReadTokenInfo(m_stampTime, m_timeFraction);
}

const TimeStampToken* DocTimeStamp::GetTokenBlob() {
    // The view is refilled on every call and points at the token's own bytes, so it owns nothing.
    m_tokenView.data = const_cast<std::uint8_t*>(GetToken());
    m_tokenView.length = static_cast<std::uint32_t>(GetTokenLength());
    return &m_tokenView;
}

int DocTimeStamp::ComputeVRIKey(CString& key, host::PDDoc doc, std::int64_t header) const {
    const LVByteRangeArray& ranges = GetByteRanges();
    if (ranges.empty()) return 0;
    if (ranges.size() < 2) throw CInvalidArgException();
    lvsig::ContentsSpan span{};
    if (!lvsig::GetDocTimeStampContentsSpan(ranges, span)) return 0;
    return ComputeVRIKeyAt(doc, header, span, key);
}

void DocTimeStamp::CopyFrom(const TimeStamp& source) {
    const auto* s = dynamic_cast<const DocTimeStamp*>(&source);
    if (s == nullptr || s == this) return;
    CopyBase(source);
    SetToken(source.GetToken(), source.GetTokenLength());
    SetByteRanges(source.GetByteRanges());
    m_producerNameIsString = s->m_producerNameIsString;
    m_producerName = s->m_producerName;
    m_producerRevision = s->m_producerRevision;
    // Must follow SetToken, which reads the token again: the source's information and time then
    // replace what that reading gave.
    SetTokenInfo(*s->GetTokenInfo());
    m_stampTime = s->GetStampTime();
    m_timeFraction = s->GetTimeFraction();
    SetHasBuildProperties(s->HasBuildProperties());
    CopyLongTermFrom(*s);
}
