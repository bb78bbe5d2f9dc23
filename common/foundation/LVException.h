// The foundation's exception: a code plus diagnostics. Thrown by value, caught by reference.
//
// Raise it only through ThrowLVException, which fixes the source fields to this routine's own
// location so that logs name one stable place instead of every raising function.
#ifndef COMMON_FOUNDATION_LVEXCEPTION_H
#define COMMON_FOUNDATION_LVEXCEPTION_H

#include "LVBase.h"
#include "LVResultCodes.h"

#include <string>

class LVException : public LVBase {
public:
    LVException(int code, int value, const char* text, const char* sourceFile, int line);
    LVException(const LVException& other);
    LVException& operator=(const LVException& other);
    ~LVException() override;

    int GetCode() const { return m_code; }
    int GetValue() const { return m_value; }
    const std::string& GetText() const { return m_text; }
    const std::string& GetSourceFile() const { return m_sourceFile; }
    int GetLine() const { return m_line; }
    // The generation and validity-extension commands use kErrFieldNotCreated [-2] for "signature field not created".
    bool IsCodeMinusTwo() const { return m_code == lv::kErrFieldNotCreated; }

private:
    std::string m_text;
    int m_code;
    int m_value;
    std::string m_sourceFile;
    int m_line;
};

[[noreturn]] inline void ThrowLVException(int code) { throw LVException(code, 0, nullptr, "common\\LVException", 28); }

#endif
