#include "TimeStamp.h"

#include "LVDateAndTimeFormat.h"

#include "LVException.h"
#include "LVResultCodes.h"
#include "StampFileAccess.h"

#include <climits>
#include <cstring>
#include <string>

// ---- IFLongTerm: a stamp without long-term-validation data ----

IFLongTerm::~IFLongTerm() = default;

const CString& IFLongTerm::GetVRITime() const {
    static const CString empty;
    return empty;
}
void IFLongTerm::SetVRITime(const CString&) {}
bool IFLongTerm::IsExtensionStamp() const { return false; }
void IFLongTerm::SetExtensionStamp(bool) {}
bool IFLongTerm::HasVRIEntry() const { return false; }
void IFLongTerm::SetHasVRIEntry(bool) {}
bool IFLongTerm::HasNoChainCertificates() const { return false; }
const CertificateBlob* IFLongTerm::GetLastChainCertificate() const { return nullptr; }
int IFLongTerm::ComputeVRIKey(CString&, host::PDDoc, std::int64_t) const { return -1; }

// ---- TimeStamp ----

TimeStamp::~TimeStamp() = default;

TimeStamp::TimeStamp(const TimeStamp& other)
    : IFLongTerm(other),
      m_field(other.m_field),
      m_widget(other.m_widget),
      m_fieldName(other.m_fieldName),
      m_formatMajor(other.m_formatMajor),
      m_formatMinor(other.m_formatMinor),
      m_byteRanges(other.m_byteRanges),
      m_tokenInfo(other.m_tokenInfo),
      m_index(other.m_index) {
    CopyTokenBytes(other.m_token.get(), other.m_tokenLength);
}

TimeStamp& TimeStamp::operator=(const TimeStamp& other) {
    if (this == &other) return *this;
    CopyTokenBytes(other.m_token.get(), other.m_tokenLength);
    CopyBase(other);
    m_byteRanges = other.m_byteRanges;
    m_tokenInfo = other.m_tokenInfo;
    return *this;
}

void TimeStamp::CopyBase(const TimeStamp& source) {
    if (this == &source) return;
    m_field = source.m_field;
    m_widget = source.m_widget;
    m_fieldName = source.m_fieldName;
    m_formatMajor = source.m_formatMajor;
    m_formatMinor = source.m_formatMinor;
    m_index = source.m_index;
}

void TimeStamp::CopyFrom(const TimeStamp& source) { CopyBase(source); }

TimeStamp* TimeStamp::NewInstance() const { return nullptr; }

void TimeStamp::CopyTokenBytes(const std::uint8_t* data, std::int64_t length) {
    if (data == nullptr || length <= 0) {
        m_token.reset();
        m_tokenLength = 0;
        return;
    }
    // The new copy is made before the old buffer goes: `data` may point into it.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[static_cast<std::size_t>(length)]);
    std::memcpy(copy.get(), data, static_cast<std::size_t>(length));
    m_token = std::move(copy);
    m_tokenLength = length;
}

void TimeStamp::SetToken(const std::uint8_t* data, std::int64_t length) { CopyTokenBytes(data, length); }

const KELDORTimeStampInfo* TimeStamp::GetTokenInfo() const { return &m_tokenInfo; }
int TimeStamp::GetIndex() const { return m_index; }
void TimeStamp::SetIndex(int index) { m_index = index; }

bool TimeStamp::ReadTokenInfo(std::int64_t& time, std::int32_t& fraction) {
    if (m_token == nullptr || m_tokenLength <= 0 || m_tokenLength > UINT32_MAX) return false;
    KELDORTimeStampInfo info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    TimeStampToken token{m_token.get(), static_cast<std::uint32_t>(m_tokenLength)};
    if (KELDORGetTimeStampInfoEx(&token, &info) != KELDOR_OK) return false;
    m_tokenInfo = info;
    char genTime[sizeof info.genTime + 1] = {};
    std::memcpy(genTime, info.genTime, sizeof info.genTime);
    std::uint32_t digits = 0;
    time = ParseGeneralizedTime(genTime, &digits);
    fraction = static_cast<std::int32_t>(digits);
    return true;
}

int TimeStamp::ComputeVRIKeyAt(host::PDDoc doc, std::int64_t header, const lvsig::ContentsSpan& span, CString& key) {
    std::string digits;
    if (!lvts::ReadDocumentBytes(doc, header, span.position, span.digits, digits)) return 0;
    std::string out;
    int rc = 0;
    try {
        rc = lvsig::ComputeVRIKeyFromDigits(digits, span.bytes, out);
    } catch (const LVException& e) {
        // Contents that are not hexadecimal have no key; the stamp itself stays readable.
        return e.GetCode();
    }
    if (rc == 1) key = out;
    return rc;
}

// ---- VESKOTimeStamp ----

void VESKOTimeStamp::CopyFrom(const TimeStamp& source) {
    if (this == &source) return;
    CopyBase(source);
    SetToken(source.GetToken(), source.GetTokenLength());
    SetByteRanges(source.GetByteRanges());
}

// ---- UnSupportedTimeStamp ----

TimeStamp* UnSupportedTimeStamp::NewInstance() const { return new UnSupportedTimeStamp; }

// ---- GeneralizedTime ----

namespace {

// A decimal integer as the C library's atoi reads it (blanks, a sign, digits up to the first
// other character), kept within a bound so that no field can overflow the arithmetic below.
std::int64_t ReadDecimal(const char* p) {
    constexpr std::int64_t kBound = 1000000000000LL;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < kBound) v = v * 10 + (*p - '0');
    return negative ? -v : v;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::int64_t ParseGeneralizedTime(const char* text, std::uint32_t* fraction) {
    if (fraction != nullptr) *fraction = 0;
    if (text == nullptr || std::strlen(text) < 15) return 0;
    char buf[32] = {};
    std::strncpy(buf, text, 31);

    if (fraction != nullptr) {
        std::uint64_t f = 0;
        for (const char* p = buf + 15; *p >= '0' && *p <= '9'; ++p) {
            f = f * 10 + static_cast<std::uint64_t>(*p - '0');
            if (f > UINT32_MAX) {
                f = UINT32_MAX;
                break;
            }
        }
        *fraction = static_cast<std::uint32_t>(f);
    }

    // Each field ends where the next one starts: read from the back, cutting as we go.
    const std::int64_t second = ReadDecimal(buf + 12);
    buf[12] = '\0';
    const std::int64_t minute = ReadDecimal(buf + 10);
    buf[10] = '\0';
    const std::int64_t hour = ReadDecimal(buf + 8);
    buf[8] = '\0';
    const std::int64_t day = ReadDecimal(buf + 6);
    buf[6] = '\0';
    const std::int64_t month = ReadDecimal(buf + 4);
    buf[4] = '\0';
    const std::int64_t year = ReadDecimal(buf);

    // Calendar carry-over: month 0 is December of the year before, day 0 the month's eve.
    const std::int64_t m0 = month - 1;
    const std::int64_t y = year + FloorDiv(m0, 12);
    const std::int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
    const std::int64_t days = LVTimeUtil::DaysFromCivil(y, static_cast<int>(m), 1) + day - 1;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}
