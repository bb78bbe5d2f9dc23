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
    explicit CFileException(int cause = 0) : m_cause(cause) {}
    const char* What() const override;
    int m_cause;
};

class CArchiveException : public CException {
public:
    const char* What() const override;
};

#endif
