// Exceptions of the PDF layer: a result code from the shared space and a diagnostic text.
// Plain values: thrown by value, caught by reference (catch KELDORException& to get them all).
#ifndef COMMON_FOUNDATION_KELDOREXCEPTION_H
#define COMMON_FOUNDATION_KELDOREXCEPTION_H

#include "LVResultCodes.h"

#include <string>

class KELDORException {
public:
    KELDORException(const char* text, int code) : m_code(code), m_text(text ? text : "") {}
    KELDORException(const std::string& text, int code) : m_code(code), m_text(text) {}
    KELDORException(const KELDORException&) = default;
    KELDORException& operator=(const KELDORException&) = default;
    virtual ~KELDORException();

    int GetCode() const { return m_code; }
    const std::string& GetText() const { return m_text; }

    int m_code;
    std::string m_text;
};

// Malformed PDF syntax or structure: always code kErrPdfSyntax [3400]; the detail says which rule failed.
class KELDORPDFException : public KELDORException {
public:
    explicit KELDORPDFException(const char* text) : KELDORException(text, lv::kErrPdfSyntax) {}
    explicit KELDORPDFException(const std::string& text) : KELDORException(text, lv::kErrPdfSyntax) {}
    KELDORPDFException(const KELDORPDFException&) = default;
    KELDORPDFException& operator=(const KELDORPDFException&) = default;
    ~KELDORPDFException() override;

    int m_detailCode = 0;
    std::string m_detailText;
};

class KELDORPDFNoMemoryException : public KELDORException {
public:
    KELDORPDFNoMemoryException() : KELDORException("no memory.", lv::kErrNoMemory) {}
    ~KELDORPDFNoMemoryException() override;
};

class KELDORTimeStampCreationException : public KELDORException {
public:
    KELDORTimeStampCreationException(const char* text, int code) : KELDORException(text, code) {}
    KELDORTimeStampCreationException(const std::string& text, int code) : KELDORException(text, code) {}
    ~KELDORTimeStampCreationException() override;
};

// A resource, template or time-stamp record the document processer needs is missing or malformed.
class KAVELMORFormatException : public KELDORException {
public:
    KAVELMORFormatException(const char* text, int code) : KELDORException(text, code) {}
    KAVELMORFormatException(const std::string& text, int code) : KELDORException(text, code) {}
    ~KAVELMORFormatException() override;
};

#endif
