/*
 * Integers are held as 64 raw bits and reals as two decimal texts; both are written from what they
 * hold, and turned into an int or double only when asked. The base class getters raise an error,
 * so a kind that does not override them cannot be read as a number. The setters replace the held
 * value and mark the object modified, while reading and writing leave it as it is.
 */
#include "PDBNumber.h"

#include "CArchive.h"
#include "PDFEngineUtil.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <system_error>

using pdfengine::Format;
using pdfengine::ThrowPdf;
using pdfengine::WriteText;

PDBNumber::~PDBNumber() = default;

int PDBNumber::GetInt() const { ThrowPdf("Bad number"); }

double PDBNumber::GetReal() const { ThrowPdf("Bad number"); }

PDBInt::~PDBInt() = default;

PDBInt* PDBInt::Clone() const { return new PDBInt(m_document, m_value, true); }

void PDBInt::SetValue(int value) {
    // Widened with its sign first: -1 becomes 64 one bits, which the signed form writes as -1 and
    // not as 4294967295.
    m_value = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    MarkModified();
}

void PDBInt::SetValue64(std::int64_t value) {
    m_value = static_cast<std::uint64_t>(value);
    MarkModified();
}

void PDBInt::WriteBody(CArchive& archive, bool leadingSpace) {
    std::string text;
    if (m_signed)
        text = Format(leadingSpace ? " %lld" : "%lld", static_cast<long long>(m_value));
    else
        text = Format(leadingSpace ? " %llu" : "%llu", static_cast<unsigned long long>(m_value));
    WriteText(archive, text);
}

PDBReal::PDBReal(PDDocExBase* document, double value) : PDBNumber(document) {
    if (value == 0.0) {
        m_integer = "0";
        m_fraction = "0";
    } else {
        // Six decimals like "%f", but independent of the process locale.
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
        std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : Format("%f", value);
        // The text is cut at the point, which is not kept: 1.5 gives "1" and "500000", and -0.25
        // gives "-0" and "250000", so the sign survives in the integer part even when that part is
        // zero.
        std::size_t point = text.find('.');
        if (point == std::string::npos) {
            m_integer = text;
            m_fraction = "0";
        } else {
            m_integer = text.substr(0, point);
            m_fraction = text.substr(point + 1);
        }
    }
    MarkModified();
}

PDBReal::~PDBReal() = default;

PDBReal* PDBReal::Clone() const {
    auto* copy = new PDBReal(m_document);
    copy->m_integer = m_integer;
    copy->m_fraction = m_fraction;
    return copy;
}

void PDBReal::SetParts(const std::string& integerText, const std::string& fractionText) {
    m_integer = integerText;
    m_fraction = fractionText;
    MarkModified();
}

void PDBReal::WriteBody(CArchive& archive, bool leadingSpace) {
    if (leadingSpace) WriteText(archive, " ");
    WriteText(archive, m_integer);
    WriteText(archive, ".");
    WriteText(archive, m_fraction);
}

int PDBReal::GetInt() const {
    // Decimal conversion of the integer part up to the first byte that is no digit; a value that
    // does not fit an int is an error rather than a wrapped number.
    const char* p = m_integer.c_str();
    // PDF counts the zero byte as white space, so the end of the text needs its own test or the
    // scan would run past it.
    while (pdfengine::IsPdfWhitespace(static_cast<unsigned char>(*p)) && *p != '\0')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    for (; pdfengine::IsDigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Stopping here keeps the long long from overflowing on a long text. One more than INT_MAX
        // is let through because "-2147483648" is a valid int; without the minus sign the same
        // digits fail below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) ThrowPdf("A overflow occured.");
    if (value < INT_MIN) ThrowPdf("An underflow occured.");
    return static_cast<int>(value);
}

double PDBReal::GetReal() const {
    if (m_integer.size() + 1 + m_fraction.size() > 308) ThrowPdf("too long double");
    std::string text = m_integer + "." + m_fraction;
    const char* first = text.c_str();
    while (*first != '\0' && pdfengine::IsPdfWhitespace(static_cast<unsigned char>(*first)))
        ++first;
    // std::from_chars takes a leading minus but no plus, and skips no blanks itself.
    if (*first == '+') ++first;
    double value = 0.0;
    // Locale-independent; a text without digits converts to 0, trailing bytes are ignored.
    auto result = std::from_chars(first, text.c_str() + text.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) ThrowPdf("A overflow occured.");
    if (result.ec != std::errc()) return 0.0;
    return value;
}
