#include "PDFNumberText.h"

#include "PDFEngineUtil.h"

#include <climits>

using pdfengine::Format;
using pdfengine::IsDigit;

int ParseInt32Text(const char* bytes, std::size_t length, std::string* error) {
    std::string local;
    std::string& err = error ? *error : local;
    err.clear();
    std::size_t i = 0;
    bool negative = false;
    if (length >= 1 && (bytes[0] == '+' || bytes[0] == '-')) {
        negative = bytes[0] == '-';
        i = 1;
    }
    if (length < 1 || i == length) {
        err = "No digit in numeric string.";
        return 0;
    }
    long long value = 0;
    for (; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (!IsDigit(c)) {
            err = Format("Detected illegal charactor '%c' in numeric string.", c);
            return 0;
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            err = negative ? "An underflow occured." : "A overflow occured.";
            return 0;
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) {
        err = "A overflow occured.";
        return 0;
    }
    return static_cast<int>(value);
}

std::int64_t ParseInt64Text(const char* bytes, std::size_t length, std::string* error) {
    // A sign and at most 18 digits, as nearly every number is: never past the range.
    if (const std::size_t sign = length > 0 && (bytes[0] == '+' || bytes[0] == '-') ? 1 : 0;
        length > sign && length - sign <= 18) {
        std::uint64_t magnitude = 0;
        std::size_t i = sign;
        while (i < length && IsDigit(static_cast<unsigned char>(bytes[i])))
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(bytes[i++] - '0');
        if (i == length) {
            if (error != nullptr) error->clear();
            const auto v = static_cast<std::int64_t>(magnitude);
            return sign == 1 && bytes[0] == '-' ? -v : v;
        }
    }
    std::string local;
    std::string& err = error ? *error : local;
    err.clear();
    std::size_t i = 0;
    while (i < length && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    std::size_t start = i;
    bool negative = false;
    if (i < length && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    std::size_t digitsStart = i;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    std::uint64_t limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    for (; i < length && IsDigit(static_cast<unsigned char>(bytes[i])); ++i) {
        std::uint64_t d = static_cast<std::uint64_t>(bytes[i] - '0');
        if (overflow || magnitude > (limit - d) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + d;
    }
    if (i == digitsStart) i = start; // no conversion: it stopped where the number should begin
    if (i < length && length > 0) {
        err = Format("An Illegal character '%c' was detected in the numeric string.",
                     static_cast<unsigned char>(bytes[i]));
        return 0;
    }
    if (overflow) {
        err = negative ? "An underflow occured." : "A overflow occured.";
        return 0;
    }
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

int ParseInt32OrThrow(const char* bytes, std::size_t length) {
    std::string error;
    int value = ParseInt32Text(bytes, length, &error);
    if (!error.empty()) pdfengine::ThrowPdf(error);
    return value;
}

std::int64_t ParseInt64OrThrow(const char* bytes, std::size_t length) {
    std::string error;
    std::int64_t value = ParseInt64Text(bytes, length, &error);
    if (!error.empty()) pdfengine::ThrowPdf(error);
    return value;
}

bool IsInt32Text(const char* bytes, std::size_t length) {
    std::string error;
    ParseInt32Text(bytes, length, &error);
    return error.empty();
}
