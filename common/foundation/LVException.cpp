/*
 * Stores the code, value and source location of a failure. Null strings become empty ones, because
 * std::string must not be built from null.
 */
#include "LVException.h"

LVException::LVException(int code, int value, const char* text, const char* sourceFile, int line)
    : m_text(text ? text : ""),
      m_code(code),
      m_value(value),
      m_sourceFile(sourceFile ? sourceFile : ""),
      m_line(line) {}

LVException::LVException(const LVException& other) = default;
LVException& LVException::operator=(const LVException& other) = default;
LVException::~LVException() = default;
