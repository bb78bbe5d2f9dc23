// The framework's exception family. Thrown by value, caught by reference.
#ifndef PLATFORM_MFC_MFCEXCEPTIONS_H
#define PLATFORM_MFC_MFCEXCEPTIONS_H

class CException {
public:
    virtual ~CException();
    virtual const char* What() const;
};

// An argument or index outside what the callee accepts (reading past the end of a stream or array).
class CInvalidArgException : public CException {
public:
    const char* What() const override;
};

class CMemoryException : public CException {
public:
    const char* What() const override;
};

// A file or archive operation failed; cause is the platform's error number when known.
class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        accessDenied = 5,
        endOfFile = 14,
        diskFull = 13
    };
    explicit CFileException(int cause = 0, long osError = 0) : m_cause(cause), m_lOsError(osError) {}
    const char* What() const override;
    int m_cause;
    long m_lOsError; // the errno of the failed call; 0 when none
};

// A check failed after the user was told (dialog data exchange); nothing more to report.
class CUserException : public CException {
public:
    const char* What() const override;
};

class CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7
    };
    explicit CArchiveException(int cause = 0) : m_cause(cause) {}
    const char* What() const override;
    int m_cause;
};

#endif
